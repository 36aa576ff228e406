// Editing a widget runs from taking the focus to leaving it: the live layout exists for that time, and the scripts
// hear of both ends through events.

#include "document/observers.h"
#include "forms/form_field.h"
#include "forms/widget_annotation.h"
#include "layout/variable_text_layout.h"

CPdfWidgetGotFocusEvent::CPdfWidgetGotFocusEvent(CPdfWidgetAnnotation& widget)
    : CPdfEvent(&widget.Document()), m_widget(PdfRetain(&widget))
{}

TPdfError CPdfWidgetGotFocusEvent::OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler)
{
    return eventHandler.OnGotFocus(*m_widget, resultHandler);
}

CPdfWidgetLostFocusEvent::CPdfWidgetLostFocusEvent(CPdfWidgetAnnotation& widget, bool edited)
    : CPdfEvent(&widget.Document()), m_widget(PdfRetain(&widget)), m_edited(edited)
{}

TPdfError CPdfWidgetLostFocusEvent::OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler)
{
    return eventHandler.OnLostFocus(*m_widget, m_edited, resultHandler);
}

void CPdfWidgetLostFocusEvent::OnPostExecute(TPdfError result)
{
    if (Failed(result) && Document() && Document()->Observer())
        Document()->Observer()->OnError(result);
}

void CPdfWidgetAnnotation::OnGotFocus()
{
    CPdfAnnotation::OnGotFocus();
    {
        const CPdfAutoSyncLock lock(Lock());
        PdfIgnore(EnsureTextLayout());  // Without a layout the widget is still focused; typing then answers the error.
    }
    if (Document().InteractiveFeaturesEnabled())
        PdfIgnore(PdfPostNewEvent<CPdfWidgetGotFocusEvent>(Document(), *this));
}

void CPdfWidgetAnnotation::OnLostFocus(IPdfFocusable* successor)
{
    CPdfAnnotation::OnLostFocus(successor);
    if (!Document().InteractiveFeaturesEnabled()) {
        if (IsModified())
            SaveOnLostFocus();
        return;
    }
    if (const TPdfError error = LoseFocus(); Failed(error) && Dispatcher())
        Dispatcher()->ReportErrorAndRestore(error);
}

TPdfError CPdfWidgetAnnotation::LoseFocus()
{
    PDF_TRY(CollapseComboBox());
    bool edited = false;
    {
        const CPdfAutoSyncLock lock(Lock());
        edited = m_valueDirty;
        if (const CPdfAutoReleasePtr<CPdfVariableTextLayout> layout = m_layout) {
            // The appearance that the commit leaves shows the last of the selected options.
            if (m_field && m_field->Type() == TPdfFieldType::Choice)
                for (const uint64_t option : m_selectedOptions)
                    PDF_TRY(layout->ScrollToMakeOptionVisible(option));
            PDF_TRY(CommitLayoutValue(*layout));
            ReleaseLayout();
        }
    }
    return PdfPostNewEvent<CPdfWidgetLostFocusEvent>(Document(), *this, edited);
}
