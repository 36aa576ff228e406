#include "fonts/editing/layout_font.h"

#include "support/check.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "test_fonts.h"

using namespace std::literals;

namespace {

const std::string kDescriptor = "/FontDescriptor << /Flags 4 /FontBBox [0 0 1 1] >>";

std::string CidFont(std::string_view entries, std::string_view widths = "", std::string_view ordering = "Identity")
{
    return CompositeFont(entries, "/Subtype /CIDFontType2 " + kDescriptor + std::string(widths), ordering);
}

/// Objects 3 to 6 are CMaps: to Unicode with two-byte codes, the same cut short, to CIDs, and for a single byte.
/// The font reads its codes through the document, which is kept open for it.
TPdfError LoadLayoutFont(std::string_view dictionary, CPdfLayoutFontPtr& font)
{
    static CPdfDocumentPtr document;
    const std::string wide = "1 begincodespacerange <0000> <FFFF> endcodespacerange ";
    const std::string narrow = "1 begincodespacerange <00> <FF> endcodespacerange ";
    CPdfBuilder pdf;
    pdf.AddStream("", CMapProgram(wide + "1 beginbfchar <0041> <00660069> endbfchar"));
    pdf.AddStream("", CMapProgram(wide + "1 beginbfchar <0041> <005A> endbfchar 1 beginbfchar 7 endcidrange"));
    pdf.AddStream("", CMapProgram(narrow + "1 begincidrange <41> <5A> 10 endcidrange"));
    pdf.AddStream("", CMapProgram(narrow + "1 beginbfchar <41> <0078> endbfchar"));
    const CPdfObjectPtr resources = ParseObject("<< /Font << /F " + Ref(pdf.Add(dictionary)) + " >> >>");
    pdf.AddPage("");
    document = OpenDocument(pdf.Build());
    return document->GetLayoutFont(resources->Dictionary(), "F", font);
}

/// "code:width:text" for each code of the shown bytes.
std::string Glyphs(std::string_view dictionary, std::string_view bytes)
{
    CPdfLayoutFontPtr font;
    REQUIRE_OK(LoadLayoutFont(dictionary, font));
    std::string glyphs;
    for (size_t length = 0; !bytes.empty(); bytes.remove_prefix(length)) {
        uint16_t code = 0;
        if (Failed(font->ToUnicode(bytes, length, code)))
            return glyphs + " undecodable";
        const CPdfLayoutFont::TGlyph& glyph = *font->FindGlyph(code);
        glyphs += (glyphs.empty() ? "" : " ") + std::to_string(code) + ":" + std::to_string(int(glyph.width)) + ":" +
                  (glyph.text ? Utf8(*glyph.text) : "none");
    }
    return glyphs;
}

}  // namespace

// The text of a code is what extraction reads: a code that the font does not map stands for itself.
TEST(LayoutFont, GivesTheWidthAndTextOfEachCode)
{
    const struct {
        std::string dictionary;
        std::string_view bytes, glyphs;
    } cases[] = {
        {"<< /Subtype /TrueType /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", "A\x93", "65:667:A 147:333:“"},
        {"<< /BaseFont /TimesNewRoman,Bold /FirstChar 66 /LastChar 66 /Widths [5] >>", "AB'",
         "65:722:A 66:5:B 39:333:’"},
        // A name that the standard font lacks is as wide as the glyph of its built-in encoding at that code.
        {"<< /BaseFont /Helvetica /Encoding << /Differences [39 /quotesingle 65 /C /uni03A9] >> >>", "'ABa",
         "39:191:' 65:722:C 66:667:Ω 97:556:a"},
        {"<< /Subtype /Type3 /BaseFont /Helvetica /Encoding << /Differences [39 /a] >> >>", "'", "39:1000:’"},
        // Without widths, a font of a standard font's name, or of one with its metrics, has that font's widths.
        {"<< /BaseFont /Helvetica " + kDescriptor + " >>", "A", "65:667:A"},
        {"<< /BaseFont /Helvetica /Encoding /StandardEncoding >>", "A'", "65:667:A 39:222:’"},
        {"<< /FirstChar 32 /LastChar 34 /Widths [250 333] >>", " !\"", "32:250:  33:333:! 34:1000:\""},
        {"<< /FirstChar 32 /LastChar 32 /Widths [250 333] >>", " !", "32:250:  33:1000:!"},
        // With a descriptor, the codes that the widths leave out take its width for them, 0 unless it says.
        {"<< /Subtype /TrueType /BaseFont /Custom /FirstChar 32 /LastChar 32 /Widths [250] " + kDescriptor + " >>",
         " !", "32:250:  33:0:!"},
        {"<< /BaseFont /Helvetica /FirstChar 66 /LastChar 66 /Widths [5] /FontDescriptor << /Flags 4 /FontBBox "
         "[0 0 1 1] /MissingWidth 400 >> >>",
         "AB", "65:400:A 66:5:B"},
        {"<< /BaseFont /Arial /Encoding /MacExpertEncoding /ToUnicode 3 0 R >>", "AB", "65:667:fi 66:667:B"},
        {"<< /ToUnicode 6 0 R >>", "AB", "65:1000:x 66:1000:B"},
        {"<< /ToUnicode 4 0 R >>", "A", "65:1000:A"},
        {CidFont("/Encoding /Identity-H", "/DW 750 /W [1 [500 600] 10 20 700]"), "\0\2\0\3\0\x14\0"sv,
         "2:600:\x02 3:750:\x03 20:700:\x14 undecodable"},
        // Down a column a glyph advances by its vertical metrics, an em without them; the widths go across.
        {CidFont("/Encoding /Identity-V /ToUnicode 3 0 R", "/W [0 65535 600] /W2 [65 [-900 300 880]]"), "\0A\xFF\xFF"sv,
         "65:900:fi 65535:1000:\uFFFF"},
        {CidFont("/Encoding /Identity-V", "/DW2 [880 -1200]"), "\0A"sv, "65:1200:A"},
        {CidFont("/Encoding /Identity-H", "/W [65535 [1 2]]"), "\xFF\xFF\0\0"sv, "65535:1:\uFFFF 0:1000:none"},
        {CidFont("/Encoding /Identity-H", "/W [1 5 500 3 [600]]"), "\0\3\0\4"sv, "3:600:\x03 4:500:\x04"},
        // The collection's text, without a ToUnicode map.
        {CidFont("/Encoding /Identity-H", "", "Japan1"), "\3\x4B"sv, "843:1000:あ"},
        {CidFont("/Encoding 5 0 R /ToUnicode 6 0 R", "/W [10 [400]]"), "A", "10:400:x"},
        {CidFont("/Encoding /90ms-RKSJ-H", "", "Japan1"),
         "\x82\xA0"
         "A",
         "843:1000:あ 264:1000:A"},
    };
    for (const auto& [dictionary, bytes, glyphs] : cases)
        EXPECT_EQ(Glyphs(dictionary, bytes), glyphs) << dictionary;
}

TEST(LayoutFont, RefusesMalformedFonts)
{
    const std::pair<std::string, TPdfError> cases[] = {
        {"[1]", TPdfError::Unexpected},
        {"<< /Encoding /MacExpertEncoding >>", TPdfError::NotImplemented},
        {"<< /FirstChar 300 /LastChar 300 /Widths [1] >>", TPdfError::Unexpected},
        {"<< /FirstChar 3 /LastChar 2 /Widths [] >>", TPdfError::Unexpected},
        {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>", TPdfError::NotFound},
        {CompositeFont("/Encoding /Identity-H", "/Subtype /CIDFontType0"), TPdfError::NotFound},
        {CidFont("/Encoding /NoSuchMap"), TPdfError::NotFound},
        {CidFont("/Encoding << >>"), TPdfError::InvalidArgument},
    };
    for (const auto& [dictionary, error] : cases) {
        CPdfLayoutFontPtr font;
        EXPECT_EQ(LoadLayoutFont(dictionary, font), error) << dictionary;
        EXPECT_FALSE(font);
    }
}

TEST(LayoutFont, OfADocumentIsReadOnlyAndHasASensibleExtent)
{
    const struct {
        std::string entries;
        double ascent, descent;
    } cases[] = {{"/FontBBox [0 0 1 1] /Ascent 1200 /Descent -800", 1000, -500},
                 {"/FontBBox [0 0 1 1] /Ascent 0 /Descent 0", 900, -200},
                 {"/FontBBox [0 0 1 1] /Ascent 7 /Descent 0", 7, 0},
                 // A side on the baseline, or past it, where the font's box reaches beyond: the box holds.
                 {"/FontBBox [-166 -225 1000 931] /Ascent 718 /Descent 0", 718, -225},
                 {"/FontBBox [-1126 -555 2466 2146] /Ascent 759 /Descent 0", 759, -500},
                 {"/FontBBox [-166 -225 1000 931] /Ascent 0 /Descent -207", 931, -207},
                 {"/FontBBox [-166 -225 1000 931] /Ascent -20 /Descent 0", 931, -225}};
    for (const auto& expected : cases) {
        CPdfLayoutFontPtr font;
        ASSERT_OK(LoadLayoutFont("<< /FontDescriptor << /FontName /Sans /Flags 4 " + expected.entries + ">> >>", font));
        EXPECT_EQ(font->GetFontDescriptor().FontName(), "Sans");
        double ascent = 0, descent = 0;
        font->GetAscentDescent(ascent, descent);
        EXPECT_EQ(std::pair(ascent, descent), std::pair(expected.ascent, expected.descent));

        uint16_t code = 0;
        CPdfByteVector bytes;
        EXPECT_EQ(font->FromUnicode('A', code, bytes), TPdfError::AccessDenied);
    }
}

// Fonts of one document that refer to one Widths array share it, each from its own first code and in its own units.
TEST(LayoutFont, FontsThatShareAWidthsArrayMeasureEachByItsOwnEntries)
{
    CPdfBuilder pdf;
    const std::string widths = Ref(pdf.Add("[100 200 300]"));
    const struct {
        std::string dictionary;
        std::string_view glyphs;
    } cases[] = {
        {"<< /Subtype /TrueType /BaseFont /Custom /FirstChar 65 /LastChar 67 /Widths " + widths + " " + kDescriptor +
             " >>",
         "65:100:A 66:200:B 67:300:C"},
        {"<< /Subtype /TrueType /BaseFont /Custom /FirstChar 66 /LastChar 67 /Widths " + widths + " " + kDescriptor +
             " >>",
         "65:0:A 66:100:B 67:200:C"},
        {"<< /Subtype /TrueType /BaseFont /Custom /FirstChar 65 /LastChar 66 /Widths " + widths + " " + kDescriptor +
             " >>",
         "65:100:A 66:200:B 67:0:C"},
        {"<< /Subtype /Type3 /FontMatrix [0.002 0 0 0.002 0 0] /FirstChar 65 /LastChar 67 /Widths " + widths + " >>",
         "65:200:A 66:400:B 67:600:C"},
        // Without a descriptor, the standard font's widths stand where the array gives none.
        {"<< /BaseFont /Helvetica /FirstChar 66 /LastChar 66 /Widths " + widths + " >>", "65:667:A 66:100:B 67:722:C"},
    };
    std::string fonts;
    for (size_t i = 0; i < std::size(cases); ++i)
        fonts += "/F" + std::to_string(i) + " " + Ref(pdf.Add(cases[i].dictionary)) + " ";
    // Twice over, so that a font loaded after one of another first code finds its own widths.
    fonts += "/G " + Ref(pdf.Add(cases[0].dictionary));
    const CPdfObjectPtr resources = ParseObject("<< /Font << " + fonts + " >> >>");
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenDocument(pdf.Build());
    const auto glyphsOf = [&](const std::string& name) {
        CPdfLayoutFontPtr font;
        REQUIRE_OK(document->GetLayoutFont(resources->Dictionary(), name, font));
        std::string glyphs;
        for (std::string_view bytes = "ABC"; !bytes.empty(); bytes.remove_prefix(1)) {
            size_t length = 0;
            uint16_t code = 0;
            REQUIRE_OK(font->ToUnicode(bytes, length, code));
            const CPdfLayoutFont::TGlyph& glyph = *font->FindGlyph(code);
            glyphs += (glyphs.empty() ? "" : " ") + std::to_string(code) + ":" + std::to_string(int(glyph.width)) +
                      ":" + (glyph.text ? Utf8(*glyph.text) : "none");
        }
        return glyphs;
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(glyphsOf("F" + std::to_string(i)), cases[i].glyphs) << cases[i].dictionary;
    EXPECT_EQ(glyphsOf("G"), cases[0].glyphs);
}
