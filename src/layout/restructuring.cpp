#include "document/document.h"
#include "layout/layout_root.h"
#include "layout/q_block.h"

#include <optional>

#include "core/failure_note.h"

namespace {

using CElement = CPdfContentStreamElement;

constexpr uint32_t kAllCategories = 0xFFFFFF00;

/// The state and matrix that the groups open in the gap that a walk is in saved.
struct TOpenGroups {
    CPdfVector<CPdfLayoutGraphicsState> states;
    CPdfVector<CPdfMatrix> matrices;
    /// How many groups were open where text between the children clipped, while that clip lasts.
    std::optional<size_t> gapClip;
};

/// Feeds the elements from `cursor` up to `end`, not included, to a state and the matrix they set. A "Q" there
/// restores both as the "q" before it there, or one that the child before left open, saved them.
TPdfError FeedGap(CPdfLayoutRoot& root, const CElement*& cursor, const CElement* end, CPdfLayoutGraphicsState& state,
                  CPdfMatrix& matrix, TOpenGroups& open)
{
    for (; cursor && cursor != end; cursor = cursor->Next()) {
        CElement& element = const_cast<CElement&>(*cursor);
        if (element.Type() == CElement::TType::q) {
            PDF_TRY(open.matrices.Add(matrix));
        } else if (element.Type() == CElement::TType::Q && !open.matrices.IsEmpty()) {
            matrix = open.matrices.Last();
            open.matrices.RemoveLast();
            if (open.gapClip && open.matrices.Size() < *open.gapClip)
                open.gapClip.reset();
        }
        PDF_TRY(CPdfLayoutBlock::FeedLoose(root, element, state, open.states));
        if (element.Category() & CElement::kTextShowing && state.TextRenderingMode() > 3 && !open.gapClip)
            open.gapClip = open.matrices.Size();
        if (CPdfMatrix cm; element.Type() == CElement::TType::cm && Succeeded(element.GetMatrix(cm)))
            matrix = cm * matrix;
    }
    return TPdfError::None;
}

/// Links copies of the state, then a "cm" of the matrix, before the anchor, and starts both afresh.
TPdfError Flush(CPdfLayoutGraphicsState& state, CPdfMatrix& matrix, CElement& anchor)
{
    PDF_TRY(state.InsertElementsBefore(anchor));
    state.Reset();
    if (matrix != CPdfMatrix()) {
        const CPdfContentElementPtr cm = CElement::CreateConcatMatrix(matrix);
        if (!cm)
            return TPdfError::NoMemory;
        CElement::InsertBefore(*cm, anchor);
        matrix = {};
    }
    return TPdfError::None;
}

/// Links the clip copy of `child` before the anchor, as the next leading child of `group`.
TPdfError CopyClipInto(const CPdfLayoutElement& child, CPdfLayoutBlock& group, size_t& position, CElement& anchor)
{
    CPdfLayoutBlockPtr clip;
    PDF_TRY(child.CopyClip(clip));
    if (!clip || !clip->First())
        return TPdfError::None;
    CElement::InsertRangeBefore(*clip->First(), *clip->Last(), anchor);
    return group.InsertChild(position++, *clip);
}

/// The state and matrix in front of `child` within its parent, starting from `cursor`, with every clip before it
/// reproduced before the anchor as a child of `group`.
TPdfError CollectClips(CPdfLayoutRoot& root, CPdfLayoutElement& parent, const CPdfLayoutElement* stop,
                       CPdfLayoutBlock& group, size_t& position, CElement& anchor, CPdfLayoutGraphicsState& state,
                       CPdfMatrix& matrix)
{
    const CElement* cursor = parent.SavesGraphicsState() ? parent.First()->Next() : parent.First();
    TOpenGroups open;
    for (size_t i = 0; i < parent.ChildrenCount(); ++i) {
        CPdfLayoutBlock& child = *parent.Child(i)->AsLayoutBlock();
        if (!child.First())
            continue;
        PDF_TRY(FeedGap(root, cursor, child.First(), state, matrix, open));
        // Text that the layout kept out of its blocks cannot be repeated as a clip of its own.
        if (&child == stop && open.gapClip)
            return PdfNoteFailure(TPdfError::Unsupported,
                                  "the text lies under the clip of a text object that the layout cannot read whole");
        if (&child == stop)
            return TPdfError::None;
        if (child.IsClipping()) {
            PDF_TRY(Flush(state, matrix, anchor));
            PDF_TRY(CopyClipInto(child, group, position, anchor));
        }
        PDF_TRY(child.CarryGraphicsState(state, open.states));
        child.CarryContentMatrix(matrix, open.matrices);
        cursor = child.Last()->Next();
    }
    return TPdfError::None;
}

TPdfError MakeGroup(CPdfAutoReleasePtr<CPdfQBlock>& group)
{
    PDF_TRY(CPdfQBlock::Create(group));
    const CPdfContentElementPtr q = CElement::Create("q", {});
    const CPdfContentElementPtr restore = CElement::Create("Q", {});
    if (!q || !restore)
        return TPdfError::NoMemory;
    CElement::InsertAfter(*restore, *q);
    group->SetRange(q, restore);
    return TPdfError::None;
}

/// Some text block lies within the block, outside `except`.
bool HoldsTextBlock(CPdfLayoutElement& block, const CPdfLayoutElement* except)
{
    for (size_t i = 0; i < block.ChildrenCount(); ++i) {
        CPdfLayoutElement& child = *block.Child(i);
        if (&child != except && (child.AsVariableTextBlock() || HoldsTextBlock(child, except)))
            return true;
    }
    return false;
}

/// Whether the content of `parent` after its child `index` begins a group that it does not end. What a child holds is
/// its own, and a "Q" that restores nothing ends nothing.
bool LeavesGroupOpen(const CPdfLayoutElement& parent, size_t index)
{
    size_t depth = 0;
    size_t next = index + 1;
    for (const CElement* element = parent.Child(index)->Last()->Next(); element; element = element->Next()) {
        while (next < parent.ChildrenCount() && !parent.Child(next)->First())
            ++next;
        if (next < parent.ChildrenCount() && element == parent.Child(next)->First()) {
            depth += parent.Child(next)->AsLayoutBlock()->OpenGroups();
            element = parent.Child(next++)->Last();
        } else if (element->Type() == CElement::TType::q) {
            ++depth;
        } else if (element->Type() == CElement::TType::Q && depth > 0) {
            --depth;
        }
        if (element == parent.Last())
            break;
    }
    return depth > 0;
}

/// Paints through a pattern of the resources moved by the matrix: a pattern is laid out in the content's space, which
/// a "cm" in front of the painting does not change.
TPdfError TransformPatterns(CPdfLayoutRoot& root, CPdfLayoutBlock& block, const CPdfMatrix& matrix)
{
    CPdfMap<CPdfAsciiStringBuffer, CPdfAsciiStringBuffer> copies;  // One copy for each pattern.
    bool isChanged = false;
    for (CElement* element = block.First(); element; element = element->Next()) {
        const CPdfObject* last = element->OperandCount() ? element->Operand(element->OperandCount() - 1) : nullptr;
        CPdfName pattern;
        if ((element->Type() == CElement::TType::scn || element->Type() == CElement::TType::SCN) && last &&
            Succeeded(last->GetValueEx(pattern))) {
            CPdfAsciiStringBuffer* copy = copies.Find(pattern);
            if (!copy) {
                CPdfAsciiStringBuffer key;
                CPdfAsciiStringBuffer name;
                PDF_TRY(key.Set(pattern));
                // A pattern that is missing or no pattern paints nothing wherever it is named, and stays named.
                if (const TPdfError error = root.AddTransformedPattern(pattern, matrix, name);
                    error != TPdfError::NotFound && error != TPdfError::Unexpected)
                    PDF_TRY(error);
                PDF_TRY(copies.FindOrAdd(std::move(key), copy));
                *copy = std::move(name);
            }
            if (copy->Length() > 0) {
                PDF_TRY(element->SetPatternName(*copy));
                isChanged = true;
            }
        }
        if (element == block.Last())
            break;
    }
    if (isChanged)
        block.Invalidate(kAllCategories);
    return TPdfError::None;
}

CPdfRect LeafBox(CPdfLayoutBlock& leaf)
{
    return CPdfQuadrilateral(leaf.BoundingBox(), leaf.Matrix() * leaf.ContentMatrix()).BoundingRect();
}

bool Overlap(const CPdfRect& a, const CPdfRect& b)
{
    return a.right > b.left && b.right > a.left && a.top > b.bottom && b.top > a.bottom;
}

/// The marked-content sections open in front of `anchor`, outermost first.
TPdfError OpenSections(CElement* first, const CElement& anchor, CPdfVector<CPdfContentElementPtr>& open)
{
    open.Clear();
    for (CElement* element = first; element && element != &anchor; element = element->Next()) {
        if (element->Type() == CElement::TType::BDC || element->Type() == CElement::TType::BMC)
            PDF_TRY(open.Add(PdfRetain(element)));
        else if (element->Type() == CElement::TType::EMC && !open.IsEmpty())
            open.RemoveLast();
    }
    return TPdfError::None;
}

/// The "Q" that ends the group in which the section begins, when it comes before `stop`; null otherwise.
CElement* EndOfGroupAround(const CElement& begin, const CElement& stop)
{
    size_t depth = 0;
    for (CElement* element = begin.Next(); element && element != &stop; element = element->Next()) {
        if (element->Type() == CElement::TType::q)
            ++depth;
        else if (element->Type() == CElement::TType::Q && depth-- == 0)
            return element;
    }
    return nullptr;
}

/// For the `count` sections open at `start`, innermost first, the "q" that begins the group in which each ends, or
/// null when that group began before `start` or the section never ends.
TPdfError StartsOfGroupsAroundEnds(CElement* start, size_t count, CPdfVector<CElement*>& starts)
{
    CPdfVector<CElement*> groups;
    size_t nested = 0;
    for (CElement* element = start; element && starts.Size() < count; element = element->Next()) {
        const CElement::TType type = element->Type();
        if (type == CElement::TType::q)
            PDF_TRY(groups.Add(element));
        else if (type == CElement::TType::Q && !groups.IsEmpty())
            groups.RemoveLast();
        else if (type == CElement::TType::BDC || type == CElement::TType::BMC)
            ++nested;
        else if (type == CElement::TType::EMC && nested > 0)
            --nested;
        else if (type == CElement::TType::EMC)
            PDF_TRY(starts.Add(groups.IsEmpty() ? nullptr : groups.Last()));
    }
    while (starts.Size() < count)
        PDF_TRY(starts.Add(nullptr));
    return TPdfError::None;
}

/// Whether some block below `block` starts or ends its run at the element.
bool BoundsRunBelow(const CPdfLayoutElement& block, const CElement& element)
{
    for (size_t i = 0; i < block.ChildrenCount(); ++i) {
        const CPdfLayoutElement& child = *block.Child(i);
        if (child.First() == &element || child.Last() == &element || BoundsRunBelow(child, element))
            return true;
    }
    return false;
}

/// Takes out a section that holds nothing but state, as one that the element it held has left. False when it stays.
bool DropIfEmpty(CPdfLayoutRoot& root, CElement& begin)
{
    constexpr uint32_t kState =
        CElement::kGeneralState | CElement::kSpecialState | CElement::kColor | CElement::kTextState;
    CElement* end = begin.Next();
    while (end && end->Type() != CElement::TType::EMC && !(end->Category() & ~kState))
        end = end->Next();
    if (!end || end->Type() != CElement::TType::EMC || BoundsRunBelow(root, begin) || BoundsRunBelow(root, *end))
        return false;
    const CPdfContentElementPtr keepBegin = PdfRetain(&begin);
    const CPdfContentElementPtr keepEnd = PdfRetain(end);
    root.RetargetRuns(&begin, begin.Next(), end, end->Previous(), CElement::kMarkedContent);
    CElement::Unlink(begin);
    CElement::Unlink(*end);
    return true;
}

/// One more than the greatest MCID of the content; -1 when that would not fit.
int32_t NextMcid(const CElement* first)
{
    int64_t next = 0;
    for (const CElement* element = first; element; element = element->Next())
        next = std::max<int64_t>(next, int64_t(element->Mcid()) + 1);
    return next <= INT32_MAX ? int32_t(next) : -1;
}

TPdfError MakeSectionEnd(CPdfContentElementPtr& end)
{
    end = CElement::Create("EMC", {});
    return end ? TPdfError::None : TPdfError::NoMemory;
}

}  // namespace

// Block steps

TPdfError CPdfLayoutBlock::PreserveTrailingState()
{
    CPdfLayoutElement* parent = Parent();
    if (!parent)
        return TPdfError::None;
    if (parent->ChildrenCount() == 0 || parent->Child(IndexInParent()) != this)
        return TPdfError::Unexpected;
    // What follows may be no block, as text that failed to load; only the parent's own "Q" needs nothing.
    if (!Last() || !Last()->Next() || (parent->SavesGraphicsState() && Last()->Next() == parent->Last()))
        return TPdfError::None;

    CPdfLayoutGraphicsState state;
    PDF_TRY(CalcGraphicsState(state));
    CPdfMatrix matrix;
    ConcatContentMatrix(matrix);
    CElement* const next = Last()->Next();
    if (!state.IsEmpty())
        PdfIgnore(OnlyFatal(state.InsertElementsBefore(*next)));  // What could be copied stays.
    if (matrix != CPdfMatrix()) {
        const CPdfContentElementPtr cm = CElement::CreateConcatMatrix(matrix);
        if (!cm)
            return TPdfError::NoMemory;
        CElement::InsertAfter(*cm, *Last());
    }
    if (Last()->Next() != next)
        parent->AsLayoutBlock()->RetargetRuns(next, Last()->Next(), nullptr, nullptr, kAllCategories);
    return TPdfError::None;
}

CPdfQBlock* CPdfLayoutBlock::FindOwnQBlock()
{
    CPdfQBlock* result = nullptr;
    for (CPdfLayoutElement* x = this; x->Parent(); x = x->Parent()) {
        CPdfQBlock* group = x->Parent()->AsQBlock();
        if (!group)
            break;
        for (size_t i = 0; i < group->ChildrenCount(); ++i) {
            const CPdfLayoutBlock& other = *group->ChildBlock(i);
            if (&other != x && (!other.IsTransparent() || other.HasNonTransparentDescendants()))
                return result;
        }
        result = group;
    }
    return result;
}

TPdfError CPdfLayoutBlock::SplitQBlock(size_t n)
{
    CPdfLayoutElement* parent = Parent();
    if (!AsQBlock() || n == 0 || n > ChildrenCount() || !parent)
        return TPdfError::InvalidArgument;
    if (parent->Child(IndexInParent()) != this)
        return TPdfError::Unexpected;
    CPdfLayoutRoot* root = LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;

    PDF_TRY(WrapChildrenInQBlock(n, ChildrenCount() - n, TGaps::Include));
    if (n == ChildrenCount())
        return TPdfError::None;  // Nothing follows the last child.
    const CPdfLayoutBlockPtr group = PdfRetain(Child(n)->AsLayoutBlock());
    PDF_TRY(group->DetachFromParent());

    // The context of the children that moved, rebuilt at the start of the new group.
    CElement& anchor = *group->First()->Next();
    CPdfLayoutGraphicsState state;
    CPdfMatrix matrix;
    size_t position = 0;
    PDF_TRY(CollectClips(*root, *this, nullptr, *group, position, anchor, state, matrix));
    PDF_TRY(Flush(state, matrix, anchor));
    group->Invalidate(kAllCategories);

    CElement& end = *Last();
    CElement::InsertRangeAfter(*group->First(), *group->Last(), end);
    PDF_TRY(parent->InsertChild(IndexInParent() + 1, *group));
    parent->AsLayoutBlock()->RetargetRuns(nullptr, nullptr, &end, group->Last(), kAllCategories);
    return TPdfError::None;
}

TPdfError CPdfLayoutBlock::BuildClipGroup(CPdfAutoReleasePtr<CPdfQBlock>& result)
{
    CPdfAutoReleasePtr<CPdfQBlock> group;
    PDF_TRY(MakeGroup(group));
    CElement& anchor = *group->Last();
    CPdfLayoutGraphicsState state;
    CPdfMatrix matrix;
    size_t position = 0;
    if (Parent()) {
        CPdfLayoutRoot* root = LayoutRoot();
        if (!root)
            return TPdfError::Unexpected;
        // Outer levels first.
        CPdfVector<CPdfLayoutElement*> path;
        for (CPdfLayoutElement* x = this; x->Parent(); x = x->Parent())
            PDF_TRY(path.Add(x));
        for (size_t i = path.Size(); i-- > 0;)
            PDF_TRY(CollectClips(*root, *path[i]->Parent(), path[i], *group, position, anchor, state, matrix));
    }
    PDF_TRY(Flush(state, matrix, anchor));
    if (group->First()->Next() == &anchor)
        return TPdfError::NotFound;
    result = std::move(group);
    return TPdfError::None;
}

TPdfError CPdfLayoutBlock::ExtractUnmatchedSections()
{
    CPdfLayoutBlock* parent = Parent() ? Parent()->AsLayoutBlock() : nullptr;
    if (!parent)
        return TPdfError::Unexpected;
    if (!First())
        return TPdfError::None;

    CPdfVector<CElement*> open;
    for (CElement* element = First(); element;) {
        CElement* const next = element == Last() ? nullptr : element->Next();
        if (element->IsSectionBegin()) {
            PDF_TRY(open.Add(element));
        } else if (element->IsSectionEnd() && !open.IsEmpty()) {
            open.RemoveLast();
        } else if (element->IsSectionEnd()) {
            // An end whose begin lies before the block goes in front of it.
            const CPdfContentElementPtr keep = PdfRetain(element);
            if (element == First()) {
                SetRange(element->Next(), Last());
            } else {
                if (element == Last())
                    RetargetRuns(nullptr, nullptr, element, element->Previous(), 0);
                CElement::Unlink(*element);
                CElement* const first = First();
                CElement::InsertBefore(*element, *first);
                parent->RetargetRuns(first, element, nullptr, nullptr, CElement::kMarkedContent);
            }
        }
        element = next;
    }
    // Begins whose end lies after the block go behind it, in their order.
    while (!open.IsEmpty()) {
        const CPdfContentElementPtr begin = PdfRetain(open.Last());
        open.RemoveLast();
        if (begin == Last()) {
            SetRange(First(), begin->Previous());
            continue;
        }
        if (begin == First())
            RetargetRuns(begin, begin->Next(), nullptr, nullptr, 0);
        CElement::Unlink(*begin);
        CElement* const last = Last();
        CElement::InsertAfter(*begin, *last);
        parent->RetargetRuns(nullptr, nullptr, last, begin, CElement::kMarkedContent);
    }
    return TPdfError::None;
}

TPdfError CPdfLayoutBlock::CountZOrder(const CPdfLayoutElement* target, size_t& counter)
{
    if (!IsTransparent()) {
        if (this == target)
            return TPdfError::None;
        ++counter;
        return TPdfError::NotFound;
    }
    for (size_t i = 0; i < ChildrenCount(); ++i) {
        const TPdfError error = Child(i)->AsLayoutBlock()->CountZOrder(target, counter);
        if (error != TPdfError::NotFound)
            return error;
    }
    return TPdfError::NotFound;
}

TPdfError CPdfLayoutBlock::FindZOrderElement(size_t& counter, size_t index, CPdfLayoutBlockPtr& element)
{
    if (!IsTransparent()) {
        if (counter++ != index)
            return TPdfError::NotFound;
        element = PdfRetain(this);
        return TPdfError::None;
    }
    for (size_t i = 0; i < ChildrenCount(); ++i) {
        const TPdfError error = Child(i)->AsLayoutBlock()->FindZOrderElement(counter, index, element);
        if (error != TPdfError::NotFound)
            return error;
    }
    return TPdfError::NotFound;
}

// Root operations

TPdfError CPdfLayoutRoot::CalcCTM(CPdfLayoutElement& element, CPdfMatrix& matrix)
{
    CPdfLayoutBlock* block = element.AsLayoutBlock();
    if (!block)
        return TPdfError::Unsupported;
    matrix = element.Matrix() * block->ContentMatrix();
    return TPdfError::None;
}

TPdfError CPdfLayoutRoot::LiftToTopLevel(CPdfLayoutBlock& block)
{
    if (&block == this)
        return TPdfError::None;
    if (block.LayoutRoot() != this)
        return TPdfError::Unexpected;

    CPdfLayoutBlockPtr group = PdfRetain(&block);
    if (!block.AsQBlock()) {
        PDF_TRY(block.PreserveTrailingState());
        PDF_TRY(block.WrapInQBlock());
        group = PdfRetain(block.Parent()->AsLayoutBlock());
    }
    size_t i = group->IndexInParent();
    if (group->Parent() != this) {
        // Groups that held only this one go; one that holds text, which looks transparent, stays.
        CPdfLayoutBlockPtr own = PdfRetain<CPdfLayoutBlock>(block.FindOwnQBlock());
        if (own == group || (own && HoldsTextBlock(*own, group)))
            own = nullptr;
        CPdfLayoutBlock& x = own ? *own : *group;
        CPdfLayoutElement* parent = x.Parent();
        if (!parent)
            return TPdfError::InvalidArgument;
        i = x.IndexInParent();
        // The group goes back where it stood: behind what came before it, the ends of marked content and other
        // elements between blocks included, so that it lands in no sequence that it was not inside.
        CPdfContentElementPtr before;
        if (!own && parent == this && x.First() != First())
            before = PdfRetain(x.First()->Previous());
        PDF_TRY(group->DetachFromParent());
        if (own) {
            PDF_TRY(own->ExtractUnmatchedSections());
            if (parent == this && own->First() != First())
                before = PdfRetain(own->First()->Previous());
            PDF_TRY(own->DetachFromParent());
        }
        // Every enclosing group is split where the block came from.
        bool isInFront = false;  // Of the top-level group that it came from, which stays.
        for (CPdfLayoutElement* a = parent; a != this; a = a->Parent()) {
            if (!a->Parent())
                return TPdfError::InvalidArgument;
            const size_t j = a->IndexInParent();
            if (i > 0 && i < a->ChildrenCount())
                PDF_TRY(a->AsLayoutBlock()->SplitQBlock(i));
            isInFront = i == 0;
            i = i > 0 ? j + 1 : j;
        }
        PDF_TRY(InsertChild(i, *group));
        if (before)
            InsertRangeAfter(*group->First(), *group->Last(), *before);
        else if (isInFront && Child(i + 1)->First())
            InsertRangeBefore(*group->First(), *group->Last(), *Child(i + 1)->First());
        else if (i > 0)
            InsertRangeAfter(*group->First(), *group->Last(), *Child(i - 1)->Last());
        else
            InsertRangeBefore(*group->First(), *group->Last(), *First());
    }

    // Isolation: what comes before goes into closed groups, and what follows, blocks or not, starts again from the
    // state that it set.
    if (!group->InheritsState())
        return TPdfError::None;
    if (group->Last()->Next() && LeavesGroupOpen(*this, i)) {
        // A group that the content after it leaves open stays open to the end, where no "Q" of ours may end it: what
        // follows is no group of its own, and starts again from the state that what came before set.
        CElement& anchor = *group->Last()->Next();
        CPdfLayoutGraphicsState state;
        CPdfMatrix matrix;
        size_t position = i + 1;
        PDF_TRY(CollectClips(*this, *this, group, *this, position, anchor, state, matrix));
        PDF_TRY(Flush(state, matrix, anchor));
        return WrapChildrenInQBlock(0, i, TGaps::Include);
    }
    if (i + 1 < ChildrenCount() || group->Last()->Next()) {
        PDF_TRY(WrapChildrenInQBlock(0, ChildrenCount(), TGaps::Include));
        CPdfLayoutBlock& wrapper = *ChildBlock(0);
        PDF_TRY(wrapper.SplitQBlock(i + 1));
        PDF_TRY(group->DetachFromParent());
        PDF_TRY(InsertChild(1, *group));
        InsertRangeAfter(*group->First(), *group->Last(), *wrapper.Last());
        return TPdfError::None;
    }
    return WrapChildrenInQBlock(0, i, TGaps::Include);
}

TPdfError CPdfLayoutRoot::RefuseToIsolate(const CPdfLayoutBlock& block)
{
    // The children before the block's own at the top, and all of them where content follows that leaves no group
    // open, as the isolation of its group takes them in.
    const CPdfLayoutElement* top = &block;
    while (top->Parent() && top->Parent() != this)
        top = top->Parent();
    if (top->Parent() != this)
        return TPdfError::Unexpected;
    const size_t k = top->IndexInParent();
    const bool isFollowed = k + 1 < ChildrenCount() || !top->Last() || top->Last()->Next();
    return RefuseRestoresInTextObjects(0,
                                       isFollowed && !(top->Last() && LeavesGroupOpen(*this, k)) ? ChildrenCount() : k);
}

size_t CPdfLayoutRoot::LeadingGroups()
{
    size_t groups = 0;
    for (const CPdfContentStreamElement* next = First(); groups < ChildrenCount(); ++groups) {
        CPdfQBlock* group = Child(groups)->AsQBlock();
        if (!group || group->IsLeftOpen() || !group->First() || group->First() != next)
            break;
        next = group->Last()->Next();
    }
    return groups;
}

TPdfError CPdfLayoutRoot::EndContentState()
{
    const size_t count = ChildrenCount();
    if (!First())
        return TPdfError::None;
    // Closed groups leave nothing in force, and so stay as they are, so that blocks added one after another do not
    // nest ever deeper; content of no block may set state.
    const size_t groups = LeadingGroups();
    if (count != 0 && groups == count && Child(count - 1)->Last() == Last())
        return TPdfError::None;
    return WrapChildrenInQBlock(groups < count ? groups : 0, count, TGaps::Include);
}

TPdfError CPdfLayoutRoot::MergeMatrices(CPdfLayoutBlock& block)
{
    if (&block == this || block.LayoutRoot() != this || !block.First())
        return TPdfError::Unexpected;
    CPdfLayoutBlock& parent = *block.Parent()->AsLayoutBlock();
    const size_t k = block.IndexInParent();
    CElement* const start = k > 0 ? parent.Child(k - 1)->Last()->Next() : parent.First();

    CPdfMatrix matrix;
    size_t count = 0;
    for (CElement* element = start; element && element != block.First(); element = element->Next()) {
        if (CPdfMatrix cm; element->Type() == CElement::TType::cm && Succeeded(element->GetMatrix(cm))) {
            matrix = cm * matrix;
            ++count;
        }
        // A "cm" inside a group there, as a text object that failed to load holds one, ends with the group.
        const bool isOwnSave = element == parent.First() && parent.SavesGraphicsState();
        if ((element->Type() == CElement::TType::q && !isOwnSave) || element->Type() == CElement::TType::Q)
            return TPdfError::None;
    }
    if (count < 2)
        return TPdfError::None;
    const CPdfContentElementPtr merged = CElement::CreateConcatMatrix(matrix);
    if (!merged)
        return TPdfError::NoMemory;
    for (CElement* element = start; element != block.First();) {
        CElement* const next = element->Next();
        if (element->Type() == CElement::TType::cm) {
            const CPdfContentElementPtr keep = PdfRetain(element);
            parent.RetargetRuns(element, next, nullptr, nullptr, CElement::kSpecialState);
            CElement::Unlink(*element);
        }
        element = next;
    }
    parent.InsertBefore(*merged, *block.First());
    return TPdfError::None;
}

TPdfError CPdfLayoutRoot::Transform(CPdfLayoutElement& element, const CPdfMatrix& matrix)
{
    CPdfLayoutBlock* block = element.AsLayoutBlock();
    if (!block)
        return TPdfError::InvalidArgument;
    if (const CPdfVariableTextBlock* text = block->AsVariableTextBlock())
        PDF_TRY(text->RefuseIfReadOnly());
    // The group's own "Q" would end the one that the content leaves open, and leave the new one open instead.
    if (const CPdfQBlock* group = block->AsQBlock(); group && group->IsLeftOpen())
        return PdfNoteFailure(TPdfError::Unsupported, "a group that the content leaves open cannot be moved");
    PDF_TRY(RefuseToIsolate(*block));
    PDF_TRY(block->PreserveTrailingState());
    if (!block->Parent())
        return TPdfError::Unexpected;
    if (!block->FindOwnQBlock())
        PDF_TRY(block->WrapInQBlock());
    const CPdfLayoutBlockPtr group = PdfRetain<CPdfLayoutBlock>(block->FindOwnQBlock());

    CPdfAutoReleasePtr<CPdfQBlock> clips;
    if (const TPdfError error = group->BuildClipGroup(clips); error != TPdfError::NotFound)
        PDF_TRY(error);
    PDF_TRY(LiftToTopLevel(*group));

    CPdfLayoutBlock* target = group;
    if (clips) {
        const size_t i = group->IndexInParent();
        InsertRangeBefore(*clips->First(), *clips->Last(), *group->First());
        PDF_TRY(InsertChild(i, *clips));
        PDF_TRY(group->DetachFromParent());
        CElement::InsertRangeBefore(*group->First(), *group->Last(), *clips->Last());
        PDF_TRY(clips->AppendChild(*group));
        target = clips;
    }
    const CPdfContentElementPtr cm = CElement::CreateConcatMatrix(matrix);
    if (!cm)
        return TPdfError::NoMemory;
    target->InsertAfter(*cm, *target->First());
    PDF_TRY(TransformPatterns(*this, *target, matrix));
    return target->ChildrenCount() ? MergeMatrices(*target->Child(0)->AsLayoutBlock()) : TPdfError::None;
}

TPdfError CPdfLayoutRoot::TransformContent(const CPdfMatrix& matrix)
{
    if (ChildrenCount() == 0)
        return TPdfError::None;
    PDF_TRY(RefuseRestoresInTextObjects(0, ChildrenCount()));
    if (ChildrenCount() > 1)
        PDF_TRY(WrapChildrenInQBlock(0, ChildrenCount(), TGaps::Exclude));
    return Transform(*ChildBlock(0), matrix);
}

TPdfError CPdfLayoutRoot::RemoveClip(CPdfLayoutElement& element)
{
    CPdfLayoutBlock* block = element.AsLayoutBlock();
    if (!block || block == this || block->LayoutRoot() != this)
        return TPdfError::Unexpected;
    if (!block->IsClipped())
        return TPdfError::None;
    PDF_TRY(RefuseToIsolate(*block));
    CPdfLayoutGraphicsState state;
    PDF_TRY(block->GetGraphicsState(state));
    const CPdfMatrix matrix = block->ContentMatrix();

    PDF_TRY(block->PreserveTrailingState());
    PDF_TRY(block->WrapInQBlock());
    CPdfLayoutBlock& group = *block->Parent()->AsLayoutBlock();
    PDF_TRY(LiftToTopLevel(group));

    CElement& first = *block->First();
    if (matrix != CPdfMatrix()) {
        const CPdfContentElementPtr cm = CElement::CreateConcatMatrix(matrix);
        if (!cm)
            return TPdfError::NoMemory;
        group.InsertBefore(*cm, first);
    }
    PDF_TRY(state.InsertElementsBefore(first));
    block->Invalidate(kAllCategories);
    return TPdfError::None;
}

bool CPdfLayoutRoot::HasMcid(const CElement& element)
{
    const CPdfObject* properties = element.Type() == CElement::TType::BDC ? element.Operand(1) : nullptr;
    CPdfObjectPtr named;
    if (CPdfName name; properties && Succeeded(properties->GetValueEx(name))) {
        if (Failed(GetResource("Properties", name, named)) || !named)
            return false;
        properties = named;
        if (CPdfObjectIdentifier id; Succeeded(properties->GetValueEx(id))) {
            CPdfDocument* document = nullptr;
            CPdfDictionaryPtr dictionary;
            if (Failed(GetDocument(document)) || Failed(document->LoadDictionary(id, dictionary)))
                return false;
            named = std::move(dictionary);
            properties = named;
        }
    }
    const CPdfDictionary* dictionary = properties ? properties->Dictionary() : nullptr;
    return dictionary && dictionary->Find("MCID");
}

TPdfError CPdfLayoutRoot::KeepEmptiedSections(CPdfLayoutBlock& block)
{
    // The structure tree names the content of each marked-content sequence with an MCID by its number: a sequence
    // that the block holds whole stays, empty, where the block stood, so that the tree names no content that is gone.
    CPdfLayoutBlock* parent = block.Parent() ? block.Parent()->AsLayoutBlock() : nullptr;
    CElement* const last = block.Last();
    if (!parent || !last)
        return TPdfError::None;
    CElement* kept = last;
    for (CElement* element = block.First(); element; element = element->Next()) {
        if (HasMcid(*element)) {
            const CPdfContentElementPtr begin = element->Clone();
            const CPdfContentElementPtr end = CElement::Create(CElement::TType::EMC, "EMC", {});
            if (!begin || !end)
                return TPdfError::NoMemory;
            CElement::InsertAfter(*begin, *kept);
            CElement::InsertAfter(*end, *begin);
            kept = end;
        }
        if (element == last)
            break;
    }
    if (kept != last)
        parent->RetargetRuns(nullptr, nullptr, last, kept, CElement::kMarkedContent);
    return TPdfError::None;
}

TPdfError CPdfLayoutRoot::Delete(CPdfLayoutBlock& block)
{
    if (&block == this || block.LayoutRoot() != this)
        return TPdfError::InvalidArgument;
    if (const CPdfVariableTextBlock* text = block.AsVariableTextBlock())
        PDF_TRY(text->RefuseIfReadOnly());
    // A section whose partner lies outside stays with the content around it.
    PDF_TRY(block.ExtractUnmatchedSections());
    PDF_TRY(KeepEmptiedSections(block));
    if (block.Last() && block.Last()->Next()) {
        CElement& next = *block.Last()->Next();
        CPdfLayoutGraphicsState state;
        PDF_TRY(block.CalcGraphicsState(state));
        PDF_TRY(state.InsertElementsBefore(next));
        // So does a "cm" of the block: what follows stays where it was drawn.
        CPdfMatrix matrix;
        block.ConcatContentMatrix(matrix);
        if (matrix != CPdfMatrix()) {
            const CPdfContentElementPtr cm = CElement::CreateConcatMatrix(matrix);
            if (!cm)
                return TPdfError::NoMemory;
            CElement::InsertBefore(*cm, next);
        }
    }
    PDF_TRY(NotifyElementRemoved(block));

    // Nothing of the block may stay drawn or focused once it is gone.
    for (CPdfLayoutElement* x = m_foreground; x; x = x->Parent()) {
        if (x == &block) {
            m_foreground = nullptr;
            m_foregroundPrefix.Clear();
            ResetForegroundContents();
            break;
        }
    }
    const bool hadFocus = block.ContainsFocus();
    const CPdfLayoutBlockPtr keep = PdfRetain(&block);
    PDF_TRY(block.DetachFromParent());
    if (hadFocus)
        PdfIgnore(OnlyFatal(SetFocusedElement(nullptr)));  // A root without focus handling has nothing to drop.
    return TPdfError::None;
}

size_t CPdfLayoutRoot::ZOrderCount()
{
    size_t counter = 0;
    PdfIgnore(CountZOrder(nullptr, counter));  // Meets nothing, and counts every leaf.
    return counter;
}

TPdfError CPdfLayoutRoot::FindChildIndexInZOrder(const CPdfLayoutElement& element, size_t& index)
{
    size_t counter = 0;
    PDF_TRY(CountZOrder(&element, counter));
    index = counter;
    return TPdfError::None;
}

TPdfError CPdfLayoutRoot::FindOverlappingLeaf(size_t index, bool upwards, size_t& found)
{
    CPdfVector<CPdfLayoutBlock*> leaves;
    CPdfVector<CPdfLayoutBlock*> pending;
    PDF_TRY(pending.Add(this));
    while (!pending.IsEmpty()) {
        CPdfLayoutBlock* block = pending[pending.Size() - 1];
        pending.RemoveLast();
        if (!block->IsTransparent()) {
            PDF_TRY(leaves.Add(block));
            continue;
        }
        for (size_t i = block->ChildrenCount(); i-- > 0;)
            PDF_TRY(pending.Add(block->Child(i)->AsLayoutBlock()));
    }
    if (index >= leaves.Size())
        return TPdfError::NotFound;
    const CPdfRect box = LeafBox(*leaves[index]);
    if (upwards) {
        for (size_t j = index + 1; j < leaves.Size(); ++j) {
            if (Overlap(box, LeafBox(*leaves[j]))) {
                found = j;
                return TPdfError::None;
            }
        }
    } else {
        for (size_t j = index; j-- > 0;) {
            if (Overlap(box, LeafBox(*leaves[j]))) {
                found = j;
                return TPdfError::None;
            }
        }
    }
    return TPdfError::NotFound;
}

TPdfError CPdfLayoutRoot::FindNextChildIndexInZOrder(size_t index, size_t& next)
{
    return FindOverlappingLeaf(index, true, next);
}

TPdfError CPdfLayoutRoot::FindPrevChildIndexInZOrder(size_t index, size_t& previous)
{
    return FindOverlappingLeaf(index, false, previous);
}

TPdfError CPdfLayoutRoot::MoveChildInZOrder(size_t from, size_t to)
{
    if (from == to)
        return TPdfError::None;
    PDF_TRY(RefuseRestoresInTextObjects(0, ChildrenCount()));
    CPdfLayoutBlockPtr source;
    CPdfLayoutBlockPtr destination;
    size_t counter = 0;
    PDF_TRY(FindZOrderElement(counter, from, source));
    counter = 0;
    PDF_TRY(FindZOrderElement(counter, to, destination));
    if (CPdfQBlock* own = source->FindOwnQBlock())
        source = PdfRetain<CPdfLayoutBlock>(own);
    if (CPdfQBlock* own = destination->FindOwnQBlock())
        destination = PdfRetain<CPdfLayoutBlock>(own);

    CPdfAutoReleasePtr<CPdfQBlock> clips;
    if (const TPdfError error = source->BuildClipGroup(clips); error != TPdfError::NotFound)
        PDF_TRY(error);
    // The sections around the element go with it: its layer and its tag stay its own.
    CPdfVector<CPdfContentElementPtr> ownSections;
    PDF_TRY(OpenSections(First(), *source->First(), ownSections));
    PDF_TRY(source->ExtractUnmatchedSections());
    PDF_TRY(source->PreserveTrailingState());
    PDF_TRY(source->DetachFromParent());
    CPdfLayoutBlockPtr moved = source;
    if (clips) {
        CElement::InsertRangeBefore(*source->First(), *source->Last(), *clips->Last());
        PDF_TRY(clips->AppendChild(*source));
        moved = PdfRetain<CPdfLayoutBlock>(clips);
    }

    CPdfLayoutBlock& parent = *destination->Parent()->AsLayoutBlock();
    const size_t j = destination->IndexInParent();
    if (from < to) {
        parent.InsertRangeAfter(*moved->First(), *moved->Last(), *destination->Last());
        PDF_TRY(parent.InsertChild(j + 1, *moved));
    } else {
        parent.InsertRangeBefore(*moved->First(), *moved->Last(), *destination->First());
        PDF_TRY(parent.InsertChild(j, *moved));
    }
    if (!moved->AsQBlock()) {
        PDF_TRY(moved->WrapInQBlock());
        moved = PdfRetain(moved->Parent()->AsLayoutBlock());
    }
    PDF_TRY(LiftToTopLevel(*moved));

    // The sections that it shares with its new place stay open around it; those of other elements are ended before
    // it and begun again after it, and its own begun again around it.
    CPdfVector<CPdfContentElementPtr> sections;
    PDF_TRY(OpenSections(First(), *moved->First(), sections));
    size_t shared = 0;
    while (shared < sections.Size() && shared < ownSections.Size() && sections[shared] == ownSections[shared])
        ++shared;
    if (shared == sections.Size() && shared == ownSections.Size())
        return TPdfError::None;

    // Each end goes into the group in which its section begins, and each begin into the group in which its section
    // ends, so that sections and groups still nest.
    CElement& first = *moved->First();
    for (size_t i = sections.Size(); i-- > shared;) {
        CPdfContentElementPtr end;
        PDF_TRY(MakeSectionEnd(end));
        if (CElement* restore = EndOfGroupAround(*sections[i], first))
            CElement::InsertBefore(*end, *restore);
        else
            InsertBefore(*end, first);
    }
    CPdfVector<CPdfContentElementPtr> copies;
    for (size_t i = shared; i < ownSections.Size(); ++i) {
        const CPdfContentElementPtr begin = ownSections[i]->Clone();
        if (!begin)
            return TPdfError::NoMemory;
        InsertBefore(*begin, first);
        PDF_TRY(copies.Add(begin));
    }
    CElement* last = moved->Last();
    for (size_t i = shared; i < ownSections.Size(); ++i) {
        CPdfContentElementPtr end;
        PDF_TRY(MakeSectionEnd(end));
        InsertAfter(*end, *last);
        last = end;
    }
    CPdfVector<CElement*> starts;
    PDF_TRY(StartsOfGroupsAroundEnds(last->Next(), sections.Size() - shared, starts));
    const CElement* group = nullptr;
    CElement* cursor = nullptr;  // The last begin linked into that group.
    for (size_t i = shared; i < sections.Size(); ++i) {
        const CPdfContentElementPtr begin = sections[i]->Clone();
        if (!begin)
            return TPdfError::NoMemory;
        CElement* const start = starts[sections.Size() - 1 - i];
        if (!start) {
            InsertAfter(*begin, *last);
            last = begin;
            continue;
        }
        CElement::InsertAfter(*begin, start == group ? *cursor : *start);
        group = start;
        cursor = begin;
    }
    // A section that still holds drawing where it was and its copy around the element are two sequences, and an
    // MCID marks one: the copy gets one of its own.
    for (size_t i = shared; i < ownSections.Size(); ++i) {
        const int32_t mcid = ownSections[i]->Mcid();
        if (DropIfEmpty(*this, *ownSections[i]) || mcid < 0)
            continue;
        const int32_t copy = NextMcid(First());
        if (copy < 0)
            continue;
        PDF_TRY(copies[i - shared]->SetMcid(copy));
        PDF_TRY(m_markedContentCopies.Add({mcid, copy}));
    }
    Invalidate(CElement::kMarkedContent);
    return TPdfError::None;
}
