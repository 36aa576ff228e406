/*
 * Draws symbol instances on a bitmap, strip by strip, with T as the position across the strips and
 * S along them. DecodeTextRegion paints the background and hands over to CTextRegionDecoder, which
 * reads the position, identifier and optional refinement of an instance, draws it, and moves on by
 * its extent. The coder must have been started by the caller, and its statistics carry on from one
 * call to the next.
 */
#include "filters/jbig2/text_region.h"

namespace jbig2 {

namespace {

/// Coordinates wrap around, so that no run of deltas can overflow.
int32_t Moved(int32_t coordinate, int64_t distance)
{
    // The sum is formed in 64 bits and then cut to 32, so INT32_MAX moved by 1 becomes INT32_MIN.
    return int32_t(coordinate + distance);
}

class CTextRegionDecoder {
public:
    CTextRegionDecoder(CBitmap& bitmap, const TTextRegion& region, TSymbols symbols, CSymbolCoder& coder)
        : m_bitmap(bitmap), m_region(region), m_symbols(symbols), m_coder(coder), m_instancesLeft(region.instanceCount)
    {}

    TStatus Decode()
    {
        const int64_t stripSize = 1 << m_region.logStripSize;
        int32_t delta = 0;
        JBIG2_TRY(m_coder.Decode(TField::StripDelta, delta));
        // The first delta counts backwards. With strips of 4, a first delta of 2 gives -8, and a
        // next one of 3 moves the strip to 4.
        int32_t stripT = Moved(0, -stripSize * delta);
        int32_t firstS = 0;
        while (m_instancesLeft > 0) {
            JBIG2_TRY(m_coder.Decode(TField::StripDelta, delta));
            stripT = Moved(stripT, stripSize * delta);
            JBIG2_TRY(m_coder.Decode(TField::FirstS, delta));
            // Relative to the start of the previous strip, not to its end: DecodeStrip advances
            // only its own copy.
            firstS = Moved(firstS, delta);
            JBIG2_TRY(DecodeStrip(firstS, stripT));
        }
        return TStatus::Ok;
    }

private:
    TStatus DecodeStrip(int32_t s, int32_t stripT)
    {
        const int tBits = m_region.logStripSize;
        // A gap that is not valid ends the strip. The gap after the last instance is read as well,
        // before the count ends the loop.
        for (TIntResult gap; gap.valid && m_instancesLeft > 0; --m_instancesLeft) {
            const int32_t t = Moved(stripT, tBits > 0 ? m_coder.DecodePlain(TField::InstanceT, tBits) : 0);
            const CBitmap* symbol = nullptr;
            JBIG2_TRY(m_coder.DecodeSymbol(m_symbols, symbol));
            // Declared outside the branch because `symbol` may point to it until the end of the
            // round.
            CBitmap refined;
            if (m_region.mayRefine && m_coder.DecodePlain(TField::IsRefined, 1) != 0) {
                JBIG2_TRY(Refine(*symbol, refined));
                symbol = &refined;
            }
            JBIG2_TRY(Draw(*symbol, s, t));
            const int64_t extent = m_region.isTransposed ? symbol->Height() : symbol->Width();
            JBIG2_TRY(m_coder.Decode(TField::DeltaS, gap));
            // A symbol 8 wide at 10 ends at 17. A gap of 3 without spacing puts the next one at
            // 20, and a gap of 1 makes them touch.
            s = Moved(s, extent - 1 + gap.value + m_region.spacing);
        }
        return TStatus::Ok;
    }

    TStatus Refine(const CBitmap& symbol, CBitmap& refined)
    {
        int32_t widthDelta = 0;
        int32_t heightDelta = 0;
        JBIG2_TRY(m_coder.Decode(TField::RefinedWidth, widthDelta));
        JBIG2_TRY(m_coder.Decode(TField::RefinedHeight, heightDelta));
        const int64_t width = int64_t(symbol.Width()) + widthDelta;
        const int64_t height = int64_t(symbol.Height()) + heightDelta;
        if (width < 0 || height < 0)
            return TStatus::InvalidSymbol;
        JBIG2_TRY(refined.Create(width, height, m_coder.Budget()));
        // Half of the growth goes to either side: 4 more columns put the old symbol at column 2.
        // The shift rounds down, so -3 gives -2.
        return m_coder.DecodeRefined(refined, symbol, widthDelta >> 1, heightDelta >> 1);
    }

    /// Along the strip, a symbol begins at `s` whichever its corner is.
    TStatus Draw(const CBitmap& symbol, int64_t s, int64_t t)
    {
        using enum TTextRegion::TCorner;
        const bool isRight = m_region.corner == BottomRight || m_region.corner == TopRight;
        const bool isBottom = m_region.corner == BottomRight || m_region.corner == BottomLeft;
        const int64_t x = !m_region.isTransposed ? s : isRight ? t - symbol.Width() + 1 : t;
        // A bottom corner at 20 with a height of 8 gives a top row of 13, so that the last row is
        // 20.
        const int64_t y = m_region.isTransposed ? s : isBottom ? t - symbol.Height() + 1 : t;
        return m_bitmap.Compose(symbol, x, y, m_region.combination, m_coder.Budget());
    }

    CBitmap& m_bitmap;
    const TTextRegion& m_region;
    TSymbols m_symbols;
    CSymbolCoder& m_coder;
    uint32_t m_instancesLeft;
};

}  // namespace

TStatus DecodeTextRegion(CBitmap& bitmap, const TTextRegion& region, TSymbols symbols, CSymbolCoder& coder)
{
    if (bitmap.IsEmpty())
        return TStatus::EmptyBitmap;
    bitmap.Fill(region.isBlack);
    return CTextRegionDecoder(bitmap, region, symbols, coder).Decode();
}

}  // namespace jbig2
