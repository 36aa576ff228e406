/*
 * Checks password conversion, time stamps, revocation lists and text recognition against real
 * counterparts: the openssl command, a loopback HTTP server and pages drawn by pdftoppm. The
 * recognition tests build a PDF, draw it to a picture at a known resolution and collect the
 * reported lines through a callback, so positions can be worked out from the page's own numbers.
 * The tools and the English language data must be installed for the tests to run.
 */
#include "api/platform/certificate_store_impl.h"
#include "api/platform/text_recognizer_impl.h"
#include "api/platform/timestamp_server_impl.h"
#include "support/check.h"
#include "support/command.h"
#include "support/loopback_authority.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <gmock/gmock.h>
#include <numeric>

namespace {

using testing::ElementsAre;

// Copies the forms into plain strings for the matchers. An empty list is a valid answer here, as
// the call itself must succeed.
std::vector<std::string> Representations(std::u16string_view password)
{
    CPdfStringArray<char> forms;
    REQUIRE_OK(TestEnvironment().GetCodePageRepresentations(password, forms));
    return {forms.begin(), forms.end()};
}

TEST(Environment, GivesAPasswordInTheCodePagesThatCanHoldIt)
{
    EXPECT_THAT(Representations(u""), ElementsAre(""));
    // ASCII has the same bytes in the code pages, and the equal forms are given once.
    EXPECT_THAT(Representations(u"plain"), ElementsAre("plain"));
    EXPECT_THAT(Representations(u"a\u03B1"), ElementsAre("a\xE1"));
    // This letter lies at B3 in one code page and at F9 in another, so there are two forms to try.
    EXPECT_THAT(Representations(u"\u0142"), ElementsAre("\xB3", "\xF9"));
    // A character that none of the pages holds leaves no form at all, not one with a replacement
    // character.
    EXPECT_THAT(Representations(u"\u4E2D"), ElementsAre());
}

TEST(TimestampServer, FetchesAReplyThatVerifies)
{
    const CLoopbackAuthority authority;
    const CTempDir& dir = authority.Folder();
    // The -cert option asks for the signer's certificate inside the reply, so the verification
    // below needs no more than the authority's certificate. It also reads the same data file that
    // is written here.
    const std::string query =
        CommandOutput({"openssl", "ts", "-query", "-sha256", "-cert", "-data", dir.Write("data", "x")});

    CPdfByteVector reply;
    const auto request = [&](const std::string& uri) {
        return CPdfTimestampServerImpl::Instance().RequestTimeStamp(Utf16(uri), AsBytes(query), reply, nullptr);
    };
    // Headers count towards their limit of 4 KB with their names; these are some 3 and 5 KB.
    for (const std::string& uri : {authority.Url("/missing"), authority.Url("/loop"), authority.Url("/file"),
                                   authority.Url("/padded/4500"), "file://" + dir / "data"})
        EXPECT_EQ(request(uri), TPdfError::HttpTimestampRequest) << uri;
    ASSERT_OK(request(authority.Url("/padded/2500")));
    // Drops the padded reply, so that what openssl verifies below can come from the request to
    // /moved alone.
    reply.Clear();
    ASSERT_OK(request(authority.Url("/moved")));
    EXPECT_EQ(CommandOutput({"openssl", "ts", "-verify", "-data", dir / "data", "-in",
                             dir.Write("reply", AsText(reply)), "-CAfile", dir / "cert.pem"}),
              "Verification: OK\n");
}

// Revocation lists come over http and https alone: no address, nor any redirection, reads a local file.
TEST(CertificateStore, FetchesRevocationListsOverHttpAlone)
{
    const CLoopbackAuthority authority;
    const CTempDir& dir = authority.Folder();
    CommandOutput({"mkdir", dir / "served"});
    dir.Write("served/list.crl", "revocation list");
    CPdfCertificateStoreImpl store(dir / "user", false);
    CPdfByteVector crl;
    ASSERT_OK(store.GetCRLByUri(Utf16(authority.Url("/served/list.crl")), crl, nullptr));
    EXPECT_EQ(AsText(crl), "revocation list");
    for (const std::string& uri : {authority.Url("/served/missing.crl"), authority.Url("/file"),
                                   "file://" + dir / "served/list.crl", "file:" + dir / "served/list.crl"}) {
        // When the loop starts, crl still holds the list fetched above, so the size of 0 shows
        // that a failed fetch clears its output.
        EXPECT_EQ(store.GetCRLByUri(Utf16(uri), crl, nullptr), TPdfError::HttpRequest) << uri;
        EXPECT_EQ(crl.Size(), 0u) << uri;
    }
    // A character outside ASCII is refused as a bad argument, unlike the addresses above, which
    // fail as requests.
    EXPECT_EQ(store.GetCRLByUri(u"http://127.0.0.1/\u00e9", crl, nullptr), TPdfError::InvalidArgument);
}

/// The lines a recogniser reports, with their baselines and advances.
struct CRecognizedLines : IPdfTextRecognizerCallback {
    struct CLine {
        std::string text;
        CPdfPoint start, end;
        std::vector<double> advances;
    };

    TPdfError OnLineWithBoxes(std::u16string_view text, CPdfPoint start, CPdfPoint end, double,
                              std::span<const double> advances, std::span<const double>) override
    {
        // Text and advances arrive as views, so they are copied to be read after the call has
        // returned.
        lines.push_back({Utf8(text), start, end, {advances.begin(), advances.end()}});
        return TPdfError::None;
    }

    std::vector<CLine> lines;
};

CPdfAutoReleasePtr<IPdfTextRecognizer> EnglishRecognizer()
{
    CPdfStringArray<char16_t> languages;
    REQUIRE_OK(languages.Add(u"eng"));
    CPdfAutoReleasePtr<IPdfTextRecognizer> recognizer;
    REQUIRE_OK(TestEnvironment().CreateTextRecognizer(languages, recognizer));
    return recognizer;
}

TEST(TextRecognizer, ReadsALineWithOneAdvanceForEachCharacterAlongItsBaseline)
{
    // Drawing at 216 dpi gives 3 pixels a point, and pixel rows count from the top while PDF
    // counts from the bottom. Upright text at (10, 40) on a page 100 high starts at (30, (100 -
    // 40) * 3) = (30, 180). Turned text at (60, 10) on a page 400 high starts at (180, 1170) and
    // runs towards smaller y, hence the direction (0, -1).
    struct {
        const char* name;
        const char* content;
        const char* mediaBox;
        CPdfPoint start;  // In pixels at 3 a point.
        CPdfPoint direction;
    } const cases[] = {
        {"upright",
         "BT /F 14 Tf 10 40 Td (The quick brown fox jumps over the lazy dog) Tj ET",
         "[0 0 400 100]",
         {30, 180},
         {1, 0}},
        {"turned to read upwards",
         "BT /F 14 Tf 0 1 -1 0 60 10 Tm (The quick brown fox jumps over the lazy dog) Tj ET",
         "[0 0 100 400]",
         {180, 1170},
         {0, -1}},
    };
    const CPdfAutoReleasePtr<IPdfTextRecognizer> recognizer = EnglishRecognizer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPdfBuilder pdf;
        pdf.AddPage(c.content, "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    std::string("/MediaBox ") + c.mediaBox);
        CPicture picture = DrawWithPdftoppm(pdf.Build(), 216);
        CRecognizedLines recognized;
        ASSERT_OK(recognizer->Recognize(picture.Bitmap(), recognized));
        ASSERT_EQ(recognized.lines.size(), 1u);
        const CRecognizedLines::CLine& line = recognized.lines[0];
        EXPECT_EQ(line.text, "The quick brown fox jumps over the lazy dog");
        // Three pixels are one point of tolerance.
        EXPECT_NEAR(line.start.x, c.start.x, 3);
        EXPECT_NEAR(line.start.y, c.start.y, 3);
        const CPdfPoint baseline = line.end - line.start;
        const double length = std::sqrt(baseline.LenSq());
        // Dividing by the length leaves a unit vector, so the comparison does not depend on how
        // long the line came out.
        EXPECT_NEAR(baseline.x / length, c.direction.x, 0.01);
        EXPECT_NEAR(baseline.y / length, c.direction.y, 0.01);
        // Spaces count too: 43 advances for 43 characters. Comparing with size() works because the
        // text is ASCII, one byte a character.
        EXPECT_EQ(line.advances.size(), line.text.size());
        // The advances are lengths along the baseline, so they add up to it for the turned line as
        // well.
        EXPECT_NEAR(std::accumulate(line.advances.begin(), line.advances.end(), 0.0), length, 5);
    }
}

TEST(TextRecognizer, ReadsTheCellsOfATableOnAPageDrawnAtTheSizeItAsksFor)
{
    // Print of 12 points in a ruled table above a short list, on an A4 page as a scan at 300 dpi wraps it: left to
    // guess the resolution, Tesseract guesses it a third too high and loses the table.
    CPdfBuilder pdf;
    // The lower row has no second cell: from BODY 1 the text moves 261 points, two columns, to
    // BODY 3. Item 2 of the list is a bare number, and the numbers are drawn apart from their
    // text.
    pdf.AddPage(
        "0.75 w 36 760 523.5 48 re S 36 784 m 559.5 784 l S 166.5 760 m 166.5 808 l S 297 760 m 297 808 l S "
        "428 760 m 428 808 l S BT /F 12 Tf 40.5 792 Td (HEAD 1) Tj 130.5 0 Td (HEAD 2) Tj 130.5 0 Td (HEAD 3) Tj "
        "130.5 0 Td (HEAD 4) Tj -391.5 -24 Td (BODY 1) Tj 261 0 Td (BODY 3) Tj 130.5 0 Td (BODY 4) Tj ET "
        "BT /F 12 Tf 36 717 Td (1.) Tj 18 0 Td (list item 1) Tj -18 -14.4 Td (2.) Tj 0 -14.4 Td (3.) Tj "
        "18 0 Td (list item 3) Tj ET",
        "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >>", "/MediaBox [0 0 595.44 841.92]");
    CPicture picture = DrawWithPdftoppm(pdf.Build(), 300);
    const CPdfAutoReleasePtr<IPdfTextRecognizer> recognizer = EnglishRecognizer();
    size_t width = 0, height = 0;
    TPdfPixelFormat format = TPdfPixelFormat::Argb;
    // Takes the page size in points. At 300 dpi, 595.44 / 72 * 300 is 2481 and 841.92 / 72 * 300
    // is 3508, the size of the picture drawn above; any other answer means the recogniser asks for
    // a different resolution.
    recognizer->GetBitmapInfo(595.44, 841.92, width, height, format);
    ASSERT_EQ(width, size_t(picture.Width()));
    ASSERT_EQ(height, size_t(picture.Height()));
    CRecognizedLines recognized;
    ASSERT_OK(recognizer->Recognize(picture.Bitmap(), recognized));
    std::vector<std::string> texts;
    for (const CRecognizedLines::CLine& line : recognized.lines)
        texts.push_back(line.text);
    // "3. list item 3" must come back as one line although its two parts are drawn separately, 18
    // points apart.
    EXPECT_THAT(texts, testing::IsSupersetOf({"HEAD 3", "BODY 4", "3. list item 3"}));
    EXPECT_THAT(texts, testing::Each(testing::ContainsRegex("[^ ]")));  // The rules are no lines of spaces.
}

TEST(TextRecognizer, ReportsALeaningLineWholeAlongItsBaseline)
{
    CPdfBuilder pdf;
    // The matrix holds the cosine and sine of the angle, so the letters lean together with the
    // baseline.
    pdf.AddPage(
        "BT /F 14 Tf 0.99939 0.0349 -0.0349 0.99939 10 40 Tm (The quick brown fox jumps over the lazy dog) Tj ET",
        "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", "/MediaBox [0 0 400 100]");
    CPicture picture = DrawWithPdftoppm(pdf.Build(), 216);
    CRecognizedLines recognized;
    ASSERT_OK(EnglishRecognizer()->Recognize(picture.Bitmap(), recognized));
    ASSERT_EQ(recognized.lines.size(), 1u);
    const CRecognizedLines::CLine& line = recognized.lines[0];
    EXPECT_EQ(line.text, "The quick brown fox jumps over the lazy dog");
    // Two degrees up: 0.035 pixels up for each pixel along.
    EXPECT_NEAR(line.start.y - line.end.y, 0.035 * (line.end.x - line.start.x), 3);
    EXPECT_NEAR(std::accumulate(line.advances.begin(), line.advances.end(), 0.0),
                std::sqrt((line.end - line.start).LenSq()), 5);
}

TEST(TextRecognizer, ASymbolThatEndsEarlyBorrowsFromThoseBeforeIt)
{
    CPdfVector<double> advances;
    // The line starts at 8 and the numbers are where the symbols end. The first two ends alone
    // would give advances of 12 and 10, but the third symbol ends at 23, before the second's 30,
    // so all three must share 23 - 8 = 15. The first two shrink by half to 6 and 5, which leaves 4
    // for the third and no advance negative. The last end, 0, takes nothing from the others and
    // gets an advance of 0.
    ASSERT_OK(CPdfTextRecognizerImpl::ComputeAdvances(8, std::array{20.0, 30.0, 23.0, 0.0}, advances));
    EXPECT_THAT(std::vector(advances.begin(), advances.end()), ElementsAre(6, 5, 4, 0));
}

}  // namespace
