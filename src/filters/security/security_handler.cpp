/*
 * Turns an Encrypt dictionary, or the settings for a new one, into a version, a key length and
 * named crypt filters, and makes from these the filter for one string or stream. A request by kind
 * is mapped to a filter name, the name to a method and key length, and these to a filter object
 * that gets the front part of the file key. m_key is only read here: a derived class has to fill
 * it. While it is empty, decrypting passes bytes through, and encrypting is refused if the handler
 * is password-based.
 */
#include "filters/security/security_handler.h"

#include "core/environment/document_environment.h"
#include "document/document_base.h"
#include "filters/security/crypt_filters.h"
#include "filters/security/standard_security_handler.h"

namespace {

using TCryptMethod = CPdfSecurityHandler::TCryptMethod;

constexpr std::string_view kIdentity = "Identity";
constexpr std::string_view kStandardCryptFilter = "StdCF";

/// The first value of V with crypt filters.
constexpr int32_t kCryptFilterVersion = 4;

constexpr int32_t kMinKeyBits = 40;
constexpr int32_t kMaxKeyBits = 256;
constexpr int32_t kMinRC4KeyLength = 5;
constexpr int32_t kMaxRC4KeyLength = 16;

constexpr struct TMethod {
    std::string_view name;
    TCryptMethod method;
    int32_t keyLength;  ///< For V2 only the default.
} kMethods[] = {
    {"None", TCryptMethod::None, 0},
    {"V2", TCryptMethod::V2, kMinRC4KeyLength},
    {"AESV2", TCryptMethod::AESV2, 16},
    {"AESV3", TCryptMethod::AESV3, 32},
};

/// A copy of the dictionary that needs no document: references among its values, and `levels` dictionaries down, are
/// replaced by their targets, or by null.
TPdfError CopyResolved(const CPdfDictionary& source, int levels, CPdfResolver& resolver, CPdfDictionaryPtr& copy)
{
    PDF_TRY(PdfCreate(copy));
    for (const auto& entry : source) {
        const CPdfObject* value = nullptr;
        PDF_TRY(OnlyFatal(source.GetValueEx(entry.key, value, resolver)));
        // For CF, `levels` is 1: each crypt filter is rebuilt with its references resolved, and a
        // dictionary inside one is copied as it is. The count also ends the recursion when
        // dictionaries refer to each other in a circle.
        if (value && value->Dictionary() && levels > 0) {
            CPdfDictionaryPtr inner;
            PDF_TRY(CopyResolved(*value->Dictionary(), levels - 1, resolver, inner));
            PDF_TRY(copy->SetValueEx(entry.key, inner));
        } else {
            PDF_TRY(copy->SetCopy(entry.key, value));
        }
    }
    return TPdfError::None;
}

}  // namespace

CPdfSecurityHandler::CPdfSecurityHandler(CPdfDocumentEnvironment* environment) : m_environment(PdfRetain(environment))
{}

CPdfSecurityHandler::~CPdfSecurityHandler() = default;

TPdfError CPdfSecurityHandler::Create(CPdfDocumentBase& document, CPdfSecurityHandlerPtr& result)
{
    return PdfCreate(result, document.Environment());
}

TPdfError CPdfSecurityHandler::Load(CPdfDocumentBase& document, CPdfSecurityHandlerPtr& result)
{
    CPdfResolver resolver(document, CPdfResolver::TStrings::AsStored);
    const auto trailer = document.Trailer();
    const CPdfDictionary* encrypt = nullptr;
    if (trailer)
        PDF_TRY(OnlyFatal(trailer->GetValueEx("Encrypt", encrypt, resolver)));
    if (!encrypt)
        return Create(document, result);

    CPdfName filter;
    PDF_TRY(encrypt->GetValueEx("Filter", filter, resolver));
    if (filter != "Standard")
        return TPdfError::UnsupportedEncryptionMethod;
    // `result` changes only once the whole dictionary has loaded.
    CPdfSecurityHandlerPtr handler;
    PDF_TRY(PdfCreate<CPdfStandardSecurityHandler>(handler, document.Environment()));
    PDF_TRY(handler->LoadEncrypt(*encrypt, resolver));
    result = std::move(handler);
    return TPdfError::None;
}

TPdfError CPdfSecurityHandler::LoadEncrypt(const CPdfDictionary& encrypt, CPdfResolver& resolver)
{
    m_version = encrypt.GetValueOr("V", 0, resolver);
    // The length in bits if Length is missing: 128 at version 4, otherwise 40. Version 1 keeps 40
    // even if Length says more.
    m_keyLengthInBits = m_version == kCryptFilterVersion ? 128 : kMinKeyBits;
    if (m_version != 1)
        m_keyLengthInBits = encrypt.GetValueOr("Length", m_keyLengthInBits, resolver);
    // A missing V reads as 0 and is refused here, as are 44 bits, which make no whole number of
    // bytes.
    if (m_version == 0 || m_keyLengthInBits < kMinKeyBits || m_keyLengthInBits > kMaxKeyBits ||
        m_keyLengthInBits % 8 != 0)
        return TPdfError::Unexpected;
    m_cryptMethod = TCryptMethod::V2;
    return m_version >= kCryptFilterVersion ? LoadCryptFilters(encrypt, resolver) : TPdfError::None;
}

TPdfError CPdfSecurityHandler::LoadCryptFilters(const CPdfDictionary& encrypt, CPdfResolver& resolver)
{
    PDF_TRY(m_streamFilterName.Set(encrypt.GetValueOr("StmF", CPdfName(kIdentity), resolver)));
    PDF_TRY(m_stringFilterName.Set(encrypt.GetValueOr("StrF", CPdfName(kIdentity), resolver)));
    // The default is the name just read from StmF, so this line has to follow that one.
    PDF_TRY(m_embeddedFileFilterName.Set(encrypt.GetValueOr("EFF", CPdfName(m_streamFilterName), resolver)));

    const CPdfDictionary* filters = nullptr;
    PDF_TRY(OnlyFatal(encrypt.GetValueEx("CF", filters, resolver)));
    if (filters)
        PDF_TRY(CopyResolved(*filters, 1, resolver, m_cryptFilters));

    // Looking up all three names now makes a bad one fail on loading, not at the first string or
    // stream. The ciphers are dropped; only the highest method is kept, which relies on the enum
    // running from None up to AESV3.
    for (const std::string_view name :
         {m_streamFilterName.View(), m_stringFilterName.View(), m_embeddedFileFilterName.View()}) {
        TCipher cipher;
        PDF_TRY(LoadCryptFilter(name, cipher));
        m_cryptMethod = std::max(m_cryptMethod, cipher.method);
    }
    return TPdfError::None;
}

TPdfError CPdfSecurityHandler::LoadCryptFilter(std::string_view name, TCipher& cipher) const
{
    cipher = {};
    if (!m_cryptFilters)
        return TPdfError::Unexpected;
    if (name == kIdentity)
        return TPdfError::None;

    const CPdfDictionary* filter = nullptr;
    CPdfName methodName;
    PDF_TRY(m_cryptFilters->GetValueEx(name, filter));
    PDF_TRY(filter->GetValueEx("CFM", methodName));
    const TMethod* const method = std::ranges::find(kMethods, std::string_view(methodName), &TMethod::name);
    if (method == std::end(kMethods))
        return TPdfError::NotImplemented;
    // In a crypt filter the length counts bytes, so 16 means 128 bits; a missing one or 0 gives 5.
    // For AES the entry is ignored and the table decides.
    const int32_t length = method->method == TCryptMethod::V2 ? filter->GetValueOr("Length", 0) : 0;
    cipher = {method->method, length != 0 ? length : method->keyLength};
    return TPdfError::None;
}

TPdfError CPdfSecurityHandler::InitStandardCryptFilter(TCryptMethod method, int32_t keyLengthInBits)
{
    const TMethod* const entry = std::ranges::find(kMethods, method, &TMethod::method);
    if (entry == std::end(kMethods) || method == TCryptMethod::None)
        return TPdfError::InvalidArgument;
    const int32_t keyLength = keyLengthInBits / 8;
    // With AES the minimum and maximum are equal, so AESV2 takes 128 bits only. RC4 takes 5 to 16
    // bytes. The remainder is tested too, because 44 bits would round down to 5 bytes and pass.
    const int32_t maxKeyLength = method == TCryptMethod::V2 ? kMaxRC4KeyLength : entry->keyLength;
    if (keyLengthInBits % 8 != 0 || keyLength < entry->keyLength || keyLength > maxKeyLength)
        return TPdfError::InvalidArgument;

    m_cryptMethod = method;
    m_keyLengthInBits = keyLengthInBits;
    // Other readers take a shorter RC4 key only without crypt filters, as the first versions wrote it.
    if (method == TCryptMethod::V2 && keyLength < kMaxRC4KeyLength) {
        // Returning from here leaves the filter names empty, and by that CreateCryptFilter knows
        // to use RC4 with m_keyLengthInBits.
        m_version = keyLengthInBits == kMinKeyBits ? 1 : 2;
        return TPdfError::None;
    }
    m_version = method == TCryptMethod::AESV3 ? 5 : kCryptFilterVersion;
    for (CPdfAsciiStringBuffer* name : {&m_streamFilterName, &m_stringFilterName, &m_embeddedFileFilterName})
        PDF_TRY(name->Set(kStandardCryptFilter));

    CPdfDictionaryPtr filter;
    PDF_TRY(PdfCreate(filter));
    PDF_TRY(filter->SetValueEx("Type", CPdfName("CryptFilter")));
    PDF_TRY(filter->SetValueEx("CFM", CPdfName(entry->name)));
    // In bytes, as LoadCryptFilter reads it, while Save writes the Length of the Encrypt
    // dictionary in bits.
    PDF_TRY(filter->SetValueEx("Length", keyLength));
    PDF_TRY(filter->SetValueEx("AuthEvent", CPdfName("DocOpen")));
    PDF_TRY(PdfCreate(m_cryptFilters));
    return m_cryptFilters->SetValueEx(kStandardCryptFilter, filter);
}

TPdfError CPdfSecurityHandler::CreateCryptFilter(TCryptFilter kind, TCryptDirection direction, CPdfObjectIdentifier id,
                                                 CPdfFilterPtr& result) const
{
    // The order must match TCryptFilter, whose values index this array.
    const std::string_view names[] = {m_streamFilterName, m_stringFilterName, m_embeddedFileFilterName};
    if (size_t(kind) >= std::size(names))
        return TPdfError::Unexpected;
    if (const std::string_view name = names[size_t(kind)]; !name.empty())
        return CreateCryptFilter(name, direction, id, result);
    // No crypt filters, so RC4 with up to 16 bytes. In a handler without encryption this length is
    // 0, which does not matter, because CreateCipherFilter returns the identity filter for an
    // empty key before it checks lengths.
    const TCipher cipher{TCryptMethod::V2, std::min(m_keyLengthInBits / 8, kMaxRC4KeyLength)};
    return CreateCipherFilter(cipher, direction, id, result);
}

TPdfError CPdfSecurityHandler::CreateCryptFilter(std::string_view name, TCryptDirection direction,
                                                 CPdfObjectIdentifier id, CPdfFilterPtr& result) const
{
    TCipher cipher;
    // Without a key the cipher makes no difference, and a handler without encryption has no CF to
    // search, so the lookup would fail. The cipher then stays at None.
    if (!m_key.IsEmpty() && name != kIdentity)
        PDF_TRY(LoadCryptFilter(name, cipher));
    return CreateCipherFilter(cipher, direction, id, result);
}

TPdfError CPdfSecurityHandler::CreateCipherFilter(TCipher cipher, TCryptDirection direction, CPdfObjectIdentifier id,
                                                  CPdfFilterPtr& result) const
{
    const bool isEncrypting = direction == TCryptDirection::Encrypt;
    // This test comes before the one for None, so that a locked handler refuses to encrypt even
    // through Identity.
    if (m_key.IsEmpty() && isEncrypting && IsPasswordBased())
        return TPdfError::AccessDenied;
    if (m_key.IsEmpty() || cipher.method == TCryptMethod::None)
        return PdfCreate<CPdfIdentityFilter>(result);
    // A length from a crypt filter can exceed the file key, and first() must stay within it.
    if (cipher.keyLength < kMinRC4KeyLength || size_t(cipher.keyLength) > m_key.Size())
        return TPdfError::Unexpected;

    const TPdfBytes key = TPdfBytes(m_key).first(cipher.keyLength);
    if (cipher.method == TCryptMethod::V2)
        return CPdfRC4Filter::Create(key, id, result);
    return isEncrypting ? CPdfAESEncryptFilter::Create(m_environment.Ptr(), key, id, result)
                        : CPdfAESDecryptFilter::Create(key, id, result);
}

TPdfError CPdfSecurityHandler::CryptString(TCryptDirection direction, CPdfObjectIdentifier id, TPdfBytes bytes,
                                           CPdfByteVector& result) const
{
    CPdfFilterPtr filter;
    PDF_TRY(CreateCryptFilter(TCryptFilter::String, direction, id, filter));
    // `bytes` must not lie in `result`, which is emptied before they are read.
    result.Clear();
    return filter->Process(bytes, result);
}

TPdfError CPdfSecurityHandler::Save(CPdfDictionary& encrypt) const
{
    // An entry is left out when LoadCryptFilters would assume the same value without it.
    const auto saveName = [&](std::string_view key, std::string_view name, std::string_view implied) {
        return name.empty() || name == implied ? TPdfError::None : encrypt.SetValueEx(key, CPdfName(name));
    };
    PDF_TRY(saveName("StmF", m_streamFilterName, kIdentity));
    PDF_TRY(saveName("StrF", m_stringFilterName, kIdentity));
    PDF_TRY(saveName("EFF", m_embeddedFileFilterName, m_streamFilterName));
    if (m_version > 0)
        PDF_TRY(encrypt.SetValueEx("V", m_version));
    // Version 1 has the fixed length of 40 bits, and LoadEncrypt ignores Length there.
    if (m_version > 1)
        PDF_TRY(encrypt.SetValueEx("Length", m_keyLengthInBits));
    return m_cryptFilters ? encrypt.SetCopy("CF", m_cryptFilters) : TPdfError::None;
}
