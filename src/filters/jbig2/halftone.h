#pragma once

#include "filters/jbig2/segment.h"

namespace jbig2 {

/// Equally sized patterns, one for each grey value. What damaged data leaves undecoded is white.
class CPatternDictionarySegment final : public CSegment {
public:
    using CSegment::CSegment;

    TStatus Decode(CReader& reader) override;

    std::span<const CBitmap> Patterns() const { return m_patterns; }

private:
    CPdfVector<CBitmap> m_patterns;
};

/// A grid of grey values, each drawn as its pattern. Every failure is HalftoneFailed.
class CHalftoneRegionSegment final : public CRegionSegment {
public:
    using CRegionSegment::CRegionSegment;

private:
    TStatus DecodeRegion(CReader& reader, CBitmap& bitmap) override;
    TStatus MissingPageStatus() const override { return TStatus::HalftoneFailed; }
    std::span<const CBitmap> FindPatterns() const;
};

}  // namespace jbig2
