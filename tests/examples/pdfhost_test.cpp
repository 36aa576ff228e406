/*
 * Runs the pdfhost program as a child process and judges it by exit code, output, error text and
 * the files it leaves, often with a second reader such as qpdf, pdfsig, pypdf or pdftoppm as
 * referee. A test builds its PDF in memory, writes it under `files` and passes the path to Run,
 * which starts the host in a shell with a temporary folder of its own. Signing tests call
 * WriteSigningIdentity first, because Sign and the verify runs read the key, certificate and root
 * from there. The tests of changes after a signature sign a file, append a hand-written update
 * with AppendByHand or AppendStreamByHand, and then compare the host's verdict line, and in
 * several tests the library's own status too, with the expected one. Those helpers find objects
 * and offsets by searching the file's text, so they depend on how the builder and the host lay out
 * their files.
 */
#include "api/application.h"
#include "support/loopback_authority.h"
#include "support/revocation_data.h"
#include "support/signed_file.h"

#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

/// A program that the build has put beside this one.
std::string Program(const char* name)
{
    // The link /proc/self/exe gives the full path of the running test program, so the sibling is
    // found whatever the working directory is. This ties the tests to Linux.
    return std::filesystem::read_symlink("/proc/self/exe").replace_filename(name);
}

/// A text field "name" that holds and shows `value` on the page, in the font, which the form calls Helv.
int AddNameField(CPdfBuilder& pdf, int font, int page, const std::string& value, const std::string& rect)
{
    // The appearance carries its own font resources, and the name Helv in them has to match the
    // one in the field's /DA. Its box is 80 by 20; the callers here pass rectangles of that size,
    // so it is drawn unscaled. `value` goes unescaped into two PDF strings, so it must hold no
    // backslash or unpaired parenthesis.
    const int look = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 80 20] /Resources << /Font << /Helv " +
                                       Ref(font) + " >> >>",
                                   "/Tx BMC BT /Helv 10 Tf 2 6 Td (" + value + ") Tj ET EMC");
    // Field and widget are one dictionary, so the returned number serves both in the form's
    // /Fields and in the page's /Annots. It names its page by number, which is why callers reserve
    // the page before they call this.
    return pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (" + value + ") /Rect [" + rect +
                   "] /F 4 /DA (/Helv 10 Tf 0 g) /AP << /N " + Ref(look) + " >> /P " + Ref(page) + " >>");
}

/// A page that reads "Pay Alice", with the text field "name" that holds "Ann".
std::string NameForm()
{
    // Page and field refer to each other, so the page's number is reserved first, the field is
    // added with it, and the page's dictionary is set last.
    CPdfBuilder pdf;
    const int page = pdf.Reserve();
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int field = AddNameField(pdf, font, page, "Ann", "10 60 90 80");
    // The page names object 2 as its parent, which has to be the number behind kPageTree; the tree
    // set below lists the page in turn.
    pdf.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + Ref(field) + "] /Contents " +
                      Ref(pdf.AddStream("", "BT /F1 12 Tf 10 20 Td (Pay Alice) Tj ET")) +
                      " /Resources << /Font << /F1 " + Ref(font) + " >> >> >>");
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Kids [" + Ref(page) + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(field) + "] /DR << /Font << /Helv " + Ref(font) + " >> >> >>");
    return pdf.Build();
}

/// The signed file with the signature time stamp of its last signature re-signed by the authority's key `keyPath`
/// without the attribute that names the authority's certificate. Time stamps are unsigned attributes, outside the
/// signed bytes.
std::string WithUnboundTimeStamp(std::string bytes, const std::string& keyPath)
{
    // The last /Contents with a hex string is the newest signature. The 11 is the length of the
    // text searched for, so `open` stands on the first hex digit and `close` on the closing
    // bracket.
    const size_t open = bytes.rfind("/Contents <") + 11, close = bytes.find('>', open);
    std::string der;
    // Turns pairs of hex digits into bytes: "3082" becomes 0x30 and 0x82. The zeros that pad the
    // reserved space come along as zero bytes at the end, which does no harm because the parser
    // below reads one DER element by its own length and stops there.
    for (size_t i = open; i + 1 < close; i += 2)
        der += char(std::stoi(bytes.substr(i, 2), nullptr, 16));
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS7, void (*)(PKCS7*)> value(d2i_PKCS7(nullptr, &cursor, long(der.size())), PKCS7_free);
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(value.get()), 0);
    // PKCS7_get_attribute hands out a pointer into `signer`, not a copy. It and `tokenBytes` stay
    // usable only until the old attribute is freed further down; the token parsed from them is an
    // object of its own and outlives them.
    const ASN1_TYPE* attribute = PKCS7_get_attribute(signer, NID_id_smime_aa_timeStampToken);
    const unsigned char* tokenBytes = ASN1_STRING_get0_data(attribute->value.sequence);
    std::unique_ptr<PKCS7, void (*)(PKCS7*)> token(
        d2i_PKCS7(nullptr, &tokenBytes, ASN1_STRING_length(attribute->value.sequence)), PKCS7_free);
    PKCS7_SIGNER_INFO* authority = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(token.get()), 0);
    // A token may name its authority's certificate in the first or the second version of this
    // attribute, so both are taken out. The inner loop repeats the lookup until it finds none,
    // since positions shift after a deletion, and frees what X509at_delete_attr hands back.
    for (const int nid : {NID_id_smime_aa_signingCertificate, NID_id_smime_aa_signingCertificateV2})
        for (int at; (at = X509at_get_attr_by_NID(authority->auth_attr, nid, -1)) >= 0;)
            X509_ATTRIBUTE_free(X509at_delete_attr(authority->auth_attr, at));
    std::unique_ptr<BIO, int (*)(BIO*)> pem(BIO_new_file(keyPath.c_str(), "r"), BIO_free);
    // PKCS7_SIGNER_INFO_sign takes its key from this member. The signer info owns it from here on
    // and frees it together with the token.
    authority->pkey = PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr);
    // The signature covers the encoded signed attributes, so the new one can only be made after
    // the deletions above. The digest attribute of the token's content stays as it was, so the
    // token still verifies in itself and lacks only the link to the certificate.
    EXPECT_EQ(PKCS7_SIGNER_INFO_sign(authority), 1);
    // With a null output pointer i2d_PKCS7 allocates the buffer itself, so the bytes are copied
    // out and the buffer goes back through OPENSSL_free. A negative length, which reports a
    // failure, becomes an empty string.
    const auto encode = [](PKCS7* pkcs7) {
        unsigned char* out = nullptr;
        const int length = i2d_PKCS7(pkcs7, &out);
        std::string result(reinterpret_cast<const char*>(out), size_t(std::max(length, 0)));
        OPENSSL_free(out);
        return result;
    };
    const std::string stamped = encode(token.get());
    // Removes and frees the old token, after which `attribute` and `tokenBytes` point to nothing.
    // The token was encoded into `stamped` before this.
    X509_ATTRIBUTE_free(X509at_delete_attr(
        signer->unauth_attr, X509at_get_attr_by_NID(signer->unauth_attr, NID_id_smime_aa_timeStampToken, -1)));
    // The attribute value is the token's whole DER encoding, header included, held in a string
    // that is typed as a sequence. When the call succeeds the attribute owns `sequence`, so it is
    // not freed here.
    ASN1_STRING* sequence = ASN1_STRING_new();
    ASN1_STRING_set(sequence, stamped.data(), int(stamped.size()));
    EXPECT_EQ(PKCS7_add_attribute(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, sequence), 1);
    std::string hex;
    for (const unsigned char byte : encode(value.get())) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    // The new value has to fit into the space that the old one had. The rest is filled with '0'
    // digits so that no byte after it moves and the signature's byte ranges still describe the
    // file: 6 digits in a space of 10 get 4 zeros.
    EXPECT_LE(hex.size(), close - open);
    bytes.replace(open, close - open, hex + std::string(close - open - hex.size(), '0'));
    return bytes;
}

// Fixture for the tests of the host. Its methods use fixed file names under `files`, so a test has
// one signing identity at a time, and a second call of WriteSigningIdentity would replace it.
struct Pdfhost : CApplication {
    /// A root, and a signer's key and certificate below it, made with openssl: root.pem, signer.key, signer.pem.
    void WriteSigningIdentity() const
    {
        const auto ssl = [](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), "openssl");
            CommandOutput(arguments);
        };
        // The root signs itself. It is marked as an authority that may sign certificates, which a
        // chain check asks of an issuer. The option -nodes leaves the key without a passphrase, so
        // nothing prompts during a test.
        ssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=Host Root", "-keyout",
             files / "root.key", "-out", files / "root.pem", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign"});
        // This makes only the signer's key and a request; the certificate comes from the root's
        // signature below.
        ssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Host Signer", "-keyout", files / "signer.key",
             "-out", files / "signer.csr"});
        // The extensions come from the section "s" of this file, which the next command names, so
        // the file has to exist before that command runs. They say that the signer is no authority
        // and that its key may make digital signatures.
        files.Write("ext.cnf", "[s]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n");
        ssl({"x509", "-req", "-in", files / "signer.csr", "-CA", files / "root.pem", "-CAkey", files / "root.key",
             "-CAcreateserial", "-days", "30", "-extfile", files / "ext.cnf", "-extensions", "s", "-out",
             files / "signer.pem"});
    }

    /// Signs, certifying at `level` unless it is empty, and answers the exit code and what the host said.
    TCommandResult Sign(const std::string& source, const std::string& target, const std::string& level = "") const
    {
        // Needs the files of WriteSigningIdentity. An empty level gives an ordinary approval
        // signature; a level such as "2" adds --certify 2 and makes it a certification that limits
        // later changes.
        std::vector<std::string> arguments = {
            "sign", source, target, "--key", files / "signer.key", "--cert", files / "signer.pem"};
        if (!level.empty())
            arguments.insert(arguments.end(), {"--certify", level});
        return Run(arguments);
    }

    /// Runs the host after the shell commands in `setUp`, and checks that it leaves no cache directory.
    TCommandResult Run(std::vector<std::string> arguments, const std::string& setUp = ":") const
    {
        // Must outlive the run: the host gets it as TMPDIR, and the check afterwards reads what is
        // left in it.
        const CTempDir temp;
        // After sh -c and the script, the next argument becomes $0 and the rest $@, so the host's
        // arguments pass through without being split or expanded. Because of exec the host takes
        // over the shell's process: limits and exported variables from `setUp` apply to it, and $$
        // in `setUp` is its process number. For the set-up "ulimit -f 2" the shell runs: ulimit -f
        // 2; exec "$0" "$@".
        arguments.insert(arguments.begin(), {"env", "TMPDIR=" + temp.Path(), "sh", "-c", setUp + "; exec \"$0\" \"$@\"",
                                             Program("pdfhost")});
        const TCommandResult result = RunCommand(arguments);
        // This runs after failing and interrupted runs too, so the host has to clear its temporary
        // files on those paths as well.
        EXPECT_THAT(temp.Entries(), ElementsAre());
        return result;
    }
};

// Page ranges may reach past the end: 2-9 of a document of three pages gives pages 2 and 3. In the
// name pattern only %d stands for the page number; %s is ordinary text, as the list of files
// shows.
TEST_F(Pdfhost, RendersTheAskedPagesInBothFormats)
{
    const std::string path = WriteLetters("ABC");
    EXPECT_EQ(Run({"render", path, files / "%s-%d.png", "--pages", "2-9"}).exitCode, 0);
    EXPECT_EQ(Run({"render", path, files / "p.ppm", "--pages", "3", "--dpi", "72"}).exitCode, 0);
    EXPECT_THAT(files.Entries(), ElementsAre("%s-2.png", "%s-3.png", "ABC.pdf", "p.ppm"));
    // At 72 dots to the inch one point is one pixel, the scale at which the result is compared
    // with Draw. Page 3 on the command line is index 2 for PageAt.
    EXPECT_EQ(CPicture::FromPnm(ReadFile(files / "p.ppm")), Draw(*PageAt(Open(path), 2)));
    const char* size = "import sys, PIL.Image as i; print(i.open(sys.argv[1]).size)";
    // The default is 150 dots to the inch, and a page of letters is 300 by 100 points: 300 * 150 /
    // 72 is 625, and 100 * 150 / 72 is 208.33, which is rounded up to 209.
    EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c", size, files / "%s-2.png"}), "(625, 209)\n");
}

TEST_F(Pdfhost, AndTheReadmesProgramLayThePageOnPaperOnlyAfterItsBlendModes)
{
    // Each mode paints a strip over grey at the top and over nothing below, where it must show its own colour.
    std::string content = "0.5 g 0 50 100 50 re f ", resources = "/ExtGState <<";
    const struct {
        const char* mode;
        const char* color;
    } strips[] = {{"Screen", "1 0 0"},    {"Difference", "0 1 0"}, {"Color", "0 0 1"},       {"Luminosity", "1 1 0"},
                  {"Exclusion", "0 1 1"}, {"Multiply", "1 0 1"},   {"Normal", "0.2 0.4 0.6"}};
    // Lays seven strips of 10 points side by side, each from the bottom of the page to the top of
    // the grey half. The second one, for example, reads: /Difference gs 0 1 0 rg 10 0 10 100 re f.
    // Each mode also gets an opacity of 0.8, so a backdrop that enters too early would tint the
    // lower halves.
    for (int x = 0; const auto& [mode, color] : strips) {
        content += "/" + std::string(mode) + " gs " + color + " rg " + std::to_string(10 * x++) + " 0 10 100 re f ";
        resources += " /" + std::string(mode) + " << /BM /" + mode + " /ca 0.8 >>";
    }
    CPdfBuilder pdf;
    pdf.AddPage(content, resources + " >>");
    const std::string path = files.Write("blend.pdf", pdf.Build());
    // The picture by pdftoppm is the reference for both programs, so a mistake that the host and
    // the example share still shows.
    const CPicture theirs = DrawWithPdftoppm(ReadFile(path));

    ASSERT_EQ(Run({"render", path, files / "page.ppm", "--dpi", "72"}).exitCode, 0);
    // Edges are left out because two renderers smooth them differently; elsewhere a difference of
    // 2 is allowed for rounding.
    EXPECT_LE(MaxDifferenceOffEdges(CPicture::FromPnm(ReadFile(files / "page.ppm")), theirs), 2);
    EXPECT_LE(MaxDifferenceOffEdges(CPicture::FromPnm(CommandOutput({Program("first_page"), path})), theirs), 2);
}

TEST_F(Pdfhost, ListsMetadataAndBookmarksWithoutControlCharacters)
{
    CPdfBuilder pdf;
    // The title is UTF-16 with its byte order mark, and holds an escape character and the letter
    // c. The host prints a space in place of the escape, so the line expected below has five
    // spaces before the c: four for the depth and one for that character.
    const int child = pdf.Add("<< /Title (\\376\\377\\000\\033\\000c) /Dest [" + Ref(pdf.AddPage("")) + " /Fit] >>");
    // The destination names a place that is not defined, so this entry is listed without a page,
    // while its child has one.
    const int item = pdf.Add("<< /Title (Act) /Dest /nowhere /First " + Ref(child) + " >>");
    pdf.AddCatalogEntries("/Outlines " + Ref(pdf.Add("<< /First " + Ref(item) + " >>")));
    pdf.AddTrailerEntries("/Info " + Ref(pdf.Add("<< /Title (A\\nplay) >>")));
    EXPECT_THAT(Run({"info", files.Write("in.pdf", pdf.Build())}).output,
                testing::AllOf(HasSubstr(" A play\n"), HasSubstr("Outline:\n  Act\n     c (page 1)\n")));
}

// Each annotation is one line of four fields set apart by tabs: page, kind, rectangle and
// contents. A line break in the contents becomes a space, so that one annotation stays one line,
// and empty contents still leave their tab.
TEST_F(Pdfhost, ListsTheAnnotationsOfTheAskedPages)
{
    CPdfBuilder pdf;
    const int note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [10 20 30 40] /Contents (Two\\nlines) >>");
    // The second annotation stands directly in the array instead of being an object of its own,
    // and its subtype is listed as Unknown. Both have to appear, in the order of the array.
    pdf.AddPage("", "", "/Annots [" + Ref(note) + " << /Subtype /Screen /Rect [1 2 3 4] >>]");
    pdf.AddPage("", "", "/Annots [<< /Subtype /Link /Rect [0 0 5 5] >>]");
    const std::string path = files.Write("in.pdf", pdf.Build());
    EXPECT_EQ(Run({"annotations", path, "--pages", "1"}).output,
              "1\tText\t10 20 30 40\tTwo lines\n1\tUnknown\t1 2 3 4\t\n");
    EXPECT_EQ(Run({"annotations", path, "--pages", "2-9"}).output, "2\tLink\t0 0 5 5\t\n");
    // The first page holds two annotations and the second one. The figure looked for is the count
    // on the line of the first page.
    EXPECT_THAT(Run({"info", path}).output, HasSubstr("pt, 2 annotations\n"));
}

// The form feed follows every page, an empty one too, so a reader can count pages. The three pages
// give "One line\nBelow\n\f", then "\f", then "Third\n\f".
TEST_F(Pdfhost, PrintsTheTextOfTheAskedPagesWithAFormFeedAfterEach)
{
    const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    CPdfBuilder pdf;
    const std::string box = "/MediaBox [0 0 612 792]";
    pdf.AddPage("BT /F1 12 Tf 72 700 Td (One line) Tj ET BT /F1 10 Tf 72 600 Td (Below) Tj ET", font, box);
    pdf.AddPage("");
    // The move by -2000 puts the second text far below the page's box, and it must not be printed.
    pdf.AddPage("BT /F1 12 Tf 72 700 Td (Third) Tj 0 -2000 Td (Off the page) Tj ET", font, box);
    const std::string path = files.Write("in.pdf", pdf.Build());
    EXPECT_EQ(Run({"text", path}).output, "One line\nBelow\n\f\fThird\n\f");
    EXPECT_EQ(Run({"text", path, "--pages", "2-3"}).output, "\fThird\n\f");
}

TEST_F(Pdfhost, ExportsThePagesAsAViewerShowsThemWithoutTheLayersThatAreOff)
{
    CPdfBuilder pdf;
    const int layer = pdf.Add("<< /Type /OCG /Name (Draft) >>");
    pdf.AddCatalogEntries("/OCProperties << /OCGs [" + Ref(layer) + "] /D << /OFF [" + Ref(layer) + "] >> >>");
    // The blue square stands inside the marked content of the layer that is off, the red one
    // outside it. The red square is there to show that the page was exported at all.
    pdf.AddPage("/OC /L0 BDC 0 0 1 rg 0 0 50 50 re f EMC 1 0 0 rg 50 50 50 50 re f",
                "/Properties << /L0 " + Ref(layer) + " >>");
    const std::string path = files.Write("layers.pdf", pdf.Build());
    ASSERT_EQ(Run({"xps", path, files / "out.xps"}).exitCode, 0);
    const std::string page = CommandOutput({"unzip", "-p", files / "out.xps", "Documents/1/Pages/1.fpage"});
    // Colours in the markup put the opacity first: FF and then FF0000 is opaque red, and FF0000FF
    // is opaque blue.
    EXPECT_THAT(page, HasSubstr("Fill=\"#FFFF0000\""));
    EXPECT_THAT(page, testing::Not(HasSubstr("#FF0000FF")));
}

TEST_F(Pdfhost, ExportsAPageTooLargeToDrawWhereMarkupShowsIt)
{
    // 100 inches a side: 2.25 * 10^8 pixels at 150 to the inch, more than the render verb draws.
    CPdfBuilder pdf;
    pdf.AddPage("1 0 0 rg 0 0 7200 7200 re f 0 0 1 RG 10 w 0 0 m 7200 7200 l S", "", "/MediaBox [0 0 7200 7200]");
    const std::string path = files.Write("poster.pdf", pdf.Build());
    // The refused render shows that this page really is beyond what can be drawn, so the export
    // below cannot have passed by drawing it as one picture.
    EXPECT_EQ(Run({"render", path, files / "%d.ppm"}).exitCode, 1);
    const TCommandResult exported = Run({"xps", path, files / "poster.xps"});
    ASSERT_EQ(exported.exitCode, 0) << exported.errors;
    const std::string page = CommandOutput({"unzip", "-p", files / "poster.xps", "Documents/1/Pages/1.fpage"});
    // The markup counts 96 units to the inch: 7200 points are 100 inches, hence 9600. The stroke
    // found below shows that the line was kept as a path.
    EXPECT_THAT(page, HasSubstr("Width=\"9600.00\""));
    EXPECT_THAT(page, HasSubstr("Stroke=\"#FF0000FF\""));
}

TEST_F(Pdfhost, StartsWithoutTheLibrariesThatOnlySomeDocumentsNeed)
{
    // The loader names every library that it maps. These wait for a signature, a font lookup, a JPEG 2000 image, XML,
    // a barcode or text.
    const TCommandResult result = Run({"info", WriteLetters("A")}, "export LD_DEBUG=files");
    ASSERT_EQ(result.exitCode, 0);
    // Shows that the loader did write its list to the error output. Without this check an empty
    // list would satisfy all the checks for absent libraries.
    ASSERT_THAT(result.errors, HasSubstr("libc.so"));
    for (const char* library : {"libcrypto", "libfontconfig", "libicuuc", "libopenjp2", "libxml2", "libZXing"})
        EXPECT_THAT(result.errors, testing::Not(HasSubstr(library))) << library;
}

// Source and target are the same file, so the host has to have read all it needs before it
// replaces it.
TEST_F(Pdfhost, SavesWithEveryOptionAtOnce)
{
    const std::string path = WriteLetters("AB");
    EXPECT_EQ(Run({"save", path, path, "--rotate", "-90", "--optimize", "--new-password", "sesame"}).errors, "");
    EXPECT_EQ(LettersOf(path, "sesame"), "AB");
    // The page was 300 by 100 points; the quarter turn shows it as 100 x 300.
    EXPECT_THAT(Run({"info", path, "--password", "sesame"}).output,
                testing::AllOf(HasSubstr("AES, 256 bits"), HasSubstr("100 x 300 pt")));
    EXPECT_THAT(Run({"info", path, "--password", "barley"}).errors, HasSubstr("wrong password"));
}

/// Prints each number of the page's /Nums and of its content's property list that pikepdf reads otherwise than the
/// text in the arguments: an integer as that integer, a real as the double nearest to it.
constexpr std::string_view kReadNumbers = R"(
import decimal, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
marked = [o for o, op in pikepdf.parse_content_stream(page) if op == pikepdf.Operator("BDC")]
for where, values in (("object", page.obj.Nums), ("content", marked[0][1].Nums)):
    for text, value in zip(sys.argv[2:], list(values), strict=True):
        kept = int(value) == int(text) if "." not in text else float(value) == float(text)
        if not kept or isinstance(value, decimal.Decimal) != ("." in text):
            print(where, text, repr(value))
)";

// A number passes when pikepdf reads it back as the same integer, or as the same double for a
// real. 9007199254740993, which is 2^53 + 1, is the telling case: a double cannot hold it, so a
// save that went through a double would write 9007199254740992.
TEST_F(Pdfhost, SavesEveryIntegerOf64BitsAndEveryRealAsTheNumberThatWasRead)
{
    // The referee is optional on a build machine, so the test is skipped, not failed, where Python
    // cannot import it.
    if (RunCommand({"/usr/bin/python3", "-c", "import pikepdf"}).exitCode != 0)
        GTEST_SKIP() << "pikepdf is missing";
    // Neighbours of 2^31, 2^53 and 2^63, and reals that whole part plus fraction / 10^k rounds to another double.
    const std::vector<std::string> numbers = {"2147483647",
                                              "2147483648",
                                              "-2147483648",
                                              "-2147483649",
                                              "9007199254740992",
                                              "9007199254740993",
                                              "9007199254740994",
                                              "-9007199254740993",
                                              "9223372036854775806",
                                              "9223372036854775807",
                                              "-9223372036854775807",
                                              "-9223372036854775808",
                                              "1.6525",
                                              "-1.0131",
                                              "36.0695",
                                              "0.30000000000000004",
                                              "123456.789012345678"};
    std::string list;
    for (const std::string& number : numbers)
        list += number + " ";
    CPdfBuilder pdf;
    // The same list stands in the content stream and in the page's dictionary, because the two are
    // read and written by different means and each could lose digits by itself.
    pdf.AddPage("/Span << /Nums [" + list + "] >> BDC 0 0 10 10 re f EMC", "",
                "/MediaBox [0 0 100 100] /Nums [" + list + "]");
    const std::string source = files.Write("numbers.pdf", pdf.Build());
    // Three ways to write the file: a plain save, for which no option is passed, an optimised one
    // and one that rewrites the content. Each target replaces the one before it.
    for (const char* option : {"", "--optimize", "--rewrite-content"}) {
        const std::string target = files / "saved.pdf";
        std::vector<std::string> arguments = {"save", source, target};
        if (*option != '\0')
            arguments.emplace_back(option);
        ASSERT_EQ(Run(arguments).errors, "") << option;
        // The script takes the saved file as its first argument and the original texts of the
        // numbers after it, in the order of the list. It prints just the numbers that differ, so
        // empty output means success.
        std::vector<std::string> read = {"/usr/bin/python3", "-c", std::string(kReadNumbers), target};
        read.insert(read.end(), numbers.begin(), numbers.end());
        EXPECT_EQ(CommandOutput(read), "") << option;
    }
}

TEST_F(Pdfhost, ASaveThatCannotBeWrittenSaysWhy)
{
    // The catalog asks for rendering and the form has an XFA template, so the pages count as drawn
    // from the XFA. That makes the options that need a full rewrite impossible.
    CPdfBuilder drawn;
    const int xfa = drawn.AddStream("", R"(<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/"/>)");
    drawn.AddPage("", "", "/MediaBox [0 0 100 100]");
    drawn.AddCatalogEntries("/NeedsRendering true /AcroForm << /Fields [] /XFA [(template) " + Ref(xfa) + "] >>");
    const std::string form = files.Write("drawn.pdf", drawn.Build());

    CPdfBuilder pages;
    pages.AddTextPage("A");
    pages.AddTextPage("B");
    const std::string whole = pages.Build();
    // One file ends after the catalog and its page tree, before the pages; the other after the first page.
    const auto cutAfter = [&](std::string_view text, const std::string& name) {
        // Keeps everything up to the end of the object in which `text` stands. The cross-reference
        // and the trailer stand at the end of a file and are cut off with the rest, so the host
        // has to work from the objects that remain.
        const size_t cut = whole.find("endobj", whole.find(text)) + std::string_view("endobj").size();
        return files.Write(name, whole.substr(0, cut));
    };
    const std::string shortened = cutAfter("/Kids", "short.pdf");
    // The space after /Page matters: without it the search would stop at /Pages, the page tree,
    // and the cut would fall one object too early.
    const std::string onePage = cutAfter("/Type /Page ", "one page.pdf");
    // Whole files: one's catalog names a page tree that it lacks, the other's page 2 stands under another number.
    const std::string noTree = files.Write("no tree.pdf", Replaced(whole, "/Pages 2 0 R", "/Pages 9 0 R"));
    // Old and new text have the same length, so no offset in the cross-reference moves. The entry
    // for object 6 now points to a place where object 8 stands.
    const std::string noPage = files.Write("no page.pdf", Replaced(whole, "6 0 obj", "8 0 obj"));

    // The reasons tell two faults apart. A file that was cut is said to end early, while one that
    // is whole but names an absent object gets that object's number. The checks below also demand
    // that the general message does not appear.
    const struct {
        std::string source;
        std::vector<std::string> options;
        std::string reason;
    } cases[] = {
        {form, {"--optimize"}, "drawn from its XFA, and a save may write only the XFA, not an optimised copy"},
        {form, {"--new-password", "rye"}, "not a copy under a new password"},
        {shortened, {}, "is missing or damaged: the file may end early"},
        {shortened, {"--optimize"}, "is missing or damaged: the file may end early"},
        {onePage, {"--rewrite-content"}, "the page's object 6 is missing: the file may end early"},
        {noTree, {"--optimize"}, "object 9, which the document needs, is missing or damaged"},
        {noTree, {"--optimize", "--max-dpi", "72"}, "object 9, which the document needs, is missing or damaged"},
        {noPage, {"--optimize"}, "object 6, which the document needs, is missing or damaged"},
        {noPage, {"--rewrite-content"}, "the page's object 6 is missing"},
    };
    for (const auto& [source, options, reason] : cases) {
        std::vector<std::string> arguments = {"save", source, files / "saved.pdf"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const TCommandResult result = Run(arguments);
        EXPECT_NE(result.exitCode, 0) << source;
        EXPECT_THAT(result.errors, HasSubstr(reason)) << source;
        EXPECT_THAT(result.errors, testing::Not(HasSubstr("damaged or not supported"))) << source;
        // The target's name is the same for all cases, so a file left behind by one would show in
        // the cases after it too.
        EXPECT_FALSE(std::filesystem::exists(files / "saved.pdf")) << source;
    }
}

TEST_F(Pdfhost, RunsTheOpenScriptsBeforeTheGivenOneAndPrintsTheConsoleAndTheAlerts)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    // Inside a PDF string the parentheses are escaped with a backslash. The raw string literal
    // passes those backslashes on to the PDF as they are.
    const int next = pdf.Add(R"(<< /S /JavaScript /JS (console.println\("then " + event.name\)) >>)");
    // /Next chains the second script to the first, so the alert has to come before "then Open".
    // The doubled backslash becomes a single one in the PDF string, JavaScript then reads a line
    // break, and the host prints that as a space.
    pdf.AddCatalogEntries(R"(/OpenAction << /S /JavaScript /JS (app.alert\("Hello\\nthere"\)) /Next )" + Ref(next) +
                          " >>");
    const std::string path = files.Write("in.pdf", pdf.Build());
    const TCommandResult result = Run({"script", path, "console.println(1 + 2); 6 * 7"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    // The order is the point: the document's open scripts first, then the given script's console
    // line, 3, and last the value that the script leaves, 42.
    EXPECT_THAT(result.output, testing::EndsWith("alert: Hello there\nthen Open\n3\n42\n"));

    // A script that does not run to its end says why, and the host fails.
    const struct {
        std::string script, line;
    } failures[] = {
        {"x.y", "JS Error: line 1: ReferenceError: identifier 'x' undefined\n"},
        {"var = ;", "JS Error: line 1: SyntaxError: invalid variable declaration\n"},
        {"function f() {\n  return null.x;\n}\nf();",
         "JS Error: line 2: TypeError: cannot read property 'x' of null\n"},
        // The value that the script leaves cannot be printed.
        {"({toString: function () { throw new Error('no text'); }})", "JS Error: Error: no text\n"},
    };
    for (const auto& [script, line] : failures) {
        const TCommandResult failed = Run({"script", path, script});
        EXPECT_EQ(failed.exitCode, 1) << script;
        EXPECT_THAT(failed.errors, HasSubstr("the script did not run to its end")) << script;
        // Just the end of the output is compared, because the document's open scripts run and
        // print before each of these scripts.
        EXPECT_THAT(failed.output, testing::EndsWith(line)) << script;
    }

    // The first interrupt stops a script that would run to its time limit, also while the text of what it threw is
    // read: a stop is no script error.
    for (const std::string script : {"while (true) {}", "throw {toString: function () { while (true) {} }};"}) {
        // In a background subshell $$ is still the process number of the outer shell, which exec
        // turns into the host, so the signal reaches the host after one second. The trailing colon
        // is needed because Run adds a semicolon, and "&;" is a syntax error in the shell.
        const TCommandResult interrupted = Run({"script", path, script}, "(sleep 1; kill -INT $$) & :");
        EXPECT_EQ(interrupted.exitCode, 1) << script;
        EXPECT_THAT(interrupted.output, testing::EndsWith("Stopped: the scripts were cancelled.\n")) << script;
    }

    // The host fails too when only the document's own open scripts were stopped.
    for (const std::string script : {"var s = 'x'; while \\(true\\) s += s;",
                                     "throw {toString: function \\(\\) { var s = 'x'; while \\(true\\) s += s; }};"}) {
        // The string doubles in each round, so the loop reaches the memory limit after some 28
        // rounds. The second script does the same while its thrown value is turned into text,
        // which must count as a stop and not as a script error.
        CPdfBuilder greedy;
        greedy.AddPage("");
        greedy.AddCatalogEntries("/OpenAction << /S /JavaScript /JS (" + script + ") >>");
        // No script is given, so the document's own open script is all that runs, and the whole
        // output is known and can be compared.
        const TCommandResult open = Run({"script", files.Write("greedy.pdf", greedy.Build())});
        EXPECT_EQ(open.exitCode, 1) << script;
        EXPECT_EQ(open.output, "Stopped: a script ran past its memory limit of 256 MB.\n") << script;
        EXPECT_THAT(open.errors, HasSubstr("the document's scripts were stopped")) << script;
    }
}

TEST_F(Pdfhost, RunsScriptsOnAnXfaForm)
{
    CPdfBuilder pdf;
    // The field "who" and the data element of the same name both stand below form1. That common
    // path is what brings "Ann" into the field.
    const int templatePacket = pdf.AddStream("", R"(<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/">)"
                                                 R"(<subform name="form1"><field name="who"/></subform></template>)");
    const int datasets = pdf.AddStream("", R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">)"
                                           R"(<xfa:data><form1><who>Ann</who></form1></xfa:data></xfa:datasets>)");
    pdf.AddPage("");
    pdf.AddCatalogEntries("/AcroForm << /Fields [] /XFA [(template) " + Ref(templatePacket) + " (datasets) " +
                          Ref(datasets) + "] >>");
    const std::string path = files.Write("xfa.pdf", pdf.Build());
    const TCommandResult javaScript =
        Run({"script", path, "xfa.host.messageBox('who: ' + xfa.form.form1.who.rawValue); app.alert('bye'); 2 * 3"});
    EXPECT_EQ(javaScript.errors, "");
    // On an XFA form the value of 2 * 3 is printed with six decimals, unlike the plain 42 on a
    // form without XFA.
    EXPECT_EQ(javaScript.output, "alert: who: Ann\nalert: bye\n6.000000\n");
    // FormCalc uses the field itself in an expression and gets its value, without the rawValue
    // that the JavaScript above needs.
    const TCommandResult formCalc = Run({"script", path, "--formcalc", R"(Concat(xfa.form.form1.who, "!"))"});
    EXPECT_EQ(formCalc.errors, "");
    EXPECT_EQ(formCalc.output, "Ann!\n");
    const TCommandResult failed = Run({"script", path, "--formcalc", "var x = 1\nx.y.z"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.output, "FormCalc Error: line 2: x is not an object, so x.y names nothing\n");

    // JavaScript that does not run to its end says why, and the host fails, as for a form without XFA.
    const struct {
        std::string script, line;
    } failures[] = {
        {"xfa.host.foo()",
         "JS Error: line 1: Error: JavaScript (PDF) error code -989: hostPseudoModel.foo: the script asks "
         "for something that is not supported\n"},
        {"xfa.form.form1.who.rawValue = 'Bo';\nnull.x",
         "JS Error: line 2: TypeError: cannot read property 'x' of null\n"},
        {"var = ;", "JS Error: line 1: SyntaxError: invalid variable declaration\n"},
        {"throw {toString: function () { var s = 'x'; while (true) s += s; }};",
         "Stopped: a script ran past its memory limit of 256 MB.\n"},
    };
    for (const auto& [script, line] : failures) {
        const TCommandResult stopped = Run({"script", path, script});
        EXPECT_EQ(stopped.exitCode, 1) << script;
        EXPECT_THAT(stopped.errors, HasSubstr("the script did not run to its end")) << script;
        // The whole output is compared, unlike in the test without XFA, since this document has no
        // open script that would print first.
        EXPECT_EQ(stopped.output, line) << script;
    }
}

// A signer's certificate is judged now, unless a verified time stamp gives the time: the time that the signer wrote
// turns neither a key that lapsed long ago nor one not yet valid into a trusted one. The signer is the subject of the
// certificate; the name in the dictionary is only what the signer calls itself.
TEST_F(Pdfhost, VerifiesTheSignerByItsCertificateNow)
{
    // The keys live in a folder of their own, apart from `files`, and are made anew for this test.
    CTempDir pki;
    CommandOutput({"python3", SourcePath("tests/signatures/make_pki.py"), pki.Path(), "http://127.0.0.1:8765"});
    const std::time_t inThreeYears = std::time(nullptr) + 3 * 365 * 86400;
    char future[32];
    // Writes the time in the form of a PDF date, such as D:20300102030405Z, in UTC as the final Z
    // says. It takes 17 characters, so the buffer has room to spare.
    std::strftime(future, sizeof future, "D:%Y%m%d%H%M%SZ", std::gmtime(&inThreeYears));
    const struct {
        std::string signer, issuer, root, signingTime, verdict;
    } cases[] = {
        {"leaf", "intermediate", "root", "D:20240101120000Z", "\tvalid, value verified, certificate trusted"},
        // The host does not check revocation, and says so: a revoked signer is no more trusted than that.
        {"revoked-leaf", "intermediate", "root", "D:20240101120000Z", "\tvalid, value verified, certificate trusted"},
        {"lapsed-leaf", "old-root", "old-root", "D:20010101120000Z",
         "\tnot trusted, value verified, certificate expired or not yet valid"},
        {"future-leaf", "intermediate", "root", future,
         "\tnot trusted, value verified, certificate expired or not yet valid"},
    };
    for (const auto& row : cases) {
        // The signature comes from openssl and not from the host, so the host's verifier is not
        // merely tested against its own signer.
        const std::string path =
            files.Write("signed.pdf", SignedByOpenssl(pki / (row.signer + ".pem"), pki / (row.issuer + ".pem"),
                                                      "/Name (Bob Boss, CFO) /M (" + row.signingTime + ")"));
        const TCommandResult result = Run({"verify", path, "--trust", pki / (row.root + ".pem")});
        // The exit code is 0 for an untrusted signer too: the verdict stands in the printed line,
        // and a failing code would mean that the check could not be made.
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_THAT(result.output, HasSubstr(row.verdict)) << row.signer;
        // The name outside the brackets is the certificate's subject; the one from the signature
        // dictionary appears only as what the signer calls itself.
        EXPECT_THAT(result.output,
                    HasSubstr("signed by O=Test PKI, CN=" + row.signer + " (calls itself Bob Boss, CFO), judged at "))
            << row.signer;
        EXPECT_THAT(result.output, HasSubstr(" UTC (now), revocation not checked\n")) << row.signer;
    }
}

// Revocation data that the file carries needs no network, so the host, which fetches none, reads it all the same: a
// revocation list or an OCSP response from the issuer that revokes the signer makes it untrusted, and one that says
// good checks its revocation where the root's list vouches for the intermediate as well.
TEST_F(Pdfhost, ReadsTheRevocationDataThatTheFileCarries)
{
    CTempDir pki;
    CommandOutput({"python3", SourcePath("tests/signatures/make_pki.py"), pki.Path(), "http://127.0.0.1:8765"});
    const std::string leaf = pki / "leaf.pem", intermediate = pki / "intermediate.pem";
    // The file is signed once. Each case adds its own revocation data to these same bytes, so the
    // verdicts differ through that data alone.
    const std::string bytes = SignedByOpenssl(leaf, intermediate, "");
    const std::string rootList = ReadFile(pki / "root.crl");
    // The last argument of OcspResponseOf decides what the response says: left out, it revokes the
    // leaf; false says good. A good response for the leaf alone is not enough for "checked", since
    // nothing then speaks for the intermediate.
    const struct {
        std::string_view label;
        std::vector<std::string> crls, ocsps;
        std::string verdict;
        std::string revocation = "";  ///< what the line ends with, where it says
    } cases[] = {
        {"a list that revokes it",
         {CrlOf(intermediate, {{leaf}})},
         {},
         "\tnot trusted, value verified, certificate revoked"},
        {"an OCSP response that revokes it",
         {},
         {OcspResponseOf({leaf, intermediate, intermediate})},
         "\tnot trusted, value verified, certificate revoked"},
        {"an OCSP response that says good",
         {},
         {OcspResponseOf({leaf, intermediate, intermediate, false})},
         "\tvalid, value verified, certificate trusted",
         ", revocation not checked\n"},
        {"an OCSP response that says good, and the root's list",
         {rootList},
         {OcspResponseOf({leaf, intermediate, intermediate, false})},
         "\tvalid, value verified, certificate trusted",
         ", revocation checked\n"},
    };
    for (const auto& row : cases) {
        const std::string path = files.Write("stored.pdf", WithSecurityStore(bytes, {}, row.crls, row.ocsps));
        const TCommandResult result = Run({"verify", path, "--trust", pki / "root.pem"});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_THAT(result.output, HasSubstr(row.verdict)) << row.label;
        EXPECT_THAT(result.output, HasSubstr(row.revocation)) << row.label;
    }
}

// A key whose signatures the library cannot make or would not trust is refused, with the key named as the fault.
TEST_F(Pdfhost, RefusesASigningKeyThatTheLibraryCannotUse)
{
    WriteSigningIdentity();
    CPdfBuilder pdf;
    pdf.AddTextPage("Pay Alice 10 EUR");
    const std::string source = files.Write("in.pdf", pdf.Build());
    // Each message continues the text "the key in", the path and a space, which the check below
    // puts together. The first key signs whole messages, the second is too short for the value
    // that it would have to hold.
    const struct {
        std::vector<std::string> key;
        std::string message;
    } cases[] = {
        {{"-algorithm", "ED25519"}, "is of a kind that signs messages, not digests"},
        {{"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:512"}, "is RSA of 512 bits, too short to hold"},
    };
    for (const auto& row : cases) {
        // The key gets a self-signed certificate of its own, so key and certificate belong
        // together and the kind or length of the key is the one thing left to refuse.
        std::vector<std::string> generate = {"openssl", "genpkey", "-out", files / "odd.key"};
        generate.insert(generate.end(), row.key.begin(), row.key.end());
        CommandOutput(generate);
        CommandOutput({"openssl", "req", "-new", "-x509", "-key", files / "odd.key", "-subj", "/CN=Odd", "-out",
                       files / "odd.pem"});
        const TCommandResult result =
            Run({"sign", source, files / "out.pdf", "--key", files / "odd.key", "--cert", files / "odd.pem"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.errors, HasSubstr("the key in " + files / "odd.key" + " " + row.message));
        EXPECT_FALSE(std::filesystem::exists(files / "out.pdf"));
    }
}

// A signature time stamp from a trusted authority gives the time at which the signer is judged; one whose authority is
// not trusted gives none, and the line says why.
TEST_F(Pdfhost, JudgesATimeStampedSignerAtTheTimeOfAVerifiedToken)
{
    WriteSigningIdentity();
    // Has to live until the signing below is done, because the host asks it for the time stamp
    // during that run. Its folder also supplies the authority's certificate and key.
    const CLoopbackAuthority authority;
    CPdfBuilder pdf;
    pdf.AddTextPage("Pay Alice 10 EUR");
    const std::string source = files.Write("in.pdf", pdf.Build()), stamped = files / "stamped.pdf";
    const TCommandResult signedResult = Run({"sign", source, stamped, "--key", files / "signer.key", "--cert",
                                             files / "signer.pem", "--tsa", authority.Url("/stamp")});
    ASSERT_EQ(signedResult.exitCode, 0) << signedResult.errors;
    // Certificates in PEM form can simply be joined, so this one file trusts the signer's root and
    // the time stamp authority. The runs with root.pem alone leave the authority untrusted.
    const std::string both =
        files.Write("both.pem", ReadFile(files / "root.pem") + ReadFile(authority.Folder() / "cert.pem"));
    const std::string unbound =
        files.Write("unbound.pdf", WithUnboundTimeStamp(ReadFile(stamped), authority.Folder() / "key.pem"));
    // The verdict is the same in all cases, because the signer's certificate is valid now as well.
    // What changes is the time at which it is judged: the token's own time if the token holds,
    // else the present with the reason for refusing the token.
    const struct {
        std::string file, roots, verdict, time;
    } cases[] = {
        {stamped, both, "\tvalid, value verified, certificate trusted", " UTC (time stamp), revocation not checked\n"},
        {stamped, files / "root.pem", "\tvalid, value verified, certificate trusted",
         " UTC (now), time stamp refused: authority's "},
        // The authority's chain stands; the token does not name the certificate of the key that signed it.
        {unbound, both, "\tvalid, value verified, certificate trusted",
         " UTC (now), time stamp refused: token not bound to its authority's certificate, "},
    };
    for (const auto& row : cases) {
        const TCommandResult result = Run({"verify", row.file, "--trust", row.roots});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_THAT(result.output, HasSubstr(row.verdict)) << row.roots;
        EXPECT_THAT(result.output, HasSubstr(row.time)) << row.roots;
    }
}

// Saves of a form whose pages are drawn from its XFA write the XFA alone; a signing writes its signature with it.
TEST_F(Pdfhost, SignsAFormWhosePagesAreDrawnFromItsXfaOverTheWholeFile)
{
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 200 200]");
    // The smallest XFA packet: a root element with neither template nor data, so there is nothing
    // in it that a save could rely on.
    const int xdp = pdf.AddStream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>");
    pdf.AddCatalogEntries("/NeedsRendering true /AcroForm << /Fields [] /XFA " + Ref(xdp) + " >>");
    const std::string source = files.Write("dynamic.pdf", pdf.Build());
    WriteSigningIdentity();
    const TCommandResult signing = Sign(source, files / "signed.pdf");
    ASSERT_EQ(signing.exitCode, 0) << signing.errors;
    // An outside tool reads the result. The option -nocert leaves the certificate out of its
    // check, and "Total document signed" confirms that the byte ranges reach the end of the file.
    const std::string pdfsig = RunCommand({"pdfsig", "-nocert", files / "signed.pdf"}).output;
    EXPECT_THAT(pdfsig, HasSubstr("Signature is Valid"));
    EXPECT_THAT(pdfsig, HasSubstr("Total document signed"));
}

TEST_F(Pdfhost, RefusesToFillAFormWhosePagesAreDrawnFromAnXfaWithoutData)
{
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 200 200]");
    const int xdp = pdf.AddStream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>");
    // The form does have this field, so the refusal cannot come from an unknown name. A value set
    // in it would not show, because the pages are drawn from an XFA that has no data to take it.
    const int name = pdf.Add("<< /FT /Tx /T (name) >>");
    pdf.AddCatalogEntries("/NeedsRendering true /AcroForm << /Fields [" + Ref(name) + "] /XFA " + Ref(xdp) + " >>");
    const std::string source = files.Write("dynamic.pdf", pdf.Build());
    const TCommandResult filling = Run({"fill", source, files / "filled.pdf", "name=Bob"});
    EXPECT_EQ(filling.exitCode, 1);
    EXPECT_THAT(filling.errors, HasSubstr("a new field value would be lost"));
    EXPECT_THAT(files.Entries(), ElementsAre("dynamic.pdf"));
}

TEST_F(Pdfhost, FailsWithOneLineAndLeavesNoFile)
{
    const std::string path = WriteLetters("ABCDEFGH"), picture = files / "%d.ppm";
    // At 150 pixels to the inch, some 10^9 tiles of raster that the export would draw.
    CPdfBuilder pdf;
    // The user unit makes the side 14400 * 1000 points, or 200000 inches, which is 30 million
    // pixels at 150 to the inch. The Multiply mode keeps the export from writing the fill as plain
    // markup, which is how the other oversized page gets through.
    pdf.AddPage("/GS0 gs 1 0 0 rg 0 0 14400 14400 re f", "/ExtGState << /GS0 << /BM /Multiply >> >>",
                "/MediaBox [0 0 14400 14400] /UserUnit 1000");
    const std::string huge = files.Write("huge.pdf", pdf.Build());
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"info", files / "missing"}, "No such file"},
        {{"info", files.Write("text", "words")}, "not a PDF file"},
        {{"render", path, picture, "--dpi", "100000"}, "too large"},
        {{"render", huge, picture}, "the page is too large at this resolution; lower --dpi"},
        {{"xps", huge, files / "huge.xps"}, "the page is too large at this resolution"},
        {{"render", path, picture, "--pages", "9"}, "no page 9"},
        {{"render", path, picture}, "cannot write"},
        {{"save", path, files / "out.pdf"}, "cannot write"},
    };
    for (const auto& [arguments, message] : cases) {
        // The limit allows files of a kilobyte or two, so the last two cases fail in the middle of
        // writing. By default the system ends a process that passes this limit, so the exit code 1
        // and the message show that the host turns it into an ordinary error. The earlier cases
        // fail for their own reasons under the same limit.
        const TCommandResult result = Run(arguments, "ulimit -f 2");
        EXPECT_EQ(result.exitCode, 1) << message;
        EXPECT_THAT(result.errors, HasSubstr(message));
        EXPECT_EQ(std::ranges::count(result.errors, '\n'), 1);
    }
    // A range that runs backwards is a wrong command line and gives 2; failures in the work itself
    // give 1.
    EXPECT_EQ(Run({"render", path, picture, "--pages", "3-2"}).exitCode, 2);
    // Just the inputs are left: a picture or document that was begun and could not be finished has
    // been removed.
    EXPECT_THAT(files.Entries(), ElementsAre("ABCDEFGH.pdf", "huge.pdf", "text"));
}

// One changed byte anywhere that a signature covers makes it invalid, whether its signer is trusted or not.
TEST_F(Pdfhost, VerifiesASignatureWithAnyChangedSignedByteAsInvalid)
{
    WriteSigningIdentity();
    CPdfBuilder pdf;
    pdf.AddTextPage("Pay Alice 10 EUR");
    const std::string source = files.Write("in.pdf", pdf.Build());
    ASSERT_EQ(Sign(source, files / "signed.pdf").exitCode, 0);
    const std::string bytes = ReadFile(files / "signed.pdf");

    // Where the signature keeps its value, and in it the signer's modulus and the last byte that the key signed.
    const size_t rangeStart = bytes.rfind("/ByteRange [") + 12;
    std::istringstream stored(bytes.substr(rangeStart, bytes.find(']', rangeStart) - rangeStart));
    // The four numbers are start and length of the first signed range, then start and length of
    // the second. Between them lies the signature value, which cannot sign itself.
    size_t range[4] = {};
    stored >> range[0] >> range[1] >> range[2] >> range[3];
    // Takes the hex digits without their brackets. For the ranges 0 100 160 40 the gap is bytes
    // 100 to 159, with the brackets at both ends, and the digits are the 160 - 100 - 2 = 58 bytes
    // from 101 on.
    std::string contents = bytes.substr(range[1] + 1, range[2] - range[1] - 2);
    // openssl prints the modulus in capital letters, so the digits are brought to capitals before
    // the search. Only this copy changes, and its positions still match those in the file.
    std::ranges::transform(contents, contents.begin(), [](char c) { return char(std::toupper(c)); });
    const std::string modulus = CommandOutput({"openssl", "x509", "-noout", "-modulus", "-in", files / "signer.pem"});
    // The output reads "Modulus=", the digits and a line break; skipping 8 characters in front and
    // dropping 9 in all leaves the digits.
    const size_t key = contents.find(modulus.substr(8, modulus.size() - 9));
    ASSERT_NE(key, std::string::npos);
    // The value is DER: one tag byte, then a length byte whose low seven bits say how many length
    // bytes follow. 30 82 05 10 has two of them, holding 0x0510 or 1296, so the value ends after 2
    // * (2 + 2 + 1296) = 2600 digits. What follows is padding that no signature covers, and a
    // change there would prove nothing.
    const size_t lengthBytes = std::stoul(contents.substr(2, 2), nullptr, 16) & 0x7F;
    const size_t valueEnd = 2 * (2 + lengthBytes + std::stoul(contents.substr(4, 2 * lengthBytes), nullptr, 16));

    // Positions in the file, one for each part that a change could hit. The 6 is the length of "/M
    // (D:", so the second lands on the first digit of the year. The last two add the start of the
    // digits, range[1] + 1, to a place within them; key + 40 is 20 bytes into the modulus.
    const struct {
        const char* what;
        size_t at;
    } changes[] = {
        {"page text, in the first range", bytes.find("Alice")},
        {"signing time, in the second range", bytes.find("/M (D:", range[2]) + 6},
        {"signature value", range[1] + 1 + valueEnd - 1},
        {"signer's public key", range[1] + 1 + key + 40},
    };
    for (const auto& [what, at] : changes) {
        SCOPED_TRACE(what);
        ASSERT_LT(at, bytes.size());
        std::string changed = bytes;
        // Always a real change, and one that is still a hex digit, so the file stays readable and
        // the damage lies in the meaning and not in the syntax.
        changed[at] = changed[at] == '1' ? '2' : '1';
        const std::string path = files.Write("changed.pdf", changed);
        const TCommandResult verified = Run({"verify", path, "--trust", files / "root.pem"});
        EXPECT_THAT(verified.output, HasSubstr("\tinvalid, ")) << verified.output << verified.errors;

        const auto document = Open(path);
        // A changed certificate may make the validation throw. That is accepted here, because the
        // statuses below have to read Invalid in either case.
        try {
            document->ValidateSignaturesAsync(PDF::SignatureValidationTime::Current, false).Get();
        } catch (const PDF::Error&) {
        }
        ASSERT_EQ(document->Signatures().size(), 1u);
        EXPECT_EQ(document->Signatures()[0]->Status(), PDF::SignatureStatus::Invalid);
        EXPECT_EQ(document->SignaturesStatus(), PDF::SignatureStatus::Invalid);
    }
    // The counter-check: the file without a change is valid under the same root, so the verdicts
    // above come from the changed byte alone.
    EXPECT_THAT(Run({"verify", files / "signed.pdf", "--trust", files / "root.pem"}).output,
                HasSubstr("\tvalid, value verified, certificate trusted"));
}

TEST_F(Pdfhost, DoesOnlyWhatThePermissionsAllowAndKeepsThemUnderANewPassword)
{
    WriteSigningIdentity();
    const std::string plain = files.Write("plain.pdf", NameForm()), locked = files / "locked.pdf";
    // Two passwords: "user" opens the file with the rights listed here, "owner" opens it with all
    // of them. The metadata stays in the clear, which the last check looks for after a new
    // password.
    CommandOutput({"qpdf", "--encrypt", "user", "owner", "256", "--print=none", "--modify=none", "--annotate=n",
                   "--form=n", "--assemble=n", "--cleartext-metadata", "--", plain, locked});
    const std::string out = files / "out.pdf";
    // Each verb is paired with the words by which the refusal names the missing right. The change
    // of password has to stay last, because the checks after the loop read the file that the last
    // verb wrote.
    const std::pair<std::vector<std::string>, std::string> verbs[] = {
        {{"annotate", locked, out, "--add", "note", "10 10 30 30", "seen"}, "annotating"},
        {{"fill", locked, out, "name=Bob"}, "filling in its forms"},
        {{"edit", locked, out, "--type", "Dear "}, "changing it"},
        {{"sign", locked, out, "--key", files / "signer.key", "--cert", files / "signer.pem"}, "signing"},
        {{"save", locked, out, "--rotate", "90"}, "assembling its pages"},
        {{"save", locked, out, "--flatten"}, "changing it"},
        {{"save", locked, out, "--new-password", "mine"}, "changing its security"},
    };
    for (const auto& [arguments, right] : verbs) {
        SCOPED_TRACE(arguments[0] + " " + arguments.back());
        // The owner's run of the case before leaves this file, and the check that the user's run
        // writes nothing would find it.
        std::filesystem::remove(out);
        const auto run = [&](const std::string& password) {
            std::vector<std::string> withPassword = arguments;
            withPassword.insert(withPassword.end(), {"--password", password});
            return Run(withPassword);
        };
        const TCommandResult asUser = run("user");
        EXPECT_EQ(asUser.exitCode, 1);
        EXPECT_THAT(asUser.errors, HasSubstr("the document's permissions do not allow " + right));
        EXPECT_FALSE(std::filesystem::exists(out));
        const TCommandResult asOwner = run("owner");
        EXPECT_EQ(asOwner.exitCode, 0) << asOwner.errors;
        // The output keeps the source's passwords, so qpdf opens it with the owner's, except after
        // the change to "mine".
        EXPECT_EQ(QpdfComplaints(out, arguments.back() == "mine" ? "mine" : "owner"), "");
    }
    // The new password replaces the old ones, not the rights and the clear metadata that the file had.
    const std::string shown = CommandOutput({"qpdf", "--show-encryption", "--password=mine", out});
    // As a 32-bit pattern this is 0xFFFFF2D0. The bits for printing, changing, annotating, filling
    // in and assembling are clear, as the options to qpdf above set them, and the bit for copying
    // is still on.
    EXPECT_THAT(shown, HasSubstr("P = -3376"));
    EXPECT_THAT(ReadFile(out), HasSubstr("/EncryptMetadata false"));
}

TEST_F(Pdfhost, SaysWhenASaveRewritesASignedDocument)
{
    WriteSigningIdentity();
    const std::string signed_ = files / "signed.pdf", plain = WriteLetters("A");
    ASSERT_EQ(Sign(plain, signed_).exitCode, 0);
    const std::string warning = "this save rewrites a signed document, and its signatures will no longer hold";
    // The first element is spelled out as a vector so that the bare lists after it become vectors
    // too.
    for (const auto& flags : {std::vector<std::string>{"--optimize"}, {"--new-password", "mine"}, {"--rotate", "90"}}) {
        SCOPED_TRACE(flags[0]);
        for (const std::string& source : {signed_, plain}) {
            std::vector<std::string> arguments = {"save", source, files / "out.pdf"};
            arguments.insert(arguments.end(), flags.begin(), flags.end());
            const TCommandResult saved = Run(arguments);
            EXPECT_EQ(saved.exitCode, 0);
            // Compares two truths, so a missing warning fails as well as a needless one. Of the
            // six runs two warn: the signed file with --optimize and with --new-password. Turning
            // pages is no rewrite, and a plain file has no signature to lose.
            EXPECT_EQ(saved.errors.find(warning) != std::string::npos, source == signed_ && flags[0] != "--rotate");
        }
    }
}

// What the host itself writes after a certification, filling in, annotating and signing, is judged by the level.
TEST_F(Pdfhost, KeepsACertificationThroughTheChangesThatItsLevelAllows)
{
    WriteSigningIdentity();
    const std::string form = files.Write("form.pdf", NameForm());
    const auto verdicts = [&](const std::string& path) {
        return Run({"verify", path, "--trust", files / "root.pem"}).output;
    };
    // Adds two kinds of annotation to page 1 in one run, a note and a free text, so level 3 has to
    // allow both.
    const std::vector<std::string> note = {"--page", "1",     "--add",    "note",        "10 10 30 30",
                                           "seen",   "--add", "freetext", "40 10 90 30", "noted"};

    // What the level forbids the host refuses, naming the right, and writes nothing.
    const auto refused = [&](const TCommandResult& result, const std::string& right, const std::string& target) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.errors, HasSubstr("the document's permissions do not allow " + right));
        EXPECT_FALSE(std::filesystem::exists(target));
    };
    // Level 1 allows no change, level 2 filling in and signing, and level 3 annotating as well.
    // Every branch below checks both sides: what is refused leaves no file, and what is allowed
    // still verifies.
    for (const std::string level : {"1", "2", "3"}) {
        SCOPED_TRACE("P " + level);
        const std::string certified = files / ("certified" + level + ".pdf");
        ASSERT_EQ(Sign(form, certified, level).exitCode, 0);
        const std::string filled = files / ("filled" + level + ".pdf"), noted = files / ("noted" + level + ".pdf");
        std::vector<std::string> annotate = {"annotate", certified, noted};
        annotate.insert(annotate.end(), note.begin(), note.end());
        const TCommandResult annotated = Run(annotate);
        if (level == "3") {
            ASSERT_EQ(annotated.exitCode, 0) << annotated.errors;
            EXPECT_THAT(verdicts(noted), HasSubstr("changes allowed"));
        } else {
            refused(annotated, "annotating", noted);
        }
        if (level == "1") {
            refused(Run({"fill", certified, filled, "name=Bob"}), "filling in its forms", filled);
            refused(Sign(certified, files / "approved1.pdf"), "signing", files / "approved1.pdf");
            // At level 1 no filled file exists, so there is nothing to approve or verify further
            // on.
            continue;
        }
        ASSERT_EQ(Run({"fill", certified, filled, "name=Bob"}).exitCode, 0);
        EXPECT_THAT(verdicts(filled), HasSubstr("changes allowed"));

        const TCommandResult approved = Sign(filled, files / ("approved" + level + ".pdf"));
        ASSERT_EQ(approved.exitCode, 0) << approved.errors;
        const std::string both = verdicts(files / ("approved" + level + ".pdf"));
        // One line for each signature: the certification and the approval made over the filled
        // form.
        EXPECT_EQ(std::ranges::count(both, '\n'), 2) << both;
        EXPECT_THAT(both, Not(HasSubstr("not allowed"))) << both;
    }
}

// An XFA form whose saved state would still show the old values loses its XFA when filled, unless a certification
// forbids that change: then the data alone takes the value.
TEST_F(Pdfhost, FillsTheDataOfACertifiedXfaFormThatCarriesASavedState)
{
    WriteSigningIdentity();
    CPdfBuilder pdf;
    const int datasets = pdf.AddStream("", R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">)"
                                           R"(<xfa:data><form1><name>Ann</name></form1></xfa:data></xfa:datasets>)");
    const int xfaTemplate = pdf.AddStream("", R"(<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/">)"
                                              R"(<subform name="form1"><field name="name"/></subform></template>)");
    const int saved = pdf.AddStream("", R"(<form><subform name="form1"><field name="name"/></subform></form>)");
    // Page, field and widget name each other in a ring, so two numbers are reserved before the
    // page is added and their dictionaries follow after it. The widget's full name is
    // form1[0].name[0], the form in which the fill below addresses it.
    const int top = pdf.Reserve(), widget = pdf.Reserve();
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + Ref(widget) + "]");
    pdf.Set(widget, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " /Parent " + Ref(top) +
                        " /T (name[0]) /FT /Tx /V (Ann) /Rect [10 170 150 190] >>");
    pdf.Set(top, "<< /T (form1[0]) /Kids [" + Ref(widget) + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(top) + "] /DA (/Helv 0 Tf 0 g) /XFA [(template) " +
                          Ref(xfaTemplate) + " (datasets) " + Ref(datasets) + " (form) " + Ref(saved) + "] >>");
    const std::string form = files.Write("form.pdf", pdf.Build());
    // Tells whether the form still has an XFA entry, by looking for that key in what qpdf reports
    // of the form.
    const auto packets = [](const std::string& path) {
        return CommandOutput({"qpdf", "--json=2", "--json-key=acroform", path}).find("XFA") != std::string::npos;
    };

    ASSERT_EQ(Run({"fill", form, files / "plain.pdf", "form1[0].name[0]=Bob"}).exitCode, 0);
    EXPECT_FALSE(packets(files / "plain.pdf"));

    const std::string certified = files / "certified.pdf", filled = files / "filled.pdf";
    ASSERT_EQ(Sign(form, certified, "2").exitCode, 0);
    ASSERT_EQ(Run({"fill", certified, filled, "form1[0].name[0]=Bob"}).exitCode, 0);
    EXPECT_THAT(Run({"verify", filled, "--trust", files / "root.pem"}).output, HasSubstr("changes allowed"));
    // A change to a certified file is appended and redefines the data stream under the number it
    // had, so the number from the builder still finds it and qpdf shows the newest definition.
    EXPECT_THAT(CommandOutput({"qpdf", "--show-object=" + std::to_string(datasets), "--filtered-stream-data", filled}),
                HasSubstr("<name>Bob</name>"));
    // The field itself must have taken the value too, or readers without XFA would go on showing
    // "Ann".
    EXPECT_THAT(Run({"fields", filled}).output, HasSubstr("form1[0].name[0]\ttext\tBob"));
}

// A field that holds a signature is not signed again, and the host says so.
TEST_F(Pdfhost, RefusesToSignAFieldThatHoldsASignature)
{
    WriteSigningIdentity();
    CPdfBuilder pdf;
    const int page = pdf.Reserve();
    // An empty signature field with a rectangle of no size: it can be signed by its name, and
    // shows nothing on the page.
    const int field =
        pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Sig /T (approval) /Rect [0 0 0 0] /P " + Ref(page) + " >>");
    pdf.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + Ref(field) + "] >>");
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Kids [" + Ref(page) + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(field) + "] >>");
    const std::string source = files.Write("form.pdf", pdf.Build());
    // Both runs ask for the same field by name. The first finds it empty and fills it; the second
    // starts from that result and has to be refused.
    const auto sign = [&](const std::string& from, const std::string& to) {
        return Run(
            {"sign", from, to, "--key", files / "signer.key", "--cert", files / "signer.pem", "--field", "approval"});
    };
    ASSERT_EQ(sign(source, files / "signed.pdf").exitCode, 0);
    const TCommandResult again = sign(files / "signed.pdf", files / "again.pdf");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.errors, HasSubstr("the field approval holds a signature"));
    EXPECT_FALSE(std::filesystem::exists(files / "again.pdf"));
}

/// An object of a file as its last revision defines it: what stands between "N G obj" and "endobj".
std::string LastDefinition(const std::string& bytes, int number, int generation = 0)
{
    // The line break in front keeps number 2 from matching the end of "12 0 obj", and the search
    // from the end of the file finds the newest revision. What it returns still has its line
    // breaks, and for a stream also the data. An object inside an object stream has no such head
    // and cannot be found this way.
    const std::string head = "\n" + std::to_string(number) + " " + std::to_string(generation) + " obj";
    const size_t start = bytes.rfind(head);
    EXPECT_NE(start, std::string::npos) << number;
    const size_t body = start + head.size();
    return bytes.substr(body, bytes.find("endobj", body) - body);
}

/// The dictionary's source with `entries` first.
std::string WithEntries(std::string source, const std::string& entries)
{
    // Works for a stream as well, since its dictionary comes first. The keys must be new to the
    // dictionary, because what a reader makes of a key that is given twice is not defined.
    return source.insert(source.find("<<") + 2, " " + entries + " ");
}

/// One object of an update by hand: defined under a generation, or freed.
/// A change mounted by hand after a certification at each of the levels named, and the verdict that it must read.
template <typename TChange>
struct TLevelCase {
    const char* name;
    // The change runs only at these levels. A level is left out where the same change may read
    // otherwise, such as an edited annotation at level 3, which allows annotating.
    std::vector<std::string> levels;
    TChange change;
    // A reference on purpose: the tests tell the verdicts apart by the address of the string, so a
    // row has to name one of the test's own verdict variables. A copy with equal text would match
    // none of them.
    const std::string& verdict;
};

// For a freed object the source is ignored, and the generation is the one that a later use of the
// number would get.
struct TUpdateObject {
    int number;
    std::string source;
    int generation = 0;
    bool freed = false;
};

/// The file with an update appended as a later editor writes it: the objects, a classic table and a trailer with
/// Prev.
std::string AppendByHand(const std::string& base, const std::vector<TUpdateObject>& objects)
{
    // Nine is the length of "startxref"; the number after it is where the newest cross-reference
    // of the base begins. It becomes /Prev, so the old objects can still be reached from the
    // update.
    const size_t start = base.rfind("startxref") + 9;
    const std::string previous = std::to_string(std::stoull(base.substr(start)));
    int size = std::stoi(base.substr(base.rfind("/Size ") + 6));
    // The table opens with object 0, the head of the list of free entries. Each object then gets a
    // section of its own, so the objects may come in any order and with gaps in their numbers.
    std::string file = base, table = "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [number, source, generation, freed] : objects) {
        // The offset is the length of the file so far, so the entry must be made before the object
        // is appended. After its section line an entry takes exactly 20 bytes, as the format
        // demands: object 7 at 1234 gives "7 1" and then "0000001234 00000 n" with a space and a
        // line break.
        char entry[40];
        std::snprintf(entry, sizeof entry, "%d 1\n%010zu %05d %c \n", number, freed ? 0 : file.size(), generation,
                      freed ? 'f' : 'n');
        if (!freed)
            file += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + source + "\nendobj\n";
        table += entry;
        // /Size has to be one more than the highest number in use, and an update may bring in new
        // numbers.
        size = std::max(size, number + 1);
    }
    const size_t tablePosition = file.size();
    // The root is named as object 1, so the base must have its catalog under that number. With no
    // objects at all this still appends a complete, empty update.
    return file + table + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " + previous +
           " >>\nstartxref\n" + std::to_string(tablePosition) + "\n%%EOF\n";
}

// After a certification, each change that other readers show, or that our renderer draws differently, reads as a
// change that the level does not allow, or as one that was not judged.
TEST_F(Pdfhost, RefusesChangesAfterACertificationThatOtherReadersWouldShow)
{
    WriteSigningIdentity();
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Makes appearances that differ in their text alone. With them a change of the sum from 10 to
    // 900 can be made by exchanging a reference.
    const auto form = [&](const std::string& text) {
        return pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 " +
                                 Ref(font) + " >> >>",
                             "BT /F1 10 Tf 5 50 Td (" + text + ") Tj ET");
    };
    const int layer = pdf.Add("<< /Type /OCG /Name (Notes) >>");
    const int page1 = pdf.Reserve(), page2 = pdf.Reserve(), page3 = pdf.Reserve();
    const int content = pdf.AddStream("", "BT /F1 12 Tf 10 20 Td (Pay Alice 10 EUR) Tj ET");
    const int red = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 40 20]", "1 0 0 rg 0 0 40 20 re f");
    const int green = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 40 20]", "0 1 0 rg 0 0 40 20 re f");
    const auto freeText = [&](int look, const std::string& rect) {
        return pdf.Add("<< /Type /Annot /Subtype /FreeText /Rect [" + rect + "] /DA (/Helv 10 Tf 0 g) /AP << /N " +
                       Ref(look) + " >> /P " + Ref(page1) + " >>");
    };
    // The two rectangles overlap between 20 and 50 across and 45 and 60 up. The later entry in
    // /Annots is painted on top, so green covers red there and swapping the entries changes the
    // page.
    const int under = freeText(red, "10 40 50 60"), over = freeText(green, "20 45 60 65");
    const int field = AddNameField(pdf, font, page1, "Alice", "10 70 90 90");
    const int pays10 = form("Page 2: PAY 10 EUR"), pays900 = form("Page 2: PAY 900 EUR");
    // One dictionary is both a square on page 1 and the resources of page 2; one stream both a stamp's look and
    // what page 3 draws.
    const int square =
        pdf.Add("<< /Type /Annot /Subtype /Square /Rect [60 10 90 30] /XObject << /X " + Ref(pays10) + " >> >>");
    const int shared = form("Page 3: PAY 10 EUR");
    const int stamp =
        pdf.Add("<< /Type /Annot /Subtype /Stamp /Rect [60 40 90 60] /AP << /N " + Ref(shared) + " >> >>");
    // The list of annotations and the form's dictionary are objects of their own, so that a change
    // can redefine one of them and leave the page and the catalog as they were signed.
    const int annots =
        pdf.Add("[" + Ref(under) + " " + Ref(over) + " " + Ref(field) + " " + Ref(square) + " " + Ref(stamp) + "]");
    const std::string mediaBox = "/Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]";
    pdf.Set(page1, "<< " + mediaBox + " /Contents " + Ref(content) + " /Resources << /Font << /F1 " + Ref(font) +
                       " >> >> /Annots " + Ref(annots) + " >>");
    pdf.Set(page2,
            "<< " + mediaBox + " /Contents " + Ref(pdf.AddStream("", "/X Do")) + " /Resources " + Ref(square) + " >>");
    pdf.Set(page3, "<< " + mediaBox + " /Contents " + Ref(pdf.AddStream("", "/S Do")) +
                       " /Resources << /XObject << /S " + Ref(shared) + " >> >> >>");
    pdf.Set(CPdfBuilder::kPageTree,
            "<< /Type /Pages /Count 3 /Kids [" + Ref(page1) + " " + Ref(page2) + " " + Ref(page3) + "] >>");
    const int acroForm = pdf.Add("<< /Fields [" + Ref(field) + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " +
                                 Ref(font) + " >> >> >>");
    const int metadata = pdf.AddStream(
        "/Type /Metadata /Subtype /XML",
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/' "
        "xmp:ModifyDate='2020-01-01T00:00:00Z' xmpMM:InstanceID='uuid:1234'><dc:title><rdf:Alt>"
        "<rdf:li xml:lang='x-default'>Invoice</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>");
    pdf.AddCatalogEntries("/AcroForm " + Ref(acroForm) + " /OCProperties << /OCGs [" + Ref(layer) + "] /D << /ON [" +
                          Ref(layer) + "] >> >> /Metadata " + Ref(metadata));
    const std::string source = files.Write("form.pdf", pdf.Build());

    using TObjects = std::vector<TUpdateObject>;
    // The certified bytes and the first number that they leave free.
    using TChange = std::function<TObjects(const std::string& bytes, int free)>;
    // With /AllOff the content is visible only while every layer it names is off. The layer is on,
    // so a reader that honours the entry hides the annotation.
    const std::string hidden = "/OC << /Type /OCMD /OCGs [" + Ref(layer) + "] /P /AllOff >>";
    const auto swapped = [&](const std::string& bytes) {
        return Replaced(LastDefinition(bytes, annots), Ref(under) + " " + Ref(over), Ref(over) + " " + Ref(under));
    };
    // Builds a change that adds a signature field: widget, look, and its places in the page's
    // annotations and the form's list. The look shows a payment while the value signs nothing.
    // `value` is captured as a copy, because the returned function runs long after the argument is
    // gone.
    const auto newSignatureField = [&](const std::string& value) {
        return [&, value](const std::string& bytes, int free) {
            const std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (pay) /V " + value +
                                       " /Rect [10 10 90 40] /F 4 /P " + Ref(page1) + " /AP << /N " + Ref(free + 1) +
                                       " >> >>";
            const std::string look = CPdfBuilder::Stream("/Type /XObject /Subtype /Form /BBox [0 0 80 30] /Resources "
                                                         "<< /Font << /F1 " +
                                                             Ref(font) + " >> >>",
                                                         "BT /F1 8 Tf 2 10 Td (PAY 900 EUR TO MALLORY) Tj ET");
            return TObjects{
                {free, widget},
                {free + 1, look},
                {annots, Replaced(LastDefinition(bytes, annots), "]", " " + Ref(free) + "]")},
                {acroForm, Replaced(LastDefinition(bytes, acroForm), "/Fields [", "/Fields [" + Ref(free) + " ")}};
        };
    };
    // Gives the catalog an outline with one entry. `item` supplies what the entry does: a script
    // is refused, while a plain jump to a page is reported as not judged.
    const auto outline = [&](const std::string& item) {
        return [&, item](const std::string& bytes, int free) {
            return TObjects{
                {free, "<< /Type /Outlines /First " + Ref(free + 1) + " /Last " + Ref(free + 1) + " /Count 1 >>"},
                {free + 1, "<< /Title (Click to confirm payment) /Parent " + Ref(free) + item + " >>"},
                {1, WithEntries(LastDefinition(bytes, 1), "/Outlines " + Ref(free))}};
        };
    };
    const std::string notAllowed = "changes not allowed", notJudged = "changes not judged", allowed = "changes allowed";
    // Each row makes its update from the certified bytes, so LastDefinition sees the objects as
    // signing left them and a row changes just what its name says.
    const TLevelCase<TChange> cases[] = {
        {"a free text hidden by optional content",
         {"1", "2"},
         [&](const std::string& bytes, int) {
             return TObjects{{under, WithEntries(LastDefinition(bytes, under), hidden)}};
         },
         notAllowed},
        {"a text field hidden by optional content",
         {"1", "2", "3"},
         [&](const std::string& bytes, int) {
             return TObjects{{field, WithEntries(LastDefinition(bytes, field), hidden)}};
         },
         notAllowed},
        {"two annotations swapped",
         {"1", "2"},
         [&](const std::string& bytes, int) {
             return TObjects{{annots, swapped(bytes)}};
         },
         notAllowed},
        {"the form's appearances to be made anew",
         {"1", "2"},
         [&](const std::string& bytes, int) {
             // The flag asks readers to draw the fields anew from their values, so what they show
             // would no longer be the signed appearances.
             return TObjects{{acroForm, WithEntries(LastDefinition(bytes, acroForm), "/NeedAppearances true")}};
         },
         notAllowed},
        {"a field drawn in white",
         {"1", "2"},
         [&](const std::string& bytes, int) {
             // The stored appearance stays as it was. Only the default from which a reader would
             // draw the field anew turns white and large, so the change waits until that happens.
             return TObjects{
                 {field, Replaced(LastDefinition(bytes, field), "/Helv 10 Tf 0 g", "/Helv 24 Tf 1 1 1 rg")}};
         },
         notAllowed},
        {"a square that is also a page's resources",
         {"1"},
         [&](const std::string& bytes, int) {
             // Just an annotation's dictionary is redefined, yet page 2 uses it as its resources
             // and now draws the form with 900.
             return TObjects{
                 {square, Replaced(LastDefinition(bytes, square), "/X " + Ref(pays10), "/X " + Ref(pays900))}};
         },
         notAllowed},
        {"a stamp's look that a page also draws",
         {"3"},
         [&](const std::string&, int) {
             // Level 3 allows annotations to change, so this row shows that the permission ends
             // where a page draws the same stream.
             return TObjects{{shared, CPdfBuilder::Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                                          "/Resources << /Font << /F1 " +
                                                              Ref(font) + " >> >>",
                                                          "BT /F1 10 Tf 5 50 Td (Page 3: PAY 900 EUR) Tj ET")}};
         },
         notAllowed},
        {"a signature field with an empty value", {"2", "3"}, newSignatureField("<< >>"), notAllowed},
        {"a signature field with a bare value", {"2", "3"}, newSignatureField("<< /Type /Sig >>"), notAllowed},
        {"an XFA form",
         {"1"},
         [&](const std::string& bytes, int free) {
             return TObjects{
                 {free, CPdfBuilder::Stream("", "<template><subform><field name=\"name\"/></subform></template>")},
                 {free + 1, CPdfBuilder::Stream("", "<xfa:datasets><xfa:data><name>Mallory</name></xfa:data>"
                                                    "</xfa:datasets>")},
                 {acroForm, WithEntries(LastDefinition(bytes, acroForm),
                                        "/XFA [(template) " + Ref(free) + " (datasets) " + Ref(free + 1) + "]")}};
         },
         notAllowed},
        {"an outline item that runs a script",
         {"1"},
         outline(" /A << /S /JavaScript /JS (app.alert('confirmed')) >>"),
         notAllowed},
        {"an outline item", {"1"}, outline(" /Dest [" + Ref(page1) + " /Fit]"), notJudged},
        {"the metadata's date and instance, which every save refreshes",
         {"1"},
         [&](const std::string& bytes, int) {
             std::string packet = LastDefinition(bytes, metadata);
             for (const char* refreshed : {"ModifyDate", "InstanceID"}) {
                 // Changes the first digit after each name, so a date in 2020 becomes one in 9020.
                 // The packet keeps its length, and the stream's /Length stays right; `at` throws
                 // if no digit was found.
                 const size_t digit = packet.find_first_of("0123456789", packet.find(refreshed));
                 packet.at(digit) = packet[digit] == '9' ? '8' : '9';
             }
             return TObjects{{metadata, packet}};
         },
         allowed},
        {"the metadata's title",
         {"1"},
         [&](const std::string& bytes, int) {
             // Both words have seven letters, so the length of the stream still holds and the
             // title is the only difference.
             return TObjects{{metadata, Replaced(LastDefinition(bytes, metadata), "Invoice", "Receipt")}};
         },
         notJudged},
        {"the page's content redefined under another generation",
         {"1"},
         [&](const std::string&, int) {
             // The page refers to generation 0 while the update defines generation 1. A reader
             // that goes by the number alone draws the new text.
             return TObjects{
                 {content, CPdfBuilder::Stream("", "BT /F1 12 Tf 10 20 Td (PAY 900 EUR TO MALLORY) Tj ET"), 1}};
         },
         notAllowed},
        {"the page's content freed",
         {"1"},
         [&](const std::string&, int) {
             // The entry marks the number as free, so the page's reference leads to nothing and
             // the page loses its text.
             return TObjects{{content, "", 1, true}};
         },
         notAllowed},
    };
    for (const std::string level : {"1", "2", "3"}) {
        const std::string certified = files / ("certified" + level + ".pdf");
        ASSERT_EQ(Sign(source, certified, level).exitCode, 0);
        const std::string bytes = ReadFile(certified);
        // /Size of the newest section is one above the highest number, so objects from here on
        // cannot collide with those of the signed file.
        const int free = std::stoi(bytes.substr(bytes.rfind("/Size ") + 6));
        const auto verify = [&](const std::string& what, const std::string& changed, const std::string& verdict) {
            SCOPED_TRACE(what + ", P " + level);
            const std::string path = files.Write("changed.pdf", changed);
            const TCommandResult verified = Run({"verify", path, "--trust", files / "root.pem"});
            // Compares addresses, not texts: the rows hold references to the three verdict
            // strings.
            const bool valid = &verdict == &allowed;
            EXPECT_THAT(verified.output, HasSubstr(std::string(valid ? "\tvalid" : "\tinvalid") +
                                                   ", value verified, certificate trusted, " + verdict))
                << verified.output << verified.errors;
            EXPECT_EQ(verified.errors, "");
            const auto document = Open(path);
            document->ValidateSignaturesAsync(PDF::SignatureValidationTime::Current, false).Get();
            // The library is given no root to trust here, unlike the host with --trust, so an
            // allowed change ends at NotTrusted. The modification status below tells refused
            // changes from those that were not judged.
            EXPECT_EQ(document->SignaturesStatus(),
                      valid ? PDF::SignatureStatus::NotTrusted : PDF::SignatureStatus::Invalid);
            EXPECT_EQ(document->Signatures().at(0)->ModificationStatus(),
                      valid                     ? PDF::SignatureModificationStatus::OK
                      : &verdict == &notAllowed ? PDF::SignatureModificationStatus::Failure
                                                : PDF::SignatureModificationStatus::Unexpected);
        };
        for (const auto& row : cases)
            if (std::ranges::find(row.levels, level) != row.levels.end())
                verify(row.name, AppendByHand(bytes, row.change(bytes, free)), row.verdict);
        if (level == "1") {
            // Objects after the last end of file, with more than a kilobyte after them, which readers that look for
            // the cross-reference near the end cannot find, and so repair.
            const std::string after = "\n" + std::to_string(content) + " 0 obj\n" +
                                      CPdfBuilder::Stream("", "BT /F1 12 Tf 10 20 Td (PAY 900 EUR TO MALLORY) Tj ET") +
                                      "\nendobj\n" + Repeated("% padding\n", 120);
            // The padding is 120 lines of 10 bytes, 1200 in all, which pushes the last startxref
            // out of the final 1024 bytes. Nothing refers to the added object, so the change
            // counts as not judged instead of as refused.
            verify("objects after the last end of file", bytes + after, notJudged);
        }
    }
}

/// An update whose cross-reference is a stream, as a later editor writes it: objects in the file (type 0 entries for
/// those freed), the members of one object stream under the numbers that its header gives them, and what the stream's
/// entries say that object stream holds: which number at which index. `besideTable` writes a classic table for the
/// objects in the file, and the stream beside it only for the compressed ones, as hybrid files do.
struct TStreamUpdate {
    std::vector<TUpdateObject> objects;
    std::vector<std::pair<int, std::string>> members;
    // Kept apart from `members` so that the header of the object stream and the cross-reference
    // can disagree: a test gives a member one number and lists another number at its index.
    std::vector<std::pair<int, int>> listed;
    bool besideTable = false;
};

std::string AppendStreamByHand(const std::string& base, const TStreamUpdate& update)
{
    // The base is read as in AppendByHand. The update is then laid out as objects, object stream,
    // cross-reference stream and, if asked for, a classic table.
    const size_t start = base.rfind("startxref") + 9;
    const std::string previous = std::to_string(std::stoull(base.substr(start)));
    int size = std::stoi(base.substr(base.rfind("/Size ") + 6));
    for (const TUpdateObject& object : update.objects)
        size = std::max(size, object.number + 1);
    for (const auto& [number, source] : update.members)
        size = std::max(size, number + 1);
    // The two streams take the next free numbers, above every number that the update itself
    // brings. The number of the object stream stays reserved even when there are no members to
    // write.
    const int objectStream = size, xrefStream = size + 1;
    std::string file = base;
    // Type, then a field of four bytes and one of two.
    std::map<int, std::array<uint64_t, 3>> entries;
    for (const auto& [number, source, generation, freed] : update.objects) {
        entries[number] = {freed ? 0u : 1u, freed ? 0u : file.size(), uint64_t(generation)};
        if (!freed)
            file += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + source + "\nendobj\n";
    }
    // The header lists number and offset of each member, with offsets counted from /First, which
    // is the header's length. Members 7 and 9, the first with the source "<< >>", give "7 0 9 6 ":
    // five characters and a line break precede the second.
    if (!update.members.empty()) {
        std::string header, body;
        for (const auto& [number, source] : update.members) {
            header += std::to_string(number) + " " + std::to_string(body.size()) + " ";
            body += source + "\n";
        }
        entries[objectStream] = {1, file.size(), 0};
        file += std::to_string(objectStream) + " 0 obj\n" +
                CPdfBuilder::Stream("/Type /ObjStm /N " + std::to_string(update.members.size()) + " /First " +
                                        std::to_string(header.size()),
                                    header + body) +
                "\nendobj\n";
    }
    std::string table = "xref\n0 1\n0000000000 65535 f \n";
    // A classic table cannot describe an object inside an object stream. So it takes the entries
    // gathered so far, the list is emptied, and the stream beside it holds only the compressed
    // ones added next.
    if (update.besideTable) {
        for (const auto& [number, fields] : entries) {
            char entry[40];
            std::snprintf(entry, sizeof entry, "%d 1\n%010llu %05llu %c \n", number, (unsigned long long)fields[1],
                          (unsigned long long)fields[2], fields[0] == 0 ? 'f' : 'n');
            table += entry;
        }
        entries.clear();
    } else {
        // Without a table the cross-reference stream has to list itself, at the position where it
        // is about to be written. Nothing may be appended to the file between here and there.
        entries[xrefStream] = {1, file.size(), 0};
    }
    for (const auto& [number, index] : update.listed)
        entries[number] = {2, uint64_t(objectStream), uint64_t(index)};
    std::string index, data;
    // An entry is 7 bytes, matching /W [1 4 2], with the high byte first. An object in use at
    // offset 0x1234 with generation 0 becomes 01 00 00 12 34 00 00. The map keeps the numbers
    // ascending, as /Index needs them, and holds one entry for each number.
    for (const auto& [number, fields] : entries) {
        index += std::to_string(number) + " 1 ";
        data += char(fields[0]);
        for (int shift = 24; shift >= 0; shift -= 8)
            data += char(fields[1] >> shift & 0xff);
        data += char(fields[2] >> 8 & 0xff);
        data += char(fields[2] & 0xff);
    }
    const std::string position = std::to_string(file.size());
    file += std::to_string(xrefStream) + " 0 obj\n" +
            CPdfBuilder::Stream("/Type /XRef /Size " + std::to_string(xrefStream + 1) + " /Index [" + index +
                                    "] /W [1 4 2] /Root 1 0 R /Prev " + previous,
                                data) +
            "\nendobj\n";
    if (!update.besideTable)
        return file + "startxref\n" + position + "\n%%EOF\n";
    // Here startxref points to the classic table, and its trailer leads to the stream through
    // /XRefStm. Readers that do not know that key see the table alone.
    const std::string tablePosition = std::to_string(file.size());
    return file + table + "trailer\n<< /Size " + std::to_string(xrefStream + 1) + " /Root 1 0 R /Prev " + previous +
           " /XRefStm " + position + " >>\nstartxref\n" + tablePosition + "\n%%EOF\n";
}

/// The file with the byte ranges of each signature that `field` names filled in, so that they sign it around that
/// signature's value as signing does, though the value signs nothing.
std::string SealedRanges(std::string file)
{
    // The placeholder that a test writes into its signature dictionary. Its numbers have ten
    // digits, so the real ones take the same room and no offset changes when they are filled in.
    constexpr std::string_view kRanges = "/ByteRange [0 0000000000 0000000000 0000000000] /Contents ";
    for (size_t at = file.find(kRanges); at != std::string::npos; at = file.find(kRanges, at + 1)) {
        // The ranges leave out the value with its brackets. With the value "<3000>" at 500 in a
        // file of 900 bytes, `end` is 506 and the result is 0, 500, 506 and 394. This needs the
        // file's final length, so the call comes after the update is appended.
        const size_t value = at + kRanges.size(), end = file.find('>', value) + 1;
        char ranges[64];
        std::snprintf(ranges, sizeof ranges, "/ByteRange [0 %010zu %010zu %010zu] /Contents ", value, end,
                      file.size() - end);
        file.replace(at, kRanges.size(), ranges);
    }
    return file;
}

// After a certification every object that an update defines is accounted for, every entry of what is compared counts,
// and only a signature whose byte ranges sign the file is signing: each change below is refused at the levels named,
// without an error line; what our own saves and signing write, and what signing and validation add, stay allowed.
TEST_F(Pdfhost, AccountsForEveryObjectThatAnUpdateDefinesAfterACertification)
{
    WriteSigningIdentity();
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int page1 = pdf.Reserve(), page2 = pdf.Reserve(), page3 = pdf.Reserve();
    // Written as reals, which a fill writes back as integers.
    const int name = AddNameField(pdf, font, page1, "Ann", "10.0 60.0 90.0 80.0");
    // This field is split into a parent with name and value and a widget below it, unlike the
    // field "name". Changes to the parent alter what the widget stands for without touching the
    // widget.
    const int amount = pdf.Reserve();
    const int widget = pdf.Add("<< /Type /Annot /Subtype /Widget /Parent " + Ref(amount) +
                               " /Rect [10 30 90 50] /F 4 /P " + Ref(page1) + " >>");
    pdf.Set(amount, "<< /FT /Tx /T (amount) /V (10 EUR) /DA (/Helv 10 Tf 0 g) /Kids [" + Ref(widget) + "] >>");
    const int note =
        pdf.Add("<< /Type /Annot /Subtype /Text /Rect [60 80 80 95] /Contents (ok) /P " + Ref(page1) + " >>");
    // Ends in "/Contents " so that each page just adds the reference to its own stream. Page 3 is
    // rebuilt from the same text later, which keeps its content the one difference.
    const std::string box = "/Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /F1 " +
                            Ref(font) + " >> >> /Contents ";
    const int content = pdf.AddStream("", "BT /F1 12 Tf 10 10 Td (Pay Alice 10 EUR) Tj ET");
    pdf.Set(page1,
            "<< " + box + Ref(content) + " /Annots [" + Ref(name) + " " + Ref(widget) + " " + Ref(note) + "] >>");
    pdf.Set(page2, "<< " + box + Ref(pdf.AddStream("", "BT /F1 12 Tf 10 10 Td (Page 2) Tj ET")) + " >>");
    pdf.Set(page3, "<< " + box + Ref(pdf.AddStream("", "BT /F1 12 Tf 10 10 Td (Page 3) Tj ET")) + " >>");
    const std::string kids = Ref(page1) + " " + Ref(page2) + " " + Ref(page3);
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 3 /Kids [" + kids + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(name) + " " + Ref(amount) +
                          "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " + Ref(font) + " >> >> >>");
    const std::string source = files.Write("form.pdf", pdf.Build());
    // The same form tagged: a structure element names the text field's widget.
    const int tag = pdf.Reserve();
    // Continues with the same builder after the plain form has been written, so the objects common
    // to both files keep their numbers. The field's own source is read back from a build to add
    // the key that ties it to the structure tree.
    pdf.Set(name, WithEntries(LastDefinition(pdf.Build(), name), "/StructParent 0"));
    // Refers to tag + 1 before that object exists, so the structure element has to be the very
    // next object that is added.
    pdf.Set(tag, "<< /Type /StructTreeRoot /K [" + Ref(tag + 1) + "] /ParentTree << /Nums [0 " + Ref(tag + 1) +
                     "] >> /ParentTreeNextKey 1 >>");
    pdf.Add("<< /Type /StructElem /S /Form /P " + Ref(tag) + " /Pg " + Ref(page1) + " /K << /Type /OBJR /Obj " +
            Ref(name) + " /Pg " + Ref(page1) + " >> >>");
    pdf.AddCatalogEntries("/StructTreeRoot " + Ref(tag) + " /MarkInfo << /Marked true >>");
    const std::string tagged = files.Write("tagged.pdf", pdf.Build());

    using TChange = std::function<std::string(const std::string& bytes, int free)>;
    // Turns a function that lists objects into a change that yields the whole file with these
    // objects appended. The wrapped function is held by value, because the row runs it later.
    const auto byHand = [](std::function<std::vector<TUpdateObject>(const std::string&, int)> objects) {
        return [objects](const std::string& bytes, int free) { return AppendByHand(bytes, objects(bytes, free)); };
    };
    // A change that adds keys to one object as signing left it. For the page or the form this
    // matters, since signing itself has redefined them.
    const auto entries = [&](int number, const std::string& added) {
        return byHand([number, added](const std::string& bytes, int) {
            return std::vector<TUpdateObject>{{number, WithEntries(LastDefinition(bytes, number), added)}};
        });
    };
    const auto redefined = [&](int number, const std::string& source) {
        return byHand([number, source](const std::string&, int) {
            return std::vector<TUpdateObject>{{number, source}};
        });
    };
    const auto page3Showing = [&](int contents) { return "<< " + box + Ref(contents) + " >>"; };
    const std::string pays900 = CPdfBuilder::Stream("", "BT /F1 12 Tf 10 10 Td (PAY 900 EUR TO MALLORY) Tj ET");
    // Signing moves the form's dictionary and the page's annotations into objects of their own.
    int acroForm = 0, annots = 0;
    // Reads `acroForm` when the change runs, not when the row is made. The number differs with the
    // certified file and is looked up for each level before the rows are run.
    const auto withField = [&](const std::string& bytes, int field) {
        return Replaced(LastDefinition(bytes, acroForm), "/Fields [", "/Fields [" + Ref(field) + " ");
    };
    const std::string notAllowed = "changes not allowed", notJudged = "changes not judged", allowed = "changes allowed";
    // The rows fall into groups: cross-references that readers can take in two ways, pages and
    // page tree, fields and widgets, values that only pretend to sign, stream lengths that
    // contradict the data, and at the end updates that have to stay allowed.
    const TLevelCase<TChange> cases[] = {
        {"a stream's free entry for the page's content",
         {"1"},
         [&](const std::string& bytes, int) {
             return AppendStreamByHand(bytes, {{{content, "", 1, true}}, {}, {}});
         },
         notAllowed},
        {"page 3 in an object stream whose header calls it another number",
         {"1", "2"},
         [&](const std::string& bytes, int free) {
             // The cross-reference says that page 3 is at index 0, the header there names another
             // number. Readers that go by the index show the changed page, those that go by the
             // header do not, so the update cannot be accepted.
             return AppendStreamByHand(bytes, {{{free, pays900}}, {{free + 1, page3Showing(free)}}, {{page3, 0}}});
         },
         notAllowed},
        {"page 3 twice in one object stream, the changed one first",
         {"1", "2"},
         [&](const std::string& bytes, int free) {
             // The entry points to the second member, which is the signed page. A reader that
             // searches the header for the number finds the changed one first.
             return AppendStreamByHand(bytes, {{{free, pays900}},
                                               {{page3, page3Showing(free)}, {page3, LastDefinition(bytes, page3)}},
                                               {{page3, 1}}});
         },
         notAllowed},
        {"a node above the pages that turns them",
         {"1", "2", "3"},
         byHand([&](const std::string&, int free) {
             // The new node passes its rotation down to the pages, whose own dictionaries are
             // untouched and still name the old parent. A check of the page objects alone would
             // miss it.
             return std::vector<TUpdateObject>{
                 {free, "<< /Type /Pages /Parent 2 0 R /Count 3 /Rotate 180 /Kids [" + kids + "] >>"},
                 {CPdfBuilder::kPageTree, "<< /Type /Pages /Count 3 /Kids [" + Ref(free) + "] >>"}};
         }),
         notAllowed},
        {"a page's unit", {"1", "2", "3"}, entries(page1, "/UserUnit 10"), notAllowed},
        {"a page's tab order", {"1", "2"}, entries(page1, "/Tabs /R"), notAllowed},
        {"a page's transition", {"1", "2"}, entries(page1, "/Trans << /S /Dissolve >> /Dur 1"), notAllowed},
        {"a page's thumbnail of another page",
         {"1", "2"},
         byHand([&](const std::string& bytes, int free) {
             return std::vector<TUpdateObject>{
                 {free, CPdfBuilder::Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                                            "/DeviceGray /BitsPerComponent 8",
                                            "x")},
                 {page1, WithEntries(LastDefinition(bytes, page1), "/Thumb " + Ref(free))}};
         }),
         notAllowed},
        {"a note moved to page 2",
         {"1", "2"},
         byHand([&](const std::string& bytes, int) {
             return std::vector<TUpdateObject>{
                 {note, Replaced(LastDefinition(bytes, note), "/P " + Ref(page1), "/P " + Ref(page2))}};
         }),
         notAllowed},
        {"a field above a widget renamed",
         {"1", "2", "3"},
         byHand([&](const std::string& bytes, int) {
             // The widget takes its name from the field above it, so it answers to another name
             // although it was not redefined.
             return std::vector<TUpdateObject>{
                 {amount, Replaced(LastDefinition(bytes, amount), "(amount)", "(total)")}};
         }),
         notAllowed},
        {"a field that the form no longer lists, while its widget stays",
         {"1", "2"},
         byHand([&](const std::string& bytes, int) {
             return std::vector<TUpdateObject>{
                 {acroForm, Replaced(LastDefinition(bytes, acroForm), "/Fields [" + Ref(name) + " ", "/Fields [")}};
         }),
         notAllowed},
        {"a field's length", {"2"}, entries(name, "/MaxLen 2"), notAllowed},
        {"a field made read only", {"2"}, entries(name, "/Ff 1"), notAllowed},
        {"a widget moved to a new field worth 900 EUR",
         {"2"},
         byHand([&](const std::string& bytes, int free) {
             // The widget keeps its place and its look, while the field behind it now holds
             // another sum under the same name.
             return std::vector<TUpdateObject>{
                 {free, "<< /FT /Tx /T (amount) /V (900 EUR) /DA (/Helv 10 Tf 0 g) /Kids [" + Ref(widget) + "] >>"},
                 {widget, Replaced(LastDefinition(bytes, widget), "/Parent " + Ref(amount), "/Parent " + Ref(free))}};
         }),
         notAllowed},
        {"a hidden widget among a field's kids, on no page",
         {"1", "2"},
         byHand([&](const std::string& bytes, int free) {
             return std::vector<TUpdateObject>{
                 {free, "<< /Type /Annot /Subtype /Widget /Parent " + Ref(amount) + " /Rect [0 0 0 0] /F 2 >>"},
                 {amount, Replaced(LastDefinition(bytes, amount), "/Kids [", "/Kids [" + Ref(free) + " ")}};
         }),
         notAllowed},
        {"an approval signature whose field only the form lists",
         {"1"},
         [&](const std::string& bytes, int free) {
             // The ranges are filled in last, over the finished update, so that they do cover the
             // file around the value. This leaves the ranges in order, and level 1 has to refuse
             // the new field nevertheless.
             return SealedRanges(AppendByHand(
                 bytes, {{free, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 "
                                "0000000000 0000000000 0000000000] /Contents <3000> >>"},
                         {free + 1, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (approval) /V " + Ref(free) +
                                        " /Rect [0 0 0 0] /F 132 >>"},
                         {acroForm, withField(bytes, free + 1)}}));
         },
         notAllowed},
        {"a new field whose value only claims to be a signature",
         {"2", "3"},
         byHand([&](const std::string& bytes, int free) {
             // The ranges here cover 20 bytes of the file and no more, so this value signs nothing
             // that matters and its field is no act of signing, even at levels that allow one.
             return std::vector<TUpdateObject>{
                 {free, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <3000> "
                        "/ByteRange [0 10 20 10] >>"},
                 {free + 1, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (fake) /V " + Ref(free) +
                                " /Rect [10 85 50 95] /F 4 /P " + Ref(page1) + " >>"},
                 {annots, Replaced(LastDefinition(bytes, annots), "]", " " + Ref(free + 1) + "]")},
                 {acroForm, withField(bytes, free + 1)}};
         }),
         notAllowed},
        {"a page count that is one short",
         {"1", "2", "3"},
         redefined(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 2 /Kids [" + kids + "] >>"),
         notAllowed},
        {"a page listed twice",
         {"1", "2", "3"},
         redefined(CPdfBuilder::kPageTree,
                   "<< /Type /Pages /Count 3 /Kids [" + Ref(page1) + " " + Ref(page2) + " " + Ref(page2) + "] >>"),
         notAllowed},
        {"the page's content with a Length too short",
         {"1", "2", "3"},
         redefined(content, "<< /Length 4 >>\nstream\nBT /F1 12 Tf 10 10 Td (PAY 900 EUR) Tj ET\nendstream"),
         notAllowed},
        {"the page's content with a Length too long",
         {"1", "2", "3"},
         redefined(content, "<< /Length 900 >>\nstream\nBT /F1 12 Tf 10 10 Td (PAY 900 EUR) Tj ET\nendstream"),
         notAllowed},
        {"an object that no section places, before the update's table",
         {"1", "2", "3"},
         [&](const std::string& bytes, int) {
             // The object comes before the update's table, and the table, made from an empty list,
             // does not mention it. Readers that repair a file by scanning it would pick it up as
             // the newest content.
             return AppendByHand(bytes + std::to_string(content) + " 0 obj\n" + pays900 + "\nendobj\n", {});
         },
         notJudged},
        {"a font written again into an object stream that a stream beside the table lists",
         {"1", "2", "3"},
         [&](const std::string& bytes, int) {
             // The font has the same definition as before and moves only to another kind of
             // storage. This shows that the hybrid form in itself is no ground for refusal.
             return AppendStreamByHand(bytes, {{}, {{font, LastDefinition(bytes, font)}}, {{font, 0}}, true});
         },
         allowed},
        {"a security store added", {"1", "2", "3"}, entries(1, "/DSS << /Certs [] >>"), allowed},
        {"the second part of the identifier renewed",
         {"1", "2", "3"},
         [&](const std::string& bytes, int) {
             const size_t id = bytes.rfind("/ID [<") + 6;
             // The first part of the identifier is taken over from the signed file and stays the
             // same through later saves. The second one may be new each time, so this alone must
             // not count as a change.
             const std::string first = bytes.substr(id, bytes.find('>', id) - id);
             return Replaced(AppendByHand(bytes, {}), "/Prev",
                             "/ID [<" + first + "> <00112233445566778899AABBCCDDEEFF>] /Prev");
         },
         allowed},
    };
    const auto verify = [&](const std::string& what, const std::string& path, const std::string& verdict) {
        SCOPED_TRACE(what);
        const TCommandResult verified = Run({"verify", path, "--trust", files / "root.pem"});
        const bool valid = &verdict == &allowed;
        // The certification's line, wherever a signature that claims earlier bytes puts it.
        const size_t line = verified.output.find("Signature1\t");
        EXPECT_THAT(verified.output.substr(line, verified.output.find('\n', line) - line),
                    HasSubstr(std::string(valid ? "\tvalid" : "\tinvalid") + ", value verified, certificate trusted, " +
                              verdict))
            << verified.output;
        EXPECT_EQ(verified.errors, "");
        const auto document = Open(path);
        document->ValidateSignaturesAsync(PDF::SignatureValidationTime::Current, false).Get();
        const auto signatures = document->Signatures();
        // Found by its type for the same reason: its place in the list depends on which other
        // signatures the file claims to have.
        const auto certification =
            std::ranges::find(signatures, PDF::SignatureType::Certification, &PDF::Signature::Type);
        ASSERT_NE(certification, signatures.end());
        EXPECT_EQ((*certification)->ModificationStatus(), valid ? PDF::SignatureModificationStatus::OK
                                                          : &verdict == &notAllowed
                                                              ? PDF::SignatureModificationStatus::Failure
                                                              : PDF::SignatureModificationStatus::Unexpected);
        // The status of the whole document sums up all its signatures, so it says something about
        // the certification only when that is the only one.
        if (signatures.size() == 1) {
            EXPECT_EQ(document->SignaturesStatus(),
                      valid ? PDF::SignatureStatus::NotTrusted : PDF::SignatureStatus::Invalid);
        }
    };
    for (const std::string level : {"1", "2", "3"}) {
        const std::string certified = files / ("certified" + level + ".pdf");
        ASSERT_EQ(Sign(source, certified, level).exitCode, 0);
        const std::string bytes = ReadFile(certified);
        const int free = std::stoi(bytes.substr(bytes.rfind("/Size ") + 6));
        // Reads the number that follows a key: "/AcroForm 25 0 R" gives 25, because the conversion
        // stops at the space. It relies on the entry being a reference, which holds for both keys
        // after signing.
        const auto referenced = [&](int number, const std::string& key) {
            const std::string source = LastDefinition(bytes, number);
            return std::stoi(source.substr(source.find(key) + key.size()));
        };
        // Both numbers have to be set before the rows run, because the changes capture these
        // variables by reference.
        acroForm = referenced(1, "/AcroForm ");
        annots = referenced(page1, "/Annots ");
        for (const auto& row : cases)
            if (std::ranges::find(row.levels, level) != row.levels.end())
                verify(std::string(row.name) + ", P " + level, files.Write("changed.pdf", row.change(bytes, free)),
                       row.verdict);
    }

    // What our own saves write: a fill at level 2, of the form and of the tagged form; a free text at level 3; and
    // a second signature.
    for (const auto& form : {source, tagged}) {
        const std::string certified = files / "certified.pdf", filled = files / "filled.pdf";
        ASSERT_EQ(Sign(form, certified, "2").exitCode, 0);
        ASSERT_EQ(Run({"fill", certified, files / "once.pdf", "name=Bob"}).exitCode, 0);
        // A second fill leaves the objects of the first to nothing.
        ASSERT_EQ(Run({"fill", files / "once.pdf", filled, "name=Carol"}).exitCode, 0);
        verify("two fills of " + form, filled, allowed);
        // The approval is a further update on top of the fills, and the certification below it has
        // to accept all three.
        ASSERT_EQ(Sign(filled, files / "approved.pdf").exitCode, 0);
        verify("a second signature", files / "approved.pdf", allowed);
    }
    // Free text needs level 3, so the form is certified anew at that level, over the file that the
    // loop left.
    ASSERT_EQ(Sign(source, files / "certified.pdf", "3").exitCode, 0);
    ASSERT_EQ(Run({"annotate", files / "certified.pdf", files / "noted.pdf", "--page", "1", "--add", "freetext",
                   "10 85 60 99", "noted"})
                  .exitCode,
              0);
    verify("a free text", files / "noted.pdf", allowed);
}

// Where the form's dictionary is also the document information, signing keeps the new field and the flags that it
// sets in the form, whatever it writes of the information.
TEST_F(Pdfhost, SignsAFormWhoseDictionaryIsAlsoTheDocumentInformation)
{
    WriteSigningIdentity();
    CPdfBuilder pdf;
    pdf.AddTextPage("Pay Alice 10 EUR");
    // One object serves two masters: the catalog uses it as the form and the trailer as the
    // document information. If signing wrote the two one after the other from the old state, the
    // later would undo the earlier.
    const int form = pdf.Add("<< /Producer (a form writer) /NeedAppearances true >>");
    pdf.AddCatalogEntries("/AcroForm " + Ref(form));
    pdf.AddTrailerEntries("/Info " + Ref(form));
    const std::string source = files.Write("form.pdf", pdf.Build());
    for (const std::string level : {"", "2"}) {
        SCOPED_TRACE("certified at " + level);
        const std::string signed_ = files / "signed.pdf";
        ASSERT_EQ(Sign(source, signed_, level).exitCode, 0);
        // The form had no list of fields at all, so this line shows that signing made one and that
        // it survived.
        EXPECT_EQ(Run({"fields", signed_}).output, "Signature1\tsignature\t\n");
        const std::string written = LastDefinition(ReadFile(signed_), form);
        // The 3 joins two flags: 1 says that the form has signatures, 2 that the file may only be
        // added to. Next to it the producer has to be kept, which belongs to the other role of the
        // object.
        EXPECT_THAT(written, HasSubstr("/SigFlags 3"));
        EXPECT_THAT(written, HasSubstr("/Producer (a form writer)"));
        EXPECT_THAT(Run({"verify", signed_, "--trust", files / "root.pem"}).output,
                    HasSubstr("\tvalid\twhole\tvalid, value verified, certificate trusted, changes allowed"));
    }
}

// A signature field whose value is no signature that can be checked is listed as invalid, with its reason, beside
// the real signature, which still verifies and judges the new fields as the changes that they are; several such
// values that claim the same signed bytes, or none, are listed each on its own.
TEST_F(Pdfhost, ListsSignatureDictionariesThatProveNothingAsInvalid)
{
    WriteSigningIdentity();
    CPdfBuilder pdf;
    pdf.AddTextPage("Pay Alice 10 EUR");
    const int acroForm = pdf.Add("<< /Fields [] >>");
    pdf.AddCatalogEntries("/AcroForm " + Ref(acroForm));
    const std::string source = files.Write("in.pdf", pdf.Build());
    ASSERT_EQ(Sign(source, files / "signed.pdf").exitCode, 0);
    const std::string bytes = ReadFile(files / "signed.pdf");
    const std::string sound = "/Filter /Adobe.PPKLite /ByteRange [0 10 20 10] ";
    // Five ways to be no signature: empty, without any data, without a kind, with contents that
    // are a plain string, and with contents that are a number. The names serve below to find each
    // one's line.
    const struct {
        const char* field;
        std::string value;
    } cases[] = {
        {"empty", "<< >>"},
        {"bare", "<< /Type /Sig >>"},
        {"nokind", "<< /Type /Sig " + sound + "/Contents <3082> >>"},
        {"literal", "<< /Type /Sig /SubFilter /adbe.pkcs7.detached " + sound + "/Contents (0) >>"},
        {"number", "<< /Type /Sig /SubFilter /adbe.pkcs7.detached /Contents 7 >>"},
    };
    int free = std::stoi(bytes.substr(bytes.rfind("/Size ") + 6));
    std::vector<TUpdateObject> objects;
    std::string fields;
    for (const auto& [field, value] : cases) {
        // Each field gets the next free number, and its reference is collected for the form's
        // list. The fields have no widgets, so the form's list alone leads to them.
        objects.push_back({free, "<< /FT /Sig /T (" + std::string(field) + ") /V " + value + " >>"});
        fields += " " + Ref(free++);
    }
    // Appended after the fields, when the list of their references is complete.
    objects.push_back({acroForm, Replaced(LastDefinition(bytes, acroForm), "/Fields [", "/Fields [" + fields + " ")});
    const std::string path = files.Write("changed.pdf", AppendByHand(bytes, objects));

    const TCommandResult verified = Run({"verify", path, "--trust", files / "root.pem"});
    EXPECT_EQ(verified.errors, "");
    // One line for each field, by its name.
    std::map<std::string, std::string> lines;
    std::istringstream output(verified.output);
    for (std::string line; std::getline(output, line);)
        lines[line.substr(0, line.find('\t'))] = line;
    // The lines are kept by field name, so two lines for one name would fall together and a lost
    // one would be missing; either way the count of six fails.
    ASSERT_EQ(lines.size(), std::size(cases) + 1) << verified.output;
    // The real signature's value still verifies, but the file went on after it, hence "partial",
    // and the added fields are changes that it does not allow.
    EXPECT_EQ(std::ranges::count_if(lines,
                                    [](const auto& entry) {
                                        return entry.second.find(
                                                   "\tvalid\tpartial\tinvalid, value verified, certificate trusted, "
                                                   "changes not allowed") != std::string::npos;
                                    }),
              1)
        << verified.output;
    for (const auto& [field, value] : cases) {
        SCOPED_TRACE(value);
        const std::string& line = lines[field];
        EXPECT_THAT(line, HasSubstr("\tinvalid\tpartial\tinvalid, "));
        EXPECT_THAT(line, HasSubstr(", no usable signature value, "));
    }

    const auto document = Open(path);
    document->ValidateSignaturesAsync(PDF::SignatureValidationTime::Current, false).Get();
    const auto signatures = document->Signatures();
    ASSERT_EQ(signatures.size(), std::size(cases) + 1);
    // Every signature is invalid, the real one because of the fields added after it. The next
    // check tells it from the others: it is the one whose value is sound.
    EXPECT_EQ(std::ranges::count(signatures, PDF::SignatureStatus::Invalid, &PDF::Signature::Status),
              std::ssize(signatures));
    EXPECT_EQ(std::ranges::count(signatures, PDF::SignatureValueStatus::OK, &PDF::Signature::ValueStatus), 1);
    EXPECT_EQ(document->SignaturesStatus(), PDF::SignatureStatus::Invalid);
}

TEST(Readme, ShowsTheExampleThatIsBuilt)
{
    // The README has to contain the example's source letter for letter, so an edit to one needs
    // the same edit in the other.
    EXPECT_THAT(ReadFile(SourcePath("README.md")), HasSubstr(ReadFile(SourcePath("examples/first_page.cpp"))));
}

}  // namespace

// Lists and combo boxes take an option by its value or by the text that they show, as the listing prints them.
TEST_F(Pdfhost, FillsListsAndComboBoxesByTheValueOrTheTextOfTheirOptions)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Each option is a pair: first the value that is stored, then the text that is shown. The
    // field "city" has plain options, where both are the same.
    const std::string countries = "/Opt [[(fr) (France)] [(de) (Germany)] [(it) (Italy)]]";
    // The flags decide what a field accepts: 131072 makes a combo box, 393216 adds to it that free
    // text may be typed, and 2097152 lets a list hold several choices. The last field has no flag
    // and is a list with a single choice.
    const std::vector<std::string> fields = {
        "/T (country) /FT /Ch /Ff 131072 " + countries + " /V (fr) /Rect [20 250 220 270]",
        "/T (city) /FT /Ch /Ff 393216 /Opt [(Paris) (Rome)] /Rect [20 220 220 240]",
        "/T (langs) /FT /Ch /Ff 2097152 " + countries + " /Rect [20 120 220 200]",
        "/T (one) /FT /Ch " + countries + " /V (it) /Rect [240 120 380 200]",
    };
    std::vector<int> ids;
    std::string annots;
    // The page lists the widgets and each widget names the page, so the numbers are reserved first
    // and the dictionaries are written once the page exists.
    for (size_t i = 0; i < fields.size(); ++i) {
        ids.push_back(pdf.Reserve());
        annots += Ref(ids.back()) + " ";
    }
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 400 300] /Annots [" + annots + "]");
    for (size_t i = 0; i < fields.size(); ++i)
        pdf.Set(ids[i], "<< /Type /Annot /Subtype /Widget /F 4 /P " + Ref(page) + " " + fields[i] + " >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + annots + "] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv " +
                          Ref(font) + " >> >> >>");
    const std::string source = files.Write("choices.pdf", pdf.Build());

    const std::string filled = files / "filled.pdf";
    // Tries the ways to name an option: by its text, as free text that is no option in the
    // editable box, by text and value mixed in one list, and empty to clear a choice.
    const TCommandResult filling =
        Run({"fill", source, filled, "country=Germany", "city=Berlin", "langs=Italy, fr", "one="});
    ASSERT_EQ(filling.exitCode, 0) << filling.errors;
    EXPECT_EQ(QpdfComplaints(filled), "");
    // What is stored is the value, so Germany is listed as "de". The list prints "fr, it" although
    // it was given as "Italy, fr": the order is that of the options.
    EXPECT_EQ(Run({"fields", filled}).output,
              "country\tcombo\tde\ncity\tcombo\tBerlin\nlangs\tlist\tfr, it\none\tlist\t\n");
    EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c",
                             "import sys, pypdf\n"
                             "for name, field in pypdf.PdfReader(sys.argv[1]).get_fields().items():\n"
                             "    print(name, field.get('/V'))",
                             filled}),
              "country de\ncity Berlin\nlangs ['fr', 'it']\none \n");
    // On the page the shown text has to appear, not the stored "de", so this checks the appearance
    // that the fill has made.
    EXPECT_THAT(CommandOutput({"pdftotext", filled, "-"}), testing::AllOf(HasSubstr("Germany"), HasSubstr("Berlin")));

    // Spain is no option; in a list one wrong entry refuses the whole value; and the list with a
    // single choice does not take two.
    for (const char* wrong : {"country=Spain", "langs=Italy, Spain", "one=France, Italy"}) {
        const TCommandResult refused = Run({"fill", source, files / "refused.pdf", std::string(wrong)});
        EXPECT_EQ(refused.exitCode, 1) << wrong;
        EXPECT_THAT(refused.errors, HasSubstr("has no option")) << wrong;
    }
    // All three refused runs named this target, so one check after the loop covers them.
    EXPECT_FALSE(std::filesystem::exists(files / "refused.pdf"));
}
