/*
 * Signs small PDF forms built in memory and checks the results both through the library's own
 * validation and with outside tools such as qpdf and pdfsig. A signing takes one path: a builder
 * makes the form, a signature field's Approve or Certify asks the key object for a certificate and
 * a value over a digest, and the returned task is waited for before the target file is looked at.
 * Validation then opens the written file as a fresh document. The tests share one directory of
 * openssl-made keys and certificates for the whole suite, while the certificate store below it is
 * wiped after each test. A test that expects a Valid status therefore has to fill the store before
 * it validates.
 */
#include "application.h"
#include "support/loopback_authority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

// Reads in binary so that positions found in the string are file offsets, which the byte patches
// below depend on. A file that cannot be opened gives an empty string instead of an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// A page with a signature field that is its own widget, and two text fields.
std::string FormFile()
{
    // The result has to be the same on each call, because a test builds the form a second time and
    // compares it with the start of the signed file.
    CPdfBuilder builder;
    // The page's number is needed by its widgets before the page can list them, so it is reserved
    // here and filled by Set further down. The catalog is object 1 and the page tree object 2,
    // which makes the page 3, the signature 4, Name 5 and Town 6. The hand-written update in the
    // validation test repeats these numbers, so a change in the order of the calls must be carried
    // over there.
    const int page = builder.Reserve();
    const int signature =
        builder.Add("<</FT /Sig /T (Sig1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 2 /P " + Ref(page) + ">>");
    // One list serves as both the page's /Annots and the form's /Fields, since each field here is
    // merged with its widget into a single object.
    std::string annotations = Ref(signature);
    for (const char* name : {"Name", "Town"})
        annotations +=
            " " + Ref(builder.Add("<</FT /Tx /T (" + std::string(name) +
                                  ") /Type /Annot /Subtype /Widget /Rect [10 40 60 60] /P " + Ref(page) + ">>"));
    builder.Set(page, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + annotations + "]>>");
    builder.Set(CPdfBuilder::kPageTree, "<</Type /Pages /Count 1 /Kids [" + Ref(page) + "]>>");
    builder.AddCatalogEntries("/AcroForm <</Fields [" + annotations + "]>>");
    return builder.Build();
}

/// A key from a PEM file; it signs as the library asks, and can be told to fail.
class CFileSigner final : public PDF::ISigner {
public:
    // The key file is PEM and the certificate file is DER: the certificate's bytes are kept as
    // read and handed out unchanged by ExportCertificate. The two need not belong together, and
    // one test pairs a key with another key's certificate on purpose.
    CFileSigner(const std::string& key, const std::string& certificate) : m_certificate(ReadAll(certificate))
    {
        FILE* file = std::fopen(key.c_str(), "rb");
        m_key = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
        if (file)
            std::fclose(file);
    }
    // The object owns m_key, so it is passed around by shared_ptr and not copied; a copy would
    // free the same key again. Freeing a null key does nothing.
    ~CFileSigner() override { EVP_PKEY_free(m_key); }

    // Runs at the start of SignHash when set, and is expected to throw. Left empty, the key signs.
    std::function<void()> failure;
    bool answersGarbage = false;  ///< Whether the value it answers is changed in its last byte.
    // SignHash compares this with what the library asks for, so a test with an EC key has to set
    // it before signing.
    PDF::EncryptAlgorithm algorithm = PDF::EncryptAlgorithm::RSA;  ///< Of the key.
    // Grows by one entry per call that gets past the failure hook. An empty list thus shows that
    // the library refused the key without asking it to sign.
    std::vector<PDF::DigestAlgorithm> digests;                     ///< Of each digest signed.

    // Signs a digest that the library has already computed; nothing is hashed here. The checks are
    // EXPECT and not ASSERT because the fatal macros need a function that returns void.
    std::vector<std::uint8_t> SignHash(const std::vector<std::uint8_t>& hash, PDF::EncryptAlgorithm encrypt,
                                       PDF::DigestAlgorithm digest) override
    {
        if (failure)
            failure();
        EXPECT_EQ(encrypt, algorithm);
        digests.push_back(digest);
        // Anything but SHA-256 is taken as SHA-512, so a test that asks for a third algorithm
        // needs another branch here.
        const EVP_MD* md = digest == PDF::DigestAlgorithm::SHA256 ? EVP_sha256() : EVP_sha512();
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(m_key, nullptr);
        size_t length = 0;
        EXPECT_EQ(EVP_PKEY_sign_init(context), 1);
        // Tells OpenSSL which algorithm made the digest. For RSA that name becomes part of what is
        // signed, and the digest's length has to fit it: 32 bytes for SHA-256, 64 for SHA-512.
        EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(context, md), 1);
        // With no output buffer, the call only reports the largest size a value can have, for
        // example 256 bytes for a 2048-bit RSA key.
        EXPECT_EQ(EVP_PKEY_sign(context, nullptr, &length, hash.data(), hash.size()), 1);
        std::vector<std::uint8_t> value(length);
        EXPECT_EQ(EVP_PKEY_sign(context, value.data(), &length, hash.data(), hash.size()), 1);
        EVP_PKEY_CTX_free(context);
        // The second call sets length to the bytes really written. An EC value is DER-encoded and
        // can be shorter than the size reported first, so the unused tail must go.
        value.resize(length);
        // Flipping the lowest bit, say 0x3A to 0x3B, keeps the length right, so the value can be
        // found wrong only by verifying it.
        value.back() ^= answersGarbage ? 1 : 0;
        return value;
    }

    std::vector<std::uint8_t> ExportCertificate() override { return {m_certificate.begin(), m_certificate.end()}; }

private:
    EVP_PKEY* m_key = nullptr;
    std::string m_certificate;
};

/// A root and a signer below it, made with openssl, and a user store of the host's that holds nothing until a test
/// trusts the root.
class Signatures : public CApplication {
protected:
    // Runs once before the first test of the suite, since making RSA keys is slow. The root is
    // self-signed and may issue certificates; the signer's request is then signed with the root's
    // key.
    static void SetUpTestSuite()
    {
        s_pki = new CTempDir;
        const std::string dir = s_pki->Path();
        // Moves the user's data folder into the temporary directory, replacing a value that is
        // already set, so that the machine's own certificate store has no say in the results. It
        // is done before the library starts.
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        const auto ssl = [](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), "openssl");
            CommandOutput(arguments);
        };
        // The two extensions make this a certificate that can issue others. A test reads the CA
        // flag back through BasicConstraints.
        ssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=Api Root", "-keyout",
             dir + "/root.key", "-out", dir + "/root.pem", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
        ssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Api Signer", "-keyout", dir + "/signer.key", "-out",
             dir + "/signer.csr"});
        // The signer's extensions are also what the first test expects to read back:
        // digitalSignature as the one key usage, and no extended usage. The test of weak keys
        // issues its certificates with this same file and section, so a change here reaches both.
        s_pki->Write("ext.cnf", "[s]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n");
        // The output is DER because CFileSigner passes the file's bytes on as they are.
        ssl({"x509", "-req", "-in", dir + "/signer.csr", "-CA", dir + "/root.pem", "-CAkey", dir + "/root.key",
             "-CAcreateserial", "-days", "30", "-extfile", dir + "/ext.cnf", "-extensions", "s", "-outform", "DER",
             "-out", dir + "/signer.der"});
        PDF::Module::Startup();
    }

    static void TearDownTestSuite()
    {
        // The library is shut down before the directory object that holds its data folder goes
        // away.
        PDF::Module::Cleanup();
        delete s_pki;
    }

    // Empties the certificate store after each test, so that the next one starts with an unknown
    // root. The keys lie beside the data folder and stay. For a test that never filled the store
    // there is nothing to remove, which is no error.
    void TearDown() override { std::filesystem::remove_all(s_pki->Path() + "/data"); }

    // Puts the root into the user's store while the library is already running, so it is to be
    // called before the validation that should find it. Call it at most once in a test: copy_file
    // throws when the target exists.
    static void TrustRoot()
    {
        const std::string roots = s_pki->Path() + "/data/ostrelva-pdf/certificates/root";
        std::filesystem::create_directories(roots);
        std::filesystem::copy_file(s_pki->Path() + "/root.pem", roots + "/root.pem");
    }

    // Gives a new object on each call, so that a failure hook or a garbage flag set on one does
    // not reach another test or loop round.
    static std::shared_ptr<CFileSigner> Signer()
    {
        return std::make_shared<CFileSigner>(s_pki->Path() + "/signer.key", s_pki->Path() + "/signer.der");
    }

    // Returns null when the field found is not a signature field. The documents passed here name
    // theirs Sig1.
    std::shared_ptr<PDF::SignatureFormField> SignatureField(const std::shared_ptr<PDF::Document>& document)
    {
        return std::dynamic_pointer_cast<PDF::SignatureFormField>(document->Form()->FindField(u"Sig1"));
    }

    /// Signs the form file with the signer's key into "signed.pdf".
    std::string Sign(const std::shared_ptr<PDF::SigningInfo>& info = nullptr)
    {
        const auto document = Open(files.Write("form.pdf", FormFile()));
        const std::string target = files.Path() + "/signed.pdf";
        // Get waits until the signing has ended and rethrows its error, so the file is complete
        // when the path is returned.
        SignatureField(document)->Approve(signer, info, target).Get();
        return target;
    }

    // googletest builds a new fixture for each test, so the list of digests starts empty each
    // time. The initializer reads files that SetUpTestSuite has made by then.
    const std::shared_ptr<CFileSigner> signer = Signer();

    /// The first signature after a validation of the document.
    std::shared_ptr<PDF::Signature> Validated(const std::string& path)
    {
        // Opens the file anew, so the result rests on what was written and not on the state of the
        // document that signed it.
        const auto document = Open(path);
        int changes = 0;
        document->SignaturesChanged.Connect([&](auto&, auto&) { ++changes; });
        try {
            // The flag is false here; the test of revocation lists validates by itself with true.
            document->ValidateSignaturesAsync(PDF::SignatureValidationTime::Current, false).Get();
        } catch (const PDF::Error&) {
            // A change that cannot be judged ends the task; the statuses stand all the same.
        }
        // The signal has to come exactly once, also when the task ended with an error.
        EXPECT_EQ(changes, 1);
        const auto signatures = document->Signatures();
        EXPECT_EQ(signatures.size(), 1u);
        // The count above is a check that does not stop the test, so an empty list is still
        // possible here. Callers assert the pointer before they use it.
        return signatures.empty() ? nullptr : signatures[0];
    }

    // Shared by the tests of the suite and set in SetUpTestSuite; it is null until then.
    static CTempDir* s_pki;
};

CTempDir* Signatures::s_pki = nullptr;

TEST_F(Signatures, SignsThroughTheApplicationsKeySoThatOthersVerify)
{
    const auto info = std::make_shared<PDF::SigningInfo>();
    info->DigestAlgorithm = PDF::DigestAlgorithm::SHA256;
    const std::string path = Sign(info);
    // Signing appends to the file: the original bytes must stand unchanged at its start, with the
    // signature after them.
    EXPECT_EQ(ReadAll(path).substr(0, FormFile().size()), FormFile());
    EXPECT_EQ(ReadAll(path).find("/Info"), std::string::npos) << "a file without Info gets none";
    EXPECT_EQ(QpdfComplaints(path), "");
    const std::string pdfsig = RunCommand({"pdfsig", "-nocert", path}).output;
    EXPECT_THAT(pdfsig, testing::HasSubstr("Signature is Valid"));
    EXPECT_THAT(pdfsig, testing::HasSubstr("Total document signed"));

    EXPECT_EQ(signer->digests, std::vector{PDF::DigestAlgorithm::SHA256});

    // The root is needed for the validation, not for the signing, which has already succeeded
    // without it.
    TrustRoot();
    const auto signature = Validated(path);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->Status(), PDF::SignatureStatus::Valid);
    EXPECT_EQ(signature->ContentDigestAlgorithm(), PDF::DigestAlgorithm::SHA256);
    EXPECT_EQ(signature->ValueStatus(), PDF::SignatureValueStatus::OK);
    EXPECT_EQ(signature->Type(), PDF::SignatureType::Approval);
    // The size runs from the start of the file to the end of the second range, with the gap for
    // the signature's value counted in. That makes it equal to the file's size when nothing
    // follows the signed part.
    EXPECT_EQ(signature->SignedContentSize(), std::int64_t(std::filesystem::file_size(path)));
    EXPECT_TRUE(signature->ValidationTime());
    const auto certificate = signature->Certificate();
    ASSERT_TRUE(certificate);
    EXPECT_EQ(certificate->GetSubjectAttribute("CN"), u"Api Signer");
    // An attribute that the subject lacks comes back as no value, not as an empty string.
    EXPECT_EQ(certificate->GetSubjectAttribute("O"), std::nullopt);
    EXPECT_EQ(certificate->KeyUsages(), PDF::CertificateKeyUsages::DigitalSignature);
    EXPECT_EQ(certificate->XKeyUsages(), PDF::CertificateXKeyUsages::None);
    const auto root = certificate->IssuerCertificate();
    ASSERT_TRUE(root);
    EXPECT_EQ(certificate->ChainStatus(), PDF::CertificateStatus::OK);
    EXPECT_EQ(root->GetSubjectAttribute("CN"), u"Api Root");
    EXPECT_TRUE(root->BasicConstraints() && root->BasicConstraints()->CA);
    // The root signed itself, so the chain ends here with null instead of naming the root as its
    // own issuer.
    EXPECT_FALSE(root->IssuerCertificate());
}

// Takes one signed file through four states: root unknown, a signed byte altered, ranges redrawn,
// and an update appended. The overall status, the value's status, the ranges and the modification
// status are checked separately, because different ones of them fail in each state.
TEST_F(Signatures, ValidationTellsTrustChangedBytesAndForbiddenChangesApart)
{
    const std::string path = Sign();
    const std::string bytes = ReadAll(path);

    auto signature = Validated(path);
    ASSERT_TRUE(signature);
    // The root is not in the store yet. The value itself still verifies, so trust is the one thing
    // missing.
    EXPECT_EQ(signature->Status(), PDF::SignatureStatus::NotTrusted);
    EXPECT_EQ(signature->ValueStatus(), PDF::SignatureValueStatus::OK);
    EXPECT_TRUE(signature->HasSoundByteRanges());
    ASSERT_TRUE(signature->Certificate());
    EXPECT_EQ(signature->Certificate()->ChainStatus(), PDF::CertificateStatus::UnknownCA);

    TrustRoot();
    std::string changed = bytes;
    // "/MediaBox [" is 11 characters long, so offset 13 is the second zero and the box becomes [0
    // 2 100 100]. One digit replaces another: no offset in the file moves, and the digest is what
    // breaks.
    changed[changed.find("/MediaBox [0 0 100 100]") + 13] = '2';
    signature = Validated(files.Write("changed.pdf", changed));
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->Status(), PDF::SignatureStatus::Invalid);
    EXPECT_EQ(signature->ValueStatus(), PDF::SignatureValueStatus::DigestError);
    EXPECT_TRUE(signature->HasSoundByteRanges());

    // Ranges that sign the brackets of the Contents string cover the file no more soundly than a widened gap.
    const size_t rangeStart = bytes.find("/ByteRange [") + 12;
    const size_t rangeEnd = bytes.find(']', rangeStart);
    std::istringstream stored(bytes.substr(rangeStart, rangeEnd - rangeStart));
    std::int64_t range[4] = {};
    stored >> range[0] >> range[1] >> range[2] >> range[3];
    // The four numbers are two pairs of start and length. The first range grows by one byte at its
    // end and the second begins one byte earlier: 0 500 900 100 would become 0 501 899 101. The
    // end of the second range stays at 1000, which is why the signed size below is unchanged.
    std::string ranges =
        "0 " + std::to_string(range[1] + 1) + " " + std::to_string(range[2] - 1) + " " + std::to_string(range[3] + 1);
    // Filling up with spaces to the old length keeps every later byte at its offset, so the file
    // can still be read through its cross-reference table.
    ranges.resize(rangeEnd - rangeStart, ' ');
    std::string brackets = bytes;
    brackets.replace(rangeStart, ranges.size(), ranges);
    signature = Validated(files.Write("brackets.pdf", brackets));
    ASSERT_TRUE(signature);
    EXPECT_FALSE(signature->HasSoundByteRanges());
    EXPECT_EQ(signature->ValueStatus(), PDF::SignatureValueStatus::DigestError);
    EXPECT_EQ(signature->SignedContentSize(), std::int64_t(bytes.size()));

    // An approval allows no change of the pages: an update gives the page another box.
    const size_t start = bytes.rfind("startxref") + 9;
    const std::string previous = std::to_string(std::stoull(bytes.substr(start)));
    // Replaces object 3, the page, with the same parent and annotations but a box of 200 by 200.
    // The text begins with a line break, so the object itself starts one byte after the old end of
    // the file.
    const std::string object =
        "\n3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R 6 0 R]>> endobj\n";
    char entry[32];
    // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a space, the
    // letter, and a two-byte line end, here a space and a line feed.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", bytes.size() + 1);
    // The newest trailer's /Size is taken over as it is, because the update replaces an object and
    // adds none. "/Size " has 6 characters, hence the substr(6) below.
    const std::string trailer = bytes.substr(bytes.rfind("/Size "));
    files.Write("edited.pdf", bytes + object + "xref\n3 1\n" + entry + "trailer <</Size " +
                                  std::to_string(std::stoi(trailer.substr(6))) + " /Root 1 0 R /Prev " + previous +
                                  ">>\nstartxref\n" + std::to_string(bytes.size() + object.size()) + "\n%%EOF\n");
    signature = Validated(files.Path() + "/edited.pdf");
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->Status(), PDF::SignatureStatus::Invalid);
    // The signed bytes are untouched, so the value still verifies. What makes the signature
    // invalid is the judgement of the change that was appended.
    EXPECT_EQ(signature->ValueStatus(), PDF::SignatureValueStatus::OK);
    EXPECT_EQ(signature->ModificationStatus(), PDF::SignatureModificationStatus::Failure);
}

// Checks the lock twice: by its effect on the fields of the reopened document, and in the
// signature's dictionary as qpdf prints it. Town is the counter-example that would show a lock of
// the whole form.
TEST_F(Signatures, IncludeLocksExactlyTheNamedFields)
{
    const auto info = std::make_shared<PDF::SigningInfo>();
    info->LockAction = PDF::FieldsLockAction::Include;
    info->FieldNames = {u"Name"};
    const std::string path = Sign(info);

    const auto document = Open(path);
    EXPECT_TRUE(document->Form()->FindField(u"Name")->IsReadOnly());
    EXPECT_FALSE(document->Form()->FindField(u"Town")->IsReadOnly());
    const std::string value =
        CommandOutput({"qpdf", "--show-object=" + std::to_string(document->Signatures().at(0)->Id().Object()), path});
    EXPECT_THAT(value, testing::HasSubstr("/Fields [ (Name) ]"));
    EXPECT_THAT(value, testing::HasSubstr("/Action /Include"));
}

TEST_F(Signatures, RefusesToSignADocumentCertifiedToAllowNoChanges)
{
    const auto info = std::make_shared<PDF::SigningInfo>();
    info->MDPAccessPermissions = PDF::MDPAccessPermissions::None;
    const auto document = Open(files.Write("form.pdf", FormFile()));
    const std::string certified = files.Path() + "/certified.pdf";
    SignatureField(document)->Certify(signer, info, certified).Get();

    const auto reopened = Open(certified);
    // Sig1 now holds the certification, and a filled field is refused for another reason. A new
    // field makes sure that the certification is what stops the signing.
    const auto field = reopened->Form()->AddField<PDF::SignatureFormField>();
    try {
        field->Approve(signer, nullptr, files.Path() + "/approved.pdf").Get();
        // Reached only if no error came. Without this line a signing that went through would pass
        // unnoticed.
        ADD_FAILURE() << "signed";
    } catch (const PDF::Error& error) {
        EXPECT_EQ(PDF::ErrorCode(error.Code()), PDF::ErrorCode::AccessDenied);
        EXPECT_THAT(error.what(), testing::HasSubstr("certified to allow no changes"));
    }
    EXPECT_FALSE(std::filesystem::exists(files.Path() + "/approved.pdf"));
}

// A fill writes what it fills and leaves every other entry as it was read: widgets without flags, without their own
// appearance string and with empty characteristics keep a certification that allows filling: a text field, a check
// box and a list.
TEST_F(Signatures, AFillOfACertifiedFormWritesOnlyWhatItFills)
{
    CPdfBuilder pdf;
    const int page = pdf.Reserve();
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int signature =
        pdf.Add("<< /FT /Sig /T (Sig1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 2 /P " + Ref(page) + " >>");
    // The part that the three fillable widgets share. It leaves out /F, /Ff, /DA and /TI and has
    // an empty /MK, so a default that the library writes back would show up as a new entry.
    const std::string bare = "/Type /Annot /Subtype /Widget /MK << >> /P " + Ref(page);
    const int name = pdf.Add("<< " + bare + " /FT /Tx /T (name) /V (old) /Rect [10 70 90 90] >>");
    const int on = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
    const int off = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
    // The names under /AP /N are the box's states: checking it has to write /Yes, the name of the
    // state that is not /Off.
    const int box =
        pdf.Add("<< " + bare + " /FT /Btn /T (agree) /V /Off /AS /Off /Rect [10 50 20 60] /AP << /N << /Yes " +
                Ref(on) + " /Off " + Ref(off) + " >> >> >>");
    const int pick =
        pdf.Add("<< " + bare + " /FT /Ch /T (pick) /Opt [(one) (two) (three)] /V (one) /Rect [10 10 90 40] >>");
    const std::string fields = Ref(signature) + " " + Ref(name) + " " + Ref(box) + " " + Ref(pick);
    pdf.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + fields + "] >>");
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Kids [" + Ref(page) + "] >>");
    // The font and default appearance stand at the form, for the widgets to inherit. They are
    // needed to draw the filled text, since the widgets name none of their own.
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " +
                          Ref(font) + " >> >> >>");
    const std::string form = files.Write("form.pdf", pdf.Build());
    // Done once ahead of the loop, because a second call in the same test would throw.
    TrustRoot();

    for (const auto level : {PDF::MDPAccessPermissions::Level2, PDF::MDPAccessPermissions::Level3}) {
        SCOPED_TRACE(int(level));
        const auto info = std::make_shared<PDF::SigningInfo>();
        info->MDPAccessPermissions = level;
        const std::string certified = files.Path() + "/certified.pdf", filled = files.Path() + "/filled.pdf";
        // The opened document is a temporary that lives to the end of the whole statement, and so
        // until Get has returned.
        SignatureField(Open(form))->Certify(signer, info, certified).Get();

        // The filling is saved over the file it was read from, so it works on a copy. In the
        // second round the copy of the first is still there, and without overwrite_existing the
        // call would throw.
        std::filesystem::copy_file(certified, filled, std::filesystem::copy_options::overwrite_existing);
        {
            // The inner block lets go of the document and its page before the saved file is opened
            // again for validation.
            const auto document = Open(filled);
            std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"name"))->SetValue(u"new");
            const auto page = PageAt(document, 0);  // Which keeps the focused widget until the focus goes.
            for (const auto& annotation : page->Annotations()) {
                const auto widget = std::dynamic_pointer_cast<PDF::WidgetAnnotation>(annotation);
                if (widget->FullName() == u"agree")
                    widget->SetIsChecked(true);
                if (widget->FullName() == u"pick") {
                    widget->Focus();
                    // Options count from 0, so 1 picks (two) out of (one) (two) (three).
                    widget->SelectOption(1);
                }
            }
            // The list still has the focus here. It is taken away before the state is pushed and
            // saved, so that the choice is no longer an edit in progress.
            document->ClearFocus();
            document->PushState();
            document->Save(filled);
        }
        const auto validated = Validated(filled);
        ASSERT_TRUE(validated);
        EXPECT_EQ(validated->ModificationStatus(), PDF::SignatureModificationStatus::OK);
        EXPECT_EQ(validated->Status(), PDF::SignatureStatus::Valid);
        // Keyed by object number. The fill must rewrite each widget under the number it had, so
        // the numbers given by the builder still serve to look it up.
        const std::map<int, std::string> values = {{name, "/V (new)"}, {box, "/V /Yes"}, {pick, "/V (two)"}};
        for (const auto& [widget, value] : values) {
            const std::string written = CommandOutput({"qpdf", filled, "--show-object=" + std::to_string(widget)});
            // The space after each key matters: "/F " does not match the /FT that every one of
            // these widgets has, while a bare "/F" would.
            EXPECT_THAT(written, testing::AllOf(testing::HasSubstr(value), testing::HasSubstr("/MK << >>"),
                                                testing::Not(testing::HasSubstr("/F ")),
                                                testing::Not(testing::HasSubstr("/Ff ")),
                                                testing::Not(testing::HasSubstr("/DA ")),
                                                testing::Not(testing::HasSubstr("/TI "))))
                << written;
        }
    }
}

// As an XFA form opens, its handler builds the form's model in a script event; a signing waits for its end, as a save
// does, and signs the whole file whether or not the pages are drawn from the XFA.
TEST_F(Signatures, SignsAnXfaFormOnceTheScriptThatBuildsItHasRun)
{
    for (const std::string drawing : {"", "/NeedsRendering true"}) {
        SCOPED_TRACE(drawing);
        CPdfBuilder builder;
        const int page = builder.Reserve();
        const int field = builder.Add("<</FT /Sig /T (Sig1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 2 /P " +
                                      Ref(page) + ">>");
        builder.Set(page, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + Ref(field) + "]>>");
        builder.Set(CPdfBuilder::kPageTree, "<</Type /Pages /Count 1 /Kids [" + Ref(page) + "]>>");
        // An XFA packet with nothing inside its envelope, which is enough for the document to
        // count as an XFA form.
        const int xdp = builder.AddStream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>");
        builder.AddCatalogEntries(drawing + " /AcroForm <</Fields [" + Ref(field) + "] /XFA " + Ref(xdp) + ">>");
        // The length of the added text keeps the two rounds' files apart: 0 gives xfa0.pdf, and
        // the 20 characters of the other give xfa20.pdf. Nothing waits between opening and
        // signing, so the signing meets the script that opening started.
        const auto document = Open(files.Write("xfa" + std::to_string(drawing.size()) + ".pdf", builder.Build()));
        const std::string target = files / ("signed" + std::to_string(drawing.size()) + ".pdf");
        SignatureField(document)->Approve(signer, nullptr, target).Get();
        const std::string pdfsig = RunCommand({"pdfsig", "-nocert", target}).output;
        EXPECT_THAT(pdfsig, testing::HasSubstr("Signature is Valid"));
        EXPECT_THAT(pdfsig, testing::HasSubstr("Total document signed"));
    }
}

// An exception thrown by the application's signer comes back from the task's Get. Two library
// codes and the lack of memory keep their meaning. Other errors, AccessDenied among them, arrive
// as Unexpected with the signer's own message behind a prefix, so that they do not pass for an
// error of the library.
TEST_F(Signatures, SignerFailuresReachTheTaskWithTheirCodes)
{
    struct TCase {
        // A plain function pointer; the unary plus in the rows turns each lambda without captures
        // into one.
        void (*failure)();
        PDF::ErrorCode code;
        std::string message;
    };
    const std::vector<TCase> cases = {
        {+[] { throw PDF::Error(PDF::ErrorCode::UnsupportedEncryptionMethod); },
         PDF::ErrorCode::UnsupportedEncryptionMethod, "PDF_ERR_UNSUPPORTED_ENCRYPTION_METHOD"},
        {+[] { throw PDF::Error(PDF::ErrorCode::NotImplemented); }, PDF::ErrorCode::NotImplemented,
         "PDF_ERR_NOT_IMPLEMENTED"},
        {+[] { throw PDF::Error(PDF::ErrorCode::AccessDenied); }, PDF::ErrorCode::Unexpected,
         "PDF_ERR_UNEXPECTED: the signer failed: PDF_ERR_ACCESS_DENIED"},
        {+[] { throw std::bad_alloc(); }, PDF::ErrorCode::NoMemory, "PDF_ERR_NO_MEMORY"},
        {+[] { throw std::runtime_error("the smart card was pulled out"); }, PDF::ErrorCode::Unexpected,
         "PDF_ERR_UNEXPECTED: the signer failed: the smart card was pulled out"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto document = Open(files.Write("form.pdf", FormFile()));
        // Hides the fixture's signer, so the failure hook is set on a key that lives for this
        // round alone.
        const auto signer = Signer();
        signer->failure = cases[i].failure;
        try {
            SignatureField(document)->Approve(signer, nullptr, files.Path() + "/failed.pdf").Get();
            ADD_FAILURE() << "signed";
        } catch (const PDF::Error& error) {
            EXPECT_EQ(PDF::ErrorCode(error.Code()), cases[i].code);
            // Compares the whole text, so a change in the wording or the prefix shows here.
            EXPECT_EQ(error.what(), cases[i].message);
        }
        EXPECT_FALSE(std::filesystem::exists(files.Path() + "/failed.pdf"));
    }
}

TEST_F(Signatures, CertifyingASignedDocumentIsRefusedWithItsReason)
{
    const auto document = Open(Sign());
    // The signature made by Sign is an approval in Sig1. A second field is added so that the
    // refusal is about the order of signatures and not about a field already in use.
    const auto field = document->Form()->AddInvisibleSignatureField(PageAt(document, 0));
    try {
        field->Certify(signer, nullptr, files.Path() + "/certified.pdf").Get();
        ADD_FAILURE() << "certified";
    } catch (const PDF::Error& error) {
        EXPECT_EQ(PDF::ErrorCode(error.Code()), PDF::ErrorCode::AccessDenied);
        EXPECT_THAT(error.what(), testing::HasSubstr("a certification must be the document's first signature"));
    }
}

TEST_F(Signatures, SigningAFieldThatHoldsASignatureIsRefusedWithItsReason)
{
    // The document is opened from the signed file, so the library has to see from what it read
    // that the field is taken.
    const auto document = Open(Sign());
    try {
        SignatureField(document)->Approve(signer, nullptr, files.Path() + "/again.pdf").Get();
        ADD_FAILURE() << "signed";
    } catch (const PDF::Error& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("the field holds a signature already"));
    }
    EXPECT_FALSE(std::filesystem::exists(files.Path() + "/again.pdf"));
}

// A value that does not verify with the signer's certificate would make a signed file whose signature fails.
TEST_F(Signatures, ValuesThatDoNotVerifyWithTheCertificateFailTheSigning)
{
    // The root's key is also RSA of 2048 bits, so SignHash succeeds and returns a value of the
    // right length. It just does not match the signer's certificate.
    const auto foreignKey = std::make_shared<CFileSigner>(s_pki->Path() + "/root.key", s_pki->Path() + "/signer.der");
    const auto garbage = Signer();
    // Here key and certificate belong together, but the value is altered after signing. Both cases
    // have to end with the same code.
    garbage->answersGarbage = true;
    for (const auto& key : {foreignKey, garbage}) {
        const auto document = Open(files.Write("form.pdf", FormFile()));
        const std::string target = files.Path() + "/failed.pdf";
        EXPECT_THAT([&] { SignatureField(document)->Approve(key, nullptr, target).Get(); },
                    FailsWith(PDF::ErrorCode::InvalideCertificate));
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// A key whose signatures the library would judge worthless, or could not make, is refused before the document
// changes or the key is asked to sign: an RSA key under 1024 bits can be factored, and Ed25519 signs messages, not
// digests. The shortest RSA key that holds signs.
TEST_F(Signatures, KeysWhoseSignaturesWouldProveNothingAreRefused)
{
    const std::string dir = s_pki->Path();
    // The rows differ in how the key is made. A row with a refusal also demands that the key was
    // never asked, that the document is unmodified and that no file exists.
    const struct {
        std::string name;
        std::vector<std::string> algorithm;
        std::string refusal;  ///< empty for a key that signs
    } cases[] = {
        {"rsa512",
         {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:512"},
         "the signer's key is RSA of 512 bits, too short to hold"},
        {"ed25519", {"-algorithm", "ED25519"}, "the signer's key is of a kind that the library does not sign with"},
        {"rsa1024", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string keyFile = dir + "/" + row.name + ".key", request = dir + "/" + row.name + ".csr",
                          certificate = dir + "/" + row.name + ".der";
        std::vector<std::string> generate = {"openssl", "genpkey", "-out", keyFile};
        generate.insert(generate.end(), row.algorithm.begin(), row.algorithm.end());
        CommandOutput(generate);
        CommandOutput({"openssl", "req", "-new", "-key", keyFile, "-subj", "/CN=" + row.name, "-out", request});
        CommandOutput({"openssl", "x509", "-req", "-in", request, "-CA", dir + "/root.pem", "-CAkey", dir + "/root.key",
                       "-CAcreateserial", "-extfile", dir + "/ext.cnf", "-extensions", "s", "-outform", "DER", "-out",
                       certificate});
        const auto key = std::make_shared<CFileSigner>(keyFile, certificate);
        const auto info = std::make_shared<PDF::SigningInfo>();
        // With SHA-256 and OpenSSL's default RSA padding, a value needs at least 62 bytes: 19 for
        // the algorithm's prefix, 32 for the digest and 11 for padding. A 512-bit key has 64, so
        // it could sign, and the refusal comes from the rule on length, not from a lack of room.
        info->DigestAlgorithm = PDF::DigestAlgorithm::SHA256;
        const auto document = Open(files.Write("form.pdf", FormFile()));
        const std::string target = files.Path() + "/signed.pdf";
        // The rounds share one target name. Removing it first keeps the checks for existence true
        // to their own row if the rows are reordered; a missing file is no error.
        std::filesystem::remove(target);
        if (row.refusal.empty()) {
            SignatureField(document)->Approve(key, info, target).Get();
            EXPECT_TRUE(std::filesystem::exists(target));
            continue;
        }
        try {
            SignatureField(document)->Approve(key, info, target).Get();
            ADD_FAILURE() << "signed";
        } catch (const PDF::Error& error) {
            EXPECT_EQ(PDF::ErrorCode(error.Code()), PDF::ErrorCode::UnsupportedEncryptionMethod);
            EXPECT_THAT(error.what(), testing::HasSubstr(row.refusal));
        }
        // Together with the next check this pins down the order: the certificate is judged before
        // SignHash is called and before the document is touched.
        EXPECT_TRUE(key->digests.empty());
        EXPECT_FALSE(document->IsModified());
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// The revocation lists that the certificates name and the signature time stamp come from servers of their own.
TEST_F(Signatures, FetchesRevocationListsAndTimeStampsFromTheirServers)
{
    const CLoopbackAuthority authority;
    const std::string served = authority.Folder() / "served";
    const std::string pki = files / "pki";
    std::filesystem::create_directories(served);
    std::filesystem::create_directories(pki);
    // The script gets the address of the served folder for the certificates to name, so the server
    // has to exist before the PKI is made.
    CommandOutput({"python3", SourcePath("tests/signatures/make_pki.py"), pki, authority.Url("/served")});
    // The lists are put where that address leads. The validation below can get them only by
    // fetching.
    for (const char* crl : {"/intermediate.crl", "/root.crl"})
        std::filesystem::copy_file(pki + crl, served + crl);
    // The user trusts the PKI's root and the authority's self-made certificate, and holds the intermediate.
    const std::string folders = s_pki->Path() + "/data/ostrelva-pdf/certificates";
    std::filesystem::create_directories(folders + "/root");
    std::filesystem::create_directories(folders + "/intermediate");
    std::filesystem::copy_file(pki + "/root.der", folders + "/root/pki.der");
    std::filesystem::copy_file(authority.Folder() / "cert.pem", folders + "/root/tsa.pem");
    std::filesystem::copy_file(pki + "/intermediate.der", folders + "/intermediate/intermediate.der");

    const struct {
        const char* name;
        PDF::EncryptAlgorithm key;
        PDF::SignatureStatus status;
        PDF::CertificateStatus chain;
    } cases[] = {
        {"leaf", PDF::EncryptAlgorithm::RSA, PDF::SignatureStatus::Valid, PDF::CertificateStatus::OK},
        {"revoked-leaf", PDF::EncryptAlgorithm::EC, PDF::SignatureStatus::NotTrusted, PDF::CertificateStatus::Revoked},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto key = std::make_shared<CFileSigner>(pki + "/" + row.name + ".pem", pki + "/" + row.name + ".der");
        // SignHash expects RSA unless told otherwise, and the revoked leaf has an EC key.
        key->algorithm = row.key;
        const auto info = std::make_shared<PDF::SigningInfo>();
        info->SetTimestampServerUrl(authority.Url("/stamp"));
        const std::string target = files.Path() + "/signed.pdf";
        // Signing succeeds with the revoked certificate too; revocation shows in the validation
        // that follows.
        SignatureField(Open(files.Write("form.pdf", FormFile())))->Approve(key, info, target).Get();

        const auto document = Open(target);
        // Called directly and not through Validated, because the second argument has to be true
        // for the lists to be fetched.
        document->ValidateSignaturesAsync(PDF::SignatureValidationTime::Current, true).Get();
        const auto signature = document->Signatures().at(0);
        EXPECT_EQ(signature->Status(), row.status);
        ASSERT_TRUE(signature->Certificate());
        EXPECT_EQ(signature->Certificate()->ChainStatus(), row.chain);
        // Only a chain that verified counts as checked against its lists.
        EXPECT_EQ(signature->Certificate()->IsRevocationCheckPerformed(), row.chain == PDF::CertificateStatus::OK);
        ASSERT_TRUE(signature->TimeStamp());
        EXPECT_EQ(signature->TimeStamp()->Status(), PDF::TimeStampStatus::OK);
    }
}

// However the application prepares a new field, the signed file holds its field and widget, and keeps the Info.
TEST_F(Signatures, SignsANewFieldWhicheverWayTheApplicationPreparesIt)
{
    // Unlike the other forms, this file starts without a signature field and with an Info
    // dictionary, so the signing has to write the field, its widget and the form's entry, and
    // leave the Info in force.
    CPdfBuilder pdf;
    pdf.AddTextPage("page");
    // One gray sample of value 0, which is black. The length is given explicitly because a string
    // made from the literal "\0" alone would be empty.
    const int black = pdf.AddStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8",
                                    std::string(1, '\0'));
    pdf.AddTrailerEntries("/Info " + Ref(pdf.Add("<</Title (The title) /Author (An author) /Producer (A tool)>>")));
    const std::string plain = files.Write("plain.pdf", pdf.Build());

    // What happens between adding the field and signing: nothing, a pushed state, the page
    // serialized, or the widget made visible with an appearance of its own.
    enum class TOrder { Directly, PushFirst, PageFirst, Visible };
    for (const TOrder order : {TOrder::Directly, TOrder::PushFirst, TOrder::PageFirst, TOrder::Visible}) {
        SCOPED_TRACE(int(order));
        const auto document = Open(plain);
        const auto page = PageAt(document, 0);
        const auto field = document->Form()->AddInvisibleSignatureField(page);
        if (order == TOrder::Visible) {
            const auto annotations = page->Annotations();
            // The page came with no annotations, so the one found is the widget of the field just
            // added.
            ASSERT_EQ(annotations.size(), 1u);
            const auto widget = std::dynamic_pointer_cast<PDF::WidgetAnnotation>(annotations[0]);
            ASSERT_TRUE(widget && widget->IsSignatureWidget());
            // Left, bottom, right and top, measured from the lower left corner of the page: 80
            // wide and 40 high.
            page->SetAnnotationRect(*widget, 200, 20, 280, 60);
            widget->SetFlags(PDF::AnnotationFlags::Print);
            const auto look = PDF::FormContentLayout::Create(document);
            look->SetBoundingBox({0, 0, 1, 1});  // stretched over the rectangle, as every appearance is
            // The image was written by the builder, and its object number still holds in the
            // document opened from that file.
            look->AddImage(PDF::ObjectId(black, 0));
            widget->SetAppearanceStream(look->Commit());
        }
        if (order == TOrder::PushFirst)
            document->PushState();
        if (order == TOrder::PageFirst)
            page->Serialize();
        // Each round signs a document opened anew from the plain file and writes over the previous
        // target.
        const std::string target = files.Path() + "/signed.pdf";
        const auto info = std::make_shared<PDF::SigningInfo>();
        info->DigestAlgorithm = PDF::DigestAlgorithm::SHA256;
        field->Approve(signer, info, target).Get();

        EXPECT_EQ(QpdfComplaints(target), "");
        const std::string pdfsig = RunCommand({"pdfsig", "-nocert", target}).output;
        EXPECT_THAT(pdfsig, testing::HasSubstr("Signature is Valid"));
        EXPECT_THAT(pdfsig, testing::HasSubstr("Total document signed"));
        EXPECT_THAT(RunCommand({"mutool", "sign", "-v", target}).output,
                    testing::HasSubstr("The document is unchanged since signing"));
        const std::string described = CommandOutput({"pdfinfo", target});
        EXPECT_THAT(described, testing::ContainsRegex("Title: +The title\n"));
        EXPECT_THAT(described, testing::ContainsRegex("Author: +An author\n"));
        EXPECT_THAT(described, testing::ContainsRegex("Producer: +A tool\n"));

        const auto signature = Validated(target);
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->ValueStatus(), PDF::SignatureValueStatus::OK);
        EXPECT_EQ(signature->ModificationStatus(), PDF::SignatureModificationStatus::OK);
        const CPicture drawn = DrawWithPdftoppm(ReadAll(target));
        // Picture rows count from the top and page coordinates from the bottom, so the widget's
        // upper edge at 60 lies at Height() - 60. The cropped part is 280 - 200 = 80 by 60 - 20 =
        // 40 pixels.
        const CPicture widgetArea = drawn.Cropped(200, drawn.Height() - 60, 80, 40);
        // The black sample covers the rectangle fully, so 3200 pixels are expected when the widget
        // is visible. In the other rounds the area must hold none.
        EXPECT_EQ(widgetArea.Count(0xFF000000), order == TOrder::Visible ? 80 * 40 : 0);
    }
}

// An authority that refuses fails the signing as the authority's failure; one that does not answer holds it only until
// the application cancels.
TEST_F(Signatures, TimeStampAuthoritiesThatFailOrKeepSilentEndTheSigning)
{
    const CLoopbackAuthority authority;
    const std::string target = files.Path() + "/stamped.pdf";
    const auto info = std::make_shared<PDF::SigningInfo>();
    info->SetTimestampServerUrl(authority.Url("/refuses"));
    const auto refused = Open(files.Write("form.pdf", FormFile()));
    EXPECT_THAT([&] { SignatureField(refused)->Approve(signer, info, target).Get(); },
                FailsWith(PDF::ErrorCode::HttpTimestampRequest));

    // The info object can be changed and used again because the first signing has ended. A second
    // document is opened for the second attempt.
    info->SetTimestampServerUrl(authority.Url("/silent"));
    std::stop_source stop;
    const auto waiting = Open(files.Write("form.pdf", FormFile()));
    const auto task = SignatureField(waiting)->Approve(signer, info, target, stop.get_token());
    // The authority leaves this file once the request has reached it, so the cancellation comes in
    // the middle of the wait and not before it. The check on the task ends the loop if the signing
    // stops early; Get then tells what happened.
    while (!std::filesystem::exists(authority.Folder() / "waiting") && !task.IsCompleted())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.request_stop();
    EXPECT_THROW(task.Get(), PDF::OperationCanceled);
    // Neither the refused nor the cancelled signing may leave a file, as both were given the same
    // target.
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Signatures, TimeStampAddressesMustBeWebAddresses)
{
    const auto document = Open(files.Write("form.pdf", FormFile()));
    PDF::SigningInfo info;
    EXPECT_NO_THROW(info.SetTimestampServerUrl("https://tsa.example/"));
    // Two addresses with other schemes and one with no scheme at all.
    for (const char* url : {"ftp://tsa.example/", "file:///etc/passwd", "tsa.example"}) {
        EXPECT_THROW(info.SetTimestampServerUrl(url), PDF::Error) << url;
        // Get is not called, so the error has to come from Timestamp itself, before a task is
        // handed out.
        EXPECT_THROW(SignatureField(document)->Timestamp(url, files.Path() + "/stamped.pdf"), PDF::Error) << url;
    }
}

}  // namespace
