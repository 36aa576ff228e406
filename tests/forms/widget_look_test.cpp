// What other programs read and draw of the appearances that widgets write, with "NeedAppearances" off so that they
// must use ours.

#include "forms/widget_annotation.h"
#include "forms/widget_page.h"
#include "support/check.h"
#include "support/command.h"
#include "support/picture.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

struct TWord {
    std::string text;
    CPdfRect box;  ///< In default user space, y up.
};

/// The words that pdftotext finds on the first page, which is 300 points high.
std::vector<TWord> Words(const CTempDir& dir, const std::string& pdf)
{
    const std::string html = CommandOutput({"pdftotext", "-bbox", dir.Write("typed.pdf", pdf), "-"});
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<TWord> words;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back(
            {(*it)[5],
             {std::stod((*it)[1]), 300 - std::stod((*it)[4]), std::stod((*it)[3]), 300 - std::stod((*it)[2])}});
    return words;
}

CPdfWidgetAnnotation& WidgetAt(CPdfPage& page, size_t index)
{
    CPdfPage::TAnnotations annotations;
    REQUIRE_OK(page.GetAnnotations(annotations));
    if (index >= annotations.Size())
        throw std::runtime_error("no widget at " + std::to_string(index));
    return static_cast<CPdfWidgetAnnotation&>(*annotations[index]);  // The page keeps it.
}

void Type(CPdfDocument& document, CPdfWidgetAnnotation& widget, std::u16string_view text)
{
    REQUIRE_OK(widget.Focus());
    size_t caret = 0;
    REQUIRE_OK(widget.Replace(0, widget.ContentLength(), text, caret));
    REQUIRE_OK(document.ClearFocus());
}

}  // namespace

TEST(WidgetLook, OtherReadersFindTypedTextInsideTheWidgetAsItsFieldLaysItOut)
{
    const struct {
        std::string entries;
        std::u16string typed;
        CPdfRect rect;
    } fields[] = {
        {"/FT /Tx /T (comb) /Ff 16777216 /MaxLen 5", u"abcde", {20, 250, 220, 280}},
        {"/FT /Tx /T (notes) /Ff 4096", u"alpha beta gamma delta epsilon", {20, 130, 120, 220}},
        {"/FT /Tx /T (right) /Q 2", u"end", {200, 190, 380, 220}},
        {"/FT /Tx /T (secret) /Ff 8192", u"hunter", {200, 100, 380, 130}},
    };
    std::string lines;
    for (const auto& field : fields) {
        const CPdfRect& r = field.rect;
        lines += field.entries + " /Rect [" + std::to_string(r.left) + " " + std::to_string(r.bottom) + " " +
                 std::to_string(r.right) + " " + std::to_string(r.top) + "]\n";
    }
    const CPdfDocumentPtr document = OpenEditableDocument(WidgetPage(lines));
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    for (size_t i = 0; i < std::size(fields); ++i)
        Type(*document, WidgetAt(*page, i), fields[i].typed);
    CTempDir dir;
    const std::vector<TWord> words = Words(dir, SavedBytes(*document));
    document->Close(false);

    const auto inside = [&](const CPdfRect& rect) {
        std::vector<TWord> found;
        for (const TWord& word : words)
            if (rect.Contains(word.box.LowerLeft()) && rect.Contains(word.box.UpperRight()))
                found.push_back(word);
        return found;
    };
    size_t placed = 0;
    for (const auto& field : fields)
        placed += inside(field.rect).size();
    EXPECT_EQ(placed, words.size()) << "every word lies inside its widget";

    // One character in each of the five cells.
    const std::vector<TWord> comb = inside(fields[0].rect);
    ASSERT_EQ(comb.size(), 5u);
    for (size_t cell = 0; cell < 5; ++cell) {
        EXPECT_EQ(comb[cell].text, std::string(1, char('a' + cell)));
        const double middle = (comb[cell].box.left + comb[cell].box.right) / 2;
        EXPECT_GT(middle, 20 + 40.0 * cell) << cell;
        EXPECT_LT(middle, 20 + 40.0 * (cell + 1)) << cell;
    }

    // Wrapped onto lines that follow each other downwards.
    const std::vector<TWord> notes = inside(fields[1].rect);
    ASSERT_EQ(notes.size(), 5u);
    std::set<double> baselines;
    for (const TWord& word : notes)
        baselines.insert(word.box.bottom);
    EXPECT_GE(baselines.size(), 2u);
    EXPECT_GT(notes.front().box.bottom, notes.back().box.bottom);

    // Against the right edge, inside the border and its padding.
    const std::vector<TWord> right = inside(fields[2].rect);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].text, "end");
    EXPECT_GT(right[0].box.right, 380 - 6);

    // The password field shows something in place of each character, never the characters.
    const std::vector<TWord> secret = inside(fields[3].rect);
    ASSERT_FALSE(secret.empty());
    for (const TWord& word : words)
        EXPECT_EQ(word.text.find("hunter"), std::string::npos) << word.text;
}

TEST(WidgetLook, OtherRenderersShowTheColoursAndACheckMarkOnlyWhenOn)
{
    // A text field, and check boxes with the default mark and with a caption stored as U+2714.
    const CPdfDocumentPtr document = OpenEditableDocument(
        WidgetPage("/FT /Tx /T (name) /Rect [20 200 90 230] /V (x)\n/FT /Btn /T (plain) /Rect [100 200 130 230] /V "
                   "/Off /AS /Off\n/FT /Btn /T (heavy) /Rect [150 200 180 230] /V /Off /AS /Off"));
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    ASSERT_OK(WidgetAt(*page, 2).SetNormalCaption(u"\u2714"));
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_OK(WidgetAt(*page, i).SetBackgroundColorRGB(0xFFFF00));
        ASSERT_OK(WidgetAt(*page, i).SetBorderColorRGB(0x0000FF));
        ASSERT_OK(WidgetAt(*page, i).Serialize());
    }
    const CPicture off = DrawWithPdftoppm(SavedBytes(*document));
    for (size_t i : {1, 2}) {
        ASSERT_OK(WidgetAt(*page, i).SetIsChecked(true));
        ASSERT_OK(WidgetAt(*page, i).Serialize());
    }
    const CPicture on = DrawWithPdftoppm(SavedBytes(*document));
    document->Close(false);

    // Pixels inside the border and away from the text's left show the background, the edge the border.
    for (const int left : {20, 100, 150}) {
        EXPECT_LE(ColorDistance(off.At(left + 25, 75), 0xFFFFFF00), 8) << left << " yellow background";
        EXPECT_LE(ColorDistance(off.At(left, 85), 0xFF0000FF), 8) << left << " blue border";
    }
    for (const int left : {100, 150}) {
        // Within the border: 28 by 28 pixels at 72 dots an inch.
        const auto yellow = [&](const CPicture& picture) {
            return picture.Cropped(left + 1, 71, 28, 28).Count(0xFFFFFF00);
        };
        EXPECT_EQ(yellow(off), 28 * 28) << left << " no mark when off";
        EXPECT_LT(yellow(on), 28 * 28 - 20) << left << " a mark when on";
    }
}

TEST(WidgetLook, EveryFontThatAnAppearanceNamesIsInItsResources)
{
    // The default appearance names the form's "/Helv"; each option line, cell and caption must find it too.
    const CPdfDocumentPtr document = OpenEditableDocument(
        WidgetPage("/FT /Ch /T (combo) /Ff 131072 /Opt [(one) (two) (three)] /V (two) /Rect [20 250 120 270]\n"
                   "/FT /Ch /T (edit) /Ff 393216 /Opt [(8) (12) [(ap) (Apple)]] /V (8) /Rect [140 250 240 270]\n"
                   "/FT /Ch /T (list) /Opt [(red) (green) (blue)] /V (green) /Rect [20 180 120 240]\n"
                   "/FT /Ch /T (many) /Ff 2097152 /Opt [(a) (b) (c)] /V [(a) (c)] /Rect [140 180 240 240]\n"
                   "/FT /Tx /T (name) /V (text) /Rect [20 140 120 160]\n"
                   "/FT /Tx /T (comb) /Ff 16777216 /MaxLen 4 /V (abcd) /Rect [140 140 240 160]\n"
                   "/FT /Btn /T (push) /Ff 65536 /MK << /CA (Go) >> /Rect [20 100 120 120]"));
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    Type(*document, WidgetAt(*page, 1), u"Apple");
    for (size_t i = 0; i < 7; ++i) {
        ASSERT_OK(WidgetAt(*page, i).SetBackgroundColorRGB(0xFFFF00));  // Each writes its appearance anew.
        ASSERT_OK(WidgetAt(*page, i).Serialize());
    }
    CTempDir dir;
    const TCommandResult drawn =
        RunCommand({"pdftoppm", "-r", "36", "-l", "1", dir.Write("page.pdf", SavedBytes(*document))});
    document->Close(false);
    EXPECT_EQ(drawn.exitCode, 0);
    EXPECT_EQ(drawn.errors, "");
}
