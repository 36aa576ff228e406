#pragma once

#include "core/objects/object.h"
#include "filters/filter.h"
#include "filters/security/permissions.h"

class CPdfDocumentEnvironment;
class CPdfSecurityHandler;

using CPdfSecurityHandlerPtr = CPdfAutoReleasePtr<CPdfSecurityHandler>;

/// How a document is encrypted: makes the crypt filter for each of its strings and streams. This class itself stands
/// for a document without encryption. Any thread may use a handler, except while SetPassword runs.
class CPdfSecurityHandler : public CPdfRefObjectBase {
public:
    enum class TType : int32_t { Base = 1, Standard = 2 };
    enum class TCryptMethod : int32_t { None = 1, V2 = 2, AESV2 = 3, AESV3 = 4 };
    enum class TCryptFilter : int32_t { Stream, String, EmbeddedFile };
    enum class TCryptDirection : int32_t { Encrypt, Decrypt };

    /// The handler that the Encrypt entry of the document's trailer describes, or a base handler when that is no
    /// dictionary. UnsupportedEncryptionMethod for any but the standard handler.
    static TPdfError Load(CPdfDocumentBase& document, CPdfSecurityHandlerPtr& result);

    /// A handler that does not encrypt.
    static TPdfError Create(CPdfDocumentBase& document, CPdfSecurityHandlerPtr& result);

    explicit CPdfSecurityHandler(CPdfDocumentEnvironment* environment);

    virtual TType Type() const { return TType::Base; }
    virtual TPdfPermissionMask Permissions() const { return TPdfPermissionMask::All; }
    TPdfPermissionMask FullAccessPermissions() const { return TPdfPermissionMask::All; }

    /// Whether strings and streams are encrypted at all.
    virtual bool IsPasswordBased() const { return false; }

    /// Whether strings and streams can be read and written: false for a password-based handler until a password is
    /// accepted.
    bool HasKey() const { return !IsPasswordBased() || !m_key.IsEmpty(); }

    /// Whether the empty password fails. Giving the right one does not change the answer.
    virtual bool RequiresPassword() const { return false; }

    /// AccessDenied, with nothing changed, for a wrong password. Unexpected when the handler has no passwords.
    virtual TPdfError SetPassword(std::u16string_view /*password*/) { return TPdfError::Unexpected; }

    /// The password that was accepted last, or null.
    virtual const CPdfStringBuffer* Password() const { return nullptr; }

    bool EncryptMetaData() const { return m_encryptMetaData; }
    TCryptMethod CryptMethod() const { return m_cryptMethod; }
    int32_t KeyLengthInBits() const { return m_keyLengthInBits; }

    /// Whether strings go through the crypt filter that streams do. Where they do not, an object stream would store
    /// the strings of its objects as the streams are, not as the document stores its strings.
    bool EncryptsStringsAsStreams() const { return m_stringFilterName.View() == m_streamFilterName.View(); }

    /// The first element of the trailer's ID as it went into the key. A file saved with this handler must carry it.
    TPdfBytes FileIdentifier() const { return m_fileIdentifier; }

    /// The filter for one string or the stream of the indirect object `id`, by kind or by the name of an entry of CF.
    /// Until a password is accepted, decrypting leaves the bytes as they are and encrypting is AccessDenied.
    TPdfError CreateCryptFilter(TCryptFilter kind, TCryptDirection direction, CPdfObjectIdentifier id,
                                CPdfFilterPtr& result) const;
    TPdfError CreateCryptFilter(std::string_view name, TCryptDirection direction, CPdfObjectIdentifier id,
                                CPdfFilterPtr& result) const;

    /// Replaces `result` by one whole string of the indirect object `id`, encrypted or decrypted.
    TPdfError CryptString(TCryptDirection direction, CPdfObjectIdentifier id, TPdfBytes bytes,
                          CPdfByteVector& result) const;

    /// Adds the entries of an Encrypt dictionary, none of them a reference.
    virtual TPdfError Save(CPdfDictionary& encrypt) const;

protected:
    ~CPdfSecurityHandler() override;

    /// The resolver must leave strings as they are stored.
    virtual TPdfError LoadEncrypt(const CPdfDictionary& encrypt, CPdfResolver& resolver);

    /// Sets up one crypt filter, "StdCF", for strings and streams; an RC4 key under 128 bits takes none, at version 1
    /// for 40 bits and 2 above.
    TPdfError InitStandardCryptFilter(TCryptMethod method, int32_t keyLengthInBits);

    CPdfAutoReleasePtr<CPdfDocumentEnvironment> m_environment;
    CPdfByteVector m_key;
    CPdfByteVector m_fileIdentifier;
    int32_t m_version = 0;
    int32_t m_keyLengthInBits = 0;
    bool m_encryptMetaData = false;

private:
    struct TCipher {
        TCryptMethod method = TCryptMethod::None;
        int32_t keyLength = 0;
    };

    TPdfError LoadCryptFilters(const CPdfDictionary& encrypt, CPdfResolver& resolver);
    TPdfError LoadCryptFilter(std::string_view name, TCipher& cipher) const;
    TPdfError CreateCipherFilter(TCipher cipher, TCryptDirection direction, CPdfObjectIdentifier id,
                                 CPdfFilterPtr& result) const;

    TCryptMethod m_cryptMethod = TCryptMethod::None;
    CPdfAsciiStringBuffer m_streamFilterName;
    CPdfAsciiStringBuffer m_stringFilterName;
    CPdfAsciiStringBuffer m_embeddedFileFilterName;
    CPdfDictionaryPtr m_cryptFilters;
};
