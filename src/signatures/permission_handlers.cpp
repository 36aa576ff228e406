/*
 * Keeps the document's "Perms" in memory between Reload, which reads it from the catalog, and
 * Serialize, which writes it back. Reload remembers the object that held the dictionary, retains
 * the usage-rights entry, and loads the certification signature to learn which permissions it
 * leaves. These take effect in RestrictPermissions, which intersects a mask with this part's
 * permissions and the signature cache's. Clear and LoadCertification take no lock themselves and
 * rely on Reload holding it.
 */
#include "signatures/permission_handlers.h"

#include "core/parsing/signature_loader.h"
#include "document/document.h"
#include "navigation/catalog.h"
#include "signatures/signature_cache.h"

TPdfError PdfCreatePermissionHandlers(CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part)
{
    CPdfAutoReleasePtr<CPdfCatalog> catalog;
    PDF_TRY(document.GetCatalogObject(catalog));
    CPdfAutoReleasePtr<CPdfPermissionHandlers> made;
    PDF_TRY(PdfCreate(made, document, *catalog));
    // Assigned last, so that a failure above leaves `part` as the caller passed it.
    part = std::move(made);
    return TPdfError::None;
}

TPdfPermissionMask CPdfDocument::RestrictPermissions(TPdfPermissionMask mask) const
{
    // Intersecting can only take permissions away, so the order of the two parts does not matter,
    // and a null part restricts nothing.
    if (const auto* handlers = Part<CPdfPermissionHandlers>())
        mask &= handlers->Permissions();
    if (const auto* cache = Part<CPdfSignatureCache>())
        mask &= cache->Permissions();
    return mask;
}

CPdfPermissionHandlers::CPdfPermissionHandlers(CPdfDocument& document, CPdfCatalog& catalog)
    : CPdfSerializable(document.ObjectLock()), m_document(document), m_catalog(PdfRetain(&catalog))
{}

CPdfPermissionHandlers::~CPdfPermissionHandlers() = default;

TPdfPermissionMask CPdfPermissionHandlers::Permissions() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_certificationPermissions;
}

CPdfObjectIdentifier CPdfPermissionHandlers::DocMDP() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_docMDP;
}

CPdfAutoReleasePtr<const CPdfObject> CPdfPermissionHandlers::UR3() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_ur3;
}

TPdfError CPdfPermissionHandlers::SetDocMDP(CPdfObjectIdentifier signature)
{
    PDF_TRY(CheckWritable());
    const CPdfAutoSyncLock lock(SyncLock());
    // An existing certification is kept and the call refused. Only the identifier is set here; the
    // permissions are set by LoadCertification during a Reload.
    if (!m_docMDP.IsNull())
        return TPdfError::Unexpected;
    m_docMDP = signature;
    SetModified(true);
    return TPdfError::None;
}

void CPdfPermissionHandlers::Clear()
{
    m_id = {};
    m_docMDP = {};
    // All is the neutral value for the intersection in RestrictPermissions.
    m_certificationPermissions = TPdfPermissionMask::All;
    m_ur3 = nullptr;
}

TPdfError CPdfPermissionHandlers::Reload(CPdfDocumentBase& document, const CPdfDictionary*, TDirection)
{
    const CPdfAutoSyncLock lock(SyncLock());
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    // Fetched before Clear, so that a failing catalog leaves the former state in place.
    PDF_TRY(m_catalog->GetDictionary(catalog));
    Clear();
    // Perms is read as a signature dictionary would be, so that the Contents of a direct UR3 stay as stored.
    const CPdfObject* stored = catalog->Find("Perms");
    CPdfSignatureIndirectObject reader(&document, {.contents = true});
    const CPdfObject* perms = stored;
    if (stored && stored->IsReference()) {
        // The identifier is kept because Serialize writes over that object. It is reset below when
        // nothing could be loaded, and the next write then adds a new object.
        PdfIgnore(stored->GetValueEx(m_id));
        const TPdfError error = document.LoadObject(m_id, reader);
        PDF_TRY(OnlyFatal(error));
        perms = Succeeded(error) ? reader.Object() : nullptr;
        if (!perms)
            m_id = {};
    }
    const CPdfDictionary* dictionary = perms ? perms->Dictionary() : nullptr;
    if (!dictionary)
        return TPdfError::None;
    // Retained because the reader and the catalog dictionary that hold the entry are local to this
    // call.
    m_ur3 = PdfRetain(dictionary->Find("UR3"));
    CPdfObjectIdentifier docMDP;
    const CPdfObject* reference = dictionary->Find("DocMDP");
    if (!reference || !reference->IsReference() || Failed(reference->GetValueEx(docMDP)))
        return TPdfError::None;
    m_docMDP = docMDP;
    return LoadCertification(document, docMDP);
}

TPdfError CPdfPermissionHandlers::LoadCertification(CPdfDocumentBase&, CPdfObjectIdentifier id)
{
    CPdfSignatureIndirectObject reader(&m_document, {.contents = true});
    TPdfError error = m_document.LoadObject(id, reader);
    PDF_TRY(OnlyFatal(error));
    // A signature that cannot be read restricts nothing: the permissions stay at All, as Clear
    // left them.
    if (Failed(error) || !reader.Dictionary())
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfSignature> signature;
    error = m_document.GetSignature(id, {}, *reader.Dictionary(), signature);
    PDF_TRY(OnlyFatal(error));
    if (Failed(error))
        return TPdfError::None;
    m_certificationPermissions = signature->Permissions();
    // A field that holds the same dictionary finds this signature, which the cache keeps once for its dictionary.
    if (auto* cache = m_document.Part<CPdfSignatureCache>())
        PDF_TRY(cache->Add(*signature));
    return TPdfError::None;
}

TPdfError CPdfPermissionHandlers::Serialize(CPdfDocumentBase& document, CPdfDictionary*)
{
    const CPdfAutoSyncLock lock(SyncLock());
    CPdfDictionaryPtr perms;
    PDF_TRY(PdfCreate(perms));
    if (!m_docMDP.IsNull())
        PDF_TRY(perms->SetValueEx("DocMDP", m_docMDP));
    if (m_ur3)
        PDF_TRY(perms->SetCopy("UR3", m_ur3.Ptr()));
    // The signature form keeps a direct UR3's Contents in the clear, where its signature expects them.
    if (!m_id.IsNull())
        return document.SetObject(m_id, *perms, TPdfObjectForm::SignatureDictionary);
    CPdfObjectIdentifier id;
    PDF_TRY(document.AddObject(*perms, id, TPdfObjectForm::SignatureDictionary));
    PDF_TRY(m_catalog->SetReference("Perms", id));
    // Recorded only once the catalog names the object; otherwise, after a failed SetReference,
    // later writes would go to an object that the catalog does not mention.
    m_id = id;
    return TPdfError::None;
}
