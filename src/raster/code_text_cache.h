#pragma once

#include "core/containers/vector.h"
#include "core/ref.h"

#include <array>
#include <memory>
#include <span>
#include <string_view>

class CPdfFont;

/// The text of the one-byte codes that a page shows, for each font, so that each code is mapped once: finding a glyph
/// name's text takes a search, and a page shows the same few codes of a font thousands of times. Holds the fonts it
/// has mapped for. Belongs to the graphics of one thread.
class CPdfCodeTextCache {
public:
    /// The text of a code, as CPdfFont::ToUnicode gives it into `buffer`. Answers the font's error, and lends the text
    /// until the next call.
    TPdfError Find(CPdfFont& font, std::string_view bytes, std::span<char16_t> buffer, std::u16string_view& text);

private:
    /// Longer texts are mapped at each use.
    static constexpr size_t kMaxUnits = 4;
    /// A page with more fonts maps the codes of the others at each use.
    static constexpr size_t kMaxFonts = 64;

    struct TCodeText {
        bool isKnown = false;
        uint8_t count = 0;
        TPdfError error = TPdfError::None;  ///< One that is not fatal, which each use answers again.
        std::array<char16_t, kMaxUnits> units{};
    };

    struct TFontTexts {
        ~TFontTexts();

        CPdfAutoReleasePtr<CPdfFont> font;
        std::array<TCodeText, 256> codes;
    };

    TFontTexts* TextsOf(CPdfFont& font);

    CPdfVector<std::unique_ptr<TFontTexts>> m_fonts;
    TFontTexts* m_last = nullptr;
};
