// The comparison of the annotations of two pages. Annotations pair up by object identifier. A widget stands for its
// form field: value changes are told apart from other changes, and signature fields have rules of their own, so that
// filling in, signing and clearing can be judged against the permissions and the field locks. The form's fields that
// no widget shows are compared here too.

#include "signatures/modification_detector.h"

#include "core/files/file.h"
#include "core/objects/indirect_object.h"
#include "core/parsing/parser.h"
#include "core/scope.h"
#include "document/document_base.h"
#include "signatures/capability_names.h"
#include "signatures/modification_inheritance.h"
#include "signatures/modification_reader.h"
#include "signatures/signature.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

using TMode = CPdfModificationDetector::TMode;
using TReason = CPdfMDResult::TReason;

namespace {

/// What a form field holds as its value: the value, its rich text and the chosen items of a list.
constexpr std::string_view kValueKeys[] = {"V", "RV", "I"};

/// The field flag that signing sets.
constexpr int32_t kReadOnly = 1;

/// The annotation flags that locking a signed field sets; gaining them is no change.
constexpr int32_t kLockFlags = 128 | 512;

/// How deep a field's fully qualified name is followed up its parents.
constexpr size_t kMaxNameDepth = 64;

/// An element of an annotation list, which must be a reference.
TPdfError ElementId(const CPdfObject* element, CPdfObjectIdentifier& id)
{
    if (!element)
        return TPdfError::NotFound;
    return element->IsReference() ? element->GetValueEx(id) : TPdfError::InvalidArgument;
}

/// The annotations of the newer list that no older one has paired with yet. An identifier that the list holds twice
/// pairs twice, its first remaining occurrence first.
class CUnpaired {
public:
    TPdfError Init(const CPdfArray& list)
    {
        for (size_t i = 0; i < list.Size(); ++i) {
            CPdfObjectIdentifier id;
            PDF_TRY(ElementId(list.Find(i), id));
            PDF_TRY(m_ids.Add(id));
        }
        PDF_TRY(m_paired.SetSize(m_ids.Size()));
        PDF_TRY(m_taken.SetSize(m_ids.Size()));
        PDF_TRY(m_order.SetSize(m_ids.Size()));
        for (size_t i = 0; i < m_order.Size(); ++i)
            m_order[i] = i;
        std::ranges::stable_sort(m_order, {}, [this](size_t i) { return m_ids[i]; });
        return TPdfError::None;
    }

    /// Pairs the first remaining occurrence, and answers its position in the list; none when none remains.
    std::optional<size_t> Pair(CPdfObjectIdentifier id)
    {
        const size_t group = Group(id);
        if (!Remains(group, id))
            return std::nullopt;
        const size_t position = m_order[group + m_taken[group]];
        m_paired[position] = true;
        ++m_taken[group];
        return position;
    }

    bool Holds(CPdfObjectIdentifier id) const { return Remains(Group(id), id); }

    /// In the order of the list.
    template <typename Visit>
    TPdfError ForEach(Visit&& visit) const
    {
        for (size_t i = 0; i < m_ids.Size(); ++i)
            if (!m_paired[i])
                PDF_TRY(visit(m_ids[i]));
        return TPdfError::None;
    }

private:
    /// Where the occurrences of the identifier begin in the sorted order.
    size_t Group(CPdfObjectIdentifier id) const
    {
        return size_t(std::ranges::lower_bound(m_order, id, {}, [this](size_t i) { return m_ids[i]; }) -
                      m_order.begin());
    }
    bool Remains(size_t group, CPdfObjectIdentifier id) const
    {
        return group < m_order.Size() && group + m_taken[group] < m_order.Size() &&
               m_ids[m_order[group + m_taken[group]]] == id;
    }

    CPdfVector<CPdfObjectIdentifier> m_ids;
    CPdfVector<size_t> m_order;  ///< Positions in the list, by identifier and then position.
    CPdfVector<size_t> m_taken;  ///< At the start of each identifier's group: how many of it are paired.
    CPdfVector<bool> m_paired;   ///< By position in the list.
};

/// Whether a signature dictionary stands for signing the field: a known kind, and byte ranges that sign the file around
/// its value as a signature's must, the same test that the signature's own validation makes. Its value must lie
/// after the signed revision, where no revision before holds it, and its ranges must sign the revision that added
/// the field: a field that shows an earlier signature's dictionary, or a later one's that was signed before the
/// field was there, signs nothing. Last, the value must verify over its ranges: random bytes, or a signature that
/// anyone may copy from elsewhere, sign nothing, whoever their signer claims to be; whether a signer that verifies is
/// trusted is judged in that signature's own verdict. One without all of this is a new field's value like any other,
/// whatever it shows. The dictionary is read with its value as stored; `sections` keeps the update sections read for
/// the revisions, and `shared` the values verified, when a validation shares them. A real value answers where its
/// Contents lie in the file and the size of the revision that it signs.
TPdfError IsSignatureValue(CPdfDocumentBase& document, const CPdfDictionary& signature, uint64_t signedRevisionSize,
                           CPdfObjectIdentifier field, CPdfXRefSections& sections, CPdfComparedObjects* shared,
                           const IPdfCancellationSignal* signal, bool& real, uint64_t& contentsAt, uint64_t& signedSize)
{
    real = false;
    CPdfResolver resolver(document);
    const auto subFilter = CPdfSignatureCapabilities::TSubFilter(
        PdfSubFilterFromName(signature.GetValueOr("SubFilter", CPdfName(), resolver)));
    if (subFilter == 0)
        return TPdfError::None;
    const CPdfArray* ranges = signature.GetValueOr("ByteRange", static_cast<const CPdfArray*>(nullptr), resolver);
    CPdfVector<int64_t> offsets;
    constexpr double kLimit = 9007199254740992.0;  // 2^53: beyond it a real is no exact offset.
    for (size_t i = 0; ranges && i < ranges->Size(); ++i) {
        const double offset = ranges->GetValueOr(i, -1.0, resolver);
        if (!(offset >= 0 && offset < kLimit) || offset != std::floor(offset))
            return TPdfError::None;
        PDF_TRY(offsets.Add(int64_t(offset)));
    }
    const CPdfByteString contents = signature.GetValueOr("Contents", CPdfByteString(), resolver);
    CPdfFilePtr file;
    if (contents.empty() || Failed(document.GetFile(CPdfFile::TFlags::Read, file)))
        return TPdfError::None;
    PDF_TRY(
        PdfAreSignedRangesSound(*file, {offsets.begin(), offsets.end()}, AsBytes(std::string_view(contents)), real));
    if (!real)
        return TPdfError::None;
    // Sound ranges are two, from the start of the file; both offsets lie below 2^53.
    contentsAt = uint64_t(offsets[1]);
    signedSize = uint64_t(offsets[2] + offsets[3]);
    real = contentsAt >= signedRevisionSize;
    if (!real)
        return TPdfError::None;
    CPdfXRefs revision;
    const TPdfError loaded = revision.LoadChain(*file, signedSize, &sections);
    PDF_TRY(OnlyFatal(loaded));
    real = Succeeded(loaded) && revision.Find(field);
    if (!real)
        return TPdfError::None;
    const TPdfBytes value = AsBytes(std::string_view(contents));
    const std::span<const int64_t> signedRanges{offsets.begin(), offsets.end()};
    const TPdfError verified =
        shared ? shared->IsValueIntact(*file, signedRanges, subFilter, value, signal, real)
               : CPdfSignatureValue::VerifyIntegrity(subFilter, value, *file, signedRanges, signal, real);
    PDF_TRY(OnlyFatal(verified));
    real = real && Succeeded(verified);
    return TPdfError::None;
}

}  // namespace

struct CPdfModificationDetector::TAnnotation {
    TLoaded reader;
    const CPdfDictionary* dictionary = nullptr;
    bool isWidget = false;
    bool isPopup = false;
    bool isVisible = false;
};

TPdfError CPdfModificationDetector::LoadAnnotation(CPdfDocumentBase& document, CPdfObjectIdentifier id,
                                                   TAnnotation& annotation)
{
    // Read as the signature-object reader reads the entries of a Perms dictionary: strings decrypted.
    PDF_TRY(LoadObject(document, id, TMode::Perms, annotation.reader));
    annotation.dictionary = annotation.reader.reader->Dictionary();
    if (!annotation.dictionary)
        return TPdfError::Unexpected;
    CPdfResolver resolver(document);
    CPdfName subtype;
    PDF_TRY(annotation.dictionary->GetValueEx("Subtype", subtype, resolver));
    const CPdfArray* rect = nullptr;
    PDF_TRY(annotation.dictionary->GetValueEx("Rect", rect, resolver));
    if (rect->Size() != 4)
        return TPdfError::InvalidArgument;
    double corners[4] = {};
    for (size_t i = 0; i < 4; ++i)
        PDF_TRY(rect->GetValueEx(i, corners[i], resolver));
    annotation.isWidget = subtype == "Widget";
    annotation.isPopup = subtype == "Popup";
    annotation.isVisible = std::abs(corners[0] - corners[2]) != 0 && std::abs(corners[1] - corners[3]) != 0;
    m_positioned = annotation.isVisible;
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::SetFieldName(CPdfDocumentBase& document, const CPdfDictionary& widget,
                                                 CPdfObjectIdentifier id)
{
    // Results carry the nearest partial name; locks name fields by their fully qualified names.
    m_fieldName.Clear();
    m_qualifiedName.Clear();
    const TFieldParents* adopted = nullptr;
    PDF_TRY(AdoptedParents(document, adopted));
    CPdfResolver resolver(document);
    CPdfSet<CPdfObjectIdentifier> visited;
    const CPdfDictionary* node = &widget;
    for (size_t depth = 0; node && depth < kMaxNameDepth; ++depth) {
        if (const CPdfObject* stored = node->Find("T")) {
            CPdfByteString bytes;
            const CPdfObject* value = stored;
            PDF_TRY(resolver.Resolve(value));
            if (Failed(value->GetValueEx(bytes)))
                return TPdfError::Unexpected;
            CPdfStringBuffer part;
            PDF_TRY(part.SetPdfTextString(bytes));
            if (m_fieldName.IsNull())
                PDF_TRY(m_fieldName.Set(part));
            if (!m_qualifiedName.IsNull())
                PDF_TRY(part.AppendChar(u'.'));
            PDF_TRY(m_qualifiedName.Insert(0, part));
        }
        CPdfObjectIdentifier parent;
        if (Failed(FieldParent(*node, id, adopted, parent)) || visited.Contains(parent))
            break;
        PDF_TRY(visited.Insert(parent));
        id = parent;
        node = nullptr;
        PDF_TRY(OnlyFatal(resolver.Load(parent, node)));
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareAnnots(const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode)
{
    const CPartial allowance(*this);
    const CPdfObject* olderValue = older.Find("Annots");
    const CPdfObject* newerValue = newer.Find("Annots");
    TValuePair pair;
    PDF_TRY(ResolveValues(olderValue, newerValue, TMode::Plain, pair));
    if (!pair.isNew)
        return TPdfError::None;
    return CompareAnnotationLists(pair.older ? pair.older->Array() : nullptr,
                                  pair.newer ? pair.newer->Array() : nullptr, mode);
}

TPdfError CPdfModificationDetector::CompareAnnotationLists(const CPdfArray* older, const CPdfArray* newer, TMode mode)
{
    if (!older && !newer)
        return TPdfError::None;
    CUnpaired added;
    if (newer)
        PDF_TRY(added.Init(*newer));
    // The widgets that pages show, which the form's comparison leaves to them.
    const auto onPages = [](const CPdfArray* list, CPdfSet<CPdfObjectIdentifier>& widgets) {
        for (size_t i = 0; list && i < list->Size(); ++i)
            if (const CPdfObjectIdentifier id = ReferenceOf(list->Find(i)); id.number != 0)
                PDF_TRY(widgets.Insert(id));
        return TPdfError::None;
    };
    PDF_TRY(onPages(older, m_olderWidgets));
    PDF_TRY(onPages(newer, m_newerWidgets));
    const auto resetField = [this] {
        m_fieldName.Clear();
        m_qualifiedName.Clear();
        m_positioned = true;
    };
    // Which annotation lies on top is the order of the list.
    bool reordered = false;
    std::optional<size_t> lastPosition;
    for (size_t i = 0; older && i < older->Size(); ++i) {
        CPdfObjectIdentifier id;
        PDF_TRY(ElementId(older->Find(i), id));
        TAnnotation before;
        PDF_TRY(LoadAnnotation(Older(), id, before));
        if (before.isWidget)
            PDF_TRY(SetFieldName(Older(), *before.dictionary, id));
        if (id.number == 0)
            return TPdfError::Unexpected;
        const std::optional<size_t> position = added.Pair(id);
        if (!position) {
            PDF_TRY(Report(before.isWidget ? TReason::WidgetRemoved : TReason::AnnotationRemoved));
        } else {
            reordered = reordered || (lastPosition && *position < *lastPosition);
            lastPosition = position;
            TAnnotation after;
            PDF_TRY(LoadAnnotation(Newer(), id, after));
            if (before.isWidget != after.isWidget) {
                PDF_TRY(Report(TReason::WidgetKindChanged));
            } else if (!AlreadyCompared(id, id)) {
                PDF_TRY(MarkCompared(id, id));
                if (before.isWidget) {
                    PDF_TRY(CompareWidget(*before.dictionary, *after.dictionary, id, mode));
                    Label(TReason::FieldChanged);
                } else {
                    PDF_TRY(CompareAnnotation(*before.dictionary, *after.dictionary, mode));
                    Label(TReason::AnnotationChanged);
                }
            }
        }
        resetField();
    }
    if (reordered)
        PDF_TRY(Report(TReason::AnnotationsReordered));
    return added.ForEach([&](CPdfObjectIdentifier id) {
        TAnnotation after;
        PDF_TRY(LoadAnnotation(Newer(), id, after));
        if (after.isWidget) {
            PDF_TRY(SetFieldName(Newer(), *after.dictionary, id));
            TReason reason = TReason::WidgetAdded;
            TSigning signing;
            PDF_TRY(AddedFieldReason(Newer(), *after.dictionary, id, reason, signing));
            PDF_TRY(Report(reason));
            PDF_TRY(Claim(signing, TReason::WidgetAdded));
        } else {
            // A pop-up added with its annotation is part of that addition.
            CPdfObjectIdentifier parent;
            const bool withParent =
                after.isPopup && Succeeded(after.dictionary->GetValueEx("Parent", parent)) && added.Holds(parent);
            if (!withParent)
                PDF_TRY(Report(TReason::AnnotationAdded));
        }
        resetField();
        return TPdfError::None;
    });
}

TPdfError CPdfModificationDetector::CompareAnnotation(const CPdfDictionary& older, const CPdfDictionary& newer,
                                                      TMode mode)
{
    // What an annotation shows is its appearance, and every entry counts, its colours and borders too, but the dates
    // that a save refreshes. Its page and parent are the same ones, compared where they are judged.
    static constexpr std::string_view kFree[] = {"M", "CreationDate"};
    static constexpr std::string_view kLinks[] = {"P", "Parent"};
    const auto isOther = [](std::string_view key) {
        return std::ranges::find(kFree, key) == std::end(kFree) && std::ranges::find(kLinks, key) == std::end(kLinks);
    };
    for (const auto& [key, value] : older)
        if (isOther(key))
            PDF_TRY(key == "AA"
                        ? CompareEntry(older, newer, key, &CPdfModificationDetector::CompareAdditionalActions, mode)
                        : CompareValues(value, newer.Find(key), mode));
    for (const auto& [key, value] : newer)
        if (isOther(key) && !older.Find(key))
            PDF_TRY(Report(TReason::Pending));
    for (const std::string_view key : kLinks)
        PDF_TRY(CompareReferences(older.Find(key), newer.Find(key), mode));
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareReferences(const CPdfObject* older, const CPdfObject* newer, TMode mode)
{
    if (!older || !newer)
        return CompareAbsent(older, newer);
    if (older->IsReference() || newer->IsReference())
        return ReferenceOf(older) == ReferenceOf(newer) ? TPdfError::None : Report(TReason::Pending);
    return CompareValues(older, newer, mode);
}

/// The widget and every field above it stay the signed ones, with all their entries, but for those that the value,
/// the look and a signature's flags are judged by: a field renamed, made read only or given another length, a widget
/// moved to another field or page, and a widget added to a field that no page shows are all changes of the form.
TPdfError CPdfModificationDetector::CompareFieldNodes(const CPdfDictionary& older, const CPdfDictionary& newer,
                                                      CPdfObjectIdentifier id, const TFieldParents* olderAdopted,
                                                      const TFieldParents* newerAdopted, bool signature, TMode mode)
{
    static constexpr std::string_view kOwnRules[] = {"V",  "RV",   "I",  "AP", "AS", "MK",     "DA",   "Border",
                                                     "BS", "Rect", "OC", "F",  "P",  "Parent", "Kids", "M"};
    const CPdfDictionary* a = &older;
    const CPdfDictionary* b = &newer;
    CPdfObjectIdentifier node = id;
    TLoaded olderHolder;
    TLoaded newerHolder;
    // Absent flags are none, and signing makes its field read only, and those that its lock names.
    bool locked = signature;
    if (!locked)
        PDF_TRY(IsLockedBySigning(m_qualifiedName, locked));
    for (size_t depth = 0; depth < CInheritance::kMaxParents; ++depth) {
        const auto isOther = [&](std::string_view key) {
            return std::ranges::find(kOwnRules, key) == std::end(kOwnRules) ? key != "Ff" : depth != 0 && key == "F";
        };
        PDF_TRY(CompareFlags(a->Find("Ff"), b->Find("Ff"), locked ? kReadOnly : 0));
        for (const auto& [key, value] : *a)
            if (isOther(key))
                PDF_TRY(CompareValues(value, b->Find(key), mode));
        for (const auto& [key, value] : *b)
            if (isOther(key) && !a->Find(key))
                PDF_TRY(Report(TReason::Pending));
        if (depth == 0)
            PDF_TRY(CompareReferences(a->Find("P"), b->Find("P"), mode));
        Label(TReason::FieldChanged);
        PDF_TRY(CompareKids(*a, *b));
        CPdfObjectIdentifier olderParent;
        CPdfObjectIdentifier newerParent;
        PdfIgnore(FieldParent(*a, node, olderAdopted, olderParent));
        PdfIgnore(FieldParent(*b, node, newerAdopted, newerParent));
        if (olderParent != newerParent)
            return Report(TReason::FieldChanged);
        if (olderParent.number == 0 || AlreadyCompared(olderParent, olderParent))
            return TPdfError::None;
        PDF_TRY(MarkCompared(olderParent, olderParent));
        node = olderParent;
        const TPdfError olderError = LoadObject(Older(), node, TMode::Perms, olderHolder);
        const TPdfError newerError = LoadObject(Newer(), node, TMode::Perms, newerHolder);
        PDF_TRY(OnlyFatal(olderError));
        PDF_TRY(OnlyFatal(newerError));
        a = Succeeded(olderError) ? olderHolder.reader->Dictionary() : nullptr;
        b = Succeeded(newerError) ? newerHolder.reader->Dictionary() : nullptr;
        if (!a || !b)
            return a == b ? TPdfError::None : Report(TReason::FieldChanged);
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::IsLockedBySigning(std::u16string_view name, bool& locked)
{
    locked = false;
    if (!m_signingLocks) {
        CPdfVector<TPdfFieldLock> locks;
        CPdfResolver resolver(Newer());
        CPdfResolver olderResolver(Older());
        CPdfObjectIdentifier catalogId;
        const CPdfDictionary* catalog = nullptr;
        const auto visit = [&](CPdfObjectIdentifier id, const CPdfDictionary& node, CPdfObjectIdentifier) {
            const auto* lock = node.GetValueOr("Lock", static_cast<const CPdfDictionary*>(nullptr), resolver);
            if (!lock || !node.Find("V") || node.GetValueOr("FT", CPdfName(), resolver) != "Sig")
                return TPdfError::None;
            const CPdfDictionary* before = nullptr;
            const TPdfError loaded = olderResolver.Load(id, before);
            PDF_TRY(OnlyFatal(loaded));
            if (Succeeded(loaded) && before && before->Find("V"))
                return TPdfError::None;
            TPdfFieldLock read;
            PDF_TRY(OnlyFatal(read.Load(resolver, *lock)));
            return locks.Add(std::move(read));
        };
        if (Succeeded(LoadCatalog(Newer(), resolver, catalogId, catalog)))
            PDF_TRY(WalkFields(Newer(),
                               catalog->GetValueOr("AcroForm", static_cast<const CPdfDictionary*>(nullptr), resolver),
                               visit));
        m_signingLocks = std::move(locks);
    }
    locked = std::ranges::any_of(*m_signingLocks, [name](const TPdfFieldLock& lock) { return lock.Locks(name); });
    return TPdfError::None;
}

/// A kid added to a field is a new widget or field even where no page shows it.
TPdfError CPdfModificationDetector::CompareKids(const CPdfDictionary& older, const CPdfDictionary& newer)
{
    CPdfVector<CPdfObjectIdentifier> before;
    CPdfVector<CPdfObjectIdentifier> after;
    const auto collect = [](CPdfDocumentBase& document, const CPdfDictionary& node,
                            CPdfVector<CPdfObjectIdentifier>& ids) {
        CPdfResolver resolver(document);
        const CPdfArray* kids = node.GetValueOr("Kids", static_cast<const CPdfArray*>(nullptr), resolver);
        for (size_t i = 0; kids && i < kids->Size(); ++i)
            PDF_TRY(ids.Add(ReferenceOf(kids->Find(i))));
        return TPdfError::None;
    };
    PDF_TRY(collect(Older(), older, before));
    PDF_TRY(collect(Newer(), newer, after));
    if (std::ranges::equal(before, after))
        return TPdfError::None;
    const auto lacks = [](const auto& ids, CPdfObjectIdentifier id) { return std::ranges::find(ids, id) == ids.end(); };
    if (std::ranges::any_of(after, [&](CPdfObjectIdentifier kid) { return lacks(before, kid); }))
        PDF_TRY(Report(TReason::WidgetAdded));
    if (std::ranges::any_of(before, [&](CPdfObjectIdentifier kid) { return lacks(after, kid); }))
        PDF_TRY(Report(TReason::WidgetRemoved));
    return HasPendingChange() ? TPdfError::None : Report(TReason::FieldChanged);
}

TPdfError CPdfModificationDetector::CompareWidget(const CPdfDictionary& older, const CPdfDictionary& newer,
                                                  CPdfObjectIdentifier id, TMode mode)
{
    const TFieldParents* olderAdopted = nullptr;
    const TFieldParents* newerAdopted = nullptr;
    PDF_TRY(AdoptedParents(Older(), olderAdopted));
    PDF_TRY(AdoptedParents(Newer(), newerAdopted));
    CInheritance olderField(Older(), older, m_olderParents, id, olderAdopted);
    CInheritance newerField(Newer(), newer, m_newerParents, id, newerAdopted);
    const CPdfObject* type = nullptr;
    PDF_TRY(olderField.Lookup("FT", type));
    CPdfResolver resolver(Older());
    if (!type || Failed(resolver.Resolve(type)) || !type->IsSimple())
        return TPdfError::Unexpected;
    CPdfName fieldType;
    PDF_TRY(type->GetValueEx(fieldType));

    PDF_TRY(CompareFieldNodes(older, newer, id, olderAdopted, newerAdopted, fieldType == "Sig", mode));
    if (fieldType != "Sig") {
        PDF_TRY(CompareInherited(olderField, newerField, "F", &CPdfModificationDetector::CompareValues, mode));
        Label(TReason::FieldChanged);
        const size_t before = m_results.Size();
        for (const std::string_view key : kValueKeys) {
            PDF_TRY(CompareInherited(olderField, newerField, key, &CPdfModificationDetector::CompareValues, mode));
            Label(TReason::FieldValueChanged);
        }
        return CompareLook(olderField, newerField, older, newer, mode, m_results.Size() > before);
    }
    // A field renamed or given other actions while it is signed is changed, not signed.
    PDF_TRY(CompareInherited(olderField, newerField, "F", &CPdfModificationDetector::CompareSignatureFlags, mode));
    Label(TReason::FieldChanged);
    const CPdfObject* olderValue = nullptr;
    const CPdfObject* newerValue = nullptr;
    PDF_TRY(olderField.Lookup("V", olderValue));
    PDF_TRY(newerField.Lookup("V", newerValue));
    bool valueChanged = !olderValue != !newerValue;
    if (olderValue && !newerValue) {
        PDF_TRY(Report(TReason::SignatureRemoved));
    } else if (!olderValue && newerValue) {
        TReason reason = TReason::SignatureAdded;
        TSigning signing;
        PDF_TRY(AddedFieldReason(Newer(), newer, id, reason, signing));
        PDF_TRY(Report(reason == TReason::TimeStampAdded ? reason
                       : reason == TReason::WidgetAdded  ? TReason::FieldChanged
                                                         : TReason::SignatureAdded));
        PDF_TRY(Claim(signing, TReason::FieldChanged));
    } else {
        const size_t before = m_results.Size();
        PDF_TRY(CompareValues(olderValue, newerValue, TMode::Signature));
        Label(TReason::SignatureChanged);
        valueChanged = m_results.Size() > before;
    }
    return CompareLook(olderField, newerField, older, newer, mode, valueChanged);
}

/// A widget's look and place change only with its value: a new appearance over the signed value shows what nobody
/// signed, and so do the text defaults, borders and colours that a viewer draws a new appearance from. Optional content
/// that hides the widget is no filling in.
TPdfError CPdfModificationDetector::CompareLook(CInheritance& olderField, CInheritance& newerField,
                                                const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode,
                                                bool valueChanged)
{
    static constexpr std::string_view kPlace[] = {"Rect", "OC"};
    static constexpr std::string_view kLook[] = {"AP", "AS", "Border", "BS"};
    PDF_TRY(CompareKeys(&older, &newer, kPlace, mode));
    Label(TReason::AppearanceChanged);
    if (valueChanged)
        return TPdfError::None;
    PDF_TRY(CompareKeys(&older, &newer, kLook, mode));
    PDF_TRY(CompareInherited(olderField, newerField, "DA", &CPdfModificationDetector::CompareValues, mode));
    // Empty characteristics are none.
    CPdfResolver olderResolver(Older());
    CPdfResolver newerResolver(Newer());
    const auto* olderMarks = older.GetValueOr("MK", static_cast<const CPdfDictionary*>(nullptr), olderResolver);
    const auto* newerMarks = newer.GetValueOr("MK", static_cast<const CPdfDictionary*>(nullptr), newerResolver);
    if ((olderMarks && olderMarks->Size() != 0) || (newerMarks && newerMarks->Size() != 0)) {
        static constexpr std::string_view kMarks[] = {"MK"};
        PDF_TRY(CompareKeys(&older, &newer, kMarks, mode));
    }
    Label(TReason::AppearanceChanged);
    return TPdfError::None;
}

/// What a field that the signed revision lacks is: a signature field is allowed only with its value, as signing adds
/// it, and a document time stamp without area always; any other new field, or a node without a field type, is a new
/// widget. What a later update changed of a field since its value signed it is reported here as a change of its own.
TPdfError CPdfModificationDetector::AddedFieldReason(CPdfDocumentBase& document, const CPdfDictionary& field,
                                                     CPdfObjectIdentifier id, TReason& reason, TSigning& signing)
{
    const TFieldParents* adopted = nullptr;
    PDF_TRY(AdoptedParents(document, adopted));
    CInheritance node(document, field, &document == &Older() ? m_olderParents : m_newerParents, id, adopted);
    const CPdfObject* type = nullptr;
    const CPdfObject* value = nullptr;
    CPdfObjectIdentifier owner;
    PDF_TRY(node.Lookup("FT", type));
    PDF_TRY(node.Lookup("V", value, &owner));
    CPdfResolver resolver(document);
    CPdfName name;
    reason = TReason::WidgetAdded;
    signing = {};
    if (!type || Failed(resolver.Resolve(type)) || Failed(type->GetValueEx(name)) || name != "Sig" || !value)
        return TPdfError::None;
    TLoaded holder;
    const CPdfObject* loaded = nullptr;
    const TPdfError error = Load(document, value, TMode::Signature, holder, loaded);
    PDF_TRY(OnlyFatal(error));
    const CPdfDictionary* signature = Succeeded(error) && loaded ? loaded->Dictionary() : nullptr;
    bool real = false;
    uint64_t contentsAt = 0;
    uint64_t signedSize = 0;
    if (signature)
        PDF_TRY(IsSignatureValue(document, *signature, Older().OriginalFileSize(), id, m_sections, m_objects, m_signal,
                                 real, contentsAt, signedSize));
    if (!real)
        return TPdfError::None;
    // A value whose revision cannot be read back signs nothing.
    const TPdfError since = CompareSinceSigning(id, signedSize);
    PDF_TRY(OnlyFatal(since));
    if (Failed(since))
        return TPdfError::None;
    signing.contents = contentsAt;
    signing.field = owner;
    const bool timeStamp = signature->GetValueOr("Type", CPdfName(), resolver) == "DocTimeStamp" ||
                           signature->GetValueOr("SubFilter", CPdfName(), resolver) == "ETSI.RFC3161";
    // A time stamp that shows itself is judged as any signature is.
    reason = timeStamp && !m_positioned ? TReason::TimeStampAdded : TReason::SignatureFieldAdded;
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::Claim(TSigning signing, TReason unsignedReason)
{
    if (signing.contents == 0)
        return TPdfError::None;
    signing.result = m_results.Size() - 1;
    signing.unsignedReason = unsignedReason;
    return m_signings.Add(signing);
}

void CPdfModificationDetector::SettleSignings()
{
    // Where two fields show one value, which of them its signing made cannot be told, and the other was added by
    // someone else: a value is told by where its Contents lie, so a copy of its dictionary is the same value. The
    // widgets of one field share its value and are one signing.
    for (const TSigning& signing : m_signings)
        if (std::ranges::any_of(m_signings, [&](const TSigning& other) {
                return other.contents == signing.contents && other.field != signing.field;
            }))
            m_results[signing.result]->reason = signing.unsignedReason;
}

/// A field that its value signs stays as the value's revision holds it: what a later update rewrote of it, its look or
/// its place say, nobody signed as that field, and is judged as a change of it. The field is compared with that
/// revision by the rules of a signed field, so that a later signer's locks stay allowed.
TPdfError CPdfModificationDetector::CompareSinceSigning(CPdfObjectIdentifier id, uint64_t signedSize)
{
    // Comparing with that revision does not open the revisions that its own new fields sign.
    if (m_sinceSigning || signedSize >= Newer().OriginalFileSize())
        return TPdfError::None;
    CPdfDocumentPtr revision;
    PDF_TRY(PdfOpenRevision(Newer(), signedSize, revision, {}, &m_sections));
    CPdfModificationDetector since;
    since.Begin(*revision, Newer(), m_signal, m_objects);
    since.m_sinceSigning = true;
    TLoaded older;
    TLoaded newer;
    PDF_TRY(since.LoadObject(*revision, id, TMode::Perms, older));
    PDF_TRY(since.LoadObject(Newer(), id, TMode::Perms, newer));
    const CPdfDictionary* before = older.reader->Dictionary();
    const CPdfDictionary* after = newer.reader->Dictionary();
    if (!before || !after)
        return TPdfError::Unexpected;
    PDF_TRY(since.CompareWidget(*before, *after, id, TMode::Plain));
    since.Label(TReason::FieldChanged);
    for (const auto& result : since.Results())
        PDF_TRY(Report(result->reason));
    return TPdfError::None;
}

template <typename Visit>
TPdfError CPdfModificationDetector::WalkFields(CPdfDocumentBase& document, const CPdfDictionary* form,
                                               Visit&& visit) const
{
    if (!form)
        return TPdfError::None;
    CPdfResolver resolver(document);
    const CPdfArray* roots = form->GetValueOr("Fields", static_cast<const CPdfArray*>(nullptr), resolver);
    struct TLevel {
        const CPdfArray* kids;
        CPdfObjectIdentifier parent;
        size_t position = 0;
    };
    CPdfVector<TLevel> pending;
    CPdfSet<CPdfObjectIdentifier> visited;
    CPdfVector<TLoaded> nodes;
    if (roots)
        PDF_TRY(pending.Add({roots, {}}));
    while (!pending.IsEmpty()) {
        TLevel& level = pending.Last();
        if (level.position == level.kids->Size()) {
            pending.RemoveLast();
            continue;
        }
        CPdfObjectIdentifier id;
        const CPdfObject* kid = level.kids->Find(level.position++);
        const CPdfObjectIdentifier parent = level.parent;
        if (!kid || !kid->IsReference() || Failed(kid->GetValueEx(id)) || visited.Contains(id))
            continue;
        if (visited.Size() >= kMaxFields)
            return TPdfError::StackOverflow;
        PDF_TRY(visited.Insert(id));
        // Read through the validation's objects, which every signature's run shares.
        PDF_TRY(nodes.Add({}));
        const TPdfError loaded = LoadObject(document, id, std::nullopt, nodes.Last());
        PDF_TRY(OnlyFatal(loaded));
        const CPdfDictionary* node = Succeeded(loaded) ? nodes.Last().reader->Dictionary() : nullptr;
        if (!node)
            continue;
        PDF_TRY(visit(id, *node, parent));
        // Kids may be stored as an array object of their own.
        const CPdfArray* below = node->GetValueOr("Kids", static_cast<const CPdfArray*>(nullptr), resolver);
        if (below && below->Size() != 0)
            PDF_TRY(pending.Add({below, id}));
    }
    return TPdfError::None;
}

/// The terminal nodes of a form that no page shows, in the order of the tree, and every node of it.
TPdfError CPdfModificationDetector::CollectBareFields(CPdfDocumentBase& document, const CPdfDictionary* form,
                                                      const CPdfSet<CPdfObjectIdentifier>& onPages,
                                                      CPdfVector<CPdfObjectIdentifier>& fields,
                                                      CPdfSet<CPdfObjectIdentifier>& nodes) const
{
    CPdfResolver resolver(document);
    return WalkFields(document, form, [&](CPdfObjectIdentifier id, const CPdfDictionary& node, CPdfObjectIdentifier) {
        PDF_TRY(nodes.Insert(id));
        if (onPages.Contains(id))
            return TPdfError::None;  // A widget is compared with its page.
        const CPdfArray* below = node.GetValueOr("Kids", static_cast<const CPdfArray*>(nullptr), resolver);
        return below && below->Size() != 0 ? TPdfError::None : fields.Add(id);
    });
}

TPdfError CPdfModificationDetector::AdoptedParents(CPdfDocumentBase& document, const TFieldParents*& parents)
{
    std::optional<TFieldParents>& side = &document == &Older() ? m_olderFieldParents : m_newerFieldParents;
    if (!side) {
        TFieldParents found;
        CPdfResolver resolver(document);
        CPdfObjectIdentifier catalogId;
        const CPdfDictionary* catalog = nullptr;
        if (Succeeded(LoadCatalog(document, resolver, catalogId, catalog))) {
            const auto* form = catalog->GetValueOr("AcroForm", static_cast<const CPdfDictionary*>(nullptr), resolver);
            PDF_TRY(WalkFields(document, form,
                               [&](CPdfObjectIdentifier id, const CPdfDictionary&, CPdfObjectIdentifier parent) {
                                   return parent.number != 0 ? found.SetEx(id, parent) : TPdfError::None;
                               }));
        }
        side = std::move(found);
    }
    parents = &*side;
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::FieldParent(const CPdfDictionary& node, CPdfObjectIdentifier id,
                                                const TFieldParents* adopted, CPdfObjectIdentifier& parent)
{
    if (node.Find("Parent"))
        return node.GetValueEx("Parent", parent);
    const CPdfObjectIdentifier* listed = adopted && id.number != 0 ? adopted->Find(id) : nullptr;
    if (!listed)
        return TPdfError::NotFound;
    parent = *listed;
    return TPdfError::None;
}

/// The form's fields that no page shows are compared as their widgets are; everything else of the form's dictionary,
/// its default resources and appearance hints, only feeds new appearances, which the widgets judge.
TPdfError CPdfModificationDetector::CompareFormFields(const CPdfDictionary* older, const CPdfDictionary* newer,
                                                      TMode mode)
{
    const CPartial allowance(*this);
    CPdfVector<CPdfObjectIdentifier> before;
    CPdfVector<CPdfObjectIdentifier> after;
    CPdfSet<CPdfObjectIdentifier> olderNodes;
    CPdfSet<CPdfObjectIdentifier> newerNodes;
    PDF_TRY(CollectBareFields(Older(), older, m_olderWidgets, before, olderNodes));
    PDF_TRY(CollectBareFields(Newer(), newer, m_newerWidgets, after, newerNodes));
    CPdfSet<CPdfObjectIdentifier> olderIds;
    CPdfSet<CPdfObjectIdentifier> newerIds;
    for (const CPdfObjectIdentifier id : before)
        PDF_TRY(olderIds.Insert(id));
    for (const CPdfObjectIdentifier id : after)
        PDF_TRY(newerIds.Insert(id));
    const int32_t olderPage = std::exchange(m_olderPage, CPdfMDResult::kNoPage);
    const int32_t newerPage = std::exchange(m_newerPage, CPdfMDResult::kNoPage);
    m_positioned = false;
    const CPdfScopeExit restore([&] {
        m_olderPage = olderPage;
        m_newerPage = newerPage;
        m_positioned = true;
        m_fieldName.Clear();
        m_qualifiedName.Clear();
    });
    if (older && newer)
        PDF_TRY(CompareFormDefaults(*older, *newer, mode));
    CPdfResolver olderResolver(Older());
    CPdfResolver newerResolver(Newer());
    // A field that the form no longer lists is gone for every reader that reads fields from the form.
    for (const CPdfObjectIdentifier id : olderNodes)
        if (!newerNodes.Contains(id) && !olderIds.Contains(id)) {
            const CPdfDictionary* field = nullptr;
            PDF_TRY(olderResolver.Load(id, field));
            PDF_TRY(SetFieldName(Older(), *field, id));
            PDF_TRY(Report(TReason::WidgetRemoved));
        }
    const auto compareNode = [&](CPdfObjectIdentifier id, const CPdfDictionary& field) {
        if (AlreadyCompared(id, id))
            return TPdfError::None;
        PDF_TRY(MarkCompared(id, id));
        const CPdfDictionary* current = nullptr;
        PDF_TRY(newerResolver.Load(id, current));
        const TFieldParents* adopted = nullptr;
        PDF_TRY(AdoptedParents(Older(), adopted));
        CInheritance node(Older(), field, m_olderParents, id, adopted);
        const CPdfObject* type = nullptr;
        PDF_TRY(node.Lookup("FT", type));
        if (type)  // A node without a type is no field.
            PDF_TRY(CompareWidget(field, *current, id, mode));
        Label(TReason::FieldChanged);
        return TPdfError::None;
    };
    // A node that a page shows on one side only was judged as a widget added or removed there, and is compared here.
    for (const CPdfObjectIdentifier id : before) {
        const CPdfDictionary* field = nullptr;
        PDF_TRY(olderResolver.Load(id, field));
        PDF_TRY(SetFieldName(Older(), *field, id));
        if (!newerNodes.Contains(id))
            PDF_TRY(Report(TReason::WidgetRemoved));
        else if (newerIds.Contains(id))
            PDF_TRY(compareNode(id, *field));
    }
    for (const CPdfObjectIdentifier id : after) {
        if (olderIds.Contains(id))
            continue;
        const CPdfDictionary* field = nullptr;
        if (olderNodes.Contains(id)) {
            PDF_TRY(olderResolver.Load(id, field));
            PDF_TRY(SetFieldName(Older(), *field, id));
            PDF_TRY(compareNode(id, *field));
            continue;
        }
        PDF_TRY(newerResolver.Load(id, field));
        PDF_TRY(SetFieldName(Newer(), *field, id));
        TReason reason = TReason::WidgetAdded;
        TSigning signing;
        PDF_TRY(OnlyFatal(AddedFieldReason(Newer(), *field, id, reason, signing)));
        PDF_TRY(Report(reason));
        PDF_TRY(Claim(signing, TReason::WidgetAdded));
    }
    return TPdfError::None;
}

/// What a viewer draws new appearances from belongs to the look of every field; an XFA form's data is its fields'
/// values, and its template and configuration are what it shows.
TPdfError CPdfModificationDetector::CompareFormDefaults(const CPdfDictionary& older, const CPdfDictionary& newer,
                                                        TMode mode)
{
    CPdfResolver olderResolver(Older());
    CPdfResolver newerResolver(Newer());
    if (older.GetValueOr("NeedAppearances", false, olderResolver) !=
        newer.GetValueOr("NeedAppearances", false, newerResolver))
        PDF_TRY(Report(TReason::AppearanceChanged));
    static constexpr std::string_view kDefaults[] = {"DA"};
    PDF_TRY(CompareKeys(&older, &newer, kDefaults, mode));
    PDF_TRY(CompareFormResources(older, newer, mode));
    Label(TReason::AppearanceChanged);

    TValuePair xfa;
    PDF_TRY(ResolveValues(older.Find("XFA"), newer.Find("XFA"), TMode::Plain, xfa));
    if (!xfa.isNew)
        return TPdfError::None;
    const CPdfArray* olderPackets = xfa.older ? xfa.older->Array() : nullptr;
    const CPdfArray* newerPackets = xfa.newer ? xfa.newer->Array() : nullptr;
    const auto sameNames = [&] {
        if (!olderPackets || !newerPackets || olderPackets->Size() != newerPackets->Size() ||
            olderPackets->Size() % 2 != 0)
            return false;
        for (size_t i = 0; i < olderPackets->Size(); i += 2)
            if (std::string_view(olderPackets->GetValueOr(i, CPdfByteString(), olderResolver)) !=
                newerPackets->GetValueOr(i, CPdfByteString(), newerResolver))
                return false;
        return true;
    };
    if (!sameNames()) {
        PDF_TRY(CompareValues(xfa.older, xfa.newer, TMode::Plain));
        Label(TReason::Xfa);
        return TPdfError::None;
    }
    for (size_t i = 0; i < olderPackets->Size(); i += 2) {
        PDF_TRY(CompareValues(olderPackets->Find(i + 1), newerPackets->Find(i + 1), TMode::Plain));
        const bool data = olderPackets->GetValueOr(i, CPdfByteString(), olderResolver) == "datasets";
        Label(data ? TReason::FieldValueChanged : TReason::Xfa);
    }
    return TPdfError::None;
}

/// The form's default resources draw only what a viewer makes from the fields' defaults. A font there that no widget
/// of the signed pages is drawn in from its defaults changes nothing that is shown (a later signer adds the font of its
/// own appearance); each other font, and each other resource, counts whole.
TPdfError CPdfModificationDetector::CompareFormResources(const CPdfDictionary& older, const CPdfDictionary& newer,
                                                         TMode mode)
{
    TDictionaryPair resources;
    PDF_TRY(ResolvePair(older.Find("DR"), newer.Find("DR"), mode, resources));
    if (!resources.isNew)
        return TPdfError::None;
    // Absent resources are none.
    const CPdfDictionaryPtr empty = CPdfDictionary::Create();
    if (!empty)
        return TPdfError::NoMemory;
    const CPdfDictionary& olderResources = resources.older ? *resources.older : *empty;
    const CPdfDictionary& newerResources = resources.newer ? *resources.newer : *empty;
    for (const auto& [key, value] : olderResources)
        if (key != "Font")
            PDF_TRY(CompareValues(value, newerResources.Find(key), mode));
    for (const auto& [key, value] : newerResources)
        if (key != "Font" && !olderResources.Find(key))
            PDF_TRY(Report(TReason::Pending));

    TDictionaryPair fonts;
    PDF_TRY(ResolvePair(olderResources.Find("Font"), newerResources.Find("Font"), mode, fonts));
    if (!fonts.isNew)
        return TPdfError::None;
    CPdfResolver olderResolver(Older());
    CPdfResolver newerResolver(Newer());
    const bool regenerated = older.GetValueOr("NeedAppearances", false, olderResolver) ||
                             newer.GetValueOr("NeedAppearances", false, newerResolver);
    CPdfSet<CPdfAsciiStringBuffer> shown;
    PDF_TRY(CollectDefaultFonts(older, regenerated, shown));
    const auto compareFont = [&](CPdfName name) {
        return shown.Contains(std::string_view(name))
                   ? CompareValues(fonts.older ? fonts.older->Find(name) : nullptr,
                                   fonts.newer ? fonts.newer->Find(name) : nullptr, mode)
                   : TPdfError::None;
    };
    for (const CPdfDictionary* side : {fonts.older, fonts.newer})
        for (const auto& [name, value] : side ? *side : *empty)
            PDF_TRY(compareFont(CPdfName(name)));
    return TPdfError::None;
}

namespace {

/// Reads the font that a default appearance string sets: the name before the last "Tf" with one size.
class CDefaultFont final : public CPdfParser::IDataHandler {
public:
    CPdfAsciiStringBuffer font;

private:
    void OnName(CPdfParser& parser, std::string_view name) override
    {
        m_numbers = 0;
        m_named = parser.Check(m_name.Set(name));
    }
    void OnInteger(CPdfParser&, int32_t) override { ++m_numbers; }
    void OnReal(CPdfParser&, double) override { ++m_numbers; }
    void OnKeyword(CPdfParser& parser, std::string_view keyword) override
    {
        if (keyword == "Tf" && m_named && m_numbers == 1)
            parser.Check(font.Set(m_name));
        OnOtherToken(parser);
    }
    void OnOtherToken(CPdfParser&) override { m_named = false; }

    CPdfAsciiStringBuffer m_name;
    bool m_named = false;
    int m_numbers = 0;
};

}  // namespace

TPdfError CPdfModificationDetector::CollectDefaultFonts(const CPdfDictionary& form, bool regenerated,
                                                        CPdfSet<CPdfAsciiStringBuffer>& fonts)
{
    // The widgets of the signed pages, and those of the form's tree, which a page too deep to be compared yet shows.
    CPdfSet<CPdfObjectIdentifier> widgets;
    for (const CPdfObjectIdentifier id : m_olderWidgets)
        PDF_TRY(widgets.Insert(id));
    PDF_TRY(WalkFields(Older(), &form, [&](CPdfObjectIdentifier id, const CPdfDictionary&, CPdfObjectIdentifier) {
        return widgets.Insert(id);
    }));
    const TFieldParents* adopted = nullptr;
    PDF_TRY(AdoptedParents(Older(), adopted));
    CPdfResolver resolver(Older());
    for (const CPdfObjectIdentifier id : widgets) {
        TLoaded holder;
        const TPdfError loaded = LoadObject(Older(), id, std::nullopt, holder);
        PDF_TRY(OnlyFatal(loaded));
        const CPdfDictionary* widget = Succeeded(loaded) ? holder.reader->Dictionary() : nullptr;
        if (!widget || widget->GetValueOr("Subtype", CPdfName(), resolver) != "Widget")
            continue;
        const auto* appearances = widget->GetValueOr("AP", static_cast<const CPdfDictionary*>(nullptr), resolver);
        if (!regenerated && appearances && appearances->Find("N"))
            continue;
        CInheritance field(Older(), *widget, m_olderParents, id, adopted);
        const CPdfObject* defaults = nullptr;
        PDF_TRY(field.Lookup("DA", defaults));
        if (!defaults)
            defaults = form.Find("DA");
        CPdfByteString appearance;
        if (!defaults || Failed(resolver.Resolve(defaults)) || Failed(defaults->GetValueEx(appearance)))
            continue;
        CDefaultFont font;
        CPdfParser parser(&font);
        parser.Parse(AsBytes(std::string_view(appearance)), true);
        PDF_TRY(OnlyFatal(parser.GetError()));
        if (!font.font.IsNull())
            PDF_TRY(fonts.Insert(std::move(font.font)));
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareSignatureFlags(const CPdfObject* older, const CPdfObject* newer, TMode)
{
    return CompareFlags(older, newer, kLockFlags);
}

TPdfError CPdfModificationDetector::CompareFlags(const CPdfObject* older, const CPdfObject* newer, int32_t gained)
{
    // Absent flags are no flags; flags that are no number are a change.
    int32_t before = 0;
    int32_t after = 0;
    if ((older && Failed(older->GetValueEx(before))) || (newer && Failed(newer->GetValueEx(after))))
        return older && newer && older->IsReference() && ReferenceOf(older) == ReferenceOf(newer)
                   ? TPdfError::None
                   : Report(TReason::FieldChanged);
    if (before == after || before == (after & ~gained))
        return TPdfError::None;
    return Report(TReason::FieldChanged);
}
