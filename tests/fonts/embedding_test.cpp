/*
 * Types text into an editable document with fonts taken from font files, saves it, and has other
 * programs judge the result. Most tests go through TEditedPage: Font() gets a font from the
 * document, Show() encodes text with it and pushes a state, and Save() writes the file that
 * pdffonts, pdftotext and the Python script then read. The EditableFontSet tests follow the same
 * font objects through undo, redo and saving, to see which stay editable and which become
 * read-only. The last test needs no document and checks the text of the ToUnicode map alone.
 */
#include "api/platform/font_locator.h"
#include "fonts/editing/layout_font.h"
#include "fonts/editing/to_unicode_writer.h"
#include "support/check.h"
#include "support/command.h"
#include "support/render.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "test_fonts.h"

#include <gmock/gmock.h>

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kCidKeyedFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// Shared by the typed text and by the outlines it is compared with, so that both pictures start at
// the same point.
constexpr std::string_view kOrigin = "1 0 0 1 10 15 cm ";

std::string PageWith(std::string_view content)
{
    CPdfBuilder pdf;
    pdf.AddPage(content, "", "/MediaBox [0 0 240 50]");
    return pdf.Build();
}

// Runs the inspection script and returns what it prints. An empty text is left off the command
// line, not passed as an empty argument.
std::string Inspect(const std::string& what, const std::string& path, const std::string& text = {})
{
    std::vector<std::string> command = {"/usr/bin/python3", SourcePath("tests/fonts/inspect_embedded_font.py"), what,
                                        path};
    if (!text.empty())
        command.push_back(text);
    return CommandOutput(command);
}

// Returns the codes one after another, two bytes for each character. Encoding also puts the glyphs
// into the font's subset, and some tests call this for that effect alone and drop the result.
std::string Encode(CPdfLayoutFont& font, std::u32string_view text)
{
    CPdfByteVector bytes;
    uint16_t code = 0;
    for (const char32_t character : text)
        REQUIRE_OK(font.FromUnicode(character, code, bytes));
    return std::string(AsText(bytes));
}

std::string AsUtf8(std::u32string_view text)
{
    CPdfStringBuffer units;
    for (const char32_t character : text)
        REQUIRE_OK(units.AppendCodePoint(character));
    return Utf8(units);
}

/// A page of an editable document.
struct TEditedPage {
    CPdfDocumentPtr document = OpenEditableDocument(PageWith(""));
    CTempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    std::string path = dir / "saved.pdf";

    // Asks the document each time. The same file gives the same font object while that font is
    // still editable, and a new one once undo or a save has retired it.
    CPdfLayoutFontPtr Font(const std::string& file = kTrueTypeFile) const
    {
        CPdfLayoutFontPtr font;
        REQUIRE_OK(document->FindOrAddFont(CPdfWindowsFontLocator(PdfFontFileUri(file)), font));
        return font;
    }

    /// Replaces what the page shows, and pushes a state.
    void Show(CPdfLayoutFont& font, std::u32string_view text) const
    {
        // The text is encoded before the state is pushed, so that the push finds its glyphs in the
        // font.
        CPdfAsciiStringBuffer hex;
        REQUIRE_OK(hex.AppendHex(AsBytes(Encode(font, text))));
        // A font has no object number until it is given one, and the page's resource below must
        // refer to it by number.
        REQUIRE_OK(font.EnsureObjectId(*document));
        const auto page = LoadPage(*document);
        REQUIRE_OK(page->SetResource("Font", "F", CPdfSimpleObject::Create(font.FontObject())));
        REQUIRE_OK(page->SetContents(AsBytes(std::string(kOrigin) + "BT /F 20 Tf <" + hex.Data() + "> Tj ET")));
        REQUIRE_OK(page->Serialize());
        REQUIRE_OK(document->PushState());
    }

    // Returns the saved bytes and leaves the file at path for the command line tools. A later save
    // replaces it.
    std::string Save() const
    {
        REQUIRE_OK(document->Save(Utf16(path), nullptr));
        return ReadFile(path);
    }

    std::string Object(CPdfObjectIdentifier id) const
    {
        CPdfDictionaryPtr dictionary;
        REQUIRE_OK(document->LoadDictionary(id, dictionary));
        return Formatted(dictionary);
    }
};

}  // namespace

TEST(Embedding, OtherReadersSeeTheTypedText)
{
    // The last character of the first two texts lies beyond U+FFFF, so its entry in the ToUnicode
    // map takes a surrogate pair: U+10300 is D800 DF00.
    const struct {
        std::string file;
        std::u32string text;
    } cases[] = {
        {kDejaVuFile, U"Wédge012Ωλ\U00010300"},
        {kCidKeyedFile, U"Wédge012Ωλ\U00020B9F"},
        {kOpenTypeFile, U"Wédge012Ωλ"},
    };
    for (const auto& [file, text] : cases) {
        SCOPED_TRACE(file);
        const TEditedPage page;
        // Only the first three characters go into the first save, so that the second has to
        // enlarge an existing subset.
        page.Show(*page.Font(file), text.substr(0, 3));
        page.Save();
        const size_t objectCount = AllObjects(*OpenDocument(ReadFile(page.path))).size();
        const std::string fonts = CommandOutput({"pdffonts", page.path});
        // The three columns say that the font is embedded, is a subset and has a map to Unicode.
        EXPECT_THAT(fonts, ContainsRegex("\n[A-Z]{6}\\+[^ ]+ .*Identity-H +yes +yes +yes"));

        // The larger subset has a tag of its own.
        page.Show(*page.Font(file), text);
        const std::string saved = page.Save();
        const std::string grown = CommandOutput({"pdffonts", page.path});
        // The search starts before the final newline and so finds the one ahead of the last line,
        // where the font's name begins. Its first seven characters are six letters and a plus
        // sign. The rest of the line, which includes the object number, must stay as it was.
        const size_t tag = fonts.rfind('\n', fonts.size() - 2) + 1;
        EXPECT_NE(grown.substr(tag, 7), fonts.substr(tag, 7));
        EXPECT_EQ(grown.substr(tag + 7), fonts.substr(tag + 7));
        EXPECT_LE(AllObjects(*OpenDocument(saved)).size(), objectCount + 1) << "only the content may be a new object";
        EXPECT_LT(saved.size(), ReadFile(file).size() / 2);
        EXPECT_EQ(QpdfComplaints(page.path), "");
        EXPECT_EQ(CommandOutput({"pdftotext", page.path, "-"}), AsUtf8(text) + "\n\n\f");
        // One more than the text is long: its characters all differ, and glyph zero is counted
        // too.
        EXPECT_EQ(Inspect("widths", page.path), std::to_string(text.size() + 1) + "\n");

        constexpr int kScale = 3;
        // The reference draws the outlines of the font file as plain page content, so it does not
        // depend on the embedding under test.
        const std::string outlines = PageWith(std::string(kOrigin) + Inspect("outlines", file, AsUtf8(text)));
        const CPicture expected = DrawWithPdftoppm(outlines, 72 * kScale);
        EXPECT_LT(MaxDifferenceOffEdges(DrawWithPdftoppm(saved, 72 * kScale), expected, 2), 100);
        EXPECT_LT(MaxDifferenceOffEdges(DrawWithMutool(saved, 72 * kScale), expected, 2), 100);
        EXPECT_LT(MaxDifferenceOffEdges(Render(saved, {.scale = kScale}), expected, 2), 100);
    }
}

TEST(Embedding, WritesOnlyWhatTheShownGlyphsDraw)
{
    const struct {
        std::string file;
        std::u32string text;
        size_t maxSize;
    } cases[] = {
        {kCidKeyedFile, U"中", 4'000},      // A font of many thousand subroutines, none of which stays.
        {kOpenTypeFile, U"Hello", 12'000},  // Its other glyphs are one byte each, but its names stay.
        {kDejaVuFile, U"Hello", 5'000},
    };
    for (const auto& [file, text, maxSize] : cases) {
        SCOPED_TRACE(file);
        const TEditedPage page;
        page.Show(*page.Font(file), text);
        EXPECT_LT(page.Save().size(), maxSize);
        EXPECT_EQ(CommandOutput({"pdftotext", page.path, "-"}), AsUtf8(text) + "\n\n\f");
    }
}

TEST(Embedding, MapsShapedArabicBackToTheLettersTyped)
{
    const TEditedPage page;
    const CPdfLayoutFontPtr font = page.Font(kDejaVuFile);
    // "مرحبا لا" as shaping shows it, from left to right.
    const std::u32string shaped = U"\uFEFB \uFE8E\uFE92\uFEA3\uFEAE\uFEE3";
    page.Show(*font, shaped);
    uint16_t code = 0;
    CPdfByteVector bytes;
    ASSERT_OK(font->FromUnicode(U'\uFEFB', code, bytes));
    // The ligature is a single glyph but stands for two letters, lam and alef, and its code must
    // give back both.
    EXPECT_EQ(font->FindGlyph(code)->text->View(), u"\u0644\u0627");
    page.Save();
    EXPECT_THAT(CommandOutput({"pdftotext", page.path, "-"}), HasSubstr("مرحبا "));
}

TEST(Embedding, TakesAGlyphOnlyForTheCharacterThatItsNameSays)
{
    // Symbol fonts map the codes of their own encodings, and so Latin letters, to glyphs named for what they show.
    const std::string fonts = "/usr/share/fonts/opentype/urw-base35/";
    const struct {
        std::string file;
        std::u32string lacked, held;
    } cases[] = {
        {fonts + "StandardSymbolsPS.otf", U"Hello\"", U"(1)+"},  // Its quotation mark is the sign ∀.
        {fonts + "D050000L.otf", U"Hello", U" "},
        {kDejaVuFile, U"", U"Hello\u2126Ω"},  // Its Ohm sign is its Omega, which the map gives both.
    };
    for (const auto& [file, lacked, held] : cases) {
        SCOPED_TRACE(file);
        const TEditedPage page;
        const CPdfLayoutFontPtr font = page.Font(file);
        // A character that the font lacks is encoded as code zero, two zero bytes, so the six
        // characters of the first case give twelve.
        EXPECT_EQ(Encode(*font, lacked), std::string(2 * lacked.size(), '\0'));
        const std::string codes = Encode(*font, held);
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_NE(codes.substr(2 * i, 2), std::string(2, '\0')) << i;
    }
}

TEST(Embedding, DescribesTheFontAndItsWidths)
{
    const TEditedPage page;
    const CPdfLayoutFontPtr font = page.Font();
    // The codes show each form of the W array. The digits are 19 to 21 with one width and become a
    // range; @ and A are 35 and 36 with different widths and become a list. B would be 37, and its
    // absence starts a new list at 38 for C to F.
    Encode(*font, U"012:@ACDEF");
    CPdfDictionaryPtr dictionary;
    ASSERT_OK(font->BuildFontDictionary(dictionary));
    const CPdfDictionary& descendant = *dictionary->Find("DescendantFonts")->Array()->Find(0)->Dictionary();
    EXPECT_EQ(Formatted(descendant.Find("W")),
              "[0 [777.83203125] 19 21 500 29 [277.83203125] 35 [920.8984375 722.16796875] "
              "38 [666.9921875 722.16796875 610.83984375 556.15234375]]");
    for (const char* entry : {"/FontName /LiberationSerif/", "/FontFamily (Liberation Serif)", "/FontStretch /Normal",
                              "/FontWeight 400", "/StemV 87/", "/Flags 6", "/FontBBox [-543.9", "/CapHeight 654.7"})
        EXPECT_THAT(Formatted(descendant.Find("FontDescriptor")), HasSubstr(entry));
}

TEST(Embedding, EncodesWhatTheFontLacksAsGlyphZero)
{
    const TEditedPage page;
    const CPdfLayoutFontPtr font = page.Font();
    EXPECT_EQ(Encode(*font, U"あ"), std::string(2, '\0'));
    EXPECT_EQ(font->FindGlyph(0)->text->View(), u"\uFFFD");

    // A font that was only asked for what it lacks has no program to write.
    page.Show(*font, U"あ");
    page.Save();
    EXPECT_THAT(CommandOutput({"pdffonts", page.path}), ContainsRegex("Identity-H +no +no +no"));

    uint16_t code = 0;
    CPdfByteVector bytes;
    // A tab is refused outright instead of becoming glyph zero, and nothing is appended to the
    // bytes.
    EXPECT_EQ(font->FromUnicode('\t', code, bytes), TPdfError::Unexpected);
    EXPECT_TRUE(bytes.IsEmpty());
}

TEST(Embedding, WritesAFontOnlyWhenTheDocumentLacksSomeOfIt)
{
    const TEditedPage page;
    const CPdfLayoutFontPtr font = page.Font();
    // Taken from a font of another document, because encoding B with this one would already put it
    // into the subset.
    const std::string codeOfB = Encode(*TEditedPage().Font(), U"B");
    Encode(*font, U"A");
    EXPECT_FALSE(page.document->IsModified());

    // This first write leaves the dictionary incomplete; pushing the state completes it.
    ASSERT_OK(font->WriteIfModified(*page.document, false));
    EXPECT_THAT(page.Object(font->FontObject()), Not(HasSubstr("CIDToGIDMap")));
    ASSERT_OK(page.document->PushState());
    EXPECT_THAT(page.Object(font->FontObject()), HasSubstr("CIDToGIDMap"));
    // A is already in what was written, so encoding it again leaves nothing to write.
    Encode(*font, U"A");
    EXPECT_FALSE(font->NeedsWriting());

    // Having been read does not put a glyph into the subset.
    size_t length = 0;
    uint16_t code = 0;
    ASSERT_OK(font->ToUnicode(codeOfB, length, code));
    Encode(*font, U"B");
    EXPECT_TRUE(font->NeedsWriting());
    EXPECT_NEAR(font->FindGlyph(code)->width, 667, 0.5);
}

TEST(Embedding, LeavesOutAProgramWhoseLicenceForbidsIt)
{
    std::string program = ReadFile(kTrueTypeFile);
    // A table's record holds a tag and a checksum of four bytes each, then the offset, hence 8.
    // Only the low two bytes of the big-endian offset are read, so the table must begin within the
    // first 64 KB.
    const size_t offsetField = program.find("OS/2") + 8;
    const size_t table = uint8_t(program[offsetField + 2]) << 8 | uint8_t(program[offsetField + 3]);
    // The low byte of fsType, the embedding permissions, at bytes 8 and 9 of the table. The value
    // 2 forbids embedding.
    program[table + 9] = 2;

    const TEditedPage page;
    page.Show(*page.Font(page.dir.Write("restricted.ttf", program)), U"Text");
    page.Save();
    // The program is left out, but the map to Unicode is still written, so the text can be read.
    EXPECT_THAT(CommandOutput({"pdffonts", page.path}), ContainsRegex("Identity-H +no +no +yes"));

    CPdfLayoutFontPtr font;
    EXPECT_TRUE(Failed(page.document->FindOrAddFont(CPdfWindowsFontLocator(PdfFontFileUri(kType1File)), font)));
    EXPECT_FALSE(font);
}

TEST(EditableFontSet, RetiresTheFontsThatAnUndoneStepWrote)
{
    const TEditedPage page;
    const CPdfLayoutFontPtr first = page.Font(), second = page.Font(kDejaVuFile);
    page.Show(*first, U"one");
    page.Show(*second, U"two");
    ASSERT_OK(page.document->Undo());
    // Undoing the second step leaves the first font as it was. The second turns read-only, and
    // asking for its file again gives a different object.
    EXPECT_EQ(page.Font(), first);
    EXPECT_FALSE(first->IsReadOnly());
    EXPECT_NE(page.Font(kDejaVuFile), second);
    EXPECT_TRUE(second->IsReadOnly());

    ASSERT_OK(page.document->Redo());
    page.Save();
    EXPECT_EQ(CommandOutput({"pdftotext", page.path, "-"}), "two\n\n\f");

    Encode(*first, U"z");
    ASSERT_OK(page.document->RestoreLastStableState());
    EXPECT_TRUE(first->IsReadOnly());
}

TEST(EditableFontSet, TakesBackTheFontsThatARedoneStepWrote)
{
    const TEditedPage page;
    const CPdfLayoutFontPtr font = page.Font();
    page.Show(*font, U"one");
    ASSERT_OK(page.document->Undo());
    ASSERT_OK(page.document->Redo());
    EXPECT_EQ(page.Font(), font);
    EXPECT_FALSE(font->IsReadOnly());
    page.Show(*font, U"one two");
    page.Save();
    EXPECT_EQ(CommandOutput({"pdftotext", page.path, "-"}), "one two\n\n\f");
    // Glyph zero and the six different characters o, n, e, space, t and w make 7.
    EXPECT_EQ(Inspect("widths", page.path), "7\n");  // One font, with the glyphs of both.

    // A push after the undo leaves nothing to take back.
    const CPdfLayoutFontPtr other = page.Font(kDejaVuFile);
    page.Show(*other, U"three");
    ASSERT_OK(page.document->Undo());
    page.Show(*page.Font(), U"four");
    EXPECT_TRUE(Failed(page.document->Redo()));
    EXPECT_TRUE(other->IsReadOnly());
}

TEST(EditableFontSet, StartsAfreshAfterASaveThatWritesAFontOrFreesItsNumbers)
{
    const TEditedPage page;
    const CPdfLayoutFontPtr written = page.Font();
    page.Show(*written, U"a");
    // No state is pushed for b, so the save has to write the font itself. The count of 3 below is
    // glyph zero, a and b.
    Encode(*written, U"b");
    const CPdfLayoutFontPtr pending = page.Font(kDejaVuFile);
    Encode(*pending, U"c");
    page.Save();
    EXPECT_TRUE(written->IsReadOnly());
    EXPECT_EQ(Inspect("widths", page.path), "3\n");

    // A font that no state had written leaves with the others, and stays out of the document.
    EXPECT_TRUE(pending->IsReadOnly());
    EXPECT_EQ(pending->EnsureObjectId(*page.document), TPdfError::AccessDenied);
    EXPECT_EQ(pending->WriteIfModified(*page.document, true), TPdfError::AccessDenied);
    EXPECT_TRUE(pending->FontObject().IsNull());

    // This font gets an object number but no page refers to it. Pushing a state leaves it
    // editable; the optimised save retires it.
    const CPdfLayoutFontPtr unreachable = page.Font();
    ASSERT_OK(unreachable->EnsureObjectId(*page.document));
    ASSERT_OK(page.document->PushState());
    EXPECT_FALSE(unreachable->IsReadOnly());
    ASSERT_OK(page.document->SaveOptimizedAsync(Utf16(page.path), {}, false, nullptr, nullptr, nullptr));
    EXPECT_TRUE(unreachable->IsReadOnly());
}

TEST(ToUnicodeWriter, MergesOnlyWhatEveryReaderCountsAlike)
{
    // Returns only the mapping blocks, cut from between the code space range and the end of the
    // map. The 18 is the length of the marker with its newline.
    const auto blocks = [](const std::map<uint16_t, char32_t>& characters) {
        CPdfEmbeddedFont::TUsedGlyphs glyphs;
        for (const auto& [key, character] : characters)
            REQUIRE_OK(glyphs.SetEx(key, {character, key}));
        CPdfAsciiStringBuffer program;
        REQUIRE_OK(PdfFormatToUnicodeCMap(glyphs, program));
        const size_t start = program.View().find("endcodespacerange\n") + 18;
        return std::string(program.View().substr(start, program.View().find("endcmap") - start));
    };
    // Glyph zero gets no entry, so a map with nothing else has no blocks at all.
    EXPECT_EQ(blocks({{0, 0xFFFD}}), "");
    EXPECT_EQ(blocks({{0, 0xFFFD}, {9, 0xFFFD}}), "1 beginbfrange\n<0009> <0009> <FFFD> \nendbfrange\n");
    // Codes 3 and 4 lead to A and B and merge, while 5 leads to D and stands alone. Codes 7 and 8
    // merge although their characters are surrogate pairs, since only the last byte changes, from
    // DE00 to DE01.
    EXPECT_EQ(blocks({{3, 'A'}, {4, 'B'}, {5, 'D'}, {7, 0x1F600}, {8, 0x1F601}}),
              "3 beginbfrange\n<0003> <0004> <0041> \n<0005> <0005> <0044> \n<0007> <0008> <D83DDE00> \nendbfrange\n");
    // A range may count only in the last byte. Here the codes pass from 00FF to 0100, and in the
    // next check the characters do, so each pair stays apart.
    EXPECT_THAT(blocks({{0xFF, 'a'}, {0x100, 'b'}}), HasSubstr("2 beginbfrange"));
    EXPECT_THAT(blocks({{1, 0xFF}, {2, 0x100}}), HasSubstr("2 beginbfrange"));

    std::map<uint16_t, char32_t> scattered;
    // The characters go up by two while the codes go up by one, so no two entries merge. The 150
    // ranges are split because a block holds at most 100.
    for (uint16_t key = 1; key <= 150; ++key)
        scattered[key] = 2 * key;
    EXPECT_THAT(blocks(scattered), ContainsRegex("^100 beginbfrange.*endbfrange\n50 beginbfrange"));
}
