/*
 * Subsets fonts in memory and compares the results with their sources through other readers:
 * FreeType for outlines and advances, fontTools and ots-sanitize for structure. The sources are
 * font files, copies altered by Patched and Without, or small CFF programs that SmallCff writes
 * byte by byte. Subset returns the new program and writes back the glyph list, which the subsetter
 * may have extended; ExpectOutlines then pairs the positions of that list with glyph numbers. The
 * tests after the fixture's look at loading, metrics, single tables and SubsetCff directly.
 */
#include "fonts/cff/cff_reader.h"
#include "fonts/cff/cff_subsetter.h"
#include "fonts/sfnt/font.h"
#include "fonts/sfnt/post_table.h"
#include "fonts/subset/font_wrapper.h"
#include "support/check.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "test_fonts.h"

#include <freetype/freetype.h>
#include <numeric>

namespace {

using namespace std::literals;
using TGlyphs = std::vector<uint32_t>;

const std::string kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kCollectionFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

/// Null when the program is refused.
std::unique_ptr<CSfntlyFontWrapper> Load(std::string_view program, int32_t index = 0)
{
    CPdfByteVector file;
    REQUIRE_OK(file.Set(AsBytes(program)));
    auto font = std::make_unique<CSfntlyFontWrapper>();
    return font->Load(std::move(file), index) ? std::move(font) : nullptr;
}

/// Empty when subsetting fails. `characters` are those of the glyphs, by position.
std::string Subset(std::string_view program, TGlyphs& glyphs, std::u32string_view characters = {})
{
    CPdfVector<uint32_t> list;
    REQUIRE_OK(list.Set(glyphs));
    CPdfByteVector output;
    const auto font = Load(program);
    if (!font || Failed(font->SubsetFont(list, output, CSfntlyFontWrapper::TForm::OpenType, nullptr, characters)))
        return {};
    // The list may have grown by the components of composite glyphs, and callers need those
    // positions too. After a failure the caller's list stays as it was.
    glyphs.assign(list.begin(), list.end());
    return std::string(AsText(output));
}

// Takes a list written in the call, for tests that don't need the extended one. Inside, the named
// parameter is an lvalue, so this calls the overload above and not itself.
std::string Subset(std::string_view program, TGlyphs&& glyphs)
{
    return Subset(program, glyphs);
}

TGlyphs GlyphsOf(std::string_view program, std::u32string_view text)
{
    const auto font = Load(program);
    // Glyph 0 comes first, so the glyph of the text's character i is at position i + 1. A repeated
    // character gives a repeated glyph; tests that need a sorted or unique list make it
    // themselves.
    TGlyphs glyphs = {0};
    for (const char32_t character : text) {
        glyphs.push_back(font->GlyphForCharacter(character));
        EXPECT_NE(glyphs.back(), 0u) << uint32_t(character);
    }
    return glyphs;
}

// The result points into `program`, which must outlive it. Patched relies on this to turn a
// table's offset into one in the whole file.
sfntly::ReadableFontData TableOf(const std::string& program, sfntly::Tag tag)
{
    return sfntly::Font::Load(AsBytes(program), 0).Table(tag);
}

// Overwrites big-endian 16-bit words from `offset` within the table, in a copy of the program.
// Negative words come out in two's complement: -100 is written as FF 9C. The length and the
// checksums stay as they were.
std::string Patched(std::string program, sfntly::Tag tag, size_t offset, std::initializer_list<int> words)
{
    offset += TableOf(program, tag).Bytes().data() - AsBytes(program).data();
    for (const int word : words) {
        program[offset++] = char(word >> 8);
        program[offset++] = char(word);
    }
    return program;
}

// Rebuilds the font from its other tables, so that the table directory has no entry for the
// dropped one. A tag that the font lacks changes nothing in the set of tables.
std::string Without(const std::string& program, sfntly::Tag dropped)
{
    const sfntly::Font font = sfntly::Font::Load(AsBytes(program), 0);
    sfntly::Font::Builder builder;
    for (const auto& [tag, table] : font.Tables()) {
        if (tag != dropped)
            builder.CopyTable(tag, table);
    }
    return std::string(AsText(std::move(builder).Build().Serialize().Data().Bytes()));
}

// Gives the script the source's path and the glyph numbers in list order, so `glyphs` must be the
// list as Subset left it.
std::string CheckWithFontTools(const std::string& sourceFile, const std::string& subset, const TGlyphs& glyphs)
{
    std::vector<std::string> command = {"/usr/bin/python3", SourcePath("tests/fonts/check_subset.py"), sourceFile};
    for (const uint32_t glyph : glyphs)
        command.push_back(std::to_string(glyph));
    return CommandOutput(command, subset);
}

class FontSubset : public testing::Test {
protected:
    FontSubset() { FT_Init_FreeType(&m_library); }
    // Faces that a test leaves open are released here with the library.
    ~FontSubset() override { FT_Done_FreeType(m_library); }

    FT_Face Open(const std::string& program)
    {
        FT_Face face = nullptr;
        // FreeType reads these bytes in place and makes no copy, so `program` must stay alive
        // while the face is used.
        if (FT_New_Memory_Face(m_library, AsBytes(program).data(), FT_Long(program.size()), 0, &face) != 0)
            throw std::runtime_error("FreeType refuses the font");
        return face;
    }

    /// The advance and every point.
    static std::vector<long> Outline(FT_Face face, uint32_t glyph)
    {
        // Without scaling, the numbers are whole font units and can be compared exactly. Composite
        // glyphs are still put together, so a component with a wrong new number shows up as
        // different points.
        EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0) << glyph;
        const FT_Outline& outline = face->glyph->outline;
        std::vector<long> numbers = {face->glyph->advance.x};
        // The two low bits of a tag tell on-curve points from quadratic and cubic control points;
        // the others don't describe the shape. A glyph without points leaves the advance alone, a
        // vector of size 1.
        for (int point = 0; point < outline.n_points; ++point)
            numbers.insert(numbers.end(), {outline.points[point].x, outline.points[point].y, outline.tags[point] & 3});
        return numbers;
    }

    // Works for both ways of numbering. If the subset has as many glyphs as the list, position i
    // holds the old glyph glyphs[i]; otherwise glyphs keep their old numbers. For {0, 7, 3}, a
    // subset of three glyphs has its glyph 1 compared with the source's 7, and a larger one its
    // glyph 7.
    void ExpectOutlines(const std::string& source, const std::string& subset, const TGlyphs& glyphs)
    {
        const FT_Face from = Open(source);
        const FT_Face to = Open(subset);
        const bool isRenumbered = size_t(to->num_glyphs) == glyphs.size();
        for (uint32_t position = 0; position < glyphs.size(); ++position)
            ASSERT_EQ(Outline(to, isRenumbered ? position : glyphs[position]), Outline(from, glyphs[position]));
        FT_Done_Face(from);
        FT_Done_Face(to);
    }

    FT_Library m_library = nullptr;
};

TEST_F(FontSubset, KeepsTrueTypeGlyphsAndTheirComponentsWithoutHints)
{
    const CTempDir folder;
    // Only the first text has a character above U+FFFF, which a character map limited to 16 bits
    // could not hold.
    for (const auto& [file, text] :
         {std::pair(kDejaVuFile, U"Žluťoký Ǖệeå½Ω\U0001D538"sv), {kTrueTypeFile, U"Žluťoký Ǖệeå½Ω"sv}}) {
        const std::string source = ReadFile(file);
        TGlyphs glyphs = GlyphsOf(source, text);
        const size_t listed = glyphs.size();
        // The leading NUL stands for glyph 0, so that characters[i] belongs to glyphs[i].
        // Components that Subset appends lie past the end of this string and have no character.
        const std::u32string characters = U'\0' + std::u32string(text);
        const std::string subset = Subset(source, glyphs, characters);
        // The accented letters are composites, and their parts must have been added to the list.
        EXPECT_GT(glyphs.size(), listed);
        CheckWithFontTools(file, subset, glyphs);
        ExpectOutlines(source, subset, glyphs);

        // The character map has each character's glyph, and a strict validator takes the whole program.
        const auto font = Load(subset);
        for (size_t position = 1; position < characters.size(); ++position) {
            // Characters that share a glyph are expected to map to its first position in the list.
            const size_t first = std::ranges::find(glyphs, glyphs[position]) - glyphs.begin();
            EXPECT_EQ(font->GlyphForCharacter(characters[position]), first) << uint32_t(characters[position]);
        }
        const TCommandResult sanitized = RunCommand({"ots-sanitize", folder.Write("subset.ttf", subset), "/dev/null"});
        EXPECT_EQ(sanitized.exitCode, 0) << sanitized.output << sanitized.errors;
    }
}

TEST_F(FontSubset, KeepsEveryGlyphOfALargeFontAndABlankOneAlone)
{
    const std::string source = ReadFile(kDejaVuFile);
    TGlyphs all(TableOf(source, "maxp").ReadU16(sfntly::kMaxpNumGlyphs));
    // Filling from the back puts the numbers in descending order. The glyph count can't tell
    // renumbering from kept numbers when every glyph is listed, but here position 0 must hold the
    // last old glyph, so kept numbers would fail.
    std::iota(all.rbegin(), all.rend(), 0);
    for (TGlyphs glyphs : {all, TGlyphs{Load(source)->GlyphForCharacter(' ')}}) {
        const std::string subset = Subset(source, glyphs);
        ExpectOutlines(source, subset, glyphs);
    }
}

TEST_F(FontSubset, KeepsTheGlyphNumbersOfAPlainCffFont)
{
    const std::string source = ReadFile(kOpenTypeFile);
    TGlyphs glyphs = GlyphsOf(source, U"Hamburgé€Ω");
    // Sorting doesn't alter what ExpectOutlines finds: the subset of this font keeps the glyph
    // count, so glyphs are looked up by their old numbers.
    std::ranges::sort(glyphs);
    const std::string subset = Subset(source, glyphs);
    CheckWithFontTools(kOpenTypeFile, subset, glyphs);
    ExpectOutlines(source, subset, glyphs);
}

TEST_F(FontSubset, MakesABareProgramOfANameKeyedFontCidKeyedWithOnlyItsGlyphs)
{
    const std::string source = ReadFile(kOpenTypeFile);
    const TGlyphs glyphs = GlyphsOf(source, U"Hello");
    TGlyphs sorted = glyphs;
    std::ranges::sort(sorted);
    // "Hello" has two l's, so the six entries, with glyph 0, become five. The later checks need
    // one position for each distinct glyph.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    CPdfVector<uint32_t> list;
    REQUIRE_OK(list.Set(sorted));
    CPdfByteVector output;
    // Starts as the other form, so that the check below proves that SubsetFont wrote to it. The
    // second call does the same the other way round.
    auto form = CSfntlyFontWrapper::TForm::OpenType;
    REQUIRE_OK(Load(source)->SubsetFont(list, output, CSfntlyFontWrapper::TForm::BareCff, &form));
    EXPECT_EQ(form, CSfntlyFontWrapper::TForm::BareCff);
    EXPECT_LT(output.Size(), 3000u) << "a slot, a name or a subroutine of each glyph of the font";

    // The old numbers are the CIDs, every charstring ends, and none calls a subroutine.
    const std::string subset(AsText(output));
    CCffGIDtoCIDMap cids;
    REQUIRE_OK(cids.Load(AsBytes(subset)));
    // Position 0 is left out, as glyph 0 has CID 0 in any CFF font.
    for (uint32_t position = 1; position < sorted.size(); ++position)
        EXPECT_EQ(cids.CidOf(position), sorted[position]);
    const CTempDir folder;
    EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c",
                             "import sys\n"
                             "from fontTools.cffLib import CFFFontSet\n"
                             "fonts = CFFFontSet()\n"
                             "fonts.decompile(open(sys.argv[1], 'rb'), None)\n"
                             "top = fonts.topDictIndex[0]\n"
                             "assert top.ROS == ('Adobe', 'Identity', 0) and len(top.FDArray) == 1\n"
                             "assert len(fonts.GlobalSubrs) == 0 and not hasattr(top.FDArray[0].Private, 'Subrs')\n"
                             "for number in range(len(top.CharStrings)):\n"
                             "    charstring = top.CharStrings.charStringsIndex[number]\n"
                             "    charstring.decompile()\n"
                             "    assert charstring.program[-1] == 'endchar', charstring.program\n"
                             "print(len(top.CharStrings), top.FamilyName)\n",
                             folder.Write("bare.cff", subset)}),
              std::to_string(sorted.size()) + " Nimbus Roman\n");
    ExpectOutlines(source, subset, sorted);

    // An OpenType file keeps the numbers, which its other tables use.
    REQUIRE_OK(list.Set(sorted));
    REQUIRE_OK(Load(source)->SubsetFont(list, output, CSfntlyFontWrapper::TForm::OpenType, &form));
    EXPECT_EQ(form, CSfntlyFontWrapper::TForm::OpenType);
    CheckWithFontTools(kOpenTypeFile, std::string(AsText(output)), sorted);
}

TEST_F(FontSubset, KeepsTheCidsAndFontDictsOfACidKeyedFont)
{
    const std::string large = ReadFile(kCollectionFile);
    TGlyphs glyphs = GlyphsOf(large, U"漢字Aかな한語\U00020B9F");
    std::string subset = Subset(large, glyphs);
    EXPECT_GE(std::stoi(CheckWithFontTools(kCollectionFile, subset, glyphs)), 4);
    ExpectOutlines(large, subset, glyphs);

    // Here a CID differs from its glyph's number.
    const CTempDir folder;
    const std::string& small = CidKeyedProgram(TCffForm::OpenType);
    // The list is a copy because Subset writes to it. {0, 7, 3} is out of order on purpose, and
    // {0} is the smallest list with glyph 0.
    for (TGlyphs list : {TGlyphs{0, 7, 3}, TGlyphs{0}}) {
        subset = Subset(small, list);
        CheckWithFontTools(folder.Write("keyed.otf", small), subset, list);
        ExpectOutlines(small, subset, list);
    }
    // Glyph 7 has the code of the seventh letter, 103, as its CID. Glyph 8 doesn't exist, so it
    // has no CID and asking for it makes the whole subset fail.
    EXPECT_EQ(Load(small)->GlyphToCidMap().CidOf(7), uint32_t('g'));
    EXPECT_EQ(Load(small)->GlyphToCidMap().CidOf(8), std::nullopt);
    EXPECT_EQ(Subset(small, {0, 8}), "");
}

TEST_F(FontSubset, IsRefusedForARestrictedLicenceOrAMissingTable)
{
    const std::string source = ReadFile(kTrueTypeFile);
    // Offset 8 of OS/2 is fsType, the embedding licence. 2 is restricted and stays so with another
    // bit set, as in 3; 0x100 forbids subsetting. 4 and 8 allow embedding for preview and printing
    // or for editing.
    for (const auto& [type, isAllowed] : {std::pair(2, false), {3, false}, {0x100, false}, {4, true}, {8, true}})
        EXPECT_EQ(!Subset(Patched(source, "OS/2", 8, {type}), {0, 36}).empty(), isAllowed) << type;
    for (const sfntly::Tag tag : std::initializer_list<sfntly::Tag>{"glyf", "loca", "hhea", "hmtx", "maxp"})
        EXPECT_EQ(Subset(Without(source, tag), {0, 36}), "");
    // The font can do without "post", unlike the tables above.
    EXPECT_NE(Subset(Without(source, "post"), {0, 36}), "");
}

TEST_F(FontSubset, LeavesOutTablesThatNumberTheOldGlyphs)
{
    const std::string original = ReadFile(kTrueTypeFile);
    const sfntly::Font font = sfntly::Font::Load(AsBytes(original), 0);
    sfntly::Font::Builder builder;
    for (const auto& [tag, table] : font.Tables())
        builder.CopyTable(tag, table);
    // The contents are filler, so what is kept depends on the tag. The first three tables refer to
    // glyphs by number, which renumbering would make wrong; "gasp" speaks of pixel sizes and stays
    // true.
    for (const sfntly::Tag tag : std::initializer_list<sfntly::Tag>{"gvar", "COLR", "EBLC", "gasp"})
        builder.PutTable(tag, sfntly::WritableFontData(AsBytes("\0\1\0\0 glyph data"sv)));
    const std::string source(AsText(std::move(builder).Build().Serialize().Data().Bytes()));

    const std::string subset = Subset(source, {0, 36});
    ASSERT_NE(subset, "");
    const sfntly::Font result = sfntly::Font::Load(AsBytes(subset), 0);
    const struct {
        sfntly::Tag tag;
        bool isKept;
    } cases[] = {{"gvar", false}, {"COLR", false}, {"EBLC", false}, {"gasp", true}, {"OS/2", true}, {"head", true}};
    for (const auto& [tag, isKept] : cases)
        EXPECT_EQ(result.FindTable(tag) != nullptr, isKept) << std::hex << tag.value;
}

TEST_F(FontSubset, EmptiesOnlyTheGlyphThatIsCutShort)
{
    const std::string source = ReadFile(kTrueTypeFile);
    // The first word of a glyph is its number of contours. 0x7000 claims 28672 of them, far more
    // than the data of glyph 0 can hold.
    const std::string subset = Subset(Patched(source, "glyf", 0, {0x7000}), {0, 36});
    // A size of 1 means that the advance is kept and no point is left.
    EXPECT_EQ(Outline(Open(subset), 0).size(), 1u);
    EXPECT_EQ(Outline(Open(subset), 1), Outline(Open(source), 36));
}

TEST_F(FontSubset, FindsTheGlyphsAndAdvancesThatFreeTypeFinds)
{
    for (const std::string& file : {kDejaVuFile, kTrueTypeFile, kOpenTypeFile}) {
        const std::string source = ReadFile(file);
        const auto font = Load(source);
        const FT_Face face = Open(source);
        // Covers the first two planes, most of it characters that the fonts lack, for which both
        // sides must answer 0.
        for (uint32_t character = 0; character < 0x20000; ++character) {
            const uint16_t glyph = font->GlyphForCharacter(character);
            ASSERT_EQ(glyph, FT_Get_Char_Index(face, character)) << file << character;
            int32_t width = 0;
            ASSERT_TRUE(font->AdvanceWidth(glyph, width));
            // Glyph 0 needs an advance but isn't compared, which saves loading its outline for
            // each unmapped character.
            ASSERT_TRUE(glyph == 0 || width == Outline(face, glyph)[0]) << file << character;
        }
    }
}

TEST(FontProgram, SelectsAFontOfACollectionAndRefusesDamagedFiles)
{
    const std::string collection = ReadFile(kCollectionFile);
    // An index outside the collection is not an error: both -1 and 1000 give the Japanese font.
    for (const auto& [index, name] :
         {std::pair(1, "NotoSansCJKkr-Regular"), {-1, "NotoSansCJKjp-Regular"}, {1000, "NotoSansCJKjp-Regular"}})
        EXPECT_EQ(Utf8(Load(collection, index)->PostScriptName()), name);

    const std::string source = ReadFile(kTrueTypeFile);
    EXPECT_EQ(Utf8(Load(source)->FamilyName()), "Liberation Serif");
    EXPECT_FALSE(Load(source.substr(0, source.size() / 2)));
    EXPECT_FALSE(Load(ReadFile(kType1File)));
    // Offset 18 of "head" is unitsPerEm, and a font with an em of zero units must not load.
    EXPECT_FALSE(Load(Patched(source, "head", 18, {0})));
    int32_t width = 7;
    // With no horizontal metrics the font still loads, but AdvanceWidth fails and must leave its
    // output alone, hence the 7.
    EXPECT_FALSE(Load(Patched(source, "hhea", sfntly::kHheaNumberOfHMetrics, {0}))->AdvanceWidth(1, width));
    EXPECT_EQ(width, 7);
}

TEST(FontProgram, CombinesTheMetricsOfItsTables)
{
    // Sets the ascender, descender and line gap. The descender is positive here, as some fonts
    // have it, and must still come out negative.
    const std::string source = Patched(ReadFile(kTrueTypeFile), "hhea", 4, {900, 300, 101});
    const auto summary = [](const std::string& program) {
        const TFontProgramMetrics metrics = Load(program)->Metrics();
        return std::vector{metrics.ascent, metrics.descent, metrics.capHeight, metrics.stemV, metrics.flags};
    };
    // The gap of 101 is shared between both sides: 900 + 51 = 951 and -(300 + 50) = -350, so the
    // sum of 1301 is kept.
    EXPECT_EQ(summary(Without(source, "OS/2")), (std::vector{951, -350, 800, 88, 4}));

    // Version 1 has no cap height field, which is why the ascent is expected in its place below.
    // The weight of 700 calls for a thicker stem.
    std::string boldScript = Patched(source, "OS/2", 0, {1, 0, 700});
    // Family class 10 in the high byte means a script face, flag 8 in the result.
    boldScript = Patched(boldScript, "OS/2", 30, {0x0A00});
    // From offset 62: the italic bit, two character limits, the typographic ascender, descender
    // and gap, then the Windows ascent and descent. 1000 + 20 / 2 = 1010 exceeds 990, while 400
    // reaches below 100 + 10, which gives 1010 and -400.
    boldScript = Patched(boldScript, "OS/2", 62, {1, 0, 0, 1000, -100, 20, 990, 400});
    EXPECT_EQ(summary(boldScript), (std::vector{1010, -400, 1010, 165, 4 | 8 | 64}));
}

TEST(FontTables, LocaBecomesLongWhenTheShortFormatCannotHoldAnOffset)
{
    // The short format stores half of each offset in 16 bits. 131070 / 2 = 65535 just fits, 131072
    // / 2 = 65536 doesn't, and the odd 11 can't be halved.
    for (const auto& [length, format] : {std::pair(131070, 0), {131072, 1}, {11, 1}}) {
        sfntly::Font::Builder builder;
        builder.CopyTable("head", AsBytes(std::string(54, '\0')));
        builder.AddGlyph(AsBytes(std::string(length, '\0')));
        const sfntly::Font font = std::move(builder).Build();
        EXPECT_EQ(font.Table("head").ReadU16(sfntly::kHeadIndexToLocFormat), format);
        // The second entry is the end of the only glyph, at byte 4 in the long format and at byte
        // 2 in the short one.
        EXPECT_EQ(format ? font.Table("loca").ReadU32(4) : 2u * font.Table("loca").ReadU16(2), uint32_t(length));
    }
}

TEST(FontTables, PostKnowsTheStandardNamesAndDropsANameCutShort)
{
    // Version 1.0 has no names of its own and implies the standard Macintosh order. The loop ends
    // at the first glyph without a name, so a missing or surplus name shows in the comparison.
    const sfntly::PostScriptTable standard(AsBytes("\0\1\0\0"sv));
    std::string names;
    for (size_t glyph = 0; standard.NameOfGlyph(glyph); ++glyph)
        names.append(*standard.NameOfGlyph(glyph)).append("\n");
    EXPECT_EQ(names, CommandOutput({"/usr/bin/python3", "-c",
                                    "from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder as names\n"
                                    "print(*names, sep='\\n')"}));

    // A version 2.0 header of 32 bytes, then two glyphs with name indices 258 and 259, the first
    // two after the standard names. The second string claims four bytes where three are left.
    const std::string table = "\0\2"s + std::string(30, '\0') + "\0\2\1\2\1\3\3one\4two"s;
    const sfntly::PostScriptTable cut(AsBytes(table));
    EXPECT_EQ(cut.NameOfGlyph(0), "one");
    EXPECT_EQ(cut.NameOfGlyph(1), std::nullopt);
}

/// A font of the glyphs "a", "b" and "c" in two Font DICTs. The first has an empty Private DICT, which starts where
/// that of the second does. `entries` begin its Top DICT.
std::string SmallCff(std::string_view entries, char fontDictOfLastGlyph = 1)
{
    // 15 bytes of header, Name INDEX and start of the Top DICT INDEX, the entries, 14 bytes of
    // offsets and operators, and 4 for the empty String and Global Subr INDEXes. Offsets passed to
    // `at` count from here: CharStrings at 0, FDSelect at 10, the Font DICTs at 14 and the Private
    // DICT at 30.
    const size_t start = 15 + entries.size() + 14 + 4;
    // The 0x1C form of a number takes three bytes whatever its value, so the Top DICT's length is
    // known before its offsets are.
    const auto at = [&](size_t offset) { return "\x1C"s + char((start + offset) >> 8) + char(start + offset); };
    const std::string top = std::string(entries) + at(0) + "\x11" + at(10) + "\x0C\x25" + at(14) + "\x0C\x24";
    // The end of the Top DICT is stored in one byte as its size + 1, so `entries` may have at most
    // 240 bytes.
    return "\1\0\4\1\0\1\1\1\2F\0\1\1\1"s + char(top.size() + 1) + top + "\0\0\0\0"s + "\0\3\1\1\2\3\4abc"s +
           "\0\0\1"s + fontDictOfLastGlyph + "\0\2\1\1\6\x0B\x8B"s + at(30) + "\x12\x8D" + at(30) + "\x12" + "\x8C\x14";
}

TEST(CffSubset, RefusesFontsThatItCannotRewrite)
{
    const TGlyphs glyphs = {0, 2};
    sfntly::WritableFontData output;
    EXPECT_TRUE(SubsetCff(glyphs, {}, AsBytes(SmallCff("\x8D\x0C\x06")), output));
    // In order: charstrings of type 1, a synthetic base font, a charset offset written as a real
    // number, a reserved byte, and a glyph that selects Font DICT 2 where there are only 0 and 1.
    // The accepted font above states type 2 charstrings.
    for (const std::string& font : {SmallCff("\x8C\x0C\x06"), SmallCff("\x8B\x0C\x14"), SmallCff("\x1E\x1F\x0F"),
                                    SmallCff("\xFF"), SmallCff("", 2)})
        EXPECT_FALSE(SubsetCff(glyphs, {}, AsBytes(font), output));
}

TEST(CffSubset, BecomesCidKeyedOnlyWhereOnePrivateDictServesEveryGlyph)
{
    // Named glyphs in two Font DICTs, whose Private DICTs differ: one Font DICT would lose the other's values.
    const TGlyphs glyphs = {0, 2};
    sfntly::WritableFontData output;
    // Starts as true, so that the false below must come from SubsetCff.
    bool isCidKeyed = true;
    ASSERT_TRUE(SubsetCff(glyphs, glyphs, AsBytes(SmallCff("")), output, &isCidKeyed));
    EXPECT_FALSE(isCidKeyed);
    // 0C 1E is the ROS operator, which marks a CID-keyed font.
    EXPECT_EQ(AsText(TCffFontHead::Read(output.Data().Bytes())->topDict).find("\x0C\x1E"), std::string_view::npos);
}

TEST(CffSubset, KeepsTheNumbersOfACidKeyedFontWithoutCharsetAndOutgrowsItsOffSize)
{
    // ROS, the predefined charset, and a notice that all but fills a Top DICT INDEX with offsets of one byte.
    const std::string source = SmallCff("\x8B\x8B\x8B\x0C\x1E\x8B\x0F" + std::string(230, '\x8B') + "\x01");
    sfntly::WritableFontData output;
    ASSERT_TRUE(SubsetCff(TGlyphs{0, 2}, {}, AsBytes(source), output));

    const std::optional<TCffFontHead> head = TCffFontHead::Read(output.Data().Bytes());
    ASSERT_TRUE(head);
    // The source's Top DICT has 252 bytes, so its end offset of 253 still fits one byte; the
    // rewritten one no longer does.
    EXPECT_EQ(head->topDicts.OffSize(), 2);
    EXPECT_TRUE(AsText(head->topDict).starts_with("\x8B\x8B\x8B\x0C\x1E\x8B\x0F"));
    // Three charstrings remain. Glyph 1 isn't listed, so its "b" becomes a lone endchar, 0x0E, and
    // glyph 2 keeps its number.
    EXPECT_NE(AsText(output.Data().Bytes())
                  .find("\0\3\1\1\2\3\4a\x0E"
                        "c"sv),
              std::string_view::npos);
    EXPECT_TRUE(AsText(output.Data().Bytes()).ends_with("\x8C\x14")) << "the second Private DICT is lost";
}

}  // namespace
