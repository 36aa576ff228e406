#include "document/page_importer.h"

#include "content/optional/optional_content.h"
#include "document/page_ancestors.h"
#include "save/update.h"

#include <algorithm>

TPdfError CPdfPageImporter::ImportPage(uint32_t dstIndex, uint32_t srcIndex, TPdfLabelsOfNewPages labels,
                                       const IPdfCancellationSignal* signal)
{
    TPage page;
    PDF_TRY(PreparePage(srcIndex, signal, page));
    const TPdfError error = m_destination.InsertPages(dstIndex, *page.dictionary, 1, {&page.id, 1}, labels);
    const bool copied = !IsWithinOneDocument() || m_ownPages == TOwnPages::Duplicate;
    return Failed(error) && copied ? TakeBackFailedCopy(error) : error;
}

TPdfError CPdfPageImporter::PreparePage(uint32_t srcIndex, const IPdfCancellationSignal* signal, TPage& page)
{
    PDF_TRY(PdfCheckCancelled(signal));
    PDF_TRY(m_source.GetPageId(srcIndex, page.id));
    PDF_TRY(m_source.LoadDictionary(page.id, page.dictionary, signal));
    PDF_TRY(CopyInheritedAttributes(*page.dictionary, signal));
    PDF_TRY(page.dictionary->Remove("Parent"));
    if (IsWithinOneDocument() && m_ownPages == TOwnPages::Move)
        return TPdfError::None;

    PDF_TRY(TakeBackUndoneCopies());
    PDF_TRY(m_copies.Add({}));
    if (const TPdfError error = CopyPage(page, signal); Failed(error))
        return TakeBackFailedCopy(error);
    CPdfAutoReleasePtr<CPdfUpdate> update;
    if (Succeeded(m_destination.GetUpdate(update)) && update)
        m_copies.Last().transaction = update->OpenTransactionSerial();
    return TPdfError::None;
}

TPdfError CPdfPageImporter::CopyPage(TPage& page, const IPdfCancellationSignal* signal)
{
    CPdfDictionaryPtr sourcePage;
    PDF_TRY(page.dictionary->Clone(sourcePage));
    PDF_TRY(ChooseIdentifier(page.id, page.id));
    if (IsWithinOneDocument())
        PDF_TRY(ShareResources(*page.dictionary));
    PDF_TRY(ForgetCopiedAnnotations(*page.dictionary));
    PDF_TRY(RemapReferences(*page.dictionary, m_source, m_destination, m_map, {.filter = this, .signal = signal}));
    PDF_TRY(PlaceAnnotations(*sourcePage));
    PDF_TRY(LeaveStructure(*page.dictionary));
    return IsWithinOneDocument() ? TPdfError::None : TakeLayers();
}

TPdfError CPdfPageImporter::NoteChange(CPdfObjectIdentifier sourceId)
{
    const CPdfObjectIdentifier* const mapped = m_map.Find(sourceId);
    return m_copies.Last().changes.Add(
        {sourceId, mapped ? std::optional(*mapped) : std::nullopt, m_reserved.Contains(sourceId)});
}

void CPdfPageImporter::TakeBack(const TCopy& copy)
{
    for (const CPdfObjectIdentifier annotation : copy.placedAnnotations) {
        CPdfVector<CPdfObjectIdentifier>* const copies = m_placed.Find(annotation);
        if (copies && copies->Size() > 1)
            copies->RemoveLast();
        else
            m_placed.Remove(annotation);
    }
    for (size_t i = copy.changes.Size(); i-- > 0;) {
        const auto& [sourceId, mapped, wasReserved] = copy.changes[i];
        // Entries come back to keys that they left just now, whose nodes are freed at once: a failure here would
        // leave a key of an object that holds nothing, so the key goes instead.
        if (!mapped || Failed(m_map.SetEx(sourceId, *mapped)))
            m_map.Remove(sourceId);
        if (!wasReserved || Failed(m_reserved.Insert(sourceId)))
            m_reserved.Remove(sourceId);
    }
}

/// Undo takes back the latest states first, and a discarded change is the latest of all: the imports of the states
/// taken back are the latest too.
TPdfError CPdfPageImporter::TakeBackUndoneCopies()
{
    CPdfAutoReleasePtr<CPdfUpdate> update;
    if (Failed(m_destination.GetUpdate(update)) || !update)
        return TPdfError::None;
    for (size_t i = m_copies.Size(); i-- > 0;) {
        const uint64_t transaction = m_copies[i].transaction;
        if (transaction != 0 && update->IsInForce(transaction))
            break;
        if (transaction != 0) {
            TakeBack(m_copies[i]);
            m_copies.Remove(i, i + 1);
        }
    }
    return TPdfError::None;
}

TPdfError CPdfPageImporter::TakeBackFailedCopy(TPdfError error)
{
    TakeBack(m_copies.Last());
    m_copies.RemoveLast();
    return error;
}

/// The page shows its annotations now. A field lists the widgets that the imported pages show: a widget that was
/// copied only because its field was is left out until its page comes, and a page imported again adds its own.
TPdfError CPdfPageImporter::PlaceAnnotations(const CPdfDictionary& sourcePage)
{
    CPdfResolver resolver(m_source);
    const CPdfArray* annots = nullptr;
    if (const TPdfError error = sourcePage.GetValueEx("Annots", annots, resolver); Failed(error))
        return OnlyFatal(error);
    CPdfSet<CPdfObjectIdentifier> fields;
    for (size_t i = 0; i < annots->Size(); ++i) {
        CPdfObjectIdentifier id;
        const CPdfObjectIdentifier* const copy = Succeeded(annots->GetValueEx(i, id)) ? m_map.Find(id) : nullptr;
        if (!copy || copy->IsNull())
            continue;
        CPdfVector<CPdfObjectIdentifier>* copies = nullptr;
        PDF_TRY(m_placed.FindOrAdd(id, copies));
        if (std::ranges::find(*copies, *copy) != copies->end())
            continue;  // Listed twice by the page.
        PDF_TRY(copies->Add(*copy));
        PDF_TRY(m_copies.Last().placedAnnotations.Add(id));

        const CPdfDictionary* annotation = nullptr;
        CPdfObjectIdentifier field;
        if (Succeeded(annots->GetValueEx(i, annotation, resolver)) &&
            Succeeded(annotation->GetValueEx("Parent", field)))
            PDF_TRY(fields.Insert(field));
    }
    for (const CPdfObjectIdentifier field : fields)
        PDF_TRY(ListShownKids(field));
    return TPdfError::None;
}

/// Rewrites the copy's Kids in the order of the source: each kid that is a field, and the copies of each widget that
/// imported pages show. Export values listed beside the kids go with them.
TPdfError CPdfPageImporter::ListShownKids(CPdfObjectIdentifier sourceField)
{
    const CPdfObjectIdentifier* const copy = m_map.Find(sourceField);
    CPdfResolver resolver(m_source);
    const CPdfDictionary* field = nullptr;
    const CPdfArray* kids = nullptr;
    if (!copy || copy->IsNull() || Failed(resolver.Load(sourceField, field)) ||
        Failed(field->GetValueEx("Kids", kids, resolver)))
        return TPdfError::None;
    const CPdfArray* options = nullptr;
    if (Failed(field->GetValueEx("Opt", options, resolver)) || options->Size() != kids->Size())
        options = nullptr;

    const CPdfArrayPtr shownKids = CPdfArray::Create();
    const CPdfArrayPtr shownOptions = CPdfArray::Create();
    if (!shownKids || !shownOptions)
        return TPdfError::NoMemory;
    const auto add = [&](size_t index, CPdfObjectIdentifier kid) {
        PDF_TRY(shownKids->AddValueEx(kid));
        if (!options)
            return TPdfError::None;
        CPdfObjectPtr option;
        if (const CPdfObject* const value = options->Find(index)) {
            PDF_TRY(value->Clone(option));
            PDF_TRY(RemapReferences(*option, m_source, m_destination, m_map, {.filter = this}));
        }
        return shownOptions->AddValueEx(option.Ptr());
    };
    for (size_t i = 0; i < kids->Size(); ++i) {
        CPdfObjectIdentifier kid;
        const CPdfDictionary* dictionary = nullptr;
        if (Failed(kids->GetValueEx(i, kid)) || Failed(resolver.Load(kid, dictionary)))
            continue;
        if (const CPdfVector<CPdfObjectIdentifier>* const placed = m_placed.Find(kid)) {
            for (const CPdfObjectIdentifier kidCopy : *placed)
                PDF_TRY(add(i, kidCopy));
        } else if (const CPdfObjectIdentifier* const kidCopy = m_map.Find(kid);
                   kidCopy && !kidCopy->IsNull() && !dictionary->Find("Rect")) {
            PDF_TRY(add(i, *kidCopy));  // A field of its own, not an annotation.
        }
    }

    CPdfDictionaryPtr fieldCopy;
    PDF_TRY(m_destination.LoadDictionary(*copy, fieldCopy));
    PDF_TRY(fieldCopy->SetValueEx("Kids", shownKids.Ptr()));
    if (options)
        PDF_TRY(fieldCopy->SetValueEx("Opt", shownOptions.Ptr()));
    return m_destination.SetObject(*copy, *fieldCopy);
}

/// The layers that the copies draw in come along, each starting as it starts in the source, so that a page looks as
/// it did there.
TPdfError CPdfPageImporter::TakeLayers()
{
    using TState = CPdfOptionalContent::TState;
    auto* const from = m_source.Part<CPdfOptionalContent>();
    auto* const into = m_destination.Part<CPdfOptionalContent>();
    if (!from || !into)
        return TPdfError::None;
    CPdfMap<CPdfObjectIdentifier, TState> groups;
    for (const auto& [sourceId, id] : m_map) {
        CPdfOptionalContentGroupPtr group;
        if (!id.IsNull() && Succeeded(from->GetGroup(sourceId, group)))
            PDF_TRY(groups.SetEx(id, from->InitialState(sourceId) == TState::Off ? TState::Off : TState::On));
    }
    return groups.IsEmpty() ? TPdfError::None : into->TakeInGroups(m_destination, groups);
}

/// The numbers by which a page and its annotations find their structure elements are keys of the source's parent
/// tree. The structure does not come along, and in the destination those keys are the destination's own, for other
/// content or for none: the copy comes in as untagged content, which claims no element. Its annotations are copies of
/// its own, written just now.
TPdfError CPdfPageImporter::LeaveStructure(CPdfDictionary& page)
{
    PDF_TRY(AllowMissing(page.Remove("StructParents")));
    CPdfResolver resolver(m_destination);
    const CPdfArray* annots = nullptr;
    if (const TPdfError error = page.GetValueEx("Annots", annots, resolver); Failed(error))
        return OnlyFatal(error);
    for (size_t i = 0; i < annots->Size(); ++i) {
        CPdfObjectIdentifier id;
        CPdfDictionaryPtr annotation;
        const TPdfError error =
            Succeeded(annots->GetValueEx(i, id)) ? m_destination.LoadDictionary(id, annotation) : TPdfError::NotFound;
        if (Failed(error))
            PDF_TRY(OnlyFatal(error));
        else if (Succeeded(annotation->Remove("StructParent")))
            PDF_TRY(m_destination.SetObject(id, *annotation));
    }
    return TPdfError::None;
}

/// Every key of every ancestor: a node of the tree may carry more than the standard inheritable attributes.
TPdfError CPdfPageImporter::CopyInheritedAttributes(CPdfDictionary& page, const IPdfCancellationSignal* signal) const
{
    CPdfVector<CPdfPageAncestors::TNodePtr> ancestors;
    if (const TPdfError error = m_source.PageAncestors().Collect(page, ancestors); Failed(error))
        return error == TPdfError::Unexpected ? TPdfError::InvalidArgument : error;
    for (const auto& ancestor : ancestors) {
        for (const auto& [key, value] : *ancestor) {
            PDF_TRY(PdfCheckCancelled(signal));
            if (value && !page.Find(key) && key != "Type" && key != "Count")
                PDF_TRY(page.SetCopy(key, value));
        }
    }
    return TPdfError::None;
}

TPdfError CPdfPageImporter::ChooseIdentifier(CPdfObjectIdentifier sourceId, CPdfObjectIdentifier& id)
{
    PDF_TRY(NoteChange(sourceId));
    if (const CPdfObjectIdentifier* const mapped = m_map.Find(sourceId); mapped && m_reserved.Remove(sourceId)) {
        id = *mapped;
        return TPdfError::None;
    }
    PDF_TRY(m_destination.NewObjectId(id));
    return m_map.SetEx(sourceId, id);
}

TPdfError CPdfPageImporter::ShareResources(const CPdfDictionary& page)
{
    CPdfObjectIdentifier id;
    if (Failed(page.GetValueEx("Resources", id)))
        return TPdfError::None;
    const CPdfObjectIdentifier* const mapped = m_map.Find(id);
    if (mapped && *mapped != id)
        return TPdfError::Unexpected;
    PDF_TRY(NoteChange(id));
    return m_map.SetEx(id, id);
}

/// An annotation belongs to one page, so a page imported again gets annotation dictionaries of its own, whose "P"
/// names the new copy. Only the dictionaries (and an "Annots" array of its own) are copied again; what they reach,
/// such as appearance streams, stays shared. A copy that no page shows yet, reached from another page through a field
/// or a reply, is the one that this page shows.
TPdfError CPdfPageImporter::ForgetCopiedAnnotations(const CPdfDictionary& page)
{
    const CPdfObject* annots = page.Find("Annots");
    if (!annots)
        return TPdfError::None;
    const auto forget = [&](CPdfObjectIdentifier id) {
        if (!m_map.Contains(id))
            return TPdfError::None;
        PDF_TRY(NoteChange(id));
        m_map.Remove(id);
        return TPdfError::None;
    };
    if (CPdfObjectIdentifier id; Succeeded(annots->GetValueEx(id)))
        PDF_TRY(forget(id));
    CPdfResolver resolver(m_source);
    const CPdfArray* entries = nullptr;
    if (const TPdfError error = page.GetValueEx("Annots", entries, resolver); Failed(error))
        return OnlyFatal(error);  // Whatever cannot be read is left to the copy, which makes it a null reference.
    for (size_t i = 0; i < entries->Size(); ++i)
        if (CPdfObjectIdentifier id; Succeeded(entries->GetValueEx(i, id)) && m_placed.Contains(id))
            PDF_TRY(forget(id));
    return TPdfError::None;
}

TPdfError CPdfPageImporter::IsPage(const CPdfDictionary& dictionary, bool& isPage) const
{
    CPdfResolver resolver(m_source);
    CPdfName type;
    PDF_TRY(AllowMissing(dictionary.GetValueEx("Type", type, resolver)));
    isPage = type == "Page";
    return TPdfError::None;
}

/// Keeps the copy out of other pages, which would take the whole document along.
TPdfError CPdfPageImporter::FilterObject(const CPdfObject& object, CPdfObjectIdentifier id,
                                         std::optional<CPdfObjectIdentifier>& replacement)
{
    PDF_TRY(NoteChange(id));
    bool isPage = false;
    if (object.Dictionary())
        PDF_TRY(IsPage(*object.Dictionary(), isPage));
    if (!isPage)
        return TPdfError::None;

    replacement = id;
    if (IsWithinOneDocument())
        return TPdfError::None;
    PDF_TRY(m_destination.NewObjectId(*replacement));
    return m_reserved.Insert(id);
}

TPdfError CPdfPageImporter::ShouldSkipEntry(const CPdfDictionary& dictionary, std::string_view key,
                                            const CPdfObject& value, bool& skip)
{
    const bool mayBeShared = IsWithinOneDocument() && key == "Resources" && value.Dictionary();
    return mayBeShared ? IsPage(dictionary, skip) : TPdfError::None;
}
