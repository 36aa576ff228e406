/*
 * Checks the string classes and the conversions between PDF text, Unicode, names and URIs. Buffers
 * are first given views of their own content, and one is formatted under a foreign locale; then
 * byte strings are read by their mark, written back and escaped. The character tables are compared
 * with outside sources, iconv and the glyph list of fontTools, so those tests need both installed.
 */
#include "core/strings/charset.h"
#include "core/strings/short_text.h"
#include "core/strings/text.h"
#include "support/check.h"
#include "support/command.h"
#include "support/temp_dir.h"

#include <clocale>

namespace {

using namespace std::literals;

TEST(StringBuffer, TakesViewsOfItself)
{
    CPdfAsciiStringBuffer text;
    ASSERT_OK(text.Set("abcdefgh"));
    ASSERT_OK(text.Append(text));
    // The bounds are a start and an end: of the 16 characters, 1 to 14 give way to "cde", which
    // leaves "acdeh". Dropping the first then gives "cdeh".
    ASSERT_OK(text.Replace(1, 15, text.View().substr(2, 3)));
    ASSERT_OK(text.Set(text.View().substr(1)));
    EXPECT_STREQ(text.Data(), "cdeh");
    // The length is 4, so 4 would be the end and 5 is out of range.
    EXPECT_EQ(text.Insert(5, "x"), TPdfError::InvalidArgument);
}

TEST(ShortText, KeepsTextInPlaceOrOnTheHeapAndTakesViewsOfItself)
{
    const std::string_view longText = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // Each row sets a text, then a part of itself: in place, on the heap, and from the heap back in place.
    const struct {
        std::string_view text;
        size_t offset, length;
    } cases[] = {
        {"", 0, 0},       {"name", 1, 2},    {"fifteen-bytes!!", 0, 15},  {"sixteen-bytes!!!", 0, 16},
        {longText, 3, 5}, {longText, 0, 39}, {"sixteen-bytes!!!", 1, 15},
    };
    for (const auto& [text, offset, length] : cases) {
        CPdfShortText name;
        ASSERT_OK(name.Set(text));
        EXPECT_EQ(name.View(), text);
        // The source lies in the storage being replaced, so Set has to read it before freeing or
        // overwriting it.
        ASSERT_OK(name.Set(name.View().substr(offset, length)));
        EXPECT_EQ(name.View(), text.substr(offset, length)) << text;
        EXPECT_EQ(name.Data()[length], '\0') << text;
    }
}

TEST(StringBuffer, WritesAFullStopInEveryLocale)
{
    const CTempDir locales;
    CommandOutput({"localedef", "-i", "de_DE", "-f", "ISO-8859-1", locales / "comma"});
    // glibc looks for compiled locales under LOCPATH, so it has to be set before setlocale can
    // find "comma" by name.
    setenv("LOCPATH", locales.Path().c_str(), true);
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "comma"));
    CPdfAsciiStringBuffer text;
    // EXPECT and not ASSERT, so that a failure still reaches the lines that restore the locale for
    // later tests.
    EXPECT_OK(text.AppendFormatted("%.1f", 1.5));
    // Shows that the comma is in force, as std::to_string follows the locale; without it the test
    // would prove nothing.
    EXPECT_EQ(std::to_string(1.5), "1,500000");
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    EXPECT_STREQ(text.Data(), "1.5");
}

TEST(Text, ReadsTextStringsByTheirMark)
{
    const struct {
        // The mark picks UTF-16 in either byte order, or UTF-8. Without one, bytes go through the
        // PDF table, where 0x80 is a bullet and 0xA0 the euro. In the first row the odd last byte
        // is dropped and the lone surrogate kept.
        std::string_view bytes;
        std::u16string_view text;
        // Broken UTF-8 is an error, but the text before it stays: both such rows give "x".
        TPdfError result = TPdfError::None;
    } cases[] = {
        {"\xFE\xFF\0A\xD8\x3D?"sv, u"A\xD83D"},
        {"\xFF\xFE"
         "A\0"sv,
         u"A"},
        {"\xEF\xBB\xBF\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xEF\xBB\xBFx\xE2\x82", u"x", TPdfError::Unexpected},
        {"\xEF\xBB\xBFx\x80", u"x", TPdfError::Unexpected},
        {"\x80\xA0\x9F\x18", u"\u2022\u20AC\x9F\u02D8"},
    };
    for (const auto& [bytes, expected, result] : cases) {
        CPdfStringBuffer text;
        EXPECT_EQ(text.SetPdfTextString(bytes), result) << bytes;
        EXPECT_TRUE(text == expected) << bytes;
    }
}

TEST(Text, TextStringsComeBackUnchanged)
{
    // The number is the size in bytes. The first text fits one byte per character. The others
    // would be misread that way: byte 0xA0 means the euro, and the rest begin like a mark. They
    // take UTF-16 with its two-byte mark, so four characters make 2 + 4 * 2 = 10.
    const std::pair<std::u16string_view, size_t> cases[] = {
        {u"caf\u00E9\u20AC", 5},    {u"a\u00A0", 6}, {u"\u00FE\u00FFab", 10}, {u"\u00FF\u00FE", 6},
        {u"\u00EF\u00BB\u00BF", 8},
    };
    for (const auto& [text, size] : cases) {
        CPdfAsciiStringBuffer bytes;
        CPdfStringBuffer readBack;
        ASSERT_OK(ConvertToTextString(text, bytes));
        ASSERT_OK(readBack.SetPdfTextString(bytes));
        EXPECT_EQ(bytes.Length(), size);
        EXPECT_EQ(Utf8(readBack), Utf8(text));
    }
}

TEST(Text, EscapesNamesAndUris)
{
    CPdfAsciiStringBuffer text;
    // The name ends at the null, so x is lost. U+00E9 becomes the single byte E9, but the euro its
    // three UTF-8 bytes.
    ASSERT_OK(ConvertToName(u"A B#\t\u00E9\u20AC\0x"sv, text));
    EXPECT_EQ(text.View(), "A B#\t\xE9\xE2\x82\xAC");
    CPdfAsciiStringBuffer written;
    ASSERT_OK(PdfAppendEscapedName(text.View(), written));
    EXPECT_STREQ(written.Data(), "A#20B#23#09#e9#e2#82#ac");
    // The escape already there stays as it is and does not become %2520. The old content of text
    // is replaced, not added to.
    ASSERT_OK(ConvertToUri("a b%20<\xE9[~]", text));
    EXPECT_STREQ(text.Data(), "a%20b%20%3C%E9[~]");
    // A high surrogate without its partner is written as if DC00 followed, which gives U+1F400; a
    // lone low one becomes three bytes of its own.
    EXPECT_EQ(Utf8(u"\xD83D"
                   u"A\xDC00"),
              "\xF0\x9F\x90\x80"
              "A\xED\xB0\x80");
}

TEST(Charset, AgreesWithIconv)
{
    // iconv has the Greek Delta and a private code of its own where the vendor's table has INCREMENT and U+F8FF.
    const struct {
        const CPdfCharset& charset;
        const char* name;
        // Codes on which the table and iconv differ, with the table's value. They are kept out of
        // iconv's input and checked one by one.
        std::map<uint8_t, char16_t> exceptions;
    } cases[] = {
        {CPdfWinANSICharset::kInstance,
         "CP1252",
         {{0x7F, 0x2022}, {0x81, 0x2022}, {0x8D, 0x2022}, {0x8F, 0x2022}, {0x90, 0x2022}, {0x9D, 0x2022}}},
        {CPdfMacRomanCharset::kInstance, "MACINTOSH", {{0xC6, 0x2206}, {0xF0, 0xF8FF}}},
    };
    for (const auto& [charset, name, exceptions] : cases) {
        std::string codes;
        std::u16string characters;
        for (int code = 0; code < 256; ++code) {
            if (exceptions.contains(code)) {
                EXPECT_EQ(charset.ToUnicode(code), exceptions.at(code));
            } else {
                codes += char(code);
                characters += charset.ToUnicode(code);
            }
        }
        EXPECT_EQ(Utf8(characters), CommandOutput({"iconv", "-f", name, "-t", "UTF-8"}, codes)) << name;
    }
}

TEST(Charset, GlyphNamesStandForTheirCharacters)
{
    const std::pair<const CPdfCharset&, int> cases[] = {{CPdfWinANSICharset::kInstance, 216},
                                                        {CPdfStandardCharset::kInstance, 149},
                                                        {CPdfMacRomanCharset::kInstance, 207}};
    for (const auto& [charset, count] : cases) {
        std::string names;
        std::u16string characters;
        for (int code = 0; code < 256; ++code) {
            if (const char* name = charset.GlyphName(code)) {
                // The spaces part the names for the script, which splits its one input line on
                // them.
                names += name + " "s;
                characters += name == "currency"sv ? u'\u00A4' : charset.ToUnicode(code);  // The euro, in Mac OS Roman.
            }
        }
        const char* script = "import sys, fontTools.agl as a; sys.stdout.buffer.write(''.join(map(a.toUnicode, "
                             "input().split())).encode())";
        EXPECT_EQ(Utf8(characters), CommandOutput({"/usr/bin/python3", "-c", script}, names));
        // Fixes how many codes have names, since a table that had lost some would still agree with
        // fontTools.
        EXPECT_EQ(std::ssize(characters), count);
    }
}

}  // namespace
