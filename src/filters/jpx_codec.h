#pragma once

#include "core/containers/vector.h"

struct opj_image;

/// One component of a decoded JPEG 2000 image.
struct TPdfJpxComponent {
    /// How one direction of the image's full-resolution grid leads to the samples.
    struct TAxis {
        int64_t imageOrigin;
        int64_t step;
        int64_t origin;
        int64_t count;
    };

    const int32_t* samples;
    TAxis x;
    TAxis y;
    uint32_t precision;
    bool isSigned;
};

/// A JP2 file or a bare JPEG 2000 codestream, read by OpenJPEG. Data that is damaged or cut short is Corrupted.
class CPdfJpxCodec {
public:
    enum class TDeclaredColors { Other, Gray, RGB };

    /// What becomes of the indexes of a file that has a palette of its own.
    enum class TPalette { Apply, Ignore };

    TPdfError ReadHeader(TPdfBytes data);

    /// What the header says. Each level below the first halves the width and the height.
    bool HasHeader() const { return m_levels > 0; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t ResolutionLevels() const { return m_levels; }

    /// Whether every component holds unsigned bytes on the image's own grid, and no palette or channel definition of
    /// the file changes them after decoding. Such an image can be decoded by DecodeBytes.
    bool HasPlainBytes() const { return m_hasPlainBytes; }

    /// Decodes the same data, leaving out the `reduction` finest levels. The components lend the codec's samples.
    TPdfError Decode(TPdfBytes data, uint32_t reduction, TPalette palette, CPdfVector<TPdfJpxComponent>& components);

    /// Decodes an image of plain bytes a tile at a time into `bytes`, the samples of each pixel side by side, so that
    /// no more than a tile is ever held in the codec's wider samples. The components lend no samples.
    TPdfError DecodeBytes(TPdfBytes data, uint32_t reduction, TPalette palette, CPdfByteVector& bytes,
                          CPdfVector<TPdfJpxComponent>& components);

    /// Known after a decoding.
    TDeclaredColors DeclaredColors() const { return m_declaredColors; }

    /// Frees the decoded image, whose samples the components lent.
    void ReleaseSamples() { m_image.reset(); }

    size_t MemorySize() const;

private:
    struct TImageDeleter {
        void operator()(opj_image* image) const;
    };

    class CSession;
    enum class TFormat { Jp2, Codestream };

    TFormat m_format = TFormat::Jp2;
    bool m_hasPlainBytes = false;
    TDeclaredColors m_namedColors = TDeclaredColors::Other;
    TDeclaredColors m_declaredColors = TDeclaredColors::Other;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_levels = 0;
    std::unique_ptr<opj_image, TImageDeleter> m_image;
};
