// A text field with rich text: what its rich value says is edited, drawn and written back with its styles.

#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "forms/widget_page.h"
#include "support/check.h"
#include "support/command.h"
#include "support/picture.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

// Bit position 26 of the field flags, 1 << 25, kept as decimal text because it is spliced into the
// PDF source.
constexpr std::string_view kRichTextFlag = "33554432";

// Keeps the document beside its page. Members are destroyed in reverse order, so the page goes
// before the document it was loaded from.
struct TField {
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;

    CPdfWidgetAnnotation& Widget() const
    {
        CPdfPage::TAnnotations annotations;
        REQUIRE_OK(page->GetAnnotations(annotations));
        return static_cast<CPdfWidgetAnnotation&>(*annotations[0]);  // The page keeps it.
    }

    // Reads the entry from the document's dictionary and not through the field object, so it shows
    // what was really written. The widget and its field share one dictionary here, so the widget's
    // id also leads to "V" and "RV".
    std::string Stored(std::string_view key) const
    {
        CPdfDictionaryPtr dictionary;
        REQUIRE_OK(document->LoadDictionary(Widget().Id(), dictionary));
        CPdfByteString value;
        REQUIRE_OK(dictionary->GetValueEx(key, value));
        return std::string(value);
    }
};

// The rich value goes unescaped into a PDF literal string, so it must hold no backslash and no
// unbalanced parenthesis. The plain value is fixed, so the markup passed in must spell the same
// text, "plain bold ital".
TField RichField(std::string_view richValue)
{
    TField field{OpenEditableDocument(WidgetPage("/FT /Tx /T (rich) /Ff " + std::string(kRichTextFlag) +
                                                 " /V (plain bold ital) /RV (" + std::string(richValue) +
                                                 ") /DA (/Helv 12 Tf 0 g) /Rect [20 200 220 230]")),
                 nullptr};
    // The page can only be loaded once the document is in place, hence the null page in the
    // initializer above.
    field.page = LoadPage(*field.document);
    return field;
}

/// The base fonts that the saved file holds.
std::set<std::string> BaseFonts(CPdfDocument& document)
{
    const CTempDir dir;
    const std::string expanded = dir / "expanded.pdf";
    // Object streams are turned off and the rest is expanded, so that the font dictionaries stand
    // as plain text that the expression below can search.
    CommandOutput(
        {"qpdf", "--qdf", "--object-streams=disable", dir.Write("typed.pdf", SavedBytes(document)), expanded});
    const std::string bytes = ReadFile(expanded);
    std::set<std::string> fonts;
    // The class takes "+" and "-" too, since a name can carry a subset prefix or a style suffix,
    // as in "ABCDEF+Name-Bold".
    const std::regex baseFont(R"(/BaseFont /([A-Za-z0-9+-]+))");
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), baseFont); it != std::sregex_iterator(); ++it)
        fonts.insert((*it)[1]);
    return fonts;
}

TEST(RichValue, TypingKeepsTheStylesOfTheRichValueAndDrawsThem)
{
    // The same text in two notations, elements and CSS spans. Each must come back in the notation
    // it had, and the typed "!" must join the italic run that it follows.
    const struct {
        std::string_view richValue;
        std::vector<std::string_view> kept;
    } cases[] = {
        {"<p>plain <b>bold</b> <i>ital</i></p>", {"<b>bold</b>", "<i>ital!</i>"}},
        {"<body xmlns=\"http://www.w3.org/1999/xhtml\"><p>plain <span style=\"font-weight:bold\">bold</span> "
         "<span style=\"font-style:italic\">ital</span></p></body>",
         {"<span style=\"font-weight:bold\">bold</span>", "<span style=\"font-style:italic\">ital!</span>"}},
    };
    for (const auto& [richValue, kept] : cases) {
        // Focus and commit without an edit change nothing.
        const TField untouched = RichField(richValue);
        // Nothing is typed between gaining and losing the focus, so the stored string must stay
        // equal to the input byte for byte, not merely in meaning.
        ASSERT_OK(untouched.Widget().Focus());
        ASSERT_OK(untouched.document->ClearFocus());
        ASSERT_OK(untouched.document->PushState());
        EXPECT_EQ(untouched.Stored("RV"), richValue);

        const TField field = RichField(richValue);
        ASSERT_OK(field.Widget().Focus());
        size_t caret = 0;
        // The content is 15 characters long, so this replaces nothing at offset 15: an insertion
        // at the very end.
        ASSERT_OK(field.Widget().Replace(field.Widget().ContentLength(), 0, u"!", caret));
        // The typed text reaches the field when the focus leaves, and the state is pushed before
        // the dictionary is read. Reading earlier would find the old entries.
        ASSERT_OK(field.document->ClearFocus());
        ASSERT_OK(field.document->PushState());
        EXPECT_EQ(field.Stored("V"), "plain bold ital!");
        const std::string written = field.Stored("RV");
        // Only the styled parts are looked for, as the markup around them may be written
        // differently from the input.
        for (const std::string_view part : kept)
            EXPECT_NE(written.find(part), std::string::npos) << part << " in " << written;

        // The form's own Helvetica is in this set as well, but it matches neither pattern below,
        // so a match means that a styled font was added for the drawing.
        const std::set<std::string> fonts = BaseFonts(*field.document);
        // Matches a part of the name, because which bold or italic font gets chosen is not fixed.
        // A slanted face may call itself either italic or oblique.
        const auto any = [&](const char* pattern) {
            return std::ranges::any_of(
                fonts, [&](const std::string& font) { return std::regex_search(font, std::regex(pattern)); });
        };
        EXPECT_TRUE(any("Bold")) << richValue;
        EXPECT_TRUE(any("Italic|Oblique")) << richValue;
    }
}

// A plain value set on a rich-text field becomes its rich value too, in the field's default style: the file would
// otherwise draw the old rich text beside the new value. It is drawn as the same text in a plain field is.
TEST(RichValue, APlainValueReplacesTheRichValueAndIsDrawn)
{
    // Builds, fills and saves the same field each time; only the flags and the rich value differ,
    // so any difference between two results comes from those.
    const auto filled = [](std::string_view flagsAndRichValue) {
        const CPdfDocumentPtr document =
            OpenEditableDocument(WidgetPage("/FT /Tx /T (rich) " + std::string(flagsAndRichValue) +
                                            " /V (Old bold text) /DA (/Helv 12 Tf 0 g) /DS (font: 12pt Helvetica) "
                                            "/Rect [20 150 220 230]"));
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfPage::TAnnotations annotations;
        REQUIRE_OK(page->GetAnnotations(annotations));
        const auto field = static_cast<CPdfWidgetAnnotation&>(*annotations[0]).GetField();
        REQUIRE_OK(static_cast<CPdfTextFormField&>(*field).SetValue(u"New plain text\nand a <second> line"));
        REQUIRE_OK(document->PushState());
        return SavedBytes(*document);
    };
    // 33558528 is 33554432 + 4096: the rich-text flag plus the multiline flag, which the plain
    // field at the end has alone.
    const std::string rich = filled("/Ff 33558528 /RV (<p>Old <b>bold</b> text</p>)");
    const CTempDir dir;
    const std::string path = dir.Write("rich.pdf", rich);
    const std::string shown = CommandOutput({"pdftotext", path, "-"});
    EXPECT_NE(shown.find("New plain text\nand a <second> line"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Old"), std::string::npos) << shown;
    // Reads the stored rich value with an independent library, so a mistake that our writer and
    // reader share would still show.
    const std::string richValue = CommandOutput({"/usr/bin/python3", "-c", R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    print(bytes(pdf.pages[0].Annots[0].RV).decode())
)",
                                                 path});
    // The line break of the value becomes a paragraph boundary, and the angle brackets are escaped
    // so that "<second>" stays text instead of turning into an element.
    EXPECT_NE(richValue.find("<p>New plain text</p><p>and a &lt;second&gt; line</p>"), std::string::npos) << richValue;
    EXPECT_NE(richValue.find("style=\"font"), std::string::npos) << richValue;
    // Rules out both the old word and a bold style left over from the replaced markup.
    EXPECT_EQ(richValue.find("bold"), std::string::npos) << richValue;
    // Multiline is needed on the plain field too, since the value has two lines and the two
    // pictures must be equal.
    EXPECT_EQ(DrawWithPdftoppm(rich), DrawWithPdftoppm(filled("/Ff 4096")));
}

// Half of a surrogate pair and a NUL cannot stand in the rich value, so neither goes into the value either: the two
// keep the same text.
TEST(RichValue, RefusesTypedTextThatTheRichValueCannotHold)
{
    using namespace std::literals;
    // In order: a high surrogate without its low half, a low one without its high half, a NUL and
    // a control character. The "sv" suffix takes the length from the literal; without it "X\0Y"
    // would end after the "X".
    for (const std::u16string_view refused : {u"X\xD83D"sv, u"\xDE00X"sv, u"X\0Y"sv, u"\x01"sv}) {
        const TField field = RichField("<p>plain bold ital</p>");
        ASSERT_OK(field.Widget().Focus());
        size_t caret = 0;
        EXPECT_EQ(field.Widget().Replace(0, 0, refused, caret), TPdfError::InvalidArgument);
        // The refused text must leave no trace, so this goes in at the same offset under the same
        // focus. A tab and a complete surrogate pair are allowed.
        ASSERT_OK(field.Widget().Replace(0, 0, u"X\t\U0001F600", caret));
        ASSERT_OK(field.document->ClearFocus());
        ASSERT_OK(field.document->PushState());
        // U+1F600 needs UTF-16, so the whole value is stored big-endian behind the mark FE FF. The
        // pair is D83D DE00: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits are 0x3D and whose
        // lower ten are 0x200.
        EXPECT_EQ(field.Stored("V"), "\xFE\xFF"
                                     "\0X\0\t\xD8\x3D\xDE\x00\0p\0l\0a\0i\0n\0 \0b\0o\0l\0d\0 \0i\0t\0a\0l"s);
        // The rich value holds the same text, with the tab as it is and the pair as one numeric
        // reference instead of two halves.
        EXPECT_NE(field.Stored("RV").find("X\t&#x1f600;plain bold ital"), std::string::npos) << field.Stored("RV");
    }
}

}  // namespace
