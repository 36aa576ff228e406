#include "pdf/script_events.h"

#include "api/background.h"
#include "api/bridge.h"
#include "document/event.h"
#include "forms/widget_annotation.h"
#include "pdf/document.h"
#include "pdf/form.h"

#include <deque>
#include <mutex>

/// The engine's side of a PDF::Event. Each post holds the PDF::Event until the queue completes it, so that Completed
/// can be raised; the cycle lasts only that long, and an event that is never posted keeps nothing alive.
class CPdfEventImpl : public CPdfEvent {
public:
    /// What the document's Post answers; `task` ends with the post. A refused post holds nothing.
    TPdfError PostTo(CPdfDocument& document, const std::shared_ptr<PDF::Event>& owner,
                     std::shared_ptr<PDF::TaskState> task)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_posts.push_back({owner, std::move(task)});
        }
        const TPdfError error = document.Post(*this);
        if (Failed(error)) {
            const std::lock_guard lock(m_mutex);
            m_posts.pop_back();
        }
        return error;
    }

    /// The post's task learns how its scripts ended, before Completed is raised.
    void OnPostExecute(TPdfError error) final
    {
        const TPost post = TakePost();
        if (!post.owner)
            return;
        PDF::CompleteTask(*post.task, error);
        PdfIgnore(PDF::Guarded([&] { post.owner->Completed.Raise(*post.owner); }));
    }

protected:
    explicit CPdfEventImpl(CPdfDocument& document) : CPdfEvent(&document) {}

private:
    struct TPost {
        std::shared_ptr<PDF::Event> owner;
        std::shared_ptr<PDF::TaskState> task;
    };

    /// Posts run in their order, so the first that is held is the one that ends.
    TPost TakePost()
    {
        const std::lock_guard lock(m_mutex);
        if (m_posts.empty())
            return {};
        TPost post = std::move(m_posts.front());
        m_posts.pop_front();
        return post;
    }

    std::mutex m_mutex;
    std::deque<TPost> m_posts;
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
Task<> Document::Post(const std::shared_ptr<Event>& event)
{
    auto task = std::make_shared<TaskState>();
    Check(Required(event).PdfEvent().PostTo(PdfDocument(), event, task));
    return Task<>(std::move(task));
}

}  // namespace PDF
