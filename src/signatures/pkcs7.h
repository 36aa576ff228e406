#pragma once

// The shared pieces under signature values, time stamps and certificates: algorithm bits to OpenSSL objects and back,
// digests over byte ranges of a file, the algorithms of a PKCS#7 signer, the text of names, and the signed attribute
// that archives revocation data. Any thread may call the functions; none keeps state.

#include "core/containers/vector.h"
#include "core/environment/cancellation.h"
#include "core/strings/date_time.h"
#include "signatures/signature_capabilities.h"

#include <openssl/types.h>

#include <memory>

class CPdfFile;
class CPdfOcspResponses;
struct pkcs7_st;
struct GENERAL_NAME_st;
struct stack_st_X509_CRL;

/// NIDs of OpenSSL; 0 for a value without one.
int PdfDigestNid(CPdfSignatureCapabilities::TDigestAlgorithm digest);
int PdfEncryptNid(CPdfSignatureCapabilities::TEncryptAlgorithm encrypt);
CPdfSignatureCapabilities::TDigestAlgorithm PdfDigestAlgorithmFromNid(int nid);
CPdfSignatureCapabilities::TEncryptAlgorithm PdfEncryptAlgorithmFromNid(int nid);

/// MD5, MD4 and MD2, whose collisions are made at will: a signature over one of them proves nothing.
constexpr bool PdfIsWeakDigest(CPdfSignatureCapabilities::TDigestAlgorithm digest)
{
    using TCaps = CPdfSignatureCapabilities;
    return digest == TCaps::MD5 || digest == TCaps::MD4 || digest == TCaps::MD2;
}

/// The digest by the short name of its object, or null when OpenSSL has none that it can initialise.
const EVP_MD* PdfFindDigest(int nid);

/// A digest stage over a sink that drops what passes: write into it, then take the digest from it.
struct TPdfBioDeleter {
    void operator()(BIO* bio) const;
};
using TPdfDigestChain = std::unique_ptr<BIO, TPdfBioDeleter>;

/// Unexpected for an unknown digest, NoMemory.
TPdfError PdfCreateDigestChain(const EVP_MD* digest, TPdfDigestChain& chain);

/// The digest of `chain`, which PdfCreateDigestChain made. Unexpected when it cannot be finished.
TPdfError PdfFinishDigest(BIO& chain, CPdfByteVector& digest);

/// The digests of the start of one file up to each hole of its signatures, made in one pass for each algorithm. The
/// signed ranges of every revision start at the file's first byte, and a later revision's cover an earlier one's, so
/// a digest of every signature from the start would read the file once for each. One validation uses it, on one
/// thread, over one file; the holes are all added before the first digest resumes.
class CPdfPrefixDigests {
public:
    CPdfPrefixDigests();
    ~CPdfPrefixDigests();

    /// NoMemory.
    TPdfError AddHole(uint64_t offset);

    /// Sets `context` to the digest with `digest` of the bytes before `offset`, an added hole, reading the file in a
    /// pass for that digest the first time it is asked for. `found` is false for a hole that was not added or that
    /// the file does not reach; the caller then digests from the start. NoMemory, Canceled, read failures.
    TPdfError Resume(CPdfFile& file, const EVP_MD& digest, uint64_t offset, EVP_MD_CTX& context, bool& found,
                     const IPdfCancellationSignal* signal);

private:
    struct TPass;
    TPdfError Read(CPdfFile& file, TPass& pass, const IPdfCancellationSignal* signal);

    CPdfVector<uint64_t> m_holes;
    CPdfVector<std::unique_ptr<TPass>> m_passes;
};

/// Digests the (offset, length) pairs of `ranges` from `file`, in their order, in blocks of at most 1000 bytes,
/// polling `signal` before each. A range that the file does not hold is NotFound. On failure the chain is empty.
/// With `prefixes`, a first range from the start of the file to a hole that they hold is resumed from there.
TPdfError PdfDigestFileRanges(CPdfFile& file, std::span<const int64_t> ranges, const EVP_MD* digest,
                              TPdfDigestChain& chain, const IPdfCancellationSignal* signal,
                              CPdfPrefixDigests* prefixes = nullptr);

/// Parses DER PKCS#7 and tells how many bytes the object took. Signed data may carry certificates of other formats
/// than X.509 (attribute certificates), and name a signer by its subject key identifier, neither of which OpenSSL's
/// PKCS#7 reads; the former vouch for no signer, and the latter names the carried certificate with that identifier,
/// so an object that does not parse is read again without them, and with that certificate's issuer and serial number.
/// Corrupted for bytes that are no object even then, NoMemory.
TPdfError PdfParsePkcs7(TPdfBytes der, pkcs7_st*& result, size_t& consumed);

/// The content digest and the signature's digest and key algorithms of the first signer; those it lacks stay 0. The
/// signature's digest is the content digest, which signs whatever the signature algorithm's name adds.
/// The content digest's OpenSSL identifier names digests that the algorithm bits do not (SHA-224, SHA-3).
/// Unexpected without a signer.
struct TPdfSignerAlgorithms {
    int digestNid = 0;
    CPdfSignatureCapabilities::TDigestAlgorithm digest = CPdfSignatureCapabilities::UnknownDigest;
    CPdfSignatureCapabilities::TDigestAlgorithm signingDigest = CPdfSignatureCapabilities::UnknownDigest;
    CPdfSignatureCapabilities::TEncryptAlgorithm signingEncrypt = CPdfSignatureCapabilities::UnknownEncryption;
};
TPdfError PdfGetSignerAlgorithms(pkcs7_st& pkcs7, TPdfSignerAlgorithms& algorithms);

/// One element of DER: its tag (low tag numbers only, as PKCS#7 has them), its content, and its whole length.
struct TPdfDerElement {
    uint8_t tag = 0;
    TPdfBytes content;
    size_t size = 0;
};

/// The element at the start of `der`; false for an indefinite length or one beyond the bytes.
bool PdfReadDerElement(TPdfBytes der, TPdfDerElement& element);

/// The bytes of an ASN.1 string, lent by it.
TPdfBytes PdfAsn1Bytes(const ASN1_STRING& string);

/// Text of ASN.1 and X.509 values. Each replaces the buffer's text.
/// UTF8String as UTF-8, BMPString as UTF-16, anything else as a PDF text string.
TPdfError PdfAsn1StringToText(const ASN1_STRING& string, CPdfStringBuffer& text);
/// The name on one line, each byte one unit; non-ASCII bytes are written as \xC3\xBC.
TPdfError PdfX509NameToText(const X509_NAME& name, CPdfStringBuffer& text);
/// The last entry with this short name ("CN"): NotFound without one, Unexpected for an unknown short name.
TPdfError PdfX509NameEntryText(const X509_NAME& name, const char* shortName, CPdfStringBuffer& text);
/// E-mail, DNS and URI names as they are, a directory name as its CN or else its line; NotImplemented for others.
TPdfError PdfGeneralNameToText(const GENERAL_NAME_st* name, CPdfStringBuffer& text);

/// A UTCTime or GeneralizedTime; Unexpected for any other type.
TPdfError PdfAsn1TimeToDate(const ASN1_TIME& time, CPdfDateTime& date);

/// The signed attribute that archives the revocation data of a signer's chain.
inline constexpr const char* kRevocationInfoArchivalOid = "1.2.840.113583.1.1.8";

/// Appends, each with a reference of its own, the CRLs of a DER RevocationInfoArchival, and its OCSP responses to
/// `ocsps` when given; other data is not used. Corrupted for a value that does not decode, NoMemory.
TPdfError PdfReadArchivedCrls(TPdfBytes der, stack_st_X509_CRL& crls, CPdfOcspResponses* ocsps = nullptr);

/// DER of a RevocationInfoArchival that holds these CRLs. For the signer that embeds them.
TPdfError PdfWriteArchivedCrls(stack_st_X509_CRL& crls, CPdfByteVector& der);

/// Empties OpenSSL's error queue of this thread, so that a verification reads only its own errors.
void PdfClearOpenSslErrors();

/// An OpenSSL library and reason, and the status that it means to the caller.
struct TPdfOpenSslErrorStatus {
    int library;
    int reason;
    int status;
};

/// Empties the queue of this thread. NoMemory when it held an allocation failure; otherwise `status` becomes that of
/// the oldest error that `table` lists, and stays as it was when none is listed.
TPdfError PdfDrainOpenSslErrors(std::span<const TPdfOpenSslErrorStatus> table, int& status);
