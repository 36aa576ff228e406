#pragma once

// A signature field: its value `V` is a signature dictionary, which the field answers as the signature that the
// document's signature cache shares; its seed value `SV` and lock `Lock` constrain how it is signed. Signing starts
// here: the field completes the signing information from the seed and the document, checks it against the seed, adds
// the signature dictionary through the signer, sets it as its value, locks fields, and starts the save that signs.

#include "core/environment/task.h"
#include "forms/form_field.h"
#include "signatures/seed_value.h"

class CPdfPrivateKey;
class CPdfSignature;
class CPdfSigningInfo;

class CPdfSignatureFormField final : public CPdfFormField {
public:
    CPdfSignatureFormField(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher, CPdfFormField* parent,
                           CPdfObjectIdentifier id, IPdfSyncLock* lock);
    ~CPdfSignatureFormField() override;

    /// Null, with success, for a field that is not signed.
    TPdfError GetValue(CPdfAutoReleasePtr<CPdfSignature>& signature);
    bool HasValue();
    /// Null without `SV` and `Lock`.
    const CPdfSignatureSeed* Seed() const { return m_seed.get(); }

    /// Sign in the background into `path`; the task handle is the caller's. AccessDenied for a certification of a
    /// document that has a certification or approval already, and without an environment; Unexpected for a field
    /// that is signed; InvalidArgument for signing information that the seed forbids; the errors of validating the
    /// key's certificate, of locking fields and of starting the save.
    TPdfError Certify(CPdfPrivateKey& key, CPdfSigningInfo& info, std::u16string_view path,
                      CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle);
    TPdfError Approve(CPdfPrivateKey& key, CPdfSigningInfo& info, std::u16string_view path,
                      CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle);
    /// A document time stamp from the authority at `url`, over the digest that a signature would use.
    /// InvalidArgument for a seed that allows only SHA-1, or another digest that the document does not allow.
    TPdfError TimeStamp(std::u16string_view url, std::u16string_view path, CPdfCancellationSignal* signal,
                        CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle);

    /// Completes the signing information: filter, signing time, SubFilter and digest when it names none, and what the
    /// seed asks for; then checks it against the seed. InvalidArgument, with the reason, for SHA-1 or a weaker digest.
    TPdfError PrepareSigningInfo(CPdfSigningInfo& info);
    /// InvalidArgument when the information breaks a requirement of the seed.
    TPdfError CheckSeedConstraints(const CPdfSigningInfo& info) const;

private:
    TPdfError Load(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope) override;
    TPdfError LoadValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify) override;
    TPdfError CreateValueObject(CPdfObjectPtr& object) const override;
    void ClearValue() override;

    /// Where and how the signed document is saved.
    struct TSave {
        std::u16string_view path;
        CPdfCancellationSignal* signal;
        CPdfAsyncTaskObserver* observer;
        CPdfTaskHandlePtr* taskHandle;
    };
    TPdfError SignAs(CPdfSignatureCapabilities::TSigType type, CPdfPrivateKey& key, CPdfSigningInfo& info,
                     const TSave& save);
    TPdfError ChooseDigest(CPdfDocument& document, CPdfSigningInfo& info) const;
    TPdfError ResolveSignature(CPdfDocument& document, const CPdfObject* value,
                               CPdfAutoReleasePtr<CPdfSignature>& signature);
    TPdfError Sign(CPdfPrivateKey* key, CPdfSigningInfo& info, std::u16string_view path, CPdfCancellationSignal* signal,
                   CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle);

    // Under the lock.
    CPdfAutoReleasePtr<CPdfSignature> m_signature;
    std::unique_ptr<CPdfSignatureSeed> m_seed;
    CPdfObjectPtr m_value;  ///< `V` as read or set.
};
