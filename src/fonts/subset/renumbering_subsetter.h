#pragma once

#include "fonts/subset/subsetter.h"

namespace sfntly {

/// Keeps only the listed glyphs, numbered by their position, with their outlines in 'glyf', metrics and names.
/// The font needs 'hhea', 'hmtx' and 'maxp'.
class RenumberingSubsetter final : public Subsetter {
public:
    explicit RenumberingSubsetter(const Font& font);

private:
    void PrepareNewFont(const Font& font, Font::Builder& builder) const override;
    void FinishNewFont(Font::Builder& builder) const override;
};

}  // namespace sfntly
