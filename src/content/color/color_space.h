#pragma once

#include "core/ref.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

class CPdfColorSpace;
class CPdfDocument;
class CPdfObject;
class CPdfPattern;

using CPdfColorSpacePtr = std::unique_ptr<CPdfColorSpace>;

/// A colour space with one current colour, which it answers as a 0xAARRGGBB word. Alpha 0 means "paint nothing".
///
/// Components come on two scales. The real scale is the PDF value. The integer scale is that of image samples and
/// palette bytes: the real value times 255, or the value itself for a discrete component.
///
/// One thread uses a space at a time. A clone shares only counted parts that never change, so it may outlive its
/// original and go to another thread; and any number of threads may clone a space that nobody else is using.
class CPdfColorSpace {
public:
    /// The room that CloneInPlace is given.
    struct alignas(void*) TInPlaceStorage {
        std::byte bytes[64];
    };

    /// A device space or the bare Pattern space; Unexpected for any other name. The document may be null.
    static TPdfError Create(CPdfDocument* document, std::string_view name, CPdfColorSpacePtr& result);

    /// From a name, an array or a reference to one. A loader passes its own `depth` on when it creates a base or an
    /// alternate space, so that a space which names itself fails with Unexpected.
    static TPdfError Create(CPdfDocument* document, const CPdfObject& object, CPdfColorSpacePtr& result, int depth = 0);

    CPdfColorSpace& operator=(const CPdfColorSpace&) = delete;
    virtual ~CPdfColorSpace() = default;

    /// The current colour.
    virtual uint32_t RGB() const = 0;

    /// The colour at a device pixel, and of the pixels from there to the right. Only patterns vary.
    virtual uint32_t RGB(int32_t /*deviceX*/, int32_t /*deviceY*/) const { return RGB(); }
    virtual void RGBRow(int32_t deviceX, int32_t deviceY, std::span<uint32_t> colors) const;

    virtual size_t Components() const = 0;
    virtual TPdfError SetComponentF(size_t component, double value) = 0;
    virtual TPdfError SetComponentI(size_t component, int32_t value) = 0;

    /// The colours of a run of pixels, each of Components() bytes on the integer scale. It leaves the current colour
    /// undefined.
    virtual void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors);

    virtual bool IsDiscretComponent(size_t /*component*/) const { return false; }

    /// The integer values of the smallest and the largest sample of that depth.
    virtual TPdfError ComponentRangeI(size_t component, uint32_t bitsPerComponent, int32_t& min, int32_t& max) const;

    /// Sets the initial colour.
    virtual void Reset() = 0;

    virtual bool IsPattern() const { return false; }
    virtual TPdfError SetPattern(CPdfPattern*) { return TPdfError::Unsupported; }

    /// The same space with the same colour; null when memory runs out.
    virtual CPdfColorSpacePtr Clone() const = 0;

    /// A clone that lives in `storage` and is ended by its destructor; null when this space needs the heap.
    virtual CPdfColorSpace* CloneInPlace(TInPlaceStorage&) const { return nullptr; }

protected:
    CPdfColorSpace() = default;
    CPdfColorSpace(const CPdfColorSpace&) = default;
};

/// Clones a space through its copy constructor: `class CPdfDeviceGray : public CPdfCopyableColorSpace<CPdfDeviceGray>`.
/// A space that is small enough is then selected, saved and restored without an allocation.
template <typename Derived, typename Base = CPdfColorSpace>
class CPdfCopyableColorSpace : public Base {
public:
    CPdfColorSpacePtr Clone() const override { return PdfMakeUnique<Derived>(Self()); }

    CPdfColorSpace* CloneInPlace([[maybe_unused]] CPdfColorSpace::TInPlaceStorage& storage) const override
    {
        if constexpr (sizeof(Derived) <= sizeof(storage) && alignof(Derived) <= alignof(void*))
            return std::construct_at(reinterpret_cast<Derived*>(&storage), Self());
        else
            return nullptr;
    }

private:
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
};

/// A continuous component as a byte, from the real and from the integer scale. Both clamp, and NaN gives 0.
constexpr uint8_t PdfComponentByte(double value)
{
    return value >= 1 ? 255 : value > 0 ? static_cast<uint8_t>(value * 255 + 0.5) : 0;
}

constexpr uint8_t PdfComponentByte(int32_t value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}
