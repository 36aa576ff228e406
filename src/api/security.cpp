/*
 * Wraps the engine's security handlers for the public API, both the one a document already has and
 * newly created ones. Load and the two Create functions let the engine fill a handler pointer,
 * pass its error code to Check, and give the handler to a wrapper that also shares the document.
 * The getters then ask the engine each time through PdfSecurityHandler and keep no values of their
 * own.
 */
#include "pdf/security.h"

#include "api/bridge.h"
#include "document/document.h"
#include "filters/security/standard_security_handler.h"
#include "pdf/document.h"

namespace PDF {

namespace {

const CPdfStandardSecurityHandler& Engine(const StandardSecurityHandler& handler)
{
    // The cast is unchecked. It holds because Load makes this wrapper only for handlers of type
    // Standard, and Create only from the engine's standard handler.
    return static_cast<const CPdfStandardSecurityHandler&>(handler.PdfSecurityHandler());
}

std::optional<std::u16string> CopyOf(const CPdfStringBuffer* password)
{
    // A null buffer means that no password is known, which differs from a known password without
    // characters. The text is copied, so the result does not depend on the engine's buffer.
    return password ? std::optional(std::u16string(password->View())) : std::nullopt;
}

}  // namespace

SecurityHandler::SecurityHandler(std::shared_ptr<Document> document, CPdfSecurityHandler& handler)
    : mDocument(std::move(document)), m_pSecurityHandler(Hold(handler))
{}

std::shared_ptr<SecurityHandler> SecurityHandler::Load(const std::shared_ptr<Document>& document)
{
    CPdfSecurityHandlerPtr handler;
    // Required has checked the document here, which is why the next lines use it directly.
    Check(Required(document).PdfDocument().CheckKeyGiven());
    Check(CPdfSecurityHandler::Load(document->PdfDocument(), handler));
    // Other handler types come back as the plain base wrapper and are given no password.
    if (handler->Type() != CPdfSecurityHandler::TType::Standard)
        return std::make_shared<SecurityHandler>(document, *handler);
    Check(handler->SetPassword(document->Password()));
    return std::make_shared<StandardSecurityHandler>(document, *handler);
}

std::shared_ptr<SecurityHandler> SecurityHandler::Create(const std::shared_ptr<Document>& document)
{
    CPdfSecurityHandlerPtr handler;
    Check(CPdfSecurityHandler::Create(Required(document).PdfDocument(), handler));
    return std::make_shared<SecurityHandler>(document, *handler);
}

CPdfSecurityHandler& SecurityHandler::PdfSecurityHandler() const
{
    return Alive(m_pSecurityHandler);
}

bool SecurityHandler::EncryptMetaData() const
{
    return PdfSecurityHandler().EncryptMetaData();
}

CryptMethod SecurityHandler::CryptMethod() const
{
    // The type needs its namespace, because inside this class the name means the method.
    return PDF::CryptMethod(PdfSecurityHandler().CryptMethod());
}

std::int32_t SecurityHandler::KeyLengthInBits() const
{
    return PdfSecurityHandler().KeyLengthInBits();
}

std::shared_ptr<StandardSecurityHandler>
StandardSecurityHandler::Create(const std::shared_ptr<Document>& document,
                                std::optional<std::u16string_view> userPassword,
                                std::optional<std::u16string_view> ownerPassword, std::int32_t pdfPermissions,
                                bool encryptMetaData, PDF::CryptMethod cryptMethod, std::int32_t keylenInBits)
{
    // An absent owner password stays absent in the settings, whereas the user password is always
    // given a value.
    const CPdfStandardSecurityHandler::TSettings settings{
        .userPassword = userPassword.value_or(u""),
        .ownerPassword = ownerPassword,
        .permissions = pdfPermissions,
        .encryptMetaData = encryptMetaData,
        .cryptMethod = CPdfSecurityHandler::TCryptMethod(cryptMethod),
        .keyLengthInBits = keylenInBits,
    };
    CPdfStandardSecurityHandler::TPtr handler;
    Check(CPdfStandardSecurityHandler::Create(Required(document).PdfDocument(), settings, handler));
    return std::make_shared<StandardSecurityHandler>(document, *handler);
}

std::optional<std::u16string> StandardSecurityHandler::Password() const
{
    return CopyOf(Engine(*this).Password());
}

std::optional<std::u16string> StandardSecurityHandler::UserPassword() const
{
    return CopyOf(Engine(*this).UserPassword());
}

std::int32_t StandardSecurityHandler::PdfPermissions() const
{
    return Engine(*this).PdfPermissions();
}

Permissions StandardSecurityHandler::Permissions() const
{
    return PDF::Permissions(Engine(*this).Permissions());
}

}  // namespace PDF
