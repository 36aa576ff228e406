#pragma once

#include "pdf/layout_root.h"

class CPdfPageLayout;

namespace PDF {

class Page;

/// The editable model of one page's content, as Page::GetLayout gives it. It keeps the page's edits until
/// SaveChanges writes them into the document as one undo step; once the page's content changes from elsewhere (an
/// undo, another page object) or Page::ReleaseLayout lets it go, it is detached, and its members that reach the page
/// throw AccessDenied. Every member throws Unexpected once the layout is disposed. Used on one thread at a time.
class PDF_API PageLayout final : public LayoutRoot {
public:
    /// Draws the image XObject's unit square through the matrix, in a group of its own at the end of the content.
    /// Throws NotFound for an object without Width or Height, InvalidArgument for one that is no image.
    std::shared_ptr<ImageLayout> InsertImage(const Matrix& matrix, ObjectId id);

    /// Draws the image upright on the shown page with its lower left corner at the point, one pixel to a unit times
    /// the scale; a scale of 0 fits it into a square of half the page's smaller side.
    std::shared_ptr<ImageLayout> InsertImage(Point point, ObjectId id, double scale = 0);

    /// An empty text block whose first baseline starts at the point, in the style; the font in force at the end of
    /// the content stands in for a style without a family. It has no word wrap, so that its text wraps only where it
    /// meets the page's edge, at a width that thus depends on the point; SetWordWrap fixes it. Until something else
    /// changes, a block left empty is dropped by SaveChanges and adds no undo step.
    std::shared_ptr<VariableTextBlock> InsertTextBlock(Point point, const std::shared_ptr<const RichTextStyle>& style);

    /// Hands the page the new content at once, so that it draws the edits.
    void UpdatePageContents();

    /// Writes the edits into the document as one undo step. Nothing when nothing changed; after a failure the edits
    /// stay, to be saved again.
    void SaveChanges();

    /// The library's side. The page object that handed the layout out lives as long as the layout, since a page
    /// object that goes detaches its layout: `Page::Open(...)->GetLayout(true)` stays editable.
    PageLayout(CPdfPageLayout& layout, std::shared_ptr<const Page> page);
    CPdfPageLayout& PdfLayout() const;

private:
    std::shared_ptr<const Page> m_page;
};

}  // namespace PDF
