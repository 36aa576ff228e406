#pragma once

#include "filters/security/password_entries.h"
#include "filters/security/security_handler.h"

#include <optional>

/// The password-based security handler of ISO 32000-2, revisions 2 to 6.
class CPdfStandardSecurityHandler final : public CPdfSecurityHandler {
public:
    using TPtr = CPdfAutoReleasePtr<CPdfStandardSecurityHandler>;
    using TAccessLevel = TPdfAccessLevel;

    /// The bits of the Encrypt dictionary's P.
    enum TPdfPermissions : int32_t {
        Print = 1 << 2,
        Modify = 1 << 3,
        Copy = 1 << 4,
        Annotate = 1 << 5,
        FillForms = 1 << 8,
        Accessibility = 1 << 9,
        Assemble = 1 << 10,
        PrintHighQuality = 1 << 11,
    };

    struct TSettings {
        std::u16string_view userPassword;

        /// Absent means the same as the user password. It must not be empty.
        std::optional<std::u16string_view> ownerPassword;

        /// Written as P, unchanged.
        int32_t permissions = -4;
        bool encryptMetaData = true;

        /// V2 takes 40 to 128 bits in steps of 8, AESV2 takes 128 and AESV3 256.
        TCryptMethod cryptMethod = TCryptMethod::AESV3;
        int32_t keyLengthInBits = 256;
    };

    /// A handler with a new key, for saving the document. InvalidArgument for settings that break the rules above.
    static TPdfError Create(CPdfDocumentBase& document, const TSettings& settings, TPtr& result);

    explicit CPdfStandardSecurityHandler(CPdfDocumentEnvironment* environment);

    TType Type() const override { return TType::Standard; }
    TPdfPermissionMask Permissions() const override;
    bool IsPasswordBased() const override { return true; }
    bool RequiresPassword() const override { return m_requiresPassword; }

    /// Takes the user or the owner password. Corrupted when Perms does not confirm P.
    TPdfError SetPassword(std::u16string_view password) override;
    const CPdfStringBuffer* Password() const override { return m_password.IsNull() ? nullptr : &m_password; }

    /// The accepted password if it is the user password, otherwise null.
    const CPdfStringBuffer* UserPassword() const { return m_isUserPassword ? Password() : nullptr; }

    TAccessLevel AccessLevel() const { return m_accessLevel; }
    int32_t PdfPermissions() const { return m_entries.permissions; }

    TPdfError Save(CPdfDictionary& encrypt) const override;

private:
    TPdfError LoadEncrypt(const CPdfDictionary& encrypt, CPdfResolver& resolver) override;
    TPdfError LoadFileIdentifier(CPdfResolver& resolver);
    TPdfError TryEmptyPassword();
    TPdfError CheckPassword(std::u16string_view password, TPdfPasswordMatch& match) const;
    TPdfError Init(CPdfDocumentBase& document, const TSettings& settings);
    TPdfKeyParameters KeyParameters() const;

    TPdfPasswordEntries m_entries;
    TAccessLevel m_accessLevel = TAccessLevel::None;
    TPdfPermissionMask m_userPermissions = TPdfPermissionMask::None;
    CPdfStringBuffer m_password;
    bool m_isUserPassword = false;
    bool m_requiresPassword = true;
};
