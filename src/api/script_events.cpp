#include "pdf/script_events.h"

#include "api/bridge.h"
#include "document/event.h"
#include "forms/widget_annotation.h"
#include "pdf/document.h"
#include "pdf/form.h"

#include <mutex>
#include <vector>

/// The engine's side of a PDF::Event. Each post holds the PDF::Event until the queue completes it, so that Completed
/// can be raised; the cycle lasts only that long, and an event that is never posted keeps nothing alive.
class CPdfEventImpl : public CPdfEvent {
public:
    /// What the document's Post answers. A refused post holds nothing.
    TPdfError PostTo(CPdfDocument& document, const std::shared_ptr<PDF::Event>& owner)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_posts.push_back(owner);
        }
        const TPdfError error = document.Post(*this);
        if (Failed(error))
            TakePost();
        return error;
    }

    /// The error is not passed on: the application learns only that the post has run.
    void OnPostExecute(TPdfError /*error*/) final
    {
        if (const std::shared_ptr<PDF::Event> owner = TakePost())
            PdfIgnore(PDF::Guarded([&] { owner->Completed.Raise(*owner); }));
    }

protected:
    explicit CPdfEventImpl(CPdfDocument& document) : CPdfEvent(&document) {}

private:
    /// Every post holds the same event, so which one ends does not matter.
    std::shared_ptr<PDF::Event> TakePost()
    {
        const std::lock_guard lock(m_mutex);
        if (m_posts.empty())
            return nullptr;
        std::shared_ptr<PDF::Event> owner = std::move(m_posts.back());
        m_posts.pop_back();
        return owner;
    }

    std::mutex m_mutex;
    std::vector<std::shared_ptr<PDF::Event>> m_posts;
};

namespace {

template <TPdfError (IPdfEventHandler::*Operation)(CPdfDocument&, IPdfEventResultHandler&)>
class CDocumentScriptEvent final : public CPdfEventImpl {
public:
    explicit CDocumentScriptEvent(CPdfDocument& document) : CPdfEventImpl(document) {}

    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override
    {
        return (eventHandler.*Operation)(*Document(), resultHandler);
    }
};

using TWidgetOperation = TPdfError (IPdfEventHandler::*)(CPdfWidgetAnnotation&, IPdfEventResultHandler&);

/// Runs in the widget's own document.
template <TWidgetOperation Operation>
class CWidgetScriptEvent final : public CPdfEventImpl {
public:
    explicit CWidgetScriptEvent(CPdfWidgetAnnotation& widget)
        : CPdfEventImpl(widget.Document()), m_widget(PdfRetain(&widget))
    {}

    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override
    {
        return (eventHandler.*Operation)(*m_widget, resultHandler);
    }

private:
    const CPdfAutoReleasePtr<CPdfWidgetAnnotation> m_widget;
};

using CWillSaveEvent = CDocumentScriptEvent<&IPdfEventHandler::OnWillSave>;
using CWillPrintEvent = CDocumentScriptEvent<&IPdfEventHandler::OnWillPrint>;
using CDidPrintEvent = CDocumentScriptEvent<&IPdfEventHandler::OnDidPrint>;
using CMouseDownEvent = CWidgetScriptEvent<&IPdfEventHandler::OnMouseDown>;
using CMouseUpEvent = CWidgetScriptEvent<static_cast<TWidgetOperation>(&IPdfEventHandler::OnMouseUp)>;

template <typename Event, typename Argument>
CPdfAutoReleasePtr<CPdfEventImpl> Made(Argument& argument)
{
    return PDF::MakeOrThrow<Event>(argument);
}

}  // namespace

namespace PDF {

// The base takes its reference before the one that Made hands out goes, at the end of the initializer.
Event::Event(CPdfEventImpl& event) : m_pEvent(Hold(event)) {}

Event::~Event() = default;

void Event::Dispose() noexcept
{
    m_pEvent.reset();
}

CPdfEventImpl& Event::PdfEvent() const
{
    return Alive(m_pEvent);
}

WillSaveEvent::WillSaveEvent(const std::shared_ptr<Document>& document)
    : Event(*Made<CWillSaveEvent>(Required(document).PdfDocument()))
{}

WillPrintEvent::WillPrintEvent(const std::shared_ptr<Document>& document)
    : Event(*Made<CWillPrintEvent>(Required(document).PdfDocument()))
{}

DidPrintEvent::DidPrintEvent(const std::shared_ptr<Document>& document)
    : Event(*Made<CDidPrintEvent>(Required(document).PdfDocument()))
{}

MouseDownEvent::MouseDownEvent(const std::shared_ptr<WidgetAnnotation>& widget)
    : Event(*Made<CMouseDownEvent>(Required(widget).Widget()))
{}

MouseUpEvent::MouseUpEvent(const std::shared_ptr<WidgetAnnotation>& widget)
    : Event(*Made<CMouseUpEvent>(Required(widget).Widget()))
{}

// A member of Document, kept with the events that it posts.
void Document::Post(const std::shared_ptr<Event>& event)
{
    Check(Required(event).PdfEvent().PostTo(PdfDocument(), event));
}

}  // namespace PDF
