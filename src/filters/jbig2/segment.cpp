/*
 * Reads segment headers, sets up pages and does the work that all regions share.
 * CRegionSegment::Decode reads the rectangle, lets the derived class decode the pixels, and then
 * either combines them into the page or gives them to the decoder under the segment's number.
 * Before a region touches its page, PreparePage looks the page up and extends it if its height was
 * left open.
 */
#include "filters/jbig2/segment.h"

#include "filters/jbig2/decoder.h"

namespace jbig2 {

namespace {

TStatus ReadReferredCount(CReader& reader, uint32_t& count)
{
    constexpr uint32_t kMaxShortCount = 4;
    constexpr uint32_t kLongForm = 7;
    count = reader.ReadBits(3);
    if (count == kLongForm) {
        count = reader.ReadBits(29);
        // One bit for each referred segment and one more, rounded up to bytes: a count of 8 takes
        // 2 bytes.
        reader.ReadBytes(count / 8 + 1);  // Retention flags: all segments are kept anyway.
        // Each reference takes at least one byte, so a larger count cannot be met. Testing it here
        // keeps a damaged count from sizing the list in Read.
        return count > reader.Rest().size() ? TStatus::EndOfData : TStatus::Ok;
    }
    reader.AlignToByte();
    return count > kMaxShortCount ? TStatus::InvalidReferredCount : TStatus::Ok;
}

bool IsImmediate(TSegmentType regionType)
{
    // Bit 1 tells the region types apart: 6, 7, 22, 23, 38, 39, 42 and 43 have it, while the
    // intermediate types 4, 20, 36 and 40 do not. It means nothing for other segments.
    return BitField(uint32_t(regionType), 1);
}

}  // namespace

TStatus CSegmentHeader::Read(CReader& reader)
{
    number = reader.ReadUInt32();
    const uint8_t flags = reader.ReadByte();
    type = TSegmentType(BitField(flags, 0, 6));
    uint32_t referredCount = 0;
    JBIG2_TRY(ReadReferredCount(reader, referredCount));
    JBIG2_TRY(referred.SetSize(referredCount));
    // The width of a reference follows from this segment's own number: one byte up to 256, two up
    // to 65536, four above. Segment 300 thus uses two bytes for each.
    for (uint32_t& other : referred)
        other = reader.ReadBits(number <= 1 << 8 ? 8 : number <= 1 << 16 ? 16 : 32);
    pageAssociation = reader.ReadBits(BitField(flags, 6) ? 32 : 8);
    dataLength = reader.ReadUInt32();
    return reader.HasOverrun() ? TStatus::EndOfData : TStatus::Ok;
}

TStatus CPageInformationSegment::Decode(CReader& reader)
{
    constexpr size_t kResolutionBytes = 8;
    const uint32_t width = reader.ReadUInt32();
    const uint32_t height = reader.ReadUInt32();
    reader.ReadBytes(kResolutionBytes);
    m_isBlack = BitField(reader.ReadByte(), 2);
    const uint32_t stripeHeight = BitField(reader.ReadUInt16(), 0, 15);
    m_isHeightUnknown = height == kUnknown;

    JBIG2_TRY(m_page.Create(width, 0, m_decoder.Budget()));
    // A page of unknown height starts with the height of one stripe and grows through Extend,
    // which passes the same colour.
    JBIG2_TRY(m_page.SetHeight(m_isHeightUnknown ? stripeHeight : height, m_isBlack, m_decoder.Budget()));
    return m_decoder.AddPage(*this);
}

TStatus CPageInformationSegment::Extend(int64_t height)
{
    return m_isHeightUnknown && height > 0 ? m_page.SetHeight(height, m_isBlack, m_decoder.Budget()) : TStatus::Ok;
}

TStatus CRegionSegment::Decode(CReader& reader)
{
    m_width = reader.ReadUInt32();
    m_height = reader.ReadUInt32();
    // Positions are signed: 0xFFFFFFFF becomes -1, one pixel left of the page.
    m_x = int32_t(reader.ReadUInt32());
    m_y = int32_t(reader.ReadUInt32());
    const auto combination = TOperator(BitField(reader.ReadByte(), 0, 3));

    CBitmap bitmap;
    JBIG2_TRY(DecodeRegion(reader, bitmap));
    if (bitmap.IsEmpty())
        return TStatus::Ok;
    if (!IsImmediate(m_header.type))
        return m_decoder.AddRegion(m_header.number, std::move(bitmap));
    CBitmap* page = nullptr;
    // Comes after DecodeRegion, which may have just learned m_height from the data; the page is
    // extended by that value.
    JBIG2_TRY(PreparePage(page));
    return page->Compose(bitmap, m_x, m_y, combination, m_decoder.Budget());
}

TStatus CRegionSegment::CreateBitmap(CBitmap& bitmap) const
{
    return bitmap.Create(m_width, m_height, m_decoder.Budget());
}

TStatus CRegionSegment::PreparePage(CBitmap*& page) const
{
    CPageInformationSegment* const information = m_decoder.FindPageInformation(m_header.pageAssociation);
    if (!information)
        return MissingPageStatus();
    page = &information->Page();
    // Added in 64 bits, since the position and the height together can exceed 32. A region that
    // ends above the page gives 0 or less, which Extend ignores.
    return information->Extend(int64_t(m_y) + m_height);
}

}  // namespace jbig2
