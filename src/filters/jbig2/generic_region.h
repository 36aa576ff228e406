#pragma once

// The generic region decoding procedure of T.88 6.2.

#include "filters/jbig2/arithmetic_decoder.h"
#include "filters/jbig2/bitmap.h"
#include "filters/jbig2/reader.h"

namespace jbig2 {

/// Where an adaptive pixel of a template lies, from the pixel being decoded.
struct TPixelOffset {
    int x = 0;
    int y = 0;

    static TPixelOffset Read(CReader& reader) { return {int8_t(reader.ReadByte()), int8_t(reader.ReadByte())}; }
    bool operator==(const TPixelOffset&) const = default;
};

struct TGenericTemplate {
    /// Template 0 to 3, with the adaptive pixels at their nominal places.
    explicit TGenericTemplate(int templateNumber);

    void ReadAdaptivePixels(CReader& reader);
    size_t ContextCount() const;

    int number;
    std::array<TPixelOffset, 4> adaptive;  ///< Only template 0 uses more than the first.
};

struct TGenericOptions {
    bool usesTypicalPrediction = false;
    const CBitmap* skip = nullptr;  ///< Its black pixels are not coded, and stay white.
};

/// Decodes arithmetic-coded pixels into a white bitmap. Fails only for an empty bitmap and an exhausted budget.
TStatus DecodeGenericRegion(CBitmap& bitmap, const TGenericTemplate& shape, const TGenericOptions& options,
                            CArithmeticDecoder& decoder, CContexts& contexts, CBudget& budget);

/// Decodes one bitmap after another from data that holds nothing else. The statistics carry over.
class CGenericCoder {
public:
    enum class TCoding { Arithmetic, Mmr };

    CGenericCoder(TCoding coding, const TGenericTemplate& shape, TPdfBytes data);

    /// Into a white bitmap. MMR coding ignores the options, and keeps the rows before an invalid code.
    TStatus Decode(CBitmap& bitmap, const TGenericOptions& options, CBudget& budget);

    /// Demands the mark that ends MMR-coded data, and moves on to the next byte.
    TStatus SkipEndOfBlock();

private:
    TCoding m_coding;
    TGenericTemplate m_template;
    CArithmeticDecoder m_arithmetic;
    CContexts m_contexts;
    CPdfFaxBitReader m_mmr;
};

}  // namespace jbig2
