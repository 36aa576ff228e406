/*
 * Writes the ToUnicode CMap of an editable font, so that readers can get text back from its
 * two-byte glyph keys. PdfFormatToUnicodeCMap walks the used glyphs, merges neighbours into ranges
 * and hands them in blocks to AppendBlock, between a fixed header and trailer. PdfAppendGlyphText
 * gives the text of each range's first glyph, turning Arabic presentation forms back into letters
 * through ICU.
 */
#include "fonts/editing/to_unicode_writer.h"

#include "core/strings/icu.h"

namespace {

constexpr std::string_view kHeader = R"(/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo
<< /Registry (Adobe)
/Ordering (UCS)
/Supplement 0
>> def
/CMapName /Adobe-Identity-UCS def
/CMapType 2 def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
)";

constexpr std::string_view kTrailer = R"(endcmap
CMapName currentdict /CMap defineresource pop
end
end
)";

// The CMap format allows no more than 100 entries in one block.
constexpr size_t kMaxRangesInBlock = 100;

bool IsArabicPresentationForm(char32_t codePoint)
{
    return (codePoint >= 0xFB50 && codePoint <= 0xFDFF) || (codePoint >= 0xFE70 && codePoint <= 0xFEFF);
}

struct RangeData {
    uint32_t firstKey;
    char32_t firstCodePoint;
    uint32_t count;

    /// Readers differ on what follows a last byte of 0xFF, so neither a key nor a character counts past it.
    bool IsContinuedBy(uint16_t key, char32_t codePoint) const
    {
        // Key 0x0100 after 0x00FF starts a new range, and so does character U+0100 after U+00FF. A
        // presentation form also starts its own, since its text is not the form itself and could
        // not be counted up. Nothing continues a form either: U+FE00 and U+FF00, which follow the
        // two blocks, end in a zero byte.
        return key == firstKey + count && codePoint == firstCodePoint + count && uint8_t(key) != 0 &&
               uint8_t(codePoint) != 0 && !IsArabicPresentationForm(codePoint);
    }
};

TPdfError AppendBlock(std::span<const RangeData> ranges, CPdfAsciiStringBuffer& program)
{
    PDF_TRY(program.AppendFormatted("%zu beginbfrange\n", ranges.size()));
    for (const RangeData& range : ranges) {
        CPdfStringBuffer text;
        PDF_TRY(PdfAppendGlyphText(range.firstCodePoint, text));
        // Three glyphs from key 0x24 that show A, B and C give the keys 0024 and 0026 and the text
        // 0041; the reader counts up the rest.
        PDF_TRY(program.AppendFormatted("<%04X> <%04X> <", range.firstKey, range.firstKey + range.count - 1));
        for (const char16_t unit : text)
            PDF_TRY(program.AppendFormatted("%04X", unit));
        PDF_TRY(program.Append("> \n"));
    }
    return program.Append("endbfrange\n");
}

}  // namespace

TPdfError PdfAppendGlyphText(char32_t codePoint, CPdfStringBuffer& text)
{
    // Growing has to be allowed, because one ligature becomes several letters: U+FEFB turns into
    // lam and alef.
    constexpr uint32_t kUnshape = U_SHAPE_LETTERS_UNSHAPE | U_SHAPE_LENGTH_GROW_SHRINK;
    constexpr int32_t kMaxLetters = 4;  // Some ligatures stand for three letters.
    // Without ICU the form itself is written, so the glyph still has text, though not the letters
    // typed.
    if (!IsArabicPresentationForm(codePoint) || !PdfIcu().IsLoaded())
        return text.AppendCodePoint(codePoint);
    const char16_t form = char16_t(codePoint);
    char16_t letters[kMaxLetters];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = PdfIcu().u_shapeArabic(&form, 1, letters, kMaxLetters, kUnshape, &status);
    if (U_FAILURE(status) || length <= 0)
        return text.AppendCodePoint(codePoint);
    return text.Append(std::u16string_view(letters, size_t(length)));
}

TPdfError PdfFormatToUnicodeCMap(const CPdfEmbeddedFont::TUsedGlyphs& glyphs, CPdfAsciiStringBuffer& program)
{
    PDF_TRY(program.Set(kHeader));
    CPdfVector<RangeData> block;
    for (const auto& [key, glyph] : glyphs) {
        // Key 0 stands for every character that the font lacks; a glyph that shows U+FFFD itself keeps its text.
        if (key == 0)
            continue;
        // Merging needs the keys in ascending order. In another order the CMap would still be
        // right, only longer.
        if (!block.IsEmpty() && block.Last().IsContinuedBy(key, glyph.codePoint))
            ++block.Last().count;
        else
            PDF_TRY(block.Add({key, glyph.codePoint, 1}));

        // The block is written as soon as it is full, so its last range cannot grow any more and
        // the next glyph starts a new one.
        if (block.Size() == kMaxRangesInBlock) {
            PDF_TRY(AppendBlock(block, program));
            block.Clear();
        }
    }
    if (!block.IsEmpty())
        PDF_TRY(AppendBlock(block, program));
    return program.Append(kTrailer);
}
