// The comparison of the annotations of two pages. Annotations pair up by object identifier. A widget stands for its
// form field: value changes are told apart from other changes, and signature fields have rules of their own, so that
// filling in, signing and clearing can be judged against the permissions and the field locks.

#include "signatures/modification_detector.h"

#include "core/objects/indirect_object.h"
#include "document/document_base.h"
#include "signatures/modification_inheritance.h"

#include <algorithm>
#include <cmath>

using TMode = CPdfModificationDetector::TMode;
using TReason = CPdfMDResult::TReason;

namespace {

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

    /// Pairs the first remaining occurrence; false when none remains.
    bool Pair(CPdfObjectIdentifier id)
    {
        const size_t group = Group(id);
        if (!Remains(group, id))
            return false;
        m_paired[m_order[group + m_taken[group]]] = true;
        ++m_taken[group];
        return true;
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

TPdfError CPdfModificationDetector::SetFieldName(CPdfDocumentBase& document, const CPdfDictionary& widget)
{
    // Results carry the nearest partial name; locks name fields by their fully qualified names.
    m_fieldName.Clear();
    m_qualifiedName.Clear();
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
        if (Failed(node->GetValueEx("Parent", parent)) || visited.Contains(parent))
            break;
        PDF_TRY(visited.Insert(parent));
        node = node->GetValueOr("Parent", static_cast<const CPdfDictionary*>(nullptr), resolver);
    }
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareAnnots(const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode)
{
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
    const auto resetField = [this] {
        m_fieldName.Clear();
        m_qualifiedName.Clear();
        m_positioned = true;
    };
    for (size_t i = 0; older && i < older->Size(); ++i) {
        CPdfObjectIdentifier id;
        PDF_TRY(ElementId(older->Find(i), id));
        TAnnotation before;
        PDF_TRY(LoadAnnotation(Older(), id, before));
        if (before.isWidget)
            PDF_TRY(SetFieldName(Older(), *before.dictionary));
        if (id.number == 0)
            return TPdfError::Unexpected;
        if (!added.Pair(id)) {
            PDF_TRY(Report(before.isWidget ? TReason::WidgetRemoved : TReason::AnnotationRemoved));
        } else {
            TAnnotation after;
            PDF_TRY(LoadAnnotation(Newer(), id, after));
            if (before.isWidget != after.isWidget) {
                PDF_TRY(Report(TReason::WidgetKindChanged));
            } else if (!AlreadyCompared(id, id)) {
                PDF_TRY(MarkCompared(id, id));
                if (before.isWidget) {
                    PDF_TRY(CompareWidget(*before.dictionary, *after.dictionary, mode));
                    Label(TReason::FieldChanged);
                } else {
                    PDF_TRY(CompareAnnotation(*before.dictionary, *after.dictionary, mode));
                    Label(TReason::AnnotationChanged);
                }
            }
        }
        resetField();
    }
    return added.ForEach([&](CPdfObjectIdentifier id) {
        TAnnotation after;
        PDF_TRY(LoadAnnotation(Newer(), id, after));
        if (after.isWidget) {
            PDF_TRY(SetFieldName(Newer(), *after.dictionary));
            CInheritance field(Newer(), *after.dictionary, m_newerParents);
            const CPdfObject* type = nullptr;
            PDF_TRY(field.Lookup("FT", type));
            CPdfResolver resolver(Newer());
            CPdfName name;
            if (!type || Failed(resolver.Resolve(type)) || Failed(type->GetValueEx(name)))
                return TPdfError::Unexpected;
            PDF_TRY(Report(name == "Sig" ? TReason::SignatureFieldAdded : TReason::WidgetAdded));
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
    // Appearances, colours, borders and dates may change: regenerating an appearance changes nothing that was signed.
    static constexpr std::string_view kKeys[] = {"Subtype",    "Rect",    "Contents", "T",  "F",     "Dest",
                                                 "QuadPoints", "InkList", "Name",     "FS", "Sound", "Popup"};
    static constexpr std::string_view kStampKeys[] = {"AP"};
    static constexpr std::string_view kMovieKeys[] = {"F", "Poster"};
    CPdfResolver resolver(Older());
    CPdfName subtype;
    PDF_TRY(older.GetValueEx("Subtype", subtype, resolver));
    PDF_TRY(CompareKeys(&older, &newer, kKeys, mode));
    if (subtype == "Stamp")
        PDF_TRY(CompareKeys(&older, &newer, kStampKeys, mode));
    PDF_TRY(CompareEntry(older, newer, "AA", &CPdfModificationDetector::CompareAdditionalActions, mode));
    PDF_TRY(CompareEntry(older, newer, "A", &CPdfModificationDetector::CompareAction, mode));
    return CompareSubDictionaryKeys(older, newer, "Movie", kMovieKeys, mode);
}

TPdfError CPdfModificationDetector::CompareWidget(const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode)
{
    CInheritance olderField(Older(), older, m_olderParents);
    CInheritance newerField(Newer(), newer, m_newerParents);
    const CPdfObject* type = nullptr;
    PDF_TRY(olderField.Lookup("FT", type));
    CPdfResolver resolver(Older());
    if (!type || Failed(resolver.Resolve(type)) || !type->IsSimple())
        return TPdfError::Unexpected;
    CPdfName fieldType;
    PDF_TRY(type->GetValueEx(fieldType));

    static constexpr std::string_view kNameKeys[] = {"T"};
    PDF_TRY(CompareKeys(&older, &newer, kNameKeys, mode));
    PDF_TRY(CompareInherited(olderField, newerField, "FT", &CPdfModificationDetector::CompareValues, mode));
    PDF_TRY(CompareInherited(olderField, newerField, "DV", &CPdfModificationDetector::CompareValues, mode));
    PDF_TRY(
        CompareInheritedEntry(olderField, newerField, "AA", &CPdfModificationDetector::CompareAdditionalActions, mode));
    PDF_TRY(CompareInheritedEntry(olderField, newerField, "A", &CPdfModificationDetector::CompareAction, mode));
    if (fieldType != "Sig") {
        PDF_TRY(CompareInherited(olderField, newerField, "F", &CPdfModificationDetector::CompareValues, mode));
        Label(TReason::FieldChanged);
        PDF_TRY(CompareInherited(olderField, newerField, "V", &CPdfModificationDetector::CompareValues, mode));
        Label(TReason::FieldValueChanged);
        return TPdfError::None;
    }
    PDF_TRY(CompareInherited(olderField, newerField, "F", &CPdfModificationDetector::CompareSignatureFlags, mode));
    const CPdfObject* olderValue = nullptr;
    const CPdfObject* newerValue = nullptr;
    PDF_TRY(olderField.Lookup("V", olderValue));
    PDF_TRY(newerField.Lookup("V", newerValue));
    if (olderValue && !newerValue)
        return Report(TReason::SignatureRemoved);
    if (!olderValue && newerValue)
        return Report(TReason::SignatureAdded);
    PDF_TRY(CompareValues(olderValue, newerValue, TMode::Signature));
    Label(TReason::SignatureChanged);
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::CompareSignatureFlags(const CPdfObject* older, const CPdfObject* newer, TMode)
{
    if (!older || !newer)
        return CompareAbsent(older, newer);
    if (!older->IsSimple() || !newer->IsSimple())
        return TPdfError::Unexpected;
    int32_t before = 0;
    int32_t after = 0;
    PDF_TRY(older->GetValueEx(before));
    PDF_TRY(newer->GetValueEx(after));
    if (before == after || before == (after & ~kLockFlags))
        return TPdfError::None;
    return Report(TReason::FieldChanged);
}
