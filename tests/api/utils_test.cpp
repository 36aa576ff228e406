/*
 * Checks the PDF::Utils helpers from outside, through their results, exceptions and the files they
 * leave. Where a document is needed, a test assembles a small PDF with CPdfBuilder, writes it to
 * the fixture's files directory and opens that file. The numbers returned by AddStream serve
 * twice: as references inside the PDF and, with generation 0, as the object ids to look up later,
 * so a stream must be added before whatever refers to it.
 */
#include "api/application.h"
#include "api/platform/file_win.h"
#include "api/streams.h"
#include "document/document.h"
#include "pdf/utils.h"
#include "support/check.h"

#include <filesystem>

namespace {

struct Utils : CApplication {};

}  // namespace

TEST_F(Utils, FindsTheSoftMaskOfAnImageAndRefusesWhatIsNoImage)
{
    CPdfBuilder pdf;
    const std::string gray = "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray";
    // One pixel of 8-bit gray needs exactly one data byte, hence the one-character stream.
    const int mask = pdf.AddStream("/Type /XObject /Subtype /Image " + gray, "\x80");
    const int masked = pdf.AddStream("/Type /XObject /Subtype /Image /SMask " + Ref(mask) + " " + gray, "\x10");
    const int form = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
    pdf.AddPage("");
    const auto document = Open(files.Write("images.pdf", pdf.Build()));
    EXPECT_EQ(PDF::Utils::GetMaskId(document, {uint32_t(masked), 0}), PDF::ObjectId(uint32_t(mask), 0));
    // An image without an /SMask entry is valid input and gives the invalid id; only a non-image
    // throws.
    EXPECT_EQ(PDF::Utils::GetMaskId(document, {uint32_t(mask), 0}), PDF::ObjectId::InvalidObjectId());
    // Caught by hand because EXPECT_THROW would check the type but not the error code. ADD_FAILURE
    // reports the case where the call returns normally.
    try {
        PDF::Utils::GetMaskId(document, {uint32_t(form), 0});
        ADD_FAILURE() << "a form has no mask";
    } catch (const PDF::Error& error) {
        EXPECT_EQ(error.Code(), std::int32_t(PDF::ErrorCode::InvalidArgument));
    }
    EXPECT_THROW(PDF::Utils::GetMaskId(nullptr, {1, 0}), PDF::Error);
}

TEST_F(Utils, ReadsFragmentsDatesAndEncodings)
{
    // A fragment that is not a number, is empty or is absent gives index 0 instead of an error.
    const struct {
        std::string uri;
        std::int32_t index;
    } uris[] = {{"file:///fonts/a.ttc#2", 2},
                {"file:///fonts/a.ttc#x", 0},
                {"file:///fonts/a.ttc#", 0},
                {"file:///fonts/a.ttf", 0}};
    for (const auto& [uri, index] : uris)
        EXPECT_EQ(PDF::Utils::ParseIntFromUriFragment(PDF::Uri(uri)), index) << uri;

    // The Z fixes the time to UTC, so the second of January 1970 is exactly 24 hours after the
    // epoch in whatever time zone the test runs.
    EXPECT_EQ(PDF::Utils::ParseTime(u"D:19700102000000Z").time_since_epoch(), std::chrono::hours(24));
    EXPECT_THROW(PDF::Utils::ParseTime(u"yesterday"), PDF::Error);
    EXPECT_FALSE(PDF::Utils::TryParseTime(u"yesterday"));
    // The result is UTF-8 with a terminating zero: 2 + 1 + 2 bytes for the letters plus 1 makes 6.
    // The length is passed explicitly because a string built from the bare literal would end
    // before that zero.
    EXPECT_EQ(PDF::Utils::EncodeStringWithDefaultEncoding(u"\u00E9t\u00E9"), std::string("\xC3\xA9t\xC3\xA9\0", 6));
    // A surrogate without its partner becomes U+FFFD; a pair stays the one character it makes.
    EXPECT_EQ(PDF::ToUtf8(u"\xD800"
                          u"a\xDC00\xD83D\xDE00\xD800"),
              "\xEF\xBF\xBD"
              "a\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD");

    EXPECT_TRUE(PDF::Utils::CanOverrideFile(files / "new.pdf"));
    // The check has a side effect: asking about a path that did not exist leaves a file there.
    EXPECT_TRUE(std::filesystem::exists(files / "new.pdf"));
    EXPECT_FALSE(PDF::Utils::CanOverrideFile(files / "missing/new.pdf"));
}

TEST_F(Utils, ExportsAndImportsTheXfaPacketsOfEveryPairOfTheirName)
{
    CPdfBuilder pdf;
    const int xdp = pdf.AddStream("/Filter /ASCIIHexDecode", "3C74656D706C6174652F3E>");  // "<template/>"
    const int first = pdf.AddStream("", "<first/>");
    const int second = pdf.AddStream("", "<second/>");
    const int config = pdf.AddStream("", "<config/>");
    // The array alternates packet names and streams. It holds datasets twice, with config between
    // them, and ends in a name without a stream.
    pdf.AddCatalogEntries("/AcroForm << /Fields [] /XFA [(template) " + Ref(xdp) + " (datasets) " + Ref(first) +
                          " (config) " + Ref(config) + " (datasets) " + Ref(second) + " (form)] >>");
    pdf.AddPage("");
    const auto document = Open(files.Write("xfa.pdf", pdf.Build()));
    ASSERT_TRUE(PDF::Utils::ContainsXFA(document));

    PDF::Utils::ExportXfaTemplate(document, files / "template.xml");
    EXPECT_EQ(ReadFile(files / "template.xml"), "<template/>");
    PDF::Utils::ExportXfaDataset(document, files / "datasets.xml");
    EXPECT_EQ(ReadFile(files / "datasets.xml"), "<second/>");      // Both were written, the last one stays.
    PDF::Utils::ExportXfaAdobeForm(document, files / "form.xml");  // The unpaired name at the end counts for none.
    EXPECT_FALSE(std::filesystem::exists(files / "form.xml"));

    // Every datasets packet takes the whole file; the others keep theirs.
    WriteFile(files / "new.xml", "<xfa:datasets>new</xfa:datasets>");
    PDF::Utils::ImportXfaDataset(document, files / "new.xml");
    // Reads one stream by object number, since an export by name would show only the last datasets
    // packet. The flush must come before ReadFile, or buffered bytes could be missing from the
    // result.
    const auto dataOf = [&](int number) {
        const std::string path = files / "packet.xml";
        CPdfFilePtr file;
        REQUIRE_OK(CPdfFileWin::Open(path.c_str(), CPdfFile::TFlags::WriteNew, file));
        CPdfStreamDataExtractor extractor(document->PdfDocument(), *file, nullptr, nullptr);
        REQUIRE_OK(document->PdfDocument().LoadObject({uint32_t(number), 0}, extractor));
        REQUIRE_OK(file->Flush());
        return ReadFile(path);
    };
    EXPECT_EQ(dataOf(first), "<xfa:datasets>new</xfa:datasets>");
    EXPECT_EQ(dataOf(second), "<xfa:datasets>new</xfa:datasets>");
    std::string backslashed = files / "datasets.xml";
    std::ranges::replace(backslashed, '/', '\\');
    // The file still holds "<second/>" from the first export, so the new content proves that the
    // path with backslashes reached the same file.
    PDF::Utils::ExportXfaDataset(document, backslashed);
    EXPECT_EQ(ReadFile(files / "datasets.xml"), "<xfa:datasets>new</xfa:datasets>");
    PDF::Utils::ExportXfaConfig(document, files / "config.xml");
    EXPECT_EQ(ReadFile(files / "config.xml"), "<config/>");
    EXPECT_THROW(PDF::Utils::ImportXfaDataset(document, files / "missing.xml"), PDF::Error);
}

TEST_F(Utils, NamesTheInstalledTypefacesByTheirPostscriptNames)
{
    const std::map<std::string, PDF::Uri> names = PDF::Utils::LoadPostscriptNames();
    ASSERT_FALSE(names.empty());
    // The stand-ins of the standard fonts are installed wherever the tests run.
    const auto helvetica = names.find("NimbusSans-Regular");
    // Must stop the test here on failure, as the next line dereferences the iterator.
    ASSERT_NE(helvetica, names.end());
    EXPECT_TRUE(helvetica->second.LocalPath().filename().string().starts_with("NimbusSans-Regular"));
    for (const auto& [name, uri] : names)
        EXPECT_TRUE(std::filesystem::exists(uri.LocalPath())) << name << " " << uri.ToString();
}
