#include "document/page_tree.h"

#include "save/update.h"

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

    CPdfSet<CPdfObjectIdentifier> visited;
    CPdfVector<TLevel> levels;
    PDF_TRY(visited.Insert(root.id));
    PDF_TRY(AddNode(document, std::move(root), levels));
    while (!levels.IsEmpty()) {
        TLevel& level = levels.Last();
        if (level.next == level.kids->Size()) {
            levels.RemoveLast();
            continue;
        }
        TKid kid = {.id = {}, .parent = level.node};
        if (Failed(level.kids->GetValueEx(level.next++, kid.id)))
            m_nodes[kid.parent].defect = TPdfError::InvalidArgument;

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
            PDF_TRY(AddNode(document, {.id = kid.id, .parent = kid.parent, .dictionary = dictionary}, levels));
        }
        kid.isPage = !isNode && !isRepeat;
        PDF_TRY(m_kids.Add(std::move(kid)));
    }
    for (size_t i = 0; i < m_nodes.Size(); ++i) {
        m_nodes[i].version = VersionOf(document, m_nodes[i].id);
        PDF_TRY(m_nodesById.SetEx(m_nodes[i].id, i));
    }
    return TPdfError::None;
}

TPdfError CPdfPageTree::AddNode(CPdfDocument& document, TNode node, CPdfVector<TLevel>& levels)
{
    CPdfResolver resolver(document);
    const CPdfDictionary& dictionary = *node.dictionary;
    const CPdfArray* kids = nullptr;
    const TPdfError kidsError = dictionary.GetValueEx("Kids", kids, resolver);
    node.defect = node.id.IsNull() ? TPdfError::NotFound : CheckNode(dictionary, resolver);
    if (Succeeded(node.defect) || IsFatal(kidsError))
        node.defect = kidsError;
    PDF_TRY(OnlyFatal(node.defect));

    const TNode* const parent = node.parent == kNoNode ? nullptr : &m_nodes[node.parent];
    node.passesOnRotation = dictionary.Find("Rotate") || (parent && parent->passesOnRotation);
    node.passesOnCropBox = dictionary.Find("CropBox") || (parent && parent->passesOnCropBox);
    node.kidsRead = kids ? kids->Size() : 0;
    if (kids)
        PDF_TRY(levels.Add({m_nodes.Size(), PdfRetain(kids)}));
    return m_nodes.Add(std::move(node));
}

TPdfError CPdfPageTree::GetPageIds(CPdfVector<CPdfObjectIdentifier>& ids) const
{
    for (const TKid& kid : m_kids) {
        if (kid.isPage)
            PDF_TRY(ids.Add(kid.id));
    }
    return TPdfError::None;
}

TPdfError CPdfPageTree::CopyFrom(const CPdfPageTree& other)
{
    PDF_TRY(m_nodes.Set(other.m_nodes));
    PDF_TRY(m_nodesById.CopyFrom(other.m_nodesById));
    return m_kids.Set(other.m_kids);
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
    if (m_nodes.IsEmpty() || Failed(document.GetCatalog(catalog)) ||
        catalog->GetValueOr("Pages", CPdfObjectIdentifier()) != m_nodes[0].id || m_nodes[0].id.IsNull())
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
        m_nodes[node].isChanged = true;
    }
    return TPdfError::None;
}

TPdfError CPdfPageTree::RemovePages(std::span<const CPdfDocument::PageRange> ranges)
{
    if (ranges.empty())
        return TPdfError::None;
    CPdfVector<TKid> kept;
    PDF_TRY(kept.Reserve(m_kids.Size()));
    uint32_t page = 0;
    for (TKid& kid : m_kids) {
        const bool isRemoved = kid.isPage && !ranges.empty() && page >= ranges.front().startPage;
        page += kid.isPage;
        if (isRemoved && page == ranges.front().endPage)
            ranges = ranges.subspan(1);
        PDF_TRY(isRemoved ? MarkChanged(kid.parent) : kept.Add(std::move(kid)));
    }
    m_kids = std::move(kept);
    return ranges.empty() ? TPdfError::None : TPdfError::InvalidArgument;
}

TPdfError CPdfPageTree::InsertPages(std::span<const TNewPage> pages)
{
    if (pages.empty())
        return TPdfError::None;
    if (m_nodes.IsEmpty())
        return TPdfError::NotFound;

    // For each node, the first defect among the kids passed so far; a new node starts with its parent's.
    CPdfVector<TPdfError> defects;
    PDF_TRY(defects.SetSize(m_nodes.Size()));

    CPdfVector<TKid> kids;
    PDF_TRY(kids.Reserve(m_kids.Size() + pages.size()));
    uint32_t page = 0;
    const auto addPagesAt = [&](size_t parent) {
        for (; !pages.empty() && pages.front().position == page; pages = pages.subspan(1)) {
            PDF_TRY(defects[parent]);
            PDF_TRY(AddNewPage(pages.front(), parent, kids));
        }
        return TPdfError::None;
    };
    for (TKid& kid : m_kids) {
        if (Succeeded(defects[kid.parent]))
            defects[kid.parent] = kid.defect;
        if (kid.isPage) {
            PDF_TRY(addPagesAt(kid.parent));
            ++page;
        } else if (kid.node != kNoNode) {
            defects[kid.node] = defects[kid.parent];
        }
        PDF_TRY(kids.Add(std::move(kid)));
    }
    PDF_TRY(addPagesAt(0));
    m_kids = std::move(kids);
    return pages.empty() ? TPdfError::None : TPdfError::InvalidArgument;
}

TPdfError CPdfPageTree::AddNewPage(const TNewPage& page, size_t parent, CPdfVector<TKid>& kids)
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
    return kids.Add({.id = page.id, .parent = parent, .unwrittenPage = std::move(dictionary)});
}

TPdfError CPdfPageTree::Write(CPdfDocument& document)
{
    for (TKid& kid : m_kids) {
        if (kid.unwrittenPage)
            PDF_TRY(document.SetObject(kid.id, *kid.unwrittenPage));
        kid.unwrittenPage = nullptr;
    }
    PDF_TRY(UpdateChangedNodes());
    for (TNode& node : m_nodes) {
        if (node.isChanged) {
            PDF_TRY(document.SetObject(node.id, *node.dictionary));
            node.version = VersionOf(document, node.id);
        }
        node.isChanged = false;
    }
    return TPdfError::None;
}

/// Sets Kids and Count in the dictionaries of the changed nodes.
TPdfError CPdfPageTree::UpdateChangedNodes()
{
    struct TContents {
        CPdfArrayPtr kids;
        int32_t count = 0;
    };
    CPdfVector<TContents> contents;
    PDF_TRY(contents.SetSize(m_nodes.Size()));
    for (size_t i = 0; i < m_nodes.Size(); ++i) {
        if (m_nodes[i].isChanged)
            PDF_TRY(PdfCreate(contents[i].kids));
    }

    // A node's descendants follow it, so walking backwards meets them all before the node itself.
    for (size_t i = m_kids.Size(); i-- > 0;) {
        const TKid& kid = m_kids[i];
        contents[kid.parent].count += kid.isPage ? 1 : kid.node != kNoNode ? contents[kid.node].count : 0;
    }
    for (const TKid& kid : m_kids) {
        if (contents[kid.parent].kids)
            PDF_TRY(contents[kid.parent].kids->AddValueEx(kid.id));
    }
    for (size_t i = 0; i < m_nodes.Size(); ++i) {
        if (m_nodes[i].isChanged) {
            PDF_TRY(m_nodes[i].dictionary->SetValueEx("Kids", contents[i].kids));
            PDF_TRY(m_nodes[i].dictionary->SetValueEx("Count", contents[i].count));
        }
    }
    return TPdfError::None;
}

// Rebalancing

CPdfVector<size_t> CPdfPageTree::KidsOf(size_t node) const
{
    CPdfVector<size_t> kids;
    for (size_t i = 0; i < m_kids.Size(); ++i) {
        if (m_kids[i].parent == node && Failed(kids.Add(i)))
            return {};
    }
    return kids;
}

size_t CPdfPageTree::EntryOf(size_t node) const
{
    const auto entry = std::ranges::find(m_kids, node, &TKid::node);
    return size_t(entry - m_kids.begin());
}

/// A node of new pages at that place among the kids, which inherits what its parent passes on.
TPdfError CPdfPageTree::MakeNode(CPdfDocument& document, size_t parent, size_t entry)
{
    TNode node = {.parent = parent,
                  .passesOnRotation = m_nodes[parent].passesOnRotation,
                  .passesOnCropBox = m_nodes[parent].passesOnCropBox,
                  .isChanged = true,
                  .isAdded = true};
    PDF_TRY(document.NewObjectId(node.id));
    PDF_TRY(PdfCreate(node.dictionary));
    PDF_TRY(node.dictionary->SetValueEx("Type", CPdfName("Pages")));
    PDF_TRY(node.dictionary->SetValueEx("Parent", m_nodes[parent].id));
    PDF_TRY(m_kids.Insert(entry, {.id = node.id, .parent = parent, .node = m_nodes.Size(), .isPage = false}));
    PDF_TRY(m_nodesById.SetEx(node.id, m_nodes.Size()));
    PDF_TRY(m_nodes.Add(std::move(node)));
    return MarkChanged(parent);
}

/// The kid's dictionary is written again for its new parent.
TPdfError CPdfPageTree::Reparent(CPdfDocument& document, size_t kid, size_t parent)
{
    TKid& entry = m_kids[kid];
    PDF_TRY(MarkChanged(entry.parent));
    entry.parent = parent;
    PDF_TRY(MarkChanged(parent));
    CPdfDictionaryPtr* dictionary = &entry.unwrittenPage;
    if (!entry.isPage) {
        TNode& node = m_nodes[entry.node];
        node.parent = parent;
        node.isChanged = true;
        CPdfDictionaryPtr copy;
        PDF_TRY(node.dictionary->Clone(copy));
        node.dictionary = std::move(copy);
        dictionary = &node.dictionary;
    } else if (!entry.unwrittenPage) {
        PDF_TRY(document.LoadDictionary(entry.id, entry.unwrittenPage));
    }
    return (*dictionary)->SetValueEx("Parent", m_nodes[parent].id);
}

/// Puts a run of new pages among the kids of a node that is full into the node of new pages next to them, or into a
/// new one: at the end of the last node of its last kids for pages after it, at the start of the first for those
/// before it.
TPdfError CPdfPageTree::GatherNewPages(CPdfDocument& document, size_t node, bool& changed)
{
    const CPdfVector<size_t> kids = KidsOf(node);
    const auto isNewPage = [&](size_t kid) { return m_kids[kid].isPage && m_kids[kid].unwrittenPage; };
    const auto isAddedNode = [&](size_t kid) {
        return m_kids[kid].node != kNoNode && m_nodes[m_kids[kid].node].isAdded;
    };
    for (size_t i = 0; i < kids.Size(); ++i) {
        if (!isNewPage(kids[i]))
            continue;
        size_t end = i;
        while (end < kids.Size() && (isNewPage(kids[end]) || isAddedNode(kids[end])))
            ++end;
        changed = true;

        if (i > 0 && isAddedNode(kids[i - 1])) {
            size_t target = m_kids[kids[i - 1]].node;
            for (CPdfVector<size_t> below = KidsOf(target); !below.IsEmpty() && isAddedNode(below.Last());
                 below = KidsOf(target))
                target = m_kids[below.Last()].node;
            for (size_t j = i; j < end && isNewPage(kids[j]); ++j)
                PDF_TRY(Reparent(document, kids[j], target));
            return TPdfError::None;
        }
        size_t pages = i;
        while (pages < end && isNewPage(kids[pages]))
            ++pages;
        if (pages == end) {  // A run of pages alone.
            PDF_TRY(MakeNode(document, node, kids[i]));
            const size_t added = m_nodes.Size() - 1;
            for (size_t j = i; j < end; ++j)
                PDF_TRY(Reparent(document, kids[j] + 1, added));
            return TPdfError::None;
        }

        // Before a node of new pages: its first leaf follows it at once, and the pages move behind that.
        size_t target = m_kids[kids[pages]].node;
        size_t leafEntry = kids[pages];
        while (leafEntry + 1 < m_kids.Size() && m_kids[leafEntry + 1].parent == target && isAddedNode(leafEntry + 1))
            target = m_kids[++leafEntry].node;
        std::rotate(m_kids.begin() + kids[i], m_kids.begin() + kids[pages], m_kids.begin() + leafEntry + 1);
        for (size_t j = 0; j < pages - i; ++j)
            PDF_TRY(Reparent(document, leafEntry - j, target));
        return TPdfError::None;
    }
    return TPdfError::None;
}

/// Shares the kids of a node of new pages among new nodes beside it, or below it where its parent is not of new pages.
TPdfError CPdfPageTree::Split(CPdfDocument& document, size_t node)
{
    const CPdfVector<size_t> kids = KidsOf(node);
    const size_t parent = m_nodes[node].parent;
    const bool beside = parent != kNoNode && m_nodes[parent].isAdded;
    const size_t pieces = std::max<size_t>(2, kids.Size() / (kMaxKids / 2));
    const auto pieceStart = [&](size_t piece) { return piece * kids.Size() / pieces; };

    // From the last piece, so that the places of those before it stay as they were.
    for (size_t piece = pieces; piece-- > (beside ? 1 : 0);) {
        PDF_TRY(MakeNode(document, beside ? parent : node, kids[pieceStart(piece)]));
        const size_t added = m_nodes.Size() - 1;
        for (size_t i = pieceStart(piece); i < pieceStart(piece + 1); ++i)
            PDF_TRY(Reparent(document, kids[i] + 1, added));
    }
    return TPdfError::None;
}

TPdfError CPdfPageTree::Rebalance(CPdfDocument& document)
{
    for (size_t round = 0; round < kMaxRebalanceRounds; ++round) {
        CPdfVector<size_t> counts;
        PDF_TRY(counts.SetSize(m_nodes.Size()));
        for (const TKid& kid : m_kids)
            ++counts[kid.parent];
        bool changed = false;
        for (size_t node = 0; node < m_nodes.Size() && !changed; ++node) {
            const TNode& candidate = m_nodes[node];
            if (!candidate.isChanged || Failed(candidate.defect))
                continue;
            if (candidate.isAdded && counts[node] > kMaxKids) {
                PDF_TRY(Split(document, node));
                changed = true;
            } else if (!candidate.isAdded && counts[node] > std::max(kMaxKids, candidate.kidsRead)) {
                PDF_TRY(GatherNewPages(document, node, changed));
            }
        }
        if (!changed)
            break;
    }
    return TPdfError::None;
}
