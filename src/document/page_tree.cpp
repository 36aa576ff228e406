#include "document/page_tree.h"

namespace {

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
            PDF_TRY(visited.Insert(kid.id));
            PDF_TRY(AddNode(document, {.id = kid.id, .parent = kid.parent, .dictionary = dictionary}, levels));
        }
        kid.isPage = !isNode && !isRepeat;
        PDF_TRY(m_kids.Add(std::move(kid)));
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
    CPdfVector<TKid> kept;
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
    if (m_nodes.IsEmpty())
        return pages.empty() ? TPdfError::None : TPdfError::NotFound;

    // For each node, the first defect among the kids passed so far; a new node starts with its parent's.
    CPdfVector<TPdfError> defects;
    PDF_TRY(defects.SetSize(m_nodes.Size()));
    size_t nextNode = 1;

    CPdfVector<TKid> kids;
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
        } else if (nextNode < m_nodes.Size() && m_nodes[nextNode].id == kid.id) {
            defects[nextNode++] = defects[kid.parent];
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
        if (node.isChanged)
            PDF_TRY(document.SetObject(node.id, *node.dictionary));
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

    for (const TKid& kid : m_kids) {
        contents[kid.parent].count += kid.isPage;
        if (contents[kid.parent].kids)
            PDF_TRY(contents[kid.parent].kids->AddValueEx(kid.id));
    }
    for (size_t i = m_nodes.Size(); i-- > 0;) {
        const TNode& node = m_nodes[i];
        if (node.parent != kNoNode)
            contents[node.parent].count += contents[i].count;
        if (node.isChanged) {
            PDF_TRY(node.dictionary->SetValueEx("Kids", contents[i].kids));
            PDF_TRY(node.dictionary->SetValueEx("Count", contents[i].count));
        }
    }
    return TPdfError::None;
}
