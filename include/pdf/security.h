#pragma once

#include "pdf/base.h"
#include "pdf/permissions.h"

#include <optional>

class CPdfSecurityHandler;

namespace PDF {

class Document;

enum class CryptMethod : std::int32_t {
    None = 1,
    V2,     ///< RC4, 40 to 128 bits.
    AESV2,  ///< AES, 128 bits.
    AESV3,  ///< AES, 256 bits.
};

/// How a document is encrypted, or is to be encrypted by Document::Save.
class PDF_API SecurityHandler : public Object {
public:
    /// The document's present encryption: a StandardSecurityHandler when it has passwords.
    static std::shared_ptr<SecurityHandler> Load(const std::shared_ptr<Document>& document);

    /// A handler that does not encrypt: saving with it removes the passwords.
    static std::shared_ptr<SecurityHandler> Create(const std::shared_ptr<Document>& document);

    virtual ~SecurityHandler() = default;
    void Dispose() noexcept { m_pSecurityHandler.reset(); }

    bool EncryptMetaData() const;
    PDF::CryptMethod CryptMethod() const;
    std::int32_t KeyLengthInBits() const;

    /// The library's side.
    SecurityHandler(std::shared_ptr<Document> document, CPdfSecurityHandler& handler);
    CPdfSecurityHandler& PdfSecurityHandler() const;

private:
    std::shared_ptr<Document> mDocument;
    std::shared_ptr<CPdfSecurityHandler> m_pSecurityHandler;
};

/// Encryption with a user and an owner password.
class PDF_API StandardSecurityHandler : public SecurityHandler {
public:
    /// A handler with a new key. Without an owner password the user password serves as both. `pdfPermissions` is the
    /// value P of ISO 32000. Throws InvalidArgument for an empty owner password, or a length that the method lacks.
    static std::shared_ptr<StandardSecurityHandler> Create(const std::shared_ptr<Document>& document,
                                                           std::optional<std::u16string_view> userPassword,
                                                           std::optional<std::u16string_view> ownerPassword,
                                                           std::int32_t pdfPermissions, bool encryptMetaData,
                                                           PDF::CryptMethod cryptMethod, std::int32_t keylenInBits);

    /// The password in effect; for UserPassword, only when it is the user's.
    std::optional<std::u16string> Password() const;
    std::optional<std::u16string> UserPassword() const;
    std::int32_t PdfPermissions() const;
    /// What the password in effect grants: everything for the owner's, what P allows for the user's.
    PDF::Permissions Permissions() const;

    using SecurityHandler::SecurityHandler;
};

}  // namespace PDF
