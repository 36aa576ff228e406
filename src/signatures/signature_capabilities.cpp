/*
 * Maps a kind of signature to the Filter and SubFilter it is written with, and a SubFilter to the
 * masks of digests and key algorithms it admits. Anything without an entry yields 0, so
 * intersecting with the result leaves nothing allowed.
 */
#include "signatures/signature_capabilities.h"

namespace {

using TCaps = CPdfSignatureCapabilities;

constexpr uint32_t kNamedDigests = TCaps::SHA1 | TCaps::SHA256 | TCaps::SHA384 | TCaps::SHA512 | TCaps::RIPEMD160;

// Rows match by equality and not by bit test, so callers pass a single SubFilter: the mask
// Pkcs7Detached | Rfc3161 is 18, matches no row and yields 0.
constexpr struct {
    TCaps::TSubFilter subFilter;
    uint32_t digests, encryptions;
} kAllowed[] = {
    {TCaps::X509RsaSha1, TCaps::SHA1, TCaps::RSA},
    {TCaps::Pkcs7Detached, kNamedDigests, TCaps::RSA | TCaps::DSA | TCaps::EC},
    {TCaps::Pkcs7Sha1, TCaps::SHA1, TCaps::RSA | TCaps::DSA},
    {TCaps::CadesDetached, kNamedDigests, TCaps::RSA | TCaps::DSA | TCaps::EC},
    {TCaps::Rfc3161, kNamedDigests, TCaps::RSA | TCaps::DSA | TCaps::EC},
};

bool IsSignature(TCaps::TSigType type)
{
    return type == TCaps::Certification || type == TCaps::Approval;
}

}  // namespace

TCaps::TFilter PdfDefaultFilter(TCaps::TSigType type)
{
    return IsSignature(type) || type == TCaps::TimeStamp ? TCaps::AdobePPKLite : TCaps::TFilter(0);
}

TCaps::TSubFilter PdfDefaultSubFilter(TCaps::TSigType type)
{
    if (IsSignature(type))
        return TCaps::Pkcs7Detached;
    return type == TCaps::TimeStamp ? TCaps::Rfc3161 : TCaps::TSubFilter(0);
}

uint32_t PdfAllowedDigests(TCaps::TSubFilter subFilter)
{
    for (const auto& entry : kAllowed)
        if (entry.subFilter == subFilter)
            return entry.digests;
    return 0;
}

uint32_t PdfAllowedEncryptions(TCaps::TSubFilter subFilter)
{
    for (const auto& entry : kAllowed)
        if (entry.subFilter == subFilter)
            return entry.encryptions;
    return 0;
}
