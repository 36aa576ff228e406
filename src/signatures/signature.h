#pragma once

// One signature dictionary of a signed document, a "Sig" or a "DocTimeStamp": who signed, when and why, the bytes
// that were signed, what the signature lets others change (its references) and its value; beside that the outcome of
// the last validation. A signature is read once and never written: signing makes a new dictionary.
//
// A validation verifies the value over the signed bytes, validates the signer's certificate at a reference time that a
// verified time stamp gives (the signature's own, or that of a later signature), and judges what changed after
// signing. It runs as a document task, from the latest signature to the earliest, since an earlier signature's
// certificate may rely on the time stamps of later ones. While a task runs, the signatures it holds read as not
// validated.

#include "signatures/modification_detector.h"
#include "signatures/signature_references.h"
#include "signatures/signature_value.h"

#include "document/document.h"

#include <atomic>
#include <optional>

class CPdfComparedObjects;
class CPdfPrefixDigests;
class CPdfXRefSections;
class CPdfDocumentSecurityStore;

/// Whether byte ranges sign a file as a signature's must: exactly two, from the start of the file to the value and
/// from behind it, and the gap holds nothing but `contents` as one hexadecimal string. Only such a signature, whose
/// value also verifies over them, counts as signing, wherever it is judged.
TPdfError PdfAreSignedRangesSound(CPdfFile& file, std::span<const int64_t> ranges, TPdfBytes contents, bool& sound);

/// The file of `document` cut after `size` bytes, as a document of its own without an environment, unlocked with
/// the document's password, with the parts of the kinds given.
TPdfError PdfOpenRevision(CPdfDocumentBase& document, uint64_t size, CPdfAutoReleasePtr<CPdfDocument>& revision,
                          std::span<const TPdfPartKind> parts = {}, CPdfXRefSections* sections = nullptr);

class CPdfSignature final : public CPdfRefObjectBase {
public:
    /// The values of the public API's signature status.
    enum class TStatus : uint32_t { NotSigned = 0, NotValidated = 1, NotTrusted = 2, Valid = 3, Invalid = 4 };
    /// What the changes after signing came to.
    enum class TModStatus : uint32_t { Unknown = 0, OK = 1, Failure = 2, Unexpected = 3, InvalidRevision = 4 };
    using TValidationTime = TPdfSignatureValidationTime;

    class CPdfValidationTask;
    using TList = CPdfVector<CPdfAutoReleasePtr<CPdfSignature>>;

    CPdfSignature(CPdfObjectIdentifier id, CPdfObjectIdentifier formFieldId) : m_id(id), m_formFieldId(formFieldId) {}

    /// Fills the signature from its dictionary. Unsupported for a "V" above 1; the errors of the default reference,
    /// NoMemory and Canceled. A "SubFilter", "Contents" or "ByteRange" that is missing or unusable loads all the same,
    /// as a signature that validates as Invalid.
    TPdfError Load(CPdfDocumentBase& document, const CPdfDictionary& dictionary);

    CPdfObjectIdentifier Id() const { return m_id; }
    /// {0, 0} for a signature that no field holds.
    CPdfObjectIdentifier FormFieldId() const { return m_formFieldId; }
    CPdfSignatureCapabilities::TSigType Type() const { return m_type; }
    /// (offset, length) pairs as stored.
    std::span<const int64_t> ByteRanges() const { return {m_ranges.begin(), m_ranges.end()}; }
    /// The length of the file revision that the signature covers.
    uint64_t SignedContentSize() const { return m_signedSize; }
    /// Whether the last validation found two ranges from the file's start whose gap is exactly the Contents string;
    /// false before a validation and while one runs.
    bool HasSoundRanges() const { return !m_validating && m_rangesChecked; }
    std::span<const CPdfAutoReleasePtr<CPdfSignatureReference>> References() const
    {
        return {m_references.begin(), m_references.end()};
    }

    TStatus Status() const { return m_validating ? TStatus::NotValidated : m_status; }
    TModStatus ModificationStatus() const { return m_validating ? TModStatus::Unknown : m_modStatus; }
    bool IsVerifiedAtSigningTime() const { return !m_validating && m_verifiedAtSigningTime; }
    bool IsValidating() const { return m_validating; }
    const CPdfModificationDetector& ModificationReport() const { return m_report; }

    std::u16string_view SignerName() const { return m_name; }
    std::u16string_view SignerContactInfo() const { return m_contactInfo; }
    std::u16string_view SigningLocation() const { return m_location; }
    std::u16string_view SigningReason() const { return m_reason; }
    /// Undefined when the dictionary states no time.
    const CPdfDateTime& SigningTime() const { return m_signingTime; }
    CPdfSignatureValue* SignatureValue() const { return m_value; }

    /// What the references together let others do; everything for a signature that was never loaded.
    TPdfPermissionMask Permissions() const;
    /// Whether a reference locks the field of this fully qualified name.
    bool IsFieldLocked(std::u16string_view fullName) const;

    /// Validates this signature alone in the background; see CPdfDocument::ValidateSignaturesAsync.
    TPdfError ValidateAsync(CPdfDocument& document, TValidationTime mode, bool checkRevocations,
                            CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                            CPdfTaskHandlePtr* taskHandle);

    /// Judges what changed after signing, into ModificationStatus and the report. The errors are those of reading
    /// the file, of opening the signed revision and of the comparison, with Canceled.
    TPdfError CheckModifications(CPdfDocument& document, const IPdfCancellationSignal* signal);

    /// The file revision that the signature covers, as a document of its own without an environment, with the parts
    /// of the kinds given.
    TPdfError OpenSignedRevision(CPdfDocument& document, CPdfAutoReleasePtr<CPdfDocument>& revision,
                                 std::span<const TPdfPartKind> parts = PdfDocumentParts(),
                                 CPdfXRefSections* sections = nullptr) const;

    /// The document security store of the signed revision.
    TPdfError LoadRevisionSecurityStore(CPdfDocument& document,
                                        CPdfAutoReleasePtr<CPdfDocumentSecurityStore>& store) const;

private:
    TPdfError LoadTexts(CPdfResolver& resolver, const CPdfDictionary& dictionary);
    TPdfError LoadReferences(CPdfDocumentBase& document, CPdfResolver& resolver, const CPdfDictionary& dictionary);
    /// No value is read without a SubFilter.
    TPdfError LoadContents(CPdfResolver& resolver, const CPdfDictionary& dictionary,
                           std::optional<CPdfSignatureCapabilities::TSubFilter> subFilter);
    TPdfError LoadByteRange(CPdfResolver& resolver, const CPdfDictionary& dictionary);
    TPdfError CheckRanges(CPdfFile& file, bool& sound) const;
    static TPdfError LoadSecurityStore(CPdfDocument& revision, CPdfAutoReleasePtr<CPdfDocumentSecurityStore>& store);
    TPdfError IsDictionaryUnchanged(CPdfDocument& document, CPdfDocument& revision, CPdfComparedObjects& objects,
                                    bool& unchanged) const;
    /// Compares with the signed revision, opened here when it is null; `objects` are shared by one validation.
    TPdfError CheckModifications(CPdfDocument& document, CPdfDocument* revision, CPdfComparedObjects& objects,
                                 const IPdfCancellationSignal* signal);
    /// What the signatures of one validation share, so that the file is read about once for all of them.
    struct TShared {
        CPdfComparedObjects& objects;
        CPdfPrefixDigests& prefixes;
        CPdfXRefSections& sections;
    };
    TPdfError Validate(CPdfDocument& document, TValidationTime mode, bool checkRevocations,
                       const IPdfCancellationSignal* signal, const TShared& shared);
    TPdfError VerifyTimeStampWithLaterData(CPdfDocument& document, CPdfSignatureValue::TAuthorityTime authorityTime,
                                           const IPdfCancellationSignal* signal);
    TPdfError ValidateCertificate(CPdfDocument& document, bool atSigningTime, TValidationTime mode,
                                  bool checkRevocations, const IPdfCancellationSignal* signal);
    /// Where the signer's chain was judged sound, the revocation lists and OCSP responses that the signature embeds,
    /// and those of the security stores of the document and of each later signed revision.
    TPdfError FindCarriedRevocations(CPdfDocument& document);
    void BeginValidation();
    void Decide(bool checkRevocations);

    const CPdfObjectIdentifier m_id;
    const CPdfObjectIdentifier m_formFieldId;
    CPdfSignatureCapabilities::TSigType m_type = CPdfSignatureCapabilities::UnknownType;
    CPdfSignatureCapabilities::TSubFilter m_subFilter{};  ///< 0 for none, or one of no known kind.
    CPdfVector<int64_t> m_ranges;
    CPdfByteVector m_contents;
    bool m_valueUsable = false;    ///< Contents held a value of the kind that the SubFilter names.
    bool m_rangesSound = false;    ///< Pairs of whole numbers, none negative.
    bool m_rangesChecked = false;  ///< The ranges also leave out exactly the Contents string.
    CPdfVector<CPdfAutoReleasePtr<CPdfSignatureReference>> m_references;
    uint64_t m_signedSize = 0;
    TStatus m_status = TStatus::NotSigned;
    CPdfStringBuffer m_name;
    CPdfStringBuffer m_contactInfo;
    CPdfDateTime m_signingTime;
    CPdfStringBuffer m_location;
    CPdfStringBuffer m_reason;
    CPdfAutoReleasePtr<CPdfSignatureValue> m_value;
    TModStatus m_modStatus = TModStatus::Unknown;
    CPdfModificationDetector m_report;
    bool m_verifiedAtSigningTime = false;
    std::atomic<bool> m_validating = false;
};
