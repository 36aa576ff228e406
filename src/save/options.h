#pragma once

// The choices that callers of the saving code make. Kept apart so that the document's headers stay light.

#include "core/containers/map.h"
#include "core/containers/vector.h"
#include "core/error.h"
#include "core/objects/object_identifier.h"

#include <cmath>
#include <functional>
#include <limits>

class CPdfSecurityHandler;
class IPdfCancellationSignal;
class IPdfProgressListener;

/// A signature dictionary's Contents is written as a hexadecimal string and never encrypted.
enum class TPdfObjectForm { Plain, SignatureDictionary };

/// A state pushed with undo disabled is a barrier: neither it nor any state before it can be undone.
enum class TPdfUndo { Enabled, Disabled };

/// How a stream that is added or set is kept among the document's changes.
struct TPdfStreamOptions {
    /// Flate-compresses the data, unless the dictionary names a filter other than the two ASCII ones.
    bool compress = false;

    /// Leaves the data in clear whatever the security handler says.
    bool unencrypted = false;
};

/// Hands a stream's data, in order and in pieces of any size, to `write`, which the stream is written with.
using TPdfStreamData = std::function<TPdfError(const std::function<TPdfError(TPdfBytes)>& write)>;

/// What one save is asked to do. The signal and the listener may be null.
struct TPdfSaveOptions {
    const IPdfCancellationSignal* signal = nullptr;
    IPdfProgressListener* progress = nullptr;

    /// Replaces the document's own handler, which takes writing the whole file.
    CPdfSecurityHandler* securityHandler = nullptr;

    bool useObjectStreams = true;

    /// Writes untyped streams and forms decoded. Images and other typed streams always keep their filters.
    bool decodeContentStreams = false;

    /// Limits an incremental update to these objects.
    const CPdfSet<CPdfObjectIdentifier>* ids = nullptr;
};

/// How an optimised save treats images. Without a quality and a resolution they are copied as they are; with either,
/// images that a JPEG holds well are encoded again, at quality 100 when none is given.
class CPdfCompressionOptions {
public:
    /// Negative when not set.
    int32_t JPEGQuality() const { return m_jpegQuality; }
    void SetJPEGQuality(int32_t quality) { m_jpegQuality = quality; }

    /// Pixels per inch of the largest drawing of an image, above which it is reduced. Infinite when not set.
    double MaxImageDPI() const { return m_maxImageDpi; }
    void SetMaxImageDPI(double dpi) { m_maxImageDpi = dpi; }

    bool RecompressesImages() const { return m_jpegQuality >= 0 || std::isfinite(m_maxImageDpi); }

private:
    int32_t m_jpegQuality = -1;
    double m_maxImageDpi = std::numeric_limits<double>::infinity();
};
