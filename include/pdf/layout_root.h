#pragma once

#include "pdf/layout_element.h"

#include <optional>
#include <vector>

class CPdfLayoutRoot;

namespace PDF {

class RichTextStyle;
class VariableTextBlock;

/// The top of a layout tree, over the whole content of a page or form. Points and matrices are in the content's
/// space. The z-order numbers the elements that draw, in the order they are drawn, looking through groups and other
/// transparent blocks. Edits change the model only: PageLayout::UpdatePageContents shows them.
///
/// Every member throws Unexpected once the root or an element passed to it is disposed, std::invalid_argument for an
/// empty element, and InvalidArgument or Unexpected for an element of another tree.
class PDF_API LayoutRoot : public BlockLayoutElement {
public:
    /// The topmost element under the point that draws, not an even-odd hole; null where nothing is drawn and outside
    /// the root. A path counts when what it paints touches the square of half-side `tolerance` around the point, so
    /// the tolerance must be above 0 for paths to be found.
    std::shared_ptr<LayoutElement> ElementAtPoint(Point point, double tolerance);

    /// The text offset under the point, or on the given line at the point's x, as VariableTextBlock::ContentOffset
    /// finds it; none, and `atLineEnd` untouched, when the block's placement cannot be inverted, it holds no text,
    /// has no such line, or, unless `approximately`, the point lies off the line.
    std::optional<std::int32_t> GetContentOffset(const std::shared_ptr<VariableTextBlock>& block, bool approximately,
                                                 Point point, bool& atLineEnd);
    std::optional<std::int32_t> GetContentOffset(const std::shared_ptr<VariableTextBlock>& block, std::int32_t line,
                                                 Point point, bool& atLineEnd);

    /// The two ends of the caret line before the character at the offset; with `atLineEnd` an offset where a line
    /// wraps stays at the end of the earlier line. Throws InvalidArgument beyond the text.
    void CaretPosition(const std::shared_ptr<VariableTextBlock>& block, std::int32_t offset, bool atLineEnd,
                       Point& point1, Point& point2);

    /// One quadrilateral for each run of the characters on one line. Throws InvalidArgument beyond the text.
    std::vector<Quadrilateral> TextBoxes(const std::shared_ptr<VariableTextBlock>& block, std::int32_t first,
                                         std::int32_t count);

    /// Draws the image XObject's unit square at the end of the content, in the content's own space: what the content
    /// leaves in force ends before it. Throws NotFound for an object without Subtype, InvalidArgument for one that is
    /// no image.
    std::shared_ptr<ImageLayout> AddImage(ObjectId id);

    /// An empty text block at the end of the content, in the style or the default one, which starts from the content's
    /// own space as an image does. Text of a style without a font size is set at 12 points, and without a family in
    /// the default face.
    std::shared_ptr<VariableTextBlock> AddTextBlock(const std::shared_ptr<const RichTextStyle>& style = {});

    /// Takes the block and its content out, keeping the state it leaves to what follows.
    void Delete(const std::shared_ptr<BlockLayoutElement>& child);

    /// From the element's own space into the content's. Throws Unsupported for a line of text.
    Matrix CalcCTM(const std::shared_ptr<LayoutElement>& element);

    /// Applies the matrix after the element's transformation, with its clips and state. Throws InvalidArgument for
    /// an element that is no block.
    void Transform(const std::shared_ptr<LayoutElement>& element, const Matrix& t);
    void TransformContent(const Matrix& t);

    /// Takes the element out from under every clip, keeping its transformation and state.
    void RemoveClip(const std::shared_ptr<LayoutElement>& element);

    /// Throws NotFound for an element that is not drawn by itself in this tree.
    std::int32_t IndexOfChildInZOrder(const std::shared_ptr<LayoutElement>& child);

    /// The nearest element above (below) the one at the index whose box overlaps its box; -1 when none does.
    std::int32_t NextChildIndexInZOrder(std::int32_t index);
    std::int32_t PrevChildIndexInZOrder(std::int32_t index);

    /// Draws the element at `source` directly above the one at `destination` when it moves up, directly below it
    /// otherwise. Throws NotFound for an index beyond ZOrderCount.
    void MoveChildInZOrder(std::int32_t source, std::int32_t destination);
    std::int32_t ZOrderCount();

    /// Hands the content of the element being edited to the owner, to be drawn over the rest.
    void UpdateForegroundContents();

    /// Takes the block out of the main content into the foreground one, where it is edited; null puts it back.
    /// Throws InvalidArgument for an element that is no block.
    virtual void SetForegroundElement(const std::shared_ptr<LayoutElement>& element);

    /// The library's side.
    explicit LayoutRoot(CPdfLayoutRoot& root);
    CPdfLayoutRoot& PdfRoot() const;
};

}  // namespace PDF
