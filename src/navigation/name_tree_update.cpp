/*
 * Checks whether a name tree can be edited in place, and inserts, replaces, removes or looks up
 * one key in it. CSoundness walks the whole tree once and confirms what the binary searches rely
 * on, so that check comes before an update. An update then goes down from the root by the kids'
 * limits, records the node and kid taken at each level in a path, and edits the leaf at its end.
 * It comes back up the same path, writing changed nodes, dropping emptied ones, linking split ones
 * and refreshing limits, and stops at the first node left unchanged.
 */
#include "navigation/name_tree_update.h"

#include "core/strings/text.h"
#include "document/document_base.h"

namespace {

/// The pairs of a leaf, or the kids of a node, beyond which it splits in two.
constexpr size_t kMaxEntries = 32;

/// Deeper than a tree of such nodes grows.
constexpr int kMaxDepth = 32;

/// The bytes of a key or limit that is a string.
bool ReadKey(const CPdfArray& array, size_t index, std::string_view& key)
{
    CPdfByteString bytes;
    const CPdfObject* element = array.Find(index);
    if (!element || !element->IsSimple() || Failed(element->GetValueEx(bytes)))
        return false;
    key = bytes;
    return true;
}

/// A direct array under the key, or null.
CPdfArray* DirectArray(CPdfDictionary& node, std::string_view key)
{
    CPdfObject* value = node.Find(key);
    return value ? value->Array() : nullptr;
}

const CPdfArray* DirectArray(const CPdfDictionary& node, std::string_view key)
{
    const CPdfObject* value = node.Find(key);
    return value ? value->Array() : nullptr;
}

/// Walks the whole tree in key order.
class CSoundness {
public:
    explicit CSoundness(CPdfDocumentBase& document) : m_document(document) {}

    /// Gives the first and the last key below the node; `sound` turns false at the first fault.
    TPdfError Walk(const CPdfDictionary& node, int depth, std::string& first, std::string& last, bool& sound)
    {
        // A node that holds both arrays, or holds either key with something other than a direct
        // array, is unsound. A node with neither passes here, which lets a root with no entries
        // through; below the root the parent's check has already refused it.
        const CPdfArray* kids = DirectArray(node, "Kids");
        const CPdfArray* names = DirectArray(node, "Names");
        if (depth > kMaxDepth || (kids && names) || (node.Find("Kids") && !kids) || (node.Find("Names") && !names)) {
            sound = false;
            return TPdfError::None;
        }
        if (names)
            return WalkLeaf(*names, depth, first, last, sound);
        sound = !kids || kids->Size() > 0;
        for (size_t i = 0; kids && sound && i < kids->Size(); ++i) {
            CPdfObjectIdentifier id;
            CPdfDictionaryPtr kid;
            // An identifier met twice means a shared kid or a cycle. Refusing it keeps the walk
            // finite, and keeps an edit to one node from showing up in two places of the tree.
            if (Failed(kids->GetValueEx(i, id)) || m_seen.Contains(id) || Failed(m_seen.Insert(id))) {
                sound = false;
                break;
            }
            PDF_TRY(OnlyFatal(m_document.LoadDictionary(id, kid)));
            const CPdfArray* limits = kid ? DirectArray(*kid, "Limits") : nullptr;
            std::string kidFirst, kidLast;
            std::string_view low, high;
            // The two negations are equal when the kid has both arrays or neither, so exactly one
            // of them must be there.
            if (!limits || limits->Size() != 2 || !ReadKey(*limits, 0, low) || !ReadKey(*limits, 1, high) ||
                !DirectArray(*kid, "Names") == !DirectArray(*kid, "Kids")) {
                sound = false;
                break;
            }
            PDF_TRY(Walk(*kid, depth + 1, kidFirst, kidLast, sound));
            // The limits must match the keys found below byte for byte, not merely enclose them,
            // because FindLeaf chooses a kid by its limits alone.
            sound = sound && kidFirst == low && kidLast == high;
            if (i == 0)
                first = std::move(kidFirst);
            last = std::move(kidLast);
        }
        return TPdfError::None;
    }

private:
    /// Only the root may be an empty leaf.
    TPdfError WalkLeaf(const CPdfArray& names, int depth, std::string& first, std::string& last, bool& sound)
    {
        // Keys and values alternate, so an odd count means that a key has no value. An empty leaf
        // below the root would have no keys to take limits from.
        sound = names.Size() % 2 == 0 && (names.Size() > 0 || depth == 0);
        for (size_t i = 0; sound && i < names.Size(); i += 2) {
            std::string_view key;
            CPdfStringBuffer name;
            CPdfAsciiStringBuffer shortest;
            // The last key carries over from leaf to leaf, so the order is checked across the
            // whole tree and not just within one leaf. Equal keys fail too, which leaves at most
            // one entry for each name.
            if (!ReadKey(names, i, key) || Failed(names.Find(i)->GetValueEx(name)) || (m_hasKey && key <= m_lastKey)) {
                sound = false;
                break;
            }
            PDF_TRY(ConvertToTextString(name, shortest));
            // The key must equal what its decoded name converts back to. Searches compare bytes,
            // so a name stored in another spelling would not be found, and setting it would add a
            // second entry.
            sound = shortest.View() == key;
            m_lastKey = key;
            m_hasKey = true;
            if (i == 0)
                first = key;
            last = key;
        }
        return TPdfError::None;
    }

    CPdfDocumentBase& m_document;
    CPdfSet<CPdfObjectIdentifier> m_seen;
    std::string m_lastKey;
    bool m_hasKey = false;
};

/// The limits of a node: its first and last keys, or those of its first and last kids.
TPdfError ComputeLimits(CPdfDocumentBase& document, const CPdfDictionary& node, CPdfArrayPtr& limits)
{
    std::string_view low, high;
    // Declared out here because the limits read below are views into these kids, which must stay
    // loaded until the bytes are copied into the new array.
    CPdfDictionaryPtr firstKid, lastKid;
    if (const CPdfArray* names = DirectArray(node, "Names")) {
        // With a single pair the last key sits at index 0 as well, so both limits are the same
        // key.
        if (names->Size() < 2 || !ReadKey(*names, 0, low) || !ReadKey(*names, names->Size() - 2, high))
            return TPdfError::Unsupported;
    } else if (const CPdfArray* kids = DirectArray(node, "Kids"); kids && kids->Size() > 0) {
        CPdfObjectIdentifier first, last;
        PDF_TRY(kids->GetValueEx(0, first));
        PDF_TRY(kids->GetValueEx(kids->Size() - 1, last));
        PDF_TRY(document.LoadDictionary(first, firstKid));
        PDF_TRY(document.LoadDictionary(last, lastKid));
        const CPdfArray* firstLimits = DirectArray(*firstKid, "Limits");
        const CPdfArray* lastLimits = DirectArray(*lastKid, "Limits");
        if (!firstLimits || !lastLimits || !ReadKey(*firstLimits, 0, low) || !ReadKey(*lastLimits, 1, high))
            return TPdfError::Unsupported;
    } else {
        return TPdfError::Unsupported;
    }
    PDF_TRY(PdfCreate(limits));
    PDF_TRY(limits->AddValueEx(CPdfByteString(low)));
    return limits->AddValueEx(CPdfByteString(high));
}

// False also when the node has no readable limits, so that the caller writes new ones.
bool SameLimits(const CPdfDictionary& node, const CPdfArray& limits)
{
    const CPdfArray* present = DirectArray(node, "Limits");
    std::string_view a, b, c, d;
    return present && ReadKey(*present, 0, a) && ReadKey(*present, 1, b) && ReadKey(limits, 0, c) &&
           ReadKey(limits, 1, d) && a == c && b == d;
}

/// Moves the entries from `first` on into a new array.
TPdfError TakeTail(CPdfArray& entries, size_t first, CPdfArrayPtr& tail)
{
    PDF_TRY(PdfCreate(tail));
    // The tail takes hold of the entries before they are removed; the removal then runs from the
    // end, so no remaining entry shifts.
    for (size_t i = first; i < entries.Size(); ++i)
        PDF_TRY(tail->AddValueEx(entries.Find(i)));
    while (entries.Size() > first)
        PDF_TRY(entries.Remove(entries.Size() - 1));
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfNameTreeUpdate::IsSound(CPdfDocumentBase& document, const CPdfDictionary& root, bool& result)
{
    // The result counts only when no error is returned, since an error can end the walk while it
    // is still true.
    result = true;
    std::string first, last;
    return CSoundness(document).Walk(root, 0, first, last, result);
}

/// Goes down by the kids' limits, halving the kids at each level: the first kid whose upper limit is not below the
/// key, or the last.
TPdfError CPdfNameTreeUpdate::FindLeaf(std::string_view key, CPdfVector<TLevel>& path) const
{
    CPdfDictionaryPtr node;
    PDF_TRY(m_document.LoadDictionary(m_root, node));
    PDF_TRY(path.Add({m_root, std::move(node)}));
    while (const CPdfArray* kids = DirectArray(*path.Last().node, "Kids")) {
        if (path.Size() > kMaxDepth || kids->Size() == 0)
            return TPdfError::Unsupported;
        // The last kid is never compared, so a key above every limit ends there. With upper limits
        // c, f and k, the key d leads to the second kid, g to the third, and z to the third as
        // well.
        size_t low = 0, high = kids->Size() - 1;
        CPdfObjectIdentifier id;
        CPdfDictionaryPtr kid;
        while (low < high) {
            const size_t middle = (low + high) / 2;
            std::string_view upper;
            PDF_TRY(kids->GetValueEx(middle, id));
            PDF_TRY(m_document.LoadDictionary(id, kid));
            const CPdfArray* limits = DirectArray(*kid, "Limits");
            if (!limits || !ReadKey(*limits, 1, upper))
                return TPdfError::Unsupported;
            (upper < key ? low = middle + 1 : high = middle);
        }
        PDF_TRY(kids->GetValueEx(low, id));
        PDF_TRY(m_document.LoadDictionary(id, kid));
        // Set before the kid is added, since Last() then means the new level. The way back up
        // needs this index to remove the kid or to place a new one beside it.
        path.Last().kid = low;
        PDF_TRY(path.Add({id, std::move(kid)}));
    }
    return TPdfError::None;
}

TPdfError CPdfNameTreeUpdate::SearchLeaf(const CPdfArray& names, std::string_view key, size_t& pair, bool& found)
{
    // The upper end is one past the last pair, so a key greater than all others gets the pair
    // count as its place. Among a, c and e, the key d gives pair 2, which is array index 4.
    size_t low = 0, high = names.Size() / 2;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        std::string_view present;
        if (!ReadKey(names, 2 * middle, present))
            return TPdfError::Unsupported;
        (present < key ? low = middle + 1 : high = middle);
    }
    std::string_view present;
    found = low < names.Size() / 2 && ReadKey(names, 2 * low, present) && present == key;
    pair = low;
    return TPdfError::None;
}

TPdfError CPdfNameTreeUpdate::Contains(std::string_view key, bool& result) const
{
    CPdfVector<TLevel> path;
    PDF_TRY(FindLeaf(key, path));
    const CPdfArray* names = DirectArray(std::as_const(*path.Last().node), "Names");
    size_t pair = 0;
    result = false;
    return names ? SearchLeaf(*names, key, pair, result) : TPdfError::None;
}

/// A node below the root passes its second half to a new node beside it, which `added` names; the root keeps its
/// object and hands both halves to new kids.
TPdfError CPdfNameTreeUpdate::SplitIfFull(CPdfVector<TLevel>& path, size_t level,
                                          std::optional<CPdfObjectIdentifier>& added, bool& split)
{
    CPdfDictionary& node = *path[level].node;
    const std::string_view key = DirectArray(node, "Names") ? "Names" : "Kids";
    CPdfArray& entries = *DirectArray(node, key);
    const size_t width = key == "Names" ? 2 : 1;
    // A pair takes two array entries, so a leaf splits at 33 pairs, or 66 entries: 16 pairs stay
    // and 17 move. A larger leaf is halved only once per change, so 100 pairs become 50 and 50.
    if (entries.Size() <= kMaxEntries * width)
        return TPdfError::None;

    split = true;
    // Dividing by the width before halving keeps the cut on a pair boundary, so no key is parted
    // from its value.
    const size_t half = entries.Size() / width / 2 * width;
    CPdfArrayPtr tail;
    PDF_TRY(TakeTail(entries, half, tail));
    const auto addNode = [&](CPdfArray& held, CPdfObjectIdentifier& id) {
        CPdfDictionaryPtr kid;
        CPdfArrayPtr limits;
        PDF_TRY(PdfCreate(kid));
        PDF_TRY(kid->SetValueEx(key, &held));
        PDF_TRY(ComputeLimits(m_document, *kid, limits));
        PDF_TRY(kid->SetValueEx("Limits", limits));
        return m_document.AddObject(*kid, id);
    };
    CPdfObjectIdentifier second;
    PDF_TRY(addNode(*tail, second));
    if (level > 0) {
        added = second;
        return TPdfError::None;
    }
    CPdfObjectIdentifier first;
    // The node's own array goes to the first kid before the key is removed below, while the node
    // still holds it. All leaves move one level down together.
    PDF_TRY(addNode(entries, first));
    CPdfArrayPtr kids;
    PDF_TRY(PdfCreate(kids));
    PDF_TRY(kids->AddValueEx(first));
    PDF_TRY(kids->AddValueEx(second));
    PDF_TRY(node.Remove(key));
    return node.SetValueEx("Kids", kids);
}

TPdfError CPdfNameTreeUpdate::Set(std::string_view key, CPdfObject* value)
{
    CPdfVector<TLevel> path;
    PDF_TRY(FindLeaf(key, path));
    CPdfDictionary& leaf = *path.Last().node;
    CPdfArray* names = DirectArray(leaf, "Names");
    if (!names) {
        if (path.Size() > 1 || leaf.Find("Names"))
            return TPdfError::Unsupported;
        CPdfArrayPtr empty;
        PDF_TRY(PdfCreate(empty));
        PDF_TRY(leaf.SetValueEx("Names", empty));
        names = DirectArray(leaf, "Names");
    }

    size_t low = 0;
    bool isPresent = false;
    PDF_TRY(SearchLeaf(*names, key, low, isPresent));
    if (!value && !isPresent)
        return TPdfError::None;
    if (!value) {
        // Removing the key moves its value into the same index, so the second call takes out the
        // value.
        PDF_TRY(names->Remove(2 * low));
        PDF_TRY(names->Remove(2 * low));
    } else if (isPresent) {
        PDF_TRY(names->SetValueEx(2 * low + 1, value));
    } else {
        PDF_TRY(names->InsertValueEx(2 * low, CPdfByteString(key)));
        PDF_TRY(names->InsertValueEx(2 * low + 1, value));
    }

    // Upwards from the leaf, as far as a node changes: a kid that was emptied leaves its parent, one that split
    // gives it a new kid, and one whose limits moved may move the parent's.
    bool isEmptied = false;
    std::optional<CPdfObjectIdentifier> added;
    // Going upwards matters: a node's limits are computed from its kids' stored limits, so the
    // kids have to be written first.
    for (size_t level = path.Size(); level-- > 0;) {
        TLevel& current = path[level];
        bool isChanged = level + 1 == path.Size();
        if (CPdfArray* kids = level + 1 < path.Size() ? DirectArray(*current.node, "Kids") : nullptr) {
            if (isEmptied)
                PDF_TRY(kids->Remove(current.kid));
            // A split kid at index 3 gets its new neighbour at index 4, which keeps the kids in
            // key order. An emptied kid never brings one, because its level is left before the
            // split.
            if (added)
                PDF_TRY(kids->InsertValueEx(current.kid + !isEmptied, *added));
            isChanged = isEmptied || added;
            // A root that has lost its last kid turns back into an empty leaf, the one place where
            // an empty leaf is sound, and the next insertion finds its array there.
            if (kids->Size() == 0 && level == 0) {
                PDF_TRY(current.node->Remove("Kids"));
                CPdfArrayPtr empty;
                PDF_TRY(PdfCreate(empty));
                PDF_TRY(current.node->SetValueEx("Names", empty));
            }
        }
        const CPdfArray* entries = DirectArray(*current.node, "Names");
        entries = entries ? entries : DirectArray(*current.node, "Kids");
        // This can climb: a node whose only kid was emptied is empty itself and leaves its own
        // parent in turn.
        isEmptied = level > 0 && entries && entries->Size() == 0;
        added = std::nullopt;
        if (isEmptied)
            continue;  // Its parent lets go of it.
        PDF_TRY(SplitIfFull(path, level, added, isChanged));
        // The root carries no limits. Below it they are computed after the split, so they cover
        // only the half that stayed.
        if (level > 0) {
            CPdfArrayPtr limits;
            PDF_TRY(ComputeLimits(m_document, *current.node, limits));
            if (!SameLimits(*current.node, *limits)) {
                PDF_TRY(current.node->SetValueEx("Limits", limits));
                isChanged = true;
            }
        }
        // With the same kids and the same limits, nothing above this node can differ, so the
        // remaining levels need no write.
        if (!isChanged)
            return TPdfError::None;
        PDF_TRY(m_document.SetObject(current.id, *current.node));
    }
    return TPdfError::None;
}
