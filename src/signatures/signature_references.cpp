/*
 * Turns the entries of a signature's Reference array into objects that hold permissions, a field
 * lock and the object to compare, and judges later changes against them. Create picks the class by
 * the transform method and CreateDefault by a given type. Both go through Make and the virtual
 * Load, which sets the type's defaults before it reads the dictionary. DetectModifications relies
 * on what Load left in m_data and hands the reference itself to the detector, so loading comes
 * first.
 */
#include "signatures/signature_references.h"

#include "document/document_base.h"

#include <algorithm>

using TType = CPdfSignatureReference::TType;
using enum TPdfPermissionMask;

namespace {

/// The highest "V" that each transform method reads.
std::string_view SupportedVersion(TType type)
{
    // Load returns before asking for type None, so "1.2" serves DocMDP and FieldMDP.
    return type == TType::UR ? "2.2" : "1.2";
}

// The permissions that hold until a valid "P" replaces them.
TPdfPermissionMask DefaultPermissions(TType type)
{
    switch (type) {
    case TType::DocMDP: return PdfMDPPermissions::kLevel2;
    case TType::FieldMDP: return PdfMDPPermissions::kLevel3;
    default: return All;
    }
}

TPdfError Make(TType type, CPdfAutoReleasePtr<CPdfSignatureReference>& result);

/// A reference of type None.
class CPdfPlainSignatureReference final : public CPdfSignatureReference {
public:
    // UR references are of this class as well: Make passes the type through, and the base class's
    // Load and IsFieldLocked serve both.
    explicit CPdfPlainSignatureReference(TType type) : CPdfSignatureReference(type) {}
};

TPdfError Make(TType type, CPdfAutoReleasePtr<CPdfSignatureReference>& result)
{
    switch (type) {
    case TType::DocMDP: return PdfCreate<CPdfDocMDPSignatureReference>(result);
    case TType::FieldMDP: return PdfCreate<CPdfFieldMDPSignatureReference>(result);
    default: return PdfCreate<CPdfPlainSignatureReference>(result, type);
    }
}

struct TRight {
    std::string_view name;
    TPdfPermissionMask rights;
};

// Most rights on annotations also allow saving the document.
constexpr TRight kDocumentRights[] = {{"FullSave", DocumentFullSave}};
constexpr TRight kAnnotationRights[] = {
    {"Create", AnnotationsCreate | DocumentFullSave}, {"Delete", AnnotationsDelete | DocumentFullSave},
    {"Modify", AnnotationsModify | DocumentFullSave}, {"Copy", AnnotationsCopy | DocumentFullSave},
    {"Import", AnnotationsImport | DocumentFullSave}, {"Export", AnnotationsExport},
    {"Online", AnnotationsOnline | DocumentFullSave}, {"SummaryView", AnnotationsSummaryView},
};
constexpr TRight kFormRights[] = {
    {"Add", FormAdd},
    {"Delete", FormDelete},
    {"FillIn", FormFillIn},
    {"Import", FormImport},
    {"Export", FormExport},
    {"SubmitStandalone", SubmitStandalone},
    {"SpawnTemplate", SpawnTemplate},
    {"BarcodePlaintext", BarkodePlaintext},
    {"Online", FormOnline},
};
// One name may grant several bits: Modify covers both signing and clearing.
constexpr TRight kSignatureRights[] = {{"Modify", SignatureSign | SignatureClear}};
constexpr TRight kEmbeddedFileRights[] = {
    {"Create", EFCreate}, {"Delete", EFDelete}, {"Modify", EFModify}, {"Import", EFImport}};

struct TRightsArray {
    std::string_view array;
    std::span<const TRight> rights;
};

constexpr TRightsArray kUsageRights[] = {
    {"Document", kDocumentRights},   {"Annots", kAnnotationRights}, {"Form", kFormRights},
    {"Signature", kSignatureRights}, {"EF", kEmbeddedFileRights},
};

}  // namespace

TPdfError CPdfSignatureReference::Create(CPdfDocumentBase* document, const CPdfDictionary* dictionary,
                                         CPdfAutoReleasePtr<CPdfSignatureReference>& result)
{
    // Without a dictionary there is no method to read, and the plain reference stands in.
    if (!dictionary)
        return CreateDefault(document, TType::None, result);
    CPdfResolver resolver(document);
    CPdfName method;
    PDF_TRY(dictionary->GetValueEx("TransformMethod", method, resolver));
    TType type = TType::None;
    if (method == "DocMDP")
        type = TType::DocMDP;
    else if (method == "FieldMDP")
        type = TType::FieldMDP;
    else if (method == "UR" || method == "UR3")
        type = TType::UR;
    else
        return TPdfError::Unexpected;
    // The result is assigned only after Load succeeds, so a failure leaves the caller's pointer as
    // it was.
    CPdfAutoReleasePtr<CPdfSignatureReference> made;
    PDF_TRY(Make(type, made));
    PDF_TRY(made->Load(resolver, dictionary));
    result = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfSignatureReference::CreateDefault(CPdfDocumentBase* document, TType type,
                                                CPdfAutoReleasePtr<CPdfSignatureReference>& result)
{
    CPdfResolver resolver(document);
    CPdfAutoReleasePtr<CPdfSignatureReference> made;
    PDF_TRY(Make(type, made));
    // A null dictionary makes Load stop at the defaults, which are Level2 for DocMDP and Level3
    // for FieldMDP.
    PDF_TRY(made->Load(resolver, nullptr));
    result = std::move(made);
    return TPdfError::None;
}

// The overrides call this first and then refine what it sets, so the defaults must be in place
// before any early return.
TPdfError CPdfSignatureReference::Load(CPdfResolver& resolver, const CPdfDictionary* dictionary)
{
    m_permissions = DefaultPermissions(m_type);
    m_data = {};
    if (!dictionary || m_type == TType::None)
        return TPdfError::None;
    // Versions compare byte by byte, so "1.10" counts as below "1.2".
    CPdfName version;
    // A missing or unusable "V" is accepted and does not fail the reference.
    if (Failed(dictionary->GetValueEx("V", version, resolver)))
        return TPdfError::None;
    const std::string_view supported = SupportedVersion(m_type);
    // Only the first differing byte decides. Against "1.2", "1.3" is refused because 3 is above 2,
    // "1.2.1" because it goes on after the supported text ends, while "1" ends first and passes.
    const auto [own, theirs] = std::ranges::mismatch(version, supported);
    if (own != version.end() && (theirs == supported.end() || uint8_t(*own) > uint8_t(*theirs)))
        return TPdfError::Unsupported;
    return TPdfError::None;
}

// Writes to access and permissions only for a "P" from 1 to 3, so callers set their defaults
// beforehand and keep them when "P" is absent or unreadable.
TPdfError CPdfSignatureReference::ReadAccess(CPdfResolver& resolver, const CPdfDictionary* params,
                                             TPdfMDPAccess& access, TPdfPermissionMask& permissions)
{
    int32_t p = 0;
    if (!params || Failed(params->GetValueEx("P", p, resolver)))
        return TPdfError::None;
    static constexpr TPdfPermissionMask kByLevel[] = {ReadOnly, PdfMDPPermissions::kLevel2, PdfMDPPermissions::kLevel3};
    if (p < 1 || p > 3)
        return TPdfError::Unexpected;
    // The enum values equal those of "P", while the table starts at 0: a "P" of 2 becomes Level2
    // and takes kByLevel[1].
    access = TPdfMDPAccess(p);
    permissions = kByLevel[p - 1];
    return TPdfError::None;
}

bool CPdfSignatureReference::IsFieldLocked(std::u16string_view) const
{
    return false;
}

TPdfError CPdfSignatureReference::DetectModifications(CPdfDocumentBase& signedRevision, CPdfDocumentBase& current,
                                                      const IPdfCancellationSignal* signal,
                                                      CPdfComparedObjects* objects)
{
    // The outcome is held in a variable and not returned at once, so that End follows Begin on
    // failures too.
    m_detector.Begin(signedRevision, current, signal, objects);
    TPdfError error = TPdfError::None;
    // Only the FieldMDP Load sets m_data, so the other types compare whole documents.
    if (m_data.number != 0) {
        const auto older = CPdfSimpleObject::CreateReference(m_data);
        const auto newer = CPdfSimpleObject::CreateReference(m_data);
        error = older && newer ? m_detector.CompareValues(older, newer, CPdfModificationDetector::TMode::Data)
                               : TPdfError::NoMemory;
    } else {
        error = m_detector.CompareDocuments();
    }
    // Changes are labelled and judged only after a complete comparison, since a partial list would
    // give a misleading verdict.
    if (Succeeded(error)) {
        m_detector.Label(CPdfMDResult::TReason::Unlabelled);
        m_detector.Judge(*this);
    }
    m_detector.End();
    return error;
}

TPdfError CPdfSignatureReference::ApplyUsageRights(std::string_view array, const CPdfArray& names)
{
    const auto table = std::ranges::find(kUsageRights, array, &TRightsArray::array);
    if (table == std::end(kUsageRights))
        return TPdfError::Unexpected;
    // The first error is remembered while the loop goes on. For Annots with Create, an unknown
    // name and Delete, both known rights are granted and Unexpected is returned.
    TPdfError first = TPdfError::None;
    for (size_t i = 0; i < names.Size(); ++i) {
        CPdfName name;
        TPdfError error = names.Find(i) ? names.GetValueEx(i, name) : TPdfError::NotFound;
        if (Succeeded(error)) {
            const auto right = std::ranges::find(table->rights, std::string_view(name), &TRight::name);
            if (right != table->rights.end())
                m_permissions |= right->rights;
            else
                error = TPdfError::Unexpected;
        }
        if (Succeeded(first))
            first = error;
    }
    return first;
}

TPdfError CPdfDocMDPSignatureReference::Load(CPdfResolver& resolver, const CPdfDictionary* dictionary)
{
    PDF_TRY(CPdfSignatureReference::Load(resolver, dictionary));
    // Set ahead of ReadAccess, so a certification without "TransformParams" or "P" stays at
    // Level2.
    m_access = TPdfMDPAccess::Level2;
    if (!dictionary)
        return TPdfError::None;
    const CPdfDictionary* params = dictionary->GetValueOr("TransformParams", (const CPdfDictionary*)nullptr, resolver);
    return ReadAccess(resolver, params, m_access, m_permissions);
}

TPdfError CPdfFieldMDPSignatureReference::Load(CPdfResolver& resolver, const CPdfDictionary* dictionary)
{
    PDF_TRY(CPdfSignatureReference::Load(resolver, dictionary));
    m_access = TPdfMDPAccess::Level3;
    m_lock = {};
    if (!dictionary)
        return TPdfError::None;
    // Holds an irregular lock's error until "Data" is examined, because a usable "Data" forgives
    // it.
    TPdfError pending = TPdfError::None;
    if (const CPdfDictionary* params =
            dictionary->GetValueOr("TransformParams", (const CPdfDictionary*)nullptr, resolver)) {
        // A "P" outside 1 to 3 fails the reference here, whatever "Data" holds.
        PDF_TRY(ReadAccess(resolver, params, m_access, m_permissions));
        pending = m_lock.Load(resolver, *params);
        PDF_TRY(OnlyFatal(pending));
    }
    // Without an indirect "Data" there is nothing to compare; with one, irregular entries are forgiven.
    CPdfObjectIdentifier data;
    const CPdfObject* stored = dictionary->Find("Data");
    // A direct object does not count, since DetectModifications needs an identifier to look up in
    // both revisions.
    if (stored && stored->IsReference() && Succeeded(stored->GetValueEx(data))) {
        m_data = data;
        return TPdfError::None;
    }
    // The lock's error came first and is reported ahead of the missing "Data".
    return Failed(pending) ? pending : TPdfError::Unexpected;
}

bool CPdfFieldMDPSignatureReference::IsFieldLocked(std::u16string_view name) const
{
    return m_lock.Locks(name);
}

TPdfError TPdfFieldLock::Load(CPdfResolver& resolver, const CPdfDictionary& dictionary)
{
    action = TPdfFieldLockAction::None;
    names.Clear();
    TPdfError pending = TPdfError::None;
    // Keeps the first irregularity and lets loading continue, so that the usable part of the lock
    // is still filled in.
    const auto keep = [&pending](TPdfError error) {
        if (Succeeded(pending))
            pending = error;
    };
    CPdfName name;
    if (Failed(dictionary.GetValueEx("Action", name, resolver)))
        keep(TPdfError::Unexpected);
    else
        action = ActionNamed(name);
    // Only Include and Exclude use names. All, and an unknown action that ActionNamed turned into
    // None, finish without reading "Fields".
    if (action != TPdfFieldLockAction::Include && action != TPdfFieldLockAction::Exclude)
        return pending;
    const CPdfArray* fields = nullptr;
    if (Failed(dictionary.GetValueEx("Fields", fields, resolver)))
        keep(TPdfError::Unexpected);
    // Without an array the names stay empty, and an entry that is no string is skipped. An empty
    // Include then locks no field and an empty Exclude locks every one.
    for (size_t i = 0; fields && i < fields->Size(); ++i) {
        CPdfStringBuffer field;
        if (Failed(fields->GetValueEx(i, field, resolver)))
            keep(TPdfError::Unexpected);
        else if (Failed(names.Insert(std::move(field))))
            return TPdfError::NoMemory;
    }
    return pending;
}

TPdfFieldLockAction TPdfFieldLock::ActionNamed(std::string_view name)
{
    return name == "All"       ? TPdfFieldLockAction::All
           : name == "Include" ? TPdfFieldLockAction::Include
           : name == "Exclude" ? TPdfFieldLockAction::Exclude
                               : TPdfFieldLockAction::None;
}

// With the single name Total, Include locks Total and leaves Date open, while Exclude does the
// reverse; All reaches the default branch.
bool TPdfFieldLock::Locks(std::u16string_view name) const
{
    switch (action) {
    case TPdfFieldLockAction::None: return false;
    case TPdfFieldLockAction::Include: return names.Contains(name);
    case TPdfFieldLockAction::Exclude: return !names.Contains(name);
    default: return true;
    }
}
