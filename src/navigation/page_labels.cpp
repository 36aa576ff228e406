/*
 * Keeps the page labels as a list of ranges sorted by first page, each reaching to the start of
 * the next, and answers labels and label searches from it. Edits work on the list alone, mark it
 * modified and, when they come from SetRange or ExtendPrecedingRange, note the pages affected.
 * Serialize then writes the whole list as one number tree and puts the noted pages into the
 * history entry. Undo and redo read the tree again through Reload, and NotifyStateChanged passes
 * the noted pages to the observer.
 */
#include "navigation/page_labels.h"

#include "core/failure_note.h"
#include "core/objects/tree_iterator.h"
#include "navigation/catalog.h"

CPdfPageLabels::CPdfPageLabels(CPdfDocument& document, CPdfCatalog& catalog)
    : CPdfSerializable(document.ObjectLock()), m_owner(document), m_catalog(PdfRetain(&catalog))
{}

CPdfPageLabels::~CPdfPageLabels() = default;

// Position of the first range that starts at or after the page, or the size of the list. With
// starts 0, 4 and 10, page 4 gives 1 here and 2 from UpperBound; page 5 gives 2 from both.
size_t CPdfPageLabels::LowerBound(uint32_t page) const
{
    return std::ranges::lower_bound(m_ranges, page, {}, &PageLabelNode::start) - m_ranges.begin();
}

size_t CPdfPageLabels::UpperBound(uint32_t page) const
{
    return std::ranges::upper_bound(m_ranges, page, {}, &PageLabelNode::start) - m_ranges.begin();
}

// Null for a page before the first range. The pointer leads into the list, so it doesn't outlast
// an insertion or removal there.
const CPdfPageLabels::PageLabelNode* CPdfPageLabels::FindRange(uint32_t page) const
{
    const size_t next = UpperBound(page);
    return next == 0 ? nullptr : &m_ranges[next - 1];
}

TPdfError CPdfPageLabels::Format(uint32_t number, TStyle style, std::u16string_view prefix, CPdfStringBuffer& label)
{
    PDF_TRY(label.Set(prefix));
    return PdfAppendLabelNumber(int32_t(number), style, label);
}

// A page that no range covers is labelled with its plain number, counted from 1.
TPdfError CPdfPageLabels::GetPageLabel(uint32_t page, CPdfStringBuffer& label) const
{
    const PageLabelNode* const range = FindRange(page);
    return range ? Format(range->NumberOf(page), range->style, range->prefix, label)
                 : Format(page + 1, TStyle::Decimal, {}, label);
}

CPdfPageLabels::TStyle CPdfPageLabels::GetPageLabelStyle(uint32_t page) const
{
    const PageLabelNode* const range = FindRange(page);
    return range ? range->style : TStyle::Decimal;
}

// Answers how far into the range the labelled page lies, without regard to where the range ends.
// With prefix "A-" and first number 5, "A-8" gives 3. In a range without numbers all pages share
// the prefix as label, so the first of them is meant.
std::optional<uint64_t> CPdfPageLabels::PageLabelNode::ParseLabel(std::u16string_view label) const
{
    if (!label.starts_with(prefix.View()))
        return std::nullopt;
    label.remove_prefix(prefix.Length());
    if (style == TStyle::Undefined)
        return label.empty() ? std::optional<uint64_t>(0) : std::nullopt;
    // Widened to 64 bits, so that neither the comparison nor the subtraction can overflow.
    const std::optional<int64_t> number = PdfParseLabelNumber(label, style);
    if (!number || *number < firstNumber)
        return std::nullopt;
    return *number - firstNumber;
}

TPdfError CPdfPageLabels::FindPage(std::u16string_view label, size_t& page) const
{
    std::optional<uint64_t> found;
    for (size_t i = 0; i < m_ranges.Size() && !found; ++i) {
        const std::optional<uint64_t> offset = m_ranges[i].ParseLabel(label);
        // The label must fall before the next range starts. The last range has no such bound here;
        // the page count limits it below.
        if (offset && (i + 1 == m_ranges.Size() || m_ranges[i].start + *offset < m_ranges[i + 1].start))
            found = m_ranges[i].start + *offset;
    }
    // A label that no range knows is tried as a plain page number, so "7" finds the seventh page
    // even where labels are roman.
    if (!found)
        found = PageLabelNode{.style = TStyle::Decimal}.ParseLabel(label);
    // InvalidArgument means the text is no label at all, NotFound that its page would lie past the
    // end of the document.
    if (!found)
        return TPdfError::InvalidArgument;
    if (*found >= m_owner.PageCount())
        return TPdfError::NotFound;
    page = *found;
    return TPdfError::None;
}

TPdfError CPdfPageLabels::CheckEdit(uint32_t first, uint32_t end) const
{
    PDF_TRY(CheckWritable());
    PDF_TRY(CheckSaveKeeps("new page labels"));
    // One edit at a time: m_changedPages holds a single span, which a second edit before the push
    // would overwrite.
    if (IsModified())
        return TPdfError::Unsupported;
    return first < end ? TPdfError::None : TPdfError::InvalidArgument;
}

namespace {

// A style can hold whatever character Read found in a file, so the enum type alone doesn't rule
// out other values.
bool IsKnownStyle(TPdfPageLabelStyle style)
{
    using enum TPdfPageLabelStyle;
    for (const TPdfPageLabelStyle known :
         {Undefined, Decimal, UppercaseRoman, LowercaseRoman, UppercaseLetter, LowercaseLetter}) {
        if (style == known)
            return true;
    }
    return false;
}

}  // namespace

// Gives the pages in [first, end) a range of their own. With one range from page 0 numbered from
// 1, setting pages 4 to 9 leaves three: the old one at 0, the new one at 4, and the rest at 10
// with first number 11.
TPdfError CPdfPageLabels::SetRange(uint32_t first, uint32_t end, std::u16string_view prefix, int32_t firstNumber,
                                   TStyle style)
{
    if (firstNumber < 1)
        return PdfNoteFailure(TPdfError::InvalidArgument, "page labels are numbered from 1 up");
    if (!IsKnownStyle(style))
        return PdfNoteFailure(TPdfError::InvalidArgument, "a page label style is one of D, R, r, A and a, or none");
    PDF_TRY(CheckEdit(first, end));

    // Everything that can fail comes before the first change. The pages after the new range keep their labels, unless
    // the range that holds them started within it: that one is moved to the end with its first number.
    const PageLabelNode* const split = FindRange(end);
    PageLabelNode range = {.start = first, .style = style, .firstNumber = firstNumber};
    PageLabelNode rest = {
        .start = end, .style = split ? split->style : TStyle::Decimal, .firstNumber = int32_t(end + 1)};
    if (split)
        rest.firstNumber = split->start > first ? split->firstNumber : split->NumberOf(end);
    PDF_TRY(range.prefix.Set(prefix));
    // Copied before the reservation, which may move the list and leave `split` dangling.
    if (split)
        PDF_TRY(rest.prefix.Set(split->prefix));
    // Room for the three insertions that may follow: a range at page 0, the rest and the new
    // range.
    PDF_TRY(m_ranges.Reserve(m_ranges.Size() + 3));

    // Needs the old list. Afterwards a range may start at `end`, and the span would stop there
    // although later pages can be renumbered.
    RecordChangedRange(first, end);
    PDF_TRY(EnsureFirstRange());
    // Looked up after EnsureFirstRange, which can shift all positions by one.
    const size_t index = LowerBound(first);
    const size_t next = LowerBound(end);
    // No rest is needed when no pages follow or when a range already starts at `end`.
    const bool restFollows = end < m_owner.PageCount() && (next == m_ranges.Size() || m_ranges[next].start != end);
    m_ranges.Remove(index, next);
    // Goes in first; the new range then takes the same position and pushes it one up.
    if (restFollows)
        PDF_TRY(m_ranges.Insert(index, std::move(rest)));
    PDF_TRY(m_ranges.Insert(index, std::move(range)));
    // The later position comes first, because a merge at `index` would shift the one after it.
    MergeWithPrevious(index + 1);
    MergeWithPrevious(index);
    SetModified(true);
    return TPdfError::None;
}

// Drops the range starts within the pages, so that the range before them runs on. A range cut off
// this way starts again at `end` with its own first number.
TPdfError CPdfPageLabels::ExtendPrecedingRange(uint32_t first, uint32_t end)
{
    PDF_TRY(CheckEdit(first, end));
    if (!FindRange(first))
        return TPdfError::NotFound;
    PDF_TRY(m_ranges.Reserve(m_ranges.Size() + 1));
    // With no pages left after `end`, the ranges from `first` on go altogether.
    if (end < m_owner.PageCount())
        RemoveStarts(first, end);
    else
        m_ranges.Truncate(LowerBound(first));
    // When the pages begin at 0 there is no range before them, so plain numbers take that place.
    PDF_TRY(EnsureFirstRange());

    // A following range of the same look is swallowed too, even if that renumbers its pages.
    const size_t index = UpperBound(end) - 1;
    if (index > 0 && m_ranges[index].start > first && m_ranges[index].LooksLike(m_ranges[index - 1])) {
        // If ranges at 0 and 5 both count from 1 and pages 5 to 7 are extended, the second moves
        // to 8 and is swallowed. Page 8 then shows 9 instead of 1, so the change reaches to the
        // end of the swallowed range.
        if (m_ranges[index - 1].NumberOf(m_ranges[index].start) != m_ranges[index].firstNumber)
            end = index + 1 < m_ranges.Size() ? m_ranges[index + 1].start : uint32_t(m_owner.PageCount());
        m_ranges.Remove(index, index + 1);
    }
    RecordChangedRange(first, end);
    SetModified(true);
    return TPdfError::None;
}

// To be called before the pages are inserted, since InsertPages can't report a failure. Each
// insertion adds at most one range, and the extra place is for the range at page 0 that the first
// of them may need.
TPdfError CPdfPageLabels::ReserveForInsertions(size_t count)
{
    return m_ranges.Reserve(m_ranges.Size() + count + 1);
}

// Where no range covers the position, the ranges after it move all the same, as after a page of any range.
void CPdfPageLabels::InsertPages(uint32_t index, uint32_t count, TPdfLabelsOfNewPages labels)
{
    if (m_ranges.IsEmpty())
        return;  // Every page keeps its number.
    if (index == 0 && labels == TPdfLabelsOfNewPages::EndingRange)
        return InsertFirstPages(count);
    // Decides who gets the new pages when a range starts right at `index`. With starts 0 and 5 and
    // two pages inserted at 5, EndingRange moves the second range to 7, so the first one grows;
    // otherwise it stays at 5 and takes the pages in.
    const size_t firstMoved = labels == TPdfLabelsOfNewPages::EndingRange ? LowerBound(index) : UpperBound(index);
    for (PageLabelNode& range : std::span(m_ranges).subspan(firstMoved))
        range.start += count;
    // Moving can close a gap in the numbers: a plain range at 5 with first number 8 moves to 7 and
    // then just continues one that counts from 1 at page 0.
    MergeWithPrevious(firstMoved);
    SetModified(true);
}

/// No range ends where the first page begins, so new pages there get one of their own, in the style of the range that
/// held the old first page, and the tree goes on starting at 0. The old pages keep their labels, those that no range
/// covered too. The new range stays apart from the old first one even where it continues it, so that removing the new
/// pages leaves that range as it was.
void CPdfPageLabels::InsertFirstPages(uint32_t count)
{
    PdfIgnore(EnsureFirstRange());  // The room is reserved.
    for (PageLabelNode& range : m_ranges)
        range.start += count;
    // The new range has no prefix, so without a number its pages would have empty labels.
    const TStyle style = m_ranges[0].style == TStyle::Undefined ? TStyle::Decimal : m_ranges[0].style;
    PdfIgnore(m_ranges.Insert(0, {.style = style}));
    SetModified(true);
}

void CPdfPageLabels::RemovePages(uint32_t first, uint32_t count)
{
    if (m_ranges.IsEmpty())
        return;
    const size_t firstMoved = LowerBound(first);
    // Brings the starts inside the removed pages to their end, so the subtraction below can't go
    // under zero. With starts 0, 4, 6 and 10, removing five pages from 3 gives 0, 8 and 10, then
    // 0, 3 and 5.
    RemoveStarts(first, first + count);
    for (PageLabelNode& range : std::span(m_ranges).subspan(firstMoved))
        range.start -= count;
    MergeWithPrevious(firstMoved);
    MergeWithPrevious(firstMoved + 1);
    SetModified(true);
}

// The added range gives uncovered pages the numbers they already showed, so no label changes.
TPdfError CPdfPageLabels::EnsureFirstRange()
{
    return FindRange(0) ? TPdfError::None : m_ranges.Insert(0, {.style = TStyle::Decimal});
}

/// Leaves no range that starts in [first, end): the last of them starts at `end` instead, unless another does, and the
/// others go. Answers whether a range starts at `end` now.
bool CPdfPageLabels::RemoveStarts(uint32_t first, uint32_t end)
{
    const size_t from = LowerBound(first);
    // Includes a range that starts at `end` itself. It is then the last one, keeps its start and
    // displaces the others.
    const size_t to = UpperBound(end);
    if (from == to)
        return false;
    m_ranges[to - 1].start = end;
    m_ranges.Remove(from, to - 1);
    return true;
}

/// Removes the range, if there is one at that position, when it only continues the one before it.
void CPdfPageLabels::MergeWithPrevious(size_t index)
{
    // Lets callers pass a position just past the list without checking it first.
    if (index == 0 || index >= m_ranges.Size())
        return;
    const PageLabelNode& range = m_ranges[index];
    const PageLabelNode& previous = m_ranges[index - 1];
    // The numbers must run on as well: after a range that counts from 1 at page 0, one at page 5
    // goes if its first number is 6 and stays if it is 1. Both references are stale after the
    // removal.
    if (range.LooksLike(previous) && previous.NumberOf(range.start) == range.firstNumber)
        m_ranges.Remove(index, index + 1);
}

/// The change reaches to the end of the range that holds the last of the pages.
void CPdfPageLabels::RecordChangedRange(uint32_t first, uint32_t end)
{
    // With starts 0, 4 and 10, a change to pages 2 to 5 is noted as 2 to 10. Without a later range
    // it reaches to the last page.
    const size_t next = LowerBound(end);
    m_changedPages = {first, next < m_ranges.Size() ? m_ranges[next].start : uint32_t(m_owner.PageCount())};
}

TPdfError CPdfPageLabels::PageLabelNode::Read(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    CPdfName styleName;
    PDF_TRY(AllowMissing(dictionary.GetValueEx("P", prefix, resolver)));
    PDF_TRY(AllowMissing(dictionary.GetValueEx("S", styleName, resolver)));
    // No "S" means no number. An unknown character is kept as it is, so that Write can put it
    // back.
    style = styleName.empty() ? TStyle::Undefined : TStyle(uint8_t(styleName.front()));
    return AllowMissing(dictionary.GetValueEx("St", firstNumber, resolver));
}

TPdfError CPdfPageLabels::PageLabelNode::Write(CPdfDictionary& dictionary) const
{
    const char styleName = char(style);
    if (style != TStyle::Undefined)
        PDF_TRY(dictionary.SetValueEx("S", CPdfName({&styleName, 1})));
    if (!prefix.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("P", prefix.View()));
    // 1 is the default for a missing "St" and is left out.
    return firstNumber == 1 ? TPdfError::None : dictionary.SetValueEx("St", firstNumber);
}

TPdfError CPdfPageLabels::LoadRanges()
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(m_catalog->GetDictionary(catalog));
    CPdfResolver rootResolver(m_owner);
    const CPdfDictionary* root = nullptr;
    PDF_TRY(catalog->GetValueEx("PageLabels", root, rootResolver));

    CPdfVector<PageLabelNode> ranges;
    CPdfNumberTreeIterator entries(&m_owner, *root);
    TPdfError error = TPdfError::None;
    // Ends on an error in either case: running out of entries is the normal end, which
    // AllowMissing accepts below, and another error fails the load before m_ranges is touched.
    while (Succeeded(error = entries.Next())) {
        int32_t start = 0;
        PDF_TRY(entries.Key()->GetValueEx(start));
        CPdfResolver resolver(m_owner);
        const CPdfObject* value = entries.Value();
        PDF_TRY(resolver.Resolve(value));
        if (!value->Dictionary())
            return TPdfError::Corrupted;
        PageLabelNode range = {.start = uint32_t(start)};
        PDF_TRY(range.Read(*value->Dictionary(), resolver));
        // A negative start would become a huge page number in the unsigned field, so the entry is
        // skipped.
        if (start >= 0)
            PDF_TRY(ranges.Add(std::move(range)));
    }
    PDF_TRY(AllowMissing(error));

    // The binary searches need this order. Of several ranges with the same start, the last in the
    // file is the one FindRange picks.
    std::ranges::stable_sort(ranges, {}, &PageLabelNode::start);
    m_ranges = std::move(ranges);
    // Asks for the reference itself. It stays null when the tree stands directly in the catalog,
    // and Serialize then gives it an object of its own.
    m_id = catalog->GetValueOr("PageLabels", CPdfObjectIdentifier());
    return TPdfError::None;
}

// Needs neither entry nor direction, since it reads the whole tree as the step has left it. Errors
// that aren't fatal leave the document with plain page numbers.
TPdfError CPdfPageLabels::Reload(CPdfDocumentBase&, const CPdfDictionary*, TDirection)
{
    m_ranges.Clear();
    m_id = {};
    m_changedPages = {};
    return OnlyFatal(LoadRanges());
}

TPdfError CPdfPageLabels::Serialize(CPdfDocumentBase& document, CPdfDictionary* entry)
{
    CPdfArrayPtr numbers;
    PDF_TRY(PdfCreate(numbers));
    for (const PageLabelNode& range : m_ranges) {
        CPdfDictionaryPtr dictionary;
        PDF_TRY(PdfCreate(dictionary));
        PDF_TRY(range.Write(*dictionary));
        PDF_TRY(numbers->AddValueEx(int32_t(range.start)));
        PDF_TRY(numbers->AddValueEx(dictionary));
    }
    CPdfDictionaryPtr root;
    PDF_TRY(PdfCreate(root));
    PDF_TRY(root->SetValueEx("Nums", numbers));
    // The first write creates the object and stores its identifier in m_id; later ones replace its
    // content.
    PDF_TRY(m_id.IsNull() ? document.AddObject(*root, m_id) : document.SetObject(m_id, *root));
    PDF_TRY(m_catalog->SetPageLabels(m_id));

    // Inserted or removed pages leave no span here. The entry then has no "Start" and "End", and
    // NotifyStateChanged reports all pages.
    if (m_changedPages.startPage < m_changedPages.endPage) {
        PDF_TRY(entry->SetValueEx("Start", int32_t(m_changedPages.startPage)));
        PDF_TRY(entry->SetValueEx("End", int32_t(m_changedPages.endPage)));
    }
    // Otherwise the next state would carry this edit's pages.
    m_changedPages = {};
    return TPdfError::None;
}

TPdfError CPdfPageLabels::NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection)
{
    IPdfDocumentObserver* const observer = m_owner.Observer();
    const auto pageCount = int32_t(m_owner.PageCount());
    if (!observer || pageCount == 0)
        return TPdfError::None;
    const int32_t start = entry ? entry->GetValueOr("Start", 0) : 0;
    const int32_t end = entry ? entry->GetValueOr("End", pageCount) : pageCount;
    // The observer gets a start and a count: 2 and 10 become 2 and 8. The difference is taken in
    // 64 bits because both values come from the stored entry.
    observer->OnPageLabelsChanged(start, int32_t(int64_t(end) - start));
    return TPdfError::None;
}
