/*
 * Runs small CMap programs through the parser and decodes bytes with the result, then does the
 * same for the predefined CMaps. Parse feeds a program into a CMap, and Decoded reads codes back
 * out until the bytes are used up or stop making codes. Most cases are rows of a table with the
 * expected units or the expected error. The last test goes the whole way through a composite font,
 * from legacy bytes back to Unicode text.
 */
#include "fonts/cmap/cmap_parser.h"
#include "support/check.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "test_fonts.h"

#include <sstream>

namespace {

using namespace std::literals;
using enum CPdfGenericCMap::TKind;
using enum TPdfError;

// Codes can be decoded only inside a code space, so most programs that map single bytes start with
// this one.
const std::string kOneByte = "1 begincodespacerange <00> <FF> endcodespacerange ";

TPdfError Parse(CPdfGenericCMap& cmap, std::string_view program)
{
    CPdfCMapParser parser(cmap, &TestEnvironment());
    // Feeding single bytes makes every token longer than one byte cross a call boundary. A token
    // at the very end, such as a lone "pop", is known to be complete only at Flush, so errors can
    // come from there too.
    for (const char& byte : program)
        PDF_TRY(parser.AddData(AsBytes({&byte, 1})));
    return parser.Flush();
}

/// The units of all codes, and "?" where the bytes stop making codes.
std::u16string Decoded(const CPdfCMap& cmap, std::string_view bytes)
{
    std::u16string result;
    while (!bytes.empty()) {
        char16_t units[8];
        size_t count = 0;
        // Decode returns how many bytes the code took and puts the number of units in count. These
        // are independent: a code may be mapped to no units at all and still be consumed.
        const size_t length = cmap.Decode(bytes, units, count);
        if (length == 0)
            return result + u'?';
        result.append(units, count);
        bytes.remove_prefix(length);
    }
    return result;
}

TEST(CMap, MapsCodesByItsSections)
{
    // In the first row, 41 gives 7, and 8141 lies one past the start of its range and gives 2.
    // 8520 gives 0x8520 - 0x8140 + 1 = 0x3E1, although its second byte is below 40. 42 is a code
    // without a mapping and gives 0, and the lone 81 at the end is no code.
    const struct {
        CPdfGenericCMap::TKind kind;
        std::string sections;
        std::string_view bytes;
        std::u16string_view units;
    } cases[] = {
        // The shortest code wins, bounds apply to the whole number, and a reversed range is skipped.
        {CID,
         "3 begincodespacerange <00> <80> <8140> <9FFC> <FF> <90> endcodespacerange "
         "1 begincidrange <8140> <8FFF> 1 endcidrange 1 begincidchar <41> 7 endcidchar",
         "A\x81\x41\x85\x20"
         "B\x81",
         u"\x7\x2\x3E1\0?"sv},
        // Codes of one value and two lengths are told apart, and one stands in for the other.
        {CID,
         "2 begincodespacerange <20> <22> <0000> <19FF> endcodespacerange "
         "4 begincidchar <0020> 1 <20> 2 <21> 3 <0022> 4 endcidchar",
         "\0  \0!\""sv, u"\x1\x2\x3\x4"},
        // Both pieces of a cut notdef range keep their CID, and a mapping comes before a notdef range.
        {CID,
         kOneByte + "1 begincidchar <02> 5 endcidchar 1 beginnotdefrange <00> <1F> 1 endnotdefrange "
                    "1 beginnotdefrange <10> <11> 9 endnotdefrange",
         "\x01\x02\x10\x12", u"\x1\x5\x9\x1"},
        // A later section wins, over several ranges at once, and what is left of those keeps its values.
        {Unicode,
         kOneByte + "3 beginbfrange <30> <33> <0061> <34> <35> <0041> <36> <39> <0070> endbfrange "
                    "1 beginbfrange <32> <37> <004B> endbfrange 1 beginbfchar <34> <00660066> endbfchar",
         "0123456789", u"abKLffNOPrs"},
        {Unicode, kOneByte + "2 beginbfchar <41> <0061> <41> <0062> endbfchar", "A", u"a"},
        {Unicode, kOneByte + "3 beginbfrange <41> <42> <D835DC00> <43> <44> [<0078> <>] <46> <45> <0061> endbfrange",
         "BCDE", u"\xD835\xDC01x\0"sv},
        {Unicode, "1 beginbfchar <41> <0061> endbfchar -1 beginbfchar endbfchar", "A", u"?"},
        // What is used overrides what came before it, and is overridden by what follows.
        {CID, "1 begincidchar <0001> 9 endcidchar /Identity-H usecmap 1 begincidchar <0002> 9 endcidchar",
         "\0\1\0\2\0\3"sv, u"\x1\x9\x3"},
        {CID, "/Identity-H usecmap", "\0\2"sv, u"\x2"},
    };
    // In the row with several ranges, 30 to 39 first give "abcdABpqrs". The later range puts K to
    // P over 32 to 37, and the last section replaces the M at 34 by "ff", which leaves
    // "abKLffNOPrs". In the surrogate row, 42 raises the low surrogate to DC01, 44 is mapped to
    // nothing, and the skipped range leaves 45 at 0.
    for (const auto& [kind, sections, bytes, units] : cases) {
        CPdfGenericCMap cmap(kind);
        EXPECT_OK(Parse(cmap, CMapProgram(sections))) << sections;
        EXPECT_EQ(Decoded(cmap, bytes), units) << sections;
    }
}

TEST(CMap, FindsItsProceduresUnderAMisspeltName)
{
    CPdfGenericCMap cmap(Unicode);
    // The program is written out in full because the category of the resource, /Procset here, is
    // the point of the test.
    ASSERT_OK(Parse(cmap, "/CIDInit /Procset findresource begin 12 dict begin begincmap " + kOneByte +
                              "1 beginbfchar <41> <0061> endbfchar endcmap end end"));
    EXPECT_EQ(Decoded(cmap, "A"), u"a");
}

TEST(CMap, TellsTheCountWhenTheUnitsDoNotFit)
{
    CPdfGenericCMap cmap(Unicode);
    ASSERT_OK(Parse(cmap, CMapProgram(kOneByte + "1 beginbfchar <41> <00660066> endbfchar")));
    char16_t unit = 0;
    size_t count = 0;
    // Two units do not fit into one, so nothing is consumed. The count tells the caller how large
    // a buffer to come back with.
    EXPECT_EQ(cmap.Decode("A", {&unit, 1}, count), 0u);
    EXPECT_EQ(count, 2u);
    // An empty buffer is not treated as one that is too small: the call succeeds and gives the
    // length of the code.
    EXPECT_EQ(cmap.Decode("A", {}, count), 1u);
}

TEST(CMap, RefusesMalformedPrograms)
{
    // One usecmap or one open dictionary is fine, so it takes many copies to reach the limits on
    // them.
    const auto repeated = [](std::string_view text, int count) {
        std::string result;
        while (count-- > 0)
            result += text;
        return result;
    };
    // The programs run as they stand, without the usual frame. The row that expects None is the
    // counterpart: a count of zero, nested arrays and dictionaries are all accepted. CIDs must fit
    // into 16 bits to the end of a range: 65520 does, but 256 codes from there would reach 65775.
    // A huge count is checked against the operands actually on the stack.
    const struct {
        CPdfGenericCMap::TKind kind;
        std::string program;
        TPdfError error;
    } cases[] = {
        {CID, "pop", StackUndeflow},
        {CID, "/CIDInit 1 findresource", InvalidArgument},
        {CID, "/ProcSet findresource", StackUndeflow},
        {CID, "1 dict begin end end", Unexpected},
        {CID, "{ }", NotImplemented},
        {CID, "/D 1 dict def D", NotImplemented},
        {CID, "/N 0 def N begincidchar endcidchar /self currentdict def [[1] <</A 2>>] dup pop pop", None},
        {CID, "1 2 def", InvalidArgument},
        {CID, kOneByte, Unexpected},
        {CID, "begincmap " + kOneByte + "endcmap", Unexpected},
        {CID, "begincmap 1 begincodespacerange <0000> <FF> endcodespacerange", InvalidArgument},
        {CID, "begincmap 1 begincodespacerange <0000000000> <FFFFFFFFFF> endcodespacerange", Unexpected},
        {CID, "1 begincidrange <00> <01> 70000 endcidrange", Unexpected},
        {CID, "1 begincidrange <00> <FF> 65520 endcidrange", InvalidArgument},
        {CID, "2147483647 begincidchar <00> 1 endcidchar", StackUndeflow},
        {CID, "1 beginbfchar <41> <0061> endbfchar", Unexpected},
        {Unicode, "1 begincidchar <00> 1 endcidchar", Unexpected},
        {Unicode, "1 beginbfchar <41> <61> endbfchar", InvalidArgument},
        {Unicode, "1 beginbfrange <00> <02> [<0061> <0062>] endbfrange", InvalidArgument},
        {Unicode, "1 beginbfrange <00> <02> /a endbfrange", InvalidArgument},
        {CID, "/Unknown usecmap", NotFound},
        {CID, "/..#2FCMap#2FIdentity-H usecmap", NotFound},
        {CID, repeated("/Identity-H usecmap ", 100), Unexpected},
        {CID, repeated("1 dict begin ", 100), StackOverflow},
    };
    for (const auto& [kind, program, error] : cases) {
        CPdfGenericCMap cmap(kind);
        EXPECT_EQ(Parse(cmap, program), error) << program;
    }
}

TEST(PredefinedCMaps, AllThatISO32000NamesLoadWithTheirWritingMode)
{
    std::istringstream stems("GB-EUC- GBpc-EUC- GBK-EUC- GBKp-EUC- GBK2K- UniGB-UCS2- UniGB-UTF16- B5pc- HKscs-B5- "
                             "ETen-B5- ETenms-B5- CNS-EUC- UniCNS-UCS2- UniCNS-UTF16- 90ms-RKSJ- 90msp-RKSJ- Add-RKSJ- "
                             "EUC- Ext-RKSJ- UniJIS-UCS2- UniJIS-UCS2-HW- UniJIS-UTF16- KSC-EUC- KSCms-UHC- "
                             "KSCms-UHC-HW- UniKS-UCS2- UniKS-UTF16- Identity-");
    // These names have no partner in the other writing mode or, like H and V, no stem. Each stem
    // below stands for two CMaps.
    std::vector<std::string> names = {"H", "V", "83pv-RKSJ-H", "90pv-RKSJ-H", "KSCpc-EUC-H"};
    for (std::string stem; stems >> stem;)
        names.insert(names.end(), {stem + 'H', stem + 'V'});

    for (const std::string& name : names) {
        CPdfGenericCMap cmap(CID);
        EXPECT_OK(TestEnvironment().LoadSystemCMap(name, cmap)) << name;
        // The last letter of each name gives the writing mode, so it serves as the expected value.
        EXPECT_EQ(cmap.WritingMode() == CPdfCMap::TWritingMode::Vertical, name.ends_with('V')) << name;
    }
}

TEST(PredefinedCMaps, TakeLegacyEncodingsBackToUnicode)
{
    const struct {
        std::string charset, cmap, ordering, text;
    } cases[] = {
        {"SHIFT_JIS", "90ms-RKSJ-H", "Japan1", "Abc日本語のｶﾅテスト"},
        {"SHIFT_JIS", "90ms-RKSJ-V", "Japan1", "Abc日本語"},
        {"GBK", "GBK-EUC-H", "GB1", "Abc简体中文測試"},
        {"BIG5", "ETen-B5-H", "CNS1", "Abc繁體中文測試"},
        {"UHC", "KSCms-UHC-H", "Korea1", "Abc한국어똠시험"},
    };
    for (const auto& [charset, cmap, ordering, text] : cases) {
        const CTestFont font(CompositeFont("/Encoding /" + cmap, "", ordering));
        // The encoded text mixes code lengths: in Shift_JIS the Latin letters and half-width kana
        // take one byte each, and the other characters two.
        const std::string encoded = CommandOutput({"iconv", "-f", "UTF-8", "-t", charset}, text);
        std::string decoded;
        uint16_t cid = 0;
        // The loop ends when NextCode returns 0, at the end of the bytes or at bytes that make no
        // code. In the second case the decoded text is too short, and the comparison fails.
        for (std::string_view rest = encoded; const size_t length = font.Font().NextCode(rest, cid);) {
            decoded += font.Text(rest.substr(0, length));
            rest.remove_prefix(length);
        }
        EXPECT_EQ(decoded, text) << cmap;
    }
}

}  // namespace
