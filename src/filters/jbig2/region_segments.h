#pragma once

#include "filters/jbig2/segment.h"

namespace jbig2 {

/// Pixels coded one by one, or as the rows of a fax.
class CGenericRegionSegment final : public CRegionSegment {
public:
    using CRegionSegment::CRegionSegment;

private:
    TStatus DecodeRegion(CReader& reader, CBitmap& bitmap) override;
    TStatus ReadUpToMarker(CReader& reader, std::string_view marker, TPdfBytes& data);
};

/// Pixels coded against an intermediate region, or against what the page already shows.
class CRefinementRegionSegment final : public CRegionSegment {
public:
    using CRegionSegment::CRegionSegment;

private:
    TStatus DecodeRegion(CReader& reader, CBitmap& bitmap) override;
    TStatus CopyFromPage(CBitmap& copy) const;
};

/// Instances of the symbols of the dictionaries that it refers to.
class CTextRegionSegment final : public CRegionSegment {
public:
    using CRegionSegment::CRegionSegment;

private:
    TStatus DecodeRegion(CReader& reader, CBitmap& bitmap) override;
};

}  // namespace jbig2
