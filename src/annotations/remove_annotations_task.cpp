#include "annotations/remove_annotations_task.h"

#include "annotations/annotation.h"
#include "annotations/appearance.h"
#include "core/objects/resolver.h"
#include "document/document.h"
#include "document/page.h"
#include "layout/content_element.h"

namespace {

using TFlags = CPdfAnnotation::TFlags;

/// A new stream of the bytes, written compressed.
TPdfError AddStream(CPdfDocument& document, std::string_view bytes, CPdfObjectIdentifier& id)
{
    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    return document.AddObject(*dictionary, AsBytes(bytes), id, {.compress = true});
}

/// Appends the drawing of the flattened appearances to the page's content. What was there runs inside a "q" ... "Q"
/// of its own, so that it cannot leave its graphics state to them.
TPdfError AppendContent(CPdfDocument& document, CPdfObjectIdentifier pageId, std::string_view content)
{
    CPdfDictionaryPtr page;
    PDF_TRY(document.LoadDictionary(pageId, page));
    CPdfResolver resolver(document);
    CPdfArrayPtr streams;
    const CPdfObject* stored = page->Find("Contents");
    if (stored)
        PDF_TRY(resolver.ResolveFully(stored));
    if (!stored) {
        streams = CPdfArray::Create();
    } else if (const CPdfArray* array = stored->Array()) {
        PDF_TRY(array->Clone(streams));
    } else if (CPdfObjectIdentifier single; stored->Dictionary() && Succeeded(page->GetValueEx("Contents", single))) {
        streams = CPdfArray::Create();
        if (streams)
            PDF_TRY(streams->AddValueEx(single));
    } else {
        return TPdfError::InvalidArgument;
    }
    if (!streams)
        return TPdfError::NoMemory;
    CPdfObjectIdentifier id;
    if (streams->Size() != 0) {
        PDF_TRY(AddStream(document, "q\n", id));
        PDF_TRY(streams->InsertValueEx(0, id));
        PDF_TRY(AddStream(document, "\nQ", id));
        PDF_TRY(streams->AddValueEx(id));
    }
    PDF_TRY(AddStream(document, content, id));
    PDF_TRY(streams->AddValueEx(id));
    PDF_TRY(page->SetValueEx("Contents", streams));
    return document.SetObject(pageId, *page);
}

}  // namespace

CPdfRemoveAnnotationsTask::CPdfRemoveAnnotationsTask(CPdfDocument& document,
                                                     CPdfPageModificationsDispatcher* dispatcher,
                                                     CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer)
    : CPdfDocumentTask(document, signal, observer), m_dispatcher(PdfRetain(dispatcher))
{}

CPdfRemoveAnnotationsTask::~CPdfRemoveAnnotationsTask() = default;

TPdfError CPdfRemoveAnnotationsTask::OnPreExecute()
{
    Document().DisableUIModifications();
    return TPdfError::None;
}

TPdfError CPdfRemoveAnnotationsTask::OnPostExecute(TPdfError result)
{
    Document().EnableUIModifications();
    if (Failed(result))
        return result;
    // A widget that has left its page leaves its field too, so that the form lists no field that shows nowhere.
    CPdfVector<CPdfObjectIdentifier> widgets;
    for (auto& [id, record] : m_pages)
        for (const CPdfObjectIdentifier& removed : record.removed)
            PDF_TRY(widgets.Add(removed));
    PDF_TRY(Document().RemoveFlattenedWidgets(widgets));
    if (!m_dispatcher)
        return TPdfError::None;
    for (auto& [id, record] : m_pages) {
        if (record.removed.IsEmpty())
            continue;  // A page that the task only looked at has not changed.
        PDF_TRY(m_dispatcher->RecordAnnotationChanges(*record.page, {}, record.removed));
        PDF_TRY(m_dispatcher->OnContentChanged(*record.page, CPdfPageModificationsDispatcher::TDelivery::Immediate));
    }
    return TPdfError::None;
}

TPdfError CPdfRemoveAnnotationsTask::TakeUpPage(CPdfObjectIdentifier id, TPageRecord*& record)
{
    record = nullptr;
    if (m_pages.Contains(id))
        return TPdfError::None;
    TPageRecord made;
    PDF_TRY(CPdfPage::Create(Document(), id, m_dispatcher, made.page));
    PDF_TRY(m_pages.SetEx(id, std::move(made)));
    record = m_pages.Find(id);
    return TPdfError::None;
}

TPdfError CPdfEmbedAnnotationsTask::Create(CPdfDocument& document, CPdfPageModificationsDispatcher* dispatcher,
                                           const TIds& ids, bool included, uint32_t requiredFlags,
                                           uint32_t excludedFlags, CPdfCancellationSignal* signal,
                                           CPdfAsyncTaskObserver* observer,
                                           CPdfAutoReleasePtr<CPdfEmbedAnnotationsTask>& task)
{
    CPdfAutoReleasePtr<CPdfEmbedAnnotationsTask> made;
    PDF_TRY(PdfCreate(made, document, dispatcher, included, requiredFlags, excludedFlags, signal, observer));
    for (const CPdfObjectIdentifier& id : ids)
        PDF_TRY(made->m_selection.Insert(id));
    task = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfEmbedAnnotationsTask::CreateForQuickSign(CPdfDocument& document,
                                                       CPdfPageModificationsDispatcher* dispatcher,
                                                       CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                                       CPdfAutoReleasePtr<CPdfEmbedAnnotationsTask>& task)
{
    TIds marked;
    PDF_TRY(document.GetIdsMarkedAsQuickSign(marked));
    return Create(document, dispatcher, marked, true, 0, 0, signal, observer, task);
}

CPdfEmbedAnnotationsTask::CPdfEmbedAnnotationsTask(CPdfDocument& document, CPdfPageModificationsDispatcher* dispatcher,
                                                   bool included, uint32_t requiredFlags, uint32_t excludedFlags,
                                                   CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer)
    : CPdfRemoveAnnotationsTask(document, dispatcher, signal, observer),
      m_included(included),
      m_requiredFlags(requiredFlags),
      m_excludedFlags(excludedFlags)
{}

TPdfError CPdfEmbedAnnotationsTask::OnExecuteAsync()
{
    return m_included ? EmbedListed() : EmbedEveryPage();
}

/// Visits only the pages that the listed annotations name; an annotation that names none sends the task over every
/// page. The pages are found as it goes, so there is no whole to report progress against, and it is meant that the
/// signal is not polled here either: a list of annotations names few pages.
TPdfError CPdfEmbedAnnotationsTask::EmbedListed()
{
    while (!m_selection.IsEmpty()) {
        const CPdfObjectIdentifier id = *m_selection.begin();
        CPdfAutoReleasePtr<CPdfAnnotation> annotation;
        if (const TPdfError error = CPdfAnnotation::CreateAnnotation(Document(), id, nullptr, annotation);
            Failed(error)) {
            PDF_TRY(OnlyFatal(error));
            m_selection.Remove(id);
            continue;
        }
        const CPdfObjectIdentifier pageId = annotation->GetObjectId();
        if (pageId.number == 0)
            return EmbedEveryPage();
        TPageRecord* record = nullptr;
        if (const TPdfError error = TakeUpPage(pageId, record); Failed(error))
            PDF_TRY(OnlyFatal(error));
        if (record) {
            PDF_TRY(EmbedPage(*record));
            for (const CPdfObjectIdentifier& removed : record->removed)
                m_selection.Remove(removed);
        }
        m_selection.Remove(id);
    }
    return TPdfError::None;
}

TPdfError CPdfEmbedAnnotationsTask::EmbedEveryPage()
{
    const size_t count = Document().PageCount();
    if (Observer())
        Observer()->SetProgressMax(count);
    for (size_t index = 0; index < count; ++index) {
        if (Observer())
            Observer()->SetProgress(index);
        PDF_TRY(PdfCheckCancelled(Signal()));
        CPdfObjectIdentifier pageId;
        PDF_TRY(Document().GetPageId(index, pageId));
        TPageRecord* record = nullptr;
        PDF_TRY(TakeUpPage(pageId, record));
        if (record)
            PDF_TRY(EmbedPage(*record));
    }
    return TPdfError::None;
}

/// What the page does not show is left alone: drawn into the content it would show for good.
bool CPdfEmbedAnnotationsTask::Qualifies(const CPdfAnnotation& annotation) const
{
    const uint32_t flags = annotation.Flags();
    if ((flags & m_requiredFlags) != m_requiredFlags || (flags & m_excludedFlags) != 0 ||
        (flags & (uint32_t(TFlags::Hidden) | uint32_t(TFlags::NoView))) != 0 || annotation.IsHiddenOptionalContent())
        return false;
    return m_selection.Contains(annotation.Id()) == m_included;
}

TPdfError CPdfEmbedAnnotationsTask::EmbedPage(TPageRecord& record)
{
    CPdfPage& page = *record.page;
    CPdfDictionaryPtr resources;
    PDF_TRY(page.GetResources(resources));
    CPdfPage::TAnnotations annotations;
    PDF_TRY(page.GetAnnotations(annotations));
    CPdfAsciiStringBuffer content;
    int name = 0;
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations) {
        if (!Qualifies(*annotation))
            continue;
        CPdfAsciiStringBuffer state;
        CPdfObjectIdentifier stream;
        PDF_TRY(annotation->GetAppearanceState(state));
        if (Failed(annotation->GetAppearanceStreamId(CPdfAnnotation::TAppearanceMode::Normal, state.View(), stream)) ||
            stream.IsNull())
            continue;  // Without an appearance there is nothing to draw it with.
        CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase> created;
        PDF_TRY(CPdfAnnotationAppearance::Create(Document(), stream, created));
        const auto& appearance = static_cast<const CPdfAnnotationAppearance&>(*created);
        CPdfMatrix matrix;
        CPdfRect box;
        PDF_TRY(appearance.GetMatrix(matrix));
        PDF_TRY(appearance.GetBoundingBox(box));
        const int32_t rotation = annotation->IsFlagSet(TFlags::NoRotate) ? page.Rotation() : 0;
        CPdfMatrix placement;
        const bool isPlaced =
            CPdfAnnotationAppearanceBase::Transform(box, matrix, annotation->Rect(), rotation, placement);

        if (const TPdfError error = page.RemoveAnnotation(*annotation, false); error == TPdfError::AccessDenied)
            continue;
        else
            PDF_TRY(error);
        if (isPlaced) {
            CPdfAsciiStringBuffer resourceName;
            for (TPdfError found = TPdfError::None; found != TPdfError::NotFound;) {
                PDF_TRY(resourceName.Set(""));
                PDF_TRY(resourceName.AppendFormatted("annot%d", ++name));
                CPdfObjectPtr existing;
                found = Document().LoadResource(*resources, "XObject", resourceName.View(), existing);
                if (found != TPdfError::NotFound)
                    PDF_TRY(found);
            }
            PDF_TRY(content.Append("\nq\n"));
            PDF_TRY(CPdfContentStreamElement::SerializeConcatMatrix(placement, content));
            PDF_TRY(content.AppendFormatted("/%s Do\nQ\n", resourceName.Data()));
            const CPdfObjectPtr reference = CPdfSimpleObject::CreateReference(stream);
            if (!reference)
                return TPdfError::NoMemory;
            PDF_TRY(page.SetResource("XObject", resourceName.View(), reference));
        }
        PDF_TRY(record.removed.Insert(annotation->Id()));
    }
    PDF_TRY(page.Serialize());
    return content.IsEmpty() ? TPdfError::None : AppendContent(Document(), page.Id(), content.View());
}

TPdfError CPdfApplyRedactTask::OnExecuteAsync()
{
    const size_t count = Document().PageCount();
    for (size_t index = 0; index < count; ++index) {
        CPdfObjectIdentifier pageId;
        PDF_TRY(Document().GetPageId(index, pageId));
        TPageRecord* record = nullptr;
        PDF_TRY(TakeUpPage(pageId, record));
        if (!record)
            continue;
        CPdfPage::TAnnotations annotations;
        PDF_TRY(record->page->GetAnnotations(annotations));
        for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations)
            if (annotation->Type() == CPdfAnnotation::TType::Redact)
                return TPdfError::NotImplemented;  // Removing the content under it is beyond this library.
        PDF_TRY(record->page->Serialize());
    }
    return TPdfError::None;
}
