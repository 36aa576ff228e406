/*
 * Encrypts and decrypts the data of PDF objects with RC4 or AES in CBC mode, piece by piece.
 * Create sets the key, and Write appends its results to m_output. Both AES filters go through
 * CryptBlocks, which holds back the bytes of an unfinished block in m_pending and carries the
 * chain in m_chain. The first 16 bytes of AES data are the vector that starts the chain, and the
 * last block ends in padding.
 */
#include "filters/security/crypt_filters.h"

#include "core/environment/environment.h"
#include "filters/security/little_endian.h"
#include "filters/security/md5.h"

namespace {

constexpr size_t kAes256KeySize = 32;

/// Algorithm 1 of ISO 32000-2.
class CObjectKey {
public:
    static constexpr size_t kMaxSize = sizeof(CPdfMd5::TDigest);

    // The key is 5 bytes longer than the file key, up to 16: a file key of 5 bytes gives 10, and
    // one of 16 gives 16.
    CObjectKey(TPdfBytes fileKey, CPdfObjectIdentifier id, std::string_view salt)
        : m_digest(
              CPdfMd5::Of({fileKey, PdfLittleEndian<3>(id.number), PdfLittleEndian<2>(id.generation), AsBytes(salt)})),
          m_size(std::min(fileKey.size() + 5, kMaxSize))
    {}

    // Points into this object, so it must be used within the object's life, as the calls on
    // temporaries below do.
    TPdfBytes Bytes() const { return {m_digest.data(), m_size}; }

private:
    CPdfMd5::TDigest m_digest;
    size_t m_size;
};

}  // namespace

TPdfError CPdfRC4Filter::Create(TPdfBytes fileKey, CPdfObjectIdentifier id, CPdfFilterPtr& result)
{
    if (fileKey.size() > CObjectKey::kMaxSize)
        return TPdfError::Unexpected;
    return PdfCreate<CPdfRC4Filter>(result, CObjectKey(fileKey, id, "").Bytes());
}

TPdfError CPdfRC4Filter::Write(TPdfBytes data, bool /*final*/)
{
    PDF_TRY(m_output.Append(data));
    m_cipher.Apply(std::span(m_output).last(data.size()));
    return TPdfError::None;
}

TPdfError CPdfAESFilter::SetKey(TPdfBytes fileKey, CPdfObjectIdentifier id, TSetKey setKey)
{
    const auto set = [&](TPdfBytes key) {
        const bool isSet = setKey(key.data(), key.size(), m_schedule) == TAesResult::Success;
        return isSet ? TPdfError::None : TPdfError::InvalidArgument;
    };
    // A file key needs 11 to 16 bytes here, as AES takes no object key shorter than 16.
    if (fileKey.size() <= CObjectKey::kMaxSize)
        return set(CObjectKey(fileKey, id, "sAlT").Bytes());
    if (fileKey.size() == kAes256KeySize)
        return set(fileKey);
    return fileKey.size() > kAes256KeySize ? TPdfError::Unexpected : TPdfError::InvalidArgument;
}

bool CPdfAESFilter::FillPending(TPdfBytes& data)
{
    const size_t count = std::min(data.size(), kAesBlockSize - m_pendingCount);
    std::copy_n(data.begin(), count, m_pending.begin() + m_pendingCount);
    data = data.subspan(count);
    m_pendingCount += count;
    return m_pendingCount == kAesBlockSize;
}

TPdfError CPdfAESFilter::CryptBlocks(TPdfBytes data, TCrypt crypt)
{
    if (!FillPending(data))
        return TPdfError::None;
    const size_t wholeBlocks = data.size() - data.size() % kAesBlockSize;
    // The held block goes first, as the chain depends on the order. With 10 bytes held and 40
    // arriving, 6 fill the block, 32 are crypted straight from `data` and 2 are held.
    for (const TPdfBytes blocks : {TPdfBytes(m_pending), data.first(wholeBlocks)}) {
        PDF_TRY(m_output.SetSizeUninitialized(m_output.Size() + blocks.size()));
        crypt(blocks, m_output.end() - blocks.size(), m_chain, m_schedule);
    }
    m_pendingCount = 0;
    data = data.subspan(wholeBlocks);
    FillPending(data);
    return TPdfError::None;
}

TPdfError CPdfAESDecryptFilter::Create(TPdfBytes fileKey, CPdfObjectIdentifier id, CPdfFilterPtr& result)
{
    CPdfAutoReleasePtr<CPdfAESDecryptFilter> filter;
    PDF_TRY(PdfCreate(filter));
    PDF_TRY(filter->SetKey(fileKey, id, AesSetDecryptKey));
    result = std::move(filter);
    return TPdfError::None;
}

TPdfError CPdfAESDecryptFilter::Write(TPdfBytes data, bool final)
{
    if (!m_hasVector) {
        // The vector may itself arrive in pieces; data that ends inside it is an error, but no
        // data at all is not.
        if (!FillPending(data))
            return final && m_pendingCount > 0 ? TPdfError::Unexpected : TPdfError::None;
        m_chain = m_pending;
        m_pendingCount = 0;
        m_hasVector = true;
    }

    const size_t start = m_output.Size();
    if (m_hasLastBlock)
        PDF_TRY(m_output.Append(m_lastBlock));
    PDF_TRY(CryptBlocks(data, AesDecryptCbc));
    m_hasLastBlock = m_output.Size() > start;
    // Some writers store an empty stream or string as its vector alone, without the block of padding.
    if (final && !m_hasLastBlock)
        return m_pendingCount == 0 ? TPdfError::None : TPdfError::Unexpected;
    if (final)
        return RemovePadding();
    // Only the final call strips padding, and any block might be the last, so the newest one is
    // taken out of the output until more is known.
    if (m_hasLastBlock) {
        std::copy(m_output.end() - kAesBlockSize, m_output.end(), m_lastBlock.begin());
        m_output.Truncate(m_output.Size() - kAesBlockSize);
    }
    return TPdfError::None;
}

TPdfError CPdfAESDecryptFilter::RemovePadding()
{
    const uint8_t count = m_output.Last();
    // A number over 16 cannot be padding, so the data is kept whole.
    if (count > kAesBlockSize)
        return TPdfError::None;
    // A last byte of 4 needs four bytes of 4. A last byte of 0 matches no bytes and removes none.
    if (std::count(m_output.end() - count, m_output.end(), count) != count)
        return TPdfError::Unexpected;
    m_output.Truncate(m_output.Size() - count);
    return TPdfError::None;
}

TPdfError CPdfAESEncryptFilter::Create(const IPdfEnvironment* environment, TPdfBytes fileKey, CPdfObjectIdentifier id,
                                       CPdfFilterPtr& result)
{
    CPdfAutoReleasePtr<CPdfAESEncryptFilter> filter;
    PDF_TRY(PdfCreate(filter));
    PDF_TRY(filter->SetKey(fileKey, id, AesSetEncryptKey));
    if (!environment)
        return TPdfError::InvalidArgument;
    PDF_TRY(environment->GenerateRandomSequence(filter->m_chain));
    result = std::move(filter);
    return TPdfError::None;
}

TPdfError CPdfAESEncryptFilter::Write(TPdfBytes data, bool final)
{
    // The vector goes out once, before CryptBlocks changes m_chain.
    if (!std::exchange(m_wroteVector, true))
        PDF_TRY(m_output.Append(m_chain));
    PDF_TRY(CryptBlocks(data, AesEncryptCbc));
    if (!final)
        return TPdfError::None;
    // From 0 to 15 bytes are held, so 1 to 16 are added and a block is always completed; 20 bytes
    // of data get 12 bytes of 12.
    const size_t count = kAesBlockSize - m_pendingCount;
    TAesBlock padding;
    padding.fill(uint8_t(count));
    return CryptBlocks({padding.data(), count}, AesEncryptCbc);
}
