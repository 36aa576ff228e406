/*
 * Lets an application insert images and text blocks into a page's layout and have the changes
 * written. The insert methods convert their arguments, let the engine create the element and
 * return a wrapper around it. UpdatePageContents and SaveChanges then pass the request on to the
 * same layout.
 */
#include "pdf/page_layout.h"

#include "api/bridge.h"
#include "layout/page_layout.h"
#include "layout/variable_text_block.h"
#include "layout/xobject_layout.h"
#include "pdf/rich_text_style.h"
#include "pdf/variable_text_block.h"

namespace PDF {

// Sharing ownership of the page keeps it from being disposed by its destructor while the layout is
// in use. The pointer may be null, as Page::GetLayout passes on whatever its lock() yields.
PageLayout::PageLayout(CPdfPageLayout& layout, std::shared_ptr<const Page> page)
    : LayoutRoot(layout), m_page(std::move(page))
{}

CPdfPageLayout& PageLayout::PdfLayout() const
{
    // Made only over a page's layout.
    return static_cast<CPdfPageLayout&>(PdfRoot());
}

std::shared_ptr<ImageLayout> PageLayout::InsertImage(const Matrix& matrix, ObjectId id)
{
    CPdfAutoReleasePtr<CPdfImageLayout> image;
    Check(PdfLayout().InsertImage(ToEngine(matrix), ToEngine(id), image));
    return std::make_shared<ImageLayout>(*image);
}

std::shared_ptr<ImageLayout> PageLayout::InsertImage(Point point, ObjectId id, double scale)
{
    CPdfAutoReleasePtr<CPdfImageLayout> image;
    Check(PdfLayout().InsertImage(ToEngine(point), ToEngine(id), scale, image));
    return std::make_shared<ImageLayout>(*image);
}

std::shared_ptr<VariableTextBlock> PageLayout::InsertTextBlock(Point point,
                                                               const std::shared_ptr<const RichTextStyle>& style)
{
    CPdfAutoReleasePtr<CPdfVariableTextBlock> block;
    // Required tests the style before the engine is called, so a missing style inserts nothing.
    Check(PdfLayout().InsertTextBlock(ToEngine(point), Required(style).PdfRichTextStyle(), block));
    return std::make_shared<VariableTextBlock>(*block);
}

void PageLayout::UpdatePageContents()
{
    Check(PdfLayout().UpdateContents());
}

void PageLayout::SaveChanges()
{
    Check(PdfLayout().SaveChanges());
}

}  // namespace PDF
