// The document's pages and their labels.

#include "core/failure_note.h"
#include "document/page.h"
#include "document/page_importer.h"
#include "document/page_map.h"
#include "navigation/page_labels.h"

#include <cmath>

namespace {

// Answers for the document's pages and page labels, mostly by finding the responsible part under
// the object lock and passing the call on. Without the part the methods return an error, or a
// neutral value where they have no error to return. Opening a page needs the modifications
// dispatcher and first makes sure that the identifier is a page. New pages start from a dictionary
// checked here, and moving pages prepares them through the importer.
TPdfError CreateBlankPage(CPdfPoint lowerLeft, CPdfPoint upperRight, double userUnit, CPdfDictionaryPtr& page)
{
    const double values[] = {lowerLeft.x, lowerLeft.y, upperRight.x, upperRight.y, userUnit};
    // A page without area cannot be drawn or mapped onto anything.
    const bool isEmpty = !(upperRight.x > lowerLeft.x && upperRight.y > lowerLeft.y);
    // The finite check is needed beside the comparisons: an infinite upper right corner is greater
    // than any finite lower left one and would pass as a page with area. A user unit that is not a
    // number is caught here too, since it compares false with 0.
    if (!std::ranges::all_of(values, [](double value) { return std::isfinite(value); }) || isEmpty || userUnit <= 0)
        return PdfNoteFailure(TPdfError::InvalidArgument, "a page box that is empty, inverted or not finite, or a user "
                                                          "unit that is not a positive number");
    CPdfDictionaryPtr resources;
    PDF_TRY(PdfCreate(page));
    PDF_TRY(PdfCreate(resources));
    const CPdfArrayPtr mediaBox = CPdfArray::Create(CPdfRect{lowerLeft.x, lowerLeft.y, upperRight.x, upperRight.y});
    if (!mediaBox)
        return TPdfError::NoMemory;
    PDF_TRY(page->SetValueEx("Type", CPdfName("Page")));
    PDF_TRY(page->SetValueEx("UserUnit", userUnit));
    PDF_TRY(page->SetValueEx("Resources", resources));
    return page->SetValueEx("MediaBox", mediaBox);
}

/// NotFound for an object that is no page of the document, such as one of its resources, which would otherwise be
/// shown as an empty page of the default size.
TPdfError RequirePage(const CPdfDocument& document, CPdfObjectIdentifier id)
{
    // The number itself is not needed, only whether the lookup succeeds.
    size_t page = 0;
    return document.GetPageNumber(id, page);
}

}  // namespace

// Zero also stands for a document whose page map has not been made, such as one still waiting for
// its password.
size_t CPdfDocument::PageCount() const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const pageMap = Part<CPdfPageMap>();
    return pageMap ? pageMap->PageCount() : 0;
}

TPdfError CPdfDocument::GetPageId(size_t page, CPdfObjectIdentifier& id) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const pageMap = Part<CPdfPageMap>();
    return pageMap ? pageMap->GetPageId(page, id) : TPdfError::Unexpected;
}

TPdfError CPdfDocument::GetPageNumber(CPdfObjectIdentifier id, size_t& page) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const pageMap = Part<CPdfPageMap>();
    return pageMap ? pageMap->GetPageNumber(id, page) : TPdfError::Unexpected;
}

// The dispatcher is handed to the page, so that without it no page is opened at all and
// AccessDenied is returned.
TPdfError CPdfDocument::GetPage(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfPage>& page)
{
    auto* const modifications = Part<CPdfPageModificationsDispatcher>();
    if (!modifications)
        return TPdfError::AccessDenied;
    PDF_TRY(RequirePage(*this, id));
    return CPdfPage::Create(*this, id, modifications, page);
}

// The checks of GetPage are made before the task starts, so a wrong identifier is reported by the
// return value and not to `observer`.
TPdfError CPdfDocument::GetPageAsync(CPdfObjectIdentifier id, CPdfCancellationSignal* signal,
                                     CPdfLoadObjectObserver<CPdfPage>& observer, CPdfTaskHandlePtr* taskHandle)
{
    auto* const modifications = Part<CPdfPageModificationsDispatcher>();
    if (!modifications)
        return TPdfError::AccessDenied;
    PDF_TRY(RequirePage(*this, id));
    return CPdfPage::OpenAsync(*this, id, modifications, signal, observer, taskHandle);
}

// One blank dictionary serves for all `count` pages, and no identifiers are asked for.
TPdfError CPdfDocument::InsertPages(uint32_t position, uint32_t count, CPdfPoint lowerLeft, CPdfPoint upperRight,
                                    double userUnit, TPdfLabelsOfNewPages labels)
{
    CPdfDictionaryPtr page;
    PDF_TRY(CreateBlankPage(lowerLeft, upperRight, userUnit, page));
    return InsertPages(position, *page, count, {}, labels);
}

// `ids` lets the caller name the identifiers of the pages, as MovePages does to have each page
// keep its own. It is empty for pages that are new.
TPdfError CPdfDocument::InsertPages(uint32_t position, const CPdfDictionary& page, uint32_t count,
                                    std::span<const CPdfObjectIdentifier> ids, TPdfLabelsOfNewPages labels)
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const pageMap = Part<CPdfPageMap>();
    return pageMap ? pageMap->InsertPages(position, page, count, ids, labels) : TPdfError::Unexpected;
}

TPdfError CPdfDocument::RemovePages(size_t first, size_t count)
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const pageMap = Part<CPdfPageMap>();
    return pageMap ? pageMap->RemovePages(first, count) : TPdfError::Unexpected;
}

// Ranges are half open, ascending and without overlap, and `dstIndex` refers to the page order
// before the move. All arguments are checked before the first page is prepared.
TPdfError CPdfDocument::MovePages(std::span<const PageRange> ranges, uint32_t dstIndex, PageRange* result)
{
    if (!Part<CPdfPageMap>())
        return TPdfError::Unexpected;
    // Both refusals come before any work, so a document that may not be changed is left untouched.
    PDF_TRY(Part<CPdfPageMap>()->CheckWritable());
    PDF_TRY(RefuseEditBesideXfa("the new order of the pages"));
    const size_t pageCount = PageCount();
    uint32_t previousEnd = 0;
    uint32_t target = dstIndex;
    for (const auto& [start, end] : ranges) {
        // Touching and empty ranges pass: {2, 4} and {4, 6} are accepted, {2, 4} and {3, 5} are
        // not.
        if (start < previousEnd || end < start)
            return TPdfError::InvalidArgument;
        // Takes off the pages of this range that lie before `dstIndex`. With 7 as `dstIndex`, the
        // range {2, 4} takes off 2 and {8, 9} nothing, which leaves 5. A range around it, such as
        // {5, 9}, counts only up to it and takes off 2.
        target -= std::min(end, dstIndex) - std::min(start, dstIndex);
        previousEnd = end;
    }
    // The ranges ascend, so the end of the last one is the greatest and checking it covers them
    // all.
    if (dstIndex > pageCount || previousEnd > pageCount)
        return TPdfError::InvalidArgument;

    // Every page is read before anything is recorded: a removal without its insertion would lose the page.
    CPdfVector<CPdfPageImporter::TPage> pages;
    CPdfPageImporter importer(*this, *this, CPdfPageImporter::TOwnPages::Move);
    for (const auto& [start, end] : ranges) {
        for (uint32_t index = start; index < end; ++index) {
            // An empty entry is added first and filled in place by the importer.
            PDF_TRY(pages.Add({}));
            PDF_TRY(importer.PreparePage(index, nullptr, pages.Last()));
        }
    }

    const auto labels = target >= pageCount ? TPdfLabelsOfNewPages::EndingRange : TPdfLabelsOfNewPages::FollowingRange;
    // Goes backwards because each page is inserted at the same position and pushes the earlier
    // ones up: inserting B and then A there gives A, B.
    for (size_t i = pages.Size(); i-- > 0;)
        PDF_TRY(InsertPages(target, *pages[i].dictionary, 1, {&pages[i].id, 1}, labels));
    for (const auto& [start, end] : ranges)
        PDF_TRY(RemovePages(start, end - start));
    if (result)
        *result = {target, target + uint32_t(pages.Size())};
    return TPdfError::None;
}

// The stored rotation is the normalized one, and a value that cannot be normalized leaves the old
// rotation in place.
TPdfError CPdfDocument::SetRotation(int32_t rotation)
{
    const std::optional<int32_t> normalized = PdfNormalizeRotation(rotation);
    if (!normalized)
        return TPdfError::Unexpected;
    m_rotation = *normalized;
    return TPdfError::None;
}

// The way back from a label to a page, which needs the labels part and not the page map.
TPdfError CPdfDocument::GetPageNumber(std::u16string_view label, size_t& page) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const labels = Part<CPdfPageLabels>();
    return labels ? labels->FindPage(label, page) : TPdfError::Unexpected;
}

TPdfError CPdfDocument::GetPageLabel(uint32_t page, CPdfStringBuffer& label) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const labels = Part<CPdfPageLabels>();
    return labels ? labels->GetPageLabel(page, label) : TPdfError::Unexpected;
}

// There is no error to return, so a document without the labels part answers Decimal.
TPdfPageLabelStyle CPdfDocument::GetPageLabelStyle(uint32_t page) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const labels = Part<CPdfPageLabels>();
    return labels ? labels->GetPageLabelStyle(page) : TPdfPageLabelStyle::Decimal;
}

TPdfError CPdfDocument::SetPageLabelRange(uint32_t first, uint32_t count, std::u16string_view prefix,
                                          uint32_t startNumber, TPdfPageLabelStyle style)
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const labels = Part<CPdfPageLabels>();
    if (!labels)
        return TPdfError::Unexpected;
    // SetRange takes the end of the range, not its length: first 4 and count 3 become 4 and 7,
    // with page 7 outside.
    return labels->SetRange(first, first + count, prefix, int32_t(startNumber), style);
}

// Labels the pages by continuing the range before them, with no prefix, number or style of their
// own. The end is again exclusive.
TPdfError CPdfDocument::ExtendPrecedingPageLabelRange(uint32_t first, uint32_t count)
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const labels = Part<CPdfPageLabels>();
    return labels ? labels->ExtendPrecedingRange(first, first + count) : TPdfError::Unexpected;
}
