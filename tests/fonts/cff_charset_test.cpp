/*
 * Loads the charset of small hand-made CFF fonts and checks which glyph each CID leads to, or that
 * damaged data is refused. FontWithCharset puts a fixed font in front of the charset bytes that a
 * test supplies, so the cases differ in those bytes alone. The offsets inside that fixed part must
 * be kept in step with its length.
 */
#include "fonts/cff/cff_charset.h"
#include "support/check.h"
#include "test_fonts.h"

namespace {

using namespace std::literals;

/// A CID-keyed font of five empty glyphs, as far as its charset.
std::string FontWithCharset(std::string_view charset)
{
    // The last offset, 0x0C, allows for 11 bytes of Top DICT. Together with the 15 bytes here they
    // end at 26, where the CharStrings begin.
    const auto head = "\1\0\4\1"
                      "\0\1\1\1\2F"
                      "\0\1\1\1\x0C"sv;
    const auto topDict = "\x8B\x8B\x8B\x0C\x1E"
                         "\xA5\x11"
                         "\x1C\0\x23\x0F"sv;  // ROS, CharStrings at 26, charset at 35
    // Five glyphs need six offsets, and as all of them are 1, every glyph is empty. These 9 bytes
    // put the charset at 26 + 9 = 35.
    const auto charStrings = "\0\5\1\1\1\1\1\1\1"sv;
    return std::string(head).append(topDict).append(charStrings).append(charset);
}

TEST(CffCharset, FindsGlyphsInEveryFormat)
{
    // All three say that glyphs 1 to 4 have the CIDs 9, 10, 11 and 3. Format 0 lists them, while
    // the others give a first CID and how many follow it, in one byte or two. Glyph 0 is never
    // listed.
    for (const std::string_view charset : {"\0"
                                           "\0\x09\0\x0A\0\x0B\0\x03"sv,
                                           "\1"
                                           "\0\x09\2"
                                           "\0\x03\0"sv,
                                           "\2"
                                           "\0\x09\0\2"
                                           "\0\x03\0\0"sv}) {
        CCffCIDtoGIDMap map;
        ASSERT_OK(map.Load(AsBytes(FontWithCharset(charset))));
        // CIDs that the font does not have give glyph 0.
        for (const auto& [cid, glyph] : {std::pair(2, 0u), {3, 4}, {4, 0}, {9, 1}, {11, 3}, {12, 0}})
            EXPECT_EQ(map.GlyphOf(cid), glyph) << "format " << int(charset[0]) << ", CID " << cid;
    }
}

TEST(CffCharset, RefusesDamagedFonts)
{
    CCffCIDtoGIDMap map;
    // These are an unknown format, a range of five CIDs where only four glyphs remain, and a
    // second range that repeats CID 10.
    for (const std::string_view charset : {"\3\0\1\0\0\3"sv,
                                           "\1"
                                           "\0\x09\4"sv,
                                           "\1"
                                           "\0\x09\2"
                                           "\0\x0A\0"sv})
        EXPECT_EQ(map.Load(AsBytes(FontWithCharset(charset))), TPdfError::Corrupted);

    const std::string whole = FontWithCharset("\1\0\x09\3"sv);
    // The map is filled first, so the first failing load below also has to clear what a good one
    // left behind.
    ASSERT_OK(map.Load(AsBytes(whole)));
    for (size_t length = 0; length < whole.size(); ++length) {
        const std::vector<uint8_t> start(whole.begin(), whole.begin() + length);
        EXPECT_EQ(map.Load(start), TPdfError::Corrupted) << length;
        EXPECT_TRUE(map.IsEmpty());
    }
}

}  // namespace
