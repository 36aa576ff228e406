#pragma once

#include "core/containers/map.h"
#include "core/containers/vector.h"
#include "core/objects/object_identifier.h"
#include "core/ref.h"

#include <array>
#include <mutex>

class CPdfICCProfile;
class IPdfEnvironment;

using CPdfICCProfilePtr = CPdfAutoReleasePtr<CPdfICCProfile>;

/// Converts 8-bit grey, RGB or CMYK colours from an ICC profile to sRGB, with the perceptual intent.
/// Cheap to make: tables are computed when they are first needed. Safe to use from several threads.
class CPdfICCProfile : public CPdfRefObjectBase {
public:
    /// InvalidArgument unless there are 1, 3 or 4 components; Corrupted when the data is no usable profile for them.
    static TPdfError Create(size_t components, TPdfBytes data, CPdfICCProfilePtr& result);

    /// The environment's profile for DeviceCMYK; null when it is missing or unusable.
    static CPdfICCProfilePtr LoadSystemCMYK(IPdfEnvironment& environment);

    virtual size_t Components() const = 0;

    /// One colour, and a run of pixels, as opaque 0xAARRGGBB words.
    virtual uint32_t Convert(const uint8_t* components) const = 0;
    virtual void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) const = 0;
};

/// The first profiles that a document uses, by their streams and by their bytes: many files repeat one profile in a
/// stream of each image, and making a profile takes longer than drawing most pages. Safe to use from several threads.
class CPdfICCProfilesCache {
public:
    /// Null when there is none.
    CPdfICCProfilePtr Find(CPdfObjectIdentifier id) const;
    CPdfICCProfilePtr Find(size_t components, TPdfBytes data) const;

    /// Files the profile under its stream and under the bytes it was made of. StorageIsFull when there is no more room
    /// for the stream; nothing is evicted.
    TPdfError Add(CPdfObjectIdentifier id, TPdfBytes data, CPdfICCProfilePtr profile);

    /// Forgets the stream; its bytes still find the profile.
    void Remove(CPdfObjectIdentifier id);
    void Clear();

private:
    using TDigest = std::array<uint8_t, 16>;

    static TDigest DigestOf(size_t components, TPdfBytes data);

    mutable std::mutex m_mutex;
    CPdfMap<CPdfObjectIdentifier, CPdfICCProfilePtr> m_profiles;
    CPdfMap<TDigest, CPdfICCProfilePtr> m_byData;
};
