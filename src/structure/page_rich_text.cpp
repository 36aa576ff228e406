/*
 * Binds a page, its layout and a structure fragment, all retained for the object's life, and
 * answers text queries through the fragment. A search runs in three steps: the fragment gives the
 * matching ranges, those with shapes only outside the crop box are dropped, and repeats drawn in
 * the same place are dropped last. Both filters compact the caller's list in place, so the
 * survivors keep the fragment's order.
 */
#include "structure/page_rich_text.h"

#include "document/page.h"
#include "layout/page_layout.h"

#include <algorithm>

CPdfPageRichText::CPdfPageRichText(CPdfPage& page, CPdfPageLayout& layout, CPdfLogicalStructureFragment& fragment)
    : m_page(PdfRetain(&page)), m_layout(PdfRetain(&layout)), m_fragment(PdfRetain(&fragment))
{}

CPdfPageRichText::~CPdfPageRichText() = default;

TPdfError CPdfPageRichText::Create(CPdfPage& page, CPdfPageLayout& layout, CPdfLogicalStructureFragment& fragment,
                                   CPdfAutoReleasePtr<CPdfPageRichText>& text)
{
    CPdfDocument* document = nullptr;
    PDF_TRY(layout.GetDocument(document));  // AccessDenied once the layout is detached.
    return PdfCreate(text, page, layout, fragment);
}

TPdfError CPdfPageRichText::CheckCurrent() const
{
    // The document itself is not used; only the error of fetching it matters.
    CPdfDocument* document = nullptr;
    return m_layout->GetDocument(document);
}

TPdfError CPdfPageRichText::Extract(uint64_t offset, uint64_t length, CPdfStringBuffer& text) const
{
    // Returns before the fragment sees the offset, so an empty range succeeds even past the end of
    // the text.
    if (length == 0)
        return TPdfError::None;
    return m_fragment->ExtractText(offset, length, text);
}

TPdfError CPdfPageRichText::FindAll(std::u16string_view text, bool caseSensitive, bool wholeWord,
                                    CPdfVector<CPdfLogicalStructureFragment::Range>& ranges) const
{
    PDF_TRY(m_fragment->FindAll(text, caseSensitive, wholeWord, ranges));
    const CPdfRect& page = m_page->CropBox();
    // The box's edges may come in either order, and the overlap test below needs them sorted.
    const double left = std::min(page.left, page.right);
    const double right = std::max(page.left, page.right);
    const double bottom = std::min(page.bottom, page.top);
    const double top = std::max(page.bottom, page.top);
    CPdfVector<CPdfQuadrilateral> boxes;
    CPdfVector<CPdfRect> places;  // Around each kept occurrence's shapes; empty for one without shapes.
    size_t kept = 0;
    for (size_t i = 0; i < ranges.Size(); ++i) {
        boxes.Clear();
        PDF_TRY(GetQuadrilaterals(ranges[i].offset, ranges[i].length, boxes));
        bool isShown = boxes.IsEmpty();  // What has no shape cannot be told to lie outside.
        CPdfRect place;
        for (const CPdfQuadrilateral& box : boxes) {
            // Grows from one corner over the others, so a rotated shape gets upright bounds.
            CPdfRect bounds = CPdfRect::FromCorners(box.corners[0], box.corners[0]);
            for (const CPdfPoint& corner : box.corners)
                bounds = {std::min(bounds.left, corner.x), std::min(bounds.bottom, corner.y),
                          std::max(bounds.right, corner.x), std::max(bounds.top, corner.y)};
            // One overlapping shape is enough to keep the occurrence; a shape that merely touches
            // the crop edge does not count.
            isShown =
                isShown || (bounds.right > left && bounds.left < right && bounds.top > bottom && bounds.bottom < top);
            // The first shape replaces the default rectangle, which must not enter the union.
            place = &box == boxes.begin()
                        ? bounds
                        : CPdfRect{std::min(place.left, bounds.left), std::min(place.bottom, bounds.bottom),
                                   std::max(place.right, bounds.right), std::max(place.top, bounds.top)};
        }
        // Adding to both lists together keeps places[n] matched to ranges[n], which
        // DropTextShownTwice relies on.
        if (isShown) {
            PDF_TRY(places.Add(place));
            ranges[kept++] = ranges[i];
        }
    }
    ranges.Truncate(kept);
    return DropTextShownTwice(places, ranges);
}

/// The same text drawn twice in one place, as a shadow or a bolder stroke is, is found once: an occurrence whose
/// shapes stand where those of one before it stand, within a seventh of their height, goes.
TPdfError CPdfPageRichText::DropTextShownTwice(const CPdfVector<CPdfRect>& places,
                                               CPdfVector<CPdfLogicalStructureFragment::Range>& ranges)
{
    CPdfVector<size_t> order;  // Of the occurrences from the left.
    PDF_TRY(order.SetSize(places.Size()));
    for (size_t i = 0; i < order.Size(); ++i)
        order[i] = i;
    // Sorting indices leaves places and ranges in text order while near neighbours become
    // adjacent.
    std::ranges::sort(order, {}, [&](size_t i) { return places[i].left; });
    CPdfVector<bool> isCopy;
    PDF_TRY(isCopy.SetSize(places.Size()));
    std::ranges::fill(isCopy, false);
    const auto slack = [](const CPdfRect& place) { return (place.top - place.bottom) / 7; };
    for (size_t k = 0; k < order.Size(); ++k) {
        const CPdfRect& place = places[order[k]];
        if (!(place.top > place.bottom))
            continue;
        // Going leftwards, the first place beyond the slack ends the walk, as the rest lie at
        // least as far left.
        for (size_t j = k; j-- > 0 && places[order[j]].left >= place.left - slack(place);) {
            const CPdfRect& other = places[order[j]];
            // The smaller slack decides: heights of 14 and 7 give 2 and 1, so each edge may differ
            // by 1. Of a matching pair the later in text order is marked, whichever lies further
            // left: indices 5 and 2 mark 5.
            const double most = std::min(slack(place), slack(other));
            if (std::abs(other.left - place.left) <= most && std::abs(other.right - place.right) <= most &&
                std::abs(other.bottom - place.bottom) <= most && std::abs(other.top - place.top) <= most)
                isCopy[std::max(order[j], order[k])] = true;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < ranges.Size(); ++i) {
        if (!isCopy[i])
            ranges[kept++] = ranges[i];
    }
    ranges.Truncate(kept);
    return TPdfError::None;
}
