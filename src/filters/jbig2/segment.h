#pragma once

#include "filters/jbig2/bitmap.h"
#include "filters/jbig2/reader.h"

namespace jbig2 {

class CDecoder;

enum class TSegmentType : uint8_t {
    SymbolDictionary = 0,
    IntermediateText = 4,
    ImmediateText = 6,
    LosslessText = 7,
    PatternDictionary = 16,
    IntermediateHalftone = 20,
    ImmediateHalftone = 22,
    LosslessHalftone = 23,
    IntermediateGeneric = 36,
    ImmediateGeneric = 38,
    LosslessGeneric = 39,
    IntermediateRefinement = 40,
    ImmediateRefinement = 42,
    LosslessRefinement = 43,
    PageInformation = 48,
    EndOfPage = 49,
    EndOfStripe = 50,
    EndOfFile = 51,
    Profiles = 52,
    Tables = 53,
    Extension = 62,
};

/// Stands for a data length or a height that was not known when it was written.
constexpr uint32_t kUnknown = 0xFFFF'FFFF;

struct CSegmentHeader {
    TStatus Read(CReader& reader);

    uint32_t number = 0;
    TSegmentType type{};
    CPdfVector<uint32_t> referred;
    uint32_t pageAssociation = 0;
    uint32_t dataLength = 0;
};

/// One segment, which its decoder owns. This class itself serves for those whose data is of no use: the end of a
/// stripe or a page, and extensions.
class CSegment {
public:
    CSegment(CDecoder& decoder, CSegmentHeader header) : m_decoder(decoder), m_header(std::move(header)) {}
    virtual ~CSegment() = default;

    const CSegmentHeader& Header() const { return m_header; }

    /// The reader holds the segment's data. When its length is unknown it holds all that follows, and the next
    /// segment begins where this call leaves it.
    virtual TStatus Decode(CReader&) { return TStatus::Ok; }

protected:
    CDecoder& m_decoder;
    CSegmentHeader m_header;
};

class CPageInformationSegment final : public CSegment {
public:
    using CSegment::CSegment;

    TStatus Decode(CReader& reader) override;

    CBitmap& Page() { return m_page; }

    /// Makes a page of unknown height at least so high.
    TStatus Extend(int64_t height);

private:
    bool m_isHeightUnknown = false;
    bool m_isBlack = false;
    CBitmap m_page;
};

/// Decodes a rectangle of pixels. An immediate region is combined into its page; an intermediate one is handed to the
/// decoder, for a later segment to refine. Neither happens when it fails.
class CRegionSegment : public CSegment {
public:
    using CSegment::CSegment;

    TStatus Decode(CReader& reader) final;

protected:
    /// Reads what follows the region information field. A bitmap that it leaves empty is neither placed nor kept.
    virtual TStatus DecodeRegion(CReader& reader, CBitmap& bitmap) = 0;

    virtual TStatus MissingPageStatus() const { return TStatus::Missing; }

    TStatus CreateBitmap(CBitmap& bitmap) const;

    /// The region's page, extended to hold it.
    TStatus PreparePage(CBitmap*& page) const;

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
};

}  // namespace jbig2
