/*
 * Saves documents under encryption and has qpdf, pdftotext and pdfinfo judge the bytes, besides
 * opening them again with the library itself. A typical path builds a document, encrypts it with
 * qpdf, unlocks and perhaps edits it, then saves it under its own encryption or a new handler. The
 * user password is "pw" throughout, which ties the helpers together. The later tests cover what
 * must stay in the clear, such as signature contents, cross-reference streams and exempt streams.
 */
#include "navigation/catalog.h"
#include "save/fixtures.h"

using testing::HasSubstr;
using testing::Not;

namespace {

using TCryptMethod = CPdfSecurityHandler::TCryptMethod;

const std::string kMarker = "SECRETMARKER";
// Arguments for qpdf's --encrypt: RC4 with 128 bits, AES with 128 bits, AES with 256 bits. Tests
// pick entries by index and rely on their properties, so the order matters.
const std::vector<std::string> kQpdfCiphers[] = {{"128", "--use-aes=n"}, {"128", "--use-aes=y"}, {"256"}};

/// The marker stands in the page's text, in a stream's dictionary, in the catalog and in an ordinary object.
CPdfBuilder MarkedDocument()
{
    CPdfBuilder builder = TitledPage(kMarker);
    const std::string string = '(' + kMarker + ')';
    // The dictionary under /Direct has a /Contents string but is no signature, so that string must
    // be encrypted like the others. It catches a save that exempts the key by its name alone.
    builder.AddCatalogEntries("/Direct << /Contents " + string + " >> /Plain " + Ref(builder.Add('[' + string + ']')) +
                              " /Stream " + Ref(builder.AddStream("/Note " + string, "")));
    return builder;
}

// The user password is "pw" and the owner password "owner"; the "--" ends the encryption options.
// Object streams are off by default, which keeps objects readable in the bytes for tests that find
// or replace text in them.
std::string Encrypted(const CPdfBuilder& builder, const std::vector<std::string>& cipher,
                      const std::string& objectStreams = "disable")
{
    std::vector<std::string> options = {"--object-streams=" + objectStreams, "--encrypt", "pw", "owner"};
    options.insert(options.end(), cipher.begin(), cipher.end());
    options.push_back("--");
    return Rewritten(builder.Build(), options);
}

CPdfDocumentPtr Unlocked(CPdfDocumentPtr document)
{
    REQUIRE_OK(document->Authenticate(u"pw"));
    return document;
}

// Puts a 1 before the offset of the cross-reference table, so that 1234 becomes 11234 and points
// to the wrong place. Nothing before that offset moves, so the objects themselves stay intact.
std::string Damaged(const std::string& pdf)
{
    return Replaced(pdf, "startxref\n", "startxref\n1");
}

// Overwrites the user password in the settings and the handler in the options, since the checks
// open every result with "pw". An owner password given by the caller is kept.
std::string SavedWithPassword(CPdfDocument& document, CPdfStandardSecurityHandler::TSettings settings,
                              TPdfSaveOptions options = {})
{
    CPdfStandardSecurityHandler::TPtr handler;
    settings.userPassword = u"pw";
    REQUIRE_OK(CPdfStandardSecurityHandler::Create(document, settings, handler));
    options.securityHandler = handler;
    return SavedBytes(document, options);
}

// Expects a document made by MarkedDocument, since it looks for each place where that one puts the
// marker. The raw bytes must not show it, the right password must bring it back, and a wrong one
// must be refused both by qpdf and by the library.
void ExpectSoundAndSecret(const std::string& pdf)
{
    EXPECT_EQ(pdf.find(kMarker), pdf.npos);
    EXPECT_EQ(Complaints(pdf, "pw"), "");
    EXPECT_THAT(Complaints(pdf, "wrong"), HasSubstr("invalid password"));
    EXPECT_THAT(Inspect(pdf, {"pdftotext", "-upw", "pw", "FILE", "-"}), HasSubstr(kMarker));

    const std::string clear = Rewritten(pdf, {"--password=pw", "--decrypt", "--object-streams=disable"});
    // The three contexts tell the marker's strings apart: the direct dictionary in the catalog,
    // the array in an object of its own, and the dictionary of a stream. A search for the marker
    // alone would pass if just one survived.
    for (const std::string context : {"/Contents (", "[ (", "/Note ("})
        EXPECT_THAT(clear, HasSubstr(context + kMarker));
    EXPECT_THAT(clear, HasSubstr("The title"));
    EXPECT_EQ(OpenDocument(pdf)->Authenticate(u"wrong"), TPdfError::AccessDenied);
    EXPECT_EQ(Unlocked(OpenDocument(pdf))->PageCount(), 1u);
}

TEST(EncryptedSave, NewHandlerEncryptsPlainAndEncryptedSources)
{
    const std::pair<TCryptMethod, int> ciphers[] = {
        {TCryptMethod::V2, 128}, {TCryptMethod::AESV2, 128}, {TCryptMethod::AESV3, 256}};
    const auto plain = OpenDocument(MarkedDocument().Build());
    // This source has object streams, so its strings are reached through a decrypted stream, not
    // decrypted one by one.
    const auto encrypted = Unlocked(OpenDocument(Encrypted(MarkedDocument(), kQpdfCiphers[1], "generate")));
    for (const auto& [method, bits] : ciphers) {
        SCOPED_TRACE(int(method));
        const CPdfStandardSecurityHandler::TSettings settings{.cryptMethod = method, .keyLengthInBits = bits};
        // Compression would hide the marker even in an unencrypted file. With object streams off
        // and content streams decoded, its absence from the bytes speaks for the encryption.
        ExpectSoundAndSecret(
            SavedWithPassword(*plain, settings, {.useObjectStreams = false, .decodeContentStreams = true}));
        ExpectSoundAndSecret(SavedWithPassword(*encrypted, settings));
    }
    // Saving with other handlers must not disturb the document's own: after three such saves it
    // still decrypts its source, and the whole file written here opens without a password.
    EXPECT_THAT(Inspect(SavedWhole(*encrypted), {"pdftotext", "FILE", "-"}), HasSubstr(kMarker));
}

// Under 128 bits other readers take an RC4 key only as the versions before crypt filters wrote it.
TEST(EncryptedSave, WritesRC4KeysOfEachLengthInTheFormOtherReadersOpen)
{
    const auto plain = OpenDocument(MarkedDocument().Build());
    // The key length decides the form: 40 bits give revision 2, 56 give revision 3, and 128 give
    // revision 4, which has crypt filters.
    for (const auto& [bits, form] : {std::pair{40, "R = 2"}, {56, "R = 3"}, {128, "R = 4"}}) {
        SCOPED_TRACE(bits);
        const CPdfStandardSecurityHandler::TSettings settings{
            .ownerPassword = u"boss", .permissions = -3904, .cryptMethod = TCryptMethod::V2, .keyLengthInBits = bits};
        const std::string pdf = SavedWithPassword(*plain, settings);
        ExpectSoundAndSecret(pdf);
        EXPECT_EQ(Complaints(pdf, "boss"), "");
        EXPECT_THAT(Inspect(pdf, {"pdftotext", "-opw", "boss", "FILE", "-"}), HasSubstr(kMarker));
        const std::string shown = Inspect(pdf, {"qpdf", "--show-encryption", "--password=boss", "FILE"});
        EXPECT_THAT(shown, HasSubstr(form));
        EXPECT_THAT(shown, HasSubstr("P = -3904"));
        const auto reopened = OpenDocument(pdf);
        ASSERT_OK(reopened->Authenticate(u"boss"));
        CPdfSecurityHandlerPtr handler;
        ASSERT_OK(reopened->GetSecurityHandler(handler));
        EXPECT_EQ(handler->KeyLengthInBits(), bits);
    }
    // Metadata can be left in clear only in the forms with crypt filters. A 40-bit key is written
    // in the older form, which cannot say so, and the handler is refused at creation.
    CPdfStandardSecurityHandler::TPtr handler;
    EXPECT_EQ(CPdfStandardSecurityHandler::Create(
                  *plain, {.encryptMetaData = false, .cryptMethod = TCryptMethod::V2, .keyLengthInBits = 40}, handler),
              TPdfError::InvalidArgument);
}

TEST(EncryptedSave, KeepsTheDocumentsOwnEncryption)
{
    for (const auto& cipher : kQpdfCiphers) {
        const std::string table = Encrypted(MarkedDocument(), cipher);
        // The same content comes with a plain table, with object streams, and with a broken offset
        // that forces the reader to find the objects by itself.
        for (const std::string& source : {table, Encrypted(MarkedDocument(), cipher, "generate"), Damaged(table)}) {
            SCOPED_TRACE(cipher.back());
            const auto environment = RecoveringEnvironment(source);
            auto document = Unlocked(environment->Open());
            CPdfObjectIdentifier string, stream, list;
            ASSERT_OK(document->AddObject(*Parsed('(' + kMarker + ')'), string));
            ASSERT_OK(document->AddObject(*ParsedDictionary("<< >>"), AsBytes(kMarker), stream));

            // A long list whose second version is kept as an edit of the first.
            std::string references;
            for (int i = 0; i < 300; ++i)
                references += "1 0 R ";
            ASSERT_OK(document->AddObject(*Parsed('[' + references + ']'), list));
            ASSERT_OK(document->PushState());
            ASSERT_OK(document->SetObject(list, *Parsed('[' + references + '(' + kMarker + ")]")));

            const std::string saved = SavedBytes(*document);
            ExpectSoundAndSecret(saved);
            // The edits also reach a working file on disk before any save, and the marker must not
            // be readable there either.
            EXPECT_EQ(ReadFile(environment->UpdateFilePath()).find(kMarker), std::string::npos);
            // An intact source is kept byte for byte and the changes are appended. A damaged one
            // is written anew, so its bytes do not lead the result.
            ASSERT_EQ(saved.starts_with(source), source != Damaged(table));
            if (saved.starts_with(source)) {
                EXPECT_EQ(ShownObject(saved, string.number, "pw"), '(' + kMarker + ")\n");
                EXPECT_THAT(ShownObject(saved, list.number, "pw"), HasSubstr("1 0 R (" + kMarker + ")"));
            }
        }
    }
}

TEST(EncryptedSave, WritesTheStringsOfACrossReferenceStreamInClear)
{
    CPdfBuilder builder = MarkedDocument();
    // An entry of its own in the trailer, which qpdf stores in the dictionary of the
    // cross-reference stream. Strings there are never encrypted, as a reader needs that dictionary
    // before it has a key.
    builder.AddTrailerEntries("/Xy (z)");
    auto document = Unlocked(OpenEditableDocument(Encrypted(builder, kQpdfCiphers[2], "generate")));
    CPdfObjectIdentifier id;
    ASSERT_OK(document->AddObject(*Parsed("1"), id));
    const auto trailer = [](const std::string& pdf) {
        return Inspect(pdf, {"qpdf", "--password=pw", "--show-object=trailer", "FILE"});
    };
    for (const std::string& saved : {SavedBytes(*document), SavedWithPassword(*document, {})}) {
        EXPECT_THAT(trailer(saved), HasSubstr("/Xy (z)"));
        // Saving the result again tests the reading side: if opening the file tried to decrypt the
        // string, something other than "z" would be written here.
        EXPECT_THAT(trailer(SavedWithPassword(*Unlocked(OpenDocument(saved)), {})), HasSubstr("/Xy (z)"));
    }
}

TEST(EncryptedSave, KeepsObjectsOutOfObjectStreamsWhereStringsAreNotEncryptedAsStreams)
{
    // Moving the offsets makes the save write the whole file, under the document's own encryption.
    const std::string source =
        Replaced(Encrypted(MarkedDocument(), kQpdfCiphers[1]), "/StrF /StdCF", "/StrF /Identity");
    const std::string saved = SavedBytes(*Unlocked(OpenDocument(source)));
    EXPECT_EQ(Complaints(saved, "pw"), "");
    EXPECT_THAT(Inspect(saved, {"qpdf", "--password=pw", "--show-encryption", "FILE"}),
                HasSubstr("string encryption method: none"));
    // qpdf lists an object inside an object stream as compressed. None may be there, because its
    // strings would be encrypted along with the stream, while this document's strings are not
    // encrypted at all.
    EXPECT_THAT(Inspect(saved, {"qpdf", "--password=pw", "--show-xref", "FILE"}), Not(HasSubstr(": compressed")));
    // The title stands as the encrypted bytes that it was, which may hold a NUL, where a regular expression ends.
    const std::string info = Inspect(saved, {"pdfinfo", "-upw", "pw", "FILE"});
    EXPECT_THAT(info.substr(info.find("\nPages:") + 1), testing::ContainsRegex("^Pages: +1\n"));
}

TEST(EncryptedSave, CarriesADirectEncryptDictionaryWithAnUnsignedP)
{
    const std::string source = Encrypted(MarkedDocument(), kQpdfCiphers[1]);
    // The encryption dictionary is found by its first key, and its reference by the last "/Encrypt
    // " in the file, which stands in the trailer.
    const size_t start = source.rfind("<< /CF"), reference = source.rfind("/Encrypt ");
    const std::string dictionary = source.substr(start, source.find("endobj", start) - start);
    // Puts the dictionary in place of the reference, skipping the two characters of " R". The
    // trailer follows the table, so no recorded offset changes. 4294967292 is 2^32 - 4, the same
    // 32 bits as -4, so the key must come out the same.
    const std::string direct = source.substr(0, reference) + "/Encrypt " +
                               Replaced(dictionary, "/P -4", "/P 4294967292") +
                               source.substr(source.find(" R", reference) + 2);
    for (const std::string& pdf : {direct, Damaged(direct)}) {
        auto document = Unlocked(OpenEditableDocument(pdf));
        CPdfObjectIdentifier id;
        ASSERT_OK(document->AddObject(*Parsed("1"), id));
        ExpectSoundAndSecret(SavedBytes(*document));
    }
}

TEST(EncryptedSave, KeepsAnEmptyIdentifierThatWentIntoTheKey)
{
    // qpdf always writes an ID, and only a file of revision 6 still opens once that is taken away.
    const std::string source = Replaced(Encrypted(MarkedDocument(), {"256"}), "/ID [", "/No [");
    auto document = Unlocked(OpenEditableDocument(source));
    CPdfObjectIdentifier id;
    ASSERT_OK(document->AddObject(*Parsed("1"), id));
    // In the older revisions the first identifier is part of the key, so a missing one has to be
    // written as empty, not invented. Only the second may be new. The search starts behind the
    // source's own bytes.
    EXPECT_THAT(SavedBytes(*document).substr(source.size()), HasSubstr("/ID [<> <"));
}

TEST(EncryptedSave, CopiesSignatureValuesByteForByte)
{
    const std::string signature = "<< /ByteRange [0 1 2 3] /Contents <0123456789> /Name (Signer) /Type /Sig >>";
    CPdfBuilder builder = TitledPage();
    const int number = builder.Add(signature);
    builder.AddCatalogEntries("/Perms << /UR3 " + Replaced(signature, "0123", "ABCD") + " >> /Extra " + Ref(number));

    const std::string once = SavedWithPassword(*OpenDocument(builder.Build()), {});
    // The second save starts from an encrypted file. If reading decrypted the Contents, other
    // bytes would be written here, although the first save was right.
    const std::string twice = SavedWithPassword(*Unlocked(OpenDocument(once)), {});
    for (const std::string& saved : {once, twice}) {
        EXPECT_THAT(saved, HasSubstr("/Contents <0123456789>"));
        EXPECT_THAT(saved, HasSubstr("/Contents <ABCD456789>"));
        // Only the Contents are exempt; the signer's name in the same dictionary is encrypted like
        // any string, and the last check reads it back.
        EXPECT_THAT(saved, Not(HasSubstr("Signer")));
    }
    EXPECT_THAT(ShownObject(SavedWhole(*Unlocked(OpenDocument(twice))), number), HasSubstr("/Name (Signer)"));
}

// A signature dictionary may stand in the object that holds it: the usage rights in the catalog, a field's value.
// An edit of that object writes it anew, and the signature's Contents, stored in the clear, stays as it stands.
TEST(EncryptedSave, KeepsTheContentsOfDirectSignaturesInObjectsWrittenAnew)
{
    const std::string value = "3082050806092a864886f70d010702a0";
    const std::string signature = "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <" + value + "> /Name (Signer) >>";
    CPdfBuilder builder = TitledPage();
    const int field = builder.Add("<< /FT /Sig /T (S) /V " + signature + " >>");
    builder.AddCatalogEntries("/AcroForm << /Fields [" + Ref(field) + "] >> /Perms << /UR3 " + signature + " >>");
    const struct {
        std::vector<std::string> cipher;
        std::string objectStreams;
    } cases[] = {
        {{"40"}, "disable"},  {{"128", "--use-aes=n"}, "disable"},  {{"128", "--use-aes=y"}, "disable"},
        {{"256"}, "disable"}, {{"128", "--use-aes=y"}, "generate"},
    };
    for (const auto& [cipher, objectStreams] : cases) {
        SCOPED_TRACE(cipher.back() + ' ' + objectStreams);
        const auto document = Unlocked(OpenEditableDocument(Encrypted(builder, cipher, objectStreams)));
        CPdfCatalog& catalog = *document->Part<CPdfCatalog>();
        CPdfAutoReleasePtr<const CPdfDictionary> entries;
        REQUIRE_OK(catalog.GetDictionary(entries));
        CPdfResolver resolver(*document);
        const CPdfDictionary* form = nullptr;
        const CPdfArray* fields = nullptr;
        REQUIRE_OK(entries->GetValueEx("AcroForm", form, resolver));
        REQUIRE_OK(form->GetValueEx("Fields", fields, resolver));
        CPdfObjectIdentifier fieldId;
        // Read without the resolver, the element is the reference itself, which gives the
        // identifier under which the changed field is stored again.
        REQUIRE_OK(fields->GetValueEx(0, fieldId));
        CPdfDictionaryPtr fieldEntries;
        REQUIRE_OK(document->LoadDictionary(fieldId, fieldEntries));
        REQUIRE_OK(fieldEntries->SetValueEx("Edited", true));
        REQUIRE_OK(document->SetObject(fieldId, *fieldEntries));
        // An entry in the catalog makes it an edited object too, so both holders of a direct
        // signature are written anew.
        REQUIRE_OK(catalog.SetReference("Edited", fieldId));

        const std::pair<const char*, std::string> saves[] = {{"incremental", SavedBytes(*document)},
                                                             {"whole", SavedWithPassword(*document, {})}};
        for (const auto& [kind, saved] : saves) {
            const std::string clear = Rewritten(saved, {"--password=pw", "--decrypt", "--object-streams=disable"});
            const auto count = [&](const std::string& text) {
                size_t found = 0;
                for (size_t at = clear.find(text); at != clear.npos; at = clear.find(text, at + 1))
                    ++found;
                return found;
            };
            // One "Edited" stands in the field and one in the catalog. Finding both proves that
            // the edits arrived, without which the count of the Contents would say nothing about
            // rewritten objects.
            EXPECT_EQ(count("/Edited "), 2u) << kind;
            EXPECT_EQ(count("/Contents <" + value + ">"), 2u) << kind;
        }
    }
}

TEST(EncryptedSave, LeavesMetadataAndExemptStreamsInClear)
{
    CPdfBuilder builder = TitledPage();
    // The note is a string in the metadata's dictionary, and leaving the stream's data in clear
    // does not extend to it.
    const int metadata = builder.AddStream("/Type /Metadata /Subtype /XML /Note (note)", "<packet/>");
    const int exempt = builder.AddStream("/Filter /Crypt /DecodeParms << /Name /Identity >>", "exempt data");
    builder.AddCatalogEntries("/Metadata " + Ref(metadata) + " /Extra " + Ref(exempt));

    const std::string clear = SavedWithPassword(*OpenDocument(builder.Build()), {.encryptMetaData = false});
    EXPECT_THAT(clear, HasSubstr("<packet/>"));
    // The new settings encrypt the metadata again, though the source had it in clear. The other
    // stream names the Identity filter itself, so it stays readable under any handler.
    const std::string hidden = SavedWithPassword(*Unlocked(OpenDocument(clear)), {});
    EXPECT_THAT(hidden, Not(HasSubstr("<packet/>")));
    EXPECT_THAT(hidden, HasSubstr("exempt data"));
    const std::string plain = SavedWhole(*Unlocked(OpenDocument(hidden)));
    EXPECT_EQ(StoredData(plain, metadata), "<packet/>");
    // The note has gone through two encrypted saves. Had one side encrypted it and the other taken
    // it as clear, it would not be readable here.
    EXPECT_THAT(plain, HasSubstr("(note)"));
}

}  // namespace
