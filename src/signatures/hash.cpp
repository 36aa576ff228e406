/*
 * Fills, copies and compares digest bytes; copying and computing both end in the two-argument
 * SetHash, which sizes the storage first.
 */
#include "signatures/hash.h"

#include "filters/security/open_ssl.h"
#include "signatures/pkcs7.h"

#include <openssl/evp.h>

#include <algorithm>

TPdfError CPdfHash::SetHash(const uint8_t* bytes, size_t length)
{
    PDF_TRY(m_hash.SetSize(length));
    if (bytes)
        std::copy_n(bytes, length, m_hash.Data());
    return TPdfError::None;
}

TPdfError CPdfHash::CopyFrom(const CPdfHash& other)
{
    // The bytes go first: if memory runs out, the algorithms stay as they were.
    PDF_TRY(SetHash(other.Hash()));
    m_digest = other.m_digest;
    m_encrypt = other.m_encrypt;
    return TPdfError::None;
}

TPdfError CPdfHash::ComputeHash(TPdfBytes data)
{
    const EVP_MD* digest = PdfFindDigest(PdfDigestNid(m_digest));
    if (!digest)
        return TPdfError::Unexpected;
    uint8_t bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (PdfOpenSsl().EVP_Digest(data.data(), data.size(), bytes, &length, digest, nullptr) != 1)
        return TPdfError::Unexpected;
    return SetHash(bytes, length);
}

bool CPdfHash::IsEqual(const CPdfHash& other) const
{
    // Compares the bytes alone, not the algorithms; two empty hashes are equal.
    return std::ranges::equal(Hash(), other.Hash());
}
