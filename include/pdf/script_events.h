#pragma once

// What the application tells a document's scripts about its user interface.

#include "pdf/signal.h"

class CPdfEventImpl;

namespace PDF {

class Document;
class WidgetAnnotation;

/// Something that happened in the user interface, for the document's scripts: Document::Post queues it behind the
/// events before it. While posted, the library keeps the event alive; an event may be posted again, also before an
/// earlier post has completed. Every kind runs scripts for the user, and so is refused while the document's
/// interactive features are off.
class PDF_API Event : public Object {
public:
    virtual ~Event();

    /// Drops the library's event early. A post that is still queued runs and completes all the same.
    void Dispose() noexcept;

    /// Raised once for each post when its scripts have run, at once when the document runs no scripts, on the thread
    /// of the document's event queue (the thread that posted it, unless a script runs then); the task that Post
    /// answered tells how they ended. A handler's exception is written to the debug output and goes no further.
    Signal<Event> Completed;

    /// The library's side.
    CPdfEventImpl& PdfEvent() const;

protected:
    /// Keeps `event`, which refers back to this object only while posted.
    explicit Event(CPdfEventImpl& event);

private:
    std::shared_ptr<CPdfEventImpl> m_pEvent;
};

/// The document is about to be saved: its will-save script runs.
class PDF_API WillSaveEvent final : public Event {
public:
    explicit WillSaveEvent(const std::shared_ptr<Document>& document);
};

/// The document is about to be printed: its will-print script runs.
class PDF_API WillPrintEvent final : public Event {
public:
    explicit WillPrintEvent(const std::shared_ptr<Document>& document);
};

/// The document has been printed: its did-print script runs.
class PDF_API DidPrintEvent final : public Event {
public:
    explicit DidPrintEvent(const std::shared_ptr<Document>& document);
};

/// A mouse button went down on the widget: its mouse-down script runs, in the widget's document.
class PDF_API MouseDownEvent final : public Event {
public:
    explicit MouseDownEvent(const std::shared_ptr<WidgetAnnotation>& widget);
};

/// A mouse button went up on the widget: its mouse-up action runs, in the widget's document.
class PDF_API MouseUpEvent final : public Event {
public:
    explicit MouseUpEvent(const std::shared_ptr<WidgetAnnotation>& widget);
};

}  // namespace PDF
