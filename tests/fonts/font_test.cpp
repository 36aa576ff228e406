/*
 * Loads fonts from dictionaries written out as PDF text and checks the errors, advances, Unicode
 * text and font programs that result. Most tests are tables of cases handed to CTestFont, with a
 * CPdfBuilder holding the streams and numbers that the dictionaries refer to. The tests of sharing
 * call CPdfFont::Create on an open document instead, since the identity of fonts and programs
 * within one document is what they compare. Casts to CPdfFreeTypeFont give access to the program,
 * the descriptor and the glyphs.
 */
#include "fonts/freetype_font.h"
#include "support/check.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "test_fonts.h"

namespace {

using namespace std::literals;
using enum TPdfError;

std::string Simple(std::string_view entries)
{
    return "<< /Subtype /Type1 " + std::string(entries) + " >>";
}

// Codes are two bytes long and equal to their CIDs, so the numbers in /W and /W2 can be read as
// codes.
std::string Identity(std::string_view descendantEntries)
{
    return CompositeFont("/Encoding /Identity-H", descendantEntries);
}

TEST(Font, RefusesMalformedDictionaries)
{
    // Left open so that a case can append entries. A repeated key takes the place of the first:
    // with /LastChar 3 the range holds three codes for two widths and is refused.
    const std::string type3 = "<< /Subtype /Type3 /FontBBox [0 0 1 1] /FirstChar 1 /LastChar 2 /Widths [1 1] "
                              "/Encoding << >> /CharProcs << >> /FontMatrix [1 0 0 1 0 0] ";
    // Not every oddity is an error. An unknown /Subtype passes while a missing one does not; a
    // cut-off /W2 and a /DW that is a name pass, while a short /DW2 does not. In /W, [5 4 500] is
    // a range that ends before it starts, and [5] stops after its first code.
    const std::pair<std::string, TPdfError> cases[] = {
        {"<< /Subtype /OpenType >>", None},
        {"<< /Type /Font >>", NotFound},
        {"<< /Subtype (Type1) >>", InvalidArgument},
        {Simple("/Type /Page"), Unexpected},
        {Simple("/FontDescriptor << /FontBBox [0 0 1 1] >>"), None},
        {Simple("/FontDescriptor << /Flags 32.5 /FontBBox [0 0 1 1] >>"), InvalidArgument},
        {Simple("/Widths [1 /a]"), InvalidArgument},
        {Simple("/Encoding /MacExpertEncoding"), NotImplemented},
        {Simple("/Encoding << /Differences [/A 65 /B] >>"), Unexpected},
        {Simple("/Encoding 3 0 R /BaseEncoding 3 0 R"), InvalidArgument},  // Object 3 is this dictionary.
        {CompositeFont("", ""), Unexpected},
        {CompositeFont("/Encoding /Unknown", ""), NotFound},
        {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< >>] >>", InvalidArgument},
        {Identity("/W [5 4 500]"), Unexpected},
        {Identity("/W [5]"), NotFound},
        {Identity("/DW2 [880]"), Unexpected},
        {Identity("/W2 [5 4] /DW /none /CIDToGIDMap /Identity"), None},
        {type3 + ">>", None},
        {type3 + "/LastChar 3 >>", InvalidArgument},
        {type3 + "/FontMatrix [1 0 0 1] >>", Unexpected},
        {type3 + "/Resources [] >>", Unexpected},
    };
    for (const auto& [dictionary, error] : cases)
        EXPECT_EQ(CTestFont(dictionary).Error(), error) << dictionary;
}

TEST(Font, AdvancesByItsWidths)
{
    CPdfBuilder pdf;
    // A number as an object of its own, to show that an entry of /Widths may be a reference.
    const std::string twenty = Ref(pdf.Add("20"));
    // Also left open, for more entries or the closing brackets.
    const std::string trueType = "<< /Subtype /TrueType" + Embed(pdf, "FontFile2", ReadFile(kTrueTypeFile));
    const std::string descriptor = "/FontDescriptor << /Flags 32 /FontBBox [0 0 1 1] >>";
    const std::string missingWidth = "/FontDescriptor << /Flags 32 /FontBBox [0 0 1 1] /MissingWidth 250 >>";
    std::string trueTypeWithMissingWidth = trueType;
    // Relies on the text from Embed containing /Flags; if it did not, find would return npos and
    // insert would throw.
    trueTypeWithMissingWidth.insert(trueTypeWithMissingWidth.find("/Flags"), "/MissingWidth 250 ");
    // Without an /Encoding, "'`" are the curly quotes, 222 each; WinAnsiEncoding makes them the
    // straight quote and the grave accent, 191 and 333. In "ABC" the widths are 100, 20 and, for
    // the code in range but without an entry, 0. Outside the range a font without a descriptor
    // takes the substitute's width, and one with a descriptor takes /MissingWidth, or 0. An
    // embedded program without /Widths uses its own widths even if there is a /MissingWidth.
    const struct {
        std::string dictionary, text;
        // The sum over the codes of the text. With /DW 7, codes 1, 2, 3 and 12 give 500 + 60 + 7 +
        // 700 = 1267. Where ranges of /W overlap the later one wins: 11, 12, 15 and 16 give 1 + 10
        // + 10 + 100 = 121. A list that runs past 65535 does not wrap round, so code 0 keeps the
        // default of 1000. Vertical advances are negative: -100 - 20 - 1000 = -1120, the last
        // being the default.
        double advance;
    } cases[] = {
        {Simple("/BaseFont /Helvetica"), "A", 667},
        {Simple("/BaseFont /Helvetica"), " ", 278},
        {Simple("/BaseFont /Helvetica"), "'`", 222 + 222},
        {Simple("/BaseFont /Helvetica /Encoding /WinAnsiEncoding"), "'`", 191 + 333},
        {Simple("/BaseFont /Helvetica /Encoding << /Differences [105 /W /unknown] >>"), "ij", 944 + 222},
        {Simple("/BaseFont /Helvetica /FirstChar 39 /Widths [5] /Encoding /WinAnsiEncoding"), "'", 5},
        {Simple("/BaseFont /TimesNewRoman,Bold"), "a", 500},
        {Simple("/BaseFont /ZapfDingbats"), "!", 974},
        {Simple("/BaseFont /Helvetica-BoldOblique"), "A", 722},  // The substitute's own width.
        {Simple("/FirstChar 65 /LastChar 67 /Widths [100 " + twenty + "]"), "ABC", 120},
        {Simple("/FirstChar 65 /LastChar 67 /Widths [100 20]"), "D", 722.17},
        {Simple("/FirstChar 65 /LastChar 65 /Widths [100]" + missingWidth), "@AB", 250 + 100 + 250},
        {Simple("/FirstChar 65 /LastChar 65 /Widths [100]" + descriptor), "@AB", 100},
        {trueTypeWithMissingWidth + ">>", "Hi", 722.17 + 277.83},
        {Simple("/FirstChar 9 /Widths [100] /Encoding << /Differences [9 /uni0009] >>"), "\t", 0},
        {trueType + ">>", "Hi", 722.17 + 277.83},  // The program's own widths.
        {trueType + "/Widths /none >>", "H", 722.17},
        {Identity("/DW 7 /W [1 [500 60] 10 12 700]"), Widened("\1\2\3\x0C"), 1267},
        {Identity("/W [10 12 1 13 20 100 12 15 10]"), Widened("\x0B\x0C\x0F\x10"), 121},
        {Identity("/W [0 65535 600]"), "\0\0\x04\0"s, 1200},
        {Identity("/W [65535 [5 70]]"), "\0\0"s, 1000},
        {CompositeFont("/Encoding /Identity-V", "/W2 [5 [-100 500 880 -20 400 800]]"), Widened("\5\6\7"), -1120},
    };
    for (const auto& [dictionary, text, advance] : cases)
        EXPECT_EQ(CTestFont(dictionary, pdf).Advance(text), advance) << dictionary;
}

TEST(Font, MapsCodesToUnicode)
{
    CPdfBuilder pdf;
    // Each call adds a stream to the shared builder, so the table has to be complete before the
    // loop makes the first font from it.
    const auto toUnicode = [&](std::string_view sections) {
        return " /ToUnicode " + Ref(pdf.AddStream("", CMapProgram(sections)));
    };
    const std::string oneByte = "1 begincodespacerange <00> <FF> endcodespacerange ";
    const std::string twoBytes = "1 begincodespacerange <0000> <FFFF> endcodespacerange ";
    // The code is written with two bytes whatever code space stands before it. The cases expect
    // "fi" for the one-byte A of a simple font and the two-byte A of a composite one, so the
    // lookup goes by the code's value and not by its length.
    const std::string mapping = "1 beginbfchar <0041> <00660069> endbfchar ";
    // Codes 1 to 3. /g1 names no character, so its code gives an error and not a guess, while 0x80
    // still reads as the base encoding has it.
    const std::string differences = "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /ff /uni03A9 /g1] >>";

    // A code that /ToUnicode leaves out falls back on the encoding in a simple font, so B stays B;
    // under Identity-H there is nothing to fall back on and it is an error. Mappings read before a
    // syntax error are kept, and a reference to an absent object counts as no map. In the last
    // case code 1 becomes CID 34, which the Japan1 collection reads as A.
    const struct {
        std::string dictionary, code, text;
    } cases[] = {
        {Simple(""), "'", "’"},
        {Simple("/BaseFont /Symbol"), "a", "α"},
        {Simple(differences), "\x80", "€"},
        {Simple(differences), "\1", "ﬀ"},
        {Simple(differences), "\2", "Ω"},
        {Simple(differences), "\3", "error -996"},
        // Only a ZapfDingbats font names its glyphs as dingbats; others use such names for glyphs of their own.
        {Simple("/BaseFont /ZapfDingbats /Encoding << /Differences [65 /a1] >>"), "A", "✁"},
        {Simple("/Encoding << /Differences [65 /a1] >>"), "A", "error -996"},
        {"<< /Subtype /Type3 /FontBBox [0 0 1 1] /FirstChar 65 /LastChar 65 /Widths [1] /CharProcs << >> "
         "/FontMatrix [1 0 0 1 0 0] /Encoding << /Differences [65 /a65] >> >>",
         "A", "error -996"},
        {Simple(toUnicode(oneByte + mapping)), "B", "B"},
        {Simple(toUnicode(twoBytes + mapping)), "A", "fi"},
        {Simple(toUnicode(oneByte + mapping + "{")), "A", "fi"},
        {Simple("/ToUnicode 99 0 R"), "A", "A"},
        {CompositeFont("/Encoding /Identity-H" + toUnicode(mapping), ""), Widened("A"), "fi"},
        {CompositeFont("/Encoding /Identity-H" + toUnicode(mapping), ""), Widened("B"), "error -996"},
        {CompositeFont("/Encoding /Identity-H" + toUnicode(oneByte + mapping), ""), Widened("A"), "fi"},
        {Identity(""), Widened("A"), "error -999"},
        {CompositeFont("/Encoding " +
                           Ref(pdf.AddStream("", CMapProgram(oneByte + "1 begincidchar <01> 34 endcidchar"))),
                       "", "Japan1"),
         "\1", "A"},
    };
    for (const auto& [dictionary, code, text] : cases)
        EXPECT_EQ(CTestFont(dictionary, pdf).Text(code), text) << dictionary;
}

TEST(Font, SubstitutesAProgramThatCannotBeUsed)
{
    // The same Type 1 file is used only when its stream has the /Length3 entry. Without it, or
    // with bytes that are no font, loading goes on with a substitute.
    const struct {
        std::string program, entries;
        bool isEmbedded;
    } cases[] = {
        {ReadFile(kType1File), "/Length3 0", true},
        {ReadFile(kType1File), "", false},
        {"no font", "/Length3 0", false},
    };
    for (const auto& [program, entries, isEmbedded] : cases) {
        CPdfBuilder pdf;
        const std::string dictionary = Simple("/Widths []" + Embed(pdf, "FontFile", program, entries));
        const CTestFont font(dictionary, pdf);
        const auto& loaded = static_cast<const CPdfFreeTypeFont&>(font.Font());
        EXPECT_EQ(loaded.IsEmbedded(), isEmbedded) << entries;
        // The family name shows which face is really in use. It holds only while kType1File is a
        // Nimbus Roman and the substitute is of another family.
        EXPECT_EQ(loaded.GetFamilyName() == "Nimbus Roman", isEmbedded);
    }
}

TEST(Font, NamesTheGlyphsOfAProgramThatEncodesItsCodesItself)
{
    // A symbolic program whose own encoding puts a ligature among the control codes, as TeX's fonts do.
    std::string program = ReadFile(kType1File);
    const std::string standard = "/Encoding StandardEncoding def";
    // The replacement below needs this line in clear text; replacing at npos would throw.
    ASSERT_NE(program.find(standard), std::string::npos);
    // Fills all 256 codes with .notdef, then sets 12 to fi and 65 to a.
    program.replace(
        program.find(standard), standard.size(),
        "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for dup 12 /fi put dup 65 /a put readonly def");
    CPdfBuilder pdf;
    // Flags 4 marks the font as symbolic, and no /Encoding is given, so the program's encoding
    // decides. That is why "A" must read as "a".
    const std::string dictionary =
        Simple("/FontDescriptor << /Type /FontDescriptor /FontName /Test /Flags 4 /FontBBox [-200 -300 1100 1000] "
               "/FontFile " +
               Ref(pdf.AddStream("/Length3 0", program)) + " >>");
    const CTestFont font(dictionary, pdf);
    ASSERT_OK(font.Error());
    const struct {
        std::string_view code, text;
    } cases[] = {{"\x0c", "\uFB01"}, {"A", "a"}};
    // Prints the code as a number, since a control character would not show in the message.
    for (const auto& [code, text] : cases)
        EXPECT_EQ(font.Text(code), text) << int(code[0]);
    EXPECT_EQ(font.Text("B"), "error " + std::to_string(int(Unsupported)));  // No glyph, so no name.
}

TEST(Font, FindsAFallbackGlyphEvenAfterOneThatNoFaceHas)
{
    // Code 1 is a character that no face here has, code 2 the scissors. The order matters: the
    // failed search has to come first to show that it does not spoil the next.
    const CTestFont font(Simple("/Encoding << /Differences [1 /uni4E00 /uni2704] >>"));
    auto& loaded = static_cast<CPdfFreeTypeFont&>(font.Font());
    const TPdfGlyph *missing = nullptr, *scissors = nullptr;
    ASSERT_OK(loaded.GetCachedGlyph(1, missing));
    ASSERT_OK(loaded.GetCachedGlyph(2, scissors));
    // A missing glyph still loads and has a face. A different face for the scissors means that the
    // search went on to a fallback.
    EXPECT_NE(scissors->face, missing->face);
}

TEST(Font, FindsATrueTypeGlyphByANameThatIsNoCharacter)
{
    CPdfBuilder pdf;
    const std::string dictionary = "<< /Subtype /TrueType /Encoding << /Differences "
                                   "[105 /four.sups /unknown] >>" +
                                   Embed(pdf, "FontFile2", ReadFile(kTrueTypeFile)) + " >>";
    const CTestFont font(dictionary, pdf);
    // The same file gives "i" 277.83 when there are no differences, so 348.63 can only come from
    // the glyph found by the name four.sups.
    EXPECT_EQ(font.Advance("i"), 348.63);
    EXPECT_EQ(font.Advance("j"), 277.83);
}

TEST(Font, DrawsTheTrueTypeGlyphsOfControlCodes)
{
    // Maps code 0x18 to the glyph H in every cmap table and writes the changed font to standard
    // output as raw bytes. With -c, the first argument after the script is sys.argv[1], the font
    // file.
    const std::string program = CommandOutput({"/usr/bin/python3", "-c", R"(
import io, sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
for table in font["cmap"].tables:
    table.cmap[0x18] = "H"
output = io.BytesIO()
font.save(output)
sys.stdout.buffer.write(output.getvalue()))",
                                               kTrueTypeFile});
    CPdfBuilder pdf;
    const std::string embedded = "<< /Subtype /TrueType" + Embed(pdf, "FontFile2", program) + " >>";
    // The width of H, so the embedded program's mapping is followed even for a control code. The
    // font without a program, below, gives the same code no advance.
    EXPECT_EQ(CTestFont(embedded, pdf).Advance("\x18"), 722.17);
    EXPECT_EQ(CTestFont("<< /Subtype /TrueType /BaseFont /Arial >>").Advance("\x18"), 0);
}

TEST(Font, IsSharedInADocumentUntilAnObjectChanges)
{
    CPdfBuilder pdf;
    const std::string dictionary = Simple("/Widths []" + Embed(pdf, "FontFile3", ReadFile(kOpenTypeFile)));
    // Two objects with equal dictionaries that refer to one and the same program stream.
    const CPdfObjectIdentifier first = {uint32_t(pdf.Add(dictionary)), 0}, second = {uint32_t(pdf.Add(dictionary)), 0};
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    const auto load = [&](CPdfObjectIdentifier id) {
        CPdfFontPtr font;
        REQUIRE_OK(CPdfFont::Create(*document, *CPdfSimpleObject::CreateReference(id), nullptr, font));
        // Takes a reference of its own, so the font outlives the local pointer that is released on
        // return.
        return PdfRetain(static_cast<CPdfFreeTypeFont*>(font.Ptr()));
    };

    const auto font = load(first);
    // Loading the same object again gives the very same font. Another object gets the same program
    // bytes, compared by address because equal content would not prove sharing.
    EXPECT_EQ(load(first).Ptr(), font.Ptr());
    EXPECT_EQ(load(second)->Program().data(), font->Program().data());

    // The first font is still held here, so a load that ignored the change would return it and
    // report an embedded program. Without its descriptor the dictionary no longer leads to one.
    CPdfDictionaryPtr changed;
    ASSERT_OK(document->LoadDictionary(first, changed));
    ASSERT_OK(changed->Remove("FontDescriptor"));
    ASSERT_OK(document->SetObject(first, *changed));
    EXPECT_FALSE(load(first)->IsEmbedded());
}

TEST(Font, LoadsAProgramThatThousandsOfFontsShareOnce)
{
    // More fonts than the document keeps at once: those loaded after it lets go of the first still find the program.
    constexpr size_t kFonts = 5000;
    CPdfBuilder pdf;
    const std::string dictionary = Simple("/Widths []" + Embed(pdf, "FontFile2", ReadFile(kTrueTypeFile)));
    std::vector<CPdfObjectIdentifier> ids;
    for (size_t i = 0; i < kFonts; ++i)
        ids.push_back({uint32_t(pdf.Add(dictionary)), 0});
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenDocument(pdf.Build());
    // Keeps every font alive to the end, so the program stays in use even when the document has
    // let go of the first fonts.
    std::vector<CPdfFontPtr> fonts;
    for (const CPdfObjectIdentifier id : ids) {
        REQUIRE_OK(CPdfFont::Create(*document, *CPdfSimpleObject::CreateReference(id), nullptr, fonts.emplace_back()));
        const auto& font = static_cast<const CPdfFreeTypeFont&>(*fonts.back());
        ASSERT_TRUE(font.IsEmbedded());
        // Stops at the first font with a copy of its own, where EXPECT could report thousands.
        ASSERT_EQ(font.Program().data(), static_cast<const CPdfFreeTypeFont&>(*fonts[0]).Program().data()) << id.number;
    }
}

TEST(FontDescriptor, IsWrittenAsItWasUnderstood)
{
    // Holds values to be put right or dropped: a box with its left and right sides swapped, a
    // positive /Descent, and a /FontWeight and /FontFamily of the wrong type.
    const CTestFont font(
        Simple("/FontDescriptor << /FontName /ABCDEF+Test /Flags 32.0 /FontBBox [100 -50 -20 800] "
               "/Descent 150 /FontWeight /Bold /FontFamily /Name /MaxWidth 9 /FontStretch /Normal /MissingWidth 7 >>"));
    CPdfFontDescriptor copy;
    // Writing out the copy and not the original tests Copy and Serialize together.
    ASSERT_OK(static_cast<const CPdfFreeTypeFont&>(font.Font()).Descriptor().Copy(copy));
    CPdfDictionaryPtr written;
    ASSERT_OK(copy.Serialize(written));

    std::string keys;
    for (const auto& [key, value] : *written)
        keys += std::string(key) + " ";
    // Relies on the dictionary giving its keys in sorted order. /FontWeight and /FontFamily are
    // gone, while keys that the source lacked, such as /Ascent and /StemV, are written with
    // defaults.
    EXPECT_EQ(
        keys,
        "Ascent CapHeight Descent Flags FontBBox FontName FontStretch ItalicAngle MaxWidth MissingWidth StemV Type ");
    // The fallback of 0.0 differs from the expected values, so a key that was not written fails
    // here too.
    EXPECT_EQ(written->GetValueOr("Descent", 0.0), -150);
    EXPECT_EQ(written->GetValueOr("Ascent", 0.0), 900);
    EXPECT_EQ(copy.Metrics().fontBBox, (CPdfRect{-20, -50, 100, 800}));
}

}  // namespace
