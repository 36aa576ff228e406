#pragma once

#include "core/containers/map.h"
#include "filters/jbig2/segment.h"

namespace jbig2 {

/// Decodes one ITU-T T.88 stream, and owns its segments, pages and intermediate regions. One thread uses it.
class CDecoder {
public:
    explicit CDecoder(CBudget budget) : m_budget(budget) {}
    CDecoder(const CDecoder&) = delete;
    CDecoder& operator=(const CDecoder&) = delete;

    /// `data` is a sequence of segments that continues `globals`, or else a whole file with its header.
    /// Stops at the first segment that fails; the pages keep what was drawn before it.
    TStatus Decode(TPdfBytes data, TPdfBytes globals = {});

    /// Each is null when there is none. Of several with one number, the first counts.
    CPageInformationSegment* FindPageInformation(uint32_t page) const;
    const CSegment* FindSegment(uint32_t number) const;
    const CBitmap* FindRegion(uint32_t number) const { return m_regions.Find(number); }

    TStatus AddPage(CPageInformationSegment& page);
    TStatus AddRegion(uint32_t number, CBitmap region);

    CBudget& Budget() { return m_budget; }

private:
    enum class TOrganization { RandomAccess, Sequential };

    TStatus DecodeSegments(CReader reader, TOrganization organization);
    TStatus AddSegment(CSegmentHeader header);
    TStatus DecodeSegment(CSegment& segment, CReader& reader);

    CBudget m_budget;
    CPdfVector<std::unique_ptr<CSegment>> m_segments;
    CPdfMap<uint32_t, const CSegment*> m_decoded;
    CPdfMap<uint32_t, CPageInformationSegment*> m_pages;
    CPdfMap<uint32_t, CBitmap> m_regions;
};

}  // namespace jbig2
