/*
 * Loads, holds and creates the digital signature that is the value of a signature field. The value
 * is kept in two members: `m_value`, the object as the file stores it, and `m_signature`, which is
 * resolved from it through the document's cache or by loading its dictionary. Certify and Approve
 * complete the signing information from the seed that Load has read and reach Sign through SignAs,
 * while TimeStamp builds its own information and calls Sign without a key. Sign checks permissions
 * and key, adds the signature dictionary, points the field at it, locks fields and starts a save
 * that is given the signer.
 */
#include "forms/signature_field.h"

#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "core/parsing/signature_loader.h"
#include "core/version.h"
#include "document/document.h"
#include "forms/form.h"
#include "save/writer.h"
#include "signatures/legal_attestation.h"
#include "signatures/permission_handlers.h"
#include "signatures/pkcs7.h"
#include "signatures/signature_cache.h"
#include "signatures/signature_signer.h"

namespace {

using TCaps = CPdfSignatureCapabilities;
using TRequirement = CPdfSignatureSeed::TRequirement;

/// The strongest digest that the document's version and the SubFilter allow; SHA-1 where they allow no other.
TCaps::TDigestAlgorithm DigestForVersion(CPdfVersion version, uint32_t allowed)
{
    // Version 1.6 becomes 106, 1.7 becomes 107 and 2.0 becomes 200. SHA-512 is tried first but
    // needs 107, so a 1.6 file whose SubFilter allows both gets SHA-256.
    const uint32_t value = version.Major() * 100 + version.Minor();
    for (const TCaps::TDigestAlgorithm digest : {TCaps::SHA512, TCaps::SHA256})
        if ((value >= 107 || (value == 106 && digest == TCaps::SHA256)) && (allowed & digest))
            return digest;
    // This is no usable choice for a new signature: ChooseDigest refuses it unless the seed puts a
    // stronger digest in its place.
    return TCaps::SHA1;
}

/// UnsupportedEncryptionMethod, before the document changes, for a key whose signatures would not be made or trusted:
/// the engine has digests signed with RSA, DSA and ECDSA keys, and an RSA key under 1024 bits can be factored.
TPdfError RefuseUnusableKey(CPdfPrivateKey& key)
{
    const TCaps::TEncryptAlgorithm algorithm = key.KeyAlgorithm();
    const int bits = key.KeySize();
    // Tested before the kind of key, so that a short RSA key is reported with its size.
    if (PdfIsFactorableKey(algorithm, bits))
        return PdfNoteFailure(TPdfError::UnsupportedEncryptionMethod,
                              "the signer's key is RSA of " + std::to_string(bits) +
                                  " bits, too short to hold: it can be factored, and what it signs proves nothing");
    if (algorithm != TCaps::RSA && algorithm != TCaps::DSA && algorithm != TCaps::EC)
        return PdfNoteFailure(TPdfError::UnsupportedEncryptionMethod,
                              "the signer's key is of a kind that the library does not sign with: it has digests "
                              "signed by RSA, DSA and ECDSA keys");
    return TPdfError::None;
}

}  // namespace

CPdfSignatureFormField::CPdfSignatureFormField(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher,
                                               CPdfFormField* parent, CPdfObjectIdentifier id, IPdfSyncLock* lock)
    : CPdfFormField(document, dispatcher, parent, TType::Signature, id, lock)
{}

CPdfSignatureFormField::~CPdfSignatureFormField() = default;

TPdfError CPdfSignatureFormField::Load(CPdfDocument& document, const CPdfDictionary& dictionary,
                                       TPdfFieldLoadScope& scope)
{
    PDF_TRY(CPdfFormField::Load(document, dictionary, scope));
    // A value that cannot be loaded does not keep the field itself from loading; only a fatal
    // error does.
    PDF_TRY(OnlyFatal(EnsureValueLoaded()));
    CPdfResolver resolver(document);
    const CPdfDictionary* seed = nullptr;
    const CPdfDictionary* lock = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("SV", seed, resolver)));
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("Lock", lock, resolver)));
    const CPdfAutoSyncLock guard(Lock());
    // Dropped before the early return, so that loading again from a dictionary with neither entry
    // leaves no old seed behind. A null `m_seed` means that the field sets no constraints.
    m_seed.reset();
    if (!seed && !lock)
        return TPdfError::None;
    auto made = std::make_unique<CPdfSignatureSeed>();
    // One object takes both entries, and either may be null, but not both. It is kept only if it
    // loads; after a failure that is not fatal the field has no seed.
    const TPdfError error = made->Load(&document, seed, lock);
    PDF_TRY(OnlyFatal(error));
    if (Succeeded(error))
        m_seed = std::move(made);
    return TPdfError::None;
}

// Works in two ways. With `notify` Yes it clears the field, without looking at `value`, and
// updates the form's signatures and flags. Otherwise it takes a copy of `value` and resolves the
// signature, marking nothing as modified.
TPdfError CPdfSignatureFormField::LoadValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify)
{
    const CPdfAutoSyncLock lock(Lock());
    if (notify == TPdfNotify::Yes) {
        // Remembered before the reset, so that clearing a field that was already empty does not
        // mark its value modified.
        const bool hadValue = m_value != nullptr;
        m_value = nullptr;
        // The form has to drop the signature while `m_signature` still points at it, hence before
        // the pointer is reset.
        if (m_signature)
            if (auto* form = document.Part<CPdfForm>())
                form->RemoveSignature(*m_signature);
        m_signature = nullptr;
        if (hadValue)
            PDF_TRY(SetValueModified());
        // Any signature left elsewhere in the document still needs append-only saving, so the flag
        // is taken away only when the cache is absent or empty.
        const auto* cache = document.Part<CPdfSignatureCache>();
        if (auto* form = document.Part<CPdfForm>(); form && (!cache || cache->Count() == 0))
            PDF_TRY(form->SetSigFlag(CPdfForm::kAppendOnly, false));
        return TPdfError::None;
    }
    m_value = nullptr;
    if (value)
        PDF_TRY(value->Clone(m_value));
    m_signature = nullptr;
    CPdfAutoReleasePtr<CPdfSignature> signature;
    // A signature that cannot be resolved is tolerated, and `m_value` stays set. HasValue can then
    // be true while GetValue gives a null signature.
    PDF_TRY(OnlyFatal(ResolveSignature(document, m_value, signature)));
    m_signature = std::move(signature);
    return TPdfError::None;
}

// Asks the cache first and builds a signature from its dictionary only if none is found there. A
// null value succeeds and leaves `signature` as it was.
TPdfError CPdfSignatureFormField::ResolveSignature(CPdfDocument& document, const CPdfObject* value,
                                                   CPdfAutoReleasePtr<CPdfSignature>& signature)
{
    if (!value)
        return TPdfError::None;
    CPdfObjectIdentifier signatureId;
    const bool isReference = value->IsReference() && Succeeded(value->GetValueEx(signatureId));
    // A reference with an object number is looked up by that number. A dictionary written directly
    // in the field has none, so the field's own id is the key.
    if (auto* cache = document.Part<CPdfSignatureCache>()) {
        const TPdfError found = isReference && signatureId.number != 0 ? cache->FindById(signatureId, signature)
                                                                       : cache->FindByFormFieldId(Id(), signature);
        // Returns without AddSignature; only a signature built below is added to the form.
        if (Succeeded(found))
            return TPdfError::None;
    }
    // Declared outside the branch because `dictionary` may point into it and is still used by
    // GetSignature further down.
    CPdfSignatureIndirectObject loaded(&document, {.contents = true});
    const CPdfDictionary* dictionary = value->Dictionary();
    if (isReference) {
        PDF_TRY(document.LoadObject(signatureId, loaded));
        dictionary = loaded.Dictionary();
    } else {
        // A null id goes with a dictionary that is no object of its own; the field id passed
        // beside it tells which field it belongs to.
        signatureId = {};
    }
    if (!dictionary)
        return TPdfError::Unexpected;
    PDF_TRY(document.GetSignature(signatureId, Id(), *dictionary, signature));
    auto* form = document.Part<CPdfForm>();
    return form ? form->AddSignature(*signature) : TPdfError::None;
}

// Hands out a copy, so the caller cannot change the field's value through it. An unsigned field
// succeeds with a null object.
TPdfError CPdfSignatureFormField::CreateValueObject(CPdfObjectPtr& object) const
{
    const CPdfAutoSyncLock lock(Lock());
    object = nullptr;
    return m_value ? m_value->Clone(object) : TPdfError::None;
}

// Resets the two members and no more: unlike LoadValue with `notify` Yes, it does not remove the
// signature from the form or mark the field modified.
void CPdfSignatureFormField::ClearValue()
{
    m_value = nullptr;
    m_signature = nullptr;
}

// Success does not mean that there is a signature: for an empty field the pointer is null, so
// callers have to test it.
TPdfError CPdfSignatureFormField::GetValue(CPdfAutoReleasePtr<CPdfSignature>& signature)
{
    PDF_TRY(EnsureValueLoaded());
    const CPdfAutoSyncLock lock(Lock());
    signature = m_signature;
    return TPdfError::None;
}

// Judges by the stored object, not by the resolved signature, and ignores load errors. A value
// whose signature could not be resolved still counts, which keeps Sign from writing over it.
bool CPdfSignatureFormField::HasValue()
{
    PdfIgnore(EnsureValueLoaded());
    const CPdfAutoSyncLock lock(Lock());
    return m_value != nullptr;
}

TPdfError CPdfSignatureFormField::Certify(CPdfPrivateKey& key, CPdfSigningInfo& info, std::u16string_view path,
                                          CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                          CPdfTaskHandlePtr* taskHandle)
{
    return SignAs(TCaps::Certification, key, info, {path, signal, observer, taskHandle});
}

TPdfError CPdfSignatureFormField::Approve(CPdfPrivateKey& key, CPdfSigningInfo& info, std::u16string_view path,
                                          CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                          CPdfTaskHandlePtr* taskHandle)
{
    return SignAs(TCaps::Approval, key, info, {path, signal, observer, taskHandle});
}

// Changes `info` in place, so the caller sees the filter, time and digest that were chosen. The
// type is set after the preparation, which therefore must not depend on it.
TPdfError CPdfSignatureFormField::SignAs(CPdfSignatureCapabilities::TSigType type, CPdfPrivateKey& key,
                                         CPdfSigningInfo& info, const TSave& save)
{
    PDF_TRY(PrepareSigningInfo(info));
    info.type = type;
    return Sign(&key, info, save.path, save.signal, save.observer, save.taskHandle);
}

TPdfError CPdfSignatureFormField::TimeStamp(std::u16string_view url, std::u16string_view path,
                                            CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                            CPdfTaskHandlePtr* taskHandle)
{
    CPdfAutoReleasePtr<CPdfSigningInfo> info;
    PDF_TRY(CPdfSigningInfo::Create(info));
    // The time stamp server makes this signature, so there is no key. The Rfc3161 SubFilter is
    // what lets Sign accept a null key and skip the certificate steps.
    info->type = TCaps::TimeStamp;
    info->filter = TCaps::AdobePPKLite;
    info->subFilter = TCaps::Rfc3161;
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocument(document));
    // Must follow the choice of SubFilter, which limits the digests that may be picked.
    PDF_TRY(ChooseDigest(*document, *info));
    PDF_TRY(info->timeStampServerUrl.Set(url));
    PDF_TRY(CheckSeedConstraints(*info));
    return Sign(nullptr, *info, path, signal, observer, taskHandle);
}

// Fills in what the caller left open and applies the seed. Filter and signing time are overwritten
// in every case, while a SubFilter or digest that is already set is kept.
TPdfError CPdfSignatureFormField::PrepareSigningInfo(CPdfSigningInfo& info)
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocument(document));
    const CPdfAutoSyncLock lock(Lock());
    info.filter = TCaps::AdobePPKLite;
    PDF_TRY(info.signingTime.InitNow());
    // Zero means that the caller chose none. Only a seed that lists X509RsaSha1 and neither PKCS#7
    // form leads to X509RsaSha1; every other case gives Pkcs7Detached.
    if (info.subFilter == 0) {
        const uint32_t seeded = m_seed ? m_seed->SubFilters() : TCaps::kAll;
        info.subFilter = (seeded & TCaps::X509RsaSha1) && !(seeded & (TCaps::Pkcs7Detached | TCaps::Pkcs7Sha1))
                             ? TCaps::X509RsaSha1
                             : TCaps::Pkcs7Detached;
    }
    PDF_TRY(ChooseDigest(*document, info));
    // The seed's server replaces the caller's. If the seed requires a time stamp but names no
    // server, nothing is switched on here, and CheckSeedConstraints refuses unless the caller
    // asked for one.
    if (m_seed && !m_seed->TimeStampServerURL().empty()) {
        PDF_TRY(info.timeStampServerUrl.Set(m_seed->TimeStampServerURL()));
        if (m_seed->IsTimeStampRequired())
            info.createTimeStamp = true;
    }
    // The seed can only add this; it does not take away what the caller asked for.
    if (m_seed && m_seed->AddsRevocationInfo())
        info.addRevocationInfo = true;
    // Comes last because it judges the final values, whether chosen here or by the caller.
    return CheckSeedConstraints(info);
}

/// The digest of a new value, when the information names none: the strongest that the version of the signed file and
/// the SubFilter allow, or the first that the seed names. SHA-1, whose collisions are made at will, and weaker digests
/// sign nothing new.
TPdfError CPdfSignatureFormField::ChooseDigest(CPdfDocument& document, CPdfSigningInfo& info) const
{
    const CPdfAutoSyncLock lock(Lock());
    const uint32_t seeded = m_seed ? m_seed->Digests() : TCaps::kAll;
    // Both kAll and 0 mean that the seed does not narrow the choice.
    const bool isSeeded = seeded != TCaps::kAll && seeded != 0;
    // A digest named by the caller skips this block. It is only tested for weakness below, and
    // CheckSeedConstraints compares it with the seed.
    if (info.digest == TCaps::UnknownDigest) {
        // The signing update raises an older file to the version that the engine writes, and is signed as such.
        const CPdfVersion signedVersion = std::max(document.Version(), kPdfWrittenVersion);
        info.digest = DigestForVersion(signedVersion, PdfAllowedDigests(info.subFilter));
        // A seed that names digests picks among them; one that names none leaves the choice above.
        for (const TCaps::TDigestAlgorithm digest : {TCaps::RIPEMD160, TCaps::SHA512, TCaps::SHA384, TCaps::SHA256})
            if (isSeeded && (seeded & digest)) {
                // The order of the list decides, not the order in the seed: a seed with SHA-256
                // and SHA-512 gives SHA-512.
                info.digest = digest;
                break;
            }
        // Reached when the loop found no match and the earlier choice is not in the seed either.
        // With a seed of SHA-1 alone and SHA-256 chosen by version, the SHA-256 is refused here
        // instead of being used against the seed.
        if (isSeeded && !(seeded & info.digest))
            return PdfNoteFailure(TPdfError::InvalidArgument, "the field's seed value allows only SHA-1 or weaker "
                                                              "digests, which can be forged and sign nothing new");
    }
    // Also stops a weak digest set by the caller, and a SHA-1 from DigestForVersion that no seed
    // replaced.
    if (info.digest == TCaps::SHA1 || PdfIsWeakDigest(info.digest))
        return PdfNoteFailure(TPdfError::InvalidArgument,
                              "SHA-1 and weaker digests can be forged, and sign nothing new");
    return TPdfError::None;
}

TPdfError CPdfSignatureFormField::CheckSeedConstraints(const CPdfSigningInfo& info) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_seed)
        return TPdfError::None;
    // The seed's values are bit masks, and one binds only if it is marked as required; otherwise
    // it is a mere preference. With SHA-256 and SHA-512 required, a SHA-384 digest shares no bit
    // with the mask and breaks the constraint.
    const auto breaks = [&](TRequirement requirement, uint32_t allowed, uint32_t value) {
        return m_seed->IsRequired(requirement) && (allowed & value) == 0;
    };
    if (breaks(TRequirement::Filter, m_seed->Filters(), info.filter) ||
        breaks(TRequirement::SubFilter, m_seed->SubFilters(), info.subFilter) ||
        breaks(TRequirement::DigestMethod, m_seed->Digests(), info.digest) ||
        (m_seed->IsTimeStampRequired() && !info.createTimeStamp))
        return TPdfError::InvalidArgument;
    return TPdfError::None;
}

// Permissions, the present value and the key are checked before the first change to the document,
// the form's signature flags. `key` may be null only with the Rfc3161 SubFilter.
TPdfError CPdfSignatureFormField::Sign(CPdfPrivateKey* key, CPdfSigningInfo& info, std::u16string_view path,
                                       CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                       CPdfTaskHandlePtr* taskHandle)
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocument(document));
    auto* handlers = document->Part<CPdfPermissionHandlers>();
    auto* cache = document->Part<CPdfSignatureCache>();
    auto* form = document->Part<CPdfForm>();
    if (!handlers || !cache || !form)
        return TPdfError::AccessDenied;
    if (HasValue())
        return PdfNoteFailure(TPdfError::Unexpected, "the field holds a signature already");
    const bool certifies = info.type == TCaps::Certification;
    // A document time stamp only adds validation data, which every certification allows.
    if (info.type == TCaps::Approval && !handlers->AllowsSigning())
        return PdfNoteFailure(TPdfError::AccessDenied, "the document is certified to allow no changes, signatures "
                                                       "included");
    if (certifies) {
        CPdfAutoReleasePtr<CPdfSignature> existing;
        if (Succeeded(cache->Find(TCaps::Certification, existing)) || Succeeded(cache->Find(TCaps::Approval, existing)))
            return PdfNoteFailure(TPdfError::AccessDenied,
                                  "a certification must be the document's first signature, and this one is signed");
        // Catches a certification entry in the permissions for which the cache holds no
        // certification signature.
        if (!handlers->DocMDP().IsNull())
            return TPdfError::Unexpected;
    }
    if (info.subFilter != TCaps::Rfc3161) {
        if (!key)
            return TPdfError::Unexpected;
        PDF_TRY(RefuseUnusableKey(*key));
        CPdfVector<CPdfAutoReleasePtr<CPdfCertificate>> path;
        for (const auto& further : key->GetCertPath())
            PDF_TRY(path.Add(PdfRetain<CPdfCertificate>(further.Ptr())));
        // The outcome does not stop signing; validating gathers the revocation lists that the signature embeds.
        PDF_TRY(key->Certificate().Validate(CPdfCertificate::TPurpose::Any, nullptr, nullptr,
                                            info.addRevocationInfo ? CPdfCertificate::TRevocation::Check
                                                                   : CPdfCertificate::TRevocation::Skip,
                                            nullptr, {path.begin(), path.end()}, signal));
    }
    // Append-only asks that later saves add to the file instead of rewriting it, since rewriting
    // would change the signed bytes.
    PDF_TRY(form->SetSigFlag(CPdfForm::kSignaturesExist | CPdfForm::kAppendOnly, true));

    CPdfAutoReleasePtr<CPdfSignatureSigner> signer;
    PDF_TRY(CPdfSignatureSigner::Create(*document, key, info, signer));
    // A new signer must not belong to a signature object yet; it gets its id below, once the
    // dictionary has been added to the document.
    if (!signer->SignatureId().IsNull())
        return TPdfError::Unexpected;
    CPdfDictionaryPtr dictionary;
    PDF_TRY(signer->CreateSignatureDictionary(dictionary));
    CPdfObjectIdentifier id;
    PDF_TRY(document->AddObject(*dictionary, id, TPdfObjectForm::SignatureDictionary));
    signer->SetSignatureId(id);
    {
        // Held just for the change of value and released before the form goes through its fields
        // to lock them.
        const CPdfAutoSyncLock lock(Lock());
        CPdfSimpleObject::TPtr reference = CPdfSimpleObject::CreateReference(id);
        if (!reference)
            return TPdfError::NoMemory;
        m_value = std::move(reference);
        PDF_TRY(SetValueModified());
    }

    // Holds views, not copies, so the strings in `info` must stay unchanged until LockFields has
    // returned.
    CPdfVector<std::u16string_view> names;
    for (const auto& name : info.LockFields())
        PDF_TRY(names.Add(name));
    // Done before the save starts, so that the locked state is part of what gets signed. With the
    // flag true the named fields are locked; with false, all but the named ones.
    switch (info.lockAction) {
    case TPdfFieldLockAction::All: PDF_TRY(form->LockFields()); break;
    case TPdfFieldLockAction::Include: PDF_TRY(form->LockFields({names.begin(), names.end()}, true)); break;
    case TPdfFieldLockAction::Exclude: PDF_TRY(form->LockFields({names.begin(), names.end()}, false)); break;
    case TPdfFieldLockAction::None: break;
    }
    PDF_TRY(document->PushState());
    if (certifies) {
        // Needs the id of the signature object, so it can only follow AddObject.
        PDF_TRY(handlers->SetDocMDP(id));
        if (!info.legalAttestation.IsEmpty()) {
            // An attestation goes only with a certification. It is serialized before the save
            // starts, so that the signed file contains it.
            CPdfLegalAttestation attestation(*document);
            PDF_TRY(attestation.Load());
            PDF_TRY(attestation.SetAttestation(info.legalAttestation));
            PDF_TRY(attestation.Serialize());
        }
    }
    CPdfAutoReleasePtr<CPdfAsyncTask> task;
    // The signer goes into the save because a signature covers the bytes of the written file and
    // cannot be made before they exist.
    PDF_TRY(document->StartSaveTask(signal, observer, path, *signer, task));
    if (!document->Environment())
        return TPdfError::AccessDenied;
    // The signing save runs as a task, so a success returned here tells that it was started, not
    // that the signature is finished.
    return task->ExecuteAsync(*document->Environment(), taskHandle);
}
