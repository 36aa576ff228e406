// A page's pending edits, writing them, and following the changes that others make.

#include "document/page.h"

#include "annotations/annotation.h"

namespace {

TPdfError SetBox(CPdfDictionary& page, std::string_view name, const CPdfRect& box)
{
    const CPdfArrayPtr corners = CPdfArray::Create(box);
    return corners ? page.SetValueEx(name, corners) : TPdfError::NoMemory;
}

}  // namespace

/// The bytes are copied and never changed, so a task that is drawing the old ones can go on.
TPdfError CPdfPage::ReplaceContents(CContentPtr& contents, TPdfBytes data)
{
    CPdfAutoReleasePtr<CContent> copy;
    PDF_TRY(PdfCreate(copy));
    PDF_TRY(copy->Set(data));
    const CPdfAutoSyncLock lock(m_lock);
    contents = std::move(copy);
    return TPdfError::None;
}

bool CPdfPage::HasPendingChanges() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_contents || m_foregroundContents || m_metricsChanged || m_resourcesOverride ||
           !m_insertedAnnotations.IsEmpty() || !m_removedAnnotationIds.IsEmpty() || HasDirectAnnotationToName();
}

/// An annotation that "Annots" holds directly is written as an object of its own once edited, which the list must
/// then name: the page's write does both, and an annotation that wrote itself waits for the page to name it.
bool CPdfPage::HasDirectAnnotationToName() const
{
    return std::ranges::any_of(m_annotations, [](const TAnnotsEntry& entry) {
        return entry.direct && entry.annotation && (entry.annotation->IsModified() || !entry.annotation->Id().IsNull());
    });
}

TPdfError CPdfPage::Serialize()
{
    TWritten written;
    TPdfError error = TPdfError::None;
    {
        const CPdfAutoSyncLock lock(m_lock);
        error = WriteChanges(written);
    }
    // What was written is told even when the rest failed and stays pending.
    PDF_TRY(Announce(written));
    return error;
}

TPdfError CPdfPage::WriteChanges(TWritten& written)
{
    if (!HasPendingChanges())
        return WriteModifiedAnnotations(written);
    if (m_foregroundContents)
        return TPdfError::Unexpected;

    CPdfDictionaryPtr page;
    PDF_TRY(m_document->LoadDictionary(m_id, page));
    // A page whose own entries stay as they are is not written again: lists and resources of their own objects
    // change in those, and a revision that rewrites the page would show the page as changed.
    bool edited = false;
    PDF_TRY(WriteContents(*page, edited));
    PDF_TRY(WriteAnnotations(*page, edited, written));
    PDF_TRY(WriteMetrics(*page, edited));
    PDF_TRY(WriteResources(*page, edited));
    if (edited)
        PDF_TRY(m_document->SetObject(m_id, *page));

    // Only now does the page object lead to them.
    m_resourcesOverride = nullptr;
    written.contents = std::exchange(m_contents, nullptr) != nullptr;
    written.metrics = std::exchange(m_metricsChanged, false);
    PDF_TRY(TakeAnnotationChanges(written));
    return written.failure;
}

TPdfError CPdfPage::Announce(const TWritten& written)
{
    constexpr auto immediate = CPdfPageModificationsDispatcher::TDelivery::Immediate;
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : written.annotations)
        PDF_TRY(annotation->AnnounceChange(immediate));
    if (!m_dispatcher)
        return TPdfError::None;
    if (written.contents)
        PdfIgnore(m_dispatcher->OnContentChanged(*this, immediate));
    if (written.metrics)
        PDF_TRY(m_dispatcher->OnMetricsChanged(*this));
    if (written.inserted.IsEmpty() && written.removed.IsEmpty())
        return TPdfError::None;
    return m_dispatcher->RecordAnnotationChanges(*this, written.inserted, written.removed);
}

TPdfError CPdfPage::WriteContents(CPdfDictionary& page, bool& edited) const
{
    if (!m_contents)
        return TPdfError::None;
    edited = true;
    CPdfDictionaryPtr stream;
    CPdfObjectIdentifier id;
    PDF_TRY(PdfCreate(stream));
    PDF_TRY(m_document->AddObject(*stream, TPdfBytes(*m_contents), id, {.compress = true}));
    return page.SetValueEx("Contents", id);
}

TPdfError CPdfPage::WriteMetrics(CPdfDictionary& page, bool& edited) const
{
    // Without an edit of its own, this object may only be behind what another has written.
    if (!m_metricsChanged)
        return TPdfError::None;
    TMetrics stored;
    PDF_TRY(LoadMetrics(page, stored));
    const bool isRotationNew = m_metrics.rotation != stored.rotation;
    if (isRotationNew)
        PDF_TRY(page.SetValueEx("Rotate", m_metrics.rotation));
    const bool isMediaBoxNew = MediaBox() != stored.mediaBox;
    if (isMediaBoxNew)
        PDF_TRY(SetBox(page, "MediaBox", MediaBox()));

    // A stored crop box was read cut to the old media box, and may reach further in the new one.
    const bool isCropBoxNew =
        stored.hasCropBox ? isMediaBoxNew || CropBox() != stored.cropBox : CropBox() != MediaBox();
    if (isCropBoxNew)
        PDF_TRY(SetBox(page, "CropBox", CropBox()));
    edited = edited || isRotationNew || isMediaBoxNew || isCropBoxNew;
    return TPdfError::None;
}

TPdfError CPdfPage::WriteResources(CPdfDictionary& page, bool& edited) const
{
    if (!m_resourcesOverride)
        return TPdfError::None;
    CPdfObjectIdentifier id;
    if (Succeeded(page.GetValueEx("Resources", id)))
        return m_document->SetObject(id, *m_resourcesOverride);
    PDF_TRY(m_document->AddObject(*m_resourcesOverride, id));
    edited = true;
    return page.SetValueEx("Resources", id);
}

TPdfError CPdfPage::SetObserver(IPdfPageObserver* observer, IPdfPageObserver** previous)
{
    if (previous)
        *previous = m_observer;
    m_observer = observer;
    return TPdfError::None;
}

TPdfError CPdfPage::OnContentChanged(CPdfPage* sender, bool flag)
{
    const bool isForeign = sender != this;
    if (isForeign) {
        ReleaseLayout();  // It was made of the content that another has replaced.
        const CPdfAutoSyncLock lock(m_lock);
        m_contents = m_foregroundContents = nullptr;
        m_resourcesOverride = nullptr;
    }
    if (m_observer)
        m_observer->OnPageContentChanged(isForeign, !isForeign && flag);
    return TPdfError::None;
}

TPdfError CPdfPage::OnMetricsChanged(CPdfPage* sender)
{
    if (sender != this) {
        const CPdfAutoSyncLock lock(m_lock);
        CPdfDictionaryPtr page;
        const TPdfError error = m_document->LoadDictionary(m_id, page);
        if (Failed(error))
            return AllowMissing(error);  // The step that made the page has been undone.
        PDF_TRY(LoadMetrics(*page, m_metrics));
    }
    if (m_observer)
        m_observer->OnPageMetricsChanged();
    return TPdfError::None;
}

TPdfError CPdfPage::OnOptionalContentChanged(const TIds&)
{
    if (m_observer)
        m_observer->OnOptionalContentChanged();
    return TPdfError::None;
}
