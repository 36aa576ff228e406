/*
 * Edits a layout tree from its root: finds elements and text positions by point, adds and deletes
 * content, transforms it and changes its order of drawing. Each call takes public wrappers,
 * unwraps them to engine elements, runs one or more engine calls on PdfRoot and converts the
 * result back. Engine failures go to Check, except in the searches, where a miss is an ordinary
 * answer: GetContentOffset gives none, and the steps through the z-order give -1.
 */
#include "pdf/layout_root.h"

#include "api/bridge.h"
#include "layout/layout_root.h"
#include "layout/variable_text_block.h"
#include "layout/xobject_layout.h"
#include "pdf/rich_text_style.h"
#include "pdf/variable_text_block.h"

namespace PDF {

namespace {

// Unwraps an argument that may not be null. Members for which null has a meaning, such as
// SetForegroundElement, must not use it.
CPdfLayoutElement& Element(const std::shared_ptr<LayoutElement>& element)
{
    return Required(element).PdfElement();
}

CPdfVariableTextBlock& TextBlock(const std::shared_ptr<VariableTextBlock>& block)
{
    return Required(block).PdfTextBlock();
}

/// None for every failure, which leaves `atLineEnd` alone.
template <typename Where>
std::optional<std::int32_t> FindOffset(CPdfLayoutRoot& root, CPdfVariableTextBlock& block, Point point, Where where,
                                       bool& atLineEnd)
{
    size_t offset = 0;
    bool lineEnd = false;
    // The type of `where` decides which form of the engine's search runs: a match mode searches
    // the whole block, and an index searches one line.
    if (Failed(root.GetContentOffest(block, ToEngine(point), where, offset, &lineEnd)))
        return std::nullopt;
    atLineEnd = lineEnd;
    return std::int32_t(offset);
}

}  // namespace

LayoutRoot::LayoutRoot(CPdfLayoutRoot& root) : BlockLayoutElement(root) {}

CPdfLayoutRoot& LayoutRoot::PdfRoot() const
{
    return *PdfElement().AsLayoutRoot();
}

std::shared_ptr<LayoutElement> LayoutRoot::ElementAtPoint(Point point, double tolerance)
{
    // Create gives the hit its own wrapper class, so a caller can cast an image or a text block to
    // its type.
    return Create(PdfRoot().ElementAtPoint(ToEngine(point), tolerance, CPdfLayoutRoot::kAnyElement));
}

std::optional<std::int32_t> LayoutRoot::GetContentOffset(const std::shared_ptr<VariableTextBlock>& block,
                                                         bool approximately, Point point, bool& atLineEnd)
{
    using TPointMatch = CPdfVariableTextBlock::TPointMatch;
    // An approximate search settles for the nearest text; otherwise the point has to lie on the
    // text, or the answer is none.
    return FindOffset(PdfRoot(), TextBlock(block), point, approximately ? TPointMatch::Nearest : TPointMatch::OnText,
                      atLineEnd);
}

std::optional<std::int32_t> LayoutRoot::GetContentOffset(const std::shared_ptr<VariableTextBlock>& block,
                                                         std::int32_t line, Point point, bool& atLineEnd)
{
    return FindOffset(PdfRoot(), TextBlock(block), point, ToIndex(line), atLineEnd);
}

void LayoutRoot::CaretPosition(const std::shared_ptr<VariableTextBlock>& block, std::int32_t offset, bool atLineEnd,
                               Point& point1, Point& point2)
{
    CPdfPoint top;
    CPdfPoint bottom;
    // The engine fills local points, so the caller's two points keep their values if this fails.
    Check(PdfRoot().CaretPosition(TextBlock(block), ToIndex(offset), atLineEnd, top, bottom));
    point1 = FromEngine(top);
    point2 = FromEngine(bottom);
}

std::vector<Quadrilateral> LayoutRoot::TextBoxes(const std::shared_ptr<VariableTextBlock>& block, std::int32_t first,
                                                 std::int32_t count)
{
    CPdfVector<CPdfQuadrilateral> boxes;
    Check(PdfRoot().TextBoxes(TextBlock(block), ToIndex(first), ToIndex(count), boxes));
    std::vector<Quadrilateral> result;
    for (const CPdfQuadrilateral& box : boxes)
        result.push_back(FromEngine(box));
    return result;
}

std::shared_ptr<ImageLayout> LayoutRoot::AddImage(ObjectId id)
{
    CPdfAutoReleasePtr<CPdfImageLayout> image;
    // The open content state is ended before the image is added; AddTextBlock keeps the same
    // order.
    Check(OnlyFatal(PdfRoot().EndContentState()));  // Content that cannot be grouped stays as it is.
    Check(PdfRoot().AddImage(ToEngine(id), image));
    // The local pointer lets go of the image on return, and the wrapper made here holds it from
    // then on.
    return std::make_shared<ImageLayout>(*image);
}

std::shared_ptr<VariableTextBlock> LayoutRoot::AddTextBlock(const std::shared_ptr<const RichTextStyle>& style)
{
    // Text of a style without a size is set at 12 points; without a family, in the default face.
    CPdfRichTextStyle sized;
    // The caller's style is copied, so the default size set below goes into the copy and the style
    // that was passed in stays as it was. A null style leaves the copy blank.
    if (style)
        Check(sized.Set(style->PdfRichTextStyle()));
    if (!sized.GetFontSize())
        Check(sized.SetFontSize(12, CPdfRichTextStyle::Unit::Pt));
    CPdfAutoReleasePtr<CPdfVariableTextBlock> block;
    Check(OnlyFatal(PdfRoot().EndContentState()));  // Content that cannot be grouped stays as it is.
    // Goes after the size is settled, since the block is made from the completed copy.
    Check(PdfRoot().AddTextBlock(&sized, block));
    return std::make_shared<VariableTextBlock>(*block);
}

void LayoutRoot::Delete(const std::shared_ptr<BlockLayoutElement>& child)
{
    Check(PdfRoot().Delete(Required(child).PdfBlock()));
}

Matrix LayoutRoot::CalcCTM(const std::shared_ptr<LayoutElement>& element)
{
    CPdfLayoutElement& target = Element(element);
    // CalcCTM is static and is not told of this root, so this comparison is what refuses an
    // element of another tree. Without it the caller would get a matrix that has nothing to do
    // with this root.
    if (target.LayoutRoot() != &PdfRoot())
        Check(TPdfError::InvalidArgument, "an element of another tree");
    CPdfMatrix matrix;
    Check(CPdfLayoutRoot::CalcCTM(target, matrix));
    return FromEngine(matrix);
}

void LayoutRoot::Transform(const std::shared_ptr<LayoutElement>& element, const Matrix& t)
{
    Check(PdfRoot().Transform(Element(element), ToEngine(t)));
}

void LayoutRoot::TransformContent(const Matrix& t)
{
    Check(PdfRoot().TransformContent(ToEngine(t)));
}

void LayoutRoot::RemoveClip(const std::shared_ptr<LayoutElement>& element)
{
    Check(PdfRoot().RemoveClip(Element(element)));
}

std::int32_t LayoutRoot::IndexOfChildInZOrder(const std::shared_ptr<LayoutElement>& child)
{
    size_t index = 0;
    Check(PdfRoot().FindChildIndexInZOrder(Element(child), index));
    return std::int32_t(index);
}

std::int32_t LayoutRoot::NextChildIndexInZOrder(std::int32_t index)
{
    size_t next = 0;
    // -1 stands for a negative index as well as for a failed search, such as one with nothing
    // further to find. The index is tested before the cast to size_t. A loop that feeds the result
    // back in stays at -1, so a walk has to start from a real index and stop at the first -1.
    return index >= 0 && Succeeded(PdfRoot().FindNextChildIndexInZOrder(size_t(index), next)) ? std::int32_t(next) : -1;
}

std::int32_t LayoutRoot::PrevChildIndexInZOrder(std::int32_t index)
{
    size_t previous = 0;
    // The same rule as in NextChildIndexInZOrder, walking the other way.
    return index >= 0 && Succeeded(PdfRoot().FindPrevChildIndexInZOrder(size_t(index), previous))
               ? std::int32_t(previous)
               : -1;
}

void LayoutRoot::MoveChildInZOrder(std::int32_t source, std::int32_t destination)
{
    // Unlike the two steps above, a move that fails is raised as an error, since the caller would
    // otherwise take the order as changed.
    Check(PdfRoot().MoveChildInZOrder(ToIndex(source), ToIndex(destination)));
}

std::int32_t LayoutRoot::ZOrderCount()
{
    return std::int32_t(PdfRoot().ZOrderCount());
}

void LayoutRoot::UpdateForegroundContents()
{
    Check(PdfRoot().UpdateForegroundContents());
}

void LayoutRoot::SetForegroundElement(const std::shared_ptr<LayoutElement>& element)
{
    CPdfLayoutRoot& root = PdfRoot();
    // Null is allowed here and reaches the engine as a null pointer, whereas Transform and
    // RemoveClip require an element.
    Check(root.SetForegroundElement(element ? &element->PdfElement() : nullptr));
}

}  // namespace PDF
