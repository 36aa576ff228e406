// Passwords of revisions 2 to 4. The algorithms have the numbers that ISO 32000-2 gives them.

#include "filters/security/password_entries.h"

#include "core/environment/environment.h"
#include "core/strings/text.h"
#include "filters/security/little_endian.h"
#include "filters/security/md5.h"
#include "filters/security/rc4.h"

namespace {

using TDigest = CPdfMd5::TDigest;
using TPadded = std::array<uint8_t, 32>;

/// The byte forms of one password, in the order in which they are tried.
using CPdfPasswordRepresentations = CPdfStringArray<char>;

constexpr TPadded kPadding = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                              0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                              0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
constexpr uint8_t kClearMetadataMark[] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr size_t kRevision2KeyLength = 5;
constexpr int kHashRounds = 50;
constexpr int kCipherPasses = 20;

// Cuts the password at 32 bytes or fills it up from the start of kPadding: 4 characters are
// followed by the first 28 padding bytes, and an empty password gives kPadding itself.
TPadded Pad(std::string_view password)
{
    TPadded padded;
    const size_t length = std::min(password.size(), padded.size());
    std::copy_n(kPadding.begin(), padded.size() - length, std::copy_n(password.begin(), length, padded.begin()));
    return padded;
}

TPdfError GetRepresentations(const IPdfEnvironment* environment, std::u16string_view password,
                             CPdfPasswordRepresentations& forms)
{
    // One unit outside ASCII is enough to need the environment, so a null one is refused only for
    // such passwords.
    if (std::ranges::any_of(password, [](char16_t unit) { return unit >= 0x80; }))
        return environment ? environment->GetCodePageRepresentations(password, forms) : TPdfError::Unsupported;
    CPdfAsciiStringBuffer ascii;
    PDF_TRY(ConvertToAscii(password, ascii));
    return forms.Add(ascii);
}

TPdfError PadFirstRepresentation(const IPdfEnvironment* environment, std::u16string_view password, TPadded& padded)
{
    CPdfPasswordRepresentations forms;
    PDF_TRY(GetRepresentations(environment, password, forms));
    // New entries need one definite form, so an empty list is an error here, whereas a password
    // check just finds no match.
    if (forms.Size() == 0)
        return TPdfError::Unexpected;
    padded = Pad(forms[0]);
    return TPdfError::None;
}

class CAlgorithms {
public:
    CAlgorithms(const TPdfPasswordEntries& entries, const TPdfKeyParameters& parameters)
        : m_entries(entries),
          m_parameters(parameters),
          m_isRevision2(entries.revision == 2),
          m_keyLength(std::clamp<size_t>(parameters.keyLengthInBits / 8, kRevision2KeyLength, sizeof(TDigest)))
    {}

    /// Algorithm 2, with the whole digest kept.
    TDigest FileKey(const TPadded& user) const
    {
        const bool marksMetadata = m_entries.revision >= 4 && !m_parameters.encryptMetaData;
        // The order of the pieces is part of the algorithm, and an empty last piece adds nothing.
        // The temporaries live until the end of this full expression, so the list of views must
        // not be stored first.
        const TDigest digest =
            CPdfMd5::Of({user, StoredOwnerEntry(), PdfLittleEndian<4>(m_entries.permissions),
                         m_parameters.fileIdentifier, marksMetadata ? TPdfBytes(kClearMetadataMark) : TPdfBytes()});
        return Strengthen(digest, m_keyLength);
    }

    /// Algorithm 3 makes O of the padded user password. Applied to O it gives that back, as algorithm 7 wants.
    TPadded CryptWithOwnerKey(const TPadded& owner, TPadded data) const
    {
        const TDigest key = Strengthen(CPdfMd5::Of({owner}), m_keyLength);
        Crypt(key, m_isRevision2 ? kRevision2KeyLength : m_keyLength, data);
        return data;
    }

    /// Algorithms 4 and 5.
    TPadded UserEntry(const TDigest& fileKey) const
    {
        TPadded entry = m_isRevision2 ? kPadding : TPadded();
        if (!m_isRevision2)
            std::ranges::copy(CPdfMd5::Of({kPadding, m_parameters.fileIdentifier}), entry.begin());
        // Revision 2 encrypts all 32 bytes of the padding. Later ones encrypt the 16-byte digest
        // and leave the other 16 bytes zero, which is why IsFileKey compares only
        // UserEntryLength() bytes.
        Crypt(fileKey, m_keyLength, std::span(entry).first(UserEntryLength()));
        return entry;
    }

    /// Algorithm 6.
    bool IsFileKey(const TDigest& key) const
    {
        const TPadded entry = UserEntry(key);
        return std::equal(entry.begin(), entry.begin() + UserEntryLength(), m_entries.user.begin());
    }

    TPadded StoredOwnerEntry() const
    {
        // The array has room for 48 bytes, but only the first 32 belong to O in these revisions
        // and may enter the hash.
        TPadded entry;
        std::copy_n(m_entries.owner.begin(), entry.size(), entry.begin());
        return entry;
    }

private:
    size_t UserEntryLength() const { return m_isRevision2 ? sizeof(TPadded) : sizeof(TDigest); }

    TDigest Strengthen(TDigest digest, size_t length) const
    {
        // Revision 2 keeps the digest as it is. Later ones hash the first `length` bytes 50 times,
        // and each round gives 16 bytes again.
        for (int round = 0; round < (m_isRevision2 ? 0 : kHashRounds); ++round)
            digest = CPdfMd5::Of({{digest.data(), length}});
        return digest;
    }

    /// Each pass adds a key stream, so their order does not matter and the function is its own inverse.
    void Crypt(const TDigest& key, size_t keyLength, std::span<uint8_t> data) const
    {
        for (int pass = 0; pass < (m_isRevision2 ? 1 : kCipherPasses); ++pass) {
            // Starts from the unchanged key each time, or the XORs would add up. Pass 0 changes
            // nothing, so revision 2 gets plain RC4; the last pass uses 19.
            TDigest passKey = key;
            for (uint8_t& byte : passKey)
                byte ^= pass;
            CPdfRC4({passKey.data(), keyLength}).Apply(data);
        }
    }

    // References, not copies: the object must not outlive its arguments, and it sees later changes
    // to the entries.
    const TPdfPasswordEntries& m_entries;
    const TPdfKeyParameters& m_parameters;
    bool m_isRevision2;
    size_t m_keyLength;
};

}  // namespace

TPdfError PdfCheckMd5Password(const TPdfPasswordEntries& entries, const TPdfKeyParameters& parameters,
                              std::u16string_view password, TPdfPasswordMatch& match)
{
    CPdfPasswordRepresentations forms;
    PDF_TRY(GetRepresentations(parameters.environment, password, forms));
    const CAlgorithms algorithms(entries, parameters);
    for (const auto& form : forms) {
        const TPadded padded = Pad(form);
        const TDigest keyAsUser = algorithms.FileKey(padded);
        // An owner password leads to the key indirectly: it decrypts O to the padded user
        // password, from which the file key follows.
        const TDigest keyAsOwner =
            algorithms.FileKey(algorithms.CryptWithOwnerKey(padded, algorithms.StoredOwnerEntry()));
        const bool isOwnerPassword = algorithms.IsFileKey(keyAsOwner);
        // Set even when the owner check succeeded, so a password that serves as both is reported
        // at level Owner with this flag true.
        match.isUserPassword = algorithms.IsFileKey(keyAsUser);
        if (isOwnerPassword || match.isUserPassword) {
            match.accessLevel = isOwnerPassword ? TPdfAccessLevel::Owner : TPdfAccessLevel::User;
            return match.key.Set(isOwnerPassword ? keyAsOwner : keyAsUser);
        }
    }
    return TPdfError::None;
}

TPdfError PdfMakeMd5Entries(const TPdfKeyParameters& parameters, std::u16string_view userPassword,
                            std::u16string_view ownerPassword, TPdfPasswordEntries& entries, CPdfByteVector& key)
{
    TPadded user;
    TPadded owner;
    // Both passwords are converted before an entry is written, so a failure here leaves the
    // entries as they were.
    PDF_TRY(PadFirstRepresentation(parameters.environment, userPassword, user));
    PDF_TRY(PadFirstRepresentation(parameters.environment, ownerPassword, owner));

    const CAlgorithms algorithms(entries, parameters);
    // O has to be stored first, because FileKey hashes it through the reference to `entries`; U in
    // turn needs the file key.
    std::ranges::copy(algorithms.CryptWithOwnerKey(owner, user), entries.owner.begin());
    const TDigest fileKey = algorithms.FileKey(user);
    std::ranges::copy(algorithms.UserEntry(fileKey), entries.user.begin());
    return key.Set(fileKey);
}
