#pragma once

// Digital signatures: a document's signatures with the outcome of their last validation, the signer's certificate with
// its chain, the time stamps, and signing through a key that the application holds.
//
// A Signature keeps its engine signature, and the certificate and time-stamp views that it hands out keep the
// Signature, so a view stays usable after the application drops the Signature. A view is made anew on every read.
// Validation and signing run as tasks; while a signature's validation runs, it reads as NotValidated.

#include "pdf/permissions.h"
#include "pdf/task.h"
#include "pdf/values.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

class CPdfCertificate;
class CPdfSignature;
class CPdfTimeStamp;

namespace PDF {

class Document;

/// Seconds since 1970-01-01 00:00:00 UTC.
using DateTime = std::chrono::sys_seconds;

enum class SignatureType : std::int32_t {
    Unknown = 0,
    Certification = 1,
    Approval = 2,
    UsageRights = 4,
    TimeStamp = 8
};
template <>
inline constexpr bool kIsFlags<SignatureType> = true;

/// NotTrusted: the signed bytes and the value check out, but the signer is not trusted. Invalid: the bytes changed, the
/// value does not match, or what changed after signing is not allowed.
enum class SignatureStatus : std::int32_t { NotSigned = 0, NotValidated = 1, NotTrusted = 2, Valid = 3, Invalid = 4 };

/// What the changes made after signing came to.
enum class SignatureModificationStatus : std::int32_t {
    Unknown = 0,
    OK = 1,
    Failure = 2,
    Unexpected = 3,
    InvalidRevision = 4,
};

/// When certificates are judged: at the signing time (from a verified time stamp, else the time the signature states),
/// only at a verified time stamp's time, or now.
enum class SignatureValidationTime : std::int32_t { Signing = 0, SecureSigning = 1, Current = 2 };

/// What the check of the signature value over the signed bytes found, whatever the certificate's trust.
enum class SignatureValueStatus : std::int32_t {
    Unknown = 0,
    OK = 1,
    Unsupported = 2,
    Failure = 3,
    DigestError = 4,     ///< the signed bytes cannot be read, are no sound pair of ranges, or their digest differs
    SignatureError = 5,  ///< no usable signer, or the signature does not match
    CertificateError = 6,
    WeakDigest = 7,       ///< the value checks out, but over MD5, MD4 or MD2, whose signatures can be forged
    WeakKey = 8,          ///< the value checks out, but with an RSA key under 1024 bits, which can be factored
    ForbiddenDigest = 9,  ///< the value checks out, but over a digest that its signature algorithm does not allow
    UnboundSigner = 10,   ///< the value checks out, but its signed attributes name another signer's certificate
    UnboundContent = 11,  ///< the value checks out, but its signed attributes name another type of content
};

enum class CertificateStatus : std::int32_t {
    Unknown = 0,
    OK = 1,
    Unexpected = 2,
    UnknownCA = 3,
    TimeInvalid = 4,
    Invalid = 5,
    Revoked = 6,
    InvalidPurpose = 7,
    SignatureFailure = 8,
    CrlError = 9,
    NotTrusted = 10,
    WeakDigest = 11,  ///< signed over MD5, MD4 or MD2, whose signatures can be forged
};

enum class CertificateKeyUsages : std::int32_t {
    None = 0,
    DigitalSignature = 1,
    NonRepudiation = 2,
    KeyEncipherment = 4,
    DataEncipherment = 8,
    KeyAgreement = 16,
    KeyCertSign = 32,
    CrlSign = 64,
    EncipherOnly = 128,
    DecipherOnly = 256,
};
template <>
inline constexpr bool kIsFlags<CertificateKeyUsages> = true;

enum class CertificateXKeyUsages : std::int32_t {
    None = 0,
    ServerAuth = 1,
    ClientAuth = 2,
    EmailProtection = 4,
    CodeSign = 8,
    SGC = 16,
    OCSPSign = 32,
    Timestamp = 64,
    DVCS = 128,
};
template <>
inline constexpr bool kIsFlags<CertificateXKeyUsages> = true;

enum class TimeStampStatus : std::int32_t {
    Unknown = 0,
    OK = 1,
    Unexpected = 2,
    CertificateError = 3,
    SignatureError = 4,
    DigestError = 5,
    InvalidResult = 6,
    AuthorityNameError = 7,
};

enum class DigestAlgorithm : std::int32_t {
    Unknown = 0,
    SHA1 = 1,
    SHA256 = 2,
    SHA384 = 4,
    SHA512 = 8,
    RIPEMD160 = 16,
    MD2 = 32,
    MD4 = 64,
    MD5 = 128,
    MDC2 = 256,
    SHA = 512,
    GostR3411_94 = 1024,
};
template <>
inline constexpr bool kIsFlags<DigestAlgorithm> = true;

enum class EncryptAlgorithm : std::int32_t {
    Unknown = 0,
    RSA = 1,
    DSA = 2,
    DH = 4,
    EC = 8,
    DSA2 = 16,
    GostR3410_94 = 32,
    GostR3410_2001 = 64,
    GostR3410_94_cc = 128,
    GostR3410_2001_cc = 256,
};
template <>
inline constexpr bool kIsFlags<EncryptAlgorithm> = true;

/// What a certification lets others change: nothing, filling in and signing, or that and annotating.
enum class MDPAccessPermissions : std::int32_t { Unknown = 0, None = 1, Level2 = 2, Level3 = 3 };

/// Which fields a signature locks: none, all, those named, or all but those named.
enum class FieldsLockAction : std::int32_t { None = 0, All = 1, Include = 2, Exclude = 3 };

struct CertificateBasicConstraints {
    bool CA = false;
    std::int32_t PathLen = 0;
};

class Signature;

/// The signer's certificate of a signature, or a time-stamp authority's, with what its last validation found.
class PDF_API Certificate : public Object {
public:
    /// Its own status, and the first status along the chain that is not OK.
    CertificateStatus Status() const;
    CertificateStatus ChainStatus() const;
    std::int32_t Version() const;
    /// One-line forms of the names; non-ASCII bytes are written as \xC3\xBC.
    std::u16string Subject() const;
    std::u16string Issuer() const;
    /// The last attribute with the short name, such as "CN" or "O"; null without one. Throws for other failures.
    std::optional<std::u16string> GetSubjectAttribute(const std::string& shortName) const;
    std::optional<std::u16string> GetIssuerAttribute(const std::string& shortName) const;
    DateTime ValidFrom() const;
    DateTime ValidTo() const;
    /// The time that the last validation judged the certificate at.
    DateTime ValidationTime() const;
    /// Big-endian magnitude, after a '-' for a negative number.
    std::vector<std::uint8_t> SerialNumber() const;
    /// The DER encoding. Throws Unexpected when there is none.
    std::vector<std::uint8_t> Data() const;
    DigestAlgorithm SigningDigestAlgorithm() const;
    EncryptAlgorithm SigningEncryptAlgorithm() const;
    EncryptAlgorithm PublicKeyAlgorithm() const;
    /// In bits, as the key states its strength.
    std::int32_t KeySize() const;
    /// Null without the extension.
    std::optional<CertificateBasicConstraints> BasicConstraints() const;
    /// None without the extension.
    CertificateKeyUsages KeyUsages() const;
    CertificateXKeyUsages XKeyUsages() const;
    /// The issuer that the last validation found; null at the end of the chain.
    std::shared_ptr<Certificate> IssuerCertificate() const;
    /// Whether the host's store handed it out from a store that the user trusts.
    bool IsTrusted() const;
    bool IsRevocationCheckPerformed() const;

    /// The library's side.
    Certificate(std::shared_ptr<const Signature> owner, CPdfCertificate& certificate);

private:
    std::shared_ptr<const Signature> mOwner;
    CPdfCertificate* mCertificate;
};

/// The RFC 3161 time stamp of a signature: its own signature time stamp, or the token of a document time stamp.
class PDF_API TimeStamp : public Object {
public:
    TimeStampStatus Status() const;
    /// When the authority made the token.
    DateTime Time() const;
    /// Empty when the token names none.
    std::u16string AuthorityName() const;
    DigestAlgorithm SigningDigestAlgorithm() const;
    EncryptAlgorithm SigningEncryptAlgorithm() const;
    /// The authority's certificate, which the token carries; null without one.
    std::shared_ptr<PDF::Certificate> Certificate() const;

    /// The library's side.
    TimeStamp(std::shared_ptr<const Signature> owner, CPdfTimeStamp& timeStamp);

private:
    std::shared_ptr<const Signature> mOwner;
    CPdfTimeStamp* mTimeStamp;
};

/// One signature of a document. The members that read the value answer null, false or Unknown for a signature whose
/// value did not load.
class PDF_API Signature : public Object, public std::enable_shared_from_this<Signature> {
public:
    void Dispose() noexcept { m_pSignature.reset(); }

    /// The signature dictionary, and the field that holds it ({0, 0} for none).
    ObjectId Id() const;
    ObjectId FormFieldId() const;
    SignatureType Type() const;
    /// NotValidated, Unknown and false while a validation of the signature runs.
    SignatureStatus Status() const;
    SignatureModificationStatus ModificationStatus() const;
    bool IsVerifiedAtSigningTime() const;
    /// The check of the value over the signed bytes alone; Unknown before a validation.
    SignatureValueStatus ValueStatus() const;
    /// What the signature lets others do to the document.
    PDF::Permissions Permissions() const;
    /// Null when the signature states none.
    std::optional<std::u16string> SignerName() const;
    std::optional<std::u16string> SignerContactInfo() const;
    std::optional<std::u16string> SigningLocation() const;
    std::optional<std::u16string> SigningReason() const;
    std::optional<DateTime> SigningTime() const;
    /// The time at which the signer's certificate was last judged; null before a validation.
    std::optional<DateTime> ValidationTime() const;
    /// The length of the file revision that the signature covers.
    std::int64_t SignedContentSize() const;
    /// Whether the last validation found the signed ranges sound: two ranges, the first from the file's start, and
    /// between them exactly the string that holds the signature value. Only then do the ranges and SignedContentSize
    /// tell which bytes were signed. False before a validation and while one runs.
    bool HasSoundByteRanges() const;
    /// Whether the host's store holds the private key of the signer's certificate.
    bool HasPrivateKey() const;
    std::shared_ptr<PDF::Certificate> Certificate() const;
    std::shared_ptr<PDF::TimeStamp> TimeStamp() const;
    DigestAlgorithm ContentDigestAlgorithm() const;
    DigestAlgorithm SigningDigestAlgorithm() const;
    EncryptAlgorithm SigningEncryptAlgorithm() const;

    /// Validates this signature in the background: verifies its value, validates the signer's certificate at the
    /// time that `validationTime` names (fetching revocation lists when `checkRevocations`) and judges what changed
    /// after signing. Throws when the validation cannot start (AccessDenied for a document without an environment);
    /// the task then carries the failures of the validation, whose statuses are set all the same. Its continuations
    /// run on the context that is current now.
    Task<> ValidateAsync(const std::shared_ptr<Document>& document, SignatureValidationTime validationTime,
                         bool checkRevocations, std::stop_token cancellationToken = {});

    /// The library's side.
    explicit Signature(CPdfSignature& signature);
    CPdfSignature& PdfSignature() const;

private:
    std::shared_ptr<CPdfSignature> m_pSignature;
};

/// The application's signing key. The library never sees the key: it hands over a digest and takes the signature.
/// Called on the signing task's thread, which the implementation must allow. An Error thrown keeps its code for
/// UnsupportedEncryptionMethod and NotImplemented, std::bad_alloc becomes NoMemory, anything else Unexpected.
class PDF_API ISigner {
public:
    virtual ~ISigner() = default;

    /// The finished signature value over the bare digest: PKCS#1 v1.5 with the DigestInfo for RSA, DER for DSA and
    /// ECDSA.
    virtual std::vector<std::uint8_t> SignHash(const std::vector<std::uint8_t>& hash, EncryptAlgorithm encryptAlgorithm,
                                               DigestAlgorithm digestAlgorithm) = 0;
    /// The signer's X.509 certificate in DER; it must not be empty.
    virtual std::vector<std::uint8_t> ExportCertificate() = 0;
    /// Issuers that the signature should carry, in DER, so that validators can build the chain. None by default.
    virtual std::vector<std::vector<std::uint8_t>> ExportIssuerCertificates() { return {}; }
};

class SignatureFormField;

/// How a signature is made. What the field's seed value asks for is added when it is signed.
class PDF_API SigningInfo : public Object {
public:
    /// The defaults, with the lock of the field's seed when it has one.
    explicit SigningInfo(const std::shared_ptr<SignatureFormField>& field = nullptr);

    SignatureType Type = SignatureType::Unknown;
    /// Unknown: what the document's version asks for.
    PDF::DigestAlgorithm DigestAlgorithm = PDF::DigestAlgorithm::Unknown;
    PDF::EncryptAlgorithm EncryptAlgorithm = PDF::EncryptAlgorithm::Unknown;
    PDF::MDPAccessPermissions MDPAccessPermissions = PDF::MDPAccessPermissions::Unknown;
    FieldsLockAction LockAction = FieldsLockAction::None;
    /// Fully qualified names of the fields that LockAction includes or excludes.
    std::vector<std::u16string> FieldNames;
    bool AddRevocationInfo = false;

    /// The time-stamp authority to ask for a signature time stamp; empty for none. Throws InvalidArgument for an
    /// address that is neither http nor https.
    const std::string& TimestampServerUrl() const { return mTimestampServerUrl; }
    void SetTimestampServerUrl(const std::string& url);

private:
    std::string mTimestampServerUrl;
};

/// Starts and ends the library's use of the host: the certificate store (the machine's roots and the user's folders)
/// and the transport of time-stamp requests. Without Startup no host certificate is found, so that every chain ends
/// as UnknownCA, and a time-stamp request answers InvalidArgument.
class PDF_API Module {
public:
    /// Once, before any document is opened.
    static void Startup();
    /// Once, after the last document is closed.
    static void Cleanup();
};

}  // namespace PDF
