// The field properties that the public API sets through a widget: flags of the field, and the text-field ones that
// the live layout must follow at once.

#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "layout/variable_text_layout.h"
#include "richtext/rich_text.h"

namespace {

constexpr int32_t kAnyField = -1;
constexpr int32_t kText = int32_t(TPdfFieldType::Text);
constexpr int32_t kButton = int32_t(TPdfFieldType::Button);

}  // namespace

TPdfError CPdfWidgetAnnotation::GetFieldFlag(int32_t kind, int32_t mask, bool& value) const
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(kind, field));
    value = field->GetFlag(mask);
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::SetFieldFlag(int32_t kind, int32_t mask, bool value)
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(kind, field));
    return field->SetFlags(mask, value ? mask : 0);
}

TPdfError CPdfWidgetAnnotation::SetFlagAndRecord(int32_t kind, int32_t mask, bool value)
{
    PDF_TRY(SetFieldFlag(kind, mask, value));
    return RecordOnPage();
}

/// Marks the look stale and, when the widget has a live layout, brings it in line with the field.
TPdfError CPdfWidgetAnnotation::RefreshLayout(TApply apply)
{
    const CPdfAutoSyncLock lock(Lock());
    InvalidateAppearance();
    PDF_TRY(EnsureTextLayout());
    return m_layout ? (this->*apply)() : TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::ApplyPassword()
{
    return m_layout->SetPassword(m_field->GetFlag(CPdfFormField::kPassword));
}

TPdfError CPdfWidgetAnnotation::ApplyMultiline()
{
    PDF_TRY(m_layout->SetWordWrap(m_field->GetFlag(CPdfFormField::kMultiline)));
    if (m_autoFontSize)
        PDF_TRY(ApplyAutoFontSize());
    if (!m_layout)
        return TPdfError::AccessDenied;
    PDF_TRY(m_layout->SetTextScroll({0, 0}));
    PDF_TRY(m_layout->UpdateTextPosition());
    return m_layout->ScrollToMakeCaretVisible(0, false);
}

TPdfError CPdfWidgetAnnotation::ApplyCombAndFontSize()
{
    if (m_autoFontSize)
        PDF_TRY(ApplyAutoFontSize());
    return ApplyCombCellWidth();
}

/// Shows the field's rich value when it is on and parses, else its plain text.
TPdfError CPdfWidgetAnnotation::ApplyRichText()
{
    auto& field = static_cast<CPdfTextFormField&>(*m_field);
    if (field.GetFlag(CPdfFormField::kRichText)) {
        CPdfObjectPtr richValue;
        PDF_TRY(field.GetRichValueObject(richValue));
        CPdfByteString bytes;
        CPdfRichTextElementPtr root;
        if (richValue && Succeeded(richValue->GetValueEx(bytes))) {
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
            const TPdfError error = PdfParseRichText(TPdfBytes(data, bytes.size()), root);
            PDF_TRY(OnlyFatal(error));
            if (Succeeded(error) && Succeeded(m_layout->SetRichText(*root)))
                return TPdfError::None;
        }
    }
    CPdfVariableTextBlock* text = m_layout->TextBlock();
    if (!text)
        return TPdfError::AccessDenied;
    CPdfStringBuffer value;
    PDF_TRY(field.GetValue(value));
    PDF_TRY(text->SetText(value, true));
    return m_layout->UpdateTextPosition();
}

TPdfError CPdfWidgetAnnotation::GetPassword(bool& value) const
{
    return GetFieldFlag(kText, CPdfFormField::kPassword, value);
}

TPdfError CPdfWidgetAnnotation::SetPassword(bool value)
{
    PDF_TRY(SetFieldFlag(kText, CPdfFormField::kPassword, value));
    return RefreshLayout(&CPdfWidgetAnnotation::ApplyPassword);
}

TPdfError CPdfWidgetAnnotation::GetMultiline(bool& value) const
{
    return GetFieldFlag(kText, CPdfFormField::kMultiline, value);
}

TPdfError CPdfWidgetAnnotation::SetMultiline(bool value)
{
    PDF_TRY(SetFieldFlag(kText, CPdfFormField::kMultiline, value));
    return RefreshLayout(&CPdfWidgetAnnotation::ApplyMultiline);
}

TPdfError CPdfWidgetAnnotation::GetDoNotScroll(bool& value) const
{
    return GetFieldFlag(kText, CPdfFormField::kDoNotScroll, value);
}

TPdfError CPdfWidgetAnnotation::SetDoNotScroll(bool value)
{
    // Scrolling is decided while typing: nothing to draw again.
    return SetFieldFlag(kText, CPdfFormField::kDoNotScroll, value);
}

TPdfError CPdfWidgetAnnotation::GetRichText(bool& value) const
{
    return GetFieldFlag(kText, CPdfFormField::kRichText, value);
}

TPdfError CPdfWidgetAnnotation::SetRichText(bool value)
{
    PDF_TRY(SetFieldFlag(kText, CPdfFormField::kRichText, value));
    return RefreshLayout(&CPdfWidgetAnnotation::ApplyRichText);
}

TPdfError CPdfWidgetAnnotation::GetComb(bool& value) const
{
    return GetFieldFlag(kText, CPdfFormField::kComb, value);
}

TPdfError CPdfWidgetAnnotation::SetComb(bool value)
{
    PDF_TRY(SetFieldFlag(kText, CPdfFormField::kComb, value));
    return RefreshLayout(&CPdfWidgetAnnotation::ApplyCombAndFontSize);
}

TPdfError CPdfWidgetAnnotation::GetMaxLength(int32_t& value) const
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(kText, field));
    value = static_cast<CPdfTextFormField&>(*field).GetMaxLen();
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::SetMaxLength(int32_t value)
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(kText, field));
    PDF_TRY(static_cast<CPdfTextFormField&>(*field).SetMaxLen(value));
    return RefreshLayout(&CPdfWidgetAnnotation::ApplyCombAndFontSize);
}

TPdfError CPdfWidgetAnnotation::GetRadiosInUnison(bool& value) const
{
    return GetFieldFlag(kButton, CPdfFormField::kRichText, value);
}

TPdfError CPdfWidgetAnnotation::SetRadiosInUnison(bool value)
{
    // Buttons give the bit of rich text another meaning.
    return SetFlagAndRecord(kButton, CPdfFormField::kRichText, value);
}

TPdfError CPdfWidgetAnnotation::GetRequired(bool& value) const
{
    return GetFieldFlag(kAnyField, CPdfFormField::kRequired, value);
}

TPdfError CPdfWidgetAnnotation::SetRequired(bool value)
{
    return SetFlagAndRecord(kAnyField, CPdfFormField::kRequired, value);
}

TPdfError CPdfWidgetAnnotation::GetFieldReadOnly(bool& value) const
{
    return GetFieldFlag(kAnyField, CPdfFormField::kReadOnly, value);
}

TPdfError CPdfWidgetAnnotation::SetFieldReadOnly(bool value)
{
    return SetFlagAndRecord(kAnyField, CPdfFormField::kReadOnly, value);
}

bool CPdfWidgetAnnotation::IsReadOnly() const
{
    const auto field = GetField();
    return field ? field->GetFlag(CPdfFormField::kReadOnly) : CPdfAnnotation::IsReadOnly();
}

TPdfError CPdfWidgetAnnotation::SetReadOnly(bool readOnly)
{
    const auto field = GetField();
    if (!field) {
        SetFlag(TFlags::ReadOnly, readOnly);
        return TPdfError::None;
    }
    return field->SetFlags(CPdfFormField::kReadOnly, readOnly ? CPdfFormField::kReadOnly : 0);
}
