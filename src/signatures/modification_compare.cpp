// The comparison of values, dictionaries, arrays, streams and name trees between the signed revision (older) and the
// current document (newer). A difference is recorded as a pending change that the calling step names.

#include "signatures/modification_detector.h"

#include "core/objects/tree_iterator.h"
#include "document/document_base.h"
#include "signatures/modification_inheritance.h"
#include "signatures/modification_reader.h"

#include <algorithm>
#include <cmath>

using TMode = CPdfModificationDetector::TMode;
using TReason = CPdfMDResult::TReason;

/// Counts the nesting of compared values, and refuses what would go deeper than the detector allows.
class CPdfModificationDetector::CDepth {
public:
    // The counter belongs to the detector and is held by reference, so nested CompareValues calls
    // add up in it. The destructor takes the level back on each way out, early PDF_TRY returns
    // included. Copying is deleted because a copy would decrement once more than was counted.
    explicit CDepth(uint32_t& depth) : m_depth(depth) { ++m_depth; }
    ~CDepth() { --m_depth; }
    CDepth(const CDepth&) = delete;
    CDepth& operator=(const CDepth&) = delete;

    // The current level is already counted, so kMaxDepth itself still passes. With a limit of 3,
    // three nested guards pass and the fourth is refused.
    bool IsTooDeep() const { return m_depth > kMaxDepth; }

private:
    uint32_t& m_depth;
};

namespace {

/// How the values of a listed key are read, from the mode of their dictionary.
TMode ModeForKey(TMode parent, std::string_view key)
{
    // The modes form a chain through a permissions dictionary. Under Perms an entry is read as
    // Signature, its "Reference" key as References, CompareArrays turns that into Reference for
    // the elements, and "DigestValue" in such an element is read as DigestValue. A key that is not
    // named here falls back to Plain.
    switch (parent) {
    case TMode::Perms: return TMode::Signature;
    case TMode::Signature:
        return key == "Reference" ? TMode::References : key == "Contents" ? TMode::SignatureContents : TMode::Plain;
    case TMode::Reference: return key == "DigestValue" ? TMode::DigestValue : TMode::Plain;
    default: return TMode::Plain;
    }
}

/// A text string compares by its characters, whatever its encoding.
TPdfError EqualStrings(const CPdfObject& older, const CPdfObject& newer, bool& equal)
{
    CPdfByteString a;
    CPdfByteString b;
    PDF_TRY(older.GetValueEx(a));
    PDF_TRY(newer.GetValueEx(b));
    CPdfStringBuffer textA;
    CPdfStringBuffer textB;
    PDF_TRY(textA.SetPdfTextString(a));
    PDF_TRY(textB.SetPdfTextString(b));
    equal = textA == textB.View();
    return TPdfError::None;
}

// The older type picks the way of reading, so the caller must have checked that the types match or
// that both are numbers. Integers and reals share one branch: Integer 1 and Real 1.0 both read as
// the double 1 and are equal.
TPdfError EqualSimple(const CPdfObject& older, const CPdfObject& newer, bool& equal)
{
    switch (older.Type()) {
    case CPdfObject::TType::Name: {
        CPdfName a;
        CPdfName b;
        PDF_TRY(older.GetValueEx(a));
        PDF_TRY(newer.GetValueEx(b));
        equal = a == b;
        return TPdfError::None;
    }
    case CPdfObject::TType::String: return EqualStrings(older, newer, equal);
    case CPdfObject::TType::Integer:
    case CPdfObject::TType::Real: {
        double a = 0;
        double b = 0;
        PDF_TRY(older.GetValueEx(a));
        PDF_TRY(newer.GetValueEx(b));
        equal = a == b;  // A NaN differs from everything.
        return TPdfError::None;
    }
    case CPdfObject::TType::Boolean: {
        bool a = false;
        bool b = false;
        PDF_TRY(older.GetValueEx(a));
        PDF_TRY(newer.GetValueEx(b));
        equal = a == b;
        return TPdfError::None;
    }
    default: return TPdfError::Unexpected;
    }
}

// A missing Type gives an empty name, which matches none of the special types, so such a
// dictionary is compared entry by entry.
CPdfName TypeName(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    return dictionary.GetValueOr("Type", CPdfName(), resolver);
}

}  // namespace

TPdfError CPdfModificationDetector::CompareValues(const CPdfObject* older, const CPdfObject* newer, TMode mode)
{
    // Nested values come back through this method, so a cancellation takes effect in the middle of
    // a large structure too.
    if (m_signal && m_signal->IsCancelled())
        return TPdfError::Canceled;
    const CDepth depth(m_depth);
    if (depth.IsTooDeep())
        return TPdfError::StackOverflow;
    if (!older || !newer)
        return CompareAbsent(older, newer);
    if (AlreadyCompared(older, newer))
        return TPdfError::None;
    // The pair is marked before its content is looked at, which ends reference cycles: when A
    // leads to B and B back to A, the second visit to A returns at once. Direct values have no
    // identifier and are compared each time they are met.
    PDF_TRY(MarkCompared(older, newer));
    // Load replaces older and newer with the values they lead to. The stored references are kept
    // because the identifiers are still needed below, for the storage check and for deferring
    // pages.
    const CPdfObject* olderStored = older;
    const CPdfObject* newerStored = newer;

    // Data affects no reading, so objects load as Plain. The original mode is still handed to
    // CompareLoaded, because a catalog reached in Data mode is compared differently.
    const TMode read = mode == TMode::Data ? TMode::Plain : mode;
    TLoaded olderLoaded;
    TLoaded newerLoaded;
    // Both sides are loaded before either error is looked at, so that a failure on both can be
    // told from a failure on one. The two holders keep the loaded objects alive until the
    // comparison returns.
    const TPdfError olderError = Load(Older(), older, read, olderLoaded, older);
    const TPdfError newerError = Load(Newer(), newer, read, newerLoaded, newer);
    PDF_TRY(OnlyFatal(olderError));
    PDF_TRY(OnlyFatal(newerError));
    // An object that does not read, a stream whose Length misses its end say, is read by others their own way: it is
    // the signed one only where the file still stores it at the same place.
    if (Failed(olderError) || Failed(newerError))
        return Failed(olderError) && Failed(newerError) &&
                       IsStoredAlike(ReferenceOf(olderStored), ReferenceOf(newerStored))
                   ? TPdfError::None
                   : Report(TReason::Pending);
    // A reference may lead to no value at all. Two such sides are equal, while one alone is a
    // change.
    if (!older || !newer)
        return older == newer ? TPdfError::None : Report(TReason::Pending);
    // Readers are set only when a value was loaded through a reference, so a deferred pair has
    // identifiers on both sides. Its mark is taken back from the same set that MarkCompared chose;
    // otherwise the later comparison of the page would find it already done and skip it.
    if (olderLoaded.reader && newerLoaded.reader && DefersPage(*older, *newer)) {
        const TPair pair{ReferenceOf(olderStored), ReferenceOf(newerStored)};
        (m_partial ? m_partlyCompared : m_compared).Remove(pair);
        return m_deferredPages.Add(pair);
    }
    return CompareLoaded(*older, *newer, olderLoaded.reader, newerLoaded.reader, mode);
}

TPdfError CPdfModificationDetector::CompareLoaded(const CPdfObject& older, const CPdfObject& newer,
                                                  const CPdfIndirectObject* olderReader,
                                                  const CPdfIndirectObject* newerReader, TMode mode)
{
    // A number is the same number whether it is written as an integer or as a real.
    const auto isNumber = [](const CPdfObject& value) {
        return value.Type() == CPdfObject::TType::Integer || value.Type() == CPdfObject::TType::Real;
    };
    if (older.Type() != newer.Type() && !(isNumber(older) && isNumber(newer)))
        return Report(TReason::Pending);
    // Both sides read from one place: a value equals itself, and only what its references reach may differ.
    if (&older == &newer && older.IsSimple() && !older.IsReference())
        return TPdfError::None;
    // Only Plain mode compares stream data. In the other modes a stream is compared by its
    // dictionary alone. In Plain mode a stream against a bare dictionary is a change even if all
    // entries agree.
    const TMode read = mode == TMode::Data ? TMode::Plain : mode;
    const bool olderStream = olderReader && olderReader->IsStream();
    const bool newerStream = newerReader && newerReader->IsStream();
    if (read == TMode::Plain && (olderStream || newerStream))
        return olderStream && newerStream ? CompareStreams(*olderReader, *newerReader, read) : Report(TReason::Pending);
    switch (older.Type()) {
    case CPdfObject::TType::Dictionary: return CompareDictionaries(older.Dictionary(), newer.Dictionary(), mode);
    case CPdfObject::TType::Array: return CompareArrays(older.Array(), newer.Array(), read);
    // Load has already followed one reference, so a reference found here is an object whose whole
    // value is another reference. It is not followed further.
    case CPdfObject::TType::Reference: return TPdfError::Unexpected;
    default: {
        bool equal = false;
        PDF_TRY(EqualSimple(older, newer, equal));
        return equal ? TPdfError::None : Report(TReason::Pending);
    }
    }
}

TPdfError CPdfModificationDetector::CompareDictionaries(const CPdfDictionary* older, const CPdfDictionary* newer,
                                                        TMode mode)
{
    if (!older || !newer)
        return CompareAbsent(older, newer);
    // The older dictionary's Type alone picks the rule. A different Type on the newer side still
    // shows up in CompareEntries, where Type is an entry like the others.
    CPdfResolver resolver(Older());
    const CPdfName type = TypeName(*older, resolver);
    // The document and its pages are judged by their own rules, wherever they are reached from.
    const CPartial full(*this, m_partial && type != "Catalog" && type != "Pages" && type != "Page");
    // This is where Data mode is told from Plain: it becomes the flag passed to CompareDocuments.
    if (type == "Catalog")
        return CompareDocuments(mode == TMode::Data);
    if (type == "Pages")
        return ComparePageList(older, newer, TMode::Plain);
    if (type == "Page")
        return ComparePage(older, newer, TMode::Plain);
    if (type == "OBJR")
        return CompareObjectReferences(*older, *newer, mode);
    return CompareEntries(*older, *newer, mode);
}

/// A tag that names an annotation or an object on a page names the same one; what that object holds is judged where
/// it is shown, so that a filled field is no change of the tags.
TPdfError CPdfModificationDetector::CompareObjectReferences(const CPdfDictionary& older, const CPdfDictionary& newer,
                                                            TMode mode)
{
    if (older.Size() != newer.Size())
        return Report(TReason::Pending);
    // Only "Obj" and "Pg" are compared as references. Going through CompareValues would follow
    // them into the annotation or the page and compare its content here.
    for (const auto& [key, value] : older) {
        const CPdfObject* current = newer.Find(key);
        PDF_TRY(key == "Obj" || key == "Pg" ? CompareReferences(value, current, mode)
                                            : CompareValues(value, current, mode));
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareEntries(const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode)
{
    // Equal sizes let the loop walk the older keys only. With {A, B} against {A, C} both sizes are
    // 2, but B is not found in the newer dictionary and reaches CompareValues as null, so an
    // exchanged key does not slip through.
    if (older.Size() != newer.Size())
        return Report(TReason::Pending);
    // Data holds for the outermost dictionary only. Entries are compared as Plain, so a catalog
    // reached through one of them is not taken as the starting point.
    const TMode read = mode == TMode::Data ? TMode::Plain : mode;
    for (const auto& [key, value] : older) {
        PDF_TRY(CompareValues(value, newer.Find(key), read));
        // One pending change is enough for the calling step, which gives it its reason. Further
        // entries could only overwrite the same record.
        if (HasPendingChange())
            break;
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareArrays(const CPdfArray* older, const CPdfArray* newer, TMode mode)
{
    if (!older || !newer)
        return CompareAbsent(older, newer);
    // Order counts in an array: [1 2] and [2 1] have the same size, but index 0 compares 1 with 2
    // and reports a change.
    if (older->Size() != newer->Size())
        return Report(TReason::Pending);
    const TMode elements = mode == TMode::References ? TMode::Reference : TMode::Plain;
    for (size_t i = 0; i < older->Size(); ++i) {
        PDF_TRY(CompareValues(older->Find(i), newer->Find(i), elements));
        if (HasPendingChange())
            break;
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareStreams(const CPdfIndirectObject& older, const CPdfIndirectObject& newer,
                                                   TMode mode)
{
    const CPdfDictionary* olderDictionary = older.Dictionary();
    const CPdfDictionary* newerDictionary = newer.Dictionary();
    if (!olderDictionary || !newerDictionary)
        return TPdfError::Unexpected;
    for (const std::string_view external : {"F", "FFilter", "FDecodeParms"})
        if (olderDictionary->Find(external) || newerDictionary->Find(external))
            return TPdfError::NotImplemented;  // Data in another file cannot be digested.
    // Every entry counts: the Resources, BBox, Matrix, OC or Decode of a stream change what its bytes show.
    PDF_TRY(CompareEntries(*olderDictionary, *newerDictionary, mode));
    // Data is looked at only when the dictionaries agree, as a pending change already settles the
    // result.
    if (HasPendingChange())
        return TPdfError::None;
    // Plain mode always reads streams digested. A digest that never finished is data that did not read, which is the
    // signed data only where it is still stored at the same place.
    const auto a = static_cast<const CPdfDigestedObject&>(older).Digest();
    const auto b = static_cast<const CPdfDigestedObject&>(newer).Digest();
    // Two empty digests would pass as equal ranges, so an empty one on either side is handled
    // first and never reaches the byte comparison.
    const bool unread = a.empty() || b.empty();
    if (unread ? !IsStoredAlike(older.Id(), newer.Id()) : !std::ranges::equal(a, b))
        return Report(TReason::Pending);
    return TPdfError::None;
}

// Incremental updates append to a PDF file, so an untouched object keeps its offset and a
// rewritten one gets a new one. The same identifier at offset 1200 in both documents is stored
// alike, at 1200 and 9000 it is not. Number 0 stands for a direct value, which has no place of its
// own to look up, and a failed lookup counts as not alike.
bool CPdfModificationDetector::IsStoredAlike(CPdfObjectIdentifier older, CPdfObjectIdentifier newer) const
{
    uint64_t olderOffset = 0;
    uint64_t newerOffset = 0;
    return older.number != 0 && older == newer && Older().FindStoredOffset(older, olderOffset) &&
           Newer().FindStoredOffset(newer, newerOffset) && olderOffset == newerOffset;
}

// Only the listed keys are looked at, so a difference under another key is not reported here. The
// list therefore decides what counts as a change. A listed key missing on one or both sides goes
// through CompareValues to CompareAbsent.
TPdfError CPdfModificationDetector::CompareKeys(const CPdfDictionary* older, const CPdfDictionary* newer,
                                                std::span<const std::string_view> keys, TMode mode)
{
    if (!older || !newer)
        return CompareAbsent(older, newer);
    for (const std::string_view key : keys) {
        PDF_TRY(CompareValues(older->Find(key), newer->Find(key), ModeForKey(mode, key)));
        if (HasPendingChange())
            break;
    }
    return TPdfError::None;
}

// When the pair was compared before, isNew stays false and both values stay null, so callers must
// test isNew first; otherwise a finished pair looks like two missing values. The holders in the
// pair own what was loaded and must live as long as the value pointers are used.
TPdfError CPdfModificationDetector::ResolveValues(const CPdfObject* older, const CPdfObject* newer, TMode mode,
                                                  TValuePair& pair)
{
    if (AlreadyCompared(older, newer))
        return TPdfError::None;
    PDF_TRY(MarkCompared(older, newer));
    pair.isNew = true;
    const TPdfError olderError = Load(Older(), older, mode, pair.olderHolder, pair.older);
    const TPdfError newerError = Load(Newer(), newer, mode, pair.newerHolder, pair.newer);
    PDF_TRY(OnlyFatal(olderError));
    PDF_TRY(OnlyFatal(newerError));
    // Load first sets its result to the unresolved reference and replaces it only on success.
    // After a failure the pointer would still name that reference, so it is cleared and the
    // callers see a missing value.
    if (Failed(olderError))
        pair.older = nullptr;
    if (Failed(newerError))
        pair.newer = nullptr;
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::ResolvePair(const CPdfObject* older, const CPdfObject* newer, TMode mode,
                                                TDictionaryPair& pair)
{
    TValuePair values;
    PDF_TRY(ResolveValues(older, newer, mode, values));
    // The dictionaries live inside the loaded objects, so the holders must move along with the
    // pointers. Left in the local pair, they would be released on return and the pointers would
    // dangle.
    pair.olderHolder = std::move(values.olderHolder);
    pair.newerHolder = std::move(values.newerHolder);
    // A value that has no dictionary arrives as null, the same as a missing one.
    pair.older = values.older ? values.older->Dictionary() : nullptr;
    pair.newer = values.newer ? values.newer->Dictionary() : nullptr;
    pair.isNew = values.isNew;
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareSubDictionaryKeys(const CPdfDictionary& older, const CPdfDictionary& newer,
                                                             std::string_view key,
                                                             std::span<const std::string_view> keys, TMode mode)
{
    // Only some keys are compared here, so the pair must not count as compared in full. Marked
    // that way, its other keys would be skipped by a later full comparison.
    const CPartial partial(*this);
    TDictionaryPair pair;
    PDF_TRY(ResolvePair(older.Find(key), newer.Find(key), mode, pair));
    if (!pair.isNew)
        return TPdfError::None;
    if (!pair.older || !pair.newer)
        return CompareAbsent(pair.older, pair.newer);
    for (const std::string_view listed : keys) {
        PDF_TRY(CompareValues(pair.older->Find(listed), pair.newer->Find(listed), ModeForKey(mode, listed)));
        if (HasPendingChange())
            break;
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareEntry(const CPdfDictionary& older, const CPdfDictionary& newer,
                                                 std::string_view key, TDictionaryCompare compare, TMode mode)
{
    // The local pair keeps both dictionaries alive while the passed method runs. That method gets
    // null for a side that is missing or holds no dictionary, and has to handle it.
    TDictionaryPair pair;
    PDF_TRY(ResolvePair(older.Find(key), newer.Find(key), mode, pair));
    return pair.isNew ? (this->*compare)(pair.older, pair.newer, mode) : TPdfError::None;
}

TPdfError CPdfModificationDetector::CInheritance::Lookup(std::string_view key, const CPdfObject*& value,
                                                         CPdfObjectIdentifier* owner)
{
    // Parents are loaded only when a key is missing below them: a page rarely inherits, and its tree may be large.
    value = m_dictionary.Find(key);
    CPdfObjectIdentifier holder = m_id;
    // The index walks the parents loaded so far and fetches one more only when it runs past them.
    // With two parents loaded and the key held by the third, 0 and 1 miss, 2 equals the size,
    // LoadParent appends a node, and the value is found there with that node as holder.
    for (size_t i = 0; !value; ++i) {
        if (i == m_parents.Size()) {
            bool loaded = false;
            PDF_TRY(LoadParent(loaded));
            // The end of the chain is no error: value stays null and owner is not written, so
            // callers must test value before they use owner.
            if (!loaded)
                return TPdfError::None;
        }
        value = m_parents[i].dictionary->Find(key);
        holder = m_parents[i].id;
    }
    if (owner)
        *owner = holder;
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CInheritance::LoadParent(bool& loaded)
{
    loaded = false;
    if (m_chainEnded || m_parents.Size() >= kMaxParents)
        return TPdfError::None;
    const CPdfDictionary& node = m_parents.IsEmpty() ? m_dictionary : *m_parents.Last().dictionary;
    CPdfObjectIdentifier id;
    // The chain counts as ended until a parent has really been added. Each early return below thus
    // leaves it ended, and later lookups do not try the same broken or missing parent again.
    m_chainEnded = true;
    // The visited identifiers stop a looping chain: when A names B and B names A again, the second
    // A ends it.
    if (Failed(FieldParent(node, m_lastId, m_adopted, id)) || m_visited.Contains(id))
        return TPdfError::None;
    m_lastId = id;
    PDF_TRY(m_visited.Insert(id));
    const CPdfObject* parent = nullptr;
    if (const auto* cached = m_cache.Find(id)) {
        parent = *cached;
    } else {
        const TPdfError error = m_resolver.LoadValue(id, parent);
        PDF_TRY(OnlyFatal(error));
        if (Failed(error))
            return TPdfError::None;
        // The cache takes its own reference to the loaded value, so a tree node shared by many
        // children is loaded once.
        PDF_TRY(m_cache.SetEx(id, PdfRetain(parent)));
    }
    if (!parent->Dictionary())
        return TPdfError::None;
    PDF_TRY(m_parents.Add({parent->Dictionary(), id}));
    m_chainEnded = false;
    loaded = true;
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareInherited(CInheritance& older, CInheritance& newer, std::string_view key,
                                                     TValueCompare compare, TMode mode)
{
    // Each side searches its own chain, so where the value is stored does not matter. A value held
    // by the page in the older document and by its parent in the newer one is no change as long as
    // the values compare equal.
    const CPdfObject* olderValue = nullptr;
    const CPdfObject* newerValue = nullptr;
    PDF_TRY(older.Lookup(key, olderValue));
    PDF_TRY(newer.Lookup(key, newerValue));
    TValuePair pair;
    PDF_TRY(ResolveValues(olderValue, newerValue, mode, pair));
    if (!pair.isNew)
        return TPdfError::None;
    // A loaded stream is compared by its dictionary's entries only.
    return (this->*compare)(pair.older, pair.newer, mode);
}

TPdfError CPdfModificationDetector::CompareInheritedEntry(CInheritance& older, CInheritance& newer,
                                                          std::string_view key, TDictionaryCompare compare, TMode mode)
{
    const CPdfObject* olderValue = nullptr;
    const CPdfObject* newerValue = nullptr;
    PDF_TRY(older.Lookup(key, olderValue));
    PDF_TRY(newer.Lookup(key, newerValue));
    TDictionaryPair pair;
    PDF_TRY(ResolvePair(olderValue, newerValue, mode, pair));
    return pair.isNew ? (this->*compare)(pair.older, pair.newer, mode) : TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareNameTree(const CPdfDictionary* older, const CPdfDictionary* newer,
                                                    TMode mode)
{
    if (!older || !newer)
        return CompareAbsent(older, newer);
    // Entries are compared by key and not by tree node, so a tree whose nodes were split or
    // rearranged is equal if it holds the same names and values. Each iterator works on its own
    // document, because the same object number may hold different content in the two.
    CPdfNameTreeIterator olderEntries(&Older(), *older);
    CPdfNameTreeIterator newerEntries(&Newer(), *newer);
    size_t count = 0;
    // NotFound is the regular end of the iteration, which is why it is tested in the loop
    // condition and other errors go through PDF_TRY.
    for (TPdfError error = olderEntries.Next(); error != TPdfError::NotFound; error = olderEntries.Next()) {
        PDF_TRY(error);
        ++count;
        const TPdfError found = newerEntries.Find(*olderEntries.Key());
        if (found == TPdfError::NotFound)
            return Report(TReason::Pending);
        PDF_TRY(found);
        if (!olderEntries.Value() || !newerEntries.Value())
            return TPdfError::Unexpected;
        PDF_TRY(CompareValues(olderEntries.Value(), newerEntries.Value(), mode));
        if (HasPendingChange())
            return TPdfError::None;
    }
    // The searches above have moved this iterator, so it has to start over before its entries are
    // counted.
    newerEntries.Reset();
    size_t newerCount = 0;
    for (TPdfError error = newerEntries.Next(); error != TPdfError::NotFound; error = newerEntries.Next()) {
        PDF_TRY(error);
        ++newerCount;
    }
    // Each older name was found in the newer tree, so only additions remain to be detected. With a
    // and b against a, b and c the loop above passes, and the counts 2 and 3 reveal the added
    // name.
    return newerCount == count ? TPdfError::None : Report(TReason::Pending);
}
