/*
 * Subsets the input as a bare CFF program, then loads it as a font file and subsets that in both
 * forms.
 */
#include "fonts/cff/cff_subsetter.h"
#include "fonts/sfnt/font.h"
#include "fonts/subset/font_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TPdfBytes program(data, size);
    constexpr uint32_t kGlyphs[] = {0, 1, 3};
    sfntly::WritableFontData bareSubset;
    SubsetCff(kGlyphs, {}, program, bareSubset);
    SubsetCff(kGlyphs, kGlyphs, program, bareSubset);  // A font that names its glyphs becomes CID-keyed.

    CPdfByteVector file;
    CSfntlyFontWrapper font;
    // The input's length picks the index: -1, 0 or 1.
    if (Failed(file.Set(program)) || !font.Load(std::move(file), int32_t(size % 3) - 1))
        return 0;

    CPdfVector<uint32_t> glyphs;
    CPdfVector<char32_t> characters;
    PdfIgnore(glyphs.Set(kGlyphs));
    // Characters run parallel to glyphs, so both start with three elements and grow together.
    PdfIgnore(characters.SetSize(glyphs.Size()));
    // The literal's closing zero is looked up too.
    for (const char32_t character : U"Haé\u01D5\U0001D538") {
        const uint16_t glyph = font.GlyphForCharacter(character);
        int32_t width = 0;
        font.GlyphName(glyph);
        // Taking only glyphs above the last keeps the list ascending and free of duplicates, and
        // leaves out 0 to 3.
        if (font.AdvanceWidth(glyph, width) && glyph > glyphs.Last() && Succeeded(glyphs.Add(glyph)))
            PdfIgnore(characters.Add(character));
    }

    // Whatever went in, the directory that comes out must be sound.
    CPdfByteVector subset;
    using TForm = CSfntlyFontWrapper::TForm;
    if (Succeeded(font.SubsetFont(glyphs, subset, TForm::OpenType, nullptr, characters)))
        sfntly::Font::Load(TPdfBytes(subset), 0);
    PdfIgnore(font.SubsetFont(glyphs, subset, TForm::BareCff));
    return 0;
}
