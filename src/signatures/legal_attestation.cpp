/*
 * Moves the attestation between the catalog's "Legal" entry and plain members. Load empties the
 * members and fills in what it can read, SetAttestation marks a change, and Serialize builds a
 * dictionary from the members only when one is marked. The identifier found by Load decides
 * whether Serialize overwrites an object or adds one.
 */
#include "signatures/legal_attestation.h"

#include "document/document.h"
#include "navigation/catalog.h"

namespace {

// Indexed by TFeature, so the order must match: NonEmbeddedFonts is 12 in both. The assertion
// below checks only the number of keys, not their order.
constexpr std::string_view kFeatureKeys[] = {
    "JavaScriptActions",     "LaunchActions",     "URIActions",       "MovieActions",    "SoundActions",
    "HideAnnotationActions", "GoToRemoteActions", "AlternateImages",  "ExternalStreams", "TrueTypeFonts",
    "ExternalRefXobjects",   "ExternalOPIdicts",  "NonEmbeddedFonts", "DevDepGS_OP",     "DevDepGS_HT",
    "DevDepGS_TR",           "DevDepGS_UCR",      "DevDepGS_BG",      "DevDepGS_FL",     "Annotations",
};
static_assert(std::size(kFeatureKeys) == CPdfLegalAttestation::kFeatureCount);

}  // namespace

void CPdfLegalAttestation::Reset()
{
    m_id = {};
    m_counts = {};
    m_hasOptionalContent = false;
    m_attestation.Clear();
    SetModified(false);
}

TPdfError CPdfLegalAttestation::Load()
{
    Reset();
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(m_document.GetCatalog(catalog));
    CPdfResolver resolver(m_document);
    const CPdfDictionary* legal = nullptr;
    const TPdfError error = catalog->GetValueEx("Legal", legal, resolver);
    PDF_TRY(OnlyFatal(error));
    if (Failed(error))
        return TPdfError::None;
    // Find gives the entry unresolved, so a reference still shows its identifier; a dictionary
    // stored directly in the catalog leaves m_id null.
    if (const CPdfObject* stored = catalog->Find("Legal"); stored->IsReference())
        PdfIgnore(stored->GetValueEx(m_id));
    for (size_t i = 0; i < kFeatureCount; ++i)
        PDF_TRY(OnlyFatal(legal->GetValueEx(kFeatureKeys[i], m_counts[i], resolver)));
    PDF_TRY(OnlyFatal(legal->GetValueEx("OptionalContent", m_hasOptionalContent, resolver)));
    CPdfStringBuffer attestation;
    const TPdfError textError = legal->GetValueEx("Attestation", attestation, resolver);
    PDF_TRY(OnlyFatal(textError));
    if (Succeeded(textError))
        m_attestation = std::move(attestation);
    return TPdfError::None;
}

TPdfError CPdfLegalAttestation::SetAttestation(std::u16string_view text)
{
    PDF_TRY(m_attestation.Set(text));
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfLegalAttestation::Serialize()
{
    if (!IsModified())
        return TPdfError::None;
    const CPdfDictionaryPtr legal = CPdfDictionary::Create();
    if (!legal)
        return TPdfError::NoMemory;
    for (size_t i = 0; i < kFeatureCount; ++i)
        if (m_counts[i] > 0)
            PDF_TRY(legal->SetValueEx(kFeatureKeys[i], m_counts[i]));
    if (m_hasOptionalContent)
        PDF_TRY(legal->SetValueEx("OptionalContent", true));
    if (!m_attestation.IsEmpty())
        PDF_TRY(legal->SetValueEx("Attestation", m_attestation.View()));
    // A null identifier also covers a direct dictionary, whose catalog entry is then replaced by a
    // reference.
    if (!m_id.IsNull()) {
        PDF_TRY(m_document.SetObject(m_id, *legal));
    } else {
        CPdfObjectIdentifier id;
        PDF_TRY(m_document.AddObject(*legal, id));
        CPdfAutoReleasePtr<CPdfCatalog> catalog;
        PDF_TRY(m_document.GetCatalogObject(catalog));
        PDF_TRY(catalog->SetReference("Legal", id));
        // Kept so that the next Serialize overwrites this object.
        m_id = id;
    }
    // Cleared last: after a failed write the change stays marked, and another call tries again.
    SetModified(false);
    return TPdfError::None;
}
