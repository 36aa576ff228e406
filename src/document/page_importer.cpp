#include "document/page_importer.h"

#include "content/optional/optional_content.h"
#include "document/page_ancestors.h"

TPdfError CPdfPageImporter::ImportPage(uint32_t dstIndex, uint32_t srcIndex, TPdfLabelsOfNewPages labels,
                                       const IPdfCancellationSignal* signal)
{
    TPage page;
    PDF_TRY(PreparePage(srcIndex, signal, page));
    return m_destination.InsertPages(dstIndex, *page.dictionary, 1, {&page.id, 1}, labels);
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

    PDF_TRY(ChooseIdentifier(page.id, page.id));
    if (IsWithinOneDocument())
        PDF_TRY(ShareResources(*page.dictionary));
    PDF_TRY(ForgetCopiedAnnotations(*page.dictionary));
    PDF_TRY(RemapReferences(*page.dictionary, m_source, m_destination, m_map, {.filter = this, .signal = signal}));
    PDF_TRY(LeaveStructure(*page.dictionary));
    return IsWithinOneDocument() ? TPdfError::None : TakeLayers();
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
    return mapped && *mapped != id ? TPdfError::Unexpected : m_map.SetEx(id, id);
}

/// An annotation belongs to one page, so a page imported again gets annotation dictionaries of its own, whose "P"
/// names the new copy. Only the dictionaries (and an "Annots" array of its own) are copied again; what they reach,
/// such as appearance streams, stays shared.
TPdfError CPdfPageImporter::ForgetCopiedAnnotations(const CPdfDictionary& page)
{
    const CPdfObject* annots = page.Find("Annots");
    if (!annots)
        return TPdfError::None;
    if (CPdfObjectIdentifier id; Succeeded(annots->GetValueEx(id)))
        m_map.Remove(id);
    CPdfResolver resolver(m_source);
    const CPdfArray* entries = nullptr;
    if (const TPdfError error = page.GetValueEx("Annots", entries, resolver); Failed(error))
        return OnlyFatal(error);  // Whatever cannot be read is left to the copy, which makes it a null reference.
    for (size_t i = 0; i < entries->Size(); ++i)
        if (CPdfObjectIdentifier id; Succeeded(entries->GetValueEx(i, id)))
            m_map.Remove(id);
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
