// A page's annotations: the list in the order of "Annots", its edits, writing it, and following the edits of others.

#include "document/page.h"

#include "annotations/annotation.h"
#include "annotations/annotation_structure.h"
#include "annotations/popup_annotation.h"

#include <algorithm>
#include <ranges>

namespace {

using TType = CPdfAnnotation::TType;

bool IsWanted(const CPdfAnnotation& annotation, TType type)
{
    return type >= TType::Count ? annotation.Type() != TType::Popup : annotation.Type() == type;
}

bool SameId(CPdfObjectIdentifier a, CPdfObjectIdentifier b)
{
    return (a.IsNull() && b.IsNull()) || a == b;
}

/// The object that an entry of "Annots" names; the null identifier for a direct entry.
CPdfObjectIdentifier EntryId(const CPdfObject* element)
{
    CPdfObjectIdentifier id;
    if (element)
        PdfIgnore(element->GetValueEx(id));
    return id;
}

/// For each entry of "Annots", whether an earlier entry names the same object. A sorted list rather than a set of
/// the objects seen: a page may list a million.
TPdfError FindRepeats(const CPdfArray& annots, CPdfVector<bool>& repeated)
{
    CPdfVector<std::pair<CPdfObjectIdentifier, size_t>> listed;
    PDF_TRY(listed.Reserve(annots.Size()));
    PDF_TRY(repeated.Reserve(annots.Size()));
    for (size_t i = 0; i < annots.Size(); ++i) {
        PDF_TRY(repeated.Add(false));
        if (CPdfObjectIdentifier id; annots.Find(i) && Succeeded(annots.Find(i)->GetValueEx(id)))
            PDF_TRY(listed.Add({id, i}));
    }
    std::ranges::sort(listed);
    for (size_t i = 1; i < listed.Size(); ++i)
        repeated[listed[i].second] = listed[i].first == listed[i - 1].first;
    return TPdfError::None;
}

}  // namespace

/// Writes what changed of the annotation, and lists it among those that the dispatcher is to hear of when it did. One
/// that cannot be written is listed among those that wait, and keeps no other from being written.
TPdfError CPdfPage::WriteChangesOf(const CPdfAutoReleasePtr<CPdfAnnotation>& annotation, TWritten& written)
{
    bool isChanged = false;
    if (const TPdfError error = annotation->WriteChanges(isChanged); Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        if (Succeeded(written.failure))
            written.failure = error;
        return written.unwritten.Add(annotation);
    }
    return isChanged ? written.annotations.Add(annotation) : TPdfError::None;
}

bool CPdfPage::AreAnnotationsLoaded() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_annotationsLoaded;
}

bool CPdfPage::IsAnnotationVisible(const CPdfAnnotation& annotation, bool print)
{
    const uint32_t flags = annotation.Flags();
    if (flags & uint32_t(CPdfAnnotation::TFlags::Hidden))
        return false;
    return print ? (flags & uint32_t(CPdfAnnotation::TFlags::Print)) != 0
                 : (flags & uint32_t(CPdfAnnotation::TFlags::NoView)) == 0;
}

TPdfError CPdfPage::GetAnnotations(TAnnotations& annotations) const
{
    PDF_TRY(LoadAnnotationsOnce());
    const CPdfAutoSyncLock lock(m_lock);
    annotations.Clear();
    for (const TAnnotsEntry& entry : m_annotations)
        if (entry.annotation)
            PDF_TRY(annotations.Add(entry.annotation));
    return TPdfError::None;
}

TPdfError CPdfPage::GetAnnotationCount(size_t& count) const
{
    {
        const CPdfAutoSyncLock lock(m_lock);
        if (m_annotationsLoaded) {
            count = size_t(std::ranges::count_if(m_annotations, [](const TAnnotsEntry& e) { return e.annotation; }));
            return TPdfError::None;
        }
    }
    count = 0;
    CPdfDictionaryPtr page;
    PDF_TRY(m_document->LoadDictionary(m_id, page));
    CPdfResolver resolver(*m_document);
    const CPdfArray* annots = nullptr;
    const TPdfError found = page->GetValueEx("Annots", annots, resolver);
    PDF_TRY(OnlyFatal(found));
    if (Failed(found))
        return TPdfError::None;
    CPdfVector<bool> repeated;
    PDF_TRY(FindRepeats(*annots, repeated));
    size_t i = 0;
    for (const CPdfObjectPtr& element : *annots) {
        const bool isRepeat = repeated[i++];
        if (CPdfObjectIdentifier id; element && Succeeded(element->GetValueEx(id)))
            count += !id.IsNull() && !isRepeat;
        else
            count += element && element->Dictionary();
    }
    return TPdfError::None;
}

TPdfError CPdfPage::GetAnnotation(const CPdfPoint& point, double tolerance, TType type,
                                  CPdfAutoReleasePtr<CPdfAnnotation>& annotation) const
{
    PDF_TRY(LoadAnnotationsOnce());
    const CPdfAutoSyncLock lock(m_lock);
    for (size_t i = m_annotations.Size(); i-- > 0;) {
        const CPdfAutoReleasePtr<CPdfAnnotation>& candidate = m_annotations[i].annotation;
        if (candidate && IsAnnotationVisible(*candidate, false) && IsWanted(*candidate, type) &&
            candidate->ContainsPoint(point, tolerance, Rotation())) {
            annotation = candidate;
            return TPdfError::None;
        }
    }
    return TPdfError::NotFound;
}

TPdfError CPdfPage::GetAnnotation(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfAnnotation>& annotation) const
{
    PDF_TRY(LoadAnnotationsOnce());
    const CPdfAutoSyncLock lock(m_lock);
    for (const TAnnotsEntry& entry : m_annotations)
        if (entry.annotation && SameId(entry.annotation->Id(), id)) {
            annotation = entry.annotation;
            return TPdfError::None;
        }
    return TPdfError::NotFound;
}

bool CPdfPage::FindAnnotation(const CPdfAnnotation& annotation) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return std::ranges::any_of(m_annotations,
                               [&](const TAnnotsEntry& entry) { return entry.annotation == &annotation; });
}

TPdfError CPdfPage::AddAnnotation(TType type, CPdfPoint point1, CPdfPoint point2, bool reserveId,
                                  CPdfAutoReleasePtr<CPdfAnnotation>* annotation)
{
    // A widget belongs to the form, whose fields such a save leaves to the XFA, and a signing writes in full.
    if (type != TType::Widget)
        PDF_TRY(m_document->RefuseEditBesideXfa("a new annotation"));
    PDF_TRY(LoadAnnotationsOnce());
    const CPdfAutoSyncLock lock(m_lock);
    CPdfAutoReleasePtr<CPdfAnnotation> created;
    PDF_TRY(CPdfAnnotation::CreateNew(type, *m_document, *this, point1, point2, m_dispatcher, created));
    if (reserveId)
        PDF_TRY(created->ReserveId());
    PDF_TRY(m_annotations.Add({created, nullptr}));
    PDF_TRY(m_insertedAnnotations.Add(created));
    if (annotation)
        *annotation = std::move(created);
    return TPdfError::None;
}

CPdfRect CPdfPage::AnnotationArea(const CPdfAnnotation& annotation) const
{
    return annotation.TransformRectToPage(annotation.Rect(), Rotation());
}

TPdfError CPdfPage::RemoveAnnotation(CPdfAnnotation& annotation, bool pushState)
{
    if (!FindAnnotation(annotation))
        return TPdfError::NotFound;
    TAnnotations thread;
    PDF_TRY(thread.Add(PdfRetain(&annotation)));
    PDF_TRY(AddDependents(thread, true));
    // What the structure said of them goes with them, read while they are still there.
    CPdfVector<std::optional<int32_t>> keys;
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& removed : thread) {
        PDF_TRY(keys.Add({}));
        PDF_TRY(CPdfAnnotationStructure::KeyOf(*m_document, removed->Id(), keys.Last()));
    }
    PDF_TRY(RemoveAnnotations(thread));
    CPdfAnnotationStructure structure(*m_document);
    for (size_t i = 0; i < thread.Size(); ++i)
        if (!thread[i]->Id().IsNull())
            PDF_TRY(structure.Untag(thread[i]->Id(), keys[i]));
    if (!pushState || !HasPendingChanges())
        return TPdfError::None;
    PDF_TRY(Serialize());
    return m_document->PushState();
}

/// One sorted list of what refers to what, so that a page of many annotations is walked once, not once for each.
TPdfError CPdfPage::AddDependents(TAnnotations& annotations, bool replies) const
{
    TAnnotations listed;
    PDF_TRY(GetAnnotations(listed));
    struct TReference {
        CPdfObjectIdentifier target;
        CPdfAnnotation* from;
    };
    CPdfVector<TReference> references;
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : listed) {
        CPdfObjectIdentifier target;
        if (annotation->Type() == TType::Popup)
            target = static_cast<const CPdfPopupAnnotation&>(*annotation).Parent();
        else if (CPdfMarkupAnnotation* const markup = annotation->AsMarkup(); markup && replies)
            target = markup->InReplyTo();
        if (!target.IsNull() && std::ranges::find(annotations, annotation) == annotations.end())
            PDF_TRY(references.Add({target, annotation.Ptr()}));
    }
    std::ranges::sort(references, {}, &TReference::target);
    // Each annotation refers to one other at most, so it is added once; a cycle of replies ends where it began.
    for (size_t next = 0; next < annotations.Size() && !references.IsEmpty(); ++next) {
        const CPdfObjectIdentifier id = annotations[next]->Id();
        for (TReference& reference : std::ranges::equal_range(references, id, {}, &TReference::target))
            if (reference.from && !id.IsNull())
                PDF_TRY(annotations.Add(PdfRetain(std::exchange(reference.from, nullptr))));
    }
    return TPdfError::None;
}

TPdfError CPdfPage::ForgetRemovedPopups(const TAnnotations& removed) const
{
    CPdfVector<CPdfObjectIdentifier> popups;
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : removed)
        if (annotation->Type() == TType::Popup && !annotation->Id().IsNull())
            PDF_TRY(popups.Add(annotation->Id()));
    if (popups.IsEmpty())
        return TPdfError::None;
    std::ranges::sort(popups);
    TAnnotations listed;
    PDF_TRY(GetAnnotations(listed));
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : listed)
        if (CPdfMarkupAnnotation* const markup = annotation->AsMarkup();
            markup && std::ranges::binary_search(popups, markup->Popup()))
            PDF_TRY(markup->SetPopup({}));
    return TPdfError::None;
}

TPdfError CPdfPage::RemoveAnnotations(const TAnnotations& given)
{
    PDF_TRY(m_document->RefuseEditBesideXfa("the removal of an annotation"));
    TAnnotations annotations;
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : given)
        PDF_TRY(annotations.Add(annotation));
    PDF_TRY(AddDependents(annotations, false));
    // Sorted lists rather than sets: flattening removes a page's every annotation, which may be a million.
    CPdfVector<const CPdfAnnotation*> wanted;
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations)
        PDF_TRY(wanted.Add(annotation.Ptr()));
    std::ranges::sort(wanted);
    wanted.Remove(size_t(std::ranges::unique(wanted).begin() - wanted.begin()), wanted.Size());
    const auto isWanted = [&](const CPdfAnnotation* annotation) {
        return annotation && std::ranges::binary_search(wanted, annotation);
    };
    {
        PDF_TRY(LoadAnnotationsOnce());
        const CPdfAutoSyncLock lock(m_lock);
        const auto listed =
            std::ranges::count_if(m_annotations, [&](const TAnnotsEntry& e) { return isWanted(e.annotation.Ptr()); });
        if (size_t(listed) != wanted.Size())
            return TPdfError::NotFound;
        CPdfVector<const CPdfAnnotation*> inserted;
        for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : m_insertedAnnotations)
            if (isWanted(annotation.Ptr()))
                PDF_TRY(inserted.Add(annotation.Ptr()));
        std::ranges::sort(inserted);
        for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations) {
            const CPdfObjectIdentifier id = annotation->Id();
            if (!std::ranges::binary_search(inserted, annotation.Ptr()))
                PDF_TRY(m_removedAnnotationIds.Insert(id));
            if (!id.IsNull())
                PDF_TRY(m_document->UnmarkAsQuickSign(id));
        }
        const auto newOnes =
            std::ranges::remove_if(m_insertedAnnotations, isWanted, &CPdfAutoReleasePtr<CPdfAnnotation>::Ptr);
        m_insertedAnnotations.Remove(size_t(newOnes.begin() - m_insertedAnnotations.begin()),
                                     m_insertedAnnotations.Size());
        // The callers' references keep the annotations alive past their removal.
        const auto gone =
            std::ranges::remove_if(m_annotations, [&](const TAnnotsEntry& e) { return isWanted(e.annotation.Ptr()); });
        m_annotations.Remove(size_t(gone.begin() - m_annotations.begin()), m_annotations.Size());
        // A new annotation is listed nowhere yet, so what the removed ones left are the only repeats to go.
        RemoveRepeatsOf(m_removedAnnotationIds);
        for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations)
            if (annotation->IsModified())
                PDF_TRY(annotation->Reload(this));
    }
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations) {
        if (m_dispatcher) {
            CPdfRect area = annotation->Rect();
            if (annotation->IsFlagSet(CPdfAnnotation::TFlags::NoRotate))
                area = {2 * area.left - area.right, area.bottom, area.right, 2 * area.top - area.bottom};
            PDF_TRY(m_dispatcher->AddModifiedRect(*this, area));
            if (annotation->IsFocused())
                m_dispatcher->SetFocus(nullptr);
        }
        if (m_observer)
            m_observer->OnAnnotationDeleted(annotation.Ptr());
    }
    return ForgetRemovedPopups(annotations);
}

/// Until something asks for them the page holds no annotation, so that what needs only the page's size or content
/// costs nothing for a page of a million annotations. They are read without the page's lock: reading takes the
/// document's, which is taken before the page's wherever both are held. A list read while another page object changed
/// them is read again; of two threads that read them at once, the first to finish sets the list.
TPdfError CPdfPage::LoadAnnotationsOnce() const
{
    for (;;) {
        uint64_t generation = 0;
        {
            const CPdfAutoSyncLock lock(m_lock);
            if (m_annotationsLoaded)
                return TPdfError::None;
            generation = m_annotationsGeneration;
        }
        CPdfDictionaryPtr page;
        PDF_TRY(m_document->LoadDictionary(m_id, page));
        CPdfVector<TAnnotsEntry> annotations;
        bool needsRewrite = false;
        PDF_TRY(LoadAnnotations(*page, annotations, needsRewrite));
        const CPdfAutoSyncLock lock(m_lock);
        if (m_annotationsLoaded)
            return TPdfError::None;
        if (generation != m_annotationsGeneration)
            continue;
        m_annotations = std::move(annotations);
        m_undoneAnnotations.Clear();
        m_annotsNeedRewrite = needsRewrite;
        m_annotationsLoaded = true;
        return TPdfError::None;
    }
}

TPdfError CPdfPage::LoadAnnotations(const CPdfDictionary& page, CPdfVector<TAnnotsEntry>& annotations,
                                    bool& needsRewrite) const
{
    annotations.Clear();
    needsRewrite = false;
    CPdfResolver resolver(*m_document);
    const CPdfArray* annots = nullptr;
    const TPdfError found = page.GetValueEx("Annots", annots, resolver);
    PDF_TRY(OnlyFatal(found));
    if (Failed(found))
        return TPdfError::None;
    CPdfVector<bool> repeated;
    PDF_TRY(FindRepeats(*annots, repeated));
    PDF_TRY(annotations.Reserve(annots->Size()));
    CPdfAutoReleasePtr<CPdfAnnotation> previous;
    size_t i = 0;
    for (const CPdfObjectPtr& element : *annots) {
        const bool isRepeat = repeated[i++];
        CPdfObjectIdentifier id;
        CPdfDictionaryPtr dictionary;
        if (element && Succeeded(element->GetValueEx(id))) {
            // An object listed again is the same annotation: the later entries keep their places, and nothing more.
            if (isRepeat) {
                PDF_TRY(annotations.Add({nullptr, element}));
                continue;
            }
            const TPdfError error = m_document->LoadDictionary(id, dictionary);
            PDF_TRY(OnlyFatal(error));
        } else if (element && element->Dictionary()) {
            needsRewrite = true;
            PDF_TRY(element->Dictionary()->Clone(dictionary));
        }
        if (!dictionary) {
            // No annotation at all (a null, a number, a reference to nothing), kept at its place all the same.
            PDF_TRY(annotations.Add({nullptr, element}));
            continue;
        }
        CPdfAutoReleasePtr<CPdfAnnotation> annotation;
        const TPdfError error =
            CPdfAnnotation::CreateFromDictionary(*m_document, this, id, dictionary, m_dispatcher, annotation);
        PDF_TRY(OnlyFatal(error));
        if (annotation && previous)
            annotation->ShareAppearanceOf(*previous);
        if (annotation)
            previous = annotation;
        // An entry that makes no annotation still belongs to the page, and is written back as it is.
        PDF_TRY(annotations.Add({annotation, annotation ? nullptr : element, id.IsNull(), {}, id}));
    }
    return TPdfError::None;
}

TPdfError CPdfPage::WriteModifiedAnnotations(TWritten& written) const
{
    for (const TAnnotsEntry& entry : m_annotations) {
        if (entry.annotation && entry.annotation->IsModified())
            PDF_TRY(WriteChangesOf(entry.annotation, written));
    }
    return written.failure;
}

TPdfError CPdfPage::WriteAnnotations(CPdfDictionary& page, bool& edited, TWritten& written)
{
    if (!m_annotationsLoaded || (m_annotations.IsEmpty() && !page.Find("Annots")))
        return TPdfError::None;  // A page without annotations is given no list of them.
    // The list written last is written again with what differs replaced, and only an annotation that may have
    // changed is asked to write itself: one added to a long list costs no new entry for each of the others. Those
    // written before are looked at only when an edit of one of them was counted since.
    if (!m_writtenAnnots && !(m_writtenAnnots = CPdfArray::Create()))
        return TPdfError::NoMemory;
    if (!m_annotationEdits)
        PDF_TRY(PdfCreate(m_annotationEdits));
    const uint64_t edits = m_annotationEdits->Count();
    const bool anyEdited = std::exchange(m_annotationEditsWritten, UINT64_MAX) != edits;
    bool editedBeforeCounted = false;
    CPdfArray& annots = *m_writtenAnnots;
    // What each place of that list refers to, null where it holds no reference, is kept beside it: comparing with
    // those costs no visit to each element.
    const auto place = [&](size_t i, auto value, CPdfObjectIdentifier refersTo) {
        PDF_TRY(annots.SetValueEx(i, value));
        if (i == m_writtenIds.Size())
            return m_writtenIds.Add(refersTo);
        m_writtenIds[i] = refersTo;
        return TPdfError::None;
    };
    m_writtenIds.Truncate(std::min(m_writtenIds.Size(), annots.Size()));
    size_t i = 0;  // The place in the list written, which leaves out what could not be written yet.
    for (TAnnotsEntry& entry : m_annotations) {
        const bool isPlaced = i < m_writtenIds.Size();
        if (!entry.annotation) {
            const CPdfObjectIdentifier keptId = EntryId(entry.kept);
            const bool isSame =
                isPlaced && m_writtenIds[i] == keptId && (!keptId.IsNull() || annots.Find(i) == entry.kept.Ptr());
            if (!isSame)
                PDF_TRY(place(i, entry.kept.Ptr(), keptId));
            ++i;
            continue;
        }
        CPdfAnnotation& annotation = *entry.annotation;
        CPdfObjectIdentifier listed = entry.written;
        if (entry.written.IsNull() || entry.direct || (anyEdited && annotation.HasChangesToWrite())) {
            const size_t waiting = written.unwritten.Size();
            PDF_TRY(WriteChangesOf(entry.annotation, written));
            // An edit made between its write and this is not counted: the next write looks at them all.
            editedBeforeCounted |= annotation.CountEditsIn(*m_annotationEdits);
            if (written.unwritten.Size() == waiting) {
                listed = entry.id = entry.written = annotation.Id();
                entry.direct = false;
            } else {
                // Until it is written, the list names the version that the document holds; a new one, none.
                editedBeforeCounted = true;
                if (listed.IsNull() && !entry.direct)
                    listed = entry.id;
                if (listed.IsNull())
                    continue;
            }
        }
        if (!isPlaced || listed.IsNull() || m_writtenIds[i] != listed)
            PDF_TRY(place(i, listed, listed));
        ++i;
    }
    while (annots.Size() > i)
        PDF_TRY(annots.Remove(annots.Size() - 1));
    m_writtenIds.Truncate(annots.Size());
    if (!editedBeforeCounted)
        m_annotationEditsWritten = edits;
    CPdfObjectIdentifier id;
    if (Succeeded(page.GetValueEx("Annots", id)))
        return m_document->SetArray(id, annots, m_writtenIds);
    PDF_TRY(m_document->AddObject(annots, id));
    edited = true;
    return page.SetValueEx("Annots", id);
}

TPdfError CPdfPage::TakeAnnotationChanges(TWritten& written)
{
    TAnnotations waiting;  // New ones that could not be written are still to insert.
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : m_insertedAnnotations) {
        if (std::ranges::find(written.unwritten, annotation) != written.unwritten.end())
            PDF_TRY(waiting.Add(annotation));
        else
            PDF_TRY(written.inserted.Insert(annotation->Id()));
    }
    m_insertedAnnotations = std::move(waiting);
    written.removed = std::exchange(m_removedAnnotationIds, {});
    return TPdfError::None;
}

TPdfError CPdfPage::OnAnnotationModified(IPdfPageAnnotation* sender, const TIds& annotations)
{
    // Those named are found by the objects that this page object knows them by: asking an annotation takes its lock,
    // which one that tells of its change holds while the page's is taken. Those it does not know yet are asked after.
    CPdfVector<std::pair<CPdfAutoReleasePtr<CPdfAnnotation>, bool>> candidates;
    {
        const CPdfAutoSyncLock lock(m_lock);
        if (!m_annotationsLoaded)
            return TPdfError::None;  // Nobody has the annotations of this object, which load as they are now.
        // From the end, where the annotations being edited most often are, and no further than the last one named.
        size_t known = 0;
        for (size_t i = m_annotations.Size(); i-- > 0 && known < annotations.Size();) {
            const TAnnotsEntry& entry = m_annotations[i];
            if (!entry.annotation || (!entry.id.IsNull() && !annotations.Contains(entry.id)))
                continue;
            known += !entry.id.IsNull();
            PDF_TRY(candidates.Add({entry.annotation, entry.id.IsNull()}));
        }
    }
    TAnnotations found;
    for (const auto& [annotation, isUnknown] : std::views::reverse(candidates)) {
        if (!isUnknown || annotations.Contains(annotation->Id()))
            PDF_TRY(found.Add(annotation));
    }
    const auto isPending = [&](const CPdfAutoReleasePtr<CPdfAnnotation>& annotation) {
        const CPdfAutoSyncLock lock(m_lock);
        return std::ranges::find(m_insertedAnnotations, annotation) != m_insertedAnnotations.end();
    };
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : found) {
        if (static_cast<IPdfPageAnnotation*>(annotation.Ptr()) != sender)
            PDF_TRY(annotation->Reload(this));  // This page object holds a copy of its own.
        else if (isPending(annotation))
            PDF_TRY(Serialize());  // So that the new annotation is in "Annots".
        if (m_observer)
            m_observer->OnAnnotationChanged(annotation, AnnotationArea(*annotation));
    }
    return TPdfError::None;
}

/// Matches "Annots" to the list by position, and puts in what another page object added.
TPdfError CPdfPage::InsertNewEntries(const CPdfDictionary& page, TAnnotations& inserted)
{
    CPdfResolver resolver(*m_document);
    const CPdfArray* annots = nullptr;
    const TPdfError found = page.GetValueEx("Annots", annots, resolver);
    PDF_TRY(OnlyFatal(found));
    if (Failed(found))
        return TPdfError::None;  // As when loading: no list is an empty one, which gained nothing.
    const auto matches = [&](size_t i, const CPdfObject* element) {
        const TAnnotsEntry& entry = m_annotations[i];
        return SameId(entry.annotation ? entry.annotation->Id() : EntryId(entry.kept), EntryId(element));
    };
    // As when loading, an entry that makes no annotation takes its place all the same.
    const auto insert = [&](size_t i, const CPdfObject* element) {
        const CPdfObjectIdentifier id = EntryId(element);
        CPdfDictionaryPtr dictionary;
        CPdfAutoReleasePtr<CPdfAnnotation> annotation;
        TPdfError error = m_document->LoadDictionary(id, dictionary);
        if (Succeeded(error))
            error = CPdfAnnotation::CreateFromDictionary(*m_document, this, id, dictionary, m_dispatcher, annotation);
        PDF_TRY(OnlyFatal(error));
        CPdfObjectPtr kept;
        if (!annotation && element)
            PDF_TRY(element->Clone(kept));
        PDF_TRY(m_annotations.Insert(i, {annotation, kept, false, {}, id}));
        return annotation ? inserted.Add(annotation) : TPdfError::None;
    };
    // A list that grew is matched from its end, where steps add most often, and only until it is as long as
    // "Annots": the entries before are those the list holds.
    if (annots->Size() > m_annotations.Size()) {
        for (size_t j = annots->Size(), i = m_annotations.Size(); j-- > 0 && annots->Size() > m_annotations.Size();) {
            if (i > 0 && matches(i - 1, annots->Find(j)))
                --i;
            else
                PDF_TRY(insert(i, annots->Find(j)));
        }
        return TPdfError::None;
    }
    for (size_t j = 0; j < annots->Size(); ++j) {
        if (j >= m_annotations.Size() || !matches(j, annots->Find(j)))
            PDF_TRY(insert(j, annots->Find(j)));
    }
    return TPdfError::None;
}

size_t CPdfPage::RemoveRepeatsOf(const TIds& ids)
{
    // What "Annots" lists again of a removed annotation would bring it back from the saved file.
    if (ids.IsEmpty())
        return 0;
    const auto repeats = std::ranges::remove_if(m_annotations, [&](const TAnnotsEntry& entry) {
        if (entry.annotation)
            return false;
        const CPdfObjectIdentifier id = EntryId(entry.kept);
        return !id.IsNull() && ids.Contains(id);
    });
    const size_t count = repeats.size();
    m_annotations.Remove(size_t(repeats.begin() - m_annotations.begin()), m_annotations.Size());
    return count;
}

/// With the page's lock held. False, with nothing put back, unless the list is as the undo that took them left it.
bool CPdfPage::PutBackUndone(const TIds& ids, TAnnotations& inserted)
{
    CPdfVector<const TUndoneEntry*> entries;
    for (const CPdfObjectIdentifier& id : ids) {
        const TUndoneEntry* entry = m_undoneAnnotations.Find(id);
        if (!entry || entry->annotation->IsModified() || Failed(entries.Add(entry)))
            return false;
    }
    // Put back in the order opposite to their removal, each where it was.
    std::ranges::sort(entries, {}, &TUndoneEntry::sizeWithout);
    for (size_t i = 0; i < entries.Size(); ++i) {
        if (entries[i]->sizeWithout != m_annotations.Size() + i || entries[i]->index > entries[i]->sizeWithout)
            return false;
    }
    for (const TUndoneEntry* entry : entries) {
        if (Failed(m_annotations.Insert(entry->index, {entry->annotation, nullptr})) ||
            Failed(inserted.Add(entry->annotation)))
            return false;
    }
    for (const CPdfObjectIdentifier& id : ids)
        m_undoneAnnotations.Remove(id);
    return true;
}

TPdfError CPdfPage::OnAnnotationsChanged(CPdfPage* sender, const TIds& inserted, const TIds& removed)
{
    if (sender == this)
        return TPdfError::None;
    TAnnotations deleted;
    TAnnotations added;
    bool lostFocus = false;
    {
        const CPdfAutoSyncLock lock(m_lock);
        CPdfDictionaryPtr page;
        if (!m_annotationsLoaded) {
            // What nobody has asked for yet loads as it is now; an observer hears of what was added.
            ++m_annotationsGeneration;
            if (!m_observer)
                return TPdfError::None;
            PDF_TRY(GetAnnotations(added));
            const auto others = std::ranges::remove_if(
                added, [&](const auto& annotation) { return !inserted.Contains(annotation->Id()); });
            added.Remove(size_t(others.begin() - added.begin()), added.Size());
        } else if (m_annotsNeedRewrite) {
            PDF_TRY(GetAnnotations(deleted));
            PDF_TRY(m_document->LoadDictionary(m_id, page));
            PDF_TRY(LoadAnnotations(*page, m_annotations, m_annotsNeedRewrite));
            m_undoneAnnotations.Clear();
            PDF_TRY(GetAnnotations(added));
        } else {
            // What a replayed step took off comes back in its place when it is redone, unless repeats of it went too.
            const bool isUndone = !sender && RemoveRepeatsOf(removed) == 0;
            // From the end, where an undone step took its annotations from, and no further than the last removed.
            for (size_t i = m_annotations.Size(); i-- > 0 && deleted.Size() < removed.Size();) {
                CPdfAnnotation* annotation = m_annotations[i].annotation.Ptr();
                if (!annotation || !removed.Contains(annotation->Id()))
                    continue;
                if (annotation->IsFocused()) {
                    if (annotation->IsModified())
                        PDF_TRY(annotation->Reload(nullptr));
                    lostFocus = true;
                }
                if (isUndone)
                    PDF_TRY(m_undoneAnnotations.SetEx(annotation->Id(),
                                                      {m_annotations[i].annotation, i, m_annotations.Size() - 1}));
                PDF_TRY(deleted.Insert(0, m_annotations[i].annotation));
                m_annotations.Remove(i, i + 1);
            }
            if (!inserted.IsEmpty() && !PutBackUndone(inserted, added)) {
                m_undoneAnnotations.Clear();
                PDF_TRY(m_document->LoadDictionary(m_id, page));
                PDF_TRY(InsertNewEntries(*page, added));
            }
        }
    }
    // The dispatcher calls the other objects of the page, which lock themselves: it is told with this one's lock free.
    if (lostFocus && m_dispatcher)
        m_dispatcher->SetFocus(nullptr);
    if (m_observer) {
        for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : deleted)
            m_observer->OnAnnotationDeleted(annotation);
        for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : added)
            m_observer->OnAnnotationInserted(annotation);
    }
    return TPdfError::None;
}
