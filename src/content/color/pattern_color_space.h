#pragma once

#include "content/pattern/pattern.h"

class CPdfArray;

/// Asks its pattern for the colour of each pixel; without one it paints nothing. Its components are those of the
/// underlying space, which colours an uncoloured pattern.
class CPdfPatternColorSpace final : public CPdfColorSpace {
public:
    /// From [/Pattern] or [/Pattern underlying].
    TPdfError Load(CPdfDocument* document, const CPdfArray& array, int depth);

    uint32_t RGB() const override { return RGB(0, 0); }
    uint32_t RGB(int32_t deviceX, int32_t deviceY) const override;
    void RGBRow(int32_t deviceX, int32_t deviceY, std::span<uint32_t> colors) const override;

    size_t Components() const override { return m_underlying ? m_underlying->Components() : 0; }
    TPdfError SetComponentF(size_t component, double value) override;
    TPdfError SetComponentI(size_t component, int32_t value) override;
    TPdfError ComponentRangeI(size_t, uint32_t, int32_t&, int32_t&) const override { return TPdfError::Unexpected; }

    /// The underlying space keeps its colour.
    void Reset() override { m_pattern = nullptr; }

    bool IsPattern() const override { return true; }
    TPdfError SetPattern(CPdfPattern* pattern) override;

    /// Shares the pattern, which only one thread may use at a time.
    CPdfColorSpacePtr Clone() const override;

private:
    CPdfPatternPtr m_pattern;
    CPdfColorSpacePtr m_underlying;
};
