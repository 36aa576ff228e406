#include "layout/layout_block.h"

#include "core/failure_note.h"
#include "layout/layout_root.h"
#include "layout/q_block.h"

#include <cstring>

namespace {

using CElement = CPdfContentStreamElement;

/// The categories of the operators first..last.
uint32_t CategoriesOf(const CElement* first, const CElement* last)
{
    uint32_t mask = 0;
    for (const CElement* element = first; element; element = element->Next()) {
        mask |= element->Category();
        if (element == last)
            break;
    }
    return mask;
}

/// Patches the runs of `from` and its ancestors that started at oldFirst or ended at oldLast, and tells each of
/// them what changed.
void RepairRuns(CPdfLayoutElement& from, CPdfLayoutElement& source, const CElement* oldFirst, const CElement* oldLast,
                CElement* newFirst, CElement* newLast, uint32_t mask)
{
    for (CPdfLayoutElement* element = &from; element; element = element->Parent()) {
        CElement* first = element->First() == oldFirst && newFirst != oldFirst ? newFirst : element->First();
        CElement* last = element->Last() == oldLast && newLast != oldLast ? newLast : element->Last();
        if (first != element->First() || last != element->Last())
            element->SetRange(first, last);
        element->NotifyChanged(source, mask);
    }
}

/// A walk over the children of the block's parent, from the nearest earlier sibling whose cache holds (or the
/// parent's start) to the block, filling the cache of every sibling it passes.
template <typename TValue, typename Policy>
TPdfError WalkToBlock(CPdfLayoutBlock& block, TValue& value, Policy& policy)
{
    CPdfLayoutElement& parent = *block.Parent();
    const size_t index = block.IndexInParent();
    size_t start = 0;
    const CElement* cursor = parent.First();
    for (size_t k = index; k-- > 0;) {
        CPdfLayoutBlock& sibling = *parent.Child(k)->AsLayoutBlock();
        if (!policy.IsValid(sibling) || !sibling.Last())
            continue;
        PDF_TRY(policy.Load(sibling, value));
        PDF_TRY(policy.Carry(sibling, value));
        start = k + 1;
        cursor = sibling.Last()->Next();
        break;
    }
    if (start == 0)
        PDF_TRY(policy.StartFromParent(parent, value));

    for (size_t s = start;; ++s) {
        CPdfLayoutBlock& sibling = *parent.Child(s)->AsLayoutBlock();
        for (; cursor && sibling.First() && cursor != sibling.First(); cursor = cursor->Next())
            PDF_TRY(policy.FeedGap(const_cast<CElement&>(*cursor), value));
        if (s == index)
            return TPdfError::None;
        PDF_TRY(policy.Store(sibling, value));
        PDF_TRY(policy.Carry(sibling, value));
        if (sibling.Last())
            cursor = sibling.Last()->Next();
    }
}

/// Whether elements stand between a "BT" and its "ET", asked in content order: each question walks back only as far as
/// the one before. The "BT" that the content began an object with may have left with a deleted block: the last element
/// of a text block stands inside its object unless it is an "ET", as the block writes a "BT" of its own, and so does a
/// continuation of the object, before which the root writes one.
class CTextObjectTracker {
public:
    explicit CTextObjectTracker(const CPdfLayoutRoot* root) : m_root(root) {}

    bool IsInside(const CElement& element, const CElement* textEnd)
    {
        if (m_root && m_root->LooseTextObject().HasContinuation(element))
            return m_isInside = true;
        const CElement* before = element.Previous();
        for (; before && before != m_known; before = before->Previous()) {
            if (before->Type() == CElement::TType::BT || before->Type() == CElement::TType::ET) {
                m_isInside = before->Type() == CElement::TType::BT;
                break;
            }
            if (before == textEnd || (m_root && m_root->LooseTextObject().HasContinuation(*before))) {
                m_isInside = true;
                break;
            }
        }
        m_known = element.Previous();
        return m_isInside;
    }

private:
    const CPdfLayoutRoot* m_root;
    const CElement* m_known = nullptr;  ///< An element before the last one asked about, that no edit takes away.
    bool m_isInside = false;
};

/// The gaps around and between the children first..first + count of the block, as a group of them takes them in: false
/// where there are none.
bool FindGaps(CPdfLayoutBlock& block, size_t first, size_t count, CElement*& start, CElement*& end)
{
    const size_t total = block.ChildrenCount();
    const bool ownsQ = block.SavesGraphicsState();  // A group's own "q" and "Q" stay outside.
    start = first == 0 ? (ownsQ ? block.First()->Next() : block.First()) : block.Child(first - 1)->Last()->Next();
    end = first + count < total ? block.Child(first + count)->First()->Previous()
                                : (ownsQ ? block.Last()->Previous() : block.Last());
    return start && end && start != end->Next();
}

/// Turns each "Q" between the children first..first + count of the block, in start..end, that no "q" there opened
/// into the placeholder, or with `isSilencing` false only looks for them; start and end follow. Such a "Q" restored
/// nothing where it stood (the loader ends every group at its "Q") and readers ignored it, but inside a new group it
/// would end that group. Unsupported for one inside a text object, where loading ends what it reads of the object at
/// it: nothing in a group can end the object there and leave it going on after. Looking changes nothing.
TPdfError SilenceStrayRestores(CPdfLayoutBlock& block, size_t first, size_t count, CElement*& start, CElement*& end,
                               bool isSilencing)
{
    size_t depth = 0;
    size_t next = first;  // The next child to pass over.
    CTextObjectTracker text(block.LayoutRoot());
    const CElement* textEnd = nullptr;  // The last element of the text block nearest before.
    for (size_t i = first; i > 0 && !textEnd; --i) {
        if (block.Child(i - 1)->AsVariableTextBlock())
            textEnd = block.Child(i - 1)->Last();
    }
    for (CElement* element = start; element; element = element->Next()) {
        while (next < first + count && !block.Child(next)->First())
            ++next;
        if (next < first + count && element == block.Child(next)->First()) {
            // What a child holds is its own, but for the groups that it leaves open.
            CPdfLayoutElement& child = *block.Child(next++);
            depth += child.AsLayoutBlock()->OpenGroups();
            element = child.Last();
            if (child.AsVariableTextBlock())
                textEnd = element;
        } else if (element->Type() == CElement::TType::q) {
            ++depth;
        } else if (element->Type() == CElement::TType::Q && depth > 0) {
            --depth;
        } else if (element->Type() == CElement::TType::Q && text.IsInside(*element, textEnd)) {
            return PdfNoteFailure(TPdfError::Unsupported,
                                  "a restore of nothing inside a text object cannot be taken into a group");
        } else if (element->Type() == CElement::TType::Q && isSilencing) {
            const CPdfContentElementPtr placeholder = CElement::CreateEmpty();
            if (!placeholder)
                return TPdfError::NoMemory;
            const CPdfContentElementPtr keep = PdfRetain(element);
            CElement::InsertBefore(*placeholder, *element);
            CElement::Unlink(*element);
            block.ReplaceContentRange(element, element, placeholder, placeholder);
            if (element == start)
                start = placeholder;
            if (element == end)
                end = placeholder;
            element = placeholder;
        }
        if (element == end)
            break;
    }
    return TPdfError::None;
}

}  // namespace

CElement* CPdfLayoutBlock::After(CElement* element, const CElement* last)
{
    return element == last ? nullptr : element->Next();
}

TPdfError CPdfLayoutBlock::Feed(CPdfLayoutRoot& root, CElement& element, CPdfLayoutGraphicsState& state)
{
    bool handled = false;
    return state.Process(root, element, CPdfLayoutGraphicsState::kAll, handled);
}

TPdfError CPdfLayoutBlock::FeedLoose(CPdfLayoutRoot& root, CElement& element, CPdfLayoutGraphicsState& state,
                                     CPdfVector<CPdfLayoutGraphicsState>& saved)
{
    if (element.Type() == CElement::TType::q) {
        if (saved.Size() >= size_t(kMaxLayoutDepth))
            return TPdfError::StackOverflow;
        CPdfLayoutGraphicsState copy;
        PDF_TRY(copy.Assign(state));
        return saved.Add(std::move(copy));
    }
    if (element.Type() == CElement::TType::Q) {
        // One that no "q" here saved restores nothing, as readers read it.
        if (saved.IsEmpty())
            return TPdfError::None;
        PDF_TRY(state.Assign(saved.Last()));
        saved.RemoveLast();
        return TPdfError::None;
    }
    return Feed(root, element, state);
}

size_t CPdfLayoutBlock::OpenGroups() const
{
    size_t depth = 0;
    if (ChildrenCount() > 0)
        return 0;
    for (const CElement* element = First(); element; element = element->Next()) {
        if (element->Type() == CElement::TType::q)
            ++depth;
        else if (element->Type() == CElement::TType::Q && depth > 0)
            --depth;
        if (element == Last())
            break;
    }
    return depth;
}

TPdfError CPdfLayoutBlock::CarryGraphicsState(CPdfLayoutGraphicsState& state,
                                              CPdfVector<CPdfLayoutGraphicsState>& saved)
{
    saved.Clear();
    CPdfLayoutRoot* root = LayoutRoot();
    if (!root || OpenGroups() == 0)
        return CalcGraphicsState(state);
    for (CElement* element = First(); element; element = After(element, Last()))
        PdfIgnore(OnlyFatal(FeedLoose(*root, *element, state, saved)));
    return TPdfError::None;
}

void CPdfLayoutBlock::CarryContentMatrix(CPdfMatrix& matrix, CPdfVector<CPdfMatrix>& saved) const
{
    saved.Clear();
    ConcatContentMatrix(matrix);
    // What the block's own content leaves in force is what its open groups saved: a block that holds a "cm" after
    // its start keeps it to itself.
    for (size_t open = OpenGroups(); open > 0 && saved.Size() < size_t(kMaxLayoutDepth); --open)
        PdfIgnore(saved.Add(matrix));  // Without memory the "Q" after the block restores nothing.
}

void CPdfLayoutBlock::ConcatOwnMatrices(CPdfMatrix& matrix, const CElement* last) const
{
    for (const CElement* element = First(); element; element = element->Next()) {
        if (CPdfMatrix cm; element->Type() == CElement::TType::cm && Succeeded(element->GetMatrix(cm)))
            matrix = cm * matrix;
        if (element == last || element == Last())
            break;
    }
}

void CPdfLayoutBlock::Invalidate(uint32_t mask)
{
    if (mask & CElement::kSpecialState)
        m_isMatrixValid = false;
    if (mask & ~uint32_t(CElement::kSpecialState))
        m_isStateValid = false;
}

CPdfMatrix CPdfLayoutBlock::ContentMatrix()
{
    const auto value = [](const CPdfLayoutBlock& block) {
        return block.m_contentMatrix ? CPdfMatrix(*block.m_contentMatrix) : CPdfMatrix();
    };
    if (m_isMatrixValid)
        return value(*this);
    if (!Parent())
        return {};

    struct TPolicy {
        decltype(m_contentMatrix) last;  ///< The matrix that the walk read or wrote last.
        decltype(value)& read;
        CPdfVector<CPdfMatrix> saved;  ///< By the groups open in the gap that the walk is in.

        static bool IsValid(const CPdfLayoutBlock& block) { return block.m_isMatrixValid; }
        TPdfError Load(const CPdfLayoutBlock& block, CPdfMatrix& m)
        {
            last = block.m_contentMatrix;
            m = read(block);
            return TPdfError::None;
        }
        /// Without memory for the matrix the block keeps none, and the next question walks again.
        TPdfError Store(CPdfLayoutBlock& block, const CPdfMatrix& m)
        {
            // Alike to the bit, so that a matrix read back is the one worked out, signed zeros and all.
            const auto isSame = [](const CPdfMatrix& a, const CPdfMatrix& b) {
                return std::memcmp(&a, &b, sizeof(CPdfMatrix)) == 0;
            };
            if (isSame(m, CPdfMatrix())) {
                block.m_contentMatrix = nullptr;
            } else {
                if (!last || !isSame(*last, m)) {
                    auto made = CPdfRefObject<CPdfMatrix>::Create();
                    if (!made)
                        return TPdfError::None;
                    static_cast<CPdfMatrix&>(*made) = m;
                    last = std::move(made);
                }
                block.m_contentMatrix = last;
            }
            block.m_isMatrixValid = true;
            return TPdfError::None;
        }
        TPdfError Carry(const CPdfLayoutBlock& block, CPdfMatrix& m)
        {
            block.CarryContentMatrix(m, saved);
            return TPdfError::None;
        }
        static TPdfError StartFromParent(CPdfLayoutElement& parent, CPdfMatrix& m)
        {
            CPdfLayoutBlock* block = parent.AsLayoutBlock();
            m = block ? block->ContentMatrix() : CPdfMatrix();
            return TPdfError::None;
        }
        /// A "q" and its "Q" there, as a text object that failed to load holds them, save and restore the matrix.
        TPdfError FeedGap(const CElement& element, CPdfMatrix& m)
        {
            if (CPdfMatrix cm; element.Type() == CElement::TType::cm && Succeeded(element.GetMatrix(cm))) {
                m = cm * m;
            } else if (element.Type() == CElement::TType::q && saved.Size() < size_t(kMaxLayoutDepth)) {
                PdfIgnore(saved.Add(m));  // Without memory the "Q" restores nothing.
            } else if (element.Type() == CElement::TType::Q && !saved.IsEmpty()) {
                m = saved.Last();
                saved.RemoveLast();
            }
            return TPdfError::None;
        }
    } policy{nullptr, value, {}};
    CPdfMatrix matrix;
    PdfIgnore(WalkToBlock(*this, matrix, policy));  // The steps of this walk do not fail.
    PdfIgnore(policy.Store(*this, matrix));
    return matrix;
}

TPdfError CPdfLayoutBlock::GetGraphicsState(CPdfLayoutGraphicsState& state)
{
    if (m_isStateValid)
        return state.Assign(*m_startState);
    if (!Parent()) {
        state.Reset();
        return TPdfError::None;
    }
    CPdfLayoutRoot* root = LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;

    struct TPolicy {
        CPdfLayoutRoot& root;
        decltype(m_startState) last;                ///< The state that the walk read or wrote last.
        CPdfVector<CPdfLayoutGraphicsState> saved;  ///< By the groups of the gap that the walk is in.

        static bool IsValid(const CPdfLayoutBlock& block) { return block.m_isStateValid; }
        TPdfError Load(const CPdfLayoutBlock& block, CPdfLayoutGraphicsState& state)
        {
            last = block.m_startState;
            return state.Assign(*block.m_startState);
        }
        TPdfError Store(CPdfLayoutBlock& block, const CPdfLayoutGraphicsState& state)
        {
            if (!last || !(*last == state)) {
                auto made = CPdfRefObject<CPdfLayoutGraphicsState>::Create();
                if (!made)
                    return TPdfError::NoMemory;
                PDF_TRY(made->Assign(state));
                last = std::move(made);
            }
            block.m_startState = last;
            block.m_isStateValid = true;
            return TPdfError::None;
        }
        TPdfError Carry(CPdfLayoutBlock& block, CPdfLayoutGraphicsState& state)
        {
            return block.CarryGraphicsState(state, saved);
        }
        static TPdfError StartFromParent(CPdfLayoutElement& parent, CPdfLayoutGraphicsState& state)
        {
            CPdfLayoutBlock* block = parent.AsLayoutBlock();
            if (block)
                return block->GetGraphicsState(state);
            state.Reset();
            return TPdfError::None;
        }
        TPdfError FeedGap(CElement& element, CPdfLayoutGraphicsState& state)
        {
            return FeedLoose(root, element, state, saved);
        }
    } policy{*root};
    PDF_TRY(WalkToBlock(*this, state, policy));
    return policy.Store(*this, state);
}

TPdfError CPdfLayoutBlock::CalcGraphicsState(CPdfLayoutGraphicsState& state)
{
    CPdfLayoutRoot* root = LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;
    CElement* cursor = First();
    CPdfVector<CPdfLayoutGraphicsState> saved;
    for (size_t i = 0; i < ChildrenCount() && cursor; ++i) {
        CPdfLayoutBlock* child = Child(i)->AsLayoutBlock();
        if (!child || !child->First())
            return TPdfError::Unexpected;
        for (; cursor && cursor != child->First(); cursor = cursor->Next())
            PDF_TRY(FeedLoose(*root, *cursor, state, saved));
        PDF_TRY(child->CarryGraphicsState(state, saved));
        cursor = After(child->Last(), Last());
    }
    // What follows the last child may be damaged; the state then keeps what it had.
    for (; cursor; cursor = After(cursor, Last()))
        PdfIgnore(OnlyFatal(FeedLoose(*root, *cursor, state, saved)));
    return TPdfError::None;
}

bool CPdfLayoutBlock::HasNonTransparentDescendants() const
{
    for (size_t i = 0; i < ChildrenCount(); ++i) {
        const CPdfLayoutBlock* child = Child(i)->AsLayoutBlock();
        if (!child->IsTransparent() || child->HasNonTransparentDescendants())
            return true;
    }
    return false;
}

bool CPdfLayoutBlock::IsClipped() const
{
    if (IsClipping())
        return true;
    for (const CPdfLayoutElement* element = this; element->Parent(); element = element->Parent()) {
        for (size_t i = 0; i < element->IndexInParent(); ++i) {
            if (element->Parent()->Child(i)->IsClipping())
                return true;
        }
    }
    return false;
}

bool CPdfLayoutBlock::InheritsState()
{
    CPdfLayoutGraphicsState state;
    return IsClipped() || ContentMatrix() != CPdfMatrix() || Failed(GetGraphicsState(state)) || !state.IsEmpty();
}

void CPdfLayoutBlock::ReplaceContentRange(CElement* oldFirst, CElement* oldLast, CElement* newFirst, CElement* newLast)
{
    const uint32_t mask = CategoriesOf(oldFirst, oldLast) | CategoriesOf(newFirst, newLast);
    RepairRuns(*this, *this, oldFirst, oldLast, newFirst, newLast, mask);
}

void CPdfLayoutBlock::ExtendContentTo(CElement& last)
{
    CElement* const end = Last();
    const uint32_t mask = end && end != &last ? CategoriesOf(end->Next(), &last) : 0;
    RepairRuns(*this, *this, nullptr, end, nullptr, &last, mask);
}

void CPdfLayoutBlock::RetargetRuns(const CElement* oldFirst, CElement* newFirst, const CElement* oldLast,
                                   CElement* newLast, uint32_t mask)
{
    RepairRuns(*this, *this, oldFirst, oldLast, newFirst, newLast, mask);
}

void CPdfLayoutBlock::InsertBefore(CElement& element, CElement& anchor)
{
    InsertRangeBefore(element, element, anchor);
}

void CPdfLayoutBlock::InsertAfter(CElement& element, CElement& anchor)
{
    InsertRangeAfter(element, element, anchor);
}

void CPdfLayoutBlock::InsertRangeBefore(CElement& first, CElement& last, CElement& anchor)
{
    CElement::InsertRangeBefore(first, last, anchor);
    RepairRuns(*this, *this, &anchor, nullptr, &first, nullptr, CategoriesOf(&first, &last));
}

void CPdfLayoutBlock::InsertRangeAfter(CElement& first, CElement& last, CElement& anchor)
{
    CElement::InsertRangeAfter(first, last, anchor);
    RepairRuns(*this, *this, nullptr, &anchor, nullptr, &last, CategoriesOf(&first, &last));
}

TPdfError CPdfLayoutBlock::DetachFromParent()
{
    CPdfLayoutElement* parent = Parent();
    if (!parent)
        return TPdfError::InvalidArgument;
    if (!First())
        return TPdfError::None;
    const CPdfLayoutElementPtr keep = PdfRetain<CPdfLayoutElement>(this);
    const CPdfContentElementPtr first = PdfRetain(First());
    const CPdfContentElementPtr last = PdfRetain(Last());
    const CPdfContentElementPtr before = last == parent->Last() ? PdfRetain(first->Previous()) : nullptr;
    const CPdfContentElementPtr after = first == parent->First() ? PdfRetain(last->Next()) : nullptr;

    const bool isAll = first == parent->First() && last == parent->Last();
    CPdfContentElementPtr placeholder;
    if (isAll && parent->AsLayoutRoot()) {
        // A root keeps one element, so that new content has a place.
        placeholder = CElement::CreateEmpty();
        if (!placeholder)
            return TPdfError::NoMemory;
    }
    PDF_TRY(parent->RemoveChild(*this));
    const uint32_t mask = CategoriesOf(first, last);
    if (before)
        RepairRuns(*parent, *parent, nullptr, last, nullptr, before, mask);
    else if (after)
        RepairRuns(*parent, *parent, first, nullptr, after, nullptr, mask);
    else if (isAll) {
        if (placeholder)
            CElement::InsertBefore(*placeholder, *first);
        RepairRuns(*parent, *parent, first, last, placeholder, placeholder, mask);
    } else {
        RepairRuns(*parent, *parent, nullptr, nullptr, nullptr, nullptr, mask);  // The runs hold; the content changed.
    }
    CElement::UnlinkRange(*first, *last);
    return TPdfError::None;
}

TPdfError CPdfLayoutBlock::WrapChildrenInQBlock(size_t first, size_t count, TGaps gaps)
{
    const size_t total = ChildrenCount();
    if ((count == 0 && gaps == TGaps::Exclude) || first > total || count > total - first)
        return TPdfError::InvalidArgument;

    CElement* start = nullptr;
    CElement* end = nullptr;
    if (gaps == TGaps::Include) {
        if (!FindGaps(*this, first, count, start, end))
            return TPdfError::None;
        PDF_TRY(RefuseRestoresInTextObjects(first, count));
        PDF_TRY(SilenceStrayRestores(*this, first, count, start, end, true));
    } else {
        start = Child(first)->First();
        end = Child(first + count - 1)->Last();
    }

    CPdfVector<CPdfLayoutBlockPtr> taken;
    PDF_TRY(taken.Reserve(count));
    for (size_t i = first; i < first + count; ++i)
        PdfIgnore(taken.Add(PdfRetain(Child(i)->AsLayoutBlock())));  // Reserved above.
    CPdfAutoReleasePtr<CPdfQBlock> group;
    PDF_TRY(CPdfQBlock::Create(group));
    const CPdfContentElementPtr q = CElement::Create("q", {});
    const CPdfContentElementPtr restore = CElement::Create("Q", {});
    if (!q || !restore)
        return TPdfError::NoMemory;

    PdfIgnore(RemoveChildren(first, count));  // Checked above.
    CElement::InsertBefore(*q, *start);
    CElement::InsertAfter(*restore, *end);
    RepairRuns(*this, *this, start, end, q, restore, CElement::kSpecialState);
    group->SetRange(q, restore);
    PDF_TRY(InsertChild(first, *group));
    for (const CPdfLayoutBlockPtr& child : taken)
        PDF_TRY(group->AppendChild(*child));
    return TPdfError::None;
}

TPdfError CPdfLayoutBlock::RefuseRestoresInTextObjects(size_t first, size_t count)
{
    const size_t total = ChildrenCount();
    if (first > total || count > total - first)
        return TPdfError::InvalidArgument;
    CElement* start = nullptr;
    CElement* end = nullptr;
    if (!First() || !FindGaps(*this, first, count, start, end))
        return TPdfError::None;
    return SilenceStrayRestores(*this, first, count, start, end, false);
}

TPdfError CPdfLayoutBlock::WrapInQBlock()
{
    CPdfLayoutBlock* parent = Parent() ? Parent()->AsLayoutBlock() : nullptr;
    return parent ? parent->WrapChildrenInQBlock(IndexInParent(), 1, TGaps::Exclude) : TPdfError::InvalidArgument;
}
