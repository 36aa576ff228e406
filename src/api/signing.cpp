// Signing through the application's key, the signing information, and the module's start and end.

#include "pdf/signature.h"

#include "api/background.h"
#include "api/platform/certificate_store_impl.h"
#include "api/platform/timestamp_server_impl.h"
#include "core/failure_note.h"
#include "document/document.h"
#include "forms/signature_field.h"
#include "pdf/form.h"
#include "signatures/private_key.h"
#include "signatures/signature.h"
#include "signatures/signature_value.h"
#include "signatures/signing_info.h"

#include <new>

namespace PDF {

namespace {

/// The engine's view of the application's signer: the certificate and the issuers that it exports once, and the
/// signatures it makes over digests.
class CPdfPrivateKeyImpl final : public CPdfRefObjectBase, public CPdfCertificateKey {
public:
    /// The errors of making the certificates.
    static TPdfError Create(std::shared_ptr<ISigner> signer, CPdfAutoReleasePtr<CPdfPrivateKeyImpl>& result)
    {
        // Built in a local pointer and handed over at the end, so a failure on the way leaves the
        // result untouched. What the signer throws while exporting is not translated here:
        // SignWith calls this before any task exists, and the exception goes straight to its
        // caller.
        CPdfAutoReleasePtr<CPdfPrivateKeyImpl> key;
        PDF_TRY(PdfCreate(key));
        const std::vector<std::uint8_t> certificate = signer->ExportCertificate();
        // Refused before parsing, so that the caller reads what the signer left out and not a
        // parser's error code.
        if (certificate.empty())
            throw std::invalid_argument("the signer exports no certificate");
        PDF_TRY(CPdfCertificateImpl::Create(certificate, key->m_certificate));
        // The issuers are added in the order in which the signer exports them. One that can't be
        // parsed fails the whole key.
        for (const std::vector<std::uint8_t>& issuer : signer->ExportIssuerCertificates()) {
            CPdfAutoReleasePtr<CPdfCertificateImpl> parsed;
            PDF_TRY(CPdfCertificateImpl::Create(issuer, parsed));
            PDF_TRY(key->m_path.Add(std::move(parsed)));
        }
        key->m_signer = std::move(signer);
        result = std::move(key);
        return TPdfError::None;
    }

    TPdfError SignHash(const CPdfHash& hash, CPdfHash& signedHash, const IPdfCancellationSignal*) override
    {
        const TPdfBytes digest = hash.Hash();
        // Declared outside the lambda, because Answered returns only an error code and the
        // signature has to come out another way.
        std::vector<std::uint8_t> value;
        PDF_TRY(Answered([&] {
            value = m_signer->SignHash({digest.begin(), digest.end()}, EncryptAlgorithm(KeyAlgorithm()),
                                       DigestAlgorithm(hash.DigestAlgorithm()));
        }));
        // The result is labelled with the same two algorithms that the signer was asked to use;
        // what it really used is not examined.
        signedHash.SetEncryptAlgorithm(KeyAlgorithm());
        PDF_TRY(signedHash.SetHash(value));
        signedHash.SetDigestAlgorithm(hash.DigestAlgorithm());
        return TPdfError::None;
    }

private:
    /// The signer's failures as the engine's codes: an Error keeps UnsupportedEncryptionMethod and NotImplemented.
    /// Every other failure is Unexpected, and the task's error carries what the signer said.
    template <typename Function>
    static TPdfError Answered(Function function) noexcept
    {
        // The order of the handlers matters: std::bad_alloc derives from std::exception and would
        // be reported as a signer failure if the general handler came first.
        try {
            function();
            return TPdfError::None;
        } catch (const Error& error) {
            // An Error with NotImplemented keeps its code, for example, while one with
            // InvalidArgument ends as Unexpected with its text noted.
            const auto code = ErrorCode(error.Code());
            if (code == ErrorCode::UnsupportedEncryptionMethod || code == ErrorCode::NotImplemented)
                return TPdfError(error.Code());
            return SignerFailed(error.what());
        } catch (const std::bad_alloc&) {
            return TPdfError::NoMemory;
        } catch (const std::exception& error) {
            return SignerFailed(error.what());
        } catch (...) {
            return SignerFailed("an exception of its own kind");
        }
    }

    static TPdfError SignerFailed(const char* what) noexcept
    {
        // Joining the text allocates memory, and an exception that left this noexcept function
        // would end the program.
        try {
            return PdfNoteFailure(TPdfError::Unexpected, std::string("the signer failed: ") + what);
        } catch (const std::bad_alloc&) {
            return TPdfError::Unexpected;  // The code alone still tells what failed.
        }
    }

    std::shared_ptr<ISigner> m_signer;
};

/// InvalidArgument for an address of another scheme than http and https.
void RequireWebAddress(std::string_view url)
{
    const auto startsWith = [url](std::string_view scheme) {
        return url.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    if (!startsWith("http://") && !startsWith("https://"))
        throw Error(std::int32_t(ErrorCode::InvalidArgument), "a time-stamp authority is reached over http or https");
}

CPdfAutoReleasePtr<CPdfSigningInfo> Export(const SigningInfo* info)
{
    CPdfAutoReleasePtr<CPdfSigningInfo> engine;
    Check(CPdfSigningInfo::Create(engine));
    // Without signing information the engine's own defaults apply.
    if (!info)
        return engine;
    engine->type = CPdfSignatureCapabilities::TSigType(info->Type);
    engine->digest = CPdfSignatureCapabilities::TDigestAlgorithm(info->DigestAlgorithm);
    engine->encryption = CPdfSignatureCapabilities::TEncryptAlgorithm(info->EncryptAlgorithm);
    // The address alone decides whether a time stamp is requested, as SigningInfo has no separate
    // switch for it here.
    if (!info->TimestampServerUrl().empty()) {
        Check(engine->timeStampServerUrl.Set(FromUtf8(info->TimestampServerUrl())));
        engine->createTimeStamp = true;
    }
    engine->mdpPermissions = TPdfMDPAccess(info->MDPAccessPermissions);
    engine->lockAction = TPdfFieldLockAction(info->LockAction);
    engine->addRevocationInfo = info->AddRevocationInfo;
    for (const std::u16string& name : info->FieldNames)
        Check(engine->AddLockField(name));
    return engine;
}

using TSign = TPdfError (CPdfSignatureFormField::*)(CPdfPrivateKey&, CPdfSigningInfo&, std::u16string_view,
                                                    CPdfCancellationSignal*, CPdfAsyncTaskObserver*,
                                                    CPdfTaskHandlePtr*);

/// A field is signed into its document's file, which a closed document has let go of.
CPdfAutoReleasePtr<CPdfDocument> RequireOpenDocument(const CPdfFormField& field)
{
    // The field hands out a counted reference, so the caller keeps the document for as long as it
    // holds the result.
    CPdfAutoReleasePtr<CPdfDocument> document;
    Check(field.GetDocument(document));
    AliveAndOpen(document);
    return document;
}

/// Starts `sign`, which must hold what it needs, once no script event of the document runs: a signing pushes the
/// field's new value and saves, which the queue refuses while a script (such as the one that builds an XFA form's
/// model as it opens) has yet to push its own changes.
Task<> StartSigning(CPdfDocument& document, std::function<TPdfError(CPdfTaskHandlePtr*)> sign)
{
    BeginFileWork();
    // The start may come after this function has returned, so the inner lambda owns the function
    // that it will call.
    return StartAfterScript(document, [sign = std::move(sign)] { return StartTask(nullptr, sign); });
}

Task<> SignWith(CPdfSignatureFormField& field, TSign sign, const std::shared_ptr<ISigner>& signer,
                const SigningInfo* info, const std::filesystem::path& path, std::stop_token cancellationToken)
{
    // Checked before the key is made, so that a closed document fails without the signer being
    // asked for its certificates.
    const CPdfAutoReleasePtr<CPdfDocument> document = RequireOpenDocument(field);
    CPdfAutoReleasePtr<CPdfPrivateKeyImpl> key;
    Check(CPdfPrivateKeyImpl::Create(std::shared_ptr<ISigner>(signer), key));
    // Everything is captured by value or by counted reference, since the start can wait for
    // scripts. The signing information is exported now, so changes that the application makes to
    // its SigningInfo afterwards do not affect this signing. The key shares the signer and keeps
    // it alive.
    return StartSigning(*document, [field = PdfRetain(&field), sign, key, engineInfo = Export(info),
                                    target = ToEngine(path), token = std::move(cancellationToken)](auto* handle) {
        // The member pointer selects the engine's Approve or Certify; the two take the same
        // arguments.
        return (*field.*sign)(*key, *engineInfo, target, CPdfCancellationSignalImpl::Create(token).Ptr(), nullptr,
                              handle);
    });
}

}  // namespace

SigningInfo::SigningInfo(const std::shared_ptr<SignatureFormField>& field)
{
    // A null field is allowed and leaves the members at their defaults.
    if (!field)
        return;
    // The field's seed, if it has one, supplies the initial lock action and field names. They are
    // copies, so changing them here does not change the field.
    if (const CPdfSignatureSeed* seed = static_cast<CPdfSignatureFormField&>(field->PdfFormField()).Seed()) {
        LockAction = FieldsLockAction(seed->LockFieldAction());
        for (const CPdfStringBuffer& name : seed->LockFieldNames())
            FieldNames.emplace_back(name.View());
    }
}

void SigningInfo::SetTimestampServerUrl(const std::string& url)
{
    // An empty address is accepted and removes the time stamp from later signings, because Export
    // then requests none. Any other address is checked before it is stored, so a refused one
    // leaves the previous address in place.
    if (!url.empty())
        RequireWebAddress(url);
    mTimestampServerUrl = url;
}

std::shared_ptr<Signature> SignatureFormField::Signature() const
{
    CPdfAutoReleasePtr<CPdfSignature> signature;
    Check(static_cast<CPdfSignatureFormField&>(PdfFormField()).GetValue(signature));
    // An unsigned field gives null, not an error.
    return signature ? std::make_shared<PDF::Signature>(*signature) : nullptr;
}

Task<> SignatureFormField::Approve(const std::shared_ptr<ISigner>& signer,
                                   const std::shared_ptr<SigningInfo>& signingInfo, const std::filesystem::path& path,
                                   std::stop_token cancellationToken)
{
    // Called only for its check, so that a missing signer is reported before the field is touched.
    Required(signer);
    return SignWith(static_cast<CPdfSignatureFormField&>(PdfFormField()), &CPdfSignatureFormField::Approve, signer,
                    signingInfo.get(), path, std::move(cancellationToken));
}

Task<> SignatureFormField::Certify(const std::shared_ptr<ISigner>& signer,
                                   const std::shared_ptr<SigningInfo>& signingInfo, const std::filesystem::path& path,
                                   std::stop_token cancellationToken)
{
    Required(signer);
    // Differs from Approve only in the engine method that is passed on.
    return SignWith(static_cast<CPdfSignatureFormField&>(PdfFormField()), &CPdfSignatureFormField::Certify, signer,
                    signingInfo.get(), path, std::move(cancellationToken));
}

Task<> SignatureFormField::Timestamp(const std::string& timestampServerUrl, const std::filesystem::path& path,
                                     std::stop_token cancellationToken)
{
    // An address is required here: an empty one, which SetTimestampServerUrl accepts, fails with
    // InvalidArgument. No signer is involved, so no key is made.
    RequireWebAddress(timestampServerUrl);
    auto& field = static_cast<CPdfSignatureFormField&>(PdfFormField());
    const CPdfAutoReleasePtr<CPdfDocument> document = RequireOpenDocument(field);
    // As in SignWith, the lambda owns the converted address and path and a reference to the field.
    // The cancellation signal is made at once and kept with them, so it exists before the start.
    return StartSigning(*document,
                        [field = PdfRetain(&field), url = FromUtf8(timestampServerUrl), target = ToEngine(path),
                         signal = CPdfCancellationSignalImpl::Create(std::move(cancellationToken))](auto* handle) {
                            return field->TimeStamp(url, target, signal.Ptr(), nullptr, handle);
                        });
}

void Module::Startup()
{
    // The certificate store and the time-stamp server are registered by address, so both instances
    // must exist until Cleanup has withdrawn them.
    CPdfSignatureValue::Open();
    CPdfCertificate::Open(&CPdfCertificateStoreImpl::Instance());
    CPdfTimeStamp::SetTimeStampServerInterface(&CPdfTimestampServerImpl::Instance());
}

void Module::Cleanup()
{
    // Undoes Startup in reverse order; a step added to one belongs at the mirrored place in the
    // other.
    CPdfTimeStamp::SetTimeStampServerInterface(nullptr);
    CPdfCertificate::Close();
    CPdfSignatureValue::Close();
}

}  // namespace PDF
