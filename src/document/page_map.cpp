/*
 * Queues page insertions and removals and leaves the page list unchanged until Serialize carries
 * them out, so page numbers looked up meanwhile are those of before the edits. Serialize edits the
 * page tree in memory, then the labels and the flat list, writes the tree and records the
 * operations in the entry. Reload replays such an entry on the list, or reads the tree when there
 * is none or it does not fit, and NotifyStateChanged tells the observer. OnObjectReplaced notes
 * written objects, by which the next push decides whether its cached tree still holds.
 */
#include "document/page_map.h"

#include "document/page_importer.h"
#include "navigation/page_labels.h"

#include <numeric>
#include <ranges>

CPdfPageMap::CPdfPageMap(CPdfDocument& document, CPdfPageLabels& labels)
    : CPdfSerializable(document.ObjectLock()), m_owner(document), m_labels(PdfRetain(&labels))
{}

CPdfPageMap::~CPdfPageMap() = default;

namespace {

/// More pages than this at once are sorted in with all the others.
constexpr size_t kPagesInsertedOneByOne = 64;

/// After more objects written than this between two pushes of pages, the tree is read again.
constexpr size_t kWrittenObjectsKept = 4096;

}  // namespace

TPdfError CPdfPageMap::TPageList::Load(const CPdfPageTree& tree)
{
    PDF_TRY(tree.GetPageIds(ids));
    PDF_TRY(numbersById.SetSizeUninitialized(ids.Size()));
    std::iota(numbersById.begin(), numbersById.end(), 0);
    SortNumbers();
    return TPdfError::None;
}

// The page number as second part keeps the keys distinct even where one identifier is listed
// twice, so a binary search finds one exact place.
std::pair<uint64_t, uint32_t> CPdfPageMap::TPageList::SortKey(uint32_t page) const
{
    return {ids[page].Key(), page};
}

void CPdfPageMap::TPageList::SortNumbers()
{
    std::ranges::sort(numbersById, {}, [&](uint32_t page) { return SortKey(page); });
}

size_t CPdfPageMap::TPageList::PlaceOfNumber(uint32_t page) const
{
    return size_t(
        std::ranges::lower_bound(numbersById, SortKey(page), {}, [&](uint32_t number) { return SortKey(number); }) -
        numbersById.begin());
}

// Walks the operations on the size alone. The room is for the peak, not the final size: with 10
// pages, inserting 5 and then removing 8 passes through 15 and ends at 7, so 15 are reserved. A
// negative position from an entry becomes a huge size_t and is refused.
TPdfError CPdfPageMap::TPageList::MakeRoom(const CPdfPageOperations& operations, TDirection direction)
{
    size_t size = ids.Size();
    size_t largest = size;
    PDF_TRY(operations.Walk(direction == TDirection::Undo, [&](bool isInsertion, size_t position, auto pages) {
        if (position > size || (!isInsertion && pages.size() > size - position))
            return TPdfError::Corrupted;
        size = isInsertion ? size + pages.size() : size - pages.size();
        largest = std::max(largest, size);
        return TPdfError::None;
    }));
    PDF_TRY(ids.Reserve(largest));
    return numbersById.Reserve(largest);
}

TPdfError CPdfPageMap::TPageList::Apply(const CPdfPageOperations& operations, TDirection direction)
{
    PDF_TRY(MakeRoom(operations, direction));
    return operations.Walk(direction == TDirection::Undo, [&](bool isInsertion, size_t position, auto pages) {
        if (isInsertion)
            return Insert(position, pages);
        Remove(position, pages.size());
        return TPdfError::None;
    });
}

TPdfError CPdfPageMap::TPageList::Insert(size_t position, std::span<const CPdfObjectIdentifier> pages)
{
    const bool isAtEnd = position == ids.Size();
    PDF_TRY(ids.Insert(position, pages));
    PDF_TRY(numbersById.Reserve(ids.Size()));
    // Two pages put at position 1 of three turn the numbers 0, 1, 2 into 0, 3, 4, and then 1 and 2
    // are added. The shift keeps the old pages in their order, so the numbers stay sorted.
    for (uint32_t& number : isAtEnd ? std::span<uint32_t>() : std::span(numbersById))
        number += number >= position ? uint32_t(pages.size()) : 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto number = uint32_t(position + i);
        if (pages.size() > kPagesInsertedOneByOne) {
            PDF_TRY(numbersById.Add(number));
            continue;
        }
        PDF_TRY(numbersById.Insert(PlaceOfNumber(number), number));
    }
    if (pages.size() > kPagesInsertedOneByOne)
        SortNumbers();
    return TPdfError::None;
}

void CPdfPageMap::TPageList::Remove(size_t position, size_t count)
{
    // Pages taken from the end leave the others their numbers, so only their own are looked up and dropped.
    if (position + count == ids.Size() && count <= kPagesInsertedOneByOne) {
        // The identifiers are cut off only after this loop, because PlaceOfNumber reads them to
        // find each number.
        for (size_t page = ids.Size(); page-- > position;) {
            const size_t place = PlaceOfNumber(uint32_t(page));
            numbersById.Remove(place, place + 1);
        }
        ids.Truncate(position);
        return;
    }
    ids.Remove(position, position + count);
    // Compacts in place: with two pages removed at position 1 of five, number 0 stays, 1 and 2 go,
    // and 3 and 4 become 1 and 2. The order by identifier does not change, so no sort is needed.
    size_t kept = 0;
    for (const uint32_t number : numbersById) {
        if (number < position)
            numbersById[kept++] = number;
        else if (number >= position + count)
            numbersById[kept++] = uint32_t(number - count);
    }
    numbersById.Truncate(kept);
}

TPdfError CPdfPageMap::GetPageId(size_t page, CPdfObjectIdentifier& id) const
{
    if (page >= PageCount())
        return TPdfError::InvalidArgument;
    id = m_pages.ids[page];
    return TPdfError::None;
}

TPdfError CPdfPageMap::GetPageNumber(CPdfObjectIdentifier id, size_t& page) const
{
    // Compares identifiers alone, without the page number of SortKey, so the numbers of a page
    // listed twice form one ascending run that ends with the highest.
    const auto numbers =
        std::ranges::equal_range(m_pages.numbersById, id, {}, [&](uint32_t number) { return m_pages.ids[number]; });
    if (numbers.empty())
        return TPdfError::NotFound;
    page = numbers.back();
    return TPdfError::None;
}

TPdfError CPdfPageMap::InsertPages(uint32_t position, const CPdfDictionary& page, uint32_t count,
                                   std::span<const CPdfObjectIdentifier> ids, TPdfLabelsOfNewPages labels)
{
    PDF_TRY(CheckWritable());
    PDF_TRY(CheckSaveKeeps("new pages"));
    if (position > PageCount() || count > INT32_MAX - PageCount() || (!ids.empty() && ids.size() != count))
        return TPdfError::InvalidArgument;
    if (count == 0)
        return TPdfError::None;

    PendingInsertion insertion = {{}, count, PdfRetain(&page), labels};
    CPdfVector<PendingInsertion>* insertions = nullptr;
    PDF_TRY(insertion.ids.Set(ids));
    PDF_TRY(m_pendingInsertions.FindOrAdd(position, insertions));
    PDF_TRY(insertions->Add(std::move(insertion)));
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfPageMap::RemovePages(size_t first, size_t count)
{
    PDF_TRY(CheckWritable());
    PDF_TRY(CheckSaveKeeps("the removal of pages"));
    if (count == 0)
        return TPdfError::None;
    if (first > PageCount() || count > PageCount() - first)
        return TPdfError::InvalidArgument;

    auto start = uint32_t(first);
    // The range before the upper bound is the only earlier one that can overlap or touch, as the
    // stored ranges are kept apart. With 2 to 5 pending, removing 5 to 8 extends that range to 2
    // to 8.
    if (auto after = m_pendingRemovals.UpperBound(start); after != m_pendingRemovals.begin()) {
        if (const auto& [previousStart, previousEnd] = *std::prev(after); previousEnd >= start)
            start = previousStart;
    }
    uint32_t* end = nullptr;
    PDF_TRY(m_pendingRemovals.FindOrAdd(start, end));
    *end = std::max(*end, uint32_t(first + count));
    // The grown range swallows later ones that it now reaches: 2 to 8 followed by 8 to 10 becomes
    // 2 to 10.
    for (auto next = m_pendingRemovals.UpperBound(start); next != m_pendingRemovals.end() && next->first <= *end;) {
        *end = std::max(*end, next->second);
        next = m_pendingRemovals.Erase(next);
    }
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfPageMap::Serialize(CPdfDocumentBase&, CPdfDictionary* entry)
{
    m_tree.ForgetWrites();
    // Edits made on the tree but not yet written go out first, since ApplyPendingOperations may
    // replace that tree with one read from the document, and a rolled back edit forgets which
    // nodes had changed.
    PDF_TRY(FinishWriting());
    if (!m_pendingRemovals.IsEmpty() || !m_pendingInsertions.IsEmpty()) {
        PDF_TRY(ApplyPendingOperations());
        PDF_TRY(FinishWriting());
    }

    // The entry holds the operations of an earlier push, if that failed after this part was done.
    CPdfPageOperations operations;
    PDF_TRY(AllowMissing(operations.Read(*entry)));
    // Older operations come first, as an undo walks the record from its end. The unrecorded ones
    // are let go only after Write has succeeded, so a failing push keeps them.
    PDF_TRY(operations.Append(m_unrecordedOperations));
    PDF_TRY(operations.Write(*entry));
    m_unrecordedOperations = {};
    return TPdfError::None;
}

/// The records stay in the entry that the next push hands over again.
void CPdfPageMap::OnWritesTakenBack()
{
    // TakeBackWrites stands first so that it runs even when the flag is already set.
    m_isTreeUnwritten = m_tree.TakeBackWrites() || m_isTreeUnwritten;
}

TPdfError CPdfPageMap::FinishWriting()
{
    if (m_isTreeUnwritten)
        PDF_TRY(m_tree.Write(m_owner));
    // After a failed write the flag stays set, and the next push writes the nodes that are still
    // marked as changed.
    m_isTreeUnwritten = false;
    return TPdfError::None;
}

void CPdfPageMap::OnObjectReplaced(CPdfObjectIdentifier id)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // No error can be returned here, so a full list or a failed Add sets the flag instead, which
    // makes the next push of pages read the tree anew.
    if (m_written.Size() == kWrittenObjectsKept || Failed(m_written.Add(id)))
        m_hasWrittenTooMany = true;
}

/// All of them or none: the edits are made on a tree in memory, which then waits to be written.
TPdfError CPdfPageMap::ApplyPendingOperations()
{
    CPdfVector<CPdfObjectIdentifier> written;
    bool hasWrittenTooMany = false;
    {
        const CPdfAutoSyncLock lock(SyncLock());
        written = std::move(m_written);
        hasWrittenTooMany = std::exchange(m_hasWrittenTooMany, false);
    }
    m_hasTree = m_hasTree && !hasWrittenTooMany && m_tree.IsCurrent(m_owner, written);
    if (!m_hasTree) {
        m_tree = {};
        PDF_TRY(m_tree.Load(m_owner));
        m_hasTree = true;
    }
    CPdfPageOperations applied;
    CPdfPageOperations operations;
    // Steps that can fail belong inside this edit, down to the joined record and the room in the
    // list and the labels, so that those after it go through whole.
    PDF_TRY(m_tree.Edit([&] {
        // Removals come before insertions, so an insertion's position counts the pages that they
        // leave: with pages 0 to 2 of ten removed, position 4 is before the former page 7.
        PDF_TRY(ApplyRemovals(m_tree, applied));
        PDF_TRY(ApplyInsertions(m_tree, applied));
        PDF_TRY(m_tree.Rebalance(m_owner));
        PDF_TRY(operations.Append(m_unrecordedOperations));
        PDF_TRY(operations.Append(applied));
        PDF_TRY(m_pages.MakeRoom(applied, TDirection::Forward));
        return m_labels->ReserveForInsertions(PendingInsertionCount());
    }));

    ShiftLabels();
    PdfIgnore(m_pages.Apply(applied, TDirection::Forward));  // It has the room, and the positions are checked.
    m_isTreeUnwritten = true;
    m_unrecordedOperations = std::move(operations);
    m_pendingRemovals.Clear();
    m_pendingInsertions.Clear();
    return TPdfError::None;
}

TPdfError CPdfPageMap::ApplyRemovals(CPdfPageTree& tree, CPdfPageOperations& operations) const
{
    CPdfVector<CPdfDocument::PageRange> ranges;
    for (const auto& [first, end] : m_pendingRemovals)
        PDF_TRY(ranges.Add({first, end}));
    PDF_TRY(tree.RemovePages(ranges));

    // From the end backwards, so that every position still holds when its turn comes.
    for (const auto& [first, end] : std::views::reverse(ranges)) {
        // The list still has the pages of before the push; their identifiers are recorded so that
        // an undo can insert them again.
        const auto ids = std::span(m_pages.ids).subspan(first, end - first);
        PDF_TRY(operations.Add(CPdfPageOperations::TKind::Removal, first, ids));
    }
    return TPdfError::None;
}

/// A page that moves within the document is read again now, since it may have been written since it was moved.
TPdfError CPdfPageMap::ApplyInsertions(CPdfPageTree& tree, CPdfPageOperations& operations)
{
    CPdfPageImporter mover(m_owner, m_owner, CPdfPageImporter::TOwnPages::Move);
    CPdfVector<CPdfPageTree::TNewPage> pages;
    for (const auto& [position, insertions] : m_pendingInsertions) {
        // The record is replayed one operation after another, so its positions include the pages
        // added at lower ones, while the tree adds that offset itself. Two pages at position 1 and
        // one at 4 are recorded as insertions at 1 and 6.
        const size_t pagesBefore = pages.Size();
        CPdfVector<CPdfObjectIdentifier> ids;
        for (const PendingInsertion& insertion : insertions) {
            for (uint32_t i = 0; i < insertion.count; ++i) {
                CPdfObjectIdentifier id = insertion.ids.IsEmpty() ? CPdfObjectIdentifier() : insertion.ids[i];
                CPdfPageImporter::TPage moved;
                // The list is not changed yet, so a page whose removal is in this same push is
                // still found and read. For an identifier that is not listed, the request's
                // dictionary is used.
                if (size_t page = 0; !id.IsNull() && Succeeded(GetPageNumber(id, page)))
                    PDF_TRY(mover.PreparePage(uint32_t(page), nullptr, moved));
                if (id.IsNull())
                    PDF_TRY(m_owner.NewObjectId(id));
                PDF_TRY(ids.Add(id));
                const CPdfDictionary* dictionary = moved.dictionary ? moved.dictionary : insertion.page;
                // The last value marks a page that came with an identifier: the tree then shields
                // it from a Rotate or CropBox that it would otherwise inherit from the nodes
                // above.
                PDF_TRY(pages.Add({position, id, PdfRetain(dictionary), !insertion.ids.IsEmpty()}));
            }
        }

        // Each page goes before those that were inserted at its position earlier.
        std::ranges::reverse(ids);
        // Only the pages of this position are turned around, in step with the identifiers: a
        // request for a and b followed by one for c gives c, b, a.
        std::reverse(pages.begin() + pagesBefore, pages.end());
        PDF_TRY(operations.Add(CPdfPageOperations::TKind::Insertion, position + pagesBefore, ids));
    }
    return tree.InsertPages(pages);
}

size_t CPdfPageMap::PendingInsertionCount() const
{
    size_t count = 0;
    for (const auto& [position, insertions] : m_pendingInsertions)
        count += insertions.Size();
    return count;
}

/// The labels have room for the pending insertions.
void CPdfPageMap::ShiftLabels()
{
    for (const auto& [first, end] : std::views::reverse(m_pendingRemovals))
        m_labels->RemovePages(first, end - first);

    uint32_t inserted = 0;
    for (const auto& [position, insertions] : m_pendingInsertions) {
        // Fixed for all requests of the position, so a later request lands before an earlier one,
        // as its pages do in the tree.
        const uint32_t index = position + inserted;
        for (const PendingInsertion& insertion : insertions) {
            m_labels->InsertPages(index, insertion.count, insertion.labels);
            inserted += insertion.count;
        }
    }
}

/// An undo or a redo replays the step's operations on the list, and leaves the tree to be read at the next edit.
TPdfError CPdfPageMap::Reload(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection direction)
{
    m_pendingRemovals.Clear();
    m_pendingInsertions.Clear();
    m_tree = {};
    m_hasTree = m_isTreeUnwritten = false;
    m_unrecordedOperations = {};
    m_reloaded = !entry;

    if (entry) {
        CPdfPageOperations operations;
        PDF_TRY(operations.Read(*entry));
        // Apply checks the positions before it changes the list, so a record that does not fit
        // falls through to a full read of the tree.
        if (Succeeded(m_pages.Apply(operations, direction)))
            return TPdfError::None;
    }
    m_pages = {};
    CPdfPageTree tree;
    TPageList loaded;
    PDF_TRY(tree.Load(m_owner));
    PDF_TRY(loaded.Load(tree));
    m_pages = std::move(loaded);

    // A tree that other readers would read otherwise is written as it was read at the next push. A signed document
    // keeps the tree that was signed, which its signatures are judged by.
    if (tree.HasUnwrittenChanges() && !m_owner.IsSigned() && Succeeded(CheckWritable())) {
        m_tree = std::move(tree);
        m_hasTree = m_isTreeUnwritten = true;
        SetModified(true);
    }
    return TPdfError::None;
}

TPdfError CPdfPageMap::NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection direction)
{
    // Cleared even without an observer, so that a later call does not report an old reload.
    const bool wasReloaded = std::exchange(m_reloaded, false);
    IPdfDocumentObserver* const observer = m_owner.Observer();
    if (!observer)
        return TPdfError::None;
    if (!entry) {
        if (wasReloaded)
            observer->OnPagesReloaded();
        return TPdfError::None;
    }

    CPdfPageOperations operations;
    PDF_TRY(operations.Read(*entry));
    if (direction == TDirection::Undo)
        operations.ReplayBackward(*observer);
    else
        operations.ReplayForward(*observer);
    return TPdfError::None;
}
