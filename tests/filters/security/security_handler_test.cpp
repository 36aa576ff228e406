/*
 * Tests the password-based security handler in both directions: it opens files that qpdf
 * encrypted, and has qpdf and pdftotext open files that it encrypted itself. Both start from the
 * same small plain document, whose string and streams ExpectPlainContents looks for after
 * decryption. To reach damaged or unusual settings, the tests edit the text of the Encrypt
 * dictionary in a finished file. A document must be authenticated before its contents are read,
 * unless its user password is empty, in which case opening it is enough.
 */
#include "core/streams/buffered_stream.h"
#include "filters/security/standard_security_handler.h"
#include "support/check.h"
#include "support/command.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gmock/gmock.h>

#include <regex>

using testing::HasSubstr;
using testing::Not;

namespace {

using TMask = TPdfPermissionMask;
using THandler = CPdfStandardSecurityHandler;
using TCryptMethod = THandler::TCryptMethod;
using TOptions = std::vector<std::string>;

// The page, the string and one stream contain the word "Secret", and the metadata does not. A
// search for that word in an encrypted file therefore works even where the metadata stays in clear
// text.
std::string PlainFile()
{
    CPdfBuilder pdf;
    pdf.AddTextPage("Secret page");
    pdf.AddCatalogEntries("/Text (Secret string) /Data " + Ref(pdf.AddStream("", "Secret stream")) + " /Metadata " +
                          Ref(pdf.AddStream("/Type/Metadata/Subtype/XML", "<metadata/>")));
    return pdf.Build();
}

std::string EncryptedByQpdf(const std::string& user, const std::string& owner, const TOptions& options)
{
    const CTempDir dir;
    TOptions command = {"qpdf", "--allow-weak-crypto", "--encrypt", user, owner};
    // The options begin with the key length, which qpdf expects straight after the two passwords.
    // The "--" ends the encryption options, and the "-" sends the result to standard output.
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"--", dir.Write("plain.pdf", PlainFile()), "-"});
    return CommandOutput(command);
}

CPdfAutoReleasePtr<THandler> HandlerOf(const CPdfDocument& document)
{
    CPdfSecurityHandlerPtr handler;
    REQUIRE_OK(document.GetSecurityHandler(handler));
    // The cast to a reference throws if the document has another kind of handler. The returned
    // pointer holds a reference of its own, so callers may keep the handler after a temporary
    // document is gone.
    return PdfRetain(&dynamic_cast<THandler&>(*handler));
}

void ExpectPlainContents(CPdfDocument& document)
{
    CPdfResolver resolver(document);
    const CPdfDictionary* catalog = nullptr;
    ASSERT_OK(document.Trailer()->GetValueEx("Root", catalog, resolver));
    EXPECT_EQ(catalog->GetValueOr("Text", CPdfByteString()), "Secret string");
    // The two streams are checked apart because metadata may be stored unencrypted. Decrypting it
    // regardless would turn it into noise.
    for (const auto& [key, data] : {std::pair{"Data", "Secret stream"}, {"Metadata", "<metadata/>"}}) {
        CPdfBufferedStream stream(&document);
        ASSERT_OK(document.LoadObject(catalog->GetValueOr(key, CPdfObjectIdentifier()), stream));
        EXPECT_EQ(AsText(stream.Data()), data);
    }
}

// Compares each right with the line that qpdf prints for it. The colon belongs to the searched
// text, so ": allowed" cannot be found inside ": not allowed". The password decides whose rights
// qpdf shows, so callers pass the user's.
void ExpectRightsAsQpdfShowsThem(const std::string& file, const std::string& password, TMask rights)
{
    const CTempDir dir;
    const std::string shown =
        CommandOutput({"qpdf", "--show-encryption", "--password=" + password, dir.Write("in.pdf", file)});
    const std::pair<std::string, TMask> lines[] = {
        {"extract for accessibility", TMask::ExtractForDisability},
        {"extract for any purpose", TMask::Extract},
        {"print low resolution", TMask::PrintLowQuality},
        {"print high resolution", TMask::PrintHighQuality},
        {"modify document assembly", TMask::Assemble},
        {"modify forms", TMask::FormFillIn},
        {"modify annotations", TMask::AnnotationsModify},
        {"modify other", TMask::GeneralModify},
    };
    for (const auto& [line, right] : lines)
        EXPECT_THAT(shown, HasSubstr(line + (HasFlag(rights, right) ? ": allowed" : ": not allowed")));
}

/// Changes the text of the Encrypt dictionary. Where the length changes, opening repairs the cross-reference.
std::string Edited(const std::string& file, const std::string& pattern, const std::string& replacement)
{
    // Every match in the file is replaced, not only the first. The check after it catches a
    // pattern that no longer hits anything, which would otherwise leave a test running on an
    // unchanged file.
    const std::string edited = std::regex_replace(file, std::regex(pattern), replacement);
    EXPECT_NE(edited, file) << pattern;
    return edited;
}

}  // namespace

TEST(SecurityHandler, OpensEveryRevisionWithEitherPassword)
{
    // The rows cover 40-bit, 128-bit and 256-bit keys, RC4 and AES, and metadata in clear text.
    // The owner password of 40 letters exceeds the 32 bytes that the older revisions use, and some
    // passwords are not ASCII.
    const struct {
        std::string user, owner;
        TOptions options;
        TCryptMethod method;
    } cases[] = {
        {"user", "owner", {"40", "--modify=n", "--extract=n"}, TCryptMethod::V2},
        {"user", std::string(40, 'o'), {"128", "--use-aes=n", "--print=low", "--modify=form"}, TCryptMethod::V2},
        {"pâté", "señor", {"128", "--use-aes=n", "--force-V4", "--modify=assembly"}, TCryptMethod::V2},
        {"user", "owner", {"128", "--use-aes=y", "--print=none", "--modify=annotate"}, TCryptMethod::AESV2},
        {"user", "owner", {"128", "--use-aes=y", "--cleartext-metadata"}, TCryptMethod::AESV2},
        {"user", "owner", {"256", "--force-R5", "--modify=none"}, TCryptMethod::AESV3},
        {"пароль", "密码", {"256", "--cleartext-metadata", "--extract=n"}, TCryptMethod::AESV3},
    };
    for (const auto& [user, owner, options, method] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        const std::string file = EncryptedByQpdf(user, owner, options);
        for (const std::string& password : {user, owner}) {
            // Each password gets a newly opened document, so that nothing unlocked by the user
            // password helps the owner password.
            const CPdfDocumentPtr document = OpenDocument(file);
            const auto handler = HandlerOf(*document);
            EXPECT_EQ(handler->CryptMethod(), method);
            EXPECT_EQ(document->Authenticate(u"wrong"), TPdfError::AccessDenied);
            // Before the first right password, and after a wrong one, no right is granted at all.
            EXPECT_EQ(handler->Permissions(), TMask::None);

            ASSERT_OK(document->Authenticate(Utf16(password)));
            // A wrong password after a right one is refused but must not lock the document again.
            // The checks below still find the earlier password, the rights and readable contents.
            EXPECT_EQ(handler->SetPassword(u"wrong"), TPdfError::AccessDenied);
            // This tells whether the file needs a password at all, so it stays true after
            // unlocking.
            EXPECT_TRUE(handler->RequiresPassword());
            // The password comes back as it was given: all 40 letters of the long one, not the 32
            // that count.
            EXPECT_EQ(Utf8(*handler->Password()), password);
            // The user password is known only when it was the one given. Opening with the owner
            // password leaves it null.
            EXPECT_EQ(handler->UserPassword() != nullptr, password == user);
            ExpectPlainContents(*document);
            if (password == user)
                ExpectRightsAsQpdfShowsThem(file, user, handler->Permissions());
            else
                EXPECT_EQ(handler->Permissions(), TMask::All);
        }
    }
}

TEST(SecurityHandler, PreparesRevision6Passwords)
{
    const std::string file = EncryptedByQpdf("IX", std::string(127, 'o'), {"256"});
    const auto handler = HandlerOf(*OpenDocument(file));
    // U+2168, the Roman numeral nine, is normalised to "IX", and the soft hyphen U+00AD is
    // dropped, so the first two match the user password. The other two are cut to 127 bytes of
    // UTF-8: 200 letters lose 73, and the "é" starts just behind the limit and falls away. Both
    // then match the owner password.
    for (const std::u16string& password : {std::u16string(u"\u2168"), std::u16string(u"I\u00ADX"),
                                           std::u16string(200, u'o'), std::u16string(127, u'o') + u"é"})
        EXPECT_OK(handler->SetPassword(password));
    // Password preparation forbids control characters such as U+0007. The error therefore differs
    // from the AccessDenied of a password that is merely wrong.
    EXPECT_EQ(handler->SetPassword(u"é\u0007"), TPdfError::Unexpected);
}

TEST(SecurityHandler, ReadsUnusualEncryptDictionaries)
{
    const std::string rc4 = EncryptedByQpdf("", "owner", {"128", "--use-aes=n"});
    const std::string aes = EncryptedByQpdf("", "owner", {"128", "--use-aes=y"});
    // 4294967292 is 2^32 - 4 and has the same 32 bits as -4, and -4.0 is the same number written
    // as a real. The wrong or absent lengths must still lead to the 16-byte key with which the
    // file was encrypted, or the contents would not decrypt.
    for (const std::string& file : {Edited(rc4, "/P -4 ", "/P 4294967292 "), Edited(rc4, "/P -4 ", "/P -4.0 "),
                                    Edited(rc4, "/Length 128", "/Length 256"), Edited(aes, "/Length 128", ""),
                                    Edited(aes, "/Length 16 ", "/Length 32 ")}) {
        const CPdfDocumentPtr document = OpenDocument(file);
        // With an empty user password the document opens by itself, at user level and not as
        // owner, although /P -4 withholds nothing.
        EXPECT_FALSE(document->RequiresPassword());
        EXPECT_EQ(HandlerOf(*document)->AccessLevel(), THandler::TAccessLevel::User);
        ExpectPlainContents(*document);
    }
}

TEST(SecurityHandler, RefusesEncryptDictionariesThatItCannotUse)
{
    const std::string file = EncryptedByQpdf("user", "owner", {"256"});
    // These errors come from opening the file, before any password is tried. Cutting two hex
    // digits from Perms leaves it one byte short. A /P of -3.5 is refused because it has a
    // fraction, unlike the -4.0 accepted in the test above.
    const struct {
        std::string pattern, replacement;
        TPdfError error;
    } cases[] = {
        {"/Standard", "/PubSec", TPdfError::UnsupportedEncryptionMethod},
        {"/R 6", "/R 7", TPdfError::UnsupportedEncryptionMethod},
        {"/V 5", "", TPdfError::Unexpected},
        {"/Length 256", "/Length 264", TPdfError::Unexpected},
        {"/Perms <..", "/Perms <", TPdfError::Unexpected},
        {"/CFM /AESV3", "", TPdfError::NotFound},
        {"/AESV3", "/AESV4", TPdfError::NotImplemented},
        {"/P -4 ", "/P -3.5 ", TPdfError::InvalidArgument},
    };
    for (const auto& [pattern, replacement, error] : cases) {
        CPdfDocumentPtr document;
        EXPECT_EQ(TryOpenDocument(Edited(file, pattern, replacement), document), error) << pattern;
    }
}

TEST(SecurityHandler, MakesNoFilterWithoutEnoughKey)
{
    const std::string file = EncryptedByQpdf("user", "owner", {"128", "--use-aes=y"});
    // The file has a 16-byte key, but its dictionary now names AESV3, which needs 32 bytes.
    // Opening and checking the password still succeed, because neither uses that cipher.
    const auto handler = HandlerOf(*OpenDocument(Edited(file, "/AESV2", "/AESV3")));
    CPdfByteVector result;
    // Without a password there is no key yet, which is reported as missing access. Once the
    // password is accepted, the same call fails because the key is too short.
    EXPECT_EQ(handler->CryptString(THandler::TCryptDirection::Encrypt, {1, 0}, AsBytes("text"), result),
              TPdfError::AccessDenied);
    ASSERT_OK(handler->SetPassword(u"user"));
    EXPECT_EQ(handler->CryptString(THandler::TCryptDirection::Encrypt, {1, 0}, AsBytes("text"), result),
              TPdfError::Unexpected);
}

TEST(SecurityHandler, GrantsNothingThatPermsDoesNotConfirm)
{
    const std::string file = EncryptedByQpdf("", "owner", {"256", "--modify=none", "--print=low"});
    const TMask granted = HandlerOf(*OpenDocument(file))->Permissions();
    // Low-resolution printing comes from --print=low, and both kinds of extraction remain because
    // no option took them away.
    EXPECT_EQ(granted, TMask::PrintLowQuality | TMask::Extract | TMask::ExtractForDisability);

    // /P -4 claims every right, but the encrypted Perms entry still holds the original ones. The
    // contents stay readable, since in this revision the file key does not depend on /P.
    const CPdfDocumentPtr raised = OpenDocument(Edited(file, "/P -[0-9]+", "/P -4"));
    ExpectPlainContents(*raised);
    EXPECT_EQ(HandlerOf(*raised)->Permissions(), granted);
    // Opening gets over the mismatch between /P and Perms, while setting the same empty password
    // explicitly reports it.
    EXPECT_EQ(HandlerOf(*raised)->SetPassword(u""), TPdfError::Corrupted);
    // Eight hex digits are four of the sixteen bytes in one AES block. Changing them garbles the
    // whole block when it is decrypted, so nothing in it confirms any right.
    EXPECT_EQ(HandlerOf(*OpenDocument(Edited(file, "/Perms <.{8}", "/Perms <00000000")))->Permissions(), TMask::None);
}

TEST(SecurityHandler, EncryptsFilesThatOtherProgramsOpen)
{
    const std::pair<TCryptMethod, int> ciphers[] = {
        {TCryptMethod::V2, 128}, {TCryptMethod::AESV2, 128}, {TCryptMethod::AESV3, 256}};
    for (const auto& [method, bits] : ciphers) {
        for (const bool encryptMetaData : {true, false}) {
            SCOPED_TRACE(testing::Message() << int(method) << ' ' << encryptMetaData);
            const CPdfDocumentPtr document = OpenEditableDocument(PlainFile());
            THandler::TPtr handler;
            // The permissions are every bit except Copy and the two lowest.
            ASSERT_OK(THandler::Create(
                *document, {u"user", u"owner", ~(3 | THandler::Copy), encryptMetaData, method, bits}, handler));
            // Without object streams the catalog's string stands directly in the file, where the
            // search for "Secret" would find it if it had not been encrypted.
            const std::string file = SavedBytes(*document, {.securityHandler = handler, .useObjectStreams = false});
            EXPECT_THAT(file, Not(HasSubstr("Secret")));

            const CTempDir dir;
            const std::string path = dir.Write("out.pdf", file);
            for (const auto& [option, password] : {std::pair{"-upw", "user"}, {"-opw", "owner"}}) {
                EXPECT_EQ(QpdfComplaints(path, password), "");
                EXPECT_THAT(CommandOutput({"pdftotext", option, password, path, "-"}), HasSubstr("Secret page"));
            }
            // A wrong password must draw a complaint. Otherwise the empty results above could come
            // from a file that needs no password.
            EXPECT_NE(QpdfComplaints(path, "wrong"), "");

            const CPdfDocumentPtr reopened = OpenDocument(file);
            ASSERT_OK(reopened->Authenticate(u"user"));
            ExpectPlainContents(*reopened);
            ExpectRightsAsQpdfShowsThem(file, "user", HandlerOf(*reopened)->Permissions());

            // The new handler grants the user what the saved file grants.
            ASSERT_OK(handler->SetPassword(u"user"));
            EXPECT_EQ(handler->Permissions(), HandlerOf(*reopened)->Permissions());
        }
    }
}

TEST(SecurityHandler, ChecksTheSettingsOfANewHandler)
{
    const CPdfDocumentPtr document = OpenEditableDocument(PlainFile());
    const auto with = [](TCryptMethod method, int bits) {
        // Only a user password is set, and the owner password keeps its default. The end of the
        // test shows the effect: the one password opens the file with all rights and also counts
        // as the user password.
        return THandler::TSettings{.userPassword = u"same", .cryptMethod = method, .keyLengthInBits = bits};
    };
    THandler::TPtr handler;
    // The entries made by "with" differ from the accepted pair, V2 with 40 bits, in method and
    // length only. 44 bits are not whole bytes, 136 exceed the 128 that V2 allows, and each AES
    // method takes a single length, 128 for AESV2 and 256 for AESV3.
    for (const THandler::TSettings& settings :
         {THandler::TSettings{}, THandler::TSettings{u"user", u""}, with(TCryptMethod::None, 128),
          with(TCryptMethod(9), 128), with(TCryptMethod::V2, 44), with(TCryptMethod::V2, 136),
          with(TCryptMethod::AESV2, 256), with(TCryptMethod::AESV3, 128)})
        EXPECT_EQ(THandler::Create(*document, settings, handler), TPdfError::InvalidArgument);

    ASSERT_OK(THandler::Create(*document, with(TCryptMethod::V2, 40), handler));
    const CPdfDocumentPtr reopened = OpenDocument(SavedBytes(*document, {.securityHandler = handler}));
    ASSERT_OK(reopened->Authenticate(u"same"));
    ExpectPlainContents(*reopened);
    EXPECT_EQ(HandlerOf(*reopened)->Permissions(), TMask::All);
    EXPECT_TRUE(HandlerOf(*reopened)->UserPassword());
}
