/*
 * Checks how glyph names become text, how a /Differences array is laid over a base encoding, and
 * which metrics are kept for the standard fonts. The expected glyph list comes from Python's
 * fontTools at run time, so that test needs /usr/bin/python3 with the package. The encoding tests
 * build a small PDF in memory, load the array from it through a resolver, and apply it to a CMap
 * newly loaded from WinAnsiEncoding, which keeps one case from seeing the changes of another.
 */
#include "core/trace.h"

#include "fonts/encoding/differences.h"
#include "fonts/encoding/encoding_cmap.h"
#include "fonts/encoding/glyph_names.h"
#include "fonts/encoding/standard_fonts.h"
#include "fonts/font_descriptor.h"
#include "support/check.h"
#include "support/command.h"
#include "support/render.h"
#include "support/temp_dir.h"
#include "test_fonts.h"
#include <gmock/gmock.h>

#include <sstream>

namespace {

TEST(GlyphNames, AgreeWithFontTools)
{
    // Prints each name, then how many UTF-16 units it stands for, then the units in decimal.
    std::istringstream list(CommandOutput({"/usr/bin/python3", "-c", R"(
from fontTools import agl
for name, units in agl.LEGACY_AGL2UV.items():
    print(name, len(units), *units))"}));
    int names = 0;
    std::string name;
    for (size_t count = 0; list >> name >> count; ++names) {
        std::u16string text;
        // The count is tested before the read. The other way round, the read would run into the
        // next name, fail, and end the outer loop early.
        for (int unit = 0; count-- > 0 && list >> unit;)
            text += char16_t(unit);
        EXPECT_EQ(PdfGlyphNameToUnicode(name, TPdfGlyphList::AdobeAndDingbats), text) << name;
    }
    // Without a lower bound, an empty list would pass with nothing compared.
    EXPECT_GT(names, 4000);

    constexpr TPdfGlyphList kAdobe = TPdfGlyphList::Adobe;
    EXPECT_EQ(PdfGlyphNameToUnicode("euro", kAdobe), u"€");
    EXPECT_EQ(PdfGlyphNameToUnicode("a1", TPdfGlyphList::AdobeAndDingbats), u"✁");
    EXPECT_EQ(PdfGlyphNameToUnicode("one.oldstyle", kAdobe), u"1");
    EXPECT_EQ(PdfGlyphNameToUnicode("a.sc.alt", kAdobe), u"a");
    // Case matters, and dropping a suffix does not make a name known: "a191.alt" fails as "a1"
    // does, for dingbat names are not in this list.
    for (const char* unknown : {"EURO", "", "zzz", ".notdef", "zzz.alt", "a1", "a191.alt"})
        EXPECT_EQ(PdfGlyphNameToUnicode(unknown, kAdobe), u"");
}

TEST(GlyphNames, UniNamesAreWholeGroupsWithoutSurrogates)
{
    // Room for two units, which "uni20ac0069" fills exactly; the three groups of "uni004100420043"
    // are refused.
    char16_t units[2];
    size_t count = 0;
    ASSERT_OK(PdfUniNameToUnicode("uni20ac0069", units, count));
    EXPECT_EQ(std::u16string_view(units, count), u"€i");
    ASSERT_OK(PdfUniNameToUnicode("uni20AC.alt", units, count));
    EXPECT_EQ(std::u16string_view(units, count), u"€");
    // "uni20A" is a digit short and "uni20AG" has one that is not hexadecimal. "uniD835DC00" is
    // refused though its two halves would form a valid pair.
    for (const char* name : {"uni", "u20AC", "uni20A", "uni20AG", "uni.alt", "uniD835DC00", "uni004100420043"})
        EXPECT_EQ(PdfUniNameToUnicode(name, units, count), TPdfError::InvalidArgument) << name;
}

TEST(GlyphNames, LigaturesNamedByTheirPartsReadAsTheirParts)
{
    // One character where there is one for the ligature, so that its glyph stays one character.
    const struct {
        // Each part is resolved by itself before the whole is joined: "f_uni0069" gives f and i,
        // which then become the single character U+FB01.
        std::string_view name, text;
    } cases[] = {
        {"f_i", "\uFB01"}, {"f_f_l", "\uFB04"}, {"T_h", "Th"}, {"f_uni0069", "\uFB01"}, {"c_t.alt", "ct"},
    };
    char16_t units[8];
    for (const auto& [name, text] : cases) {
        size_t count = 0;
        ASSERT_OK(PdfGlyphNameText(name, TPdfGlyphList::Adobe, units, count)) << name;
        EXPECT_EQ(Utf8(std::u16string_view(units, count)), text) << name;
    }
    size_t count = 0;
    // One empty or unknown part fails the whole name, so "f_zzz" does not read as "f".
    for (const char* name : {"f_", "_i", "f__i", "f_zzz"})
        EXPECT_EQ(PdfGlyphNameText(name, TPdfGlyphList::Adobe, units, count), TPdfError::InvalidArgument) << name;
}

TEST(EncodingCMap, AppliesDifferencesOverABaseEncoding)
{
    const struct {
        std::string_view differences;
        TPdfError error;
        // Expected even when there is an error: entries before the faulty one stay applied. In the
        // second case B is already x when 300, beyond a single byte, stops the work. In the first,
        // the names take codes 65 to 68 in turn, and the unknown /foo.alt uses up 67 but leaves
        // its C.
        std::u16string_view text;
    } cases[] = {
        {"[65 /B /uni00660069 /foo.alt /E]", TPdfError::None, u"BfiCE€"},
        {"[66 /x 300 /y]", TPdfError::Unexpected, u"AxCD€"},
        {"[/x]", TPdfError::Unexpected, u"ABCD€"},
        {"[65 (x)]", TPdfError::InvalidArgument, u"ABCD€"},
    };
    for (const auto& [source, error, expected] : cases) {
        CPdfBuilder pdf;
        const CPdfObjectIdentifier id = {uint32_t(pdf.Add(source)), 0};
        pdf.AddPage("");
        const CPdfDocumentPtr document = OpenDocument(pdf.Build());
        CPdfResolver resolver(*document);
        const CPdfArray* differences = nullptr;
        ASSERT_OK(resolver.Load(id, differences));

        CPdfAutoReleasePtr<CPdfGenericCMap> cmap;
        ASSERT_OK(PdfLoadBaseEncoding("WinAnsiEncoding", cmap));
        EXPECT_EQ(PdfApplyDifferences(*document, *cmap, *differences), error) << source;
        std::u16string text;
        for (const char* code : {"A", "B", "C", "D", "\x80"}) {
            char16_t units[2];
            size_t count = 0;
            cmap->Decode(code, units, count);
            text.append(units, count);
        }
        EXPECT_EQ(text, expected) << source;
    }
}

// Outside the test because the sink is a lambda without captures, which can reach only variables
// of static storage.
std::vector<std::string> traced;

TEST(EncodingCMap, TracesTheGlyphNamesThatItSkips)
{
    CPdfBuilder pdf;
    const CPdfObjectIdentifier id = {uint32_t(pdf.Add("[65 /B /nosuch]")), 0};
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences " +
                             Ref(int(id.number)) + " >> >>";
    pdf.AddPage("BT /F 12 Tf 10 10 Td (AB) Tj ET", "/Font << /F " + Ref(pdf.Add(font)) + " >>");
    const std::string file = pdf.Build();
    const CPdfDocumentPtr document = OpenDocument(file);
    CPdfResolver resolver(*document);
    const CPdfArray* differences = nullptr;
    ASSERT_OK(resolver.Load(id, differences));
    CPdfAutoReleasePtr<CPdfGenericCMap> cmap;
    ASSERT_OK(PdfLoadBaseEncoding("WinAnsiEncoding", cmap));

    traced.clear();
    const TPdfTraceSink previous = PdfSetTraceSink([](std::string_view text) { traced.emplace_back(text); });
    // The result is checked only once the previous sink is back, so that no early exit can leave
    // this one installed for later tests.
    const TPdfError applied = PdfApplyDifferences(*document, *cmap, *differences);
    Render(file);
    PdfSetTraceSink(previous);
    EXPECT_OK(applied);
    EXPECT_THAT(traced, testing::ElementsAre("Unknown glyph name: nosuch\n",
                                             "WARNING: Can't convert gliyph name 'nosuch' to unicode\n"));
}

TEST(StandardFonts, HaveThePublishedMetrics)
{
    const struct {
        std::string_view font, glyph;
        // In thousandths of an em; -1 is the fallback passed to the lookup. "uni20AC" gets it
        // although "Euro" is listed, so widths go by the exact glyph name and not by its
        // character.
        double width;
    } cases[] = {
        {"Helvetica", "A", 667},     {"Helvetica", "Euro", 556},          {"Helvetica", "uni20AC", -1},
        {"Times-Roman", "AE", 889},  {"Courier-Oblique", "zero", 600},    {"Symbol", "Alpha", 722},
        {"ZapfDingbats", "a1", 974}, {"Times-BoldItalic", "zcaron", 389},
    };
    for (const auto& [font, glyph, width] : cases)
        EXPECT_EQ(PdfStandardFontGlyphWidth(*PdfStandardFontGlyphWidths(font), glyph, -1), width) << font << glyph;

    CPdfFontDescriptor descriptor;
    EXPECT_OK(PdfStandardFontDescriptor("Times-Bold", descriptor));
    EXPECT_EQ(descriptor.Metrics().descent, -217);
    EXPECT_EQ(descriptor.GetWeight(), 700);

    // The name check ignores case but the two lookups do not: a name that passes it may still have
    // no widths, so a caller must test for null.
    EXPECT_TRUE(PdfIsStandardFontName("courier-bold"));
    EXPECT_EQ(PdfStandardFontGlyphWidths("courier-bold"), nullptr);
    EXPECT_EQ(PdfStandardFontDescriptor("courier-bold", descriptor), TPdfError::NotImplemented);
}

}  // namespace
