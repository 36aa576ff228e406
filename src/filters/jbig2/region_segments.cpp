/*
 * Decodes the bodies of generic, refinement and text regions. Each DecodeRegion reads its flags,
 * then the fields that those flags call for, creates a bitmap of the region's size and runs the
 * matching coding procedure on the remaining data. The fields must be read in the order shown,
 * since the presence of one depends on those before it. CRegionSegment::Decode calls these methods
 * and places or keeps the bitmap they produce.
 */
#include "filters/jbig2/region_segments.h"

#include "filters/jbig2/decoder.h"
#include "filters/jbig2/symbol_dictionary.h"
#include "filters/jbig2/text_region.h"

namespace jbig2 {

namespace {

using enum TStandardTable;

// The length is given because a view made from the literal alone would end at its first zero byte
// and be empty.
constexpr std::string_view kMmrEndMarker{"\0\0", 2};
constexpr std::string_view kArithmeticEndMarker = "\xFF\xAC";

// Each row names a field, the first bit and the width of its selector in the Huffman flags, and
// the tables to select from. Flags of 0x0004 put 1 into bits 2 and 3, which selects B9 for DeltaS.
constexpr TTableChoice kTextTables[] = {
    {TField::FirstS, 0, 2, {B6, B7}},
    {TField::DeltaS, 2, 2, {B8, B9, B10}},
    {TField::StripDelta, 4, 2, {B11, B12, B13}},
    {TField::RefinedWidth, 6, 2, {B14, B15}},
    {TField::RefinedHeight, 8, 2, {B14, B15}},
    {TField::RefinedX, 10, 2, {B14, B15}},
    {TField::RefinedY, 12, 2, {B14, B15}},
    {TField::RefinementSize, 14, 1, {B1}},
};

// Bits 0 and 15 are left to DecodeRegion. The spacing is a signed number of five bits, of which
// bit 14 counts as -16: 13 in bits 10 to 13 with bit 14 set gives -3.
TTextRegion TextRegionOf(uint16_t flags)
{
    return {
        .mayRefine = bool(BitField(flags, 1)),
        .logStripSize = BitField(flags, 2, 2),
        .corner = TTextRegion::TCorner(BitField(flags, 4, 2)),
        .isTransposed = bool(BitField(flags, 6)),
        .combination = TOperator(BitField(flags, 7, 2)),
        .isBlack = bool(BitField(flags, 9)),
        .spacing = BitField(flags, 10, 4) - 16 * BitField(flags, 14),
    };
}

}  // namespace

TStatus CGenericRegionSegment::DecodeRegion(CReader& reader, CBitmap& bitmap)
{
    const uint8_t flags = reader.ReadByte();
    const bool isMmr = BitField(flags, 0);
    TGenericTemplate shape(BitField(flags, 1, 2));
    const TGenericOptions options{.usesTypicalPrediction = bool(BitField(flags, 3))};
    if (!isMmr)
        shape.ReadAdaptivePixels(reader);
    TPdfBytes data = reader.Rest();
    // Has to come before CreateBitmap, because it may supply the height that the bitmap is created
    // with.
    if (m_header.dataLength == kUnknown)
        JBIG2_TRY(ReadUpToMarker(reader, isMmr ? kMmrEndMarker : kArithmeticEndMarker, data));

    JBIG2_TRY(FailAs(TStatus::BitmapFailed, CreateBitmap(bitmap)));
    CGenericCoder coder(isMmr ? CGenericCoder::TCoding::Mmr : CGenericCoder::TCoding::Arithmetic, shape, data);
    return FailAs(TStatus::BitmapFailed, coder.Decode(bitmap, options, m_decoder.Budget()));
}

TStatus CGenericRegionSegment::ReadUpToMarker(CReader& reader, std::string_view marker, TPdfBytes& data)
{
    const size_t position = AsText(reader.Rest()).find(marker);
    if (position == std::string_view::npos)
        return TStatus::BitmapFailed;
    // The data includes the marker. The row count after it is read even when the height is known,
    // so that the reader stops where the next segment begins.
    data = reader.ReadBytes(position + marker.size());
    const uint32_t rowCount = reader.ReadUInt32();
    if (m_height == kUnknown)
        m_height = rowCount;
    return TStatus::Ok;
}

TStatus CRefinementRegionSegment::DecodeRegion(CReader& reader, CBitmap& bitmap)
{
    const uint8_t flags = reader.ReadByte();
    const TRefinementTemplate shape = TRefinementTemplate::Read(BitField(flags, 0), reader);
    // Leaves the bitmap empty, so Decode draws and keeps nothing, yet reports success.
    if (m_header.referred.Size() > 1)
        return TStatus::Ok;
    CBitmap pagePart;
    const CBitmap* reference = &pagePart;
    if (m_header.referred.IsEmpty())
        JBIG2_TRY(CopyFromPage(pagePart));
    else
        reference = m_decoder.FindRegion(m_header.referred[0]);
    if (!reference)
        return TStatus::Missing;

    CContexts contexts;
    JBIG2_TRY(contexts.SetSize(shape.ContextCount()));
    CArithmeticDecoder arithmetic;
    arithmetic.Start(reader.Rest());
    JBIG2_TRY(CreateBitmap(bitmap));
    // The offsets stay 0: the reference is aligned with this region at the top left corner,
    // wherever the referred region was placed.
    const TRefinement refinement{.reference = *reference, .usesTypicalPrediction = bool(BitField(flags, 1))};
    // An empty bitmap counts as success here and is then passed over by Decode, while an exhausted
    // budget is still reported.
    return OnlyNoMemory(DecodeRefinement(bitmap, shape, refinement, arithmetic, contexts, m_decoder.Budget()));
}

TStatus CRefinementRegionSegment::CopyFromPage(CBitmap& copy) const
{
    CBitmap* page = nullptr;
    // Extends a page of unknown height first, so that the part to be copied lies within it as far
    // as possible.
    JBIG2_TRY(PreparePage(page));
    return page->SubBitmap(m_x, m_y, m_width, m_height, m_decoder.Budget(), copy);
}

TStatus CTextRegionSegment::DecodeRegion(CReader& reader, CBitmap& bitmap)
{
    const uint16_t flags = reader.ReadUInt16();
    TTextRegion region = TextRegionOf(flags);
    CSymbolCoder coder(CSymbolCoder::TCoding(BitField(flags, 0)), reader, m_decoder.Budget());
    if (coder.IsHuffman())
        JBIG2_TRY(coder.SelectTables(kTextTables, reader.ReadUInt16()));
    if (region.mayRefine)
        JBIG2_TRY(coder.ReadRefinementTemplate(BitField(flags, 15)));
    region.instanceCount = reader.ReadUInt32();

    TReferredSymbols referred;
    JBIG2_TRY(referred.Gather(m_decoder, m_header));
    // For arithmetic coding, Start hands the rest of the data to the arithmetic decoder, so the
    // plain fields must have been read by now. With Huffman coding the symbol codes come next, and
    // their number depends on the symbols gathered above.
    JBIG2_TRY(coder.Start(referred.symbols.Size()));
    if (coder.IsHuffman())
        JBIG2_TRY(coder.ReadSymbolCodes(referred.symbols.Size()));
    JBIG2_TRY(FailAs(TStatus::BitmapFailed, CreateBitmap(bitmap)));
    return FailAs(TStatus::BitmapFailed, DecodeTextRegion(bitmap, region, referred.symbols, coder));
}

}  // namespace jbig2
