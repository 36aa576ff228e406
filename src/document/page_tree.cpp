#include "document/page_tree.h"

#include "navigation/catalog.h"
#include "save/update.h"

#include <ranges>

namespace {

/// The kids that a node of new pages holds before it splits.
constexpr size_t kMaxKids = 32;

/// Each round of rebalancing makes one change, and a push of many pages needs a few for each level.
constexpr size_t kMaxRebalanceRounds = 4096;

/// NotFound without a Type, InvalidArgument for one that is no name, Unexpected for another name.
TPdfError CheckType(const CPdfDictionary& dictionary, std::string_view wanted, CPdfResolver& resolver)
{
    CPdfName type;
    PDF_TRY(dictionary.GetValueEx("Type", type, resolver));
    return type == wanted ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CheckNode(const CPdfDictionary& node, CPdfResolver& resolver)
{
    if (const TPdfError error = CheckType(node, "Pages", resolver); Failed(error))
        return error == TPdfError::Unexpected ? TPdfError::InvalidArgument : error;
    int32_t count = 0;
    PDF_TRY(node.GetValueEx("Count", count, resolver));
    return count < 0 ? TPdfError::Corrupted : TPdfError::None;
}

}  // namespace

/// A node whose kids are being read.
struct CPdfPageTree::TLevel {
    size_t node;
    CPdfAutoReleasePtr<const CPdfArray> kids;
    size_t next = 0;
};

TPdfError CPdfPageTree::Load(CPdfDocument& document)
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(document.GetCatalog(catalog));
    TNode root;
    const CPdfObject* const pages = catalog->Find("Pages");
    if (pages && pages->Dictionary())
        PDF_TRY(pages->Dictionary()->Clone(root.dictionary));
    else if (Succeeded(catalog->GetValueEx("Pages", root.id)))
        PDF_TRY(OnlyFatal(document.LoadDictionary(root.id, root.dictionary)));
    if (!root.dictionary)
        return TPdfError::None;
    CPdfResolver resolver(document);
    const bool isPage = Succeeded(CheckType(*root.dictionary, "Page", resolver));

    // A page that stands for the tree, with no node above it: the one page. Other readers find none there, so the
    // first write puts a node of its own over it. One held in place is served as an object of its own.
    const CPdfObjectIdentifier standIn = root.id;
    if (isPage && root.id.IsNull())
        PDF_TRY(OnlyFatal(document.ServeInPlace({}, 0, *root.dictionary, root.id)));
    if (isPage && !root.id.IsNull()) {
        m_pageAsRoot = standIn;
        CPdfDictionaryPtr node;
        PDF_TRY(PdfCreate(node));
        PDF_TRY(node->SetValueEx("Type", CPdfName("Pages")));
        PDF_TRY(m_nodes.Add({.dictionary = std::move(node), .isChanged = true, .isAdded = true, .pageCount = 1}));
        PDF_TRY(m_kids.Add({}));
        PDF_TRY(m_changed.Insert(0));
        return m_kids.Last().Add({.id = root.id, .isReadAtWrite = true});
    }

    // A root held in place gets an object of its own at the first write, where the document can be changed.
    const bool isRootInPlace = root.id.IsNull() && Succeeded(document.CheckWritable());
    CPdfSet<CPdfObjectIdentifier> visited;
    CPdfVector<TLevel> levels;
    PDF_TRY(visited.Insert(root.id));
    PDF_TRY(AddNode(document, std::move(root), levels, isRootInPlace));
    if (isRootInPlace && Succeeded(m_nodes[0].defect)) {
        m_nodes[0].isChanged = true;
        PDF_TRY(m_changed.Insert(0));
    }
    while (!levels.IsEmpty()) {
        TLevel& level = levels.Last();
        if (level.next == level.kids->Size()) {
            levels.RemoveLast();
            continue;
        }
        const size_t parent = level.node;
        TKid kid;
        if (Failed(level.kids->GetValueEx(level.next++, kid.id)))
            PDF_TRY(TakeKidInPlace(document, parent, level.kids->Find(level.next - 1), kid));

        CPdfResolver resolver(document);
        CPdfDictionaryPtr dictionary;
        const bool isRepeat = !kid.id.IsNull() && visited.Contains(kid.id);
        kid.defect = isRepeat ? TPdfError::None : document.LoadDictionary(kid.id, dictionary);
        if (dictionary)
            kid.defect = CheckType(*dictionary, "Page", resolver);
        PDF_TRY(OnlyFatal(kid.defect));

        const bool isNode = dictionary && Failed(kid.defect) && Succeeded(CheckType(*dictionary, "Pages", resolver));
        if (isNode) {
            kid.defect = TPdfError::None;
            kid.node = m_nodes.Size();
            PDF_TRY(visited.Insert(kid.id));
            PDF_TRY(AddNode(document, {.id = kid.id, .parent = parent, .dictionary = dictionary}, levels));
        }
        kid.isPage = !isNode && !isRepeat;
        PDF_TRY(m_kids[parent].Add(std::move(kid)));
    }

    // Each node comes before those below it, so walking backwards counts them first. A node whose Count says
    // otherwise is written again with the count found, since other readers trust it.
    for (size_t i = m_nodes.Size(); i-- > 0;) {
        TNode& node = m_nodes[i];
        for (const TKid& kid : m_kids[i])
            node.pageCount += kid.isPage ? 1 : kid.node != kNoNode ? m_nodes[kid.node].pageCount : 0;
        node.version = VersionOf(document, node.id);
        PDF_TRY(m_nodesById.SetEx(node.id, i));
        if (Succeeded(node.defect) && node.dictionary->GetValueOr("Count", int32_t(-1)) != int64_t(node.pageCount)) {
            node.isChanged = true;
            PDF_TRY(m_changed.Insert(i));
        }
    }
    return TPdfError::None;
}

/// A page that a node holds in place among its kids, as other readers read it: the document serves it as an object
/// of its own, which the node names from the first write on, where the document can be changed. Anything else there
/// is a defect of the node.
TPdfError CPdfPageTree::TakeKidInPlace(CPdfDocument& document, size_t parent, const CPdfObject* value, TKid& kid)
{
    CPdfResolver resolver(document);
    const CPdfDictionary* const page = value ? value->Dictionary() : nullptr;
    if (!page || Failed(CheckType(*page, "Page", resolver))) {
        m_nodes[parent].defect = TPdfError::InvalidArgument;
        return TPdfError::None;
    }
    TNode& node = m_nodes[parent];
    PDF_TRY(OnlyFatal(document.ServeInPlace(node.id, m_kids[parent].Size(), *page, kid.id)));
    if (kid.id.IsNull() || Failed(document.CheckWritable()))
        return TPdfError::None;
    kid.isReadAtWrite = true;
    node.isChanged = true;
    return m_changed.Insert(parent);
}

TPdfError CPdfPageTree::AddNode(CPdfDocument& document, TNode node, CPdfVector<TLevel>& levels, bool isRootInPlace)
{
    CPdfResolver resolver(document);
    const CPdfDictionary& dictionary = *node.dictionary;
    const CPdfArray* kids = nullptr;
    const TPdfError kidsError = dictionary.GetValueEx("Kids", kids, resolver);
    node.defect = node.id.IsNull() && !isRootInPlace ? TPdfError::NotFound : CheckNode(dictionary, resolver);
    if (Succeeded(node.defect) || IsFatal(kidsError))
        node.defect = kidsError;
    PDF_TRY(OnlyFatal(node.defect));

    const TNode* const parent = node.parent == kNoNode ? nullptr : &m_nodes[node.parent];
    node.passesOnRotation = dictionary.Find("Rotate") || (parent && parent->passesOnRotation);
    node.passesOnCropBox = dictionary.Find("CropBox") || (parent && parent->passesOnCropBox);
    node.kidsRead = kids ? kids->Size() : 0;
    if (kids)
        PDF_TRY(levels.Add({m_nodes.Size(), PdfRetain(kids)}));
    PDF_TRY(m_kids.Add({}));
    return m_nodes.Add(std::move(node));
}

TPdfError CPdfPageTree::GetPageIds(CPdfVector<CPdfObjectIdentifier>& ids) const
{
    if (m_nodes.IsEmpty())
        return TPdfError::None;
    CPdfVector<std::pair<size_t, size_t>> path;  // Nodes with the place of their next kid.
    PDF_TRY(path.Add({0, 0}));
    while (!path.IsEmpty()) {
        auto& [node, next] = path.Last();
        if (next == m_kids[node].Size()) {
            path.RemoveLast();
            continue;
        }
        const TKid& kid = m_kids[node][next++];
        if (kid.isPage)
            PDF_TRY(ids.Add(kid.id));
        else if (kid.node != kNoNode)
            PDF_TRY(path.Add({kid.node, 0}));
    }
    return TPdfError::None;
}

void CPdfPageTree::BeginEdit()
{
    m_isEditing = true;
    m_nodesBeforeEdit = m_nodes.Size();
    m_saved.Clear();
}

void CPdfPageTree::EndEdit(bool rollBack)
{
    m_isEditing = false;
    if (rollBack) {
        for (size_t i = m_nodesBeforeEdit; i < m_nodes.Size(); ++i)
            m_nodesById.Remove(m_nodes[i].id);
        m_nodes.Truncate(m_nodesBeforeEdit);
        m_kids.Truncate(m_nodesBeforeEdit);
        for (TSavedNode& saved : m_saved) {
            m_nodes[saved.index] = std::move(saved.node);
            m_kids[saved.index] = std::move(saved.kids);
        }
        m_changed.Clear();
    }
    m_saved.Clear();
}

uint64_t CPdfPageTree::VersionOf(CPdfDocument& document, CPdfObjectIdentifier id) const
{
    CPdfAutoReleasePtr<CPdfUpdate> update;
    if (id.IsNull() || Failed(document.GetUpdate(update)))
        return 0;
    const std::optional<CPdfUpdate::XRefValue> version = update->FindPendingObject(id);
    return version ? version->offset : 0;
}

bool CPdfPageTree::IsCurrent(CPdfDocument& document, std::span<const CPdfObjectIdentifier> written) const
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    if (m_nodes.IsEmpty() || Failed(document.GetCatalog(catalog)))
        return false;
    // Until the root made over a page is written, the catalog names the page, or holds it in place.
    const CPdfObjectIdentifier named = catalog->GetValueOr("Pages", CPdfObjectIdentifier());
    const bool isRootUnwritten = m_pageAsRoot && m_nodes[0].id.IsNull();
    if (isRootUnwritten ? named != *m_pageAsRoot : named != m_nodes[0].id || named.IsNull())
        return false;
    return std::ranges::all_of(written, [&](CPdfObjectIdentifier id) {
        const size_t* const node = m_nodesById.Find(id);
        return !node || VersionOf(document, id) == m_nodes[*node].version;
    });
}

TPdfError CPdfPageTree::MarkChanged(size_t node)
{
    for (; node != kNoNode && !m_nodes[node].isChanged; node = m_nodes[node].parent) {
        PDF_TRY(m_nodes[node].defect);
        if (m_isEditing && node < m_nodesBeforeEdit) {
            TSavedNode saved = {node, m_nodes[node], {}};
            PDF_TRY(saved.kids.Set(m_kids[node]));
            PDF_TRY(m_saved.Add(std::move(saved)));
        }
        PDF_TRY(m_changed.Insert(node));
        m_nodes[node].isChanged = true;
    }
    return TPdfError::None;
}

/// Counts pages that come or go below the node in it and its ancestors.
void CPdfPageTree::AddPages(size_t node, int64_t count)
{
    for (; node != kNoNode; node = m_nodes[node].parent)
        m_nodes[node].pageCount = uint32_t(m_nodes[node].pageCount + count);
}

TPdfError CPdfPageTree::RemovePages(std::span<const CPdfDocument::PageRange> ranges)
{
    // From the last range, so that the page numbers of those before it stay as they were.
    for (const CPdfDocument::PageRange& range : std::views::reverse(ranges)) {
        if (m_nodes.IsEmpty() || range.startPage >= range.endPage || range.endPage > m_nodes[0].pageCount)
            return TPdfError::InvalidArgument;
        PDF_TRY(RemoveRange(range.startPage, range.endPage));
    }
    return TPdfError::None;
}

/// Visits only the nodes that hold pages of the range.
TPdfError CPdfPageTree::RemoveRange(uint32_t first, uint32_t end)
{
    struct TVisit {
        size_t node;
        uint32_t firstPage;
        size_t parentVisit;
        uint32_t removed = 0;  ///< With those of the nodes below it.
    };
    CPdfVector<TVisit> visits;
    CPdfVector<size_t> pending;
    PDF_TRY(visits.Add({.node = 0, .firstPage = 0, .parentVisit = kNoNode}));
    PDF_TRY(pending.Add(0));
    while (!pending.IsEmpty()) {
        const size_t visit = pending.Last();
        pending.RemoveLast();
        const size_t node = visits[visit].node;
        CPdfVector<TKid>& kids = m_kids[node];
        uint32_t page = visits[visit].firstPage;
        size_t kept = 0;
        for (size_t i = 0; i < kids.Size(); ++i) {
            TKid& kid = kids[i];
            if (kid.isPage && page >= first && page < end) {
                PDF_TRY(MarkChanged(node));
                ++visits[visit].removed;
                ++page;
                continue;
            }
            if (kid.isPage) {
                ++page;
            } else if (kid.node != kNoNode) {
                const uint32_t count = m_nodes[kid.node].pageCount;
                if (page < end && page + count > first) {
                    PDF_TRY(pending.Add(visits.Size()));
                    PDF_TRY(visits.Add({.node = kid.node, .firstPage = page, .parentVisit = visit}));
                }
                page += count;
            }
            if (kept != i)
                kids[kept] = std::move(kid);
            ++kept;
        }
        kids.Truncate(kept);
    }

    // A node is visited after its parent, so walking backwards meets the nodes below before the node itself.
    for (size_t visit = visits.Size(); visit-- > 0;) {
        m_nodes[visits[visit].node].pageCount -= visits[visit].removed;
        if (visits[visit].parentVisit != kNoNode)
            visits[visits[visit].parentVisit].removed += visits[visit].removed;
    }
    return TPdfError::None;
}

TPdfError CPdfPageTree::InsertPages(std::span<const TNewPage> pages)
{
    if (pages.empty())
        return TPdfError::None;
    if (m_nodes.IsEmpty())
        return TPdfError::NotFound;

    // Each page goes before the page that stood at its position, which the pages before it have moved on. The places
    // ascend, so the search for each starts where the one before it ended, in the node that it found.
    TPlace place;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].position > m_nodes[0].pageCount - i)
            return TPdfError::InvalidArgument;
        PDF_TRY(FindPlace(uint32_t(pages[i].position + i), place));
        PDF_TRY(AddNewPage(pages[i], place.node, place.entry));
        // The page that stood there is now the kid after the new one.
        ++place.entry;
        ++place.position;
    }
    return TPdfError::None;
}

/// The node and the place among its kids where a page goes to stand at that position: before the page that stands
/// there, or at the end of the root. The first defect among the kids that come before it on the way down, the kid
/// itself included, refuses the place. A place found before, at or before the position and in a node that holds it,
/// is where the search goes on from.
TPdfError CPdfPageTree::FindPlace(uint32_t position, TPlace& place) const
{
    if (position == m_nodes[0].pageCount) {
        // After a page put at the end, only that page is new among the kids.
        const bool isKnown = place.isEnd && place.entry == m_kids[0].Size();
        TPdfError defect = isKnown ? place.defect : TPdfError::None;
        for (size_t i = isKnown ? m_kids[0].Size() : 0; i < m_kids[0].Size(); ++i)
            defect = Failed(defect) ? defect : m_kids[0][i].defect;
        place = {.node = 0, .entry = m_kids[0].Size(), .position = position, .defect = defect, .isEnd = true};
        return defect;
    }
    const bool isAhead =
        place.isFound && place.position <= position && position < place.nodeStart + m_nodes[place.node].pageCount;
    if (!isAhead)
        place = {};
    place.isFound = false;
    place.isEnd = false;
    size_t node = place.node;
    uint32_t rest = position - place.position;
    for (size_t i = place.entry; i < m_kids[node].Size();) {
        const TKid& kid = m_kids[node][i];
        place.defect = Failed(place.defect) ? place.defect : kid.defect;
        if (kid.isPage && rest == 0) {
            place.node = node;
            place.entry = i;
            place.position = position;
            place.isFound = true;
            return place.defect;
        }
        if (kid.isPage) {
            --rest;
        } else if (kid.node != kNoNode && rest < m_nodes[kid.node].pageCount) {
            node = kid.node;
            place.nodeStart = position - rest;
            i = 0;
            continue;
        } else if (kid.node != kNoNode) {
            rest -= m_nodes[kid.node].pageCount;
        }
        ++i;
    }
    return TPdfError::Unexpected;  // The counts disagree with the kids.
}

TPdfError CPdfPageTree::AddNewPage(const TNewPage& page, size_t parent, size_t entry)
{
    PDF_TRY(MarkChanged(parent));
    const TNode& node = m_nodes[parent];
    CPdfDictionaryPtr dictionary;
    PDF_TRY(page.dictionary->Clone(dictionary));
    PDF_TRY(dictionary->SetValueEx("Parent", node.id));
    if (page.isSelfContained && node.passesOnRotation && !dictionary->Find("Rotate"))
        PDF_TRY(dictionary->SetValueEx("Rotate", 0));
    if (page.isSelfContained && node.passesOnCropBox && !dictionary->Find("CropBox") && dictionary->Find("MediaBox"))
        PDF_TRY(dictionary->SetCopy("CropBox", dictionary->Find("MediaBox")));
    PDF_TRY(m_kids[parent].Insert(entry, TKid{.id = page.id, .unwrittenPage = std::move(dictionary)}));
    AddPages(parent, 1);
    return TPdfError::None;
}

TPdfError CPdfPageTree::Write(CPdfDocument& document)
{
    const bool isRootNew = !m_nodes.IsEmpty() && m_nodes[0].id.IsNull() && m_changed.Contains(0);
    if (isRootNew)
        PDF_TRY(GiveRootAnObject(document));
    for (const size_t node : m_changed) {
        for (size_t entry = 0; entry < m_kids[node].Size(); ++entry) {
            TKid& kid = m_kids[node][entry];
            const bool isReadNow = kid.isReadAtWrite;
            if (isReadNow) {
                PDF_TRY(document.LoadDictionary(kid.id, kid.unwrittenPage));
                PDF_TRY(kid.unwrittenPage->SetValueEx("Parent", m_nodes[node].id));
            }
            if (!kid.unwrittenPage)
                continue;
            PDF_TRY(m_writes.Reserve(m_writes.Size() + 1));
            PDF_TRY(document.SetObject(kid.id, *kid.unwrittenPage));
            kid.isReadAtWrite = false;
            CPdfDictionaryPtr written = std::move(kid.unwrittenPage);
            PDF_TRY(m_writes.Add({.node = node,
                                  .kid = entry,
                                  .page = isReadNow ? nullptr : std::move(written),
                                  .wasReadAtWrite = isReadNow}));
        }
    }
    PDF_TRY(UpdateChangedNodes());
    for (auto next = m_changed.begin(); next != m_changed.end(); next = m_changed.Erase(next)) {
        TNode& node = m_nodes[*next];
        PDF_TRY(m_writes.Reserve(m_writes.Size() + 1));
        PDF_TRY(document.SetObject(node.id, *node.dictionary));
        PDF_TRY(m_writes.Add({.node = *next, .version = node.version}));
        node.version = VersionOf(document, node.id);
        node.isChanged = false;
    }
    return isRootNew ? document.Part<CPdfCatalog>()->SetReference("Pages", m_nodes[0].id) : TPdfError::None;
}

/// The root that was made over a page that stood for the tree, or that the catalog held in place, gets its number,
/// and its kids their parent.
TPdfError CPdfPageTree::GiveRootAnObject(CPdfDocument& document)
{
    PDF_TRY(document.NewObjectId(m_nodes[0].id));
    PDF_TRY(m_nodesById.SetEx(m_nodes[0].id, 0));
    for (TKid& kid : m_kids[0]) {
        if (kid.unwrittenPage) {
            PDF_TRY(kid.unwrittenPage->SetValueEx("Parent", m_nodes[0].id));
        } else if (kid.node != kNoNode) {
            TNode& node = m_nodes[kid.node];
            CPdfDictionaryPtr copy;
            PDF_TRY(node.dictionary->Clone(copy));
            PDF_TRY(copy->SetValueEx("Parent", m_nodes[0].id));
            node.dictionary = std::move(copy);
            node.isChanged = true;
            PDF_TRY(m_changed.Insert(kid.node));
        } else if (kid.isPage && !kid.id.IsNull()) {
            kid.isReadAtWrite = true;
        }
    }
    return TPdfError::None;
}

bool CPdfPageTree::HasUnwrittenChanges() const
{
    return !m_changed.IsEmpty();
}

bool CPdfPageTree::TakeBackWrites()
{
    const bool hasWritten = !m_writes.IsEmpty();
    for (TWrite& write : m_writes) {
        PdfIgnore(m_changed.Insert(write.node));  // Its kids stay as written; only the write is done again.
        if (write.kid != kNoNode) {
            TKid& kid = m_kids[write.node][write.kid];
            kid.unwrittenPage = std::move(write.page);
            kid.isReadAtWrite = write.wasReadAtWrite;
        } else {
            m_nodes[write.node].version = write.version;
            m_nodes[write.node].isChanged = true;
        }
    }
    m_writes.Clear();
    return hasWritten;
}

/// Sets Kids and Count in the dictionaries of the changed nodes.
TPdfError CPdfPageTree::UpdateChangedNodes()
{
    for (const size_t node : m_changed) {
        CPdfArrayPtr kids;
        PDF_TRY(PdfCreate(kids));
        for (const TKid& kid : m_kids[node])
            PDF_TRY(kids->AddValueEx(kid.id));
        PDF_TRY(m_nodes[node].dictionary->SetValueEx("Kids", kids));
        PDF_TRY(m_nodes[node].dictionary->SetValueEx("Count", int32_t(m_nodes[node].pageCount)));
    }
    return TPdfError::None;
}

// Rebalancing

size_t CPdfPageTree::EntryOf(size_t node) const
{
    const CPdfVector<TKid>& siblings = m_kids[m_nodes[node].parent];
    return size_t(std::ranges::find(siblings, node, &TKid::node) - siblings.begin());
}

/// A node of new pages at that place among the kids, which inherits what its parent passes on.
TPdfError CPdfPageTree::MakeNode(CPdfDocument& document, size_t parent, size_t entry)
{
    TNode node = {.parent = parent,
                  .passesOnRotation = m_nodes[parent].passesOnRotation,
                  .passesOnCropBox = m_nodes[parent].passesOnCropBox,
                  .isAdded = true};
    PDF_TRY(document.NewObjectId(node.id));
    PDF_TRY(PdfCreate(node.dictionary));
    PDF_TRY(node.dictionary->SetValueEx("Type", CPdfName("Pages")));
    PDF_TRY(node.dictionary->SetValueEx("Parent", m_nodes[parent].id));
    PDF_TRY(MarkChanged(parent));
    PDF_TRY(m_kids[parent].Insert(entry, TKid{.id = node.id, .node = m_nodes.Size(), .isPage = false}));
    PDF_TRY(m_kids.Add({}));
    PDF_TRY(m_nodes.Add(node));
    PDF_TRY(m_nodesById.SetEx(node.id, m_nodes.Size() - 1));
    return MarkChanged(m_nodes.Size() - 1);
}

/// The kid's dictionary is written again for its new parent.
TPdfError CPdfPageTree::Reparent(CPdfDocument& document, TKid& kid, size_t from, size_t to)
{
    PDF_TRY(MarkChanged(from));
    PDF_TRY(MarkChanged(to));
    CPdfDictionaryPtr* dictionary = &kid.unwrittenPage;
    if (kid.node != kNoNode) {
        PDF_TRY(MarkChanged(kid.node));
        TNode& node = m_nodes[kid.node];
        node.parent = to;
        CPdfDictionaryPtr copy;
        PDF_TRY(node.dictionary->Clone(copy));
        node.dictionary = std::move(copy);
        dictionary = &node.dictionary;
    } else if (!kid.unwrittenPage) {
        PDF_TRY(document.LoadDictionary(kid.id, kid.unwrittenPage));
    }
    return (*dictionary)->SetValueEx("Parent", m_nodes[to].id);
}

/// Moves the kids from `first` to `end` of one node to that place among the kids of another.
TPdfError CPdfPageTree::MoveKids(CPdfDocument& document, size_t from, size_t first, size_t end, size_t to, size_t entry)
{
    int64_t pages = 0;
    for (size_t i = first; i < end; ++i) {
        TKid& kid = m_kids[from][i];
        PDF_TRY(Reparent(document, kid, from, to));
        pages += kid.isPage ? 1 : kid.node != kNoNode ? m_nodes[kid.node].pageCount : 0;
    }
    PDF_TRY(m_kids[to].Insert(entry, std::span(m_kids[from]).subspan(first, end - first)));
    m_kids[from].Remove(first, end);
    AddPages(from, -pages);
    AddPages(to, pages);
    return TPdfError::None;
}

/// Puts a run of new pages among the kids of a node that is full into the node of new pages next to them, or into a
/// new one: at the end of the last node of its last kids for pages after it, at the start of the first for those
/// before it.
TPdfError CPdfPageTree::GatherNewPages(CPdfDocument& document, size_t node, bool& changed)
{
    const CPdfVector<TKid>& kids = m_kids[node];
    const auto isNewPage = [](const TKid& kid) { return kid.isPage && kid.unwrittenPage; };
    const auto isAddedNode = [&](const TKid& kid) { return kid.node != kNoNode && m_nodes[kid.node].isAdded; };
    for (size_t i = 0; i < kids.Size(); ++i) {
        if (!isNewPage(kids[i]))
            continue;
        size_t end = i;
        while (end < kids.Size() && (isNewPage(kids[end]) || isAddedNode(kids[end])))
            ++end;
        size_t pages = i;
        while (pages < end && isNewPage(kids[pages]))
            ++pages;
        changed = true;

        if (i > 0 && isAddedNode(kids[i - 1])) {
            size_t target = kids[i - 1].node;
            while (!m_kids[target].IsEmpty() && isAddedNode(m_kids[target].Last()))
                target = m_kids[target].Last().node;
            return MoveKids(document, node, i, pages, target, m_kids[target].Size());
        }
        if (pages == end) {  // A run of pages alone.
            PDF_TRY(MakeNode(document, node, i));
            return MoveKids(document, node, i + 1, end + 1, m_nodes.Size() - 1, 0);
        }

        // Before a node of new pages: they go to the start of its first leaf.
        size_t target = kids[pages].node;
        while (!m_kids[target].IsEmpty() && isAddedNode(m_kids[target][0]))
            target = m_kids[target][0].node;
        return MoveKids(document, node, i, pages, target, 0);
    }
    return TPdfError::None;
}

/// Shares the kids of a node of new pages among new nodes beside it, or below it where its parent is not of new pages.
TPdfError CPdfPageTree::Split(CPdfDocument& document, size_t node)
{
    const size_t kids = m_kids[node].Size();
    const size_t parent = m_nodes[node].parent;
    const bool beside = parent != kNoNode && m_nodes[parent].isAdded;
    const size_t pieces = std::max<size_t>(2, kids / (kMaxKids / 2));
    const auto pieceStart = [&](size_t piece) { return piece * kids / pieces; };

    // From the last piece, so that the places of those before it stay as they were.
    for (size_t piece = pieces; piece-- > (beside ? 1 : 0);) {
        const size_t first = pieceStart(piece);
        const size_t end = pieceStart(piece + 1);
        if (beside) {
            PDF_TRY(MakeNode(document, parent, EntryOf(node) + 1));
            PDF_TRY(MoveKids(document, node, first, end, m_nodes.Size() - 1, 0));
        } else {
            PDF_TRY(MakeNode(document, node, first));
            PDF_TRY(MoveKids(document, node, first + 1, end + 1, m_nodes.Size() - 1, 0));
        }
    }
    return TPdfError::None;
}

TPdfError CPdfPageTree::Rebalance(CPdfDocument& document)
{
    for (size_t round = 0; round < kMaxRebalanceRounds; ++round) {
        bool changed = false;
        for (auto next = m_changed.begin(); next != m_changed.end() && !changed; ++next) {
            const size_t node = *next;
            const TNode& candidate = m_nodes[node];
            if (Failed(candidate.defect))
                continue;
            const size_t kids = m_kids[node].Size();
            if (candidate.isAdded && kids > kMaxKids) {
                PDF_TRY(Split(document, node));
                changed = true;
            } else if (!candidate.isAdded && kids > std::max(kMaxKids, candidate.kidsRead)) {
                PDF_TRY(GatherNewPages(document, node, changed));
            }
        }
        if (!changed)
            break;
    }
    return TPdfError::None;
}
