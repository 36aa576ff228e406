#include "structure/page_rich_text.h"

#include "document/page.h"
#include "layout/page_layout.h"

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
    CPdfDocument* document = nullptr;
    return m_layout->GetDocument(document);
}

TPdfError CPdfPageRichText::Extract(uint64_t offset, uint64_t length, CPdfStringBuffer& text) const
{
    if (length == 0)
        return TPdfError::None;
    return m_fragment->ExtractText(offset, length, text);
}

TPdfError CPdfPageRichText::FindAll(std::u16string_view text, bool caseSensitive, bool wholeWord,
                                    CPdfVector<CPdfLogicalStructureFragment::Range>& ranges) const
{
    PDF_TRY(m_fragment->FindAll(text, caseSensitive, wholeWord, ranges));
    const CPdfRect& page = m_page->CropBox();
    const double left = std::min(page.left, page.right);
    const double right = std::max(page.left, page.right);
    const double bottom = std::min(page.bottom, page.top);
    const double top = std::max(page.bottom, page.top);
    CPdfVector<CPdfQuadrilateral> boxes;
    size_t kept = 0;
    for (size_t i = 0; i < ranges.Size(); ++i) {
        boxes.Clear();
        PDF_TRY(GetQuadrilaterals(ranges[i].offset, ranges[i].length, boxes));
        bool isShown = boxes.IsEmpty();  // What has no shape cannot be told to lie outside.
        for (const CPdfQuadrilateral& box : boxes) {
            CPdfRect bounds = CPdfRect::FromCorners(box.corners[0], box.corners[0]);
            for (const CPdfPoint& corner : box.corners)
                bounds = {std::min(bounds.left, corner.x), std::min(bounds.bottom, corner.y),
                          std::max(bounds.right, corner.x), std::max(bounds.top, corner.y)};
            isShown =
                isShown || (bounds.right > left && bounds.left < right && bounds.top > bottom && bounds.bottom < top);
        }
        if (isShown)
            ranges[kept++] = ranges[i];
    }
    ranges.Truncate(kept);
    return TPdfError::None;
}
