/*
 * Tests the layout that generates form field appearances, mostly by its visible result.
 * TAppearance builds a layout from a default appearance string, and its Page method commits the
 * layout as a form and saves a one-page document that draws it. Draw renders those bytes with
 * pdftoppm, and Inked finds where the marks lie, so the tests that look at pixels or extracted
 * text need the Poppler command line tools. The remaining checks ask the layout directly about
 * options, default styles and the undoing of failed edits.
 */
#include "layout/variable_text_layout.h"

#include "document/document.h"
#include "richtext/style.h"
#include "support/check.h"
#include "support/command.h"
#include "support/picture.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

using enum TPdfError;
using TLayout = CPdfVariableTextLayout;

namespace {

struct TAppearance {
    // Declared before layout, so that the layout is destroyed first, while its document still
    // exists.
    CPdfDocumentPtr document = CreateDocument();
    CPdfAutoReleasePtr<TLayout> layout;

    TAppearance(uint32_t flags, CPdfRect box, int32_t rotation = 0, std::string_view appearance = "0 0 1 rg",
                double editHeight = 0)
    {
        CPdfContentElementPtr elements;
        REQUIRE_OK(CPdfContentStreamElement::Parse(*document, appearance, elements));
        CPdfRichTextStyle style;
        // Runs before Create because it may rewrite the elements, turning a negative font size
        // into 0, and the layout should get them in that form.
        REQUIRE_OK(TLayout::GetDefaultStyle(*document, elements, nullptr, style));
        REQUIRE_OK(TLayout::Create(*document, flags, editHeight, rotation, elements, style, nullptr, layout));
        REQUIRE_OK(layout->SetBoundingBox(box));
    }

    /// The appearance committed and drawn as the only thing on a page of the box's size.
    std::string Page()
    {
        CPdfObjectIdentifier form;
        REQUIRE_OK(layout->Commit(std::nullopt, form));
        CPdfObjectIdentifier contents;
        REQUIRE_OK(document->AddObject(*CPdfDictionary::Create(), AsBytes("/X0 Do"), contents));
        const CPdfDictionaryPtr page = CPdfDictionary::Create();
        const CPdfDictionaryPtr resources = CPdfDictionary::Create();
        const CPdfDictionaryPtr forms = CPdfDictionary::Create();
        REQUIRE_OK(forms->SetValueEx("X0", form));
        REQUIRE_OK(resources->SetValueEx("XObject", forms.Ptr()));
        REQUIRE_OK(page->SetValueEx("Type", CPdfName("Page")));
        // The page is exactly as large as the layout's box, so positions in the drawn picture can
        // be compared with positions in the box.
        REQUIRE_OK(page->SetValueEx("MediaBox", CPdfArray::Create(layout->BoundingBox()).Ptr()));
        REQUIRE_OK(page->SetValueEx("Contents", contents));
        REQUIRE_OK(page->SetValueEx("Resources", resources.Ptr()));
        REQUIRE_OK(document->InsertPages(0, *page, 1, {}, TPdfLabelsOfNewPages::FollowingRange));
        return SavedBytes(*document);
    }

    std::string Content()
    {
        CPdfAsciiStringBuffer content;
        REQUIRE_OK(layout->WriteContent(content));
        return std::string(content.View());
    }
};

/// Draws the page with pdftoppm, which must not complain.
CPicture Draw(const std::string& pdf)
{
    const CTempDir directory;
    // At 72 dpi one pixel is one point, which lets the tests use box coordinates as pixel
    // coordinates. Without an output name, pdftoppm writes the picture to standard output.
    const TCommandResult drawn = RunCommand({"pdftoppm", "-r", "72", directory.Write("page.pdf", pdf)});
    EXPECT_EQ(drawn.errors, "");
    return CPicture::FromPnm(drawn.output);
}

/// The box of the pixels that are not white, in picture rows from the top.
CPdfRect Inked(const CPicture& picture)
{
    // Starts inverted, so a blank picture returns left > right, which callers catch with
    // ASSERT_LT. As rows count downwards, bottom ends up as the uppermost inked row and top as the
    // lowest one.
    CPdfRect box{1e9, 1e9, -1, -1};
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (ColorDistance(picture.At(x, y), CPicture::kWhite) > 64)
                box = {std::min(box.left, double(x)), std::min(box.bottom, double(y)), std::max(box.right, double(x)),
                       std::max(box.top, double(y))};
    return box;
}

}  // namespace

TEST(VariableTextLayout, TextRunsFromTheCornerThatTheRotationMakesItsTopLeft)
{
    struct TCase {
        int32_t rotation;
        CPdfRect box;
        // True when the ink is wider than it is tall, so it holds for 180 degrees as well as for
        // 0.
        bool isUpright;
        bool nearLeft;  // Where the first line lies: the left half of the picture, or its top half.
        bool nearTop;
    };
    const TCase cases[] = {{0, {0, 0, 120, 40}, true, true, true},
                           {90, {0, 0, 40, 120}, false, true, false},
                           {180, {0, 0, 120, 40}, true, false, false},
                           {270, {0, 0, 40, 120}, false, false, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.rotation);
        TAppearance test(TLayout::kTextContent, c.box, c.rotation, "/Helv 12 Tf 0 0 1 rg");
        ASSERT_OK(test.layout->Replace(0, 0, u"Hello"));
        const std::string content = test.Content();
        // A search backwards from position 0 can match only at the very start, so the content has
        // to open with the marked-content operator.
        EXPECT_EQ(content.rfind("/Tx BMC\n", 0), 0u) << content;
        EXPECT_EQ(content.find("/Helv"), std::string::npos) << "names a font that the resources lack";

        const CPicture picture = Draw(test.Page());
        const CPdfRect ink = Inked(picture);
        ASSERT_LT(ink.left, ink.right);
        EXPECT_EQ(ink.right - ink.left > ink.top - ink.bottom, c.isUpright);
        const double midX = (ink.left + ink.right) / 2;
        const double midY = (ink.bottom + ink.top) / 2;
        // Only the position along the reading direction is compared: left or right for horizontal
        // text, upper or lower half for vertical text. At 90 degrees, for example, the text starts
        // at the bottom and runs upwards.
        if (c.isUpright)
            EXPECT_EQ(midX < picture.Width() / 2.0, c.nearLeft);
        else
            EXPECT_EQ(midY < picture.Height() / 2.0, c.nearTop);
        // Black, grey and white have equal red and blue channels, so only text that really took
        // the colour from "0 0 1 rg" passes.
        const auto isBlue = [](uint32_t argb) { return (argb & 0xFF) > ((argb >> 16) & 0xFF) + 64; };
        EXPECT_TRUE(std::ranges::any_of(picture.Pixels(), isBlue)) << "the default appearance's colour";
    }
}

TEST(VariableTextLayout, BorderEffectsPaintTheirColours)
{
    struct TCase {
        TLayout::TBorderEffect effect;
        int inset;  // From the corners: the frame is 4 wide, and bevels lie inside it.
        uint32_t upperLeft;
        uint32_t lowerRight;
    };
    const TCase cases[] = {{TLayout::kFlat, 2, 0xFFFF0000, 0xFFFF0000},
                           {TLayout::kInset, 5, 0xFF505050, 0xFFA0A0A0},
                           {TLayout::kBeveled, 5, 0xFFFFFFFF, 0xFF7F7F7F},
                           {TLayout::kUnderline, 5, 0xFFFFFFFF, 0xFFFF0000}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.effect);
        TAppearance test(TLayout::kTextContent, {0, 0, 100, 40});
        ASSERT_OK(test.layout->SetBorderColor(0xFF0000));
        ASSERT_OK(test.layout->SetBorder(4, {}, c.effect));
        // 84 is 100 - 2 * 8: each side gives up twice the border width of 4, for the flat and
        // underlined borders as well as for those with a bevel.
        EXPECT_EQ(test.layout->TextAreaWidth(), 84);
        const CPicture picture = Draw(test.Page());
        const uint32_t upperLeft = picture.At(c.inset, c.inset);
        // The last pixel of the 100 by 40 picture is (99, 39), so an inset of 5 samples (94, 34).
        // For the underline, that point must be red while the matching one at the upper left stays
        // white.
        const uint32_t lowerRight = picture.At(99 - c.inset, 39 - c.inset);
        EXPECT_LE(ColorDistance(upperLeft, c.upperLeft), 2) << std::hex << upperLeft;
        EXPECT_LE(ColorDistance(lowerRight, c.lowerRight), 2) << std::hex << lowerRight;
    }
    TAppearance test(TLayout::kTextContent, {0, 0, 100, 40});
    EXPECT_EQ(test.layout->SetBorder(-1, {}, TLayout::kFlat), InvalidArgument);
}

TEST(VariableTextLayout, CombPutsEachGlyphAtItsCellCentre)
{
    TAppearance test(TLayout::kTextContent, {0, 0, 100, 30}, 0, "0 g");
    // Five cells of 20 fill the box width of 100, one for each letter.
    ASSERT_OK(test.layout->SetCombCellWidth(20));
    ASSERT_OK(test.layout->Replace(0, 0, u"IIIII"));
    const CPicture picture = Draw(test.Page());
    // Each "I" is one stem: its inked columns centre in its cell of 20.
    for (int cell = 0; cell < 5; ++cell) {
        const CPicture column = picture.Cropped(cell * 20, 0, 20, 30);
        const CPdfRect ink = Inked(column);
        ASSERT_LT(ink.left, ink.right) << cell;
        // Coordinates are relative to the cropped cell, whose columns run from 0 to 19, so its
        // centre is at 9.5.
        EXPECT_NEAR((ink.left + ink.right) / 2, 9.5, 1.5) << cell;
    }
}

TEST(VariableTextLayout, PasswordShowsOnlyStars)
{
    TAppearance test(TLayout::kTextContent, {0, 0, 150, 30});
    ASSERT_OK(test.layout->Replace(0, 0, u"secret"));
    // Set after the text, so characters that are already there must be masked too.
    ASSERT_OK(test.layout->SetPassword(true));
    const CTempDir directory;
    const std::string text = CommandOutput({"pdftotext", directory.Write("page.pdf", test.Page()), "-"});
    // pdftotext ends a page with a form feed, so the text is cut at the first line or page end.
    // Six letters must give six stars.
    EXPECT_EQ(text.substr(0, text.find_first_of("\n\f")), "******");
}

TEST(VariableTextLayout, ListHighlightsTheSelectedOptions)
{
    TAppearance test(TLayout::kOptionContent, {0, 0, 100, 60}, 0, "/Helv 10 Tf 0 g");
    const std::u16string_view options[] = {u"one", u"two\nlines", u"three", u"four", u"five", u"six"};
    ASSERT_OK(test.layout->SetOptions(options));
    // The line break inside the second option must not start a paragraph of its own, or paragraph
    // numbers would no longer match option numbers.
    EXPECT_EQ(test.layout->OptionBlock()->ParagraphCount(), 6u);
    CPdfStringBuffer second;
    // The second option starts at 4, after the three letters of "one" and one paragraph separator.
    // Its 9 characters show the line break turned into a space.
    ASSERT_OK(test.layout->OptionBlock()->GetText(4, 9, second));
    EXPECT_EQ(second.View(), u"two lines");

    CPdfSet<uint64_t> selected;
    ASSERT_OK(selected.Insert(1));
    ASSERT_OK(test.layout->SetSelectedOptions(selected));
    CPdfQuadrilateral box;
    // Measured before any scrolling; the picture is compared with this box further down.
    ASSERT_OK(test.layout->GetOptionBox(1, box));
    EXPECT_EQ(test.layout->TopOption(), 0u);
    const uint64_t bottom = test.layout->BottomOption();
    EXPECT_LT(bottom, 5u) << "six options of 10 pt do not fit in 60";
    ASSERT_OK(test.layout->ScrollToMakeOptionVisible(5));
    EXPECT_EQ(test.layout->BottomOption(), 5u);
    EXPECT_GT(test.layout->TopOption(), 0u);
    // Back to the unscrolled position in which the box was measured, so that the box and the
    // picture agree.
    ASSERT_OK(test.layout->SetOptionScroll({}));

    const CPicture picture = Draw(test.Page());
    const CPdfRect highlighted = CPdfRect::FromCorners(box.corners[0], box.corners[2]);
    // PDF coordinates grow upwards and picture rows downwards: in a picture 60 high, a bottom of
    // 36 gives row 60 - 36 - 1 = 23. Sampling near the lower right corner keeps clear of the
    // option's text.
    const int y = picture.Height() - int(highlighted.bottom) - 1;  // Just inside the box's lower edge.
    EXPECT_LE(ColorDistance(picture.At(int(highlighted.right) - 2, y), 0xFF99C1DA), 2);
    // Options are numbered from 0, so 5 is the last valid index of six.
    EXPECT_EQ(test.layout->GetOptionBox(6, box), InvalidArgument);
}

TEST(VariableTextLayout, DefaultAppearanceGivesTheStyle)
{
    const CPdfDocumentPtr document = CreateDocument();
    struct TCase {
        std::string_view appearance;
        uint32_t color;
        double size;
    };
    // A size of 0 stays 0, a negative one becomes 0, and a string without Tf gives 10. Colour
    // components are limited to 0 to 1 before scaling, so "2 -1 0.5" becomes FF, 00 and 80, where
    // 0.5 * 255 = 127.5 rounds up. CMYK without any ink is white.
    const TCase cases[] = {{"/Helv 0 Tf 0 g", 0x000000, 0},
                           {"/Helv -3 Tf 0.5 g", 0x808080, 0},
                           {"1 0 0 rg", 0xFF0000, 10},
                           {"0 0 0 0 k /X 9 Tf", 0xFFFFFF, 9},
                           {"2 -1 0.5 rg", 0xFF0080, 10}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.appearance);
        CPdfContentElementPtr elements;
        ASSERT_OK(CPdfContentStreamElement::Parse(*document, c.appearance, elements));
        CPdfRichTextStyle style;
        ASSERT_OK(TLayout::GetDefaultStyle(*document, elements, nullptr, style));
        EXPECT_EQ(style.GetColor(), c.color);
        EXPECT_EQ(style.GetFontSize()->value, c.size);
    }
    CPdfContentElementPtr elements;
    ASSERT_OK(CPdfContentStreamElement::Parse(*document, "/Helv -3 Tf", elements));
    CPdfRichTextStyle base;
    ASSERT_OK(base.SetFontFamily("Courier"));
    CPdfRichTextStyle style;
    ASSERT_OK(TLayout::GetDefaultStyle(*document, elements, &base, style));
    // The font family comes from the base style, although the appearance string names /Helv.
    EXPECT_EQ(std::string(style.FontFamily()[0]), "Courier");
    CPdfAsciiStringBuffer rewritten;
    ASSERT_OK(elements->Serialize(rewritten));
    // The parsed elements themselves were changed: GetDefaultStyle wrote the corrected size of 0
    // back into the Tf operator.
    EXPECT_EQ(rewritten.View(), "/Helv 0 Tf\n");

    CPdfAutoReleasePtr<TLayout> layout;
    // The 45 is the rotation, which is not a quarter turn; the 0 before it is the edit height.
    EXPECT_EQ(TLayout::Create(*document, TLayout::kTextContent, 0, 45, nullptr, style, nullptr, layout),
              InvalidArgument);
}

TEST(VariableTextLayout, AFailedEditPutsBackExactlyWhatWasThere)
{
    TAppearance test(TLayout::kTextContent, {0, 0, 300, 200}, 0, "/Helv 12 Tf 0 g");
    TLayout& layout = *test.layout;
    CPdfRichTextElementPtr rich;
    // The text mixes alignment, nested spans, a dir attribute, line breaks, and both p and div
    // elements, so a restore that loses any of this structure shows up in the serialized XHTML.
    REQUIRE_OK(PdfParseRichText(
        AsBytes(std::string_view(R"(<body xmlns="http://www.w3.org/1999/xhtml"><p style="text-align:center">one )"
                                 R"(<span style="font-weight:bold" dir="ltr">two<br/>three</span> four</p>)"
                                 R"(<p>five<span style="color:#ff0000">six</span></p><div>seven<br/>eight</div>)"
                                 R"(</body>)")),
        rich));
    REQUIRE_OK(layout.SetRichText(*rich));
    const auto xhtml = [&] {
        CPdfAsciiStringBuffer out;
        CPdfRichTextElement* root = nullptr;
        REQUIRE_OK(layout.TextBlock()->GetRichTextRoot(root));
        REQUIRE_OK(root->Extension().Serialize(out));
        return std::string(out.View());
    };
    const std::string text = xhtml();
    const std::string content = test.Content();
    const size_t total = layout.TextBlock()->ContentLength();
    // The style case covers characters 1 to 30, the furthest any fixed range below reaches, so the
    // text needs at least 31.
    ASSERT_GE(total, 31u);

    CPdfRichTextStyle red;
    // Neither this colour nor italics occurs in the parsed text, so applying the style is bound to
    // change the XHTML.
    REQUIRE_OK(red.Parse("color: #00ff00; font-style: italic"));
    const struct {
        const char* name;
        size_t offset, length;
        std::function<TPdfError()> edit;
    } cases[] = {
        {"a key press at the end", total, 0, [&] { return layout.Replace(total, 0, u"x"); }},
        {"breaks typed inside a span", 6, 3, [&] { return layout.Replace(6, 3, u"X\nY\r\nZ"); }},
        {"a removal across paragraph elements", 5, 20, [&] { return layout.Replace(5, 20, u""); }},
        {"a style across spans", 1, 30, [&] { return layout.Format(1, 30, red); }},
        {"the whole text", 0, total, [&] { return layout.Replace(0, total, u"new\ntext"); }},
    };
    // The cases share one layout, and their offsets hold only because each edit is undone
    // completely before the next one starts.
    for (const auto& [name, offset, length, edit] : cases) {
        // EditText gets the range that the edit will touch, and has to undo the edit when the
        // callback returns an error. The callback lets a real edit succeed and then reports
        // NoMemory, which must also come back as the answer.
        const TPdfError answer = layout.EditText(offset, length, [&] {
            PDF_TRY(edit());
            EXPECT_NE(xhtml(), text) << name;  // The edit took effect before it failed.
            return TPdfError::NoMemory;
        });
        EXPECT_EQ(answer, NoMemory) << name;
        EXPECT_EQ(xhtml(), text) << name;
        // Comparing the generated content as well shows that the layout, and not just the rich
        // text tree, is back as it was.
        EXPECT_EQ(test.Content(), content) << name;
        EXPECT_EQ(layout.TextBlock()->ContentLength(), total) << name;
    }

    // A key press at the end of many lines copies its own line, not the text.
    std::u16string lines;
    for (int k = 0; k < 1000; ++k)
        lines += u"a line of text\n";
    // The previous edits were all undone, so total still covers the whole text.
    REQUIRE_OK(layout.Replace(0, total, lines));
    TLayout::TTextState state;
    REQUIRE_OK(layout.SaveText(layout.TextBlock()->ContentLength(), 0, state));
    // A null root means that the whole tree was not saved; at most two nodes are enough, however
    // many lines come before the end.
    EXPECT_FALSE(state.root);
    EXPECT_LE(state.nodes.Size(), 2u);
}
