#pragma once

// A signature dictionary's "Reference" array says what may change after signing: DocMDP gives the permissions of a
// certification, FieldMDP locks form fields, UR (usage rights) grants rights. Each entry becomes one reference, which
// judges the changes between the signed revision and the current document with a detector of its own.

#include "core/containers/map.h"
#include "core/environment/cancellation.h"
#include "filters/security/permissions.h"
#include "signatures/field_lock.h"
#include "signatures/modification_detector.h"

/// What a certification lets others change: the values of the DocMDP "P".
enum class TPdfMDPAccess : int32_t { Unknown, None, Level2, Level3 };

namespace PdfMDPPermissions {
/// Filling in forms, spawning templates and signing, besides what ReadOnly allows.
constexpr TPdfPermissionMask kLevel2 = TPdfPermissionMask::ReadOnly | TPdfPermissionMask::DocumentFullSave |
                                       TPdfPermissionMask::FormFillIn | TPdfPermissionMask::SpawnTemplate |
                                       TPdfPermissionMask::SignatureClear | TPdfPermissionMask::SignatureSign;
/// Level 2 and annotations.
constexpr TPdfPermissionMask kLevel3 = kLevel2 | TPdfPermissionMask::AnnotationsCreate |
                                       TPdfPermissionMask::AnnotationsDelete | TPdfPermissionMask::AnnotationsModify;
}  // namespace PdfMDPPermissions

/// One entry of a signature's "Reference" array, or the default of a signature without one.
/// Loaded once and then only read; one validation at a time runs its detector.
class CPdfSignatureReference : public CPdfRefObjectBase {
public:
    enum class TType : int32_t { None, DocMDP, FieldMDP, UR };

    /// From a signature reference dictionary; null gives a reference of type None, which permits everything.
    /// NotFound without "TransformMethod", InvalidArgument when it is no name, Unexpected for an unknown method,
    /// Unsupported for a "V" above the version that the method supports; else the errors of loading it.
    static TPdfError Create(CPdfDocumentBase* document, const CPdfDictionary* dictionary,
                            CPdfAutoReleasePtr<CPdfSignatureReference>& result);

    /// The reference of a signature without a "Reference" array, by the signature's kind.
    static TPdfError CreateDefault(CPdfDocumentBase* document, TType type,
                                   CPdfAutoReleasePtr<CPdfSignatureReference>& result);

    TType Type() const { return m_type; }
    TPdfPermissionMask Permissions() const { return m_permissions; }

    /// Whether the reference locks the field of this fully qualified name.
    virtual bool IsFieldLocked(std::u16string_view name) const;

    /// Compares the signed revision with the current document, from the reference's "Data" object when it has one
    /// and over the whole document otherwise, and judges each change. Detector() tells what was found. The errors of
    /// the comparison leave the results unjudged: Canceled, NoMemory, StackOverflow for more changes than are kept,
    /// and the codes of malformed structures. `objects` shares what is read with the other comparisons of one
    /// validation.
    TPdfError DetectModifications(CPdfDocumentBase& signedRevision, CPdfDocumentBase& current,
                                  const IPdfCancellationSignal* signal = nullptr,
                                  CPdfComparedObjects* objects = nullptr);
    const CPdfModificationDetector& Detector() const { return m_detector; }

    /// Grants the rights that a UR "TransformParams" array names, such as /Annots [/Create /Delete]. NotFound for a
    /// missing element, InvalidArgument for one that is no name, Unexpected for an unknown name; the others still
    /// count.
    TPdfError ApplyUsageRights(std::string_view array, const CPdfArray& names);

    /// The "Data" object, or {0, 0}.
    CPdfObjectIdentifier DataObject() const { return m_data; }

protected:
    explicit CPdfSignatureReference(TType type) : m_type(type) {}

    virtual TPdfError Load(CPdfResolver& resolver, const CPdfDictionary* dictionary);

    /// The "P" of "TransformParams": 0 when absent or unusable, Unexpected outside 1 to 3.
    static TPdfError ReadAccess(CPdfResolver& resolver, const CPdfDictionary* params, TPdfMDPAccess& access,
                                TPdfPermissionMask& permissions);

    TPdfPermissionMask m_permissions = TPdfPermissionMask::All;
    CPdfObjectIdentifier m_data;

private:
    const TType m_type;
    CPdfModificationDetector m_detector;
};

class CPdfDocMDPSignatureReference final : public CPdfSignatureReference {
public:
    CPdfDocMDPSignatureReference() : CPdfSignatureReference(TType::DocMDP) {}

    TPdfMDPAccess Access() const { return m_access; }

private:
    TPdfError Load(CPdfResolver& resolver, const CPdfDictionary* dictionary) override;

    TPdfMDPAccess m_access = TPdfMDPAccess::Level2;
};

class CPdfFieldMDPSignatureReference final : public CPdfSignatureReference {
public:
    CPdfFieldMDPSignatureReference() : CPdfSignatureReference(TType::FieldMDP) {}

    TPdfMDPAccess Access() const { return m_access; }
    TPdfFieldLockAction Action() const { return m_lock.action; }
    bool IsFieldLocked(std::u16string_view name) const override;

private:
    /// Needs an indirect "Data"; a bad "Action" or "Fields" is then forgiven.
    TPdfError Load(CPdfResolver& resolver, const CPdfDictionary* dictionary) override;

    TPdfMDPAccess m_access = TPdfMDPAccess::Level3;
    TPdfFieldLock m_lock;
};
