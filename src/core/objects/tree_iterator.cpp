/*
 * Walks a tree of dictionaries depth-first. m_levels holds the path as kids arrays with an index
 * into each, m_leaf and m_index the place in the present leaf. Find descends by the limits and
 * Next moves on from wherever the path stands, so a walk can continue from a found key. Both
 * finish in LoadKey, and Visit stops them from entering the same indirect object twice.
 */
#include "core/objects/tree_iterator.h"

namespace {

/// A key or limit, which must be present and a simple object.
TPdfError GetKey(const CPdfArray& array, size_t index, CPdfResolver& resolver, const CPdfObject*& key)
{
    const TPdfError error = array.GetValueEx(index, key, resolver);
    // A missing key passes here and becomes Corrupted below, so that it is not mistaken for the
    // NotFound that ends a search or a walk.
    PDF_TRY(AllowMissing(error));
    return Succeeded(error) && key->IsSimple() ? TPdfError::None : TPdfError::Corrupted;
}

template <typename Value>
TPdfError FindValue(CPdfTreeIterator& iterator, Value value)
{
    const CPdfObjectPtr key = CPdfSimpleObject::Create(value);
    return key ? iterator.Find(*key) : TPdfError::NoMemory;
}

template <typename Value>
int CompareAs(const CPdfObject& a, const CPdfObject& b)
{
    Value left{}, right{};
    PdfIgnore(a.GetValueEx(left));
    PdfIgnore(b.GetValueEx(right));
    // Yields -1, 0 or 1: 3 against 7 gives 0 - 1 = -1.
    return (left > right) - (left < right);
}

}  // namespace

TPdfError CPdfTreeIterator::Find(const CPdfObject& key)
{
    // The key may be one that this iterator has lent.
    const CPdfAutoReleasePtr<const CPdfObject> sought = PdfRetain(&key);
    Reset();
    // Serves the whole descent, because `node` points into objects that it keeps alive.
    CPdfResolver resolver(m_document);
    for (const CPdfDictionary* node = &m_root;;) {
        const CPdfArray* leaf = nullptr;
        const TPdfError error = node->GetValueEx(m_leafKey, leaf, resolver);
        if (Succeeded(error)) {
            PDF_TRY(SearchLeaf(*leaf, key));
            // Set only after a hit, so that after a failed search Next starts again from the first
            // key.
            m_leaf = PdfRetain(leaf);
            return LoadKey();
        }
        if (error != TPdfError::NotFound && error != TPdfError::InvalidArgument)
            return error;
        PDF_TRY(PushKids(*node, resolver));
        PDF_TRY(ChooseKid(key));
        PDF_TRY(EnterKid(node, resolver));
    }
}

CPdfObjectIdentifier CPdfTreeIterator::LeafNodeId() const
{
    CPdfObjectIdentifier id;
    if (m_leaf && !m_levels.IsEmpty())
        PdfIgnore(m_levels.Last().kids->GetValueEx(m_levels.Last().index, id));
    return id;
}

TPdfError CPdfTreeIterator::Next()
{
    m_key = nullptr;
    if (m_leaf) {
        ++m_index;
    } else {
        Reset();
        CPdfResolver resolver(m_document);
        // A first branch that leads nowhere is no error: m_leaf stays null and the loop below
        // tries the next kid.
        PDF_TRY(AllowMissing(First(&m_root, resolver)));
    }
    // Four entries are two pairs, so index 2 is past the end. NextLeaf may succeed and still leave
    // the old leaf in place, hence a loop, which also passes over empty leaves.
    while (!m_leaf || 2 * m_index >= m_leaf->Size())
        PDF_TRY(NextLeaf());
    return LoadKey();
}

void CPdfTreeIterator::Reset()
{
    // m_index needs no reset, since both places that set m_leaf set it as well.
    m_levels.Clear();
    m_visited.Clear();
    m_leaf = nullptr;
    m_key = nullptr;
}

TPdfError CPdfTreeIterator::First(const CPdfDictionary* node, CPdfResolver& resolver)
{
    for (;;) {
        const CPdfArray* leaf = nullptr;
        PDF_TRY(AllowMissing(node->GetValueEx(m_leafKey, leaf, resolver)));
        if (leaf) {
            m_leaf = PdfRetain(leaf);
            m_index = 0;
            return TPdfError::None;
        }
        PDF_TRY(PushKids(*node, resolver));
        PDF_TRY(EnterKid(node, resolver));
    }
}

/// Stays at the present leaf when the next kid is missing or empty: that is not the end of the tree.
TPdfError CPdfTreeIterator::NextLeaf()
{
    // A level that has run out is dropped and its parent moves on: with three kids, index 2
    // becomes 3, the level goes, and the one above steps to its next kid.
    while (!m_levels.IsEmpty() && ++m_levels.Last().index >= m_levels.Last().kids->Size())
        m_levels.RemoveLast();
    if (m_levels.IsEmpty())
        return TPdfError::NotFound;

    // May end with this call, because the levels and m_leaf retain the arrays that they need.
    CPdfResolver resolver(m_document);
    const CPdfDictionary* node = nullptr;
    PDF_TRY(AllowMissing(EnterKid(node, resolver)));
    return node ? AllowMissing(First(node, resolver)) : TPdfError::None;
}

TPdfError CPdfTreeIterator::PushKids(const CPdfDictionary& node, CPdfResolver& resolver)
{
    const CPdfArray* kids = nullptr;
    // The kids array can be an indirect object too, so it is recorded like a node.
    PDF_TRY(Visit(node.Find("Kids")));
    PDF_TRY(node.GetValueEx("Kids", kids, resolver));
    return m_levels.Add({PdfRetain(kids)});
}

TPdfError CPdfTreeIterator::EnterKid(const CPdfDictionary*& node, CPdfResolver& resolver)
{
    const auto& [kids, index] = m_levels.Last();
    PDF_TRY(Visit(kids->Find(index)));
    return kids->GetValueEx(index, node, resolver);
}

/// Moves the innermost level on to the first kid whose upper limit is not below the key.
TPdfError CPdfTreeIterator::ChooseKid(const CPdfObject& key)
{
    for (TLevel& level = m_levels.Last();; ++level.index) {
        CPdfResolver resolver(m_document);
        const CPdfDictionary* kid = nullptr;
        const CPdfArray* limits = nullptr;
        PDF_TRY(level.kids->GetValueEx(level.index, kid, resolver));
        PDF_TRY(kid->GetValueEx("Limits", limits, resolver));
        int order = 0;
        // Entry 1 is the upper limit. With upper limits 10, 20 and 30, key 15 passes the first kid
        // and stops at the second. The lower limit is not read, so a key in a gap between kids is
        // missed only in the leaf.
        PDF_TRY(CompareWith(key, *limits, 1, order));
        if (order <= 0)
            return TPdfError::None;
    }
}

TPdfError CPdfTreeIterator::SearchLeaf(const CPdfArray& leaf, const CPdfObject& key)
{
    // A last key without a value is not searched: five entries count as two pairs.
    const size_t count = leaf.Size() / 2;
    int order = 0;
    // For 40 among 10, 20, 30, 40, 50 the probes are index 2, 4 and 3. m_index stays at the hit,
    // where LoadKey reads it.
    for (size_t low = 0, high = count; low < high;) {
        m_index = low + (high - low) / 2;
        PDF_TRY(CompareWith(key, leaf, 2 * m_index, order));
        if (order == 0)
            return TPdfError::None;
        if (order < 0)
            high = m_index;
        else
            low = m_index + 1;
    }

    // Not every producer sorts its keys.
    for (m_index = 0; m_index < count; ++m_index) {
        // Reached for each key that the binary search misses, so even a sorted leaf is read
        // through before NotFound.
        PDF_TRY(CompareWith(key, leaf, 2 * m_index, order));
        if (order == 0)
            return TPdfError::None;
    }
    return TPdfError::NotFound;
}

TPdfError CPdfTreeIterator::CompareWith(const CPdfObject& key, const CPdfArray& array, size_t index, int& order) const
{
    CPdfResolver resolver(m_document);
    const CPdfObject* other = nullptr;
    PDF_TRY(GetKey(array, index, resolver, other));
    if (other->Type() != key.Type())
        return TPdfError::Corrupted;
    // Sought key against stored key: positive means that the search must go further on.
    order = CompareKeys(key, *other);
    return TPdfError::None;
}

TPdfError CPdfTreeIterator::LoadKey()
{
    CPdfResolver resolver(m_document);
    const CPdfObject* key = nullptr;
    PDF_TRY(GetKey(*m_leaf, 2 * m_index, resolver, key));
    // Retained because the resolver that loaded it ends here.
    m_key = PdfRetain(key);
    return TPdfError::None;
}

/// A depth limit would not do: shared nodes can make a shallow tree exponential.
TPdfError CPdfTreeIterator::Visit(const CPdfObject* stored)
{
    CPdfObjectIdentifier id;
    // A value written in place cannot lead back to itself, so only references are recorded.
    if (!stored || Failed(stored->GetValueEx(id)))
        return TPdfError::None;
    // Kids that ChooseKid merely passed over are not in the set, which lasts until Reset.
    return m_visited.Contains(id) ? TPdfError::Corrupted : m_visited.Insert(id);
}

TPdfError CPdfNameTreeIterator::Find(std::string_view key)
{
    return FindValue(*this, CPdfByteString(key));
}

int CPdfNameTreeIterator::CompareKeys(const CPdfObject& a, const CPdfObject& b) const
{
    return CompareAs<CPdfByteString>(a, b);
}

TPdfError CPdfNumberTreeIterator::Find(int32_t key)
{
    return FindValue(*this, key);
}

int CPdfNumberTreeIterator::CompareKeys(const CPdfObject& a, const CPdfObject& b) const
{
    // A double holds each int32_t exactly, so no sought number is rounded, and fractional keys
    // keep their order.
    return CompareAs<double>(a, b);
}
