// The form used from two threads at once: one draws the page with its widgets while the other adds fields and types.
// Run under the thread sanitizer, this finds races between the form's, the page's and the document's locks.

#include "forms/form.h"
#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "forms/widget_page.h"
#include "support/check.h"
#include "support/picture.h"
#include "support/render.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

/// Draws the page with its annotations; the first error that the engine answers, or None.
TPdfError Draw(CPdfPage& page)
{
    double width = 0, height = 0;
    page.GetContentSize(width, height);
    CPdfMatrix matrix;
    PDF_TRY(page.MakeTransformMappingContentToRect(matrix, 0, 0, width, height));
    CPicture picture{int(width), int(height)};
    using enum CPdfPage::TLoadContentFlags;
    return page.LoadBitmap(matrix, PdfMake<CPictureBitmap>(picture), TPdfPixelFormat::Argb, {},
                           DrawContent | DrawAnnotations);
}

/// Adds a field with its invisible widget, types into the page's text widget and pushes the edit.
TPdfError AddAndType(CPdfDocument& document, CPdfPage& page, std::u16string_view text)
{
    CPdfAutoReleasePtr<CPdfFormField> added;
    PDF_TRY(document.Form()->AddInvisibleField(page, TPdfFieldType::Text, added));
    CPdfPage::TAnnotations annotations;
    PDF_TRY(page.GetAnnotations(annotations));
    auto& widget = static_cast<CPdfWidgetAnnotation&>(*annotations[0]);  // The text field; new widgets come after.
    PDF_TRY(widget.Focus());
    size_t caret = 0;
    PDF_TRY(widget.Replace(0, widget.ContentLength(), text, caret));
    PDF_TRY(document.ClearFocus());
    PDF_TRY(page.Serialize());
    return document.PushState();
}

}  // namespace

TEST(FormThreads, DrawingThePageWhileFieldsAreAddedAndTypedInto)
{
    constexpr int kEdits = 12;
    const CPdfDocumentPtr document = OpenEditableDocument(
        WidgetPage("/FT /Tx /T (name) /Rect [100 200 300 230] /V (old)\n/FT /Btn /T (box) /Rect [100 100 130 130] "
                   "/V /Off /AS /Off /MK << /BG [1 1 0] >>"));
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    const CPdfAutoReleasePtr<CPdfPage> other = LoadPage(*document);  // Follows what the edits write.

    std::atomic<bool> editing = true;
    std::atomic<int> draws = 0;
    TPdfError drawError = TPdfError::None;
    std::thread drawer([&] {
        while (editing && drawError == TPdfError::None) {
            drawError = Draw(draws % 2 ? *page : *other);
            ++draws;
        }
    });
    TPdfError editError = TPdfError::None;
    for (int edit = 0; edit < kEdits && editError == TPdfError::None; ++edit)
        editError = AddAndType(*document, *page, u"edit " + std::u16string(1, char16_t(u'a' + edit)));
    editing = false;
    drawer.join();

    EXPECT_EQ(drawError, TPdfError::None);
    EXPECT_EQ(editError, TPdfError::None);
    EXPECT_GT(draws, 0);
    CPdfForm::TFields fields;
    ASSERT_OK(document->Form()->GetTerminalFields(fields));
    EXPECT_EQ(fields.Size(), 2u + kEdits);
    CPdfStringBuffer value;
    ASSERT_OK(static_cast<CPdfTextFormField&>(*fields[0]).GetValue(value));
    EXPECT_EQ(value.View(), u"edit " + std::u16string(1, char16_t(u'a' + kEdits - 1)));
    CPdfPage::TAnnotations annotations;
    ASSERT_OK(other->GetAnnotations(annotations));
    EXPECT_EQ(annotations.Size(), 2u + kEdits) << "the other page object sees the new widgets";
    document->Close(false);
}
