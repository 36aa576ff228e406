#pragma once

// The algorithms of the standard security handler that lead from a password to the file key and back.

#include "core/containers/vector.h"

#include <array>
#include <optional>

class IPdfEnvironment;

enum class TPdfAccessLevel : int32_t { None, User, Owner };

/// The entries R, P, O, U, OE, UE and Perms of an Encrypt dictionary.
struct TPdfPasswordEntries {
    int32_t revision = 0;
    int32_t permissions = 0;
    std::array<uint8_t, 48> owner{};
    std::array<uint8_t, 48> user{};
    std::array<uint8_t, 32> ownerKey{};
    std::array<uint8_t, 32> userKey{};
    std::array<uint8_t, 16> perms{};

    /// Revisions 5 and 6 rest on SHA-2 and AES-256, the earlier ones on MD5 and RC4.
    bool UsesSha() const { return revision >= 5; }

    /// How many bytes of `owner` and `user` count.
    size_t HashLength() const { return UsesSha() ? 48 : 32; }
};

/// What the algorithms need besides those entries.
struct TPdfKeyParameters {
    const IPdfEnvironment* environment;  ///< May be null when a password is checked.
    TPdfBytes fileIdentifier;
    int32_t keyLengthInBits;
    bool encryptMetaData;
};

struct TPdfPasswordMatch {
    TPdfAccessLevel accessLevel = TPdfAccessLevel::None;
    bool isUserPassword = false;
    CPdfByteVector key;
};

/// What the Perms entry says once it is decrypted.
struct TPdfSealedPermissions {
    int32_t permissions;
    bool confirmsMetadataFlag;
};

/// Revisions 2 to 4, and revisions 5 and 6. A wrong password is no error: it leaves `match` at level None.
TPdfError PdfCheckMd5Password(const TPdfPasswordEntries& entries, const TPdfKeyParameters& parameters,
                              std::u16string_view password, TPdfPasswordMatch& match);
TPdfError PdfCheckShaPassword(const TPdfPasswordEntries& entries, const TPdfKeyParameters& parameters,
                              std::u16string_view password, TPdfPasswordMatch& match);

/// Each makes a file key and completes entries whose revision and permissions are set.
TPdfError PdfMakeMd5Entries(const TPdfKeyParameters& parameters, std::u16string_view userPassword,
                            std::u16string_view ownerPassword, TPdfPasswordEntries& entries, CPdfByteVector& key);
TPdfError PdfMakeShaEntries(const TPdfKeyParameters& parameters, std::u16string_view userPassword,
                            std::u16string_view ownerPassword, TPdfPasswordEntries& entries, CPdfByteVector& key);

/// Nothing when Perms was not encrypted with this key.
std::optional<TPdfSealedPermissions> PdfUnsealPermissions(const TPdfPasswordEntries& entries,
                                                          const TPdfKeyParameters& parameters, TPdfBytes key);
