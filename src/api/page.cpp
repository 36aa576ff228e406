/*
 * Implements the page object that applications use to read and change a page's boxes, get its
 * layout and text, draw it and follow its changes. Open and OpenAsync fetch the engine's page and
 * wrap it in a Page, which shares ownership of the document and registers an observer. Calls reach
 * the engine through PdfPage, which checks the page and its document each time. Dispose writes
 * what is still unwritten, withdraws the observer and then lets go of page and document, in that
 * order.
 */
#include "pdf/page.h"

#include "api/bitmap_target.h"
#include "api/load_observer.h"
#include "document/page.h"
#include "layout/page_layout.h"
#include "pdf/document.h"
#include "pdf/page_layout.h"
#include "pdf/page_rich_text.h"
#include "structure/page_rich_text.h"
#include "text/page_content_task.h"
#include "text/page_text.h"

#include <mutex>

/// Turns the engine's notifications into the page's events while they are enabled. It is registered for the page's
/// whole life, since only a page with an observer reloads its annotations after another object wrote them: without
/// it, the widgets that it handed out would show the values of before the last push.
class CPdfPageObserver final : public IPdfPageObserver {
public:
    void Enable(std::weak_ptr<PDF::Page> page)
    {
        // Taken here and in Page(), so notifications can be switched on or off on one thread while
        // the engine reports on another.
        const std::lock_guard lock(m_mutex);
        m_page = std::move(page);
    }

    void OnAnnotationChanged(CPdfAnnotation* annotation, CPdfRect /*area*/) override
    {
        // The annotation notifications differ only in the event they name, so the tests and the
        // wrapping are kept in NotifyAnnotation.
        NotifyAnnotation(&PDF::Page::AnnotationChanged, annotation);
    }

    void OnAnnotationDeleted(CPdfAnnotation* annotation) override
    {
        NotifyAnnotation(&PDF::Page::AnnotationRemoved, annotation);
    }

    void OnAnnotationInserted(CPdfAnnotation* annotation) override
    {
        NotifyAnnotation(&PDF::Page::AnnotationInserted, annotation);
    }

    void OnPageContentChanged(bool layoutInvalidated, bool foregroundElementChanged) override
    {
        PDF::Notify(Page(), &PDF::Page::ContentChanged, {layoutInvalidated, foregroundElementChanged});
    }

    void OnPageMetricsChanged() override { PDF::Notify(Page(), &PDF::Page::SizeChanged); }
    void OnOptionalContentChanged() override { PDF::Notify(Page(), &PDF::Page::OptionalContentVisibilityChanged); }

private:
    using TAnnotationEvent = PDF::Signal<PDF::Page, PDF::AnnotationEventArgs> PDF::Page::*;

    /// The event carries a new object for the annotation, made only while the page is there to raise it.
    void NotifyAnnotation(TAnnotationEvent event, CPdfAnnotation* annotation)
    {
        const std::weak_ptr<PDF::Page> page = Page();
        // A default weak pointer counts as expired, so this also stops here while notifications
        // are disabled.
        if (!annotation || page.expired())
            return;
        // Wrap runs inside the guard as well, so an exception from it does not reach the engine
        // that sent the notification.
        PdfIgnore(PDF::Guarded([&] { PDF::Notify(page, event, {PDF::Annotation::Wrap(*annotation)}); }));
    }

    std::weak_ptr<PDF::Page> Page()
    {
        // Covers only the copying of the pointer. Handlers run without the mutex, so they may call
        // EnableNotifications or DisableNotifications themselves without a deadlock.
        const std::lock_guard lock(m_mutex);
        return m_page;
    }

    std::mutex m_mutex;
    std::weak_ptr<PDF::Page> m_page;  ///< Empty while notifications are disabled.
};

namespace {

/// What was edited through a page object that its caller lets go reaches the document all the same. No caller is
/// left to hear of a failure, so the document's observer does, and the document keeps the page for its next save.
void SerializeLeftChanges(CPdfPage& page) noexcept
{
    CPdfDocument& document = page.Document();
    // A closed document is not written to, so edits still pending at this point are left out.
    if (document.IsClosed())
        return;
    page.ResetForegroundContents();  // What is drawn over the content while the page is edited goes with the object.
    // The function is noexcept, so the error is passed on instead of thrown. The page is kept
    // before the observer is told, so it is already in the document's care when OnError runs.
    if (const TPdfError error = page.Serialize(); Failed(error)) {
        PdfIgnore(document.KeepUnwrittenPage(page));  // The next save writes it, or fails.
        if (IPdfDocumentObserver* const observer = document.Observer())
            observer->OnError(error);
    }
}

// The box is a parameter so that the crop box and the media box are measured in the same way.
CPdfPoint ShownSize(const CPdfPage& page, const CPdfRect& box)
{
    CPdfPoint size;
    page.GetContentSize(box, size.x, size.y);
    return size;
}

}  // namespace

namespace PDF {

std::shared_ptr<Page> Page::Open(const std::shared_ptr<PDF::Document>& document, ObjectId id)
{
    CPdfAutoReleasePtr<CPdfPage> page;
    Check(Required(document).PdfDocument().GetPage(ToEngine(id), page));
    return std::make_shared<Page>(document, *page);
}

Task<std::shared_ptr<Page>> Page::OpenAsync(const std::shared_ptr<PDF::Document>& document, ObjectId id)
{
    const auto observer = MakeOrThrow<CPdfLoadPageObserver>();
    // This lambda captures by reference, so it must have run before OpenAsync returns.
    const Task<> load = StartTask(Required(document).Environment().get(), [&](CPdfTaskHandlePtr* handle) {
        return document->PdfDocument().GetPageAsync(ToEngine(id), nullptr, *observer, handle);
    });
    // Captures document and observer by copy, because the load may end long after the locals are
    // gone. The Page is made only when the result is read.
    return load.Then([=](const Task<>& ended) { return std::make_shared<Page>(document, observer->Result(ended)); });
}

Page::Page(std::shared_ptr<PDF::Document> document, CPdfPage& page)
    : mDocument(std::move(document)), m_pPage(Hold(page)), m_pObserver(std::make_unique<CPdfPageObserver>())
{
    // The engine receives a raw pointer, which Dispose must withdraw before m_pObserver is
    // destroyed. No event is raised yet, as the observer's page is still empty.
    Check(page.SetObserver(m_pObserver.get()));
}

Page::~Page()
{
    Dispose();
}

void Page::Dispose() noexcept
{
    // Null after the first call, so the destructor may follow an explicit Dispose. Edits are
    // written while the document is still held, which is why mDocument is released last.
    if (m_pPage) {
        SerializeLeftChanges(*m_pPage);
        PdfIgnore(m_pPage->SetObserver(nullptr));
    }
    m_pObserver.reset();
    m_pPage.reset();
    mDocument.reset();
}

CPdfPage& Page::PdfPage() const
{
    CPdfPage& page = Alive(m_pPage);
    // Comes after Alive, since the document is reached through the page. A page that is still held
    // is of no use once its document is closed.
    AliveAndOpen(&page.Document());
    return page;
}

ObjectId Page::Id() const
{
    return FromEngine(PdfPage().Id());
}

Rect Page::MediaBox() const
{
    return FromEngine(PdfPage().MediaBox());
}

Rect Page::CropBox() const
{
    return FromEngine(PdfPage().CropBox());
}

void Page::SetMediaBox(const Rect& box)
{
    Check(PdfPage().SetMediaBox(ToEngine(box)));
}

void Page::SetCropBox(const Rect& box)
{
    Check(PdfPage().SetCropBox(ToEngine(box)));
}

double Page::ContentWidth() const
{
    return ShownSize(PdfPage(), PdfPage().CropBox()).x;
}

double Page::ContentHeight() const
{
    return ShownSize(PdfPage(), PdfPage().CropBox()).y;
}

double Page::MediaWidth() const
{
    return ShownSize(PdfPage(), PdfPage().MediaBox()).x;
}

double Page::MediaHeight() const
{
    return ShownSize(PdfPage(), PdfPage().MediaBox()).y;
}

double Page::UserUnit() const
{
    return PdfPage().UserUnit();
}

std::int32_t Page::Rotation() const
{
    return PdfPage().Rotation();
}

void Page::Rotate(std::int32_t degrees)
{
    CPdfPage& page = PdfPage();
    // Zero degrees leaves the page alone, yet PdfPage has already run, so a disposed page is
    // reported even then.
    if (degrees != 0)
        Check(page.Rotate(degrees));
}

void Page::Serialize()
{
    Check(PdfPage().Serialize());
}

std::shared_ptr<PageLayout> Page::GetLayout(bool loadSynchronous)
{
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    Check(PdfPage().GetLayout(loadSynchronous, layout));
    // Success without a layout gives null, not an error. The layout shares ownership of this page;
    // weak_from_this().lock() yields null where shared_from_this() would throw, namely when no
    // shared pointer owns the page.
    return layout ? std::make_shared<PageLayout>(*layout, weak_from_this().lock()) : nullptr;
}

void Page::ReleaseLayout()
{
    PdfPage().ReleaseLayout();
}

std::shared_ptr<PageRichText> Page::GetText(bool loadSynchronous)
{
    CPdfAutoReleasePtr<CPdfPageRichText> text;
    Check(PdfPage().GetText(loadSynchronous, text));
    return text ? std::make_shared<PageRichText>(*text) : nullptr;
}

bool Page::TextLoaded() const
{
    return PdfPage().TextLoaded();
}

std::u16string Page::ExtractText(LoadContentFlags flags) const
{
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    // LoadText is added whatever the caller's flags are, because the task's Text() is read below.
    Check(CPdfLoadPageContentTask::Create(PdfPage(), {}, nullptr, TPdfPixelFormat::Argb,
                                          CPdfPage::TLoadContentFlags(flags | LoadContentFlags::LoadText), nullptr,
                                          nullptr, nullptr, task));
    Check(task->Execute());
    const CPdfText& text = *static_cast<CPdfLoadPageContentTask&>(*task).Text();
    std::u16string units(text.CharCount(), u'\0');
    // The buffer is made large enough for CharCount units and then cut to the number that GetText
    // returns. With a count of 120 and 118 returned, the result has 118 units and no trailing
    // zeros.
    units.resize(text.GetText(0, units.size(), units));
    return units;
}

bool Page::DrawForegroundContents() const
{
    return PdfPage().DrawForegroundContents();
}

Matrix Page::MakeTransformMappingContentToRect(const Rect& boundingBox, double x, double y, double width,
                                               double height) const
{
    CPdfMatrix transform;
    Check(PdfPage().MakeTransformMappingContentToRect(ToEngine(boundingBox), transform, x, y, width, height));
    return FromEngine(transform);
}

Matrix Page::MakeTransformMappingContentToRect(double x, double y, double width, double height) const
{
    // Only the choice of box differs between the shorter overloads: the crop box here, the media
    // box in MakeTransformMappingMediaToRect.
    return MakeTransformMappingContentToRect(CropBox(), x, y, width, height);
}

Matrix Page::MakeTransformMappingMediaToRect(double x, double y, double width, double height) const
{
    return MakeTransformMappingContentToRect(MediaBox(), x, y, width, height);
}

void Page::LoadBitmap(const Matrix& transformation, const std::shared_ptr<Bitmap>& bitmap, LoadContentFlags flags) const
{
    CPdfSet<CPdfObjectIdentifier> hidden;
    // Read just before drawing, so the bitmap follows the visibility that the document has at this
    // moment.
    Check(PdfPage().Document().GetHiddenOCGroupIds(hidden));
    const TPdfError drawn = PdfPage().LoadBitmap(ToEngine(transformation), CPdfBitmapImpl::Create(bitmap),
                                                 TPdfPixelFormat::Argb, hidden, CPdfPage::TLoadContentFlags(flags));
    Check(drawn, PdfPage().Document().IsClosed() ? kDocumentClosed : "");
}

Task<> Page::LoadBitmapAsync(const Matrix& transformation, const std::shared_ptr<Bitmap>& bitmap,
                             LoadContentFlags flags, std::stop_token cancellationToken) const
{
    // Fetched before the task is made, so a disposed page or a closed document throws from this
    // call and not from the task.
    CPdfPage& page = PdfPage();
    const Task<> drawing = StartTask(mDocument->Environment().get(), [&](CPdfTaskHandlePtr* handle) {
        return page.LoadBitmapAsync(ToEngine(transformation), CPdfBitmapImpl::Create(bitmap), TPdfPixelFormat::Argb,
                                    CPdfPage::TLoadContentFlags(flags),
                                    CPdfCancellationSignalImpl::Create(cancellationToken), nullptr, handle);
    });
    // The drawing can outlast this Page, so the document is tied to the task and not only to the
    // page object.
    return KeepingAlive(mDocument, drawing);
}

void Page::EnableNotifications()
{
    // Called for its checks alone: a disposed page or a closed document throws before anything is
    // enabled.
    PdfPage();
    Alive(m_pObserver).Enable(weak_from_this());
}

void Page::DisableNotifications()
{
    if (m_pObserver)
        m_pObserver->Enable({});
}

}  // namespace PDF
