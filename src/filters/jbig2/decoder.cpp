/*
 * Reads a stream's segment headers, creates an object for each segment it accepts and lets that
 * object decode its own data. Decode picks the layout, DecodeSegments walks the headers, and
 * AddSegment and DecodeSegment do the work for one segment. Segments find each other, their page
 * and intermediate regions through the decoder's maps, so the order of decoding decides what a
 * segment can refer to. All of them draw on the one budget.
 */
#include "filters/jbig2/decoder.h"

#include "core/ref.h"
#include "filters/jbig2/halftone.h"
#include "filters/jbig2/region_segments.h"
#include "filters/jbig2/symbol_dictionary.h"

namespace jbig2 {

namespace {

constexpr std::string_view kFileSignature = "\x97JB2\r\n\x1A\n";

/// What a segment costs before it has decoded anything.
constexpr uint64_t kSegmentBytes = 256;

// The types without a class of their own become a plain CSegment. A value outside the enumeration
// matches no case and ends as UnknownSegment.
TStatus CreateSegment(CDecoder& decoder, CSegmentHeader header, std::unique_ptr<CSegment>& result)
{
    using enum TSegmentType;
    switch (header.type) {
    case SymbolDictionary: return ToStatus(PdfCreate<CSymbolDictionarySegment>(result, decoder, std::move(header)));
    case IntermediateText:
    case ImmediateText:
    case LosslessText: return ToStatus(PdfCreate<CTextRegionSegment>(result, decoder, std::move(header)));
    case PatternDictionary: return ToStatus(PdfCreate<CPatternDictionarySegment>(result, decoder, std::move(header)));
    case IntermediateHalftone:
    case ImmediateHalftone:
    case LosslessHalftone: return ToStatus(PdfCreate<CHalftoneRegionSegment>(result, decoder, std::move(header)));
    case IntermediateGeneric:
    case ImmediateGeneric:
    case LosslessGeneric: return ToStatus(PdfCreate<CGenericRegionSegment>(result, decoder, std::move(header)));
    case IntermediateRefinement:
    case ImmediateRefinement:
    case LosslessRefinement: return ToStatus(PdfCreate<CRefinementRegionSegment>(result, decoder, std::move(header)));
    case PageInformation: return ToStatus(PdfCreate<CPageInformationSegment>(result, decoder, std::move(header)));
    case EndOfPage:
    case EndOfStripe:
    case EndOfFile:
    case Extension: return ToStatus(PdfCreate(result, decoder, std::move(header)));
    case Profiles:
    case Tables: return TStatus::Unsupported;
    }
    return TStatus::UnknownSegment;
}

// A duplicate key is no error: the new value is dropped and the answer is Ok. Value is deduced
// from the map alone, so that a CSegment* converts to the const pointer that m_decoded holds.
template <typename Value>
TStatus AddIfAbsent(CPdfMap<uint32_t, Value>& map, uint32_t key, std::type_identity_t<Value> value)
{
    return map.Contains(key) ? TStatus::Ok : ToStatus(map.SetEx(key, std::move(value)));
}

}  // namespace

TStatus CDecoder::Decode(TPdfBytes data, TPdfBytes globals)
{
    if (!AsText(data).starts_with(kFileSignature)) {
        // Globals come first, because the segments of `data` may refer to them.
        JBIG2_TRY(DecodeSegments(CReader(globals), TOrganization::Sequential));
        return DecodeSegments(CReader(data), TOrganization::Sequential);
    }
    CReader reader(data.subspan(kFileSignature.size()));
    const uint8_t flags = reader.ReadByte();
    // A set bit 1 means that no page count follows. Flags of 0x01 give a sequential file whose
    // next 4 bytes are the count, which is read only to get past it.
    const bool hasPageCount = !BitField(flags, 1);
    if (hasPageCount)
        reader.ReadUInt32();
    return DecodeSegments(reader, TOrganization(BitField(flags, 0)));
}

TStatus CDecoder::DecodeSegments(CReader reader, TOrganization organization)
{
    // Segments from an earlier call are already decoded, so the random-access pass below starts
    // after them.
    const size_t first = m_segments.Size();
    while (!reader.Rest().empty()) {
        CSegmentHeader header;
        JBIG2_TRY(header.Read(reader));
        // In a random-access file this header ends the list, which leaves the reader at the data
        // of the first segment.
        if (header.type == TSegmentType::EndOfFile)
            break;
        JBIG2_TRY(AddSegment(std::move(header)));
        if (organization == TOrganization::Sequential)
            JBIG2_TRY(DecodeSegment(*m_segments.Last(), reader));
    }
    if (organization == TOrganization::RandomAccess) {
        for (const auto& segment : std::span(m_segments).subspan(first))
            JBIG2_TRY(DecodeSegment(*segment, reader));
    }
    return TStatus::Ok;
}

TStatus CDecoder::AddSegment(CSegmentHeader header)
{
    // Charged before the segment is created, so that a long list of headers without data also uses
    // up the budget.
    JBIG2_TRY(m_budget.Allocate(kSegmentBytes));
    std::unique_ptr<CSegment> segment;
    JBIG2_TRY(CreateSegment(*this, std::move(header), segment));
    return ToStatus(m_segments.Add(std::move(segment)));
}

TStatus CDecoder::DecodeSegment(CSegment& segment, CReader& reader)
{
    const CSegmentHeader& header = segment.Header();
    // Without a length the segment reads from the stream itself, and where it stops decides where
    // the next header begins. With one, it gets just its own bytes, and the stream moves past them
    // however many it uses.
    if (header.dataLength == kUnknown) {
        JBIG2_TRY(segment.Decode(reader));
        reader.AlignToByte();
    } else {
        CReader data(reader.ReadBytes(header.dataLength));
        JBIG2_TRY(segment.Decode(data));
    }
    // Registered only after success, so a segment finds neither itself nor one that failed. The
    // pointer stays good while m_segments grows, since the vector holds unique_ptrs.
    return AddIfAbsent(m_decoded, header.number, &segment);
}

CPageInformationSegment* CDecoder::FindPageInformation(uint32_t page) const
{
    const auto* const found = m_pages.Find(page);
    return found ? *found : nullptr;
}

const CSegment* CDecoder::FindSegment(uint32_t number) const
{
    const auto* const found = m_decoded.Find(number);
    return found ? *found : nullptr;
}

TStatus CDecoder::AddPage(CPageInformationSegment& page)
{
    return AddIfAbsent(m_pages, page.Header().pageAssociation, &page);
}

TStatus CDecoder::AddRegion(uint32_t number, CBitmap region)
{
    return AddIfAbsent(m_regions, number, std::move(region));
}

}  // namespace jbig2
