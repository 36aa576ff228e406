// Passwords of revisions 5 and 6. The algorithms have the numbers that ISO 32000-2 gives them.

#include "filters/security/password_entries.h"

#include "core/environment/environment.h"
#include "core/strings/icu.h"
#include "core/strings/text.h"
#include "filters/security/aes.h"
#include "filters/security/little_endian.h"
#include "filters/security/open_ssl.h"

#include <numeric>

#include <openssl/evp.h>

namespace {

using THash = std::array<uint8_t, 32>;

/// O or U: a hash, the salt that validates it, and the salt of the key.
using TEntry = std::array<uint8_t, 48>;
constexpr size_t kSaltSize = 8;
constexpr size_t kValidationSalt = 32;
constexpr size_t kKeySalt = 40;

// Where the fields of a decrypted Perms begin, after the permissions.
constexpr size_t kMetadataFlag = 8;
// The 16 bytes hold the permissions at 0 to 7, the flag at 8, the signature at 9 to 11 and random
// bytes at 12 to 15.
constexpr size_t kSignature = 9;
constexpr std::string_view kSignatureText = "adb";

constexpr size_t kMaxPasswordLength = 127;

TPdfError ErrorOf(UErrorCode status)
{
    if (status == U_MEMORY_ALLOCATION_ERROR)
        return TPdfError::NoMemory;
    return U_SUCCESS(status) ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError SaslPrepWithIcu(std::u16string_view password, CPdfAsciiStringBuffer& prepared)
{
    // Normalisation can turn one character into this many.
    constexpr size_t kMaxExpansion = 18;
    CPdfVector<char16_t> units;
    PDF_TRY(units.SetSize(kMaxExpansion * password.size()));

    const CPdfIcu& icu = PdfIcu();
    if (!icu.IsLoaded())
        return TPdfError::Unexpected;
    // ICU calls return at once when the status already holds a failure, so the one check after
    // usprep_prepare covers the opening of the profile too. The length means nothing before that
    // check.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UStringPrepProfile, void (*)(UStringPrepProfile*)> profile(
        icu.usprep_openByType(USPREP_RFC4013_SASLPREP, &status), icu.usprep_close);
    const int32_t length = icu.usprep_prepare(profile.get(), password.data(), int32_t(password.size()), units.Data(),
                                              int32_t(units.Size()), USPREP_ALLOW_UNASSIGNED, nullptr, &status);
    PDF_TRY(ErrorOf(status));
    return ConvertToUTF8({units.Data(), size_t(length)}, prepared);
}

// `utf8` goes in as the plain conversion of `password` and comes out prepared. The environment
// gets the first try; without one, or if it answers NotImplemented, ICU starts again from the
// UTF-16 text. Any other error ends the attempt.
TPdfError SaslPrep(const IPdfEnvironment* environment, std::u16string_view password, CPdfAsciiStringBuffer& utf8)
{
    std::array<char, IPdfEnvironment::kSaslPrepBufferSize> prepared{};
    const TPdfError error = environment ? environment->SaslPrep(utf8, prepared) : TPdfError::NotImplemented;
    if (error == TPdfError::NotImplemented)
        return SaslPrepWithIcu(password, utf8);
    PDF_TRY(error);
    prepared.back() = '\0';
    return utf8.Set(prepared.data());
}

/// Replaces `digest` by the digest of the data.
TPdfError Digest(const EVP_MD* type, TPdfBytes data, CPdfByteVector& digest)
{
    PDF_TRY(digest.SetSize(PdfOpenSsl().EVP_MD_size(type)));
    const bool isDone = PdfOpenSsl().EVP_Digest(data.data(), data.size(), digest.Data(), nullptr, type, nullptr) == 1;
    return isDone ? TPdfError::None : TPdfError::Unexpected;
}

// Writes the pieces one after the other, and that whole sequence `repetitions` times. `result` is
// cleared first, so no piece may point into it.
TPdfError Join(std::initializer_list<TPdfBytes> pieces, int repetitions, CPdfByteVector& result)
{
    result.Clear();
    for (int i = 0; i < repetitions; ++i) {
        for (const TPdfBytes piece : pieces)
            PDF_TRY(result.Append(piece));
    }
    return TPdfError::None;
}

/// One password in one role. The owner's hashes also cover U.
class CPassword {
public:
    CPassword(int32_t revision, TPdfBytes userEntry) : m_revision(revision), m_userEntry(userEntry) {}

    TPdfError Set(const IPdfEnvironment* environment, std::u16string_view password)
    {
        PDF_TRY(ConvertToUTF8(password, m_prepared));
        // Plain ASCII is taken as it is after the conversion, so such a password needs neither the
        // environment nor ICU.
        if (std::ranges::any_of(password, [](char16_t unit) { return unit >= 0x80; }))
            PDF_TRY(SaslPrep(environment, password, m_prepared));
        m_prepared.RemoveLastChars(m_prepared.Length() - std::min(m_prepared.Length(), kMaxPasswordLength));
        return TPdfError::None;
    }

    /// Algorithms 11 and 12, and then 2.A: replaces `key` by the file key if the password is the entry's.
    TPdfError Open(const TEntry& entry, const THash& wrappedKey, bool& isRight, CPdfByteVector& key) const
    {
        THash hash;
        PDF_TRY(Hash(entry, kValidationSalt, hash));
        isRight = std::equal(hash.begin(), hash.end(), entry.begin());
        // A wrong password is no error, and `key` is left untouched, so a key found in another
        // role survives.
        if (!isRight)
            return TPdfError::None;

        // The hash that matched stands in the file for all to read. The one that unwraps the key
        // uses the other salt and is never stored.
        PDF_TRY(Hash(entry, kKeySalt, hash));
        PDF_TRY(key.SetSize(wrappedKey.size()));
        TAesKey schedule;
        TAesBlock iv{};
        AesSetDecryptKey(hash.data(), hash.size(), schedule);
        AesDecryptCbc(wrappedKey, key.Data(), iv, schedule);
        return TPdfError::None;
    }

    /// Algorithms 8 and 9.
    TPdfError Seal(const IPdfEnvironment& environment, TPdfBytes key, TEntry& entry, THash& wrappedKey) const
    {
        // Hash reads the salts from the entry, so both must be there first. This fills bytes 32 to
        // 47, and the copy below fills 0 to 31 without touching them.
        PDF_TRY(environment.GenerateRandomSequence(std::span(entry).subspan(kValidationSalt)));
        THash hash;
        PDF_TRY(Hash(entry, kValidationSalt, hash));
        std::ranges::copy(hash, entry.begin());

        PDF_TRY(Hash(entry, kKeySalt, hash));
        TAesKey schedule;
        TAesBlock iv{};
        AesSetEncryptKey(hash.data(), hash.size(), schedule);
        AesEncryptCbc(key, wrappedKey.data(), iv, schedule);
        return TPdfError::None;
    }

private:
    TPdfError Hash(const TEntry& entry, size_t saltOffset, THash& result) const
    {
        CPdfByteVector input;
        CPdfByteVector hash;
        PDF_TRY(Join({AsBytes(m_prepared), {&entry[saltOffset], kSaltSize}, m_userEntry}, 1, input));
        PDF_TRY(Digest(PdfOpenSsl().EVP_sha256(), input, hash));
        if (m_revision >= 6)
            PDF_TRY(Strengthen(hash));
        // After Strengthen the hash may have 48 or 64 bytes; only the first 32 count.
        std::copy_n(hash.begin(), result.size(), result.begin());
        return TPdfError::None;
    }

    /// The rounds of algorithm 2.B.
    TPdfError Strengthen(CPdfByteVector& hash) const
    {
        constexpr int kRepetitions = 64;
        constexpr int kMinRounds = 64;
        const EVP_MD* const digests[] = {PdfOpenSsl().EVP_sha256(), PdfOpenSsl().EVP_sha384(),
                                         PdfOpenSsl().EVP_sha512()};
        CPdfByteVector data;
        // At least 64 rounds run, and then the last byte of the encrypted data decides. After 64
        // rounds a byte of 32 or less stops the loop, while 40 goes on; since a byte is at most
        // 255, there are never more than 287 rounds. `data` is empty at the first test, but the
        // count alone settles that one.
        for (int rounds = 0; rounds < kMinRounds || data.Last() > rounds - 32; ++rounds) {
            // 64 copies make the length a multiple of the AES block whatever the password's
            // length, so the encryption in place needs no padding.
            PDF_TRY(Join({AsBytes(m_prepared), hash, m_userEntry}, kRepetitions, data));
            TAesKey schedule;
            TAesBlock iv;
            // Bytes 0 to 15 of the hash are the key and 16 to 31 the IV; even the shortest digest
            // has 32.
            AesSetEncryptKey(hash.Data(), kAesBlockSize, schedule);
            std::copy_n(&hash[kAesBlockSize], iv.size(), iv.begin());
            AesEncryptCbc(data, data.Data(), iv, schedule);
            // The digest depends on the first 16 bytes, read as one big number, modulo 3. As 256
            // leaves 1 when divided by 3, the sum of the bytes has the same remainder: 0x0102 is
            // 258 and 1 + 2 is 3, both leaving 0, for SHA-256.
            const size_t choice = std::accumulate(data.begin(), data.begin() + kAesBlockSize, size_t(0));
            PDF_TRY(Digest(digests[choice % std::size(digests)], data, hash));
        }
        return TPdfError::None;
    }

    int32_t m_revision;
    TPdfBytes m_userEntry;
    CPdfAsciiStringBuffer m_prepared;
};

uint8_t MetadataFlag(const TPdfKeyParameters& parameters)
{
    return parameters.encryptMetaData ? 'T' : 'F';
}

/// Algorithm 10.
TPdfError SealPermissions(const TPdfKeyParameters& parameters, TPdfBytes key, TPdfPasswordEntries& entries)
{
    TAesBlock block;
    // Random bytes go in first and stay only at 12 to 15, as the steps below overwrite the rest.
    PDF_TRY(parameters.environment->GenerateRandomSequence(block));
    std::ranges::copy(PdfLittleEndian<8>(0xFFFFFFFF'00000000 | uint32_t(entries.permissions)), block.begin());
    block[kMetadataFlag] = MetadataFlag(parameters);
    std::ranges::copy(kSignatureText, &block[kSignature]);

    TAesKey schedule;
    AesSetEncryptKey(key.data(), key.size(), schedule);
    AesEncryptBlock(block.data(), entries.perms.data(), schedule);
    return TPdfError::None;
}

}  // namespace

// Tries the password in both roles, as one password can fit both. Then the owner's access wins,
// but isUserPassword is still set. If neither fits, the call succeeds and the access level stays
// as the caller left it.
TPdfError PdfCheckShaPassword(const TPdfPasswordEntries& entries, const TPdfKeyParameters& parameters,
                              std::u16string_view password, TPdfPasswordMatch& match)
{
    CPassword asOwner(entries.revision, entries.user);
    CPassword asUser(entries.revision, {});
    PDF_TRY(asOwner.Set(parameters.environment, password));
    PDF_TRY(asUser.Set(parameters.environment, password));

    bool isOwnerPassword = false;
    PDF_TRY(asOwner.Open(entries.owner, entries.ownerKey, isOwnerPassword, match.key));
    PDF_TRY(asUser.Open(entries.user, entries.userKey, match.isUserPassword, match.key));
    if (isOwnerPassword || match.isUserPassword)
        match.accessLevel = isOwnerPassword ? TPdfAccessLevel::Owner : TPdfAccessLevel::User;
    return TPdfError::None;
}

TPdfError PdfMakeShaEntries(const TPdfKeyParameters& parameters, std::u16string_view userPassword,
                            std::u16string_view ownerPassword, TPdfPasswordEntries& entries, CPdfByteVector& key)
{
    const IPdfEnvironment& environment = *parameters.environment;
    PDF_TRY(key.SetSize(sizeof(THash)));
    PDF_TRY(environment.GenerateRandomSequence(key));

    CPassword user(entries.revision, {});
    PDF_TRY(user.Set(&environment, userPassword));
    // The user's entry must be complete before the owner's is made, whose hashes cover all 48
    // bytes of U.
    PDF_TRY(user.Seal(environment, key, entries.user, entries.userKey));

    CPassword owner(entries.revision, entries.user);
    PDF_TRY(owner.Set(&environment, ownerPassword));
    PDF_TRY(owner.Seal(environment, key, entries.owner, entries.ownerKey));
    return SealPermissions(parameters, key, entries);
}

std::optional<TPdfSealedPermissions> PdfUnsealPermissions(const TPdfPasswordEntries& entries,
                                                          const TPdfKeyParameters& parameters, TPdfBytes key)
{
    TAesKey schedule;
    TAesBlock block{};
    AesSetDecryptKey(key.data(), key.size(), schedule);
    AesDecryptBlock(entries.perms.data(), block.data(), schedule);
    // With a wrong key or a changed block the signature comes out as something else, except by
    // chance. A metadata flag that differs is only reported, and the caller decides.
    if (AsText(block).substr(kSignature, kSignatureText.size()) != kSignatureText)
        return std::nullopt;
    return TPdfSealedPermissions{int32_t(PdfLoadLittleEndian32(block.data())),
                                 block[kMetadataFlag] == MetadataFlag(parameters)};
}
