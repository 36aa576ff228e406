/*
 * Keeps the signatures of a document in an ordered map, so that they can be walked from the
 * earliest signed revision to the latest or back. The key pairs the signed size with a running
 * number, since several signatures may report the same size. Lookups go from the latest entry down
 * and hand out the first match, while the summaries for status, permissions and field locks
 * combine the entries. Methods that touch the map take the lock themselves, except KeyOf, which
 * relies on its caller for it.
 */
#include "signatures/signature_cache.h"

#include "signatures/signature_value.h"

#include <ranges>

using TStatus = CPdfSignature::TStatus;

TPdfError PdfCreateSignatureCache(CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part)
{
    CPdfAutoReleasePtr<CPdfSignatureCache> cache;
    PDF_TRY(PdfCreate(cache, document.ObjectLock()));
    part = std::move(cache);
    return TPdfError::None;
}

CPdfSignatureCache::~CPdfSignatureCache()
{
    Clear();
}

// Searches linearly, because the running number in the key can't be derived from a signature.
// Another object with the same identifier counts as the same signature, but null identifiers match
// by address only, or all such signatures would be taken for one. The pointer refers into the map
// and is good only while the entry stays.
const CPdfSignatureCache::TKey* CPdfSignatureCache::KeyOf(const CPdfSignature& signature) const
{
    const auto found = std::ranges::find_if(m_signatures, [&signature](const auto& entry) {
        return entry.second == &signature || (!signature.Id().IsNull() && entry.second->Id() == signature.Id());
    });
    return found == m_signatures.end() ? nullptr : &found->first;
}

TPdfError CPdfSignatureCache::Add(CPdfSignature& signature)
{
    const CPdfAutoSyncLock lock(SyncLock());
    if (KeyOf(signature))
        return TPdfError::None;
    // A size of 0 sorts behind every real one: sizes 500, 0 and 300, added in this order to an
    // empty cache, are walked as 300, 500, 0.
    const uint64_t size = signature.SignedContentSize();
    return m_signatures.SetEx({size ? size : UINT64_MAX, m_added++}, PdfRetain(&signature));
}

void CPdfSignatureCache::Invalidate(const CPdfSignature& signature)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // The key is copied because the original lies in the entry that Remove destroys.
    if (const TKey* key = KeyOf(signature))
        m_signatures.Remove(TKey(*key));
}

void CPdfSignatureCache::Clear()
{
    const CPdfAutoSyncLock lock(SyncLock());
    m_signatures.Clear();
}

size_t CPdfSignatureCache::Count() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_signatures.Size();
}

TPdfError CPdfSignatureCache::GetSignatures(CPdfSignature::TList& signatures) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Going backwards and inserting at the front leaves the earliest signature first, ahead of
    // whatever the list already held.
    for (const auto& [size, signature] : m_signatures | std::views::reverse)
        PDF_TRY(signatures.Insert(0, signature));
    return TPdfError::None;
}

TStatus CPdfSignatureCache::SignaturesStatus() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    TStatus result = TStatus::NotSigned;
    for (const auto& [size, signature] : m_signatures | std::views::reverse) {
        if (result == TStatus::Invalid)
            break;
        const TStatus status = signature->Status();
        // Valid never replaces a worse result, and among the other states the earlier signature
        // wins until Invalid ends the walk. From latest to earliest, NotValidated, NotTrusted,
        // Valid gives NotTrusted.
        if (result == TStatus::NotSigned || (status != TStatus::NotSigned && status != TStatus::Valid))
            result = status;
    }
    return result;
}

template <typename Match>
TPdfError CPdfSignatureCache::FindLatest(Match match, CPdfAutoReleasePtr<CPdfSignature>& signature) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    for (const auto& [size, candidate] : m_signatures | std::views::reverse)
        if (match(*candidate)) {
            signature = candidate;
            return TPdfError::None;
        }
    return TPdfError::NotFound;
}

TPdfError CPdfSignatureCache::Find(CPdfSignatureCapabilities::TSigType type,
                                   CPdfAutoReleasePtr<CPdfSignature>& signature) const
{
    return FindLatest([type](const CPdfSignature& candidate) { return candidate.Type() == type; }, signature);
}

TPdfError CPdfSignatureCache::FindById(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfSignature>& signature) const
{
    if (id.number == 0)
        return TPdfError::InvalidArgument;
    return FindLatest([id](const CPdfSignature& candidate) { return candidate.Id() == id; }, signature);
}

TPdfError CPdfSignatureCache::FindByFormFieldId(CPdfObjectIdentifier id,
                                                CPdfAutoReleasePtr<CPdfSignature>& signature) const
{
    // Signatures without a field carry {0, 0} and would otherwise match here.
    if (id.number == 0)
        return TPdfError::NotFound;
    return FindLatest([id](const CPdfSignature& candidate) { return candidate.FormFieldId() == id; }, signature);
}

TPdfError CPdfSignatureCache::FindByHash(const CPdfHash& hash, CPdfAutoReleasePtr<CPdfSignature>& signature) const
{
    return FindLatest(
        [&hash](const CPdfSignature& candidate) {
            const CPdfSignatureValue* value = candidate.SignatureValue();
            return value && std::ranges::equal(value->Hash().Hash(), hash.Hash());
        },
        signature);
}

TPdfError CPdfSignatureCache::FindNextTimeStamped(const CPdfSignature* after,
                                                  CPdfAutoReleasePtr<CPdfSignature>& signature) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    auto next = m_signatures.begin();
    if (after) {
        const TKey* key = KeyOf(*after);
        if (!key)
            return TPdfError::NotFound;
        // Strictly behind `after`, so passing each result back in walks on without repeating; null
        // starts at the earliest.
        next = m_signatures.UpperBound(*key);
    }
    for (; next != m_signatures.end(); ++next) {
        const CPdfSignatureValue* value = next->second->SignatureValue();
        if (value && value->VerifiedTimeStamp()) {
            signature = next->second;
            return TPdfError::None;
        }
    }
    return TPdfError::NotFound;
}

TPdfPermissionMask CPdfSignatureCache::Permissions() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Each signature can only take permissions away, and an empty cache allows everything.
    TPdfPermissionMask mask = TPdfPermissionMask::All;
    for (const auto& [size, signature] : m_signatures)
        mask &= signature->Permissions();
    return mask;
}

bool CPdfSignatureCache::IsFieldLocked(std::u16string_view fullName) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return std::ranges::any_of(m_signatures,
                               [fullName](const auto& entry) { return entry.second->IsFieldLocked(fullName); });
}
