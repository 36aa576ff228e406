#include "annotations/remove_annotations_task.h"

#include "annotations/annotation.h"
#include "annotations/annotation_structure.h"
#include "annotations/appearance.h"
#include "annotations/popup_annotation.h"
#include "content/graphics_operator_executor.h"
#include "core/environment/cancellation.h"
#include "core/objects/resolver.h"
#include "core/scope.h"
#include "core/streams/buffered_stream.h"
#include "document/document.h"
#include "document/page.h"
#include "layout/content_element.h"
#include "layout/form_content_layout.h"

#include <algorithm>
#include <cctype>

namespace {

using TFlags = CPdfAnnotation::TFlags;
using TType = CPdfAnnotation::TType;

/// A new stream of the bytes, written compressed.
TPdfError AddStream(CPdfDocument& document, std::string_view bytes, CPdfObjectIdentifier& id)
{
    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    return document.AddObject(*dictionary, AsBytes(bytes), id, {.compress = true});
}

/// How the page's content ends, for the content that is appended to it: what it leaves open, and whether it ends at
/// all. Content that ends inside a token, with operands that no operator takes, inside an inline image, or at an
/// operator that ends the drawing of the page (an unknown one, one whose operands or resource are wrong) would take in
/// or never reach what follows it. The content runs as the page is drawn, onto one pixel that nothing keeps, so that
/// it stops where the drawing of the page stops.
class CContentEnd final : public CPdfGraphicsOperatorExecutor {
public:
    /// `graphics` draws onto one pixel, with the page's hidden groups.
    CContentEnd(CPdfDocument& document, CPdfGraphics& graphics) : CPdfGraphicsOperatorExecutor(document, graphics) {}

    size_t OpenSections() const { return m_openSections; }
    bool IsInText() const { return m_isInText; }
    /// Of "q" less "Q", at the end and at its lowest, which is below zero after a "Q" that restores nothing.
    int64_t Depth() const { return m_depth; }
    int64_t LowestDepth() const { return m_lowestDepth; }
    bool IsEnded() const { return m_isEnded; }
    /// Past the MCIDs that the content gives its sequences, for a new one to take.
    int32_t FirstFreeMcid() const { return m_firstFreeMcid; }

    void OnEnd(CPdfParser&) override { m_isEnded = PendingOperands().empty(); }

private:
    TPdfError ExecOperator(std::string_view name, TPdfOperands operands) override
    {
        PDF_TRY(CPdfGraphicsOperatorExecutor::ExecOperator(name, operands));
        if (name == "BMC" || name == "BDC") {
            ++m_openSections;
            if (operands.size() == 2)
                PDF_TRY(NoteMcid(operands[1]));
        } else if (name == "EMC" && m_openSections > 0) {
            --m_openSections;
        } else if (name == "q") {
            ++m_depth;
        } else if (name == "Q") {
            m_lowestDepth = std::min(m_lowestDepth, --m_depth);
        } else if (name == "BT" || name == "ET") {
            m_isInText = name == "BT";
        }
        return TPdfError::None;
    }

    /// Of a property list in place or among the resources.
    TPdfError NoteMcid(const CPdfOperand& operand)
    {
        CPdfConstObjectPtr named;
        const CPdfObject* properties = operand.Object();
        if (!properties && operand.Name() && Succeeded(LoadResource("Properties", *operand.Name(), named)))
            properties = named;
        CPdfResolver resolver(Document());
        PDF_TRY(OnlyFatal(resolver.Resolve(properties)));
        int32_t mcid = -1;
        if (properties && properties->Dictionary() &&
            Succeeded(properties->Dictionary()->GetValueEx("MCID", mcid, resolver)) && mcid >= 0 && mcid < INT32_MAX)
            m_firstFreeMcid = std::max(m_firstFreeMcid, mcid + 1);
        return TPdfError::None;
    }

    size_t m_openSections = 0;
    bool m_isInText = false;
    int64_t m_depth = 0;
    int64_t m_lowestDepth = 0;
    bool m_isEnded = false;
    int32_t m_firstFreeMcid = 0;
};

/// The page's content streams as an array, which is empty when it has none.
TPdfError ContentStreams(CPdfDocument& document, const CPdfDictionary& page, CPdfArrayPtr& streams)
{
    CPdfResolver resolver(document);
    const CPdfObject* stored = page.Find("Contents");
    if (stored)
        PDF_TRY(resolver.ResolveFully(stored));
    if (!stored) {
        streams = CPdfArray::Create();
    } else if (const CPdfArray* array = stored->Array()) {
        PDF_TRY(array->Clone(streams));
    } else if (CPdfObjectIdentifier single; stored->Dictionary() && Succeeded(page.GetValueEx("Contents", single))) {
        streams = CPdfArray::Create();
        if (streams)
            PDF_TRY(streams->AddValueEx(single));
    } else {
        return TPdfError::InvalidArgument;
    }
    return streams ? TPdfError::None : TPdfError::NoMemory;
}

/// A form of the page's content, drawn with its resources, for content that does not end cleanly: a form's content
/// ends where its stream does, whatever it leaves unfinished, so that what is drawn after it is drawn.
TPdfError AddContentForm(CPdfDocument& document, const CPdfPage& page, const CPdfDictionary& resources,
                         const CPdfArray& streams, CPdfObjectIdentifier& id)
{
    CPdfByteVector data;
    for (size_t i = 0; i < streams.Size(); ++i) {
        CPdfObjectIdentifier stream;
        if (Failed(streams.GetValueEx(i, stream)))
            continue;
        // Only what the reader of the page reads goes in: a stream that cannot be read in full adds what it has.
        CPdfBufferedStream buffered(&document);
        PDF_TRY(OnlyFatal(document.LoadObject(stream, buffered)));
        PDF_TRY(data.Append(buffered.Data()));
        PDF_TRY(data.Append(AsBytes("\n")));  // The reader of the page ends each stream so.
    }
    return PdfWriteContentForm(document, page.MediaBox(), resources, TPdfBytes(data.Data(), data.Size()), id);
}

/// Appends the drawing of the flattened appearances to the page's content, after what the content leaves open is
/// closed: what was there runs inside a "q" ... "Q" of its own (and more, where it restores states it never saved),
/// so that it cannot leave its graphics state to them, and its text object and the marked-content sections that it
/// leaves open end before that "Q", so that a hidden layer cannot take them in. Content that does not end cleanly is
/// drawn by `contentForm` in place of its streams.
TPdfError AppendContent(CPdfDocument& document, CPdfObjectIdentifier pageId, const CContentEnd& end,
                        std::string_view contentForm, std::string_view content)
{
    CPdfDictionaryPtr dictionary;
    PDF_TRY(document.LoadDictionary(pageId, dictionary));
    CPdfArrayPtr streams;
    PDF_TRY(ContentStreams(document, *dictionary, streams));
    CPdfObjectIdentifier id;
    if (!contentForm.empty()) {
        streams->Clear();
        CPdfAsciiStringBuffer drawing;
        PDF_TRY(drawing.AppendFormatted("q\n/%.*s Do\nQ\n", int(contentForm.size()), contentForm.data()));
        PDF_TRY(AddStream(document, drawing.View(), id));
        PDF_TRY(streams->AddValueEx(id));
    } else if (streams->Size() != 0) {
        const int64_t saves = 1 - std::min<int64_t>(end.LowestDepth(), 0);
        CPdfAsciiStringBuffer opening, closing;
        for (int64_t i = 0; i < saves; ++i)
            PDF_TRY(opening.Append("q\n"));
        PDF_TRY(closing.Append(end.IsInText() ? "\nET\n" : "\n"));
        for (size_t i = 0; i < end.OpenSections(); ++i)
            PDF_TRY(closing.Append("EMC\n"));
        for (int64_t i = 0; i < saves + end.Depth(); ++i)
            PDF_TRY(closing.Append("Q\n"));
        PDF_TRY(AddStream(document, opening.View(), id));
        PDF_TRY(streams->InsertValueEx(0, id));
        PDF_TRY(AddStream(document, closing.View(), id));
        PDF_TRY(streams->AddValueEx(id));
    }
    PDF_TRY(AddStream(document, content, id));
    PDF_TRY(streams->AddValueEx(id));
    PDF_TRY(dictionary->SetValueEx("Contents", streams));
    return document.SetObject(pageId, *dictionary);
}

/// A category of the page's resources, resolved; empty when the page has none.
TPdfError ResourceCategory(CPdfDocument& document, const CPdfDictionary& resources, std::string_view category,
                           CPdfDictionaryPtr& entries)
{
    CPdfResolver resolver(document);
    const CPdfDictionary* found = nullptr;
    const TPdfError error = resources.GetValueEx(category, found, resolver);
    PDF_TRY(OnlyFatal(error));
    return Failed(error) ? PdfCreate(entries) : found->Clone(entries);
}

/// The page's entries of a category with the new ones, which take no key of those, sorted once.
TPdfError MergeCategory(const CPdfDictionary& old, CPdfVector<CPdfDictionary::TEntry> added, CPdfDictionaryPtr& merged)
{
    PDF_TRY(added.Reserve(added.Size() + old.Size()));
    for (const auto& [key, value] : old) {
        CPdfDictionary::TEntry entry;
        PDF_TRY(entry.key.Set(key.View()));
        entry.value = value;
        PDF_TRY(added.Add(std::move(entry)));
    }
    PDF_TRY(PdfCreate(merged));
    merged->SetEntries(std::move(added));
    return TPdfError::None;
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
/// page. The pages are found as it goes, so there is no whole to report progress against; the signal is polled
/// between the annotations of each page.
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

/// What the page does not show is left alone: drawn into the content it would show for good. So are a file
/// attachment, whose annotation may be all that leads to its file, and a redaction mark, whose drawing in the content
/// would look removed over text that is still there, and would no longer say that it is to be removed.
bool CPdfEmbedAnnotationsTask::Qualifies(const CPdfAnnotation& annotation) const
{
    if (annotation.Type() == TType::FileAttachment || annotation.Type() == TType::Redact)
        return false;
    const uint32_t flags = annotation.Flags();
    if ((flags & m_requiredFlags) != m_requiredFlags || (flags & m_excludedFlags) != 0 ||
        (flags & (uint32_t(TFlags::Hidden) | uint32_t(TFlags::NoView))) != 0 || annotation.IsHiddenOptionalContent())
        return false;
    return m_selection.Contains(annotation.Id()) == m_included;
}

TPdfError CPdfEmbedAnnotationsTask::EmbedPage(TPageRecord& record)
{
    CPdfPage& page = *record.page;
    CPdfDictionaryPtr resources, forms, layers;
    PDF_TRY(page.GetResources(resources));
    PDF_TRY(ResourceCategory(Document(), *resources, "XObject", forms));
    PDF_TRY(ResourceCategory(Document(), *resources, "Properties", layers));
    CPdfPage::TAnnotations annotations;
    PDF_TRY(page.GetAnnotations(annotations));

    // The forms written for appearances are dropped again unless the page comes to draw them.
    CPdfVector<CPdfObjectIdentifier> written;
    bool isDrawn = false;
    const CPdfScopeExit dropWritten([&] {
        if (!isDrawn)
            for (const CPdfObjectIdentifier& id : written)
                PdfIgnore(Document().RemoveObject(id));
    });

    CPdfPage::TAnnotations removed;
    CPdfVector<CPdfDictionary::TEntry> placedForms, placedLayers;
    CPdfAsciiStringBuffer content;
    // The annotations that leave the page, with where their drawings begin and end in the content (nowhere for one
    // that draws nothing) and their keys in the parent tree.
    struct TLeaving {
        CPdfObjectIdentifier id;
        std::optional<int32_t> structParent;
        size_t begin = 0, end = 0;
    };
    CPdfVector<TLeaving> leaving;
    int name = 0;
    // Annotations that draw one stream one after another, outside any layer, draw it by one name.
    CPdfObjectIdentifier lastForm;
    CPdfAsciiStringBuffer lastName;
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations) {
        // Stopped between two annotations, the page is left as it was.
        PDF_TRY(PdfCheckCancelled(Signal()));
        if (!Qualifies(*annotation))
            continue;
        CPdfAsciiStringBuffer state;
        CPdfObjectIdentifier stream;
        PDF_TRY(annotation->GetAppearanceState(state));
        if (Failed(annotation->GetAppearanceStreamId(CPdfAnnotation::TAppearanceMode::Normal, state.View(), stream)) ||
            stream.IsNull())
            continue;  // Without an appearance there is nothing to draw it with.
        // What the page shows is what drawing the annotation shows, which may be an appearance made from its state.
        CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase> appearance;
        PDF_TRY(annotation->GetAppearance(CPdfAnnotation::TAppearanceMode::Normal, appearance));
        CPdfAnnotationAppearanceBase::TForm form;
        if (!appearance)
            continue;
        if (const TPdfError error = appearance->GetForm(form); error == TPdfError::Unsupported)
            continue;  // Nothing in the content could draw it as it is drawn.
        else
            PDF_TRY(error);
        const int32_t rotation = annotation->IsFlagSet(TFlags::NoRotate) ? page.Rotation() : 0;
        CPdfMatrix placement;
        const bool isPlaced =
            CPdfAnnotationAppearanceBase::Transform(form.box, form.matrix, annotation->Rect(), rotation, placement);
        if (form.isNew)
            PDF_TRY(isPlaced ? written.Add(form.id) : OnlyFatal(Document().RemoveObject(form.id)));
        PDF_TRY(removed.Add(annotation));
        PDF_TRY(leaving.Add({annotation->Id()}));
        PDF_TRY(CPdfAnnotationStructure::KeyOf(Document(), annotation->Id(), leaving.Last().structParent));
        if (!isPlaced)
            continue;  // A box without area draws nothing.

        // In its layer still, the annotation shows and hides with it as it did.
        const CPdfObject* const layer = annotation->OptionalContnet();
        if (layer || lastForm.IsNull() || form.id != lastForm) {
            CPdfDictionary::TEntry placed;
            do {
                PDF_TRY(placed.key.Set(""));
                PDF_TRY(placed.key.AppendFormatted("annot%d", ++name));
            } while (forms->Find(placed.key.View()) || layers->Find(placed.key.View()));
            PDF_TRY(lastName.Set(placed.key.View()));
            lastForm = layer ? CPdfObjectIdentifier{} : form.id;
            if (layer) {
                CPdfDictionary::TEntry membership;
                PDF_TRY(membership.key.Set(placed.key.View()));
                PDF_TRY(layer->Clone(membership.value));
                PDF_TRY(placedLayers.Add(std::move(membership)));
                PDF_TRY(content.AppendFormatted("\n/OC /%s BDC", placed.key.Data()));
            }
            placed.value = CPdfSimpleObject::CreateReference(form.id);
            if (!placed.value)
                return TPdfError::NoMemory;
            PDF_TRY(placedForms.Add(std::move(placed)));
        }
        leaving.Last().begin = content.Length();
        PDF_TRY(content.Append("\nq\n"));
        PDF_TRY(CPdfContentStreamElement::SerializeConcatMatrix(placement, content));
        PDF_TRY(content.AppendFormatted("/%s Do\nQ\n", lastName.Data()));
        leaving.Last().end = content.Length();
        if (layer)
            PDF_TRY(content.Append("EMC\n"));
    }

    CPdfPixelGraphics pixel;
    PDF_TRY(pixel.Init(Document(), Signal()));
    CContentEnd end(Document(), pixel.Graphics());
    CPdfAsciiStringBuffer contentForm;
    if (!content.IsEmpty()) {
        const TPdfError error = page.ProcessContents(end, CPdfPage::TLoadContentFlags::DrawContent);
        PDF_TRY(OnlyFatal(error));
        CPdfDictionaryPtr dictionary;
        CPdfArrayPtr streams;
        PDF_TRY(Document().LoadDictionary(page.Id(), dictionary));
        PDF_TRY(ContentStreams(Document(), *dictionary, streams));
        if ((Failed(error) || !end.IsEnded()) && streams->Size() != 0) {
            CPdfDictionary::TEntry placed;
            do {
                PDF_TRY(placed.key.Set(""));
                PDF_TRY(placed.key.AppendFormatted("content%d", ++name));
            } while (forms->Find(placed.key.View()) || layers->Find(placed.key.View()));
            CPdfObjectIdentifier id;
            PDF_TRY(AddContentForm(Document(), page, *resources, *streams, id));
            PDF_TRY(written.Add(id));
            PDF_TRY(contentForm.Set(placed.key.View()));
            placed.value = CPdfSimpleObject::CreateReference(id);
            if (!placed.value)
                return TPdfError::NoMemory;
            PDF_TRY(placedForms.Add(std::move(placed)));
        }
    }

    // The pop-ups of the annotations leave with them, drawing nothing.
    CPdfVector<CPdfObjectIdentifier> leavingIds;
    for (const TLeaving& left : leaving)
        PDF_TRY(leavingIds.Add(left.id));
    std::ranges::sort(leavingIds);
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations) {
        if (annotation->Type() != TType::Popup || std::ranges::binary_search(leavingIds, annotation->Id()) ||
            !std::ranges::binary_search(leavingIds, static_cast<const CPdfPopupAnnotation&>(*annotation).Parent()))
            continue;
        PDF_TRY(leaving.Add({annotation->Id()}));
        PDF_TRY(CPdfAnnotationStructure::KeyOf(Document(), annotation->Id(), leaving.Last().structParent));
    }

    const TPdfError removal = removed.IsEmpty() ? TPdfError::None : page.RemoveAnnotations(removed);
    if (removal == TPdfError::AccessDenied)
        return page.Serialize();  // A document that refuses the edit keeps every annotation where it was.
    PDF_TRY(removal);
    if (!placedForms.IsEmpty()) {
        CPdfDictionaryPtr merged;
        PDF_TRY(MergeCategory(*forms, std::move(placedForms), merged));
        PDF_TRY(page.SetResourceCategory("XObject", *merged));
    }
    if (!placedLayers.IsEmpty()) {
        CPdfDictionaryPtr merged;
        PDF_TRY(MergeCategory(*layers, std::move(placedLayers), merged));
        PDF_TRY(page.SetResourceCategory("Properties", *merged));
    }
    PDF_TRY(page.Serialize());
    isDrawn = true;
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : removed)
        PDF_TRY(record.removed.Insert(annotation->Id()));
    // The structure element of a tagged annotation takes its drawing, marked on the page, in the annotation's place.
    CPdfAsciiStringBuffer marked;
    size_t copied = 0;
    int32_t firstFree = end.FirstFreeMcid();
    for (const TLeaving& left : leaving) {
        if (left.id.IsNull())
            continue;
        if (left.begin == left.end) {
            PDF_TRY(m_structure.Untag(left.id, left.structParent));
            continue;
        }
        int32_t mcid = -1;
        CPdfAsciiStringBuffer tag;
        PDF_TRY(m_structure.Tag(page.Id(), left.id, left.structParent, firstFree, mcid, tag));
        if (mcid < 0)
            continue;
        firstFree = mcid + 1;
        const bool isPlainName = std::all_of(tag.View().begin(), tag.View().end(),
                                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
        PDF_TRY(marked.Append(content.View().substr(copied, left.begin - copied)));
        PDF_TRY(marked.AppendFormatted("\n/%s <</MCID %d>> BDC", isPlainName ? tag.Data() : "Annot", int(mcid)));
        PDF_TRY(marked.Append(content.View().substr(left.begin, left.end - left.begin)));
        PDF_TRY(marked.Append("EMC\n"));
        copied = left.end;
    }
    if (content.IsEmpty())
        return TPdfError::None;
    PDF_TRY(marked.Append(content.View().substr(copied)));
    return AppendContent(Document(), page.Id(), end, contentForm.View(), marked.View());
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
