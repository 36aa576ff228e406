/*
 * Reads a signature field's seed value and lock dictionaries into one record. Load empties the
 * record, then hands the seed to LoadSeed, which passes the nested MDP and time-stamp entries to
 * methods of their own, and the lock to LoadLock. The seed goes through Find, which turns an
 * irregular value into an absent one, while the lock reads its entries directly because missing
 * ones are errors there. A load that fails leaves the values read so far in the record.
 */
#include "signatures/seed_value.h"

#include "signatures/capability_names.h"

namespace {

using TCaps = CPdfSignatureCapabilities;

/// The newest signature handler version that this engine can satisfy, with the slack that a stored real needs.
constexpr double kSupportedHandlerVersion = 2;
constexpr double kVersionTolerance = 0.001;

/// Reads an entry of the wanted kind. A value of another kind, or a reference that cannot be loaded, counts as
/// absent; only NoMemory and Canceled are passed on.
template <typename T>
TPdfError Find(const CPdfDictionary& dictionary, std::string_view key, T& value, CPdfResolver& resolver, bool& found)
{
    const TPdfError error = dictionary.GetValueEx(key, value, resolver);
    found = Succeeded(error);
    return OnlyFatal(error);
}

/// An array element of the wrong kind ends the load.
TPdfError ElementError(TPdfError error)
{
    // NotFound and wrong-kind errors alike become InvalidArgument, while NoMemory and Canceled
    // keep their own code.
    return IsFatal(error) || Succeeded(error) ? error : TPdfError::InvalidArgument;
}

// Appends without clearing, so it relies on the Reset in Load. If the third element is bad, the
// first two stay in the list.
TPdfError ReadTexts(const CPdfArray& array, CPdfResolver& resolver, CPdfVector<CPdfStringBuffer>& texts)
{
    for (size_t i = 0; i < array.Size(); ++i) {
        CPdfStringBuffer text;
        PDF_TRY(ElementError(array.GetValueEx(i, text, resolver)));
        PDF_TRY(texts.Add(std::move(text)));
    }
    return TPdfError::None;
}

TPdfError ReadTextArray(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver,
                        CPdfVector<CPdfStringBuffer>& texts)
{
    const CPdfArray* array = nullptr;
    bool found = false;
    PDF_TRY(Find(dictionary, key, array, resolver, found));
    return found ? ReadTexts(*array, resolver, texts) : TPdfError::None;
}

/// The bits of the names in an array, which the table does not know add nothing; kAll without an array.
TPdfError ReadNameMask(const CPdfDictionary& dictionary, std::string_view key, uint32_t (*bitOf)(std::string_view),
                       CPdfResolver& resolver, uint32_t& mask, bool& found)
{
    const CPdfArray* array = nullptr;
    PDF_TRY(Find(dictionary, key, array, resolver, found));
    // The start value separates "no array" (kAll) from "empty array" (0); names then only add
    // bits. The `found` test in the loop also keeps a null array from being read.
    mask = found ? 0 : TCaps::kAll;
    for (size_t i = 0; found && i < array->Size(); ++i) {
        CPdfName name;
        PDF_TRY(ElementError(array->GetValueEx(i, name, resolver)));
        mask |= bitOf(name);
    }
    return TPdfError::None;
}

}  // namespace

// Assigning a fresh object restores the initializers in the class and frees the certificate seed.
// The masks become 0 here; kAll comes only from LoadSeed.
void CPdfSignatureSeed::Reset()
{
    *this = {};
}

TPdfError CPdfSignatureSeed::Load(CPdfDocumentBase* document, const CPdfDictionary* seed, const CPdfDictionary* lock)
{
    // Must come before the document is stored, since it clears that pointer too.
    Reset();
    m_document = document;
    CPdfResolver resolver(document);
    if (seed)
        PDF_TRY(LoadSeed(resolver, *seed));
    return lock ? LoadLock(resolver, *lock) : TPdfError::None;
}

TPdfError CPdfSignatureSeed::LoadSeed(CPdfResolver& resolver, const CPdfDictionary& seed)
{
    bool found = false;
    int32_t flags = 0;
    PDF_TRY(Find(seed, "Ff", flags, resolver, found));
    // Keeps the seven bits that TRequirement names: 133 (128 + 4 + 1) becomes 5, Version and
    // Filter.
    m_required = found ? uint32_t(flags) & 0x7F : 0;

    double version = 0;
    PDF_TRY(Find(seed, "V", version, resolver, found));
    // Needs m_required from the step above. With the flag set, 2.0005 passes and 2.5 is refused;
    // without it, 2.5 is simply kept as a hint.
    if (found && IsRequired(TRequirement::Version) && version > kSupportedHandlerVersion + kVersionTolerance)
        return TPdfError::Unsupported;
    m_version = found ? version : 0;

    PDF_TRY(ReadTextArray(seed, "Reasons", resolver, m_reasons));

    CPdfName filter;
    PDF_TRY(Find(seed, "Filter", filter, resolver, found));
    m_filters = found ? PdfFilterFromName(filter) : TCaps::kAll;

    PDF_TRY(ReadNameMask(seed, "SubFilter", PdfSubFilterFromName, resolver, m_subFilters, found));
    // "DigestMethod" is the key that goes with the requirement flag; "DigestAlgorithm" is read only in its absence.
    PDF_TRY(ReadNameMask(seed, "DigestMethod", PdfDigestFromName, resolver, m_digests, found));
    // An empty "DigestMethod" array counts as found: the mask stays 0 and the other key is not
    // consulted.
    if (!found)
        PDF_TRY(ReadNameMask(seed, "DigestAlgorithm", PdfDigestFromName, resolver, m_digests, found));

    PDF_TRY(LoadMDP(resolver, seed));
    PDF_TRY(LoadTimeStamp(resolver, seed));
    PDF_TRY(ReadTextArray(seed, "LegalAttestation", resolver, m_legalAttestations));

    bool addRevocationInfo = false;
    PDF_TRY(Find(seed, "AddRevInfo", addRevocationInfo, resolver, found));
    m_addRevocationInfo = found && addRevocationInfo;

    const CPdfDictionary* certificate = nullptr;
    PDF_TRY(Find(seed, "Cert", certificate, resolver, found));
    // Ends the method, so a further seed entry has to be read above this point.
    if (found)
        return PdfCreate(m_certificateSeed, m_document);
    return TPdfError::None;
}

TPdfError CPdfSignatureSeed::LoadMDP(CPdfResolver& resolver, const CPdfDictionary& seed)
{
    const CPdfDictionary* mdp = nullptr;
    bool found = false;
    PDF_TRY(Find(seed, "MDP", mdp, resolver, found));
    int32_t p = 0;
    if (found)
        PDF_TRY(Find(*mdp, "P", p, resolver, found));
    // The second Find reuses `found`, so a missing MDP and an MDP without a usable "P" both leave
    // here, with the type still UnknownType.
    if (!found)
        return TPdfError::None;
    // Checked before the cast below, so that no number outside the enumeration's levels reaches
    // m_access.
    if (p < 0 || p > int32_t(TPdfMDPAccess::Level3))
        return TPdfError::Unexpected;
    m_type = p == 0 ? TCaps::Approval : TCaps::Certification;
    m_access = TPdfMDPAccess(p);
    return TPdfError::None;
}

TPdfError CPdfSignatureSeed::LoadTimeStamp(CPdfResolver& resolver, const CPdfDictionary& seed)
{
    const CPdfDictionary* timeStamp = nullptr;
    bool found = false;
    PDF_TRY(Find(seed, "TimeStamp", timeStamp, resolver, found));
    if (!found)
        return TPdfError::None;
    CPdfByteString url;
    PDF_TRY(Find(*timeStamp, "URL", url, resolver, found));
    if (found)
        PDF_TRY(m_timeStampServerURL.SetPdfTextString(url));
    int32_t flags = 0;
    PDF_TRY(Find(*timeStamp, "Ff", flags, resolver, found));
    // Only the lowest bit counts: 3 makes the time stamp required, 2 does not.
    m_timeStampRequired = found && (flags & 1) != 0;
    return TPdfError::None;
}

TPdfError CPdfSignatureSeed::LoadLock(CPdfResolver& resolver, const CPdfDictionary& lock)
{
    CPdfName action;
    const TPdfError actionError = lock.GetValueEx("Action", action, resolver);
    // Fatal errors leave first under their own code; what remains, such as a missing "Action",
    // becomes Unexpected.
    PDF_TRY(OnlyFatal(actionError));
    if (Failed(actionError))
        return TPdfError::Unexpected;
    if (const TPdfFieldLockAction named = TPdfFieldLock::ActionNamed(action); named != TPdfFieldLockAction::None)
        m_lockAction = named;
    // Other actions need no names, so "Fields" is not looked at for them, even when it is present
    // or malformed.
    if (m_lockAction != TPdfFieldLockAction::Include && m_lockAction != TPdfFieldLockAction::Exclude)
        return TPdfError::None;
    const CPdfArray* fields = nullptr;
    const TPdfError fieldsError = lock.GetValueEx("Fields", fields, resolver);
    PDF_TRY(OnlyFatal(fieldsError));
    // An empty "Fields" array is accepted and gives no names; an element that is no text gives
    // InvalidArgument through ReadTexts.
    return Failed(fieldsError) ? TPdfError::Unexpected : ReadTexts(*fields, resolver, m_lockFields);
}
