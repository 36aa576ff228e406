#include "filters/jbig2/generic_region.h"

namespace jbig2 {

namespace {

/// With its adaptive pixels at their nominal places, a template is one unbroken run of pixels in each of three rows.
/// A context is these runs side by side, the top one in the high bits, so that it slides along with a shift.
struct TLayout {
    struct TRun {
        int length;
        int reach;  ///< How far its last pixel lies to the right of the one being decoded.
    };

    TRun twoAbove;
    TRun above;
    int leftLength;
    uint32_t typicalContext;
    size_t adaptiveCount;
    std::array<TPixelOffset, 4> nominal;

    constexpr int ContextBits() const { return twoAbove.length + above.length + leftLength; }

    /// The context bit of a pixel in one of the two upper rows.
    constexpr int BitOf(TPixelOffset pixel) const
    {
        return leftLength + (pixel.y == -1 ? above.reach : above.length + twoAbove.reach) - pixel.x;
    }
};

constexpr TLayout kLayouts[] = {
    {{5, 2}, {7, 3}, 4, 0x9B25, 4, {{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}}},
    {{4, 2}, {6, 3}, 3, 0x0795, 1, {{{3, -1}}}},
    {{3, 1}, {5, 2}, 2, 0x00E5, 1, {{{2, -1}}}},
    {{0, 0}, {6, 2}, 4, 0x0195, 1, {{{2, -1}}}},
};

constexpr uint64_t kGeneralPixelWork = 3;
constexpr uint64_t kRowWork = 8;
constexpr uint32_t kMaxMmrWidth = 1 << 30;

constexpr uint32_t LowBits(int count)
{
    return (1u << count) - 1;
}

/// Three bytes of a row above: the one over the byte being decoded, and its neighbours.
class CWindow {
public:
    CWindow(TRowView row, TLayout::TRun run)
        : m_row(row.bytes), m_size(run.length > 0 ? (size_t(row.width) + 7) / 8 : 0), m_run(run), m_bits(Byte(0))
    {}

    /// For each byte of the row in turn.
    void MoveTo(size_t byte) { m_bits = m_bits << 8 | Byte(byte + 1); }

    /// The template's run for pixel 0 to 7 of the byte.
    uint32_t Run(int pixel) const { return m_bits >> (15 - pixel - m_run.reach) & LowBits(m_run.length); }

    /// The pixels of all eight runs.
    uint32_t Runs() const { return m_bits >> (8 - m_run.reach) & LowBits(m_run.length + 7); }

private:
    uint32_t Byte(size_t index) const { return index < m_size ? m_row[index] : 0; }

    const uint8_t* m_row;
    size_t m_size;
    TLayout::TRun m_run;
    uint32_t m_bits;
};

struct TRegion {
    CBitmap& bitmap;
    const TGenericTemplate& shape;
    const CBitmap* skip;
    CArithmeticDecoder& decoder;
    TContext* contexts;
};

/// Nearly all real data: the adaptive pixels are where the sliding runs have them, and every pixel is coded.
struct TNominalPixels {
    static constexpr bool kIsNominal = true;

    TNominalPixels(const TRegion&, const TLayout&, int64_t) {}
    bool IsSkipped(int64_t) const { return false; }
    uint32_t Adapt(uint32_t context, int64_t) const { return context; }
};

/// Looks up the skipped pixels of one row, and the adaptive pixels that have been moved.
class CGeneralPixels {
public:
    static constexpr bool kIsNominal = false;

    CGeneralPixels(const TRegion& region, const TLayout& layout, int64_t y)
        : m_skip(region.skip ? region.skip->View(y) : TRowView{})
    {
        for (size_t i = 0; i < layout.adaptiveCount; ++i) {
            const TPixelOffset pixel = region.shape.adaptive[i];
            if (pixel != layout.nominal[i])
                m_moved[m_movedCount++] = {region.bitmap.View(y + pixel.y), pixel.x, layout.BitOf(layout.nominal[i])};
        }
    }

    bool IsSkipped(int64_t x) const { return m_skip[x]; }

    uint32_t Adapt(uint32_t context, int64_t x) const
    {
        for (const TMoved& pixel : std::span(m_moved, m_movedCount))
            context = (context & ~(1u << pixel.bit)) | pixel.row[x + pixel.dx] << pixel.bit;
        return context;
    }

private:
    struct TMoved {
        TRowView row;
        int dx = 0;
        int bit = 0;
    };

    TRowView m_skip;
    TMoved m_moved[4];
    size_t m_movedCount = 0;
};

template <int Template, typename Pixels>
void DecodeRow(const TRegion& region, int64_t y)
{
    constexpr TLayout kLayout = kLayouts[Template];
    CArithmeticDecoder decoder = region.decoder;
    TContext* const contexts = region.contexts;
    uint8_t* const row = region.bitmap.Row(y);
    const size_t width = region.bitmap.Width();
    const Pixels pixels(region, kLayouts[Template], y);
    CWindow twoAbove(region.bitmap.View(y - 2), kLayout.twoAbove);
    CWindow above(region.bitmap.View(y - 1), kLayout.above);
    uint32_t left = 0;

    for (size_t byte = 0; 8 * byte < width; ++byte) {
        twoAbove.MoveTo(byte);
        above.MoveTo(byte);
        const int count = int(std::min<size_t>(width - 8 * byte, 8));
        left &= LowBits(kLayout.leftLength);
        // Most of a scan is blank paper, where the context stays 0.
        if (Pixels::kIsNominal && (twoAbove.Runs() | above.Runs() | left) == 0 && decoder.SkipZeros(contexts[0], count))
            continue;
#pragma GCC unroll 8
        for (int i = 0; i < count; ++i) {
            const int64_t x = 8 * byte + i;
            const uint32_t upper = twoAbove.Run(i) << kLayout.above.length | above.Run(i);
            const uint32_t context = upper << kLayout.leftLength | (left & LowBits(kLayout.leftLength));
            left = left << 1 | (pixels.IsSkipped(x) ? 0 : decoder.DecodeBit(contexts[pixels.Adapt(context, x)]));
            if constexpr (!Pixels::kIsNominal)
                row[byte] = uint8_t(left << (7 - i));  // An adaptive pixel may lie in this very byte.
        }
        row[byte] = uint8_t(left << (8 - count));
    }
    region.decoder = decoder;
}

template <typename Pixels>
constexpr std::array kRowDecoders = {DecodeRow<0, Pixels>, DecodeRow<1, Pixels>, DecodeRow<2, Pixels>,
                                     DecodeRow<3, Pixels>};

TStatus DecodeMmrRegion(CBitmap& bitmap, CPdfFaxBitReader& reader)
{
    if (bitmap.IsEmpty())
        return TStatus::EmptyBitmap;
    if (bitmap.Width() > kMaxMmrWidth)
        return TStatus::NoMemory;
    CPdfFaxRowDecoder rows;
    JBIG2_TRY(rows.Init(int32_t(bitmap.Width()), reader.BitsLeft() / 8 + 1));
    for (size_t y = 0; y < bitmap.Height(); ++y) {
        // A run that is invalid or too long only ends its row.
        if (rows.DecodeTwoDimensional(reader) == CPdfFaxRowDecoder::TResult::InvalidMode)
            return TStatus::InvalidCode;
        rows.Accept(bitmap.Row(y), CPdfFaxRowDecoder::TBlack::Is1);
    }
    return TStatus::Ok;
}

}  // namespace

TGenericTemplate::TGenericTemplate(int templateNumber) : number(templateNumber), adaptive(kLayouts[number].nominal) {}

void TGenericTemplate::ReadAdaptivePixels(CReader& reader)
{
    for (size_t i = 0; i < kLayouts[number].adaptiveCount; ++i)
        adaptive[i] = TPixelOffset::Read(reader);
}

size_t TGenericTemplate::ContextCount() const
{
    return size_t(1) << kLayouts[number].ContextBits();
}

TStatus DecodeGenericRegion(CBitmap& bitmap, const TGenericTemplate& shape, const TGenericOptions& options,
                            CArithmeticDecoder& decoder, CContexts& contexts, CBudget& budget)
{
    if (bitmap.IsEmpty())
        return TStatus::EmptyBitmap;
    const TLayout& layout = kLayouts[shape.number];
    const bool isNominal = shape.adaptive == layout.nominal && !options.skip;
    const uint64_t rowWork = kRowWork + bitmap.Width() * (isNominal ? 1 : kGeneralPixelWork);
    JBIG2_TRY(budget.Spend(rowWork * bitmap.Height()));

    const auto decodeRow = (isNominal ? kRowDecoders<TNominalPixels> : kRowDecoders<CGeneralPixels>)[shape.number];
    const TRegion region{bitmap, shape, options.skip, decoder, contexts.Data()};
    bool repeatsRow = false;
    for (size_t y = 0; y < bitmap.Height(); ++y) {
        if (options.usesTypicalPrediction && decoder.DecodeBit(contexts[layout.typicalContext]))
            repeatsRow = !repeatsRow;
        if (!repeatsRow)
            decodeRow(region, y);
        else if (y > 0)
            bitmap.CopyRow(y, y - 1);
    }
    return TStatus::Ok;
}

CGenericCoder::CGenericCoder(TCoding coding, const TGenericTemplate& shape, TPdfBytes data)
    : m_coding(coding), m_template(shape), m_mmr(data)
{
    m_arithmetic.Start(data);
}

TStatus CGenericCoder::Decode(CBitmap& bitmap, const TGenericOptions& options, CBudget& budget)
{
    if (m_coding == TCoding::Mmr)
        return DecodeMmrRegion(bitmap, m_mmr);
    JBIG2_TRY(m_contexts.SetSize(m_template.ContextCount()));
    return DecodeGenericRegion(bitmap, m_template, options, m_arithmetic, m_contexts, budget);
}

TStatus CGenericCoder::SkipEndOfBlock()
{
    if (m_coding == TCoding::Mmr && !m_mmr.SkipEndOfBlock())
        return TStatus::MissingEndOfBlock;
    m_mmr.SkipToByte();
    return TStatus::Ok;
}

}  // namespace jbig2
