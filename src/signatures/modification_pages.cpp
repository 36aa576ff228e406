// What the comparison of revisions looks at in the catalog, the document information and the pages. What may change
// freely is listed at the catalog: the security store, the metadata, outlines and the like.

#include "signatures/modification_detector.h"

#include "core/objects/indirect_object.h"
#include "core/objects/tree_iterator.h"
#include "document/document_base.h"
#include "signatures/modification_inheritance.h"

#include <algorithm>

using TMode = CPdfModificationDetector::TMode;
using TReason = CPdfMDResult::TReason;

namespace {

/// The triggers of additional-actions dictionaries; "C" closes a page and also calculates a field.
constexpr std::string_view kTriggers[] = {"E", "X",  "D",  "U",  "Fo", "Bl", "O",  "C",  "K",  "F", "V",
                                          "C", "WC", "WS", "DS", "WP", "DP", "PO", "PC", "PV", "PI"};

}  // namespace

TPdfError CPdfModificationDetector::LoadCatalog(CPdfDocumentBase& document, CPdfResolver& resolver,
                                                CPdfObjectIdentifier& id, const CPdfDictionary*& catalog)
{
    const auto trailer = document.Trailer();
    if (!trailer)
        return TPdfError::AccessDenied;
    if (Failed(trailer->GetValueEx("Root", id)) || Failed(resolver.Load(id, catalog)))
        return TPdfError::AccessDenied;
    return TPdfError::None;
}

namespace {

/// A page's "TemplateInstantiated"; empty when it has none.
CPdfName TemplateName(const CPdfDictionary& page, CPdfResolver& resolver)
{
    return page.GetValueOr("TemplateInstantiated", CPdfName(), resolver);
}

}  // namespace

TPdfError CPdfModificationDetector::CompareDocuments(bool forceCatalog)
{
    const bool outermost = !m_comparesDocuments;
    m_comparesDocuments = true;
    CPdfResolver olderResolver(Older());
    CPdfResolver newerResolver(Newer());
    CPdfObjectIdentifier olderId;
    CPdfObjectIdentifier newerId;
    const CPdfDictionary* older = nullptr;
    const CPdfDictionary* newer = nullptr;
    PDF_TRY(LoadCatalog(Older(), olderResolver, olderId, older));
    PDF_TRY(LoadCatalog(Newer(), newerResolver, newerId, newer));
    if (!AlreadyCompared(olderId, newerId) || forceCatalog) {
        PDF_TRY(MarkCompared(olderId, newerId));
        PDF_TRY(CompareCatalogs(*older, *newer));
        Label(TReason::Catalog);
    }
    // Only what a reader sees as the document's title and subject counts; dates and producers may change.
    static constexpr std::string_view kInfoKeys[] = {"Title", "Author", "Keywords", "Subject"};
    const auto olderTrailer = Older().Trailer();
    const auto newerTrailer = Newer().Trailer();
    if (!olderTrailer || !newerTrailer)
        return TPdfError::Unexpected;
    PDF_TRY(CompareSubDictionaryKeys(*olderTrailer, *newerTrailer, "Info", kInfoKeys, TMode::Plain));
    Label(TReason::Info);
    if (!outermost)
        return TPdfError::None;
    PDF_TRY(CompareDeferredPages());
    return CompareRevisions();
}

bool CPdfModificationDetector::DefersPage(const CPdfObject& older, const CPdfObject& newer) const
{
    if (m_depth <= kPageDeferDepth || !m_comparesDocuments || !older.Dictionary() || !newer.Dictionary())
        return false;
    CPdfResolver resolver(Older());
    return older.Dictionary()->GetValueOr("Type", CPdfName(), resolver) == "Page";
}

TPdfError CPdfModificationDetector::CompareDeferredPages()
{
    // The pages that the page list paired have been compared by now; a pair it did not make is compared here, with no
    // page position of its own.
    m_olderPage = m_newerPage = CPdfMDResult::kNoPage;
    while (!m_deferredPages.IsEmpty()) {
        const TPair pair = m_deferredPages.Last();
        m_deferredPages.RemoveLast();
        if (AlreadyCompared(pair.older, pair.newer))
            continue;
        PDF_TRY(MarkCompared(pair.older, pair.newer));
        CPdfResolver olderResolver(Older());
        CPdfResolver newerResolver(Newer());
        const CPdfDictionary* older = nullptr;
        const CPdfDictionary* newer = nullptr;
        PDF_TRY(olderResolver.Load(pair.older, older));
        PDF_TRY(newerResolver.Load(pair.newer, newer));
        PDF_TRY(ComparePage(older, newer, TMode::Plain));
        Label(TReason::PageChanged);
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareCatalogs(const CPdfDictionary& older, const CPdfDictionary& newer)
{
    const struct {
        std::string_view key;
        TDictionaryCompare compare;
        TMode mode;
        TReason label;
    } entries[] = {
        {"AA", &CPdfModificationDetector::CompareAdditionalActions, TMode::Plain, TReason::AdditionalActions},
        {"Legal", &CPdfModificationDetector::CompareDictionaries, TMode::Plain, TReason::Legal},
        {"Perms", &CPdfModificationDetector::ComparePerms, TMode::Perms, TReason::Perms},
        {"Names", &CPdfModificationDetector::CompareNames, TMode::Plain, TReason::Names},
        {"Pages", &CPdfModificationDetector::ComparePageList, TMode::Plain, TReason::PageTree},
        {"AcroForm", &CPdfModificationDetector::CompareFormFields, TMode::Plain, TReason::FieldChanged},
    };
    for (const auto& entry : entries) {
        PDF_TRY(CompareEntry(older, newer, entry.key, entry.compare, entry.mode));
        Label(entry.label);
    }
    m_olderPage = m_newerPage = CPdfMDResult::kNoPage;  // What follows lies on no page.
    // Validation data and signing add the security store and raise the version and extensions that a signature needs.
    static constexpr std::string_view kFree[] = {"DSS", "Version", "Extensions", "MarkInfo", "PieceInfo"};
    // The outline's actions run; its other entries, the threads, the structure tree and the metadata only lead
    // through the document, tag it or describe it, and are not judged: a change there leaves the verdict open.
    static constexpr std::string_view kNotJudged[] = {"Threads", "StructTreeRoot", "Metadata"};
    PDF_TRY(CompareEntry(older, newer, "Outlines", &CPdfModificationDetector::CompareOutlines, TMode::Plain));
    Label(TReason::NotJudged);
    for (const std::string_view key : kNotJudged) {
        const TPdfError error = key == "Metadata" ? CompareMetadata(older.Find(key), newer.Find(key))
                                                  : CompareValues(older.Find(key), newer.Find(key), TMode::Plain);
        PDF_TRY(error == TPdfError::StackOverflow ? Report(TReason::NotJudged) : error);
        Label(TReason::NotJudged);
    }
    const auto isOther = [&](std::string_view key) {
        return std::ranges::none_of(entries, [key](const auto& entry) { return entry.key == key; }) &&
               std::ranges::find(kFree, key) == std::end(kFree) &&
               std::ranges::find(kNotJudged, key) == std::end(kNotJudged) && key != "Outlines";
    };
    // Any other entry, an open action or the default state of a layer say, is part of what was signed.
    for (const auto& [key, value] : older)
        if (isOther(key)) {
            PDF_TRY(CompareValues(value, newer.Find(key), TMode::Plain));
            Label(TReason::Catalog);
        }
    for (const auto& [key, value] : newer)
        if (isOther(key) && !older.Find(key))
            PDF_TRY(Report(TReason::Catalog));
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareAdditionalActions(const CPdfDictionary* older, const CPdfDictionary* newer,
                                                             TMode mode)
{
    if (!older || !newer)
        return CompareAbsent(older, newer);
    const CPartial partial(*this);
    for (const std::string_view trigger : kTriggers)
        PDF_TRY(CompareEntry(*older, *newer, trigger, &CPdfModificationDetector::CompareAction, mode));
    // A trigger that this list lacks may still run in another reader.
    const auto isOther = [](std::string_view key) { return std::ranges::find(kTriggers, key) == std::end(kTriggers); };
    for (const auto& [key, value] : *older)
        if (isOther(key))
            PDF_TRY(CompareValues(value, newer->Find(key), mode));
    for (const auto& [key, value] : *newer)
        if (isOther(key) && !older->Find(key))
            PDF_TRY(Report(TReason::Pending));
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareAction(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode)
{
    return CompareDictionaries(older, newer, mode);
}

/// The items of an outline, each before its children and they before its next sibling, each once.
TPdfError CPdfModificationDetector::CollectOutline(CPdfDocumentBase& document, const CPdfDictionary* root,
                                                   CPdfVector<CPdfObjectIdentifier>& items) const
{
    if (!root)
        return TPdfError::None;
    CPdfResolver resolver(document);
    CPdfVector<CPdfObjectIdentifier> pending;
    CPdfSet<CPdfObjectIdentifier> visited;
    const auto push = [&](const CPdfDictionary& node, std::string_view key) {
        CPdfObjectIdentifier id;
        return Succeeded(node.GetValueEx(key, id)) && !visited.Contains(id) ? pending.Add(id) : TPdfError::None;
    };
    PDF_TRY(push(*root, "First"));
    while (!pending.IsEmpty()) {
        const CPdfObjectIdentifier id = pending.Last();
        pending.RemoveLast();
        if (visited.Contains(id))
            continue;
        if (visited.Size() >= kMaxFields)
            return TPdfError::StackOverflow;
        PDF_TRY(visited.Insert(id));
        const CPdfDictionary* item = nullptr;
        const TPdfError loaded = resolver.Load(id, item);
        PDF_TRY(OnlyFatal(loaded));
        if (Failed(loaded) || !item)
            continue;
        PDF_TRY(items.Add(id));
        PDF_TRY(push(*item, "Next"));
        PDF_TRY(push(*item, "First"));
    }
    return TPdfError::None;
}

/// The actions of outline items, which pair by identifier, are judged as the document's actions are; a change of
/// any other entry, or of the items, is not judged.
TPdfError CPdfModificationDetector::CompareOutlines(const CPdfDictionary* older, const CPdfDictionary* newer,
                                                    TMode mode)
{
    CPdfVector<CPdfObjectIdentifier> before;
    CPdfVector<CPdfObjectIdentifier> after;
    PDF_TRY(CollectOutline(Older(), older, before));
    PDF_TRY(CollectOutline(Newer(), newer, after));
    if (!std::ranges::equal(before, after))
        PDF_TRY(Report(TReason::NotJudged));
    CPdfSet<CPdfObjectIdentifier> olderIds;
    for (const CPdfObjectIdentifier id : before)
        PDF_TRY(olderIds.Insert(id));
    static constexpr std::string_view kLinks[] = {"Parent", "Prev", "Next", "First", "Last", "Count", "A"};
    const auto isEntry = [](std::string_view key) { return std::ranges::find(kLinks, key) == std::end(kLinks); };
    CPdfResolver olderResolver(Older());
    CPdfResolver newerResolver(Newer());
    for (const CPdfObjectIdentifier id : after) {
        const CPdfDictionary* item = nullptr;
        PDF_TRY(newerResolver.Load(id, item));
        if (!olderIds.Contains(id)) {
            if (item->Find("A"))
                PDF_TRY(Report(TReason::Outline));
            continue;
        }
        const CPdfDictionary* signedItem = nullptr;
        PDF_TRY(olderResolver.Load(id, signedItem));
        PDF_TRY(CompareEntry(*signedItem, *item, "A", &CPdfModificationDetector::CompareAction, mode));
        Label(TReason::Outline);
        for (const auto& [key, value] : *signedItem)
            if (isEntry(key))
                PDF_TRY(CompareValues(value, item->Find(key), mode));
        for (const auto& [key, value] : *item)
            if (isEntry(key) && !signedItem->Find(key))
                PDF_TRY(Report(TReason::Pending));
        Label(TReason::NotJudged);
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::ComparePerms(const CPdfDictionary* older, const CPdfDictionary* newer, TMode)
{
    if (!older)
        return TPdfError::None;  // Permissions added after signing restrict; they change nothing that was signed.
    if (!newer)
        return Report(TReason::Pending);
    const CPartial partial(*this);
    for (const auto& [key, value] : *older) {
        PDF_TRY(CompareValues(value, newer->Find(key), TMode::Signature));
        if (HasPendingChange())
            break;
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareNames(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode)
{
    if (!older && !newer)
        return TPdfError::None;
    // An absent name dictionary is an empty one.
    CPdfDictionaryPtr empty;
    if (!older || !newer) {
        empty = CPdfDictionary::Create();
        if (!empty)
            return TPdfError::NoMemory;
    }
    const CPdfDictionary& a = older ? *older : *empty;
    const CPdfDictionary& b = newer ? *newer : *empty;
    // Every tree counts: a script tree added runs when the document opens. Templates spawn pages, which the pages
    // judge.
    const auto compareTree = [&](std::string_view key) {
        PDF_TRY(CompareEntry(a, b, key, &CPdfModificationDetector::CompareNameTree, mode));
        Label(key == "Templates"       ? TReason::Templates
              : key == "EmbeddedFiles" ? TReason::EmbeddedFiles
                                       : TReason::Names);
        return TPdfError::None;
    };
    for (const auto& [key, value] : a)
        PDF_TRY(compareTree(key));
    for (const auto& [key, value] : b)
        if (!a.Find(key))
            PDF_TRY(compareTree(key));
    return TPdfError::None;
}

/// The pages of a tree in order. A node met twice, a "Count" that disagrees with the leaves, or a node of another
/// type makes the tree malformed.
TPdfError CPdfModificationDetector::CollectPages(CPdfDocumentBase& document, const CPdfDictionary& root,
                                                 CPdfVector<CPdfObjectIdentifier>& pages,
                                                 CPdfVector<CPdfObjectIdentifier>& nodes) const
{
    struct TNode {
        const CPdfDictionary* node;
        size_t kid = 0;
        int32_t count = 0;
        size_t pagesBefore = 0;
    };
    CPdfResolver resolver(document);
    CPdfSet<CPdfObjectIdentifier> visited;
    CPdfVector<TNode> path;
    CPdfVector<TLoaded> loaded;
    const auto enter = [&](const CPdfDictionary& node) {
        CPdfName type;
        PDF_TRY(node.GetValueEx("Type", type, resolver));
        if (type != "Pages")
            return TPdfError::Unexpected;
        int32_t count = 0;
        const CPdfArray* kids = nullptr;
        PDF_TRY(node.GetValueEx("Count", count, resolver));
        PDF_TRY(node.GetValueEx("Kids", kids, resolver));
        if (count < 1 || kids->Size() == 0)
            return TPdfError::Unexpected;
        return path.Add({&node, 0, count, pages.Size()});
    };
    PDF_TRY(enter(root));
    while (!path.IsEmpty()) {
        TNode& top = path.Last();
        const CPdfArray* kids = nullptr;
        PDF_TRY(top.node->GetValueEx("Kids", kids, resolver));
        if (pages.Size() - top.pagesBefore > size_t(top.count))
            return TPdfError::Unexpected;
        if (top.kid == kids->Size()) {
            if (pages.Size() - top.pagesBefore != size_t(top.count))
                return TPdfError::Unexpected;
            path.RemoveLast();
            continue;
        }
        const CPdfObject* kid = kids->Find(top.kid++);
        if (!kid)
            return TPdfError::NotFound;
        CPdfObjectIdentifier id;
        PdfIgnore(kid->GetValueEx(id));
        if (id.number != 0) {
            if (visited.Contains(id))
                return TPdfError::Unexpected;  // A cycle, or a node that two parents share.
            PDF_TRY(visited.Insert(id));
            PDF_TRY(loaded.Add({}));
            PDF_TRY(LoadObject(document, id, std::nullopt, loaded.Last()));
            kid = loaded.Last().reader->Object();
            if (!kid)
                return TPdfError::NotFound;
        } else {
            PDF_TRY(resolver.Resolve(kid));
        }
        const CPdfDictionary* node = kid->Dictionary();
        if (!node)
            return TPdfError::InvalidArgument;
        CPdfName type;
        PDF_TRY(node->GetValueEx("Type", type, resolver));
        if (type == "Pages") {
            PDF_TRY(enter(*node));
            PDF_TRY(nodes.Add(id));
        } else if (type == "Page")
            PDF_TRY(pages.Add(id));
        else
            return TPdfError::Unexpected;
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::ComparePageList(const CPdfDictionary* older, const CPdfDictionary* newer,
                                                    TMode mode)
{
    if (!older || !newer)
        return TPdfError::Unexpected;
    CPdfVector<CPdfObjectIdentifier> olderPages;
    CPdfVector<CPdfObjectIdentifier> newerPages;
    CPdfVector<CPdfObjectIdentifier> olderNodes;
    CPdfVector<CPdfObjectIdentifier> newerNodes;
    PDF_TRY(CollectPages(Older(), *older, olderPages, olderNodes));
    // A tree that counts its pages wrong or lists one twice is read by each reader its own way.
    const TPdfError collected = CollectPages(Newer(), *newer, newerPages, newerNodes);
    PDF_TRY(OnlyFatal(collected));
    if (Failed(collected)) {
        PDF_TRY(Report(TReason::PageTree));
        return TPdfError::None;
    }
    PDF_TRY(ComparePageTreeNodes(*older, *newer, olderNodes, newerNodes));
    m_olderPage = m_newerPage = 0;
    const auto olderCount = int32_t(olderPages.Size());
    const auto newerCount = int32_t(newerPages.Size());
    for (; m_olderPage < olderCount; ++m_olderPage, ++m_newerPage) {
        CPdfResolver olderResolver(Older());
        TLoaded olderHolder;
        const CPdfDictionary* olderPage = nullptr;
        PDF_TRY(LoadPage(Older(), olderPages[m_olderPage], olderHolder, olderPage));
        const CPdfName olderTemplate = TemplateName(*olderPage, olderResolver);

        // Pages spawned from templates before the next page of the signed revision are judged as such.
        CPdfResolver newerResolver(Newer());
        TLoaded newerHolder;
        const CPdfDictionary* newerPage = nullptr;
        for (; m_newerPage < newerCount; ++m_newerPage) {
            PDF_TRY(LoadPage(Newer(), newerPages[m_newerPage], newerHolder, newerPage));
            const CPdfName newerTemplate = TemplateName(*newerPage, newerResolver);
            if (!olderTemplate.empty()) {
                if (newerTemplate != olderTemplate)
                    PDF_TRY(Report(TReason::PageAdded));
                break;
            }
            if (newerTemplate.empty())
                break;
            PDF_TRY(CheckTemplatePage(newerTemplate, newerPages[m_newerPage], *newerPage, mode));
            Label(TReason::PageChanged);
            PDF_TRY(Report(TReason::PageFromTemplate));
        }
        if (m_newerPage >= newerCount)
            return Report(TReason::PageRemoved);
        if (!olderTemplate.empty()) {
            PDF_TRY(CheckTemplatePage(olderTemplate, newerPages[m_newerPage], *newerPage, mode));
        } else if (!AlreadyCompared(olderPages[m_olderPage], newerPages[m_newerPage])) {
            PDF_TRY(MarkCompared(olderPages[m_olderPage], newerPages[m_newerPage]));
            PDF_TRY(ComparePage(olderPage, newerPage, mode));
        }
        Label(TReason::PageChanged);
    }
    for (; m_newerPage < newerCount; ++m_newerPage) {
        CPdfResolver resolver(Newer());
        TLoaded newerHolder;
        const CPdfDictionary* newerPage = nullptr;
        PDF_TRY(LoadPage(Newer(), newerPages[m_newerPage], newerHolder, newerPage));
        const CPdfName name = TemplateName(*newerPage, resolver);
        if (name.empty()) {
            PDF_TRY(Report(TReason::PageAdded));
            continue;
        }
        PDF_TRY(CheckTemplatePage(name, newerPages[m_newerPage], *newerPage, mode));
        Label(TReason::PageChanged);
        PDF_TRY(Report(TReason::PageFromTemplate));
    }
    return TPdfError::None;
}

/// The nodes above the pages pass on what their pages inherit, to every reader that walks the tree down: they are
/// the signed ones, each with the entries it had but for the list of its kids.
TPdfError CPdfModificationDetector::ComparePageTreeNodes(const CPdfDictionary& older, const CPdfDictionary& newer,
                                                         std::span<const CPdfObjectIdentifier> olderNodes,
                                                         std::span<const CPdfObjectIdentifier> newerNodes)
{
    m_olderPage = m_newerPage = CPdfMDResult::kNoPage;
    if (!std::ranges::equal(olderNodes, newerNodes))
        return Report(TReason::PageTree);
    const auto isInherited = [](std::string_view key) { return key != "Kids" && key != "Count" && key != "Parent"; };
    const auto compareNode = [&](const CPdfDictionary& a, const CPdfDictionary& b) {
        for (const auto& [key, value] : a)
            if (isInherited(key))
                PDF_TRY(CompareValues(value, b.Find(key), TMode::Plain));
        for (const auto& [key, value] : b)
            if (isInherited(key) && !a.Find(key))
                PDF_TRY(Report(TReason::Pending));
        Label(TReason::PageTree);
        return TPdfError::None;
    };
    PDF_TRY(compareNode(older, newer));
    for (const CPdfObjectIdentifier id : olderNodes) {
        if (id.number == 0)
            return Report(TReason::PageTree);  // A node kept in its parent's Kids is no node of its own.
        TLoaded olderHolder;
        TLoaded newerHolder;
        PDF_TRY(LoadObject(Older(), id, std::nullopt, olderHolder));
        PDF_TRY(LoadObject(Newer(), id, std::nullopt, newerHolder));
        if (!olderHolder.reader->Dictionary() || !newerHolder.reader->Dictionary())
            return TPdfError::Unexpected;
        PDF_TRY(compareNode(*olderHolder.reader->Dictionary(), *newerHolder.reader->Dictionary()));
    }
    return TPdfError::None;
}

/// Unexpected for a page that is no dictionary; one that cannot be read is none.
TPdfError CPdfModificationDetector::LoadPage(CPdfDocumentBase& document, CPdfObjectIdentifier id, TLoaded& holder,
                                             const CPdfDictionary*& page) const
{
    page = nullptr;
    const TPdfError error = LoadObject(document, id, std::nullopt, holder);
    PDF_TRY(OnlyFatal(error));
    page = Succeeded(error) ? holder.reader->Dictionary() : nullptr;
    return page ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfModificationDetector::CheckTemplatePage(CPdfName name, CPdfObjectIdentifier newerPage,
                                                      const CPdfDictionary& newer, TMode mode)
{
    std::unique_ptr<CPdfIndirectObject> templatePage;
    PDF_TRY(FindTemplate(name, templatePage));
    if (!templatePage)
        return Report(TReason::TemplateNotFound);
    if (!AlreadyCompared(templatePage->Id(), newerPage)) {
        PDF_TRY(MarkCompared(templatePage->Id(), newerPage));
        PDF_TRY(ComparePage(templatePage->Dictionary(), &newer, mode));
    }
    Label(TReason::PageChanged);
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::FindTemplate(CPdfName name, std::unique_ptr<CPdfIndirectObject>& page) const
{
    page.reset();
    CPdfResolver resolver(Older());
    CPdfObjectIdentifier catalogId;
    const CPdfDictionary* catalog = nullptr;
    const CPdfDictionary* names = nullptr;
    if (Failed(LoadCatalog(Older(), resolver, catalogId, catalog)) ||
        Failed(catalog->GetValueEx("Names", names, resolver)))
        return TPdfError::None;
    for (const std::string_view tree : {"Pages", "Templates"}) {
        const CPdfDictionary* root = nullptr;
        PDF_TRY(OnlyFatal(names->GetValueEx(tree, root, resolver)));
        if (!root)
            continue;
        CPdfNameTreeIterator entries(&Older(), *root);
        const TPdfError found = entries.Find(name);
        PDF_TRY(OnlyFatal(found));
        if (Failed(found))
            continue;
        CPdfObjectIdentifier id;
        if (!entries.Value() || Failed(entries.Value()->GetValueEx(id)))
            return TPdfError::None;  // Only a page object can be a template.
        PDF_TRY(PdfCreate(page, &Older()));
        const TPdfError loaded = Older().LoadObject(id, *page);
        PDF_TRY(OnlyFatal(loaded));
        if (Failed(loaded) || !page->Dictionary())
            page.reset();
        return TPdfError::None;
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::ComparePage(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode)
{
    if (!older || !newer)
        return TPdfError::Unexpected;
    CInheritance olderNode(Older(), *older, m_olderParents);
    CInheritance newerNode(Newer(), *newer, m_newerParents);
    for (const std::string_view key : {"MediaBox", "CropBox", "Resources", "Rotate"}) {
        PDF_TRY(CompareInherited(olderNode, newerNode, key, &CPdfModificationDetector::CompareValues, mode));
        Label(TReason::PageChanged);
    }
    PDF_TRY(CompareValues(older->Find("Contents"), newer->Find("Contents"), mode));
    // A changed content stream is a changed page, not a change of the page's actions that are compared next.
    Label(TReason::PageChanged);
    PDF_TRY(CompareEntry(*older, *newer, "AA", &CPdfModificationDetector::CompareAdditionalActions, mode));
    Label(TReason::AdditionalActions);
    PDF_TRY(CompareAnnots(*older, *newer, mode));
    Label(TReason::PageAnnotations);
    // Every other entry is part of what the page shows or does: its unit, tab order, transition, thumbnail and
    // whatever a later reader may read. The tags and beads only lead through the page, as they do in the catalog.
    static constexpr std::string_view kJudged[] = {"MediaBox", "CropBox", "Resources", "Rotate",
                                                   "Contents", "AA",      "Annots",    "Parent"};
    static constexpr std::string_view kNotJudged[] = {"StructParents", "B", "Metadata", "PieceInfo"};
    const auto isOther = [](std::string_view key) {
        return std::ranges::find(kJudged, key) == std::end(kJudged) && key != "LastModified";
    };
    const auto label = [](std::string_view key) {
        return std::ranges::find(kNotJudged, key) == std::end(kNotJudged) ? TReason::PageChanged : TReason::NotJudged;
    };
    for (const auto& [key, value] : *older)
        if (isOther(key)) {
            PDF_TRY(CompareValues(value, newer->Find(key), mode));
            Label(label(key));
        }
    for (const auto& [key, value] : *newer)
        if (isOther(key) && !older->Find(key)) {
            PDF_TRY(Report(label(key)));
        }
    return TPdfError::None;
}
