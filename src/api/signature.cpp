// A document's signatures, their certificates and time stamps, as the engine's last validation left them.

#include "pdf/signature.h"

#include "api/background.h"
#include "document/document.h"
#include "pdf/document.h"
#include "signatures/signature.h"
#include "signatures/signature_cache.h"

namespace PDF {

namespace {

// The engine's time is taken as whole seconds. An undefined date is not told apart here, so
// Signature's SigningTime and ValidationTime test for it before they call this.
DateTime FromEngine(const CPdfDateTime& date)
{
    return DateTime(std::chrono::seconds(date.Time()));
}

std::optional<std::u16string> TextOrNull(std::u16string_view text)
{
    // The engine reports a missing entry as empty text, so callers get either no value or a text
    // with at least one character.
    return text.empty() ? std::nullopt : std::optional<std::u16string>(text);
}

std::optional<std::u16string> Attribute(const CPdfCertificate& certificate, const std::string& shortName, bool subject)
{
    CPdfStringBuffer text;
    const TPdfError result = subject ? certificate.GetSubjectAttribute(shortName.c_str(), text)
                                     : certificate.GetIssuerAttribute(shortName.c_str(), text);
    // A name without the attribute is an ordinary answer and gives no value; every other code goes
    // to Check.
    if (result == TPdfError::NotFound)
        return std::nullopt;
    Check(result);
    return std::u16string(text.View());
}

CPdfSignatureCache* CacheOf(const CPdfDocument& document)
{
    // Null when the document has no signature cache. Signatures then returns an empty list and
    // SignaturesStatus returns NotSigned.
    return document.Part<CPdfSignatureCache>();
}

}  // namespace

// Certificate

Certificate::Certificate(std::shared_ptr<const Signature> owner, CPdfCertificate& certificate)
    : mOwner(std::move(owner)), mCertificate(&certificate)
{}

CertificateStatus Certificate::Status() const
{
    // The status is converted by number, as are the other enumerations in these wrappers, so the
    // public values must stay equal to the engine's.
    return CertificateStatus(mCertificate->Status());
}

CertificateStatus Certificate::ChainStatus() const
{
    return CertificateStatus(mCertificate->ChainStatus());
}

std::int32_t Certificate::Version() const
{
    return mCertificate->Version();
}

std::u16string Certificate::Subject() const
{
    // Copied, so that the caller's string does not depend on the certificate's storage.
    return std::u16string(mCertificate->Subject());
}

std::u16string Certificate::Issuer() const
{
    return std::u16string(mCertificate->Issuer());
}

std::optional<std::u16string> Certificate::GetSubjectAttribute(const std::string& shortName) const
{
    return Attribute(*mCertificate, shortName, true);
}

std::optional<std::u16string> Certificate::GetIssuerAttribute(const std::string& shortName) const
{
    return Attribute(*mCertificate, shortName, false);
}

DateTime Certificate::ValidFrom() const
{
    return FromEngine(mCertificate->ValidFrom());
}

DateTime Certificate::ValidTo() const
{
    return FromEngine(mCertificate->ValidTo());
}

DateTime Certificate::ValidationTime() const
{
    return FromEngine(mCertificate->ValidationTime());
}

std::vector<std::uint8_t> Certificate::SerialNumber() const
{
    const TPdfBytes serial = mCertificate->SerialNumber();
    return {serial.begin(), serial.end()};
}

std::vector<std::uint8_t> Certificate::Data() const
{
    // The engine fills a vector of its own type, whose bytes are then copied into a standard one.
    CPdfByteVector der;
    Check(mCertificate->Data(der));
    return {der.begin(), der.end()};
}

DigestAlgorithm Certificate::SigningDigestAlgorithm() const
{
    return DigestAlgorithm(mCertificate->SigningDigestAlgorithm());
}

EncryptAlgorithm Certificate::SigningEncryptAlgorithm() const
{
    return EncryptAlgorithm(mCertificate->SigningEncryptAlgorithm());
}

EncryptAlgorithm Certificate::PublicKeyAlgorithm() const
{
    return EncryptAlgorithm(mCertificate->PublicKeyAlgorithm());
}

std::int32_t Certificate::KeySize() const
{
    return mCertificate->KeySize();
}

std::optional<CertificateBasicConstraints> Certificate::BasicConstraints() const
{
    const CPdfCertBasicConstraints* constraints = mCertificate->BasicConstraints();
    // No value means that the certificate lacks the constraints, which is not the same as
    // constraints that say it is no CA.
    if (!constraints)
        return std::nullopt;
    return CertificateBasicConstraints{constraints->IsCA(), constraints->PathLen()};
}

CertificateKeyUsages Certificate::KeyUsages() const
{
    const CPdfCertKeyUsage* usage = mCertificate->KeyUsage();
    // Missing usages read as 0, that is, no flags. Unlike BasicConstraints, the result does not
    // tell an absent entry from one without flags.
    return CertificateKeyUsages(usage ? usage->KeyUsages() : 0);
}

CertificateXKeyUsages Certificate::XKeyUsages() const
{
    const CPdfCertXKeyUsage* usage = mCertificate->XKeyUsage();
    return CertificateXKeyUsages(usage ? usage->XKeyUsages() : 0);
}

std::shared_ptr<Certificate> Certificate::IssuerCertificate() const
{
    CPdfCertificate* issuer = mCertificate->IssuerCertificate();
    // A certificate that is its own issuer gives null, so a walk up the chain ends there. With a
    // leaf, an intermediate and a self-issued root, the calls give the intermediate, then the
    // root, then null. The new wrapper shares the same owner, and since each call makes another
    // one, wrappers can't be compared by pointer.
    return issuer && issuer != mCertificate ? std::make_shared<Certificate>(mOwner, *issuer) : nullptr;
}

bool Certificate::IsTrusted() const
{
    return mCertificate->IsTrusted();
}

bool Certificate::IsRevocationCheckPerformed() const
{
    return mCertificate->IsRevocationCheckPerformed();
}

// TimeStamp

TimeStamp::TimeStamp(std::shared_ptr<const Signature> owner, CPdfTimeStamp& timeStamp)
    : mOwner(std::move(owner)), mTimeStamp(&timeStamp)
{}

TimeStampStatus TimeStamp::Status() const
{
    return TimeStampStatus(mTimeStamp->Status());
}

DateTime TimeStamp::Time() const
{
    return FromEngine(mTimeStamp->Time());
}

std::u16string TimeStamp::AuthorityName() const
{
    return std::u16string(mTimeStamp->TimeStampAuthorityName());
}

DigestAlgorithm TimeStamp::SigningDigestAlgorithm() const
{
    return DigestAlgorithm(mTimeStamp->SigningDigestAlgorithm());
}

EncryptAlgorithm TimeStamp::SigningEncryptAlgorithm() const
{
    return EncryptAlgorithm(mTimeStamp->SigningEncryptAlgorithm());
}

std::shared_ptr<Certificate> TimeStamp::Certificate() const
{
    CPdfCertificateImpl* certificate = mTimeStamp->TimeStampCertificate();
    // The signature that owns the time stamp is passed on as the certificate's owner too, so the
    // certificate can outlast this TimeStamp object.
    return certificate ? std::make_shared<PDF::Certificate>(mOwner, *certificate) : nullptr;
}

// Signature

Signature::Signature(CPdfSignature& signature) : m_pSignature(Hold(signature)) {}

CPdfSignature& Signature::PdfSignature() const
{
    // The other methods reach the engine's signature through here, so the check in Alive covers
    // all of them.
    return Alive(m_pSignature);
}

ObjectId Signature::Id() const
{
    return PDF::FromEngine(PdfSignature().Id());
}

ObjectId Signature::FormFieldId() const
{
    return PDF::FromEngine(PdfSignature().FormFieldId());
}

SignatureType Signature::Type() const
{
    return SignatureType(PdfSignature().Type());
}

SignatureStatus Signature::Status() const
{
    return SignatureStatus(PdfSignature().Status());
}

SignatureModificationStatus Signature::ModificationStatus() const
{
    return SignatureModificationStatus(PdfSignature().ModificationStatus());
}

bool Signature::IsVerifiedAtSigningTime() const
{
    return PdfSignature().IsVerifiedAtSigningTime();
}

SignatureValueStatus Signature::ValueStatus() const
{
    // Unknown stands for two cases: the signature has no value, or a validation is running. During
    // a second validation the result of the first is therefore hidden until the run ends.
    const CPdfSignatureValue* value = PdfSignature().SignatureValue();
    return value && !PdfSignature().IsValidating() ? SignatureValueStatus(value->Status())
                                                   : SignatureValueStatus::Unknown;
}

Permissions Signature::Permissions() const
{
    return PDF::Permissions(PdfSignature().Permissions());
}

std::optional<std::u16string> Signature::SignerName() const
{
    return TextOrNull(PdfSignature().SignerName());
}

std::optional<std::u16string> Signature::SignerContactInfo() const
{
    return TextOrNull(PdfSignature().SignerContactInfo());
}

std::optional<std::u16string> Signature::SigningLocation() const
{
    return TextOrNull(PdfSignature().SigningLocation());
}

std::optional<std::u16string> Signature::SigningReason() const
{
    return TextOrNull(PdfSignature().SigningReason());
}

std::optional<DateTime> Signature::SigningTime() const
{
    // An undefined time becomes no value here, so that it never reaches the conversion to
    // DateTime.
    const CPdfDateTime& time = PdfSignature().SigningTime();
    return time.IsUndefined() ? std::nullopt : std::optional(FromEngine(time));
}

std::optional<DateTime> Signature::ValidationTime() const
{
    // The time is that of the signing certificate's validation, as the signature keeps none of its
    // own here. A missing value, a missing certificate and an undefined time all give no value.
    const CPdfSignatureValue* value = PdfSignature().SignatureValue();
    const CPdfCertificateImpl* certificate = value ? value->SigningCertificate() : nullptr;
    if (!certificate || certificate->ValidationTime().IsUndefined())
        return std::nullopt;
    return FromEngine(certificate->ValidationTime());
}

std::int64_t Signature::SignedContentSize() const
{
    return std::int64_t(PdfSignature().SignedContentSize());
}

bool Signature::HasSoundByteRanges() const
{
    return PdfSignature().HasSoundRanges();
}

bool Signature::HasPrivateKey() const
{
    const CPdfSignatureValue* value = PdfSignature().SignatureValue();
    // A signature without a value counts as having no private key.
    return value && value->HasPrivateKey();
}

std::shared_ptr<Certificate> Signature::Certificate() const
{
    const CPdfSignatureValue* value = PdfSignature().SignatureValue();
    CPdfCertificateImpl* certificate = value ? value->SigningCertificate() : nullptr;
    // The wrapper holds this signature through shared_from_this, so the Signature must itself be
    // owned by a shared_ptr, as it is when Signatures or the form field's Signature makes it. On
    // an object without such an owner the call throws std::bad_weak_ptr.
    return certificate ? std::make_shared<PDF::Certificate>(shared_from_this(), *certificate) : nullptr;
}

std::shared_ptr<TimeStamp> Signature::TimeStamp() const
{
    const CPdfSignatureValue* value = PdfSignature().SignatureValue();
    // Null both for a signature without a value and for a value without a time stamp. A time stamp
    // that is returned shares this signature just as a certificate does.
    CPdfTimeStamp* timeStamp = value ? value->SigningTimeStamp() : nullptr;
    return timeStamp ? std::make_shared<PDF::TimeStamp>(shared_from_this(), *timeStamp) : nullptr;
}

DigestAlgorithm Signature::ContentDigestAlgorithm() const
{
    const CPdfSignatureValue* value = PdfSignature().SignatureValue();
    // Without a value there is no algorithm to report, so this and the two getters below answer
    // Unknown instead of failing.
    return value ? DigestAlgorithm(value->ContentDigestAlgorithm()) : DigestAlgorithm::Unknown;
}

DigestAlgorithm Signature::SigningDigestAlgorithm() const
{
    const CPdfSignatureValue* value = PdfSignature().SignatureValue();
    return value ? DigestAlgorithm(value->SigningDigestAlgorithm()) : DigestAlgorithm::Unknown;
}

EncryptAlgorithm Signature::SigningEncryptAlgorithm() const
{
    const CPdfSignatureValue* value = PdfSignature().SignatureValue();
    return value ? EncryptAlgorithm(value->SigningEncryptAlgorithm()) : EncryptAlgorithm::Unknown;
}

Task<> Signature::ValidateAsync(const std::shared_ptr<Document>& document, SignatureValidationTime validationTime,
                                bool checkRevocations, std::stop_token cancellationToken)
{
    Document& owner = Required(document);
    // The lambda borrows the arguments by reference, so it must be called before this method
    // returns. It must not be stored for a later start, as the signing functions do with theirs,
    // which own what they capture.
    const auto start = [&](CPdfTaskHandlePtr* handle) {
        return PdfSignature().ValidateAsync(
            owner.PdfDocument(), TPdfSignatureValidationTime(validationTime), checkRevocations,
            CPdfCancellationSignalImpl::Create(cancellationToken).Ptr(), nullptr, handle);
    };
    // The document is tied to the task because the engine goes on working with it after the caller
    // has its Task, and the caller may let go of its own pointer meanwhile.
    return KeepingAlive(document, StartTask(owner.Environment().get(), start));
}

// The document's signatures

bool Document::IsSigned() const
{
    // Asks the pointer directly instead of going through PdfDocument, so a document that no longer
    // has its engine object answers false.
    return m_pDocument && m_pDocument->IsSigned();
}

std::vector<std::shared_ptr<Signature>> Document::Signatures() const
{
    std::vector<std::shared_ptr<Signature>> result;
    const CPdfSignatureCache* cache = CacheOf(PdfDocument());
    // A document without a cache has no signatures to list, which is not an error.
    if (!cache)
        return result;
    // The engine's list is only the source: each call wraps its entries anew, so two calls give
    // different Signature objects for the same engine signature.
    CPdfSignature::TList signatures;
    Check(cache->GetSignatures(signatures));
    for (const auto& signature : signatures)
        result.push_back(std::make_shared<Signature>(*signature));
    return result;
}

SignatureStatus Document::SignaturesStatus() const
{
    const CPdfSignatureCache* cache = CacheOf(PdfDocument());
    return cache ? SignatureStatus(cache->SignaturesStatus()) : SignatureStatus::NotSigned;
}

Task<> Document::ValidateSignaturesAsync(SignatureValidationTime validationTime, bool checkRevocations,
                                         std::stop_token cancellationToken, Progress progress)
{
    // As in Signature::ValidateAsync, the captures are references and serve only during the call.
    // The cancellation signal and the progress listener are temporaries of that call, so they last
    // longer only through references that the engine takes.
    const auto start = [&](CPdfTaskHandlePtr* handle) {
        return PdfDocument().ValidateSignaturesAsync(TPdfSignatureValidationTime(validationTime), checkRevocations,
                                                     CPdfCancellationSignalImpl::Create(cancellationToken).Ptr(),
                                                     CPdfProgressListenerImpl::Create(progress).Ptr(), handle);
    };
    // Needs a Document owned by a shared_ptr, since the task shares it until the validation ends.
    return KeepingAlive(shared_from_this(), StartTask(Environment().get(), start));
}

}  // namespace PDF
