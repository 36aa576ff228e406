#pragma once

#include "layout/graphics_state.h"
#include "layout/layout_element.h"

/// A layout element that can be restructured. It caches the transformation and the graphics state in force at its
/// first content element, both relative to the root; they are computed on demand, resuming from the nearest earlier
/// sibling whose cache holds, and dropped by Invalidate when content in front of the block changes.
class CPdfLayoutBlock : public CPdfLayoutElement {
public:
    CPdfLayoutBlock* AsLayoutBlock() override { return this; }

    /// Applies to `matrix` what the block's own content leaves in force after it: nothing, for most blocks.
    virtual void ConcatContentMatrix(CPdfMatrix& /*matrix*/) const {}

    /// Carries a state through the block's own content.
    virtual TPdfError CalcGraphicsState(CPdfLayoutGraphicsState& state);

    /// Feeds an element that no child holds. A "q" and the "Q" after it there, as a text object that failed to load
    /// holds them, save and restore the state as loading read it; `saved` holds what the walk saved since the last
    /// child.
    static TPdfError FeedLoose(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state,
                               CPdfVector<CPdfLayoutGraphicsState>& saved);

    /// Carries a state, or the matrix, over the block as a walk over its parent's content passes it. The groups that
    /// the block's own content begins and leaves open, as a block of text that failed inside a group of its object
    /// holds that group's "q", save what they saved into `saved`, for the "Q" after the block; else `saved` empties.
    TPdfError CarryGraphicsState(CPdfLayoutGraphicsState& state, CPdfVector<CPdfLayoutGraphicsState>& saved);
    void CarryContentMatrix(CPdfMatrix& matrix, CPdfVector<CPdfMatrix>& saved) const;

    /// The groups that the block's own content begins and does not end, for a block without children; else none.
    virtual size_t OpenGroups() const;

    /// Draws nothing of its own, so that hit tests and z-order look through it: roots, groups, clips.
    virtual bool IsTransparent() const { return false; }

    /// Drops the caches that a change of these categories may have made stale, here and in every descendant:
    /// the matrix for "q", "Q" and "cm", the state for any other.
    virtual void Invalidate(uint32_t mask);

    /// The transformation in force at the first content element, relative to the root's content space.
    CPdfMatrix ContentMatrix();

    /// The state in force at the first content element. Unexpected outside a tree.
    TPdfError GetGraphicsState(CPdfLayoutGraphicsState& state);

    /// That state where a walk has already found it, else null.
    const CPdfLayoutGraphicsState* KnownGraphicsState() const { return m_isStateValid ? m_startState.Ptr() : nullptr; }

    /// Some descendant draws something.
    bool HasNonTransparentDescendants() const;

    /// The block, an earlier sibling, or an earlier sibling of an ancestor clips.
    bool IsClipped() const;

    /// The block would draw otherwise at the root's start: it is clipped, transformed or under a state.
    bool InheritsState();

    // Editing the run. Each repairs the runs of the block and its ancestors that shared an end with the old run,
    // and tells each of them what changed.

    void ReplaceContentRange(CPdfContentStreamElement* oldFirst, CPdfContentStreamElement* oldLast,
                             CPdfContentStreamElement* newFirst, CPdfContentStreamElement* newLast);
    /// The runs that ended at the block's last element go on to `last`, which follows it in the stream; they hear
    /// only what the elements taken in hold, so that joining many blocks one after another takes time in proportion
    /// to what they hold.
    void ExtendContentTo(CPdfContentStreamElement& last);

    /// Runs that started at the anchor start at the element, or that ended there end at it.
    void InsertBefore(CPdfContentStreamElement& element, CPdfContentStreamElement& anchor);
    void InsertAfter(CPdfContentStreamElement& element, CPdfContentStreamElement& anchor);
    void InsertRangeBefore(CPdfContentStreamElement& first, CPdfContentStreamElement& last,
                           CPdfContentStreamElement& anchor);
    void InsertRangeAfter(CPdfContentStreamElement& first, CPdfContentStreamElement& last,
                          CPdfContentStreamElement& anchor);

    /// Takes the block out of its parent and its run out of the list; the block keeps its run. A root left without
    /// content keeps a placeholder. InvalidArgument without a parent.
    TPdfError DetachFromParent();

    /// Puts `count` children from `first` into a new "q" ... "Q" group at `first`. With gaps, the state operators
    /// around and between them move in too. InvalidArgument for a range beyond the children, or an empty one
    /// without gaps; an empty range with nothing in it changes nothing.
    enum class TGaps { Exclude, Include };
    TPdfError WrapChildrenInQBlock(size_t first, size_t count, TGaps gaps);

    /// Unsupported where the gaps around and between `count` children from `first` hold a "Q" that restores nothing
    /// inside a text object, which a group with gaps cannot take in: loading ends what it reads of the object there.
    /// Changes nothing; InvalidArgument for a range beyond the children.
    TPdfError RefuseRestoresInTextObjects(size_t first, size_t count);

    /// Puts the block alone into a new group. InvalidArgument without a parent.
    TPdfError WrapInQBlock();

    /// Runs of the block and its ancestors that started at oldFirst start at newFirst, and those that ended at
    /// oldLast end at newLast; each hears the categories of `mask`. For elements already linked where they belong.
    void RetargetRuns(const CPdfContentStreamElement* oldFirst, CPdfContentStreamElement* newFirst,
                      const CPdfContentStreamElement* oldLast, CPdfContentStreamElement* newLast, uint32_t mask);

    // Restructuring: the steps that let a block move without changing how the rest draws.

    /// Writes the state and transformation that the block leaves behind in front of what follows it, a sibling or
    /// content that no block holds, so that this no longer depends on the block.
    TPdfError PreserveTrailingState();

    /// The outermost group reached through groups whose other children draw nothing; null when there is none.
    CPdfQBlock* FindOwnQBlock();

    /// On a group: splits it before child n into two sibling groups, the second starting with the clips, state and
    /// transformation in force before that child; with n the number of children, what follows the last one goes,
    /// if anything does. InvalidArgument for a bad index or a group without parent.
    TPdfError SplitQBlock(size_t n);

    /// A detached group that reproduces the clips, state and transformation in force at the block, relative to the
    /// root's start. NotFound when there is nothing to reproduce.
    TPdfError BuildClipGroup(CPdfAutoReleasePtr<CPdfQBlock>& group);

    /// Moves marked-content and compatibility operators whose partner lies outside the block out of it: unmatched
    /// ends before it, unmatched begins after it. Unexpected without a parent.
    TPdfError ExtractUnmatchedSections();

    // Z-order: the drawing leaves of a tree, numbered depth first; transparent blocks are looked through.

    /// Success at `target`, counting the leaves before it; NotFound when the walk does not meet it.
    TPdfError CountZOrder(const CPdfLayoutElement* target, size_t& counter);

    /// The leaf numbered `index`, counting on from `counter`; NotFound when there are fewer.
    TPdfError FindZOrderElement(size_t& counter, size_t index, CPdfLayoutBlockPtr& element);

    // Style operators, placed in front of `before` (a descendant of this block), else at the block's end.

    /// InvalidArgument when `before` lies outside the block, Unsupported when it covers nothing.
    TPdfError InsertStyleElement(CPdfLayoutElement* before, CPdfContentElementPtr element);
    TPdfError SetFillColor(uint32_t rgb, CPdfLayoutElement* before = nullptr);
    TPdfError SetStrokeColor(uint32_t rgb, CPdfLayoutElement* before = nullptr);
    TPdfError SetLineWidth(double width, CPdfLayoutElement* before = nullptr);
    TPdfError SetDashPattern(std::span<const double> lengths, double phase, CPdfLayoutElement* before = nullptr);

protected:
    CPdfLayoutBlock() = default;

    /// Feeds one content element to a state in the order that every walk uses.
    static TPdfError Feed(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state);

    /// Applies the "cm" operators of the block's run to `matrix`, from its first element up to `last`, or to the end
    /// of the run when `last` is not in it.
    void ConcatOwnMatrices(CPdfMatrix& matrix, const CPdfContentStreamElement* last) const;

private:
    /// The element that follows `element`, or null at the end of a run that ends at `last`.
    static CPdfContentStreamElement* After(CPdfContentStreamElement* element, const CPdfContentStreamElement* last);

    // The flags come first, so that they fill the end of the element's fields: a page holds many blocks.
    bool m_isMatrixValid = false;
    bool m_isStateValid = false;
    /// Null for the identity, under which most blocks start; else shared with the block before when that starts
    /// under the same.
    CPdfAutoReleasePtr<const CPdfRefObject<CPdfMatrix>> m_contentMatrix;
    /// Made when first worked out, and shared with the block before when it starts in the same state: a page holds
    /// many blocks, and the content between them mostly changes no state.
    CPdfAutoReleasePtr<const CPdfRefObject<CPdfLayoutGraphicsState>> m_startState;
};
