/*
 * Puts password checks and user permissions on top of the base handler's crypt filters. A file
 * being opened goes through LoadEncrypt, which reads the entries and tries the empty password at
 * once; SetPassword can try others later. A new document goes through Init, which makes the
 * entries from the passwords. On success each path sets the access level and m_key, and the key
 * unlocks the base class's filters. Checking passwords and making entries both use the members
 * that KeyParameters collects, so those must be set first.
 */
#include "filters/security/standard_security_handler.h"

#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "document/document_base.h"

namespace {

using THandler = CPdfStandardSecurityHandler;
using TMask = TPdfPermissionMask;

constexpr int32_t kFirstRevision = 2;
constexpr int32_t kLastRevision = 6;

constexpr TMask kFillIn = TMask::DocumentFullSave | TMask::FormFillIn | TMask::SignatureClear | TMask::SignatureSign;
constexpr TMask kModify = TMask::DocumentFullSave | TMask::Assemble | TMask::GeneralModify;
constexpr TMask kAnnotate = kFillIn | TMask::AnnotationsCreate | TMask::AnnotationsModify;
constexpr TMask kEditForms = TMask::FormAdd | TMask::FormModify;

/// What the user gets when all the bits are set in P.
constexpr struct {
    int32_t bits;
    // Revision 2 has fewer bits, so some grant more there: Print includes high quality, and Modify
    // the filling of forms. Later revisions have separate bits for these.
    TMask atRevision2;
    TMask atLaterRevisions;
} kGrants[] = {
    {THandler::Print, TMask::PrintLowQuality | TMask::PrintHighQuality, TMask::PrintLowQuality},
    {THandler::Modify, kModify | kFillIn, kModify},
    {THandler::Copy, TMask::Extract | TMask::ExtractForDisability, TMask::Extract},
    {THandler::Annotate, kAnnotate, kAnnotate},
    {THandler::Annotate | THandler::Modify, kEditForms, kEditForms},
    {THandler::FillForms, TMask::None, kFillIn},
    {THandler::Accessibility, TMask::None, TMask::ExtractForDisability},
    {THandler::Assemble, TMask::None, TMask::Assemble | TMask::DocumentFullSave},
    {THandler::PrintHighQuality, TMask::None, TMask::PrintHighQuality},
};

// Adds up the rows whose bits are all set. With only Annotate and Modify set, three rows apply:
// one for each and the one for the pair, which adds the editing of form fields.
TMask GrantedBy(int32_t permissions, int32_t revision)
{
    TMask mask = TMask::None;
    for (const auto& grant : kGrants) {
        if ((permissions & grant.bits) == grant.bits)
            mask |= revision == kFirstRevision ? grant.atRevision2 : grant.atLaterRevisions;
    }
    return mask;
}

/// A longer string is cut, and a shorter one leaves the rest of `bytes` as it is.
TPdfError ReadBytes(const CPdfDictionary& encrypt, std::string_view key, std::span<uint8_t> bytes,
                    CPdfResolver& resolver)
{
    CPdfByteString string;
    PDF_TRY(encrypt.GetValueEx(key, string, resolver));
    std::ranges::copy(string.substr(0, bytes.size()), bytes.begin());
    return TPdfError::None;
}

/// Writers give the 32 bits as a signed or as an unsigned number.
TPdfError ReadPermissions(const CPdfDictionary& encrypt, int32_t& permissions, CPdfResolver& resolver)
{
    // A double holds each 32-bit number exactly, signed or not.
    double number = 0;
    PDF_TRY(encrypt.GetValueEx("P", number, resolver));
    const int64_t whole = PdfSaturate<int64_t>(number);
    if (double(whole) != number || whole < INT32_MIN || whole > UINT32_MAX)
        return TPdfError::InvalidArgument;
    // The unsigned form 4294967292 becomes -4 here, which has the same 32 bits.
    permissions = int32_t(whole);
    return TPdfError::None;
}

TPdfError ReadEntries(const CPdfDictionary& encrypt, TPdfPasswordEntries& entries, CPdfResolver& resolver)
{
    PDF_TRY(encrypt.GetValueEx("R", entries.revision, resolver));
    if (entries.revision < kFirstRevision || entries.revision > kLastRevision)
        return TPdfError::UnsupportedEncryptionMethod;
    PDF_TRY(ReadBytes(encrypt, "O", entries.owner, resolver));
    PDF_TRY(ReadBytes(encrypt, "U", entries.user, resolver));
    if (entries.UsesSha()) {
        PDF_TRY(ReadBytes(encrypt, "OE", entries.ownerKey, resolver));
        PDF_TRY(ReadBytes(encrypt, "UE", entries.userKey, resolver));
        CPdfByteString perms;
        PDF_TRY(encrypt.GetValueEx("Perms", perms, resolver));
        // Perms is one encrypted block and cannot be cut or padded, so unlike the other entries it
        // must have the exact length.
        if (perms.size() != entries.perms.size())
            return TPdfError::Unexpected;
        std::ranges::copy(perms, entries.perms.begin());
    }
    return ReadPermissions(encrypt, entries.permissions, resolver);
}

}  // namespace

CPdfStandardSecurityHandler::CPdfStandardSecurityHandler(CPdfDocumentEnvironment* environment)
    : CPdfSecurityHandler(environment)
{
    // The base class starts with false. Below version 4 LoadEncrypt does not look for
    // EncryptMetadata, so this value stands.
    m_encryptMetaData = true;
}

TPdfError CPdfStandardSecurityHandler::Create(CPdfDocumentBase& document, const TSettings& settings, TPtr& result)
{
    TPtr handler;
    PDF_TRY(PdfCreate(handler, document.Environment()));
    PDF_TRY(handler->Init(document, settings));
    result = std::move(handler);
    return TPdfError::None;
}

TPdfError CPdfStandardSecurityHandler::Init(CPdfDocumentBase& document, const TSettings& settings)
{
    // Without an owner password the user's serves for both roles. The owner's must not be empty in
    // the end, while the user's may be, which lets anybody open the file.
    const std::u16string_view ownerPassword = settings.ownerPassword.value_or(settings.userPassword);
    if (ownerPassword.empty() || !m_environment)
        return TPdfError::InvalidArgument;
    // This goes first because it sets m_version, on which the check and the revision below depend.
    PDF_TRY(InitStandardCryptFilter(settings.cryptMethod, settings.keyLengthInBits));
    // Only crypt filters can leave the metadata in clear.
    if (m_version < 4 && !settings.encryptMetaData)
        return PdfNoteFailure(TPdfError::InvalidArgument, "an RC4 key under 128 bits encrypts the metadata too");

    CPdfResolver resolver(document, CPdfResolver::TStrings::AsStored);
    // The document's own ID is kept if it can be read; any failure short of a fatal one leads to a
    // new identifier. It has to be there before the entries are made.
    if (const TPdfError error = LoadFileIdentifier(resolver); Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        PDF_TRY(m_environment->GenerateDocumentId(document, m_fileIdentifier));
    }

    m_encryptMetaData = settings.encryptMetaData;
    // Version 1 gives revision 2, 2 gives 3, 4 gives 4 and 5 gives 6. Revision 5 is accepted on
    // loading but not chosen for a new document.
    m_entries.revision = m_version < 4 ? m_version + 1 : m_version == 4 ? 4 : kLastRevision;
    m_entries.permissions = settings.permissions;
    m_userPermissions = GrantedBy(m_entries.permissions, m_entries.revision);
    const auto makeEntries = m_entries.UsesSha() ? PdfMakeShaEntries : PdfMakeMd5Entries;
    PDF_TRY(makeEntries(KeyParameters(), settings.userPassword, ownerPassword, m_entries, m_key));

    m_accessLevel = TAccessLevel::Owner;
    m_requiresPassword = !settings.userPassword.empty();
    return m_password.Set(ownerPassword);
}

TPdfError CPdfStandardSecurityHandler::LoadEncrypt(const CPdfDictionary& encrypt, CPdfResolver& resolver)
{
    PDF_TRY(CPdfSecurityHandler::LoadEncrypt(encrypt, resolver));
    PDF_TRY(ReadEntries(encrypt, m_entries, resolver));
    m_userPermissions = GrantedBy(m_entries.permissions, m_entries.revision);
    if (m_version >= 4)
        m_encryptMetaData = encrypt.GetValueOr("EncryptMetadata", true, resolver);
    // A file without an ID still loads, with an empty identifier.
    PDF_TRY(OnlyFatal(LoadFileIdentifier(resolver)));
    // This comes last, as the check needs the entries, the metadata flag and the identifier. If it
    // fails without a fatal error, the handler just stays locked until SetPassword succeeds.
    return OnlyFatal(TryEmptyPassword());
}

TPdfError CPdfStandardSecurityHandler::LoadFileIdentifier(CPdfResolver& resolver)
{
    const auto trailer = resolver.Document()->Trailer();
    if (!trailer)
        return TPdfError::NotFound;
    const CPdfArray* identifiers = nullptr;
    CPdfByteString first;
    PDF_TRY(trailer->GetValueEx("ID", identifiers, resolver));
    PDF_TRY(identifiers->GetValueEx(0, first, resolver));
    return m_fileIdentifier.Set(AsBytes(first));
}

TPdfError CPdfStandardSecurityHandler::TryEmptyPassword()
{
    TPdfPasswordMatch match;
    PDF_TRY(CheckPassword(u"", match));
    if (match.accessLevel == TAccessLevel::None)
        return TPdfError::None;
    if (m_entries.UsesSha()) {
        // P does not go into these keys, so anybody can edit it. Only what Perms confirms is granted.
        const auto sealed = PdfUnsealPermissions(m_entries, KeyParameters(), match.key);
        // A bit counts only if both P and Perms have it. Without the signature the value is 0, so
        // the user is granted nothing, though the file opens. SetPassword is stricter and answers
        // Corrupted.
        m_userPermissions = GrantedBy(sealed ? sealed->permissions & m_entries.permissions : 0, m_entries.revision);
    }
    m_accessLevel = match.accessLevel;
    m_key = std::move(match.key);
    // SetPassword leaves this flag alone, so it keeps telling whether loading needed no password.
    m_requiresPassword = false;
    return TPdfError::None;
}

TPdfError CPdfStandardSecurityHandler::SetPassword(std::u16string_view password)
{
    TPdfPasswordMatch match;
    // The result goes into a local match, so a wrong password or a Perms that disagrees leaves the
    // access and key of an earlier password in place.
    PDF_TRY(CheckPassword(password, match));
    if (match.accessLevel == TAccessLevel::None)
        return TPdfError::AccessDenied;
    if (m_entries.UsesSha()) {
        const auto sealed = PdfUnsealPermissions(m_entries, KeyParameters(), match.key);
        if (!sealed || sealed->permissions != m_entries.permissions || !sealed->confirmsMetadataFlag)
            return TPdfError::Corrupted;
    }
    PDF_TRY(m_password.Set(password.empty() ? u"" : password));
    m_accessLevel = match.accessLevel;
    m_isUserPassword = match.isUserPassword;
    // Every password leads to the same key. One that is in use stays where other threads may be reading it.
    if (!std::ranges::equal(m_key, match.key))
        m_key = std::move(match.key);
    return TPdfError::None;
}

TPdfError CPdfStandardSecurityHandler::CheckPassword(std::u16string_view password, TPdfPasswordMatch& match) const
{
    const auto check = m_entries.UsesSha() ? PdfCheckShaPassword : PdfCheckMd5Password;
    return check(m_entries, KeyParameters(), password, match);
}

TPdfKeyParameters CPdfStandardSecurityHandler::KeyParameters() const
{
    return {m_environment.Ptr(), m_fileIdentifier, m_keyLengthInBits, m_encryptMetaData};
}

TPdfPermissionMask CPdfStandardSecurityHandler::Permissions() const
{
    // Nothing is allowed before a password is accepted, and the owner is not bound by P.
    if (m_accessLevel == TAccessLevel::None)
        return TMask::None;
    return m_accessLevel == TAccessLevel::Owner ? TMask::All : m_userPermissions;
}

TPdfError CPdfStandardSecurityHandler::Save(CPdfDictionary& encrypt) const
{
    const auto saveBytes = [&](std::string_view key, TPdfBytes bytes) {
        return encrypt.SetValueEx(key, CPdfByteString(AsText(bytes)));
    };
    PDF_TRY(CPdfSecurityHandler::Save(encrypt));
    PDF_TRY(encrypt.SetValueEx("Filter", CPdfName("Standard")));
    PDF_TRY(encrypt.SetValueEx("R", m_entries.revision));
    // The arrays have room for 48 bytes, but the MD5 revisions use fewer, so HashLength limits
    // what is written.
    PDF_TRY(saveBytes("O", {m_entries.owner.data(), m_entries.HashLength()}));
    PDF_TRY(saveBytes("U", {m_entries.user.data(), m_entries.HashLength()}));
    PDF_TRY(encrypt.SetValueEx("P", m_entries.permissions));
    // Written only when false, because LoadEncrypt takes a missing entry as true.
    if (!m_encryptMetaData)
        PDF_TRY(encrypt.SetValueEx("EncryptMetadata", false));
    if (!m_entries.UsesSha())
        return TPdfError::None;
    PDF_TRY(saveBytes("OE", m_entries.ownerKey));
    PDF_TRY(saveBytes("UE", m_entries.userKey));
    return saveBytes("Perms", m_entries.perms);
}
