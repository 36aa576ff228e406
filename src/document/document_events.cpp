// The document's side of the event queue, and the operations that must wait their turn behind a running script.

#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "core/strings/date_time.h"
#include "document/event_handler.h"
#include "document/page.h"
#include "document/xfa_form.h"
#include "forms/form.h"
#include "navigation/catalog.h"
#include "navigation/metadata/document_info.h"
#include "save/page_modifications.h"
#include "save/update.h"
#include "save/writer.h"

namespace {

class CCloseEvent final : public CPdfDocumentEvent<&IPdfEventHandler::OnClose> {
public:
    using CPdfDocumentEvent::CPdfDocumentEvent;

    /// The close scripts have run: no script of the document runs after them.
    void OnPostExecute(TPdfError) override
    {
        Document()->StopScripts();
        Document()->ReleaseFile();
    }
};

/// A state operation that a script asked for, run between two events.
template <typename Operation>
class CDeferredEvent final : public CPdfEvent {
public:
    CDeferredEvent(CPdfDocument& document, Operation operation)
        : CPdfEvent(&document), m_operation(std::move(operation))
    {}

    TPdfError OnExecute(IPdfEventHandler&, IPdfEventResultHandler& resultHandler) override
    {
        PDF_TRY(m_operation());
        resultHandler.OnResult(TPdfError::None);
        return TPdfError::None;
    }

private:
    Operation m_operation;
};

template <typename Event, typename... Arguments>
TPdfError PostNew(CPdfDocument& document, Arguments&&... arguments)
{
    const auto event = PdfMake<Event>(document, std::forward<Arguments>(arguments)...);
    return event ? document.Post(*event) : TPdfError::NoMemory;
}

template <typename Operation>
TPdfError Defer(CPdfDocument& document, Operation operation)
{
    return PostNew<CDeferredEvent<Operation>>(document, std::move(operation));
}

}  // namespace

TPdfError CPdfDocument::Post(CPdfEvent& event)
{
    if (!m_interactive && event.IsInteractive())
        return TPdfError::AccessDenied;
    if (!m_eventHandler && Environment())
        PDF_TRY(OnlyFatal(Environment()->CreateEventHandler(*this, m_eventHandler)));

    const TPdfError error = m_eventHandler ? m_eventHandler->Post(event) : TPdfError::None;
    PDF_TRY(OnlyFatal(error));
    if (!m_eventHandler || Failed(error))
        event.OnPostExecute(error);
    return TPdfError::None;
}

TPdfError CPdfDocument::PostOpenEvent()
{
    return m_interactive ? PostNew<CPdfDocOpenEvent>(*this) : TPdfError::None;
}

TPdfError CPdfDocument::OnSaveCompleted(TPdfError result)
{
    PDF_TRY(result);
    return m_interactive ? PostNew<CPdfDidSaveEvent>(*this) : TPdfError::None;
}

void CPdfDocument::Close(bool postEvent)
{
    if (!Update())
        return;
    // A close that waits for its close scripts stops the others once they have run.
    const bool closeScriptsWait = IsClosing();
    MarkClosing();  // The drawings stop now; the close scripts still find the file.
    if (postEvent && Succeeded(PostNew<CCloseEvent>(*this)))
        return;
    if (!closeScriptsWait)
        StopScripts();
    // The focused object and the pages kept unwritten refer back to the document, which would otherwise never be
    // freed.
    if (auto* const modifications = Part<CPdfPageModificationsDispatcher>())
        modifications->DropFocus();
    {
        const std::lock_guard lock(m_unwrittenPagesMutex);
        m_unwrittenPages.Clear();
    }
    ReleaseFile();
    if (m_eventHandler)
        m_eventHandler->ReleaseDocument();
}

void CPdfDocument::StopScripts()
{
    if (m_eventHandler)
        m_eventHandler->Stop();
}

void CPdfDocument::PauseScripts()
{
    if (m_eventHandler)
        m_eventHandler->Pause();
}

void CPdfDocument::ResumeScripts()
{
    if (m_eventHandler)
        m_eventHandler->Resume();
}

bool CPdfDocument::ProcessingScript() const
{
    return m_eventHandler && m_eventHandler->ProcessingEvent();
}

bool CPdfDocument::IsEventQueueEmpty() const
{
    return !m_eventHandler || m_eventHandler->IsIdle();
}

bool CPdfDocument::CanSaveWritableForm() const
{
    const IPdfXfaForm* const xfa = XfaForm();
    return (!m_eventHandler || m_eventHandler->CanSaveWritableForm()) && (!xfa || xfa->CanSaveWritableForm());
}

TPdfError CPdfDocument::KeepUnwrittenPage(CPdfPage& page)
{
    const std::lock_guard lock(m_unwrittenPagesMutex);
    return m_unwrittenPages.Add(PdfRetain(&page));
}

/// Those that still cannot write are kept for the next save, which would otherwise report success without them.
TPdfError CPdfDocument::WriteUnwrittenPages()
{
    CPdfVector<CPdfAutoReleasePtr<CPdfPage>> pages;
    {
        const std::lock_guard lock(m_unwrittenPagesMutex);
        pages = std::move(m_unwrittenPages);
    }
    TPdfError failure = TPdfError::None;
    for (CPdfAutoReleasePtr<CPdfPage>& page : pages) {
        size_t number = 0;
        if (Failed(GetPageNumber(page->Id(), number)))
            continue;  // The page is gone, and its edits with it.
        if (const TPdfError error = page->Serialize(); Failed(error)) {
            failure = Failed(failure) ? failure : error;
            const std::lock_guard lock(m_unwrittenPagesMutex);
            PDF_TRY(m_unwrittenPages.Add(std::move(page)));
        }
    }
    return failure;
}

TPdfError CPdfDocument::PrepareSave(CPdfSet<CPdfObjectIdentifier>& ids)
{
    if (ProcessingScript())
        return TPdfError::InUse;  // The script's changes are pushed only once it has run; a save now would lack them.
    PDF_TRY(WriteUnwrittenPages());
    CPdfForm* const form = Form();
    IPdfXfaForm* const xfa = XfaForm();
    if (form && !CanSaveWritableForm()) {
        PDF_TRY(form->RemoveXfa());  // A reader would show the saved state, which no longer agrees with the fields.
    } else if (xfa && form && form->HasXfa()) {
        const TPdfError written = xfa->SaveDatasets();
        if (written != TPdfError::NotImplemented)
            PDF_TRY(written);
    }
    PDF_TRY(CPdfDocumentBase::PrepareSave(ids));
    if (SavesXfaAlone())
        PDF_TRY(form->CollectXfaIds(ids));  // A form drawn from its XFA is saved as an update of the XFA alone.
    return TPdfError::None;
}

bool CPdfDocument::SavesXfaAlone()
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    const CPdfForm* const form = Form();
    if (!form || !form->HasXfa() || Failed(GetCatalog(catalog)))
        return false;
    CPdfResolver resolver(this);
    return catalog->GetValueOr("NeedsRendering", false, resolver);
}

thread_local uint32_t CPdfXfaWriteScope::s_depth = 0;
thread_local uint32_t CPdfXfaRestoreScope::s_depth = 0;

TPdfError CPdfDocument::RefuseEditBesideXfa(std::string_view lost)
{
    if (CPdfXfaWriteScope::Active() || !SavesXfaAlone())
        return TPdfError::None;
    CPdfAsciiStringBuffer reason;
    PDF_TRY(reason.Set("the pages of this form are drawn from its XFA, and a save keeps only the XFA: "));
    PDF_TRY(reason.Append(lost));
    PDF_TRY(reason.Append(" would be lost"));
    return PdfNoteFailure(TPdfError::Unsupported, reason.View());
}

/// The form holds its dictionary, so a field's appearance drawn again does not read the form's list of fields anew.
TPdfError CPdfDocument::GetFormResources(CPdfDictionaryPtr& resources)
{
    resources = nullptr;
    TPdfError error = TPdfError::None;
    if (const CPdfForm* const form = Form()) {
        error = form->GetDefaultResources(resources);
    } else {
        CPdfAutoReleasePtr<const CPdfDictionary> catalog;
        CPdfResolver resolver(*this);
        const CPdfDictionary* acroForm = nullptr;
        const CPdfDictionary* found = nullptr;
        error = GetCatalog(catalog);
        if (Succeeded(error) && Succeeded(error = catalog->GetValueEx("AcroForm", acroForm, resolver)) &&
            Succeeded(error = acroForm->GetValueEx("DR", found, resolver)))
            error = found->Clone(resources);
    }
    if (Failed(error))
        resources = nullptr;
    return OnlyFatal(error);
}

TPdfError CPdfDocument::RemoveFlattenedWidgets(std::span<const CPdfObjectIdentifier> widgets)
{
    CPdfForm* const form = Form();
    return form && !widgets.empty() ? form->RemoveWidgets(widgets) : TPdfError::None;
}

TPdfError CPdfDocument::RefuseValueBesideXfa(CPdfFormField& field)
{
    CPdfForm* const form = Form();
    IPdfXfaForm* const xfa = XfaForm();
    if (CPdfXfaWriteScope::Active() || !form || !form->HasXfa() || (xfa && xfa->SavesValueOf(field)))
        return TPdfError::None;
    // Before its open event has run, the script handler has yet to make the model, which takes the value as it is made.
    CPdfObjectIdentifier datasets;
    const bool modelToCome =
        !xfa && m_eventHandler && !IsEventQueueEmpty() && Succeeded(form->FindXfaPacket("datasets", datasets));
    if (!modelToCome && SavesXfaAlone())
        return RefuseEditBesideXfa("a new field value");
    if (xfa)
        return TPdfError::None;
    // Without an XFA form to take the value, as when the form's scripts do not run, the data would keep the old one.
    const std::lock_guard lock(m_valuesBeyondXfaMutex);
    return m_valuesBeyondXfa.Insert(field.Id());
}

bool CPdfDocument::HoldsValueBeyondXfa(CPdfObjectIdentifier field) const
{
    const std::lock_guard lock(m_valuesBeyondXfaMutex);
    return m_valuesBeyondXfa.Contains(field);
}

TPdfError CPdfDocument::FieldsBeyondXfa(CPdfVector<CPdfAutoReleasePtr<CPdfFormField>>& fields)
{
    fields.Clear();
    CPdfForm* const form = Form();
    CPdfVector<CPdfObjectIdentifier> ids;
    {
        const std::lock_guard lock(m_valuesBeyondXfaMutex);
        for (const CPdfObjectIdentifier id : m_valuesBeyondXfa)
            PDF_TRY(ids.Add(id));
    }
    for (const CPdfObjectIdentifier id : ids) {
        CPdfAutoReleasePtr<CPdfFormField> field;
        if (const TPdfError found = form ? form->GetFieldById(id, field) : TPdfError::NotFound;
            Failed(found) || !field) {
            PDF_TRY(OnlyFatal(found));
            continue;  // A field that has left the form since shows nowhere.
        }
        PDF_TRY(fields.Add(std::move(field)));
    }
    return TPdfError::None;
}

TPdfError CPdfDocument::TakeValuesIntoXfa()
{
    CPdfForm* const form = Form();
    if (!form || !form->HasXfa())
        return TPdfError::None;
    CPdfVector<CPdfAutoReleasePtr<CPdfFormField>> fields;
    PDF_TRY(FieldsBeyondXfa(fields));
    TPdfError taken = TPdfError::None;
    if (IPdfXfaForm* const xfa = XfaForm()) {
        // The form took these values as it was made. One that reaches none of its data would show in no XFA reader;
        // where the form shows the field through a binding that it does not follow, the field alone keeps it, unless
        // the pages are drawn from the XFA.
        const bool drawnFromXfa = SavesXfaAlone();
        for (const auto& field : fields)
            if (!xfa->SavesValueOf(*field) && (drawnFromXfa || !xfa->ShowsField(*field)))
                taken = TPdfError::Unsupported;
    } else if (!fields.IsEmpty()) {
        taken = Environment() ? Environment()->TakeValuesIntoXfa(*this, fields) : TPdfError::Unsupported;
    }
    PDF_TRY(OnlyFatal(taken));
    {
        const std::lock_guard lock(m_valuesBeyondXfaMutex);
        m_valuesBeyondXfa.Clear();
    }
    // A reader would show the XFA's data or saved state, which keep the old values; without the XFA it shows the
    // fields.
    return Succeeded(taken) ? TPdfError::None : form->RemoveXfa();
}

TPdfError CPdfDocument::PushState(const CPdfDictionary* userData, TPdfUndo undo)
{
    if (ProcessingScript()) {
        if (undo == TPdfUndo::Enabled && userData)
            return TPdfError::Unsupported;
        if (undo == TPdfUndo::Enabled) {
            m_eventHandler->PushStateAfterRun();  // The script's changes join this push.
            return TPdfError::None;
        }
        return Defer(*this, [this, kept = PdfRetain(userData)] { return PushState(kept, TPdfUndo::Disabled); });
    }

    if (auto* const modifications = Part<CPdfPageModificationsDispatcher>())
        PDF_TRY(modifications->CommitFocusedAnnotation());
    PDF_TRY(TakeValuesIntoXfa());
    const bool hasChanges = HasUnpushedChanges();
    if (hasChanges && Part<CPdfDocumentInfo>())
        PDF_TRY(StampChanges());
    PDF_TRY(CPdfDocumentBase::PushState(userData, undo));
    if (IPdfDocumentObserver* const observer = m_observer; observer && hasChanges)
        observer->OnStatePushed();
    return TPdfError::None;
}

/// Brings up to date what every changed document says about itself.
TPdfError CPdfDocument::StampChanges()
{
    if (Version() < kPdfWrittenVersion) {
        PDF_TRY(Part<CPdfCatalog>()->SetVersion(kPdfWrittenVersion));
        RaiseVersion(kPdfWrittenVersion);
    }
    CPdfDateTime now;
    PDF_TRY(now.InitNow());
    return Part<CPdfDocumentInfo>()->SetModificationDate(now);
}

TPdfError CPdfDocument::Undo(CPdfDictionaryPtr* userData)
{
    if (ProcessingScript())
        return Defer(*this, [this] { return Undo(); });
    return CPdfDocumentBase::Undo(userData);
}

TPdfError CPdfDocument::RollBackState(int32_t stateId)
{
    if (ProcessingScript())
        return Defer(*this, [this, stateId] { return RollBackState(stateId); });
    return CPdfDocumentBase::RollBackState(stateId);
}

TPdfError CPdfDocument::OnStateMoved()
{
    CPdfForm* const form = Part<CPdfForm>();
    return form ? form->DropVanishedWidgetFields() : TPdfError::None;
}

TPdfError CPdfDocument::ClearFocus()
{
    if (auto* const modifications = Part<CPdfPageModificationsDispatcher>())
        modifications->SetFocus(nullptr);
    return TPdfError::None;
}

void CPdfDocument::OnUIModificationsDisabled()
{
    if (IPdfDocumentObserver* const observer = m_observer)
        observer->OnUIModificationsDisabled(true);
}

void CPdfDocument::OnUIModificationsEnabled()
{
    if (IPdfDocumentObserver* const observer = m_observer)
        observer->OnUIModificationsDisabled(false);
}
