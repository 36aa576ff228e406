#include "fonts/cff/cff_subsetter.h"
#include "fonts/sfnt/font.h"
#include "fonts/subset/font_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TPdfBytes program(data, size);
    constexpr uint32_t kGlyphs[] = {0, 1, 3};
    sfntly::WritableFontData bareSubset;
    SubsetCff(kGlyphs, {}, program, bareSubset);

    CPdfByteVector file;
    CSfntlyFontWrapper font;
    if (Failed(file.Set(program)) || !font.Load(std::move(file), int32_t(size % 3) - 1))
        return 0;

    CPdfVector<uint32_t> glyphs;
    PdfIgnore(glyphs.Set(kGlyphs));
    for (const char32_t character : U"Haé\u01D5\U0001D538") {
        const uint16_t glyph = font.GlyphForCharacter(character);
        int32_t width = 0;
        font.GlyphName(glyph);
        if (font.AdvanceWidth(glyph, width) && glyph > glyphs.Last())
            PdfIgnore(glyphs.Add(glyph));
    }

    // Whatever went in, the directory that comes out must be sound.
    CPdfByteVector subset;
    if (Succeeded(font.SubsetFont(glyphs, subset)))
        sfntly::Font::Load(TPdfBytes(subset), 0);
    return 0;
}
