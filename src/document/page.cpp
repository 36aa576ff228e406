// Loading a page, its geometry and its resources.

#include "document/page_layout_wrapper.h"

#include "document/document_task.h"
#include "document/page_ancestors.h"

#include "annotations/annotation.h"
#include "core/failure_note.h"

namespace {

// Stands in for a MediaBox that cannot be read. LoadMetrics divides both numbers by the user unit
// and GetContentSize multiplies by it again, so such a page shows at 612 by 792 whatever its unit:
// with a unit of 2 the box is 306 by 396.
constexpr double kLetterWidth = 612;
constexpr double kLetterHeight = 792;

CPdfRect BoxFromCorners(std::span<const double, 4> corners)
{
    return CPdfRect::FromCorners({corners[0], corners[1]}, {corners[2], corners[3]});
}

// Reads nothing of the page itself. Load has to follow before the geometry means anything: Create
// runs it on the calling thread, OpenAsync through CLoadTask.
TPdfError CreateUnloaded(CPdfDocument& document, CPdfObjectIdentifier id, CPdfPageModificationsDispatcher* dispatcher,
                         CPdfAutoReleasePtr<CPdfPage>& page)
{
    CPdfAutoReleasePtr<IPdfSyncLock> lock;
    PDF_TRY(document.TryCreateLock(lock));
    return PdfCreate(page, document, id, lock, dispatcher);
}

}  // namespace

class CPdfPage::CLoadTask final : public CPdfDocumentTask {
public:
    CLoadTask(CPdfPage& page, CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer)
        : CPdfDocumentTask(page.Document(), signal, observer), m_page(PdfRetain(&page))
    {}

private:
    TPdfError OnExecuteAsync() override { return m_page->Load(); }

    // Keeps the page alive while the task exists, even when whoever asked for it has let go.
    const CPdfAutoReleasePtr<CPdfPage> m_page;
};

CPdfPage::CPdfPage(CPdfDocument& document, CPdfObjectIdentifier id, IPdfSyncLock* lock,
                   CPdfPageModificationsDispatcher* dispatcher)
    : m_id(id), m_document(PdfRetain(&document)), m_dispatcher(PdfRetain(dispatcher)), m_lock(PdfRetain(lock))
{}

TPdfError CPdfPage::Create(CPdfDocument& document, CPdfObjectIdentifier id, CPdfPageModificationsDispatcher* dispatcher,
                           CPdfAutoReleasePtr<CPdfPage>& page)
{
    CPdfAutoReleasePtr<CPdfPage> created;
    PDF_TRY(CreateUnloaded(document, id, dispatcher, created));
    PDF_TRY(created->Load());
    // Handed over only once loaded, so a failure leaves the caller's pointer as it was.
    page = std::move(created);
    return TPdfError::None;
}

TPdfError CPdfPage::OpenAsync(CPdfDocument& document, CPdfObjectIdentifier id,
                              CPdfPageModificationsDispatcher* dispatcher, CPdfCancellationSignal* signal,
                              CPdfLoadObjectObserver<CPdfPage>& observer, CPdfTaskHandlePtr* taskHandle)
{
    if (!document.Environment())
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfLoadObjectTaskObserver<CPdfPage>> taskObserver;
    CPdfAutoReleasePtr<CLoadTask> task;
    PDF_TRY(CreateUnloaded(document, id, dispatcher, page));
    PDF_TRY(PdfCreate(taskObserver, *page, observer));
    PDF_TRY(PdfCreate(task, *page, signal, taskObserver));
    return task->ExecuteAsync(taskHandle);
}

TPdfError CPdfPage::Load()
{
    CPdfDictionaryPtr page;
    // Only a missing object gets a note that names its number; any other failure goes back
    // unchanged.
    if (const TPdfError error = m_document->LoadDictionary(m_id, page); error == TPdfError::NotFound) {
        CPdfAsciiStringBuffer reason;
        PDF_TRY(reason.AppendFormatted("the page's object %u is missing: the file may end early", m_id.number));
        return PdfNoteFailure(error, reason.View());
    } else {
        PDF_TRY(error);
    }
    CPdfResolver resolver(*m_document);
    // Has to come before LoadMetrics, which divides the default box by it. Zero, a negative number
    // or NaN fails the comparison and leaves 1.0.
    if (const double userUnit = page->GetValueOr("UserUnit", 1.0, resolver); userUnit > 0)
        m_userUnit = userUnit;
    // Without a readable entry the member stays empty, which keeps "no key" apart from key 0.
    if (int32_t key = 0; Succeeded(page->GetValueEx("StructParents", key, resolver)))
        m_structParents = key;
    PDF_TRY(LoadMetrics(*page, m_metrics));
    // Followed with or without an observer: a copy that missed another's write would write its old state back.
    return m_dispatcher ? m_dispatcher->AddPageStateObserver(m_id, *this) : TPdfError::None;
}

/// The corners before the first unreadable one are delivered even on failure.
TPdfError CPdfPage::LoadBox(const CPdfDictionary& page, std::string_view name, std::span<double, 4> corners) const
{
    CPdfAutoReleasePtr<const CPdfObject> stored;
    PDF_TRY(m_document->PageAncestors().GetInheritedValue(page, name, stored));
    CPdfResolver resolver(*m_document);
    const CPdfObject* value = stored;
    PDF_TRY(resolver.Resolve(value));
    // Refused before a corner is written, so the caller's defaults all stand.
    if (!value->Array() || value->Array()->Size() != corners.size())
        return TPdfError::Unexpected;
    return value->Array()->GetNumbers(corners, resolver);
}

TPdfError CPdfPage::LoadMetrics(const CPdfDictionary& page, TMetrics& metrics) const
{
    TMetrics loaded;
    // One array serves both boxes, and what it holds is the default for the next read. After a
    // MediaBox of 0 0 500 700, a CropBox whose third number is unreadable, say 10 20 ? 400,
    // overwrites just the first two corners and becomes 10 20 500 700.
    double corners[] = {0, 0, kLetterWidth / m_userUnit, kLetterHeight / m_userUnit};
    PDF_TRY(OnlyFatal(LoadBox(page, "MediaBox", corners)));
    loaded.mediaBox = BoxFromCorners(corners);

    const TPdfError cropError = LoadBox(page, "CropBox", corners);
    PDF_TRY(OnlyFatal(cropError));
    // A damaged CropBox still counts as present; only NotFound means that the page has none.
    loaded.hasCropBox = cropError != TPdfError::NotFound;
    loaded.cropBox = loaded.hasCropBox ? BoxFromCorners(corners) : loaded.mediaBox;
    loaded.cropBox.Intersect(loaded.mediaBox);

    CPdfAutoReleasePtr<const CPdfObject> stored;
    PDF_TRY(AllowMissing(m_document->PageAncestors().GetInheritedValue(page, "Rotate", stored)));
    CPdfResolver resolver(*m_document);
    const CPdfObject* value = stored;
    const TPdfError rotateError = resolver.Resolve(value);
    PDF_TRY(OnlyFatal(rotateError));
    // An angle of -90 becomes 270, while 45, being no multiple of 90, counts as 0.
    if (int32_t degrees = 0; Succeeded(rotateError) && Succeeded(value->GetValueEx(degrees)))
        loaded.rotation = PdfNormalizeRotation(degrees).value_or(0);

    // Assigned last, so a fatal error on the way leaves the previous metrics whole.
    metrics = loaded;
    return TPdfError::None;
}

TPdfError CPdfPage::Rotate(int32_t angle)
{
    // The angle is added to the page's own rotation, without the document's: 270 and 180 make 450,
    // stored as 90. The sum is taken in 64 bits, so a large angle cannot overflow it.
    const std::optional<int32_t> rotation = PdfNormalizeRotation(int64_t(m_metrics.rotation) + angle);
    if (!rotation)
        return TPdfError::InvalidArgument;
    if (*rotation != m_metrics.rotation)
        PDF_TRY(m_document->RefuseEditBesideXfa("a new rotation"));
    m_metrics.rotation = *rotation;
    m_metricsChanged = true;
    return TPdfError::None;
}

TPdfError CPdfPage::SetCropBox(const CPdfRect& box)
{
    const CPdfRect& media = MediaBox();
    // Written as a negated "inside" test so that a NaN coordinate, for which each comparison is
    // false, is refused too.
    if (!(box.left >= media.left && box.bottom >= media.bottom && box.right <= media.right && box.top <= media.top))
        return TPdfError::InvalidArgument;
    // Compared before the assignment below, as CropBox() refers to the very member that it
    // changes. The |= keeps an earlier unwritten change marked when this box is equal.
    m_metricsChanged |= box != CropBox();
    m_metrics.cropBox = box;
    return TPdfError::None;
}

TPdfError CPdfPage::SetMediaBox(const CPdfRect& box)
{
    if (box != MediaBox()) {
        // The old crop box might reach outside the new media box, so it is replaced along with it.
        m_metrics.mediaBox = m_metrics.cropBox = box;
        m_metricsChanged = true;
    }
    return TPdfError::None;
}

CPdfMatrix CPdfPage::GetRotationMatrix() const
{
    // Clockwise turns about the origin, indexed by quarter: at 90 the point (x, y) goes to (y,
    // -x). A turned box can therefore land at negative coordinates, which
    // MakeTransformMappingContentToRect moves back.
    constexpr CPdfMatrix kQuarterTurns[] = {
        {1, 0, 0, 1, 0, 0}, {0, -1, 1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0}, {0, 1, -1, 0, 0, 0}};
    return kQuarterTurns[Rotation() / 90];
}

void CPdfPage::GetContentSize(const CPdfRect& box, double& width, double& height) const
{
    width = box.Width() * m_userUnit;
    height = box.Height() * m_userUnit;
    // A box of 200 by 300 with a user unit of 2 gives 400 by 600, and 600 by 400 on a page turned
    // by 90.
    if (Rotation() % 180 != 0)
        std::swap(width, height);
}

TPdfError CPdfPage::MakeTransformMappingContentToRect(const CPdfRect& box, CPdfMatrix& transform, double x, double y,
                                                      double width, double height) const
{
    const CPdfMatrix rotation = GetRotationMatrix();
    const CPdfRect shown = rotation.TransformBounds(box);
    // Both are divisors below.
    if (shown.Width() == 0 || shown.Height() == 0)
        return TPdfError::InvalidArgument;
    // Turns the box, moves its lower-left corner to the origin, scales it with y flipped, then
    // shifts it down by the height so that its top lands on y. Unturned, 0 0 100 200 into 50 by
    // 100 at (10, 20): the corner (0, 0) goes to (10, 120) and (0, 200) to (10, 20).
    transform = rotation * CPdfMatrix::Translation(-shown.left, -shown.bottom) *
                CPdfMatrix::Scaling(width / shown.Width(), -height / shown.Height()) *
                CPdfMatrix::Translation(x, y + height);
    return TPdfError::None;
}

TPdfError CPdfPage::GetInheritedValue(std::string_view name, CPdfAutoReleasePtr<const CPdfObject>& value) const
{
    CPdfDictionaryPtr page;
    // Reads the document, not this object's pending edits: "Resources" asked for here does not
    // show what SetResource has changed.
    PDF_TRY(m_document->LoadDictionary(m_id, page));
    return m_document->PageAncestors().GetInheritedValue(*page, name, value);
}

/// A dictionary that nobody changes; it may be shared with other pages.
TPdfError CPdfPage::FindResources(const CPdfDictionary& page, CPdfAutoReleasePtr<const CPdfDictionary>& resources) const
{
    CPdfDictionaryPtr created;
    const CPdfAutoSyncLock lock(m_lock);
    if (m_resourcesOverride) {
        // A copy, because SetResource goes on writing into the override while readers on other
        // threads use what they were given.
        PDF_TRY(m_resourcesOverride->Clone(created));
        resources = std::move(created);
        return TPdfError::None;
    }

    CPdfAutoReleasePtr<const CPdfObject> stored;
    PDF_TRY(AllowMissing(m_document->PageAncestors().GetInheritedValue(page, "Resources", stored)));
    if (!stored)
        return PdfCreate<CPdfDictionary>(resources);
    CPdfResolver resolver(*m_document);
    const CPdfObject* value = stored;
    PDF_TRY(resolver.Resolve(value));
    // Retained, not copied. A value that is no dictionary gives null here and ends as Unexpected.
    resources = PdfRetain(value->Dictionary());
    return resources ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfPage::GetResources(CPdfDictionaryPtr& resources) const
{
    CPdfDictionaryPtr page;
    CPdfAutoReleasePtr<const CPdfDictionary> shared;
    PDF_TRY(m_document->LoadDictionary(m_id, page));
    PDF_TRY(FindResources(*page, shared));
    // FindResources may answer the document's own dictionary, so the caller gets a clone to
    // change.
    return shared->Clone(resources);
}

TPdfError CPdfPage::SetResource(std::string_view category, std::string_view name, CPdfObject* object)
{
    // Held across GetResources, whose FindResources takes the same lock again: the lock must admit
    // its own thread twice.
    const CPdfAutoSyncLock lock(m_lock);
    // The first edit starts from all resources in effect, inherited ones included. Once the
    // override exists FindResources looks nowhere else, so whatever it lacked would be lost to the
    // page.
    if (!m_resourcesOverride)
        PDF_TRY(GetResources(m_resourcesOverride));

    // The category may be absent, when a new dictionary is made; held directly, when that one is
    // extended; or a reference, when its target is loaded. Anything else leaves no entries and is
    // Unexpected.
    CPdfObject* const stored = m_resourcesOverride->Find(category);
    CPdfDictionaryPtr entries = PdfRetain(stored ? stored->Dictionary() : nullptr);
    if (!stored)
        PDF_TRY(PdfCreate(entries));
    else if (CPdfObjectIdentifier id; Succeeded(stored->GetValueEx(id)))
        PDF_TRY(m_document->LoadDictionary(id, entries));
    if (!entries)
        return TPdfError::Unexpected;
    PDF_TRY(entries->SetValueEx(name, object));
    // Needed for a new category, and for a referenced one, where the dictionary itself takes the
    // place of the reference.
    return m_resourcesOverride->SetValueEx(category, entries);
}

TPdfError CPdfPage::SetResourceCategory(std::string_view category, CPdfDictionary& entries)
{
    const CPdfAutoSyncLock lock(m_lock);
    if (!m_resourcesOverride)
        PDF_TRY(GetResources(m_resourcesOverride));
    // Nothing is merged: names of this category that the new entries lack are gone, while the
    // other categories stay.
    return m_resourcesOverride->SetValueEx(category, &entries);
}
