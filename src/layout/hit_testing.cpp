/*
 * Finds the block under a point, adds graphics state operators to the content, and converts
 * between points in the root's space and offsets in a text block. The hit test searches the tree
 * depth first and filters blocks by kind, shape and clips. The style setters each make one element
 * and hand it to InsertStyleElement, which places it and keeps the runs of the tree in step;
 * opacity and blend mode first need an ExtGState resource. The text queries share one matrix per
 * block: points go in through its inverse, carets and boxes come out through it.
 */
#include "layout/layout_root.h"
#include "layout/path_layout.h"
#include "layout/variable_text_block.h"

namespace {

using CElement = CPdfContentStreamElement;

bool IsAccepted(CPdfLayoutElement& element, uint32_t mask)
{
    if (element.AsVariableTextBlock())
        return mask & CPdfLayoutRoot::kTextElement;
    if (element.AsImageLayout())
        return mask & CPdfLayoutRoot::kImageElement;
    if (element.AsPathLayout())
        return mask & CPdfLayoutRoot::kPathElement;
    // Blocks of the remaining kinds, such as groups, need every bit above the lowest three, so a
    // mask made of single kinds never returns them: 0xFFFFFFFF accepts a group, 0x7 does not.
    constexpr uint32_t kOthers = 0xFFFFFFF8;
    return (mask & kOthers) == kOthers;
}

/// Whether every path that clips the block on its way up keeps the point. Text that clips is taken to keep it.
bool IsInsideClips(CPdfLayoutElement& block, CPdfPoint point, double tolerance)
{
    for (CPdfLayoutElement* onPath = &block; onPath->Parent(); onPath = onPath->Parent()) {
        CPdfLayoutElement& parent = *onPath->Parent();
        // A clip acts on what is drawn after it, so at each level only the earlier siblings count.
        for (size_t i = 0; i < onPath->IndexInParent(); ++i) {
            CPdfPathLayout* clip = parent.Child(i)->AsPathLayout();
            if (clip && !clip->ClipContains(clip->Matrix() * clip->ContentMatrix(), point, tolerance))
                return false;
        }
    }
    return true;
}

}  // namespace

CPdfLayoutElement* CPdfLayoutRoot::ElementAtPoint(CPdfPoint point, double tolerance, uint32_t mask)
{
    const CPdfRect box = BoundingBox();
    // The comparisons are strict: a point on an edge misses, and so does any point when the box
    // has no area.
    if (!(box.left < point.x && point.x < box.right && box.bottom < point.y && point.y < box.top))
        return nullptr;
    return HitTestTree(*this, point, tolerance, mask);
}

CPdfLayoutElement* CPdfLayoutRoot::HitTestTree(CPdfLayoutBlock& block, CPdfPoint point, double tolerance, uint32_t mask)
{
    // The topmost first: children drawn later, and what lies inside a group before what lies under it.
    for (size_t i = block.ChildrenCount(); i-- > 0;) {
        if (CPdfLayoutBlock* child = block.Child(i)->AsLayoutBlock()) {
            if (CPdfLayoutElement* hit = HitTestTree(*child, point, tolerance, mask))
                return hit;
        }
    }
    // Tested after the children, so a block that is transparent or masked out still lets its
    // descendants be hit.
    if (block.IsTransparent() || !IsAccepted(block, mask))
        return nullptr;
    const bool isHit = block.HitTest(block.Matrix() * block.ContentMatrix(), point, tolerance) &&
                       IsInsideClips(block, point, tolerance);
    return isHit ? &block : nullptr;
}

TPdfError CPdfLayoutBlock::InsertStyleElement(CPdfLayoutElement* before, CPdfContentElementPtr element)
{
    // Setters pass the result of a Create call straight in; a null one is reported here.
    if (!element)
        return TPdfError::NoMemory;
    if (before) {
        const CPdfLayoutElement* ancestor = before->Parent();
        while (ancestor && ancestor != this)
            ancestor = ancestor->Parent();
        if (!ancestor)
            return TPdfError::InvalidArgument;
        // Without an element of its own, `before` gives no anchor in the content.
        if (!before->First())
            return TPdfError::Unsupported;
        // Called on the direct parent, not on this block, so that each run from there upwards that
        // began at the anchor now begins at the new element. The run of `before` stays as it was.
        before->Parent()->AsLayoutBlock()->InsertBefore(*element, *before->First());
        return TPdfError::None;
    }
    if (Last()) {
        InsertAfter(*element, *Last());
        return TPdfError::None;
    }
    for (CPdfLayoutElement* x = this; x && !x->First(); x = x->Parent())
        x->SetRange(element, element);
    return TPdfError::None;
}

TPdfError CPdfLayoutBlock::SetFillColor(uint32_t rgb, CPdfLayoutElement* before)
{
    return InsertStyleElement(before, CElement::CreateColor("rg", rgb));
}

TPdfError CPdfLayoutBlock::SetStrokeColor(uint32_t rgb, CPdfLayoutElement* before)
{
    return InsertStyleElement(before, CElement::CreateColor("RG", rgb));
}

TPdfError CPdfLayoutBlock::SetLineWidth(double width, CPdfLayoutElement* before)
{
    return InsertStyleElement(before, CElement::CreateWithReal("w", width));
}

TPdfError CPdfLayoutBlock::SetDashPattern(std::span<const double> lengths, double phase, CPdfLayoutElement* before)
{
    return InsertStyleElement(before, CElement::CreateDash(lengths, phase));
}

TPdfError CPdfLayoutRoot::AddExtGStateOperator(std::string_view key, CPdfObjectPtr value, CPdfLayoutElement* before)
{
    const CPdfDictionaryPtr state = CPdfDictionary::Create();
    if (!state || !value)
        return TPdfError::NoMemory;
    // The dictionary holds this one key, so the "gs" leaves other parameters alone.
    PDF_TRY(state->SetValueEx(key, value.Ptr()));
    CPdfAsciiStringBuffer name;
    PDF_TRY(AddExtGState(*state, name));
    return InsertStyleElement(before, CElement::CreateWithName("gs", name));
}

// PDF defines alpha from 0, invisible, to 1, opaque.
TPdfError CPdfLayoutRoot::SetStrokeOpacity(double alpha, CPdfLayoutElement* before)
{
    return AddExtGStateOperator("CA", CPdfSimpleObject::Create(alpha), before);
}

TPdfError CPdfLayoutRoot::SetFillOpacity(double alpha, CPdfLayoutElement* before)
{
    return AddExtGStateOperator("ca", CPdfSimpleObject::Create(alpha), before);
}

TPdfError CPdfLayoutRoot::SetMultiplyBlendMode()
{
    // With no `before` the operator goes to the end of the root's content, so it affects only what
    // is added after it.
    return AddExtGStateOperator("BM", CPdfSimpleObject::Create(CPdfName("Multiply")), nullptr);
}

// Text geometry

namespace {

/// The transformation of the block's lines into the root's space.
TPdfError TextBlockMatrix(const CPdfLayoutRoot& root, CPdfVariableTextBlock& block, CPdfMatrix& matrix)
{
    if (block.LayoutRoot() != &root)
        return TPdfError::InvalidArgument;
    CPdfMatrix frame;
    PDF_TRY(block.LineFrame(frame));
    PDF_TRY(CPdfLayoutRoot::CalcCTM(block, matrix));
    // The left factor applies first: line frame, then the block's CTM.
    matrix = frame * matrix;
    return TPdfError::None;
}

/// The point in the block's text space.
TPdfError ToTextSpace(const CPdfLayoutRoot& root, CPdfVariableTextBlock& block, CPdfPoint& point)
{
    CPdfMatrix matrix;
    PDF_TRY(TextBlockMatrix(root, block, matrix));
    CPdfMatrix inverse;
    // A matrix that flattens the text, say with a zero scale, has no inverse; the point is then
    // left unchanged.
    if (!matrix.Inverse(inverse))
        return TPdfError::Unexpected;
    point = inverse.Transform(point);
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfLayoutRoot::GetContentOffest(CPdfVariableTextBlock& block, CPdfPoint point,
                                           CPdfVariableTextBlock::TPointMatch match, size_t& offset, bool* atLineEnd)
{
    PDF_TRY(ToTextSpace(*this, block, point));
    return block.OffsetAtPoint(point, match, offset, atLineEnd);
}

TPdfError CPdfLayoutRoot::GetContentOffest(CPdfVariableTextBlock& block, CPdfPoint point, size_t line, size_t& offset,
                                           bool* atLineEnd)
{
    PDF_TRY(ToTextSpace(*this, block, point));
    return block.OffsetAtPoint(point, line, offset, atLineEnd);
}

TPdfError CPdfLayoutRoot::CaretPosition(CPdfVariableTextBlock& block, size_t offset, bool atLineEnd, CPdfPoint& top,
                                        CPdfPoint& bottom)
{
    CPdfMatrix matrix;
    PDF_TRY(TextBlockMatrix(*this, block, matrix));
    PDF_TRY(block.CaretPosition(offset, atLineEnd, top, bottom));
    top = matrix.Transform(top);
    bottom = matrix.Transform(bottom);
    return TPdfError::None;
}

TPdfError CPdfLayoutRoot::TextBoxes(CPdfVariableTextBlock& block, size_t offset, size_t count,
                                    CPdfVector<CPdfQuadrilateral>& boxes)
{
    CPdfMatrix matrix;
    PDF_TRY(TextBlockMatrix(*this, block, matrix));
    const size_t before = boxes.Size();
    PDF_TRY(block.TextBoxes(offset, count, boxes));
    // Boxes the caller already had keep their coordinates: with 2 on entry and 3 added, only
    // indexes 2 to 4 are transformed.
    for (size_t i = before; i < boxes.Size(); ++i) {
        for (CPdfPoint& corner : boxes[i].corners)
            corner = matrix.Transform(corner);
    }
    return TPdfError::None;
}
