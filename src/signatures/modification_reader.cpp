/*
 * Supplies the objects that a comparison of revisions looks at and keeps readings so that they can
 * serve more than one request. A request for the current document goes to its own cache; one for
 * an earlier revision first tries to borrow the current reading, then a reading shared between
 * revisions, and only then keeps or hands out a fresh one. The comparison mode picks the kind of
 * reader, and for plain data that reader reduces stream data to a SHA-256 digest as it arrives.
 * Results of signature integrity checks are kept as well, by byte ranges and subfilter.
 */
#include "signatures/modification_reader.h"

#include "core/parsing/signature_loader.h"
#include "document/document_base.h"
#include "filters/security/open_ssl.h"
#include "filters/security/security_handler.h"
#include "signatures/signature_value.h"

#include <openssl/evp.h>

using TMode = CPdfModificationDetector::TMode;

// Owns the OpenSSL digest context. Allocation may yield null, which OnStreamData checks before
// first use; EVP_MD_CTX_free accepts null.
struct CPdfDigestedObject::TContext {
    ~TContext() { PdfOpenSsl().EVP_MD_CTX_free(context); }
    EVP_MD_CTX* context = PdfOpenSsl().EVP_MD_CTX_new();
};

CPdfDigestedObject::CPdfDigestedObject(CPdfDocumentBase* document) : CPdfIndirectObjectWithData(document) {}

// Defined here because destroying m_context needs the complete TContext.
CPdfDigestedObject::~CPdfDigestedObject() = default;

// Data comes in pieces: the first call starts the digest, each call adds to it, and the call with
// final set closes it. A stream with no data still gets the digest of zero bytes, provided that a
// final call comes.
TPdfError CPdfDigestedObject::OnStreamData(TPdfBytes data, bool final)
{
    if (!m_context) {
        PDF_TRY(PdfCreate(m_context));
        if (!m_context->context)
            return TPdfError::NoMemory;
        if (PdfOpenSsl().EVP_DigestInit_ex(m_context->context, PdfOpenSsl().EVP_sha256(), nullptr) != 1)
            return TPdfError::Unexpected;
    }
    if (!data.empty() && PdfOpenSsl().EVP_DigestUpdate(m_context->context, data.data(), data.size()) != 1)
        return TPdfError::Unexpected;
    if (!final)
        return TPdfError::None;
    unsigned length = 0;
    if (PdfOpenSsl().EVP_DigestFinal_ex(m_context->context, m_digest.data(), &length) != 1)
        return TPdfError::Unexpected;
    // The length is stored only after finalisation succeeded, and dropping the context makes a
    // further call start a new digest.
    m_digestLength = length;
    m_context.reset();
    return TPdfError::None;
}

TPdfError PdfCreateModificationReader(CPdfDocumentBase& document, std::optional<TMode> mode,
                                      std::unique_ptr<CPdfIndirectObject>& reader)
{
    if (!mode)
        return PdfCreate(reader, &document);
    // Contents and DigestValue are read without a document, so that nothing decrypts them.
    switch (*mode) {
    case TMode::Plain:
    case TMode::Data: return PdfCreate<CPdfDigestedObject>(reader, &document);
    case TMode::Signature:
        return PdfCreate<CPdfSignatureIndirectObject>(reader, &document, TPdfClearStrings{.contents = true});
    case TMode::Reference:
        return PdfCreate<CPdfSignatureIndirectObject>(reader, &document, TPdfClearStrings{.digestValue = true});
    case TMode::SignatureContents:
    case TMode::DigestValue: return PdfCreate<CPdfSignatureIndirectObject>(reader, nullptr);
    case TMode::References:
    case TMode::Perms: return PdfCreate<CPdfSignatureIndirectObject>(reader, &document);
    }
    return TPdfError::Unexpected;
}

namespace {

/// Modes that make the same reader share what it read.
int32_t ReaderKind(std::optional<TMode> mode)
{
    // A reader made without a mode is no CPdfDigestedObject, so it needs a number of its own or
    // the caches would mix the two.
    if (!mode)
        return 5;
    // These groups must match the switch in PdfCreateModificationReader. Signature and Perms, for
    // example, make the same class but with different clear strings, hence 1 and 4.
    switch (*mode) {
    case TMode::Plain:
    case TMode::Data: return 0;
    case TMode::Signature: return 1;
    case TMode::Reference: return 2;
    case TMode::SignatureContents:
    case TMode::DigestValue: return 3;
    case TMode::References:
    case TMode::Perms: return 4;
    }
    return -1;
}

}  // namespace

// On success reader points either into a cache or at the object in owned, so the caller must keep
// owned alive as long as it uses reader.
TPdfError CPdfComparedObjects::Load(CPdfDocumentBase& document, CPdfObjectIdentifier id, std::optional<TMode> mode,
                                    std::unique_ptr<CPdfIndirectObject>& owned, const CPdfIndirectObject*& reader)
{
    if (&document == &m_current)
        return LoadCurrent(id, mode, owned, reader);
    // Whatever keeps the revision from borrowing, it reads the object itself, so that its errors are its own.
    const bool decryptsAlike = DecryptsAlike(document);
    // The order matters: IsLengthAlike dereferences reader, which is set only once LoadCurrent has
    // succeeded. A failure there is not returned but leads to a separate reading below.
    if (decryptsAlike && IsStoredAlike(document, id) && Succeeded(LoadCurrent(id, mode, owned, reader)) &&
        IsLengthAlike(document, *reader))
        return TPdfError::None;
    // An object that a later update replaced is read by every revision before it: one reading serves them all,
    // unless it is a stream, whose Length each revision may store elsewhere.
    uint64_t offset = 0;
    const bool shared = decryptsAlike && document.FindStoredOffset(id, offset);
    // Two revisions that both find an object at offset 900 share one entry; a revision that finds
    // it at 400 gets another. The key is used only when shared is true, since otherwise offset may
    // still be 0.
    const std::tuple key{id, offset, ReaderKind(mode)};
    if (const auto* found = shared ? m_revised.Find(key) : nullptr) {
        reader = found->get();
        return TPdfError::None;
    }
    PDF_TRY(PdfCreateModificationReader(document, mode, owned));
    PDF_TRY(document.LoadObject(id, *owned));
    reader = owned.get();
    if (!shared || owned->IsStream() || m_revised.Size() >= kMaxObjects)
        return TPdfError::None;
    // Moving the pointer into the cache leaves the object where it is, so reader stays valid.
    return m_revised.SetEx(key, std::move(owned));
}

TPdfError CPdfComparedObjects::LoadCurrent(CPdfObjectIdentifier id, std::optional<TMode> mode,
                                           std::unique_ptr<CPdfIndirectObject>& owned,
                                           const CPdfIndirectObject*& reader)
{
    const std::pair key{id, ReaderKind(mode)};
    if (const auto* found = m_objects.Find(key)) {
        reader = found->get();
        return TPdfError::None;
    }
    std::unique_ptr<CPdfIndirectObject> loaded;
    PDF_TRY(PdfCreateModificationReader(m_current, mode, loaded));
    PDF_TRY(m_current.LoadObject(id, *loaded));
    reader = loaded.get();
    // A full cache turns nothing away: the object goes to the caller instead and is read anew next
    // time.
    if (m_objects.Size() >= kMaxObjects) {
        owned = std::move(loaded);
        return TPdfError::None;
    }
    return m_objects.SetEx(key, std::move(loaded));
}

/// The key of an encrypted file comes from its password, its Encrypt dictionary and the first part of its ID: when
/// the revision authenticated with the current password, the same stored dictionary and ID give the same key.
bool CPdfComparedObjects::DecryptsAlike(CPdfDocumentBase& revision) const
{
    // A false result only costs a separate reading, so every doubt, such as a missing password or
    // just one password-based handler, ends in false.
    CPdfSecurityHandlerPtr current;
    CPdfSecurityHandlerPtr revised;
    if (Failed(m_current.GetSecurityHandler(current)) || Failed(revision.GetSecurityHandler(revised)))
        return false;
    if (!current->IsPasswordBased() && !revised->IsPasswordBased())
        return true;
    const CPdfStringBuffer* password = current->Password();
    const CPdfStringBuffer* revisedPassword = revised->Password();
    if (!password || !revisedPassword || password->View() != revisedPassword->View())
        return false;
    const auto currentTrailer = m_current.Trailer();
    const auto revisedTrailer = revision.Trailer();
    CPdfObjectIdentifier encrypt;
    CPdfObjectIdentifier revisedEncrypt;
    return current->IsPasswordBased() && revised->IsPasswordBased() && currentTrailer && revisedTrailer &&
           Succeeded(currentTrailer->GetValueEx("Encrypt", encrypt)) &&
           Succeeded(revisedTrailer->GetValueEx("Encrypt", revisedEncrypt)) && encrypt == revisedEncrypt &&
           IsStoredAlike(revision, encrypt) && std::ranges::equal(current->FileIdentifier(), revised->FileIdentifier());
}

bool CPdfComparedObjects::IsStoredAlike(CPdfDocumentBase& revision, CPdfObjectIdentifier id) const
{
    uint64_t currentOffset = 0;
    uint64_t revisedOffset = 0;
    // Offsets 1200 and 1200 mean the same stored bytes; 1200 and 5400 mean that the object was
    // written again. An object that either side cannot locate counts as different.
    return m_current.FindStoredOffset(id, currentOffset) && revision.FindStoredOffset(id, revisedOffset) &&
           currentOffset == revisedOffset;
}

/// A stream's data ends where its Length says, and a later update may replace a Length that is an object of its own.
bool CPdfComparedObjects::IsLengthAlike(CPdfDocumentBase& revision, const CPdfIndirectObject& reader) const
{
    CPdfObjectIdentifier length;
    const CPdfDictionary* dictionary = reader.Dictionary();
    // A Length written directly in the dictionary has no identifier and cannot change without the
    // stream object itself, so it counts as alike.
    return !reader.IsStream() || !dictionary || Failed(dictionary->GetValueEx("Length", length)) ||
           IsStoredAlike(revision, length);
}

CPdfComparedObjects::TValueKey CPdfComparedObjects::ValueKey(std::span<const int64_t> ranges,
                                                             CPdfSignatureCapabilities::TSubFilter subFilter)
{
    // The array starts zeroed, so a short list is padded: with four places, {0, 100} becomes {0,
    // 100, 0, 0}. The minimum keeps the copy within the array.
    TValueKey key{{}, subFilter};
    std::ranges::copy(ranges.first(std::min(ranges.size(), key.first.size())), key.first.begin());
    return key;
}

TPdfError CPdfComparedObjects::IsValueIntact(CPdfFile& file, std::span<const int64_t> ranges,
                                             CPdfSignatureCapabilities::TSubFilter subFilter, TPdfBytes contents,
                                             const IPdfCancellationSignal* signal, bool& intact)
{
    // A negative result is remembered too, whereas an error from VerifyIntegrity is returned
    // before anything is stored, so the next call tries again.
    if (const bool* known = m_intact.Find(ValueKey(ranges, subFilter))) {
        intact = *known;
        return TPdfError::None;
    }
    PDF_TRY(CPdfSignatureValue::VerifyIntegrity(subFilter, contents, file, ranges, signal, intact));
    return KeepValueIntegrity(ranges, subFilter, intact);
}

// What is recorded here is what IsValueIntact then returns for the same ranges and subfilter,
// without verifying again.
TPdfError CPdfComparedObjects::KeepValueIntegrity(std::span<const int64_t> ranges,
                                                  CPdfSignatureCapabilities::TSubFilter subFilter, bool intact)
{
    return m_intact.SetEx(ValueKey(ranges, subFilter), intact);
}
