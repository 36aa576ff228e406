/*
 * Checks the formatting that goes with copied text: paragraphs and spans, each with properties and
 * the offset in the text where it ends. The first test goes the whole way, from a tagged PDF
 * through the content loading task to GetText. The others fill spans and paragraphs directly, from
 * a run and from structure attributes, without a page. Since entries carry an end and no start,
 * they have to be added in text order, and the last end must equal the length of the text.
 */
#include "core/strings/text.h"
#include "support/check.h"
#include "support/tagged_pdf.h"
#include "support/test_document.h"
#include "text/page_content_task.h"
#include "text/page_text.h"
#include "text/text_formatting.h"

using TFlags = CPdfPage::TLoadContentFlags;
using TFormatting = CPdfTextFormatting;

namespace {

// Executes the loading task in place and takes a reference of its own to the text, as the task is
// released on return. The cast relies on Create having made a task of exactly that class.
// ProcessTags is what brings in the structure that the list test depends on.
CPdfAutoReleasePtr<CPdfText> LoadTaggedText(const std::string& pdf)
{
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    REQUIRE_OK(CPdfLoadPageContentTask::Create(*LoadPage(*OpenDocument(pdf)), {}, nullptr, TPdfPixelFormat::Argb,
                                               TFlags::DrawContent | TFlags::LoadText | TFlags::ReorderText |
                                                   TFlags::ProcessTags,
                                               nullptr, nullptr, nullptr, task));
    REQUIRE_OK(task->Execute());
    return PdfRetain(static_cast<CPdfLoadPageContentTask&>(*task).Text());
}

std::string Utf8(std::u16string_view units)
{
    CPdfAsciiStringBuffer utf8;
    REQUIRE_OK(ConvertToUTF8(units, utf8));
    return std::string(utf8.View());
}

// An absent label and an empty one both give "", so a test that must tell them apart has to look
// at paragraph.label.
std::string Label(const TFormatting::CParagraph& paragraph)
{
    CPdfStringBuffer label;
    return Succeeded(paragraph.GetTextProperty(TFormatting::kLabel, label)) ? Utf8(label.View()) : "";
}

}  // namespace

TEST(TextFormatting, CopiesAListAsParagraphsWithTheirLabels)
{
    CTaggedPdf pdf;
    // An @name stands for the element added under that name, so the list can refer to its items
    // before they exist.
    pdf.Element("list", "L", "root", "/K [@i0 @i1 @i2] /A << /O /List /ListNumbering /Decimal >>");
    const char* const items[] = {"First", "Second", "Third"};
    std::string content;
    std::vector<std::string> owners;
    // Item i uses marked content 2i for its label and 2i + 1 for its body: the second item has 2
    // and 3.
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        pdf.Element("i" + n, "LI", "list", "/K [@l" + n + " @b" + n + "]");
        pdf.Element("l" + n, "Lbl", "i" + n, "/K " + std::to_string(2 * i));
        // The second body is centred and keeps some space above it.
        pdf.Element("b" + n, "LBody", "i" + n,
                    "/K " + std::to_string(2 * i + 1) +
                        (i == 1 ? " /A << /O /Layout /SpaceBefore 6 /TextAlign /Center >>" : ""));
        // The position in this list is the marked content number, so the label must come before
        // the body: owners[2] is "l1" and owners[3] is "b1".
        owners.insert(owners.end(), {"l" + n, "b" + n});
        const std::string y = std::to_string(300 - 20 * i);
        // Labels are set at size 10 and bodies at 12, so that the checks below can tell which of
        // the two a font size came from.
        content += "/Lbl << /MCID " + std::to_string(2 * i) + " >> BDC BT /F1 10 Tf 20 " + y + " Td (" +
                   std::to_string(i + 1) + ".) Tj ET EMC /LBody << /MCID " + std::to_string(2 * i + 1) +
                   " >> BDC BT /F1 12 Tf 40 " + y + " Td (" + items[i] + ") Tj ET EMC\n";
    }
    pdf.SetMarkedContent(owners);
    const CPdfAutoReleasePtr<CPdfText> text = LoadTaggedText(pdf.Build(content, "/K @list", std::string(kMarked)));

    CPdfStringBuffer copied;
    TFormatting formatting;
    // The labels are on the page but not in the copied text; they come back as a property of their
    // paragraphs.
    ASSERT_OK(text->GetText(0, text->CharCount(), copied, formatting));
    EXPECT_EQ(Utf8(copied.View()), "First\nSecond\nThird");

    ASSERT_EQ(formatting.Paragraphs().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const TFormatting::CParagraph& paragraph = *formatting.Paragraphs()[i];
        EXPECT_EQ(Label(paragraph), std::to_string(i + 1) + ". ") << i;  // With the space before the body.
        // The fallback of -1 is no valid value, so a property that was never set fails the check.
        // This matters most for the list level, where 0 is the expected answer.
        EXPECT_EQ(paragraph.GetIntegerProperty(TFormatting::kListNumbering, -1),
                  int32_t(CPdfListAttrs::TNumbering::Decimal));
        EXPECT_EQ(paragraph.GetIntegerProperty(TFormatting::kListLevel, -1), 0);
        ASSERT_TRUE(paragraph.label);
        EXPECT_EQ(paragraph.label->GetRealProperty(TFormatting::kFontSize, 0), 10);
        // Only the second body has layout attributes, so the values 6 and Center must not leak
        // into its neighbours.
        EXPECT_EQ(paragraph.GetRealProperty(TFormatting::kSpaceBefore, 0), i == 1 ? 6 : 0);
        EXPECT_EQ(paragraph.GetIntegerProperty(TFormatting::kAlignment, 0),
                  int32_t(i == 1 ? TFormatting::TAlignment::Center : TFormatting::TAlignment::Start));
    }
    EXPECT_EQ(formatting.Paragraphs().back()->endOffset, int32_t(copied.Length()));
    ASSERT_FALSE(formatting.Spans().empty());
    EXPECT_EQ(formatting.Spans().back()->endOffset, int32_t(copied.Length()));
    EXPECT_EQ(formatting.Spans().front()->GetRealProperty(TFormatting::kFontSize, 0), 12);
    // The runs of the page still include the labels, so the first body is looked up at index 1,
    // after the label "1.".
    EXPECT_EQ(formatting.Spans().front()->GetNameProperty(TFormatting::kFontName), text->Runs()[1]->fontFamily.View());
}

TEST(TextFormatting, KeepsPropertiesInATableByNumber)
{
    TFormatting::CSpan span;
    ASSERT_OK(span.SetIntegerProperty(TFormatting::kAlignment, 1));
    // The table reaches up to the number of the property that was set, and empty places are
    // counted too. An empty place, such as the one for the font name, reads as null.
    EXPECT_EQ(span.PropertyCount(), 13u);
    EXPECT_FALSE(span.GetProperty(TFormatting::kFontName));
    ASSERT_OK(span.SetRealProperty(TFormatting::kAlignment, 2.0));  // The first value goes.
    // Stored as the real number 2.0 and still readable as an integer, because it is whole. The 2.5
    // set next is not, so reading it as an integer gives the fallback.
    EXPECT_EQ(span.GetIntegerProperty(TFormatting::kAlignment, 0), 2);
    ASSERT_OK(span.SetRealProperty(TFormatting::kFontSize, 2.5));
    EXPECT_EQ(span.GetIntegerProperty(TFormatting::kFontSize, -1), -1);
    CPdfStringBuffer text;
    // A property that is not set and one of another type give different errors: NotFound here,
    // InvalidArgument for the font size below, which holds a number.
    EXPECT_EQ(span.GetTextProperty(TFormatting::kLabel, text), TPdfError::NotFound);
    EXPECT_EQ(span.GetTextProperty(TFormatting::kFontSize, text), TPdfError::InvalidArgument);
    // Sets two bits in one call, 64 and 1, and the italic flag must then read as set.
    span.SetFlag(65, true);
    EXPECT_TRUE(span.GetFlag(TFormatting::kItalic));
}

TEST(TextFormatting, StylesSpansAndParagraphsFromRunsAndAttributes)
{
    CPdfTextCharSequence run;
    ASSERT_OK(run.fontName.Set("F2"));
    run.fontSize = 9;
    // Doubles the run's size on the page. Without a scale the span keeps the plain font size of 9;
    // with a scale of 1.5 the matrix counts as well, giving 2 * 9 * 1.5 = 27.
    run.matrix = CPdfMatrix::Scaling(2, 2);
    const struct {
        double weight;
        bool isScaled;
        bool isBold;
        double size;
    } runs[] = {{700, false, true, 9}, {400, false, false, 9}, {400, true, false, 2 * 9 * 1.5}};
    for (const auto& [weight, isScaled, isBold, size] : runs) {
        TFormatting formatting;
        if (isScaled)
            formatting.SetScale(1.5);
        run.weight = weight;
        ASSERT_OK(formatting.AddRunSpan(run, nullptr, 4));
        const TFormatting::CSpan& span = *formatting.Spans()[0];
        EXPECT_EQ(span.GetFlag(TFormatting::kBold), isBold) << weight;
        EXPECT_DOUBLE_EQ(span.GetRealProperty(TFormatting::kFontSize, 0), size);
        EXPECT_EQ(span.GetNameProperty(TFormatting::kFontName), "F2");
    }

    // Names are matched whole and with their case: "Centered" and "center" are unknown and fall
    // back to Start.
    const struct {
        std::string_view textAlign;
        TFormatting::TAlignment alignment;
    } aligns[] = {{"Center", TFormatting::TAlignment::Center},
                  {"Centered", TFormatting::TAlignment::Start},
                  {"center", TFormatting::TAlignment::Start},
                  {"End", TFormatting::TAlignment::End}};
    for (const auto& [textAlign, alignment] : aligns) {
        // Made anew for each case, since Add takes the pointer over.
        auto layout = PdfMake<CPdfLayoutAttrs>();
        ASSERT_OK(layout->textAlign.Set(textAlign));
        // Set in every case, to show that an unknown alignment name does not cost the paragraph
        // its other attributes.
        layout->startIndent = 12;
        CPdfStructAttrsSet attributes;
        attributes.Add(std::move(layout));
        TFormatting formatting;
        ASSERT_OK(formatting.EndParagraph(&attributes, {}, 3));
        // The argument is a length, not an offset: after 3 units and then 2, the second paragraph
        // ends at 5.
        ASSERT_OK(formatting.EndParagraph(&attributes, {}, 2));
        const TFormatting::CParagraph& paragraph = *formatting.Paragraphs()[1];
        EXPECT_EQ(paragraph.endOffset, 5);
        EXPECT_EQ(paragraph.GetIntegerProperty(TFormatting::kAlignment, -1), int32_t(alignment)) << textAlign;
        EXPECT_EQ(paragraph.GetRealProperty(TFormatting::kStartIndent, 0), 12);
        EXPECT_FALSE(paragraph.label);  // No list around it.
        EXPECT_FALSE(paragraph.GetProperty(TFormatting::kListNumbering));
    }
}
