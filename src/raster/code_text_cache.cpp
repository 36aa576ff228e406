/*
 * Answers the text of a one-byte code from a table kept for its font, and asks the font only when
 * the table has no answer yet. Longer codes, and fonts that get no table, go to the font at each
 * call.
 */
#include "raster/code_text_cache.h"

#include "fonts/font.h"

#include <algorithm>

CPdfCodeTextCache::TFontTexts::~TFontTexts() = default;

TPdfError CPdfCodeTextCache::Find(CPdfFont& font, std::string_view bytes, std::span<char16_t> buffer,
                                  std::u16string_view& text)
{
    TFontTexts* const texts = bytes.size() == 1 ? TextsOf(font) : nullptr;
    TCodeText* const known = texts ? &texts->codes[uint8_t(bytes[0])] : nullptr;
    if (known && known->isKnown) {
        text = {known->units.data(), known->count};
        return known->error;
    }

    size_t count = 0;
    const TPdfError error = font.ToUnicode(bytes, buffer, count);
    text =
        Succeeded(error) ? std::u16string_view(buffer.data(), std::min(count, buffer.size())) : std::u16string_view();
    // A fatal error or a long text is not recorded, so the next call asks the font again.
    if (known && !IsFatal(error) && text.size() <= kMaxUnits) {
        std::ranges::copy(text, known->units.begin());
        known->count = uint8_t(text.size());
        known->error = error;
        known->isKnown = true;
    }
    return error;
}

CPdfCodeTextCache::TFontTexts* CPdfCodeTextCache::TextsOf(CPdfFont& font)
{
    if (m_last && m_last->font.Ptr() == &font)
        return m_last;
    const auto found = std::ranges::find_if(m_fonts, [&](const auto& texts) { return texts->font.Ptr() == &font; });
    if (found != m_fonts.end())
        return m_last = found->get();
    if (m_fonts.Size() == kMaxFonts)
        return nullptr;

    // Without memory for it, the font's codes are mapped at each use.
    std::unique_ptr<TFontTexts> texts = PdfMakeUnique<TFontTexts>();
    if (!texts || Failed(m_fonts.Add(std::move(texts))))
        return nullptr;
    // The table lies behind a unique_ptr, so this pointer survives growth of the vector.
    m_last = m_fonts.Last().get();
    // Fonts are told apart by address; holding the font keeps its address from being reused.
    m_last->font = PdfRetain(&font);
    return m_last;
}
