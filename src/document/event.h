#pragma once

#include "core/environment/cancellation.h"
#include "document/document.h"

#include <functional>
#include <utility>

class CPdfFormField;
class CPdfLinkAnnotation;
class CPdfOutlineItem;
class CPdfWidgetAnnotation;

/// Told how an event's work ended: once for each event, on the thread of the event queue.
class IPdfEventResultHandler {
public:
    virtual void OnResult(TPdfError error) = 0;

protected:
    ~IPdfEventResultHandler() = default;
};

/// Told the final result of one event: an error when its work did not run to its end.
using TPdfEventCompletion = std::function<void(TPdfError)>;

/// What runs a document's scripts. Each event either fails at once, or ends, now or later, with one call of OnResult.
class IPdfEventHandler {
public:
    using TResult = IPdfEventResultHandler;

    virtual TPdfError OnOpen(CPdfDocument& document, TResult& result) = 0;
    virtual TPdfError OnClose(CPdfDocument& document, TResult& result) = 0;
    virtual TPdfError OnWillSave(CPdfDocument& document, TResult& result) = 0;
    virtual TPdfError OnDidSave(CPdfDocument& document, TResult& result) = 0;
    virtual TPdfError OnWillPrint(CPdfDocument& document, TResult& result) = 0;
    virtual TPdfError OnDidPrint(CPdfDocument& document, TResult& result) = 0;
    virtual TPdfError OnLostFocus(CPdfWidgetAnnotation& widget, bool modified, TResult& result) = 0;
    virtual TPdfError OnGotFocus(CPdfWidgetAnnotation& widget, TResult& result) = 0;
    virtual TPdfError OnValueChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields, TResult& result) = 0;
    virtual TPdfError OnOptionSelected(CPdfWidgetAnnotation& widget, size_t option, TResult& result) = 0;
    virtual TPdfError OnMouseDown(CPdfWidgetAnnotation& widget, TResult& result) = 0;
    virtual TPdfError OnMouseUp(CPdfOutlineItem& bookmark, TResult& result) = 0;
    virtual TPdfError OnMouseUp(CPdfLinkAnnotation& link, TResult& result) = 0;
    virtual TPdfError OnMouseUp(CPdfWidgetAnnotation& widget, TResult& result) = 0;
    virtual TPdfError OnFocusedPageChanged(CPdfDocument& document, size_t page, TResult& result) = 0;
    virtual TPdfError OnExec(std::u16string_view script, std::u16string_view contentType, TResult& result) = 0;

    /// Ends the waiting events as Canceled, on the caller's thread, and refuses further ones. A running event finishes.
    virtual void Stop() = 0;

    /// Whether an event's script is running.
    virtual bool ProcessingEvent() const = 0;
    virtual bool CanSaveWritableForm() const = 0;

protected:
    ~IPdfEventHandler() = default;
};

/// Something that happened, waiting for its turn with the scripts. It keeps its document, which may be null, alive.
class CPdfEvent : public CPdfRefObjectBase {
public:
    /// An interactive event runs scripts for the user, and is refused while the document's interactive features are
    /// off.
    enum class TKind { Interactive, Internal };

    CPdfDocument* Document() const { return m_document; }
    bool IsInteractive() const { return m_kind == TKind::Interactive; }

    /// Whether what the event's run changes is pushed as a state once the run of events ends. An event that follows
    /// a change made without a push leaves its own changes to the push that takes that change, so that one push
    /// stays one undo step.
    virtual bool PushesState() const { return true; }

    /// Starts the work, which ends with one call of the result handler unless this fails.
    virtual TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) = 0;

    /// Called once, with the final result; tells the completion, when one was set.
    virtual void OnPostExecute(TPdfError result)
    {
        if (const TPdfEventCompletion completion = std::exchange(m_completion, nullptr))
            completion(result);
    }

    /// Whoever posts the event may learn how it ended. Set before posting.
    void SetCompletion(TPdfEventCompletion completion) { m_completion = std::move(completion); }

    /// A signal that whoever posted the event sets to stop its scripts; none by default. Set before posting.
    void SetCancellation(CPdfAutoReleasePtr<CPdfCancellationSignal> signal) { m_cancellation = std::move(signal); }
    /// Any thread may ask.
    bool IsCancelled() const { return Failed(PdfCheckCancelled(m_cancellation.Ptr())); }

protected:
    explicit CPdfEvent(CPdfDocument* document, TKind kind = TKind::Interactive)
        : m_document(PdfRetain(document)), m_kind(kind)
    {}

private:
    const CPdfDocumentPtr m_document;
    const TKind m_kind;
    CPdfAutoReleasePtr<CPdfCancellationSignal> m_cancellation;
    TPdfEventCompletion m_completion;
};

/// Makes an event from the arguments and posts it through the document: NoMemory when it cannot be made, else what
/// Post answers.
template <typename Event, typename... Arguments>
TPdfError PdfPostNewEvent(CPdfDocument& document, Arguments&&... arguments)
{
    const CPdfAutoReleasePtr<Event> event = PdfMake<Event>(std::forward<Arguments>(arguments)...);
    return event ? document.Post(*event) : TPdfError::NoMemory;
}

/// An event that concerns the document as a whole, and calls one operation of the handler.
template <TPdfError (IPdfEventHandler::*Operation)(CPdfDocument&, IPdfEventResultHandler&)>
class CPdfDocumentEvent : public CPdfEvent {
public:
    explicit CPdfDocumentEvent(CPdfDocument& document) : CPdfEvent(&document) {}

    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override
    {
        return (eventHandler.*Operation)(*Document(), resultHandler);
    }
};

using CPdfDocOpenEvent = CPdfDocumentEvent<&IPdfEventHandler::OnOpen>;
using CPdfDidSaveEvent = CPdfDocumentEvent<&IPdfEventHandler::OnDidSave>;

/// The page that the user now has in view, for the scripts. It needs no interactive features.
class CPdfPageChangedEvent final : public CPdfEvent {
public:
    CPdfPageChangedEvent(CPdfDocument& document, size_t page) : CPdfEvent(&document, TKind::Internal), m_page(page) {}

    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override
    {
        return eventHandler.OnFocusedPageChanged(*Document(), m_page, resultHandler);
    }

private:
    const size_t m_page;
};

/// Console text for the scripts of a document, or of a handler without one. It needs no interactive features.
class CPdfConsoleExecEvent final : public CPdfEvent {
public:
    using TCompletion = TPdfEventCompletion;

    /// NoMemory when the event or its texts cannot be made.
    static TPdfError Create(CPdfDocument* document, std::u16string_view script, std::u16string_view contentType,
                            CPdfAutoReleasePtr<CPdfConsoleExecEvent>& result, TCompletion completion = nullptr)
    {
        CPdfAutoReleasePtr<CPdfConsoleExecEvent> event(new (std::nothrow) CPdfConsoleExecEvent(document));
        if (!event)
            return TPdfError::NoMemory;
        PDF_TRY(event->m_script.Set(script));
        PDF_TRY(event->m_contentType.Set(contentType));
        event->SetCompletion(std::move(completion));
        result = std::move(event);
        return TPdfError::None;
    }

    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override
    {
        return eventHandler.OnExec(m_script, m_contentType, resultHandler);
    }

private:
    explicit CPdfConsoleExecEvent(CPdfDocument* document) : CPdfEvent(document, TKind::Internal) {}

    CPdfStringBuffer m_script, m_contentType;
};
