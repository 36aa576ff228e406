// The document's pages and page labels, and the import of pages.

#include "api/background.h"
#include "document/document.h"
#include "document/page_importer.h"
#include "layout/form_content_layout.h"
#include "navigation/page_labels.h"
#include "pdf/document.h"
#include "pdf/form_content_layout.h"
#include "pdf/objects.h"
#include "pdf/page_importer.h"

namespace PDF {

namespace {

/// Such as "page 5 of 3", for an error about the pages that a document lacks.
std::string PagesOutOfRange(std::int64_t first, std::int64_t count, const Document& document)
{
    // The count is 64 bits wide so that the last page can be computed even for ranges near the
    // limits of an int32. First 2 and count 3 give "pages 2 to 4".
    const std::string pages = count == 1
                                  ? "page " + std::to_string(first)
                                  : "pages " + std::to_string(first) + " to " + std::to_string(first + count - 1);
    return pages + " of " + std::to_string(document.PageCount());
}

// The caller works out the condition, and the message is built only when it is false. The error is
// a std::out_of_range, not one of the engine's codes.
void RequirePages(bool exist, std::int64_t first, std::int64_t count, const Document& document)
{
    if (!exist)
        throw std::out_of_range(PagesOutOfRange(first, count, document));
}

TPdfLabelsOfNewPages LabelsOfNewPages(bool extendEndingPageLabelsRange)
{
    return extendEndingPageLabelsRange ? TPdfLabelsOfNewPages::EndingRange : TPdfLabelsOfNewPages::FollowingRange;
}

/// The number of pages in a label range, which must begin at a page of the document.
uint32_t LabelRangeLength(const Document& document, std::int32_t firstPage, std::int32_t lastPage)
{
    // Only the first page has to exist; the last may lie beyond the end of the document. The count
    // is widened before subtracting because it is computed even when the check fails: pages 0 to
    // 2147483647 make 2147483648, too many for an int32.
    RequirePages(firstPage >= 0 && firstPage <= lastPage && firstPage < document.PageCount(), firstPage,
                 std::int64_t(lastPage) - firstPage + 1, document);
    // Both pages are now known to be non-negative and in order, so the subtraction cannot
    // overflow, and the 1 is added unsigned. Pages 2 to 5 give 4.
    return uint32_t(lastPage - firstPage) + 1;
}

}  // namespace

std::int32_t Document::PageCount() const
{
    return std::int32_t(PdfDocument().PageCount());
}

ObjectId Document::GetPageId(std::int32_t page) const
{
    CPdfObjectIdentifier id;
    // A negative page turns into a huge size_t, which no page has. The text about the range is
    // added only for InvalidArgument, so that other failures are not described as a wrong page
    // number.
    const TPdfError found = PdfDocument().GetPageId(size_t(page), id);
    Check(found, found == TPdfError::InvalidArgument ? PagesOutOfRange(page, 1, *this) : "");
    return FromEngine(id);
}

// An id that is not a page's is an error here; TryGetPageNumber is the form for ids that may be
// stale.
std::int32_t Document::GetPageNumber(ObjectId id) const
{
    size_t page = 0;
    Check(PdfDocument().GetPageNumber(ToEngine(id), page));
    return std::int32_t(page);
}

std::int32_t Document::GetPageNumber(std::u16string_view label) const
{
    size_t page = 0;
    Check(PdfDocument().GetPageNumber(label, page));
    return std::int32_t(page);
}

std::optional<std::int32_t> Document::TryGetPageNumber(ObjectId id) const
{
    size_t page = 0;
    // A disposed document and an unknown id both give nullopt. PdfDocument() would throw for the
    // former, hence the direct use of m_pDocument.
    if (!m_pDocument || Failed(m_pDocument->GetPageNumber(ToEngine(id), page)))
        return std::nullopt;
    return std::int32_t(page);
}

std::int32_t Document::Rotation() const
{
    return PdfDocument().Rotation();
}

void Document::SetRotation(std::int32_t degrees)
{
    Check(PdfDocument().SetRotation(degrees));
    // Raised only once the engine has accepted the angle, and also when the angle is the one
    // already set.
    RotationChanged.Raise(*this);
}

void Document::InsertPages(std::int32_t position, std::int32_t count, const Rect& boundingBox, double userUnit,
                           bool extendEndingPageLabelsRange)
{
    // A position equal to the page count is allowed and appends: a document of 3 pages takes
    // positions 0 to 3. A count of 0 passes as well.
    RequirePages(position >= 0 && position <= PageCount() && count >= 0, position, count, *this);
    Check(PdfDocument().InsertPages(position, count, ToEngine(boundingBox.LowerLeft()),
                                    ToEngine(boundingBox.UpperRight()), userUnit,
                                    LabelsOfNewPages(extendEndingPageLabelsRange)));
}

void Document::InsertPages(std::int32_t position, std::int32_t count, const Rect& boundingBox,
                           bool extendEndingPageLabelsRange)
{
    // A user unit of 1.0 is the PDF default, 1/72 inch.
    InsertPages(position, count, boundingBox, 1.0, extendEndingPageLabelsRange);
}

void Document::InsertPage(std::int32_t position, const Rect& boundingBox, double userUnit,
                          bool extendEndingPageLabelsRange)
{
    InsertPages(position, 1, boundingBox, userUnit, extendEndingPageLabelsRange);
}

void Document::InsertPage(std::int32_t position, const Rect& boundingBox, bool extendEndingPageLabelsRange)
{
    InsertPages(position, 1, boundingBox, extendEndingPageLabelsRange);
}

// Exports the layout to a page dictionary and has the engine insert one page from it. The position
// is checked first, so a wrong one fails before the export.
void Document::InsertPage(std::int32_t position, const std::shared_ptr<FormContentLayout>& layout,
                          bool extendEndingPageLabelsRange)
{
    RequirePages(position >= 0 && position <= PageCount(), position, 1, *this);
    CPdfDictionaryPtr page;
    Check(Required(layout).PdfLayout().ExportToPage(page));
    Check(PdfDocument().InsertPages(position, *page, 1, {}, LabelsOfNewPages(extendEndingPageLabelsRange)));
}

void Document::RemovePages(std::int32_t first, std::int32_t count)
{
    // Compares with PageCount() - first because first + count could overflow. With 5 pages and
    // first = 3, at most 2 can go. Unlike an insertion, a count of 0 is refused.
    RequirePages(first >= 0 && count > 0 && count <= PageCount() - first, first, count, *this);
    Check(PdfDocument().RemovePages(first, count));
}

PageRange Document::MovePages(std::span<const PageRange> srcRanges, std::int32_t dstIndex)
{
    std::vector<CPdfDocument::PageRange> ranges;
    // The API's ranges include their last page, the engine's end one past it: 2 to 4 becomes 2 to
    // 5. The range returned below is converted back by subtracting 1.
    for (const auto [from, to] : srcRanges)
        ranges.push_back({uint32_t(from), uint32_t(to) + 1});
    CPdfDocument::PageRange moved;
    const TPdfError result = PdfDocument().MovePages(ranges, dstIndex, &moved);
    // Only InvalidArgument gets this explanation; any other failure goes to the plain Check that
    // follows.
    if (result == TPdfError::InvalidArgument)
        Check(result, "ranges that do not ascend within " + std::to_string(PageCount()) +
                          " pages, or a destination beyond them");
    Check(result);
    return {std::int32_t(moved.startPage), std::int32_t(moved.endPage - 1)};
}

std::u16string Document::GetPageLabel(std::int32_t page) const
{
    CPdfStringBuffer label;
    Check(PdfDocument().GetPageLabel(page, label));
    return std::u16string(label.View());
}

PageLabelStyle Document::GetPageLabelStyle(std::int32_t page) const
{
    // The cast carries the number over unchanged, so both enumerations must keep the same values
    // for the same styles. The casts in the other direction rely on this too.
    return PageLabelStyle(PdfDocument().GetPageLabelStyle(page));
}

// Formats a label without needing a document. A failure is not reported; the caller gets whatever
// the buffer then holds.
std::u16string Document::GetPageLabel(std::u16string_view prefix, std::int32_t pageNum, PageLabelStyle style)
{
    CPdfStringBuffer label;
    PdfIgnore(CPdfPageLabels::Format(pageNum, TPdfPageLabelStyle(style), prefix, label));
    return std::u16string(label.View());
}

void Document::SetPageLabelRange(std::int32_t firstPage, std::int32_t lastPage, std::u16string_view prefix,
                                 std::int32_t startNum, PageLabelStyle style)
{
    const uint32_t length = LabelRangeLength(*this, firstPage, lastPage);
    Check(PdfDocument().SetPageLabelRange(firstPage, length, prefix, startNum, TPdfPageLabelStyle(style)));
}

void Document::ExtendPrecedingPageLabelRange(std::int32_t firstPage, std::int32_t lastPage)
{
    const uint32_t length = LabelRangeLength(*this, firstPage, lastPage);
    // AllowMissing lets a result of something missing pass as success, where SetPageLabelRange
    // treats every failure as an error.
    Check(AllowMissing(PdfDocument().ExtendPrecedingPageLabelRange(firstPage, length)));
}

// Keeps shared pointers to both documents beside the engine's importer, which works on their
// engine documents. With forceDuplicate, pages of the document itself are duplicated instead of
// moved.
PageImporter::PageImporter(const std::shared_ptr<Document>& dstDocument, const std::shared_ptr<Document>& srcDocument,
                           bool forceDuplicate)
    : mDstDocument(dstDocument),
      mSrcDocument(srcDocument),
      m_pPageImporter(std::make_unique<CPdfPageImporter>(
          Required(dstDocument).PdfDocument(), Required(srcDocument).PdfDocument(),
          forceDuplicate ? CPdfPageImporter::TOwnPages::Duplicate : CPdfPageImporter::TOwnPages::Move))
{}

// Defined here because deleting through the unique_ptr needs the complete type of
// CPdfPageImporter.
PageImporter::~PageImporter() = default;

void PageImporter::Dispose() noexcept
{
    // Can be called repeatedly. Later imports are then stopped by Alive, while Commit does not use
    // the importer and still works.
    m_pPageImporter.reset();
}

void PageImporter::ImportPage(std::int32_t dstIndex, std::int32_t srcIndex, bool extendEndingPageLabelsRange,
                              std::stop_token cancellationToken)
{
    // The engine's importer does not hold its documents: these throw when one has been disposed. The page would
    // arrive with the push that ends the script event.
    RefuseWhileScriptRuns(mDstDocument->PdfDocument());
    mSrcDocument->PdfDocument();
    const auto signal = CPdfCancellationSignalImpl::Create(cancellationToken);
    CheckCompleted(
        Alive(m_pPageImporter).ImportPage(dstIndex, srcIndex, LabelsOfNewPages(extendEndingPageLabelsRange), signal));
}

// Pushes one state onto the destination, so several calls of ImportPage can share a single undo
// step. It is a separate call because ImportPage itself pushes nothing.
void PageImporter::Commit()
{
    RefuseWhileScriptRuns(mDstDocument->PdfDocument());
    mDstDocument->PushState(std::make_shared<Dictionary>());
}

}  // namespace PDF
