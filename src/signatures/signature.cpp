#include "signatures/signature.h"

#include "core/parsing/signature_loader.h"
#include "document/document.h"
#include "document/document_task.h"
#include "signatures/capability_names.h"
#include "signatures/modification_reader.h"
#include "signatures/pkcs7.h"
#include "signatures/security_store.h"
#include "signatures/signature_cache.h"

#include "core/numbers.h"
#include "core/parsing/parser.h"
#include "core/xref/xrefs.h"

#include <cmath>
#include <optional>

namespace {

using TCaps = CPdfSignatureCapabilities;
using TStatus = CPdfSignature::TStatus;
using TModStatus = CPdfSignature::TModStatus;
using TRefType = CPdfSignatureReference::TType;

/// Integral values up to 2^53 come as reals; a fractional one is kept apart, as a negative one is.
TPdfError ReadRangeValue(CPdfResolver& resolver, const CPdfArray& array, size_t index, int64_t& value, bool& sound)
{
    const CPdfObject* element = array.Find(index);
    if (!element)
        return TPdfError::NotFound;
    PDF_TRY(resolver.Resolve(element));
    if (!element->IsNumber())
        return TPdfError::InvalidArgument;
    double number = 0;
    PDF_TRY(element->GetValueEx(number));
    constexpr double kLimit = 9007199254740992.0;  // 2^53: beyond it a real is no exact offset.
    if (!(std::fabs(number) < kLimit) || number != std::floor(number) || number < 0)
        sound = false;
    value = std::fabs(number) < kLimit ? int64_t(number) : 0;
    return TPdfError::None;
}

/// Whether the bytes from the position on to `end` are one hexadecimal string, whitespace allowed, that decodes to
/// `contents`.
TPdfError IsHexStringOf(CPdfFile& file, uint64_t end, TPdfBytes contents, bool& matches)
{
    matches = false;
    enum class TState { Open, Digits, Closed } state = TState::Open;
    size_t decoded = 0;
    int high = -1;
    uint64_t position = 0;
    PDF_TRY(file.Tell(position));
    uint8_t block[4096];
    while (position < end) {
        size_t read = 0;
        PDF_TRY(file.Read({block, size_t(std::min<uint64_t>(sizeof block, end - position))}, read));
        if (read == 0)
            return TPdfError::None;
        position += read;
        for (size_t i = 0; i < read; ++i) {
            const uint8_t byte = block[i];
            if (state == TState::Open) {
                if (byte != '<')
                    return TPdfError::None;
                state = TState::Digits;
                continue;
            }
            if (state == TState::Closed)
                return TPdfError::None;
            if (byte == '>') {
                if (high >= 0 && (decoded >= contents.size() || contents[decoded++] != uint8_t(high << 4)))
                    return TPdfError::None;
                state = TState::Closed;
                continue;
            }
            if (PdfIsWhiteSpace(byte))
                continue;
            const int digit = PdfHexDigitValue(byte);
            if (digit < 0)
                return TPdfError::None;
            if (high < 0) {
                high = digit;
                continue;
            }
            if (decoded >= contents.size() || contents[decoded++] != uint8_t(high << 4 | digit))
                return TPdfError::None;
            high = -1;
        }
    }
    matches = state == TState::Closed && decoded == contents.size();
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfDocument::GetSignature(CPdfObjectIdentifier signatureId, CPdfObjectIdentifier formFieldId,
                                     const CPdfDictionary& dictionary, CPdfAutoReleasePtr<CPdfSignature>& signature)
{
    CPdfAutoReleasePtr<CPdfSignature> made;
    PDF_TRY(PdfCreate(made, signatureId, formFieldId));
    PDF_TRY(made->Load(*this, dictionary));
    signature = std::move(made);
    return TPdfError::None;
}

bool CPdfDocument::IsSigned() const
{
    const auto* cache = Part<CPdfSignatureCache>();
    return cache && cache->Count() != 0;
}

TPdfError CPdfSignature::Load(CPdfDocumentBase& document, const CPdfDictionary& dictionary)
{
    CPdfResolver resolver(document);
    m_status = TStatus::NotValidated;
    double version = 0;
    if (Succeeded(dictionary.GetValueEx("V", version, resolver)) && version == std::floor(version) && version > 1)
        return TPdfError::Unsupported;
    // Without a SubFilter nothing says what the Contents hold: the dictionary loads, as a signature without a value.
    CPdfName subFilterName;
    std::optional<TCaps::TSubFilter> subFilter;
    if (Succeeded(dictionary.GetValueEx("SubFilter", subFilterName, resolver)))
        subFilter = TCaps::TSubFilter(PdfSubFilterFromName(subFilterName));
    m_subFilter = subFilter.value_or(TCaps::TSubFilter(0));
    m_references.Clear();
    if (subFilter == TCaps::Rfc3161) {
        m_type = TCaps::TimeStamp;
    } else {
        PDF_TRY(LoadTexts(resolver, dictionary));
        PDF_TRY(LoadReferences(document, resolver, dictionary));
    }
    if (m_references.IsEmpty()) {
        const TRefType type = m_type == TCaps::Certification                            ? TRefType::DocMDP
                              : m_type == TCaps::UsageRights                            ? TRefType::UR
                              : m_type == TCaps::Approval || m_type == TCaps::TimeStamp ? TRefType::FieldMDP
                                                                                        : TRefType::None;
        CPdfAutoReleasePtr<CPdfSignatureReference> reference;
        PDF_TRY(CPdfSignatureReference::CreateDefault(&document, type, reference));
        PDF_TRY(m_references.Add(std::move(reference)));
    }

    // Without a usable Contents or ByteRange the dictionary still stands for a signature that a person must be shown:
    // it proves nothing, and its validation says why.
    PDF_TRY(LoadContents(resolver, dictionary, subFilter));
    return LoadByteRange(resolver, dictionary);
}

TPdfError CPdfSignature::LoadTexts(CPdfResolver& resolver, const CPdfDictionary& dictionary)
{
    const auto text = [&](std::string_view key, CPdfStringBuffer& value) {
        CPdfStringBuffer read;
        const TPdfError error = dictionary.GetValueEx(key, read, resolver);
        PDF_TRY(OnlyFatal(error));
        return Succeeded(error) ? value.Set(read) : TPdfError::None;
    };
    PDF_TRY(text("Name", m_name));
    PDF_TRY(text("ContactInfo", m_contactInfo));
    PDF_TRY(text("Location", m_location));
    PDF_TRY(text("Reason", m_reason));
    CPdfDateTime time;
    if (Succeeded(dictionary.GetValueEx("M", time, resolver)))
        m_signingTime = time;
    return TPdfError::None;
}

TPdfError CPdfSignature::LoadReferences(CPdfDocumentBase& document, CPdfResolver& resolver,
                                        const CPdfDictionary& dictionary)
{
    m_type = TCaps::UnknownType;
    const CPdfArray* references = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("Reference", references, resolver)));
    for (size_t i = 0; references && i < references->Size(); ++i) {
        const CPdfDictionary* entry = nullptr;
        PDF_TRY(OnlyFatal(references->GetValueEx(i, entry, resolver)));
        if (!entry)
            continue;
        CPdfAutoReleasePtr<CPdfSignatureReference> reference;
        const TPdfError error = CPdfSignatureReference::Create(&document, entry, reference);
        PDF_TRY(OnlyFatal(error));
        if (Failed(error))
            continue;
        if (m_type == TCaps::UnknownType && reference->Type() == TRefType::DocMDP)
            m_type = TCaps::Certification;
        else if (m_type == TCaps::UnknownType && reference->Type() == TRefType::UR)
            m_type = TCaps::UsageRights;
        PDF_TRY(m_references.Add(std::move(reference)));
    }
    if (m_type == TCaps::UnknownType)
        m_type = TCaps::Approval;
    return TPdfError::None;
}

TPdfError CPdfSignature::LoadContents(CPdfResolver& resolver, const CPdfDictionary& dictionary,
                                      std::optional<CPdfSignatureCapabilities::TSubFilter> subFilter)
{
    m_contents.Clear();
    m_value = nullptr;
    m_valueUsable = false;
    const CPdfObject* contents = dictionary.Find("Contents");
    const TPdfError found = contents ? resolver.Resolve(contents) : TPdfError::NotFound;
    PDF_TRY(OnlyFatal(found));
    CPdfByteString bytes;
    if (Succeeded(found) && Succeeded(contents->GetValueEx(bytes))) {
        PDF_TRY(m_contents.Set(AsBytes(bytes)));
        if (!subFilter)
            return PdfCreate(m_value);
        const TPdfError error = CPdfSignatureValue::Create(*subFilter, AsBytes(bytes), m_value);
        PDF_TRY(OnlyFatal(error));
        m_valueUsable = Succeeded(error);
    }
    // A value that does not load still leaves a signature, which then cannot verify; what it claims to restrict stays
    // restricted.
    return m_value ? TPdfError::None : PdfCreate(m_value);
}

TPdfError CPdfSignature::LoadByteRange(CPdfResolver& resolver, const CPdfDictionary& dictionary)
{
    m_ranges.Clear();
    m_rangesSound = false;
    m_signedSize = 0;
    const CPdfObject* stored = dictionary.Find("ByteRange");
    const TPdfError found = stored ? resolver.Resolve(stored) : TPdfError::NotFound;
    PDF_TRY(OnlyFatal(found));
    const CPdfArray* array = Succeeded(found) ? stored->Array() : nullptr;
    if (!array)
        return TPdfError::None;  // Nothing is signed; the ranges stay unsound.
    m_rangesSound = array->Size() % 2 == 0;
    for (size_t i = 0; i + 1 < array->Size(); i += 2) {
        int64_t offset = 0;
        int64_t length = 0;
        TPdfError error = ReadRangeValue(resolver, *array, i, offset, m_rangesSound);
        if (Succeeded(error))
            error = ReadRangeValue(resolver, *array, i + 1, length, m_rangesSound);
        PDF_TRY(OnlyFatal(error));
        if (Failed(error)) {
            m_rangesSound = false;
            break;
        }
        PDF_TRY(m_ranges.Add(offset));
        PDF_TRY(m_ranges.Add(length));
        if (offset >= 0 && length >= 0)
            m_signedSize = std::max(m_signedSize, uint64_t(offset) + uint64_t(length));
    }
    return TPdfError::None;
}

TPdfPermissionMask CPdfSignature::Permissions() const
{
    if (!m_validating && m_status == TStatus::NotSigned)
        return TPdfPermissionMask::All;
    TPdfPermissionMask mask = TPdfPermissionMask::All;
    for (const auto& reference : m_references)
        mask &= reference->Permissions();
    return mask;
}

bool CPdfSignature::IsFieldLocked(std::u16string_view fullName) const
{
    return std::ranges::any_of(m_references,
                               [fullName](const auto& reference) { return reference->IsFieldLocked(fullName); });
}

/// A signature covers exactly two ranges, from the start of the file to its Contents and from behind them to the end
/// of its revision, and the gap holds nothing but its Contents. Anything else could sign bytes that are not what it
/// appears to sign, or let later bytes pass as signed.
TPdfError PdfAreSignedRangesSound(CPdfFile& file, std::span<const int64_t> ranges, TPdfBytes contents, bool& sound)
{
    sound = ranges.size() == 4 && ranges[0] == 0 && ranges[1] >= 0 && ranges[3] >= 0 && ranges[2] >= ranges[1];
    if (!sound)
        return TPdfError::None;
    uint64_t size = 0;
    PDF_TRY(file.Size(size));
    if (uint64_t(ranges[2]) > size) {
        sound = false;
        return TPdfError::None;
    }
    PDF_TRY(file.Seek(uint64_t(ranges[1])));
    return IsHexStringOf(file, uint64_t(ranges[2]), contents, sound);
}

TPdfError CPdfSignature::CheckRanges(CPdfFile& file, bool& sound) const
{
    sound = m_rangesSound;
    return sound ? PdfAreSignedRangesSound(file, {m_ranges.begin(), m_ranges.end()},
                                           {m_contents.Data(), m_contents.Size()}, sound)
                 : TPdfError::None;
}

TPdfError PdfOpenRevision(CPdfDocumentBase& document, uint64_t size, CPdfAutoReleasePtr<CPdfDocument>& revision,
                          std::span<const TPdfPartKind> parts, CPdfXRefSections* sections)
{
    CPdfFilePtr file;
    PDF_TRY(document.GetFile(CPdfFile::TFlags::Read, file));
    CPdfDocumentPtr opened;
    PDF_TRY(CPdfDocument::Open(nullptr, *file, {.size = size, .parts = parts, .sections = sections}, opened));
    if (opened->RequiresPassword()) {
        CPdfStringBuffer password;
        PDF_TRY(document.Password(password));
        PDF_TRY(opened->Authenticate(password));
    }
    revision = std::move(opened);
    return TPdfError::None;
}

TPdfError CPdfSignature::OpenSignedRevision(CPdfDocument& document, CPdfAutoReleasePtr<CPdfDocument>& revision,
                                            std::span<const TPdfPartKind> parts, CPdfXRefSections* sections) const
{
    return PdfOpenRevision(document, m_signedSize, revision, parts, sections);
}

TPdfError CPdfSignature::LoadRevisionSecurityStore(CPdfDocument& document,
                                                   CPdfAutoReleasePtr<CPdfDocumentSecurityStore>& store) const
{
    // The store is read from the catalog alone; the revision's form and its signatures are not needed.
    CPdfDocumentPtr revision;
    PDF_TRY(OpenSignedRevision(document, revision, {}));
    return LoadSecurityStore(*revision, store);
}

TPdfError CPdfSignature::LoadSecurityStore(CPdfDocument& revision, CPdfAutoReleasePtr<CPdfDocumentSecurityStore>& store)
{
    CPdfAutoReleasePtr<CPdfDocumentSecurityStore> loaded;
    PDF_TRY(PdfCreate(loaded, revision));
    PDF_TRY(loaded->Load());
    store = std::move(loaded);
    return TPdfError::None;
}

/// What judges later changes is read from the current revision; an update that rewrote the signature dictionary
/// could grant its own changes. So the dictionary must be the one that was signed.
TPdfError CPdfSignature::IsDictionaryUnchanged(CPdfDocument& document, CPdfDocument& revision,
                                               CPdfComparedObjects& objects, bool& unchanged) const
{
    unchanged = false;
    if (m_id.IsNull())
        return TPdfError::None;
    constexpr auto kMode = CPdfModificationDetector::TMode::Signature;
    std::unique_ptr<CPdfIndirectObject> ownCurrent;
    std::unique_ptr<CPdfIndirectObject> ownSigned;
    const CPdfIndirectObject* current = nullptr;
    const CPdfIndirectObject* signedOne = nullptr;
    PDF_TRY(objects.Load(document, m_id, kMode, ownCurrent, current));
    const TPdfError error = objects.Load(revision, m_id, kMode, ownSigned, signedOne);
    PDF_TRY(OnlyFatal(error));
    if (Failed(error) || !signedOne->Object() || !current->Object())
        return TPdfError::None;
    CPdfModificationDetector detector;
    detector.Begin(revision, document, nullptr, &objects);
    PDF_TRY(detector.CompareValues(signedOne->Object(), current->Object(), kMode));
    unchanged = detector.Results().empty();
    return TPdfError::None;
}

TPdfError CPdfSignature::CheckModifications(CPdfDocument& document, const IPdfCancellationSignal* signal)
{
    CPdfComparedObjects objects(document);
    return CheckModifications(document, nullptr, objects, signal);
}

TPdfError CPdfSignature::CheckModifications(CPdfDocument& document, CPdfDocument* revision,
                                            CPdfComparedObjects& objects, const IPdfCancellationSignal* signal)
{
    m_report.Reset();
    const auto judgeEmpty = [this]() {
        m_modStatus = TModStatus::OK;
        m_report.Judge(*m_references[0]);
    };
    CPdfFilePtr file;
    PDF_TRY(document.GetFile(CPdfFile::TFlags::Read, file));
    uint64_t size = 0;
    PDF_TRY(file->Size(size));
    if (size == m_signedSize) {
        judgeEmpty();
        return TPdfError::None;
    }
    if (size < m_signedSize) {
        m_modStatus = TModStatus::InvalidRevision;
        return TPdfError::None;
    }
    // What changed is judged object by object; the revision's own parts, its signatures among them, are not needed.
    CPdfDocumentPtr opened;
    if (!revision) {
        if (const TPdfError error = OpenSignedRevision(document, opened, {}); Failed(error)) {
            m_modStatus = TModStatus::InvalidRevision;
            return OnlyFatal(error);
        }
        revision = opened;
    }
    bool unchanged = false;
    PDF_TRY(IsDictionaryUnchanged(document, *revision, objects, unchanged));
    if (!unchanged) {
        m_modStatus = TModStatus::Failure;
        return TPdfError::None;
    }
    judgeEmpty();
    for (const auto& reference : m_references) {
        const TPdfError error = reference->DetectModifications(*revision, document, signal, &objects);
        if (error == TPdfError::Canceled) {
            m_modStatus = TModStatus::Unknown;
            return error;
        }
        if (Failed(error) || Failed(m_report.MergeResults(reference->Detector()))) {
            m_modStatus = TModStatus::Unexpected;
            return Failed(error) ? error : TPdfError::NoMemory;
        }
        using TJudged = CPdfModificationDetector::TStatus;
        const TJudged status = reference->Detector().Status();
        if (status == TJudged::Forbidden) {
            m_modStatus = TModStatus::Failure;
            return TPdfError::None;
        }
        // A change that nothing compared allows nothing, but another reference may still forbid one.
        if (status == TJudged::NotJudged)
            m_modStatus = TModStatus::Unexpected;
    }
    return TPdfError::None;
}

void CPdfSignature::BeginValidation()
{
    m_validating = true;
    m_status = TStatus::NotValidated;
    m_modStatus = TModStatus::Unknown;
    m_report.Reset();
    m_verifiedAtSigningTime = false;
    m_rangesChecked = false;
    if (m_value)
        m_value->ResetValidation();
}

/// The authority's chain of a time stamp may need data that the signed revision lacks: a document that keeps its
/// validation data for the long term adds the authority's chain after signing, and time-stamps it in turn. So a chain
/// that could not be built is tried again with the data of each later revision that a verified time stamp covers.
TPdfError CPdfSignature::VerifyTimeStampWithLaterData(CPdfDocument& document,
                                                      CPdfSignatureValue::TAuthorityTime authorityTime,
                                                      const IPdfCancellationSignal* signal)
{
    const auto* cache = document.Part<CPdfSignatureCache>();
    const CPdfTimeStamp* own = m_value->SigningTimeStamp();
    CPdfAutoReleasePtr<CPdfSignature> later = PdfRetain(this);
    while (cache && own && own->Status() == CPdfTimeStamp::TStatus::CertificateError) {
        CPdfAutoReleasePtr<CPdfSignature> next;
        PDF_TRY(AllowMissing(cache->FindNextTimeStamped(later, next)));
        if (!next)
            break;
        later = std::move(next);
        CPdfAutoReleasePtr<CPdfDocumentSecurityStore> store;
        PDF_TRY(later->LoadRevisionSecurityStore(document, store));
        PDF_TRY(
            m_value->VerifyTimeStampWith(*later->SignatureValue()->VerifiedTimeStamp(), store, authorityTime, signal));
    }
    return TPdfError::None;
}

TPdfError CPdfSignature::ValidateCertificate(CPdfDocument& document, bool atSigningTime, TValidationTime mode,
                                             bool checkRevocations, const IPdfCancellationSignal* signal)
{
    if (m_type == TCaps::TimeStamp)
        return TPdfError::None;
    if (!m_value->SigningCertificate()) {
        if (mode == TValidationTime::SecureSigning)
            m_verifiedAtSigningTime = false;
        return TPdfError::None;
    }
    auto* cache = document.Part<CPdfSignatureCache>();
    // The reference time comes from a time stamp that verified: the signature's own, or that of a later signature.
    // An unverified token is an unsigned attribute that anyone may add, and gives no time.
    CPdfAutoReleasePtr<CPdfSignature> stamped;
    if (m_value->VerifiedTimeStamp())
        stamped = PdfRetain(this);
    else if (cache)
        PDF_TRY(AllowMissing(cache->FindNextTimeStamped(this, stamped)));
    const auto revocation = checkRevocations ? CPdfCertificate::TRevocation::Check : CPdfCertificate::TRevocation::Skip;
    bool timeFromStamp = false;
    for (;;) {
        if (stamped) {
            const CPdfTimeStamp& stamp = *stamped->SignatureValue()->VerifiedTimeStamp();
            CPdfAutoReleasePtr<CPdfDocumentSecurityStore> store;
            PDF_TRY(stamped->LoadRevisionSecurityStore(document, store));
            PDF_TRY(m_value->ValidateCertificateAt(atSigningTime ? &stamp.Time() : nullptr,
                                                   atSigningTime ? &stamp.Accuracy() : nullptr, store,
                                                   CPdfSignatureValue::TEmbeddedCrls::Use, revocation, signal));
            timeFromStamp = atSigningTime;
        } else {
            const bool useSigningTime =
                atSigningTime && mode != TValidationTime::SecureSigning && !m_signingTime.IsUndefined();
            CPdfDateTime now;
            PDF_TRY(now.InitNow());
            // The time that the signer wrote is the signer's own clock: one set ahead would make a key that is not
            // yet valid a valid one, so a time that has not come is refused.
            if (useSigningTime && m_signingTime.Compare(now) > 0)
                PDF_TRY(m_value->SigningCertificate()->RefuseTime(m_signingTime));
            else
                PDF_TRY(m_value->ValidateCertificateAt(useSigningTime ? &m_signingTime : nullptr, nullptr, nullptr,
                                                       CPdfSignatureValue::TEmbeddedCrls::Skip, revocation, signal));
            timeFromStamp = false;
        }
        if (!stamped || m_value->SigningCertificate()->ChainStatus() == CPdfCertificate::TCertStatus::OK || !cache)
            break;
        CPdfAutoReleasePtr<CPdfSignature> next;
        PDF_TRY(AllowMissing(cache->FindNextTimeStamped(stamped, next)));
        if (!next)
            break;
        stamped = std::move(next);
    }
    // What the file carries is read offline, whether or not the caller lets revocation data be fetched.
    PDF_TRY(FindCarriedRevocations(document));
    if (mode == TValidationTime::SecureSigning)
        m_verifiedAtSigningTime = timeFromStamp;
    return TPdfError::None;
}

// A revocation that the issuer signed proves itself at any time, so what the signature and the document carry is read
// before a chain stands, at every validation: it needs no network. A later update may have dropped a store that an
// earlier revision held.
TPdfError CPdfSignature::FindCarriedRevocations(CPdfDocument& document)
{
    const CPdfCertificateImpl& certificate = *m_value->SigningCertificate();
    // A chain checked against revocation lists may still be revoked by an OCSP response that the file carries.
    const auto unchecked = [&certificate] { return certificate.ChainStatus() == CPdfCertificate::TCertStatus::OK; };
    if (!unchecked())
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfDocumentSecurityStore> store;
    PDF_TRY(OnlyFatal(LoadSecurityStore(document, store)));
    PDF_TRY(m_value->FindCarriedRevocations(store));
    TList signatures;
    if (const auto* cache = document.Part<CPdfSignatureCache>())
        PDF_TRY(cache->GetSignatures(signatures));
    for (const auto& later : signatures) {
        if (!unchecked())
            break;
        if (later->m_signedSize <= m_signedSize)
            continue;
        CPdfAutoReleasePtr<CPdfDocumentSecurityStore> revisionStore;
        PDF_TRY(OnlyFatal(later->LoadRevisionSecurityStore(document, revisionStore)));
        PDF_TRY(m_value->FindCarriedRevocations(revisionStore));
    }
    return TPdfError::None;
}

TPdfError CPdfSignature::Validate(CPdfDocument& document, TValidationTime mode, bool checkRevocations,
                                  const IPdfCancellationSignal* signal, const TShared& shared)
{
    PDF_TRY(PdfCheckCancelled(signal));
    const bool hasStamp = m_value && m_value->SigningTimeStamp();
    m_verifiedAtSigningTime = mode == TValidationTime::Signing         ? !m_signingTime.IsUndefined() || hasStamp
                              : mode == TValidationTime::SecureSigning ? hasStamp
                                                                       : false;
    const bool atSigningTime = m_verifiedAtSigningTime;
    m_value->ResetValidation();
    CPdfFilePtr file;
    PDF_TRY(document.GetFile(CPdfFile::TFlags::Read, file));
    bool sound = false;
    PDF_TRY(CheckRanges(*file, sound));
    m_rangesChecked = sound;
    // One opening of the signed revision serves its security store and the comparison with it.
    CPdfDocumentPtr revision;
    if (!m_valueUsable) {
        m_value->RefuseValue();
    } else if (!sound) {
        m_value->RefuseSignedRanges();
    } else {
        const auto authorityTime =
            atSigningTime ? CPdfSignatureValue::TAuthorityTime::TokenTime : CPdfSignatureValue::TAuthorityTime::Now;
        // Signed bytes that are no revision of their own still verify; the modification check then says why.
        const TPdfError opened = OpenSignedRevision(document, revision, {}, &shared.sections);
        PDF_TRY(OnlyFatal(opened));
        CPdfAutoReleasePtr<CPdfDocumentSecurityStore> store;
        if (revision)
            PDF_TRY(LoadSecurityStore(*revision, store));
        PDF_TRY(m_value->Verify(*file, ByteRanges(), store, signal, &shared.prefixes));
        // Earlier signatures, validated next, count this one as signing only when it is intact.
        PDF_TRY(shared.objects.KeepValueIntegrity(ByteRanges(), m_subFilter, m_value->IsIntact()));
        PDF_TRY(VerifyTimeStampWithLaterData(document, authorityTime, signal));
        PDF_TRY(ValidateCertificate(document, atSigningTime, mode, checkRevocations, signal));
    }
    // In secure mode only a verified time stamp vouches for the time of signing.
    if (mode == TValidationTime::SecureSigning && (m_type == TCaps::TimeStamp || !sound))
        m_verifiedAtSigningTime = sound && m_value->VerifiedTimeStamp();
    if (const TPdfError error = CheckModifications(document, revision, shared.objects, signal); Failed(error)) {
        if (m_modStatus != TModStatus::OK)
            m_status = TStatus::Invalid;
        return error;
    }
    Decide(checkRevocations);
    return TPdfError::None;
}

void CPdfSignature::Decide(bool checkRevocations)
{
    using TSignStatus = CPdfSignatureValue::TSignStatus;
    const CPdfCertificateImpl* certificate = m_value->SigningCertificate();
    // Bytes that differ from what was signed, a value that the signer's key did not make or whose signed attributes
    // bind it to nothing, or one over a digest or with a key that can be forged, are a broken signature whoever the
    // signer is; only a signature that checks out can be merely untrusted.
    const TSignStatus value = m_value->Status();
    if (m_modStatus != TModStatus::OK || value == TSignStatus::DigestError || value == TSignStatus::SignatureError ||
        value >= TSignStatus::WeakDigest)
        m_status = TStatus::Invalid;
    else if (value != TSignStatus::OK || !certificate || certificate->ChainStatus() != CPdfCertificate::TCertStatus::OK)
        m_status = TStatus::NotTrusted;
    else
        m_status = TStatus::Valid;
    if (m_status != TStatus::Valid || !checkRevocations || certificate->IsRevocationCheckPerformed())
        return;
    CPdfDateTime now;
    if (Failed(now.InitNow()) || now.Compare(certificate->ValidFrom()) < 0 || now.Compare(certificate->ValidTo()) > 0)
        m_status = TStatus::NotTrusted;
}

/// Validates its signatures from the latest to the earliest, so that the time stamps of later ones are verified
/// before the earlier ones rely on them.
class CPdfSignature::CPdfValidationTask final : public CPdfDocumentTask {
public:
    CPdfValidationTask(CPdfDocument& document, TValidationTime mode, bool checkRevocations,
                       CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer)
        : CPdfDocumentTask(document, signal, observer), m_mode(mode), m_checkRevocations(checkRevocations)
    {}

    TList signatures;

private:
    TPdfError OnPreExecute() override
    {
        for (const auto& signature : signatures)
            signature->BeginValidation();
        return TPdfError::None;
    }

    /// One signature that cannot be judged leaves the others to be validated all the same, but trusted by none; the
    /// first failure ends the task. Only cancellation stops at once. The signatures share the objects that their
    /// comparisons read, so that an object of the file is read about once, however many signatures judge it, the
    /// digests of the file's start, so that the file is digested about once, and the cross-reference sections of their
    /// revisions.
    TPdfError OnExecuteAsync() override
    {
        std::unique_ptr<CPdfComparedObjects> objects;
        PDF_TRY(PdfCreate(objects, Document()));
        std::unique_ptr<CPdfPrefixDigests> prefixes;
        PDF_TRY(PdfCreate(prefixes));
        for (const auto& signature : signatures)
            if (const auto ranges = signature->ByteRanges(); ranges.size() >= 2 && ranges[0] == 0 && ranges[1] >= 0)
                PDF_TRY(prefixes->AddHole(uint64_t(ranges[1])));
        std::unique_ptr<CPdfXRefSections> sections;
        PDF_TRY(PdfCreate(sections));
        const TShared shared{*objects, *prefixes, *sections};
        TPdfError first = TPdfError::None;
        for (size_t i = signatures.Size(); i-- > 0;) {
            CPdfSignature& signature = *signatures[i];
            const TPdfError result = signature.Validate(Document(), m_mode, m_checkRevocations, Signal(), shared);
            if (result == TPdfError::Canceled || result == TPdfError::NoMemory)
                return result;
            // An earlier signature may rely on what a later one could not give: its time stamp, and the validation
            // data of its revision. After a failure none is trusted.
            if (Failed(first) && signature.m_status == TStatus::Valid)
                signature.m_status = TStatus::NotTrusted;
            if (Succeeded(first))
                first = result;
        }
        return first;
    }

    TPdfError OnPostExecute(TPdfError result) override
    {
        for (const auto& signature : signatures)
            signature->m_validating = false;
        if (IPdfDocumentObserver* observer = Document().Observer())
            observer->OnSignaturesChanged();
        return result;
    }

    const TValidationTime m_mode;
    const bool m_checkRevocations;
};

TPdfError CPdfSignature::ValidateAsync(CPdfDocument& document, TValidationTime mode, bool checkRevocations,
                                       CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                       CPdfTaskHandlePtr* taskHandle)
{
    CPdfAutoReleasePtr<CPdfValidationTask> task;
    PDF_TRY(PdfCreate(task, document, mode, checkRevocations, signal, observer));
    PDF_TRY(task->signatures.Add(PdfRetain(this)));
    return task->ExecuteAsync(taskHandle);
}

TPdfError CPdfDocument::ValidateSignaturesAsync(TPdfSignatureValidationTime mode, bool checkRevocations,
                                                CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                                CPdfTaskHandlePtr* taskHandle)
{
    CPdfAutoReleasePtr<CPdfSignature::CPdfValidationTask> task;
    PDF_TRY(PdfCreate(task, *this, mode, checkRevocations, signal, observer));
    if (const auto* cache = Part<CPdfSignatureCache>())
        PDF_TRY(cache->GetSignatures(task->signatures));
    return task->ExecuteAsync(taskHandle);
}
