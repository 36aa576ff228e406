#pragma once

// Makes one signature, or one document time stamp, while the document is saved. The signature field asks the signer
// for a signature dictionary with placeholders, adds it to the document and starts the signing save. That save writes
// the document (its opened bytes and an update that carries the dictionary) into a file beside the working copy,
// fills in the byte ranges, digests them, writes the signature container over the Contents placeholder, reopens the
// signed file to add the time stamp's validation data when asked, and copies the result to the target. The bytes that
// were signed are never written again.
//
// A detached PKCS#7 signature (adbe.pkcs7.detached) is signed by the host's key, which sees the digest of the signed
// attributes only; a document time stamp (ETSI.RFC3161) is a token from the authority. One signer serves one signing,
// on the save task's thread.

#include "core/files/file.h"
#include "signatures/private_key.h"
#include "signatures/signing_info.h"

class CPdfDocument;
class CPdfDocumentBase;

class CPdfSignatureSigner : public CPdfRefObjectBase {
public:
    /// By the signing information's SubFilter. Unsupported for a kind that this library does not sign, NoMemory.
    /// The key may be null for a document time stamp.
    static TPdfError Create(CPdfDocument& document, CPdfPrivateKey* key, CPdfSigningInfo& info,
                            CPdfAutoReleasePtr<CPdfSignatureSigner>& result);

    ~CPdfSignatureSigner() override;

    /// The dictionary to add, with placeholders for ByteRange and Contents. Unexpected for a certification without
    /// permissions, or for a lock action that is none of the four; the errors of the container.
    TPdfError CreateSignatureDictionary(CPdfDictionaryPtr& dictionary);

    /// Where the caller added the dictionary; {0, 0} before.
    CPdfObjectIdentifier SignatureId() const { return m_signatureId; }
    void SetSignatureId(CPdfObjectIdentifier id) { m_signatureId = id; }

    /// Writes the signed document into `signedFile`, opened to read and write, and answers it reopened, with the
    /// time stamp's validation data added when asked. Canceled, and the errors of writing, signing and opening.
    TPdfError WriteSigned(CPdfFile& signedFile, std::u16string_view password, const IPdfCancellationSignal* signal,
                          IPdfProgressListener* progress, CPdfAutoReleasePtr<CPdfDocument>& signedDocument);

    /// Fills in ByteRange and Contents of the signature dictionary in a written file. Unexpected when the dictionary
    /// cannot be found, its placeholders are too small, or the container does not fit; InvalideCertificate when the
    /// key answers a value that does not verify with its certificate; Canceled; the errors of the key and of the
    /// time-stamp authority as they are.
    TPdfError Sign(CPdfFile& file, const IPdfCancellationSignal* signal);

protected:
    CPdfSignatureSigner(CPdfDocument& document, CPdfPrivateKey* key, CPdfSigningInfo& info);

    /// Starts the container and gives the placeholder's zero bytes.
    virtual TPdfError CreateContainer(CPdfByteVector& placeholder) = 0;

    /// Completes the container from the digest of the signed ranges, and writes its DER at the start of `buffer`.
    virtual TPdfError FinishContainer(std::span<uint8_t> buffer, TPdfBytes digest,
                                      const IPdfCancellationSignal* signal) = 0;

    /// A new time stamp, given to the signing information, over `data` or else `hash`, requested from its server.
    TPdfError RequestTimeStamp(TPdfBytes data, TPdfBytes hash, const IPdfCancellationSignal* signal);

    CPdfPrivateKey* Key() const { return m_key; }
    CPdfSigningInfo& Info() const { return *m_info; }

private:
    TPdfError AddReferences(CPdfDictionary& dictionary) const;
    TPdfError AddRevocationInfo(CPdfDocument& signedDocument);
    TPdfError FindPlaceholders(CPdfFile& file, uint64_t& byteRangeStart, uint64_t& byteRangeEnd,
                               uint64_t& contentsStart, uint64_t& contentsEnd) const;

    const CPdfAutoReleasePtr<CPdfDocument> m_document;
    const CPdfAutoReleasePtr<CPdfPrivateKey> m_key;
    const CPdfAutoReleasePtr<CPdfSigningInfo> m_info;
    CPdfObjectIdentifier m_signatureId;
};
