/*
 * Translates between PDF signature names and capability bits. The public functions each pick one
 * of three constant tables, and two linear searches read it, one by name and one by bit. Both
 * directions share the same rows, so a new name needs one new row and nothing else.
 */
#include "signatures/capability_names.h"

#include <algorithm>
#include <span>

namespace {

using TCaps = CPdfSignatureCapabilities;

struct TNamedBit {
    std::string_view name;
    uint32_t bit;
};

constexpr TNamedBit kFilters[] = {{"Adobe.PPKLite", TCaps::AdobePPKLite}};
constexpr TNamedBit kSubFilters[] = {
    {"adbe.x509.rsa_sha1", TCaps::X509RsaSha1}, {"adbe.pkcs7.detached", TCaps::Pkcs7Detached},
    {"adbe.pkcs7.sha1", TCaps::Pkcs7Sha1},      {"ETSI.CAdES.detached", TCaps::CadesDetached},
    {"ETSI.RFC3161", TCaps::Rfc3161},
};
constexpr TNamedBit kDigests[] = {
    {"SHA1", TCaps::SHA1},     {"SHA256", TCaps::SHA256},       {"SHA384", TCaps::SHA384},
    {"SHA512", TCaps::SHA512}, {"RIPEMD160", TCaps::RIPEMD160},
};

// The spelling must match exactly: "SHA256" finds its row, "sha256" gives 0.
uint32_t BitOf(std::span<const TNamedBit> table, std::string_view name)
{
    const auto found = std::ranges::find(table, name, &TNamedBit::name);
    return found == table.end() ? 0 : found->bit;
}

// Compares the whole value, so a mask with several bits, such as SHA1 | SHA256, matches no row and
// gives an empty name. The view points at a string literal and stays valid after the call.
std::string_view NameOf(std::span<const TNamedBit> table, uint32_t bit)
{
    const auto found = std::ranges::find(table, bit, &TNamedBit::bit);
    return found == table.end() ? std::string_view() : found->name;
}

}  // namespace

uint32_t PdfFilterFromName(std::string_view name)
{
    return BitOf(kFilters, name);
}

uint32_t PdfSubFilterFromName(std::string_view name)
{
    return BitOf(kSubFilters, name);
}

uint32_t PdfDigestFromName(std::string_view name)
{
    return BitOf(kDigests, name);
}

std::string_view PdfFilterName(uint32_t filter)
{
    return NameOf(kFilters, filter);
}

std::string_view PdfSubFilterName(uint32_t subFilter)
{
    return NameOf(kSubFilters, subFilter);
}

std::string_view PdfDigestName(uint32_t digest)
{
    return NameOf(kDigests, digest);
}
