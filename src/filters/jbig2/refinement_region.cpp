/*
 * Decodes a bitmap whose pixels are predicted from neighbours already decoded and from the
 * matching 3 by 3 patch of a reference bitmap. DecodeRefinement charges the budget for the whole
 * bitmap, then goes down the rows, switching typical prediction on or off before each. DecodeRow
 * packs the surrounding pixels into a context number, with which the arithmetic decoder yields the
 * next pixel. The contexts belong to the caller and adapt from pixel to pixel.
 */
#include "filters/jbig2/refinement_region.h"

namespace jbig2 {

namespace {

constexpr uint64_t kPixelWork = 4;
constexpr uint64_t kRowWork = 8;

/// In both templates: only the reference pixel itself is black.
constexpr uint32_t kTypicalContexts[] = {0x10, 0x08};

/// Three pixels of a row around a centre that moves to the right. The left one is the high bit.
class CTriple {
public:
    // Loads the left and the centre pixel only; the first Next adds the right one and so returns
    // the triple around `firstCenter`. Positions may lie outside the row, such as -1 here.
    CTriple(TRowView row, int64_t firstCenter)
        : m_row(row), m_right(firstCenter), m_bits(row[firstCenter - 1] << 1 | row[firstCenter])
    {}

    // Shifts the window by one pixel: 011 followed by a white pixel becomes 110.
    uint32_t Next() { return m_bits = (m_bits << 1 | m_row[++m_right]) & 7; }

private:
    TRowView m_row;
    int64_t m_right;
    uint32_t m_bits;
};

void DecodeRow(CBitmap& bitmap, int64_t y, bool isTypical, const TRefinementTemplate& shape,
               const TRefinement& refinement, CArithmeticDecoder& decoder, CContexts& contexts)
{
    const CBitmap& reference = refinement.reference;
    const int64_t referenceY = y - refinement.dy;
    CTriple aboveRow(bitmap.View(y - 1), 0);
    CTriple topRow(reference.View(referenceY - 1), -refinement.dx);
    CTriple middleRow(reference.View(referenceY), -refinement.dx);
    CTriple bottomRow(reference.View(referenceY + 1), -refinement.dx);
    const TRowView adaptiveRow = bitmap.View(y + shape.adaptive.y);
    const TRowView referenceAdaptiveRow = reference.View(referenceY + shape.referenceAdaptive.y);

    // Holds the pixel to the left of x, which is part of the context. It counts as white at the
    // start of a row.
    uint32_t pixel = 0;
    for (int64_t x = 0; x < bitmap.Width(); ++x) {
        const uint32_t above = aboveRow.Next();
        const uint32_t top = topRow.Next();
        const uint32_t middle = middleRow.Next();
        const uint32_t bottom = bottomRow.Next();
        // Where the nine reference pixels agree, the pixel takes their colour and no bit is
        // decoded. The triples have already moved on by then, which keeps them in step with x on
        // either path.
        if (isTypical && ((top | middle | bottom) == 0 || (top & middle & bottom) == 7)) {
            pixel = middle & 1;
        } else if (shape.number == 0) {
            // Template 0 packs 13 bits: four from this bitmap on top, then the adaptive reference
            // pixel, two of the top row and three each of the middle and bottom rows. Template 1
            // below packs 10. TRefinementTemplate::ContextCount must match these widths.
            const uint32_t own = adaptiveRow[x + shape.adaptive.x] << 3 | (above & 3) << 1 | pixel;
            const uint32_t adaptive = referenceAdaptiveRow[x - refinement.dx + shape.referenceAdaptive.x];
            pixel = decoder.DecodeBit(contexts[own << 9 | adaptive << 8 | (top & 3) << 6 | middle << 3 | bottom]);
        } else {
            pixel = decoder.DecodeBit(contexts[above << 7 | pixel << 6 | (top & 2) << 4 | middle << 2 | (bottom & 3)]);
        }
        if (pixel)
            bitmap.SetPixel(x, y);
    }
}

}  // namespace

TRefinementTemplate TRefinementTemplate::Read(int number, CReader& reader)
{
    if (number != 0)
        return {number, {}, {}};
    // Braces evaluate their elements from left to right, so `adaptive` is read before
    // `referenceAdaptive`.
    return {number, TPixelOffset::Read(reader), TPixelOffset::Read(reader)};
}

TStatus DecodeRefinement(CBitmap& bitmap, const TRefinementTemplate& shape, const TRefinement& refinement,
                         CArithmeticDecoder& decoder, CContexts& contexts, CBudget& budget)
{
    if (bitmap.IsEmpty())
        return TStatus::EmptyBitmap;
    JBIG2_TRY(budget.Spend((kRowWork + kPixelWork * bitmap.Width()) * bitmap.Height()));
    bool isTypical = false;
    for (int64_t y = 0; y < bitmap.Height(); ++y) {
        // The decoded bit says whether the mode changes, not what it is: bits 1, 0, 1 make two
        // typical rows and then an ordinary one. It shares its context with the pixels of that
        // pattern.
        if (refinement.usesTypicalPrediction && decoder.DecodeBit(contexts[kTypicalContexts[shape.number]]))
            isTypical = !isTypical;
        DecodeRow(bitmap, y, isTypical, shape, refinement, decoder, contexts);
    }
    return TStatus::Ok;
}

}  // namespace jbig2
