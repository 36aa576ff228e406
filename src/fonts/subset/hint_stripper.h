#pragma once

#include "fonts/subset/subsetter.h"

namespace sfntly {

/// Keeps every glyph of 'glyf' in its place, without its instructions. A glyph that is cut short becomes empty.
/// The font-wide programs go only when they are named as dropped tables.
class HintStripper final : public Subsetter {
public:
    explicit HintStripper(const Font& font);
};

}  // namespace sfntly
