#pragma once

// The catalog's "Perms" names the signatures that govern what may be done with the document: "DocMDP" the
// certification signature, by reference, and "UR3" the usage-rights signature, usually a direct dictionary:
//
//     /Perms << /DocMDP 12 0 R  /UR3 << /Type /Sig /Reference [...] /Contents <3082...> >> >>
//
// The usage-rights signature is kept as it was read and written back unchanged, its Contents in the clear and in
// hexadecimal like that of any signature dictionary, so that certifying a document does not end its usage rights.
// Its rights are not applied: the document's permissions are restricted by the certification alone.

#include "core/objects/object.h"
#include "core/objects/serializable.h"
#include "filters/security/permissions.h"

class CPdfCatalog;
class CPdfDocument;

/// The document part that reads and writes "Perms". Guarded by the document's object lock.
class CPdfPermissionHandlers final : public CPdfSerializable {
public:
    CPdfPermissionHandlers(CPdfDocument& document, CPdfCatalog& catalog);
    ~CPdfPermissionHandlers() override;

    /// What the certification signature lets others do; everything without one.
    TPdfPermissionMask Permissions() const;

    /// Whether the certification lets others sign; a certification that allows no change takes no further signature.
    bool AllowsSigning() const { return HasFlag(Permissions(), TPdfPermissionMask::SignatureSign); }

    /// The certification signature's dictionary; {0, 0} without one.
    CPdfObjectIdentifier DocMDP() const;

    /// The usage-rights entry as it was read, or null.
    CPdfAutoReleasePtr<const CPdfObject> UR3() const;

    /// Names the certification signature, to be written with the next push. Unexpected when the document has one.
    TPdfError SetDocMDP(CPdfObjectIdentifier signature);

    /// Writes "Perms" over the object it was read from, or as a new object that the catalog then names.
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;

    /// A missing "Perms", or a certification signature that cannot be read, leaves the part empty. The errors are
    /// the catalog's, NoMemory and Canceled.
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;

private:
    void Clear();
    TPdfError LoadCertification(CPdfDocumentBase& document, CPdfObjectIdentifier id);

    CPdfDocument& m_document;
    const CPdfAutoReleasePtr<CPdfCatalog> m_catalog;
    CPdfObjectIdentifier m_id;
    CPdfObjectIdentifier m_docMDP;
    TPdfPermissionMask m_certificationPermissions = TPdfPermissionMask::All;
    CPdfAutoReleasePtr<const CPdfObject> m_ur3;
};
