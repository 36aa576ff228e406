// What the form records of the fields that changed between two pushes, how it writes them and their widgets, and how
// it reloads what a state names after undo and redo.

#include "document/document.h"
#include "document/page.h"
#include "forms/button_field.h"
#include "forms/form.h"
#include "forms/widget_annotation.h"
#include "navigation/catalog.h"
#include "save/page_modifications.h"

// A field reports here whenever its state may have changed, in either direction: one that is no
// longer modified leaves the set again. m_reloadModifiedFields is only ever raised here, so a
// property change to one field keeps it true for the whole record, even if that field then leaves
// the set; Serialize resets it.
TPdfError CPdfForm::OnFieldModified(CPdfFormField& field)
{
    const CPdfAutoSyncLock lock(SyncLock());
    const CPdfObjectIdentifier id = field.Id();
    const bool modified = field.IsModified();
    if (!modified && !field.IsValueModified()) {
        m_modifiedFields.Remove(id);
        return TPdfError::None;
    }
    PDF_TRY(m_modifiedFields.Insert(id));
    m_reloadModifiedFields |= modified;
    return TPdfError::None;
}

// Succeeds with a null widget when the object cannot be loaded as one, so callers must test the
// result as well as the error. Repeated calls give the same widget object until WriteWidgets
// empties the map, which is how changes made through it are still there to be written.
TPdfError CPdfForm::LoadWidget(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfWidgetAnnotation>& widget)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // The test is for an entry, not for a widget: a remembered null also returns here, without
    // loading the object again.
    if (const auto* cached = m_widgets.Find(id)) {
        widget = *cached;
        return TPdfError::None;
    }
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocumentUnderLock(document));
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    const TPdfError result = CPdfAnnotation::CreateAnnotation(*document, id, m_pageModifications, annotation);
    PDF_TRY(OnlyFatal(result));
    widget = nullptr;
    if (Succeeded(result) && annotation->Type() == TPdfAnnotationType::Widget)
        widget = PdfRetain(static_cast<CPdfWidgetAnnotation*>(annotation.Ptr()));
    return m_widgets.SetEx(id, widget);  // No widget is an answer to remember too.
}

bool CPdfForm::IsModified() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    if (CPdfSerializable::IsModified() || !m_modifiedFields.IsEmpty())
        return true;
    // A widget can be changed without its field being in m_modifiedFields, so the loaded ones are
    // asked too. The map also holds nulls.
    return std::ranges::any_of(m_widgets, [](const auto& entry) { return entry.second && entry.second->IsModified(); });
}

// The first write adds the dictionary as a new object, which sets m_acroFormId, and links it from
// the catalog. Later writes replace the object under the same identifier, so the catalog's
// reference stays valid.
TPdfError CPdfForm::WriteDictionary(CPdfDocument& document)
{
    PDF_TRY(WriteFields(*m_dictionary));
    if (!m_acroFormId.IsNull())
        return document.SetObject(m_acroFormId, *m_dictionary);
    PDF_TRY(document.AddObject(*m_dictionary, m_acroFormId));
    CPdfAutoReleasePtr<CPdfCatalog> catalog;
    PDF_TRY(document.GetCatalogObject(catalog));
    return catalog->SetReference("AcroForm", m_acroFormId);
}

TPdfError CPdfForm::RecordModifiedFields(CPdfDocument&, CPdfDictionary& entry)
{
    const CPdfArrayPtr fields = CPdfArray::Create();
    if (!fields)
        return TPdfError::NoMemory;
    bool signaturesChanged = false;
    const CPdfObjectIdentifier focused = m_pageModifications->GetFocusedWidgetId();
    for (const CPdfObjectIdentifier id : m_modifiedFields) {
        // Listed before the lookup, so the record also names a field that can no longer be found.
        PDF_TRY(fields->AddValueEx(id));
        CPdfAutoReleasePtr<CPdfFormField> field;
        if (Failed(GetFieldById(id, field)))
            continue;
        signaturesChanged |= field->Type() == TPdfFieldType::Signature;
        CPdfFormField::TWidgetIds widgets;
        PDF_TRY(field->GetWidgets(widgets));
        for (const CPdfObjectIdentifier widgetId : widgets) {
            CPdfAutoReleasePtr<CPdfWidgetAnnotation> widget;
            PDF_TRY(LoadWidget(widgetId, widget));
            // The widget in focus is left out of the report to the page records; with no focus,
            // every loaded widget is reported.
            if (widget && !(!focused.IsNull() && widgetId == focused))
                PDF_TRY(m_pageModifications->OnAnnotationModified(
                    *widget, CPdfPageModificationsDispatcher::TDelivery::AfterPush));
        }
    }
    PDF_TRY(entry.SetValueEx("ModifiedFields", fields.Ptr()));
    PDF_TRY(entry.SetValueEx("ReloadModifiedFields", m_reloadModifiedFields));
    return entry.SetValueEx("SignaturesChanged", signaturesChanged);
}

// The map is emptied only once every widget is written; after a failure it keeps them all. Later
// calls to LoadWidget create new objects.
TPdfError CPdfForm::WriteWidgets()
{
    for (const auto& [id, widget] : m_widgets)
        if (widget)
            PDF_TRY(widget->Serialize(CPdfPageModificationsDispatcher::TDelivery::AfterPush));
    m_widgets.Clear();
    return TPdfError::None;
}

// The order matters. Fields go first, since serializing them can raise m_focusRefresh. Widgets go
// last, because RecordModifiedFields still loads some into the map that WriteWidgets writes and
// empties.
TPdfError CPdfForm::Serialize(CPdfDocumentBase&, CPdfDictionary* entry)
{
    const CPdfAutoSyncLock lock(SyncLock());
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocumentUnderLock(document));
    const CPdfObjectIdentifier focused = m_pageModifications->GetFocusedWidgetId();
    for (const auto& field : m_fields)
        PDF_TRY(field->Serialize(focused, m_focusRefresh));
    // The base class is asked on purpose: the form's own IsModified is also true for a mere field
    // change, and would turn each changed value into "ReloadAll". When both kinds of change are
    // pending, the entry gets both records.
    if (CPdfSerializable::IsModified()) {
        PDF_TRY(WriteDictionary(*document));
        if (entry)
            PDF_TRY(entry->SetValueEx("ReloadAll", true));
        SetModified(false);
    }
    if (!m_modifiedFields.IsEmpty()) {
        if (entry)
            PDF_TRY(RecordModifiedFields(*document, *entry));
        m_modifiedFields.Clear();
        m_reloadModifiedFields = false;
    }
    return WriteWidgets();
}

TPdfError CPdfForm::NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection)
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    {
        // The lock covers only this block, so the observer below is called without this function
        // holding it.
        const CPdfAutoSyncLock lock(SyncLock());
        PDF_TRY(GetDocumentUnderLock(document));
        // Does the drawing that RefreshWidgets put off. The flag is lowered first, so a failure
        // here is not tried again at the next notification.
        if (m_focusRefresh) {
            m_focusRefresh = false;
            const CPdfObjectIdentifier focused = m_pageModifications->GetFocusedWidgetId();
            CPdfAutoReleasePtr<CPdfWidgetAnnotation> widget;
            if (!focused.IsNull())
                PDF_TRY(LoadWidget(focused, widget));
            if (widget)
                PDF_TRY(widget->UpdateFromField(focused));
        }
    }
    bool reloadAll = false;
    bool signaturesChanged = true;
    // The observer is told unless the entry clearly rules it out. A null or empty entry, a true
    // "ReloadAll" or a missing "SignaturesChanged" all leave the value true; only a record such as
    // "ModifiedFields" with "SignaturesChanged" false keeps it quiet.
    if (entry && entry->Size() != 0 && !(Succeeded(entry->GetValueEx("ReloadAll", reloadAll)) && reloadAll))
        signaturesChanged = entry->GetValueOr("SignaturesChanged", true);
    if (IPdfDocumentObserver* observer = document->Observer(); observer && signaturesChanged)
        observer->OnSignaturesChanged();
    return TPdfError::None;
}

TPdfError CPdfForm::AddInvisibleField(CPdfPage& page, TPdfFieldType type, CPdfAutoReleasePtr<CPdfFormField>& field)
{
    // The page takes its own lock before the document's, so the widget is added with the form's lock free.
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    PDF_TRY(page.AddAnnotation(TPdfAnnotationType::Widget, {0, 0}, {0, 0}, true, &annotation));
    auto* widget = static_cast<CPdfWidgetAnnotation*>(annotation.Ptr());
    widget->SetFlags(uint32_t(CPdfAnnotation::TFlags::Invisible) | uint32_t(CPdfAnnotation::TFlags::Hidden) |
                     uint32_t(CPdfAnnotation::TFlags::Print));
    // The widget must exist by now, since its identifier makes the field share its dictionary. The
    // empty name selects the environment's prefix for the type.
    PDF_TRY(AddField(type, {}, widget->Id(), field));
    PDF_TRY(widget->SetField(field));
    // A push writes the form's fields, not the pages' new annotations.
    return page.Serialize();
}

// What a field asks of its widgets.

TPdfError CPdfFormField::RefreshWidgets(CPdfObjectIdentifier focusedWidget, bool& focusRefresh)
{
    IPdfFormModificationsDispatcher* dispatcher = Dispatcher();
    if (!dispatcher)
        return TPdfError::None;
    for (const CPdfObjectIdentifier id : m_widgetIds) {
        CPdfAutoReleasePtr<CPdfWidgetAnnotation> widget;
        PDF_TRY(dispatcher->LoadWidget(id, widget));
        if (!widget)
            continue;
        // Only a focused widget without changes of its own waits; a modified one is updated at
        // once like the others. The flag is never lowered here, so one variable can gather the
        // answer over many fields.
        if (!focusedWidget.IsNull() && id == focusedWidget && !widget->IsModified()) {
            focusRefresh = true;  // The form draws it after the push, once the edit is committed.
            continue;
        }
        PDF_TRY(widget->UpdateFromField(id));
    }
    return TPdfError::None;
}

TPdfError CPdfButtonField::Toggle(CPdfWidgetAnnotation& widget)
{
    const CPdfAutoSyncLock lock(Lock());
    if (IsPushButton() || GetFlag(kReadOnly))
        return TPdfError::None;
    PDF_TRY(EnsureValueLoaded());
    CPdfAsciiStringBuffer on;
    PDF_TRY(widget.GetAppearanceStateOn(on));
    CPdfAsciiStringBuffer value;
    PDF_TRY(GetValue(value));
    // A view into the buffer `on`, which must stay unchanged until the last use below. With an on
    // state of "Yes", a value of "Off" gives "Yes" and a value of "Yes" gives "Off". The flags
    // count only in the second case.
    std::string_view next = on.View();
    if (value.View() == on.View()) {
        if (GetFlag(kRadio | kNoToggleToOff))
            return TPdfError::None;
        next = "Off";
    }
    // The field's value goes first: if it is refused, the widget keeps its appearance state.
    PDF_TRY(SetValue(next, TPdfNotify::Yes));
    return widget.SetAppearanceState(next);
}

// Creates its own annotations instead of using LoadWidget, so the form's map is not filled by a
// mere query.
TPdfError CPdfButtonField::GetWidgetAppearanceStatesOn(CPdfStringArray<char>& states)
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocument(document));
    states.Clear();
    TWidgetIds ids;
    PDF_TRY(GetWidgets(ids));
    for (const CPdfObjectIdentifier id : ids) {
        CPdfAutoReleasePtr<CPdfAnnotation> annotation;
        const TPdfError result = CPdfAnnotation::CreateAnnotation(*document, id, nullptr, annotation);
        PDF_TRY(OnlyFatal(result));
        // A skipped identifier leaves no gap, so positions in `states` need not match widget
        // indexes: if the second of three is no widget, states[1] belongs to the third.
        if (Failed(result) || annotation->Type() != TPdfAnnotationType::Widget)
            continue;
        CPdfAsciiStringBuffer on;
        PDF_TRY(static_cast<CPdfWidgetAnnotation&>(*annotation).GetAppearanceStateOn(on));
        PDF_TRY(states.Add(on.View()));
    }
    return TPdfError::None;
}
