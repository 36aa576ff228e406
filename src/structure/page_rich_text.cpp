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
