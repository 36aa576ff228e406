/*
 * Climbs from a page through its Parent references to find an entry. A lookup tries the page
 * itself first, and only then gathers the chain and searches it, nearest first. Nodes come from a
 * map shared by all lookups, filled on first use under the document's object lock. A changed
 * object must be forgotten, or later lookups go on reading the old copy.
 */
#include "document/page_ancestors.h"

#include "document/document_base.h"

TPdfError CPdfPageAncestors::Collect(const CPdfDictionary& page, CPdfVector<TNodePtr>& ancestors)
{
    CPdfSet<CPdfObjectIdentifier> visited;
    for (const CPdfDictionary* child = &page;; child = ancestors.Last()) {
        CPdfObjectIdentifier id;
        TNodePtr parent;
        TPdfError error = child->GetValueEx("Parent", id);
        // A Parent met before counts as missing, which ends the climb without an error: where 5
        // names 6 and 6 names 5, the list gets 5 and 6.
        if (Succeeded(error))
            error = visited.Contains(id) ? TPdfError::NotFound : GetNode(id, parent);
        if (Failed(error))
            return AllowMissing(error);
        PDF_TRY(visited.Insert(id));
        PDF_TRY(ancestors.Add(std::move(parent)));
    }
}

TPdfError CPdfPageAncestors::GetInheritedValue(const CPdfDictionary& page, std::string_view key,
                                               CPdfAutoReleasePtr<const CPdfObject>& value)
{
    if ((value = PdfRetain(page.Find(key))))
        return TPdfError::None;
    CPdfVector<TNodePtr> ancestors;
    // The error waits, since an ancestor gathered before the failure may still hold the key.
    const TPdfError error = Collect(page, ancestors);
    for (const TNodePtr& ancestor : ancestors) {
        if ((value = PdfRetain(ancestor->Find(key))))
            return TPdfError::None;
    }
    return Failed(error) ? error : TPdfError::NotFound;
}

/// Loads under the lock, so that a node cannot be replaced between being read and being kept.
TPdfError CPdfPageAncestors::GetNode(CPdfObjectIdentifier id, TNodePtr& node)
{
    const CPdfAutoSyncLock lock(m_document.ObjectLock());
    if (const TNodePtr* const known = m_nodes.Find(id)) {
        node = *known;
        return TPdfError::None;
    }

    CPdfResolver resolver(m_document);
    const CPdfObject* stored = nullptr;
    PDF_TRY(resolver.LoadValue(id, stored));
    if (!stored->Dictionary())
        return TPdfError::Unexpected;
    CPdfDictionaryPtr stripped;
    PDF_TRY(PdfCreate(stripped));
    for (const auto& [key, value] : *stored->Dictionary()) {
        if (key != "Kids")
            PDF_TRY(stripped->SetValueEx(key, value));
    }
    node = std::move(stripped);
    return m_nodes.SetEx(id, node);
}

// Nodes name their parent by identifier, so those below this one can stay.
void CPdfPageAncestors::Forget(CPdfObjectIdentifier id)
{
    const CPdfAutoSyncLock lock(m_document.ObjectLock());
    m_nodes.Remove(id);
}

void CPdfPageAncestors::Clear()
{
    const CPdfAutoSyncLock lock(m_document.ObjectLock());
    m_nodes.Clear();
}
