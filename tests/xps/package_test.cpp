#include "xps/export.h"
#include "zip_writer.h"

#include <regex>
#include <zlib.h>

namespace {

using XpsPackageTest = CXpsApplication;

struct TEntry {
    std::string name;
    std::string method;
    std::string date;
    std::uint64_t size;
};

/// The entries as unzip lists them.
std::vector<TEntry> EntriesOf(const std::string& path)
{
    std::vector<TEntry> entries;
    const std::string listing = CommandOutput({"unzip", "-v", path});
    const std::regex line(R"(^ *(\d+) +(\S+) +\d+ +\S+ +(\S+) +\S+ +[0-9a-f]{8} +(\S+)$)");
    std::istringstream lines(listing);
    for (std::string text; std::getline(lines, text);) {
        if (std::smatch match; std::regex_match(text, match, line))
            entries.push_back({match[4], match[2], match[3], std::stoull(match[1])});
    }
    return entries;
}

TEST_F(XpsPackageTest, DeflatesAndDatesItsEntriesAndKeepsAPictureOnce)
{
    // The same shading on two pages, and an image of the same pixels on the second.
    CPdfBuilder pdf;
    const std::string shading = "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
                                "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";
    pdf.AddPage("q 0 0 100 100 re W n /Sh0 sh Q", shading, "/MediaBox [0 0 100 100]");
    pdf.AddPage("q 0 0 100 100 re W n /Sh0 sh Q", shading, "/MediaBox [0 0 100 100]");
    const std::string source = pdf.Build();
    Encode(source, 0);
    Encode(source, 1);
    EXPECT_EQ(resources->images.size(), 2u);
    const std::vector<TEntry> entries = EntriesOf(resources->Save());
    ASSERT_FALSE(entries.empty());
    CommandOutput({"unzip", "-tq", resources->path});

    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof(today), "%Y-%m-%d", std::localtime(&now));
    int pictures = 0;
    for (const TEntry& entry : entries) {
        const bool isPicture = entry.name.ends_with(".png");
        pictures += isPicture;
        // Pictures are deflated within.
        EXPECT_EQ(entry.method, isPicture ? "Stored" : "Defl:N") << entry.name;
        EXPECT_EQ(entry.date, today) << entry.name;
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_LT(InkThatDiffers(DrawPackageWithXpstopng(), DrawWithPdftoppm(source, kCheckDpi)), kAlikeInk);
}

TEST_F(XpsPackageTest, SharesTheOutlinesOfGlyphsThatRepeat)
{
    CPdfBuilder pdf;
    const int program =
        pdf.AddStream("/Length1 0", ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"));
    const int descriptor = pdf.Add("<< /Type /FontDescriptor /FontName /LiberationSerif /Flags 32 /FontBBox [0 -300 "
                                   "1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 "
                                   "/FontFile2 " +
                                   Ref(program) + " >>");
    const std::string font = "/Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /LiberationSerif /FirstChar 97 "
                             "/LastChar 98 /Widths [500 500] /FontDescriptor " +
                             Ref(descriptor) + " >> >>";
    // b is drawn once; the second page strokes the a.
    pdf.AddPage("BT /F1 40 Tf 10 50 Td (aab) Tj ET", font, "/MediaBox [0 0 200 100]");
    pdf.AddPage("BT /F1 40 Tf 10 50 Td 1 Tr (a) Tj ET", font, "/MediaBox [0 0 200 100]");
    const std::string source = pdf.Build();
    resources->shareGlyphs = true;
    const std::string first = Encode(source, 0), second = Encode(source, 1);

    // The first a is written out, the second shared, and so is the stroked one; the b stays in its page.
    const std::string key = "F" + std::to_string(program) + "_0_";
    EXPECT_EQ(Occurrences(first, "Data=\"F1 M"), 2u) << first;
    EXPECT_EQ(Occurrences(first, "Data=\"{StaticResource " + key), 1u) << first;
    EXPECT_EQ(Occurrences(second, "Data=\"{StaticResource " + key), 1u) << second;
    EXPECT_NE(second.find("Stroke="), std::string::npos);
    EXPECT_EQ(AttributeOf(first, "Source"), "/Resources/Shared.dict");

    const std::string path = resources->Save();
    const std::string dictionary = CommandOutput({"unzip", "-p", path, "Resources/Shared.dict"});
    EXPECT_EQ(Occurrences(dictionary, "<PathGeometry x:Key=\"" + key), 1u) << dictionary;
    const std::string relationships = CommandOutput({"unzip", "-p", path, "Documents/1/Pages/_rels/2.fpage.rels"});
    EXPECT_THAT(relationships, testing::HasSubstr("Target=\"/Resources/Shared.dict\""));
    // The reader draws the page as it draws it with the outlines in place.
    const CPicture shared = DrawPackageWithXpstopng();
    resources = std::make_shared<CTestResources>();
    Encode(source, 0);
    EXPECT_EQ(MaxDifference(shared, DrawPackageWithXpstopng()), 0);
}

TEST_F(XpsPackageTest, SharesTheOutlinesOfAnInstalledFaceAcrossPages)
{
    // Stroked text in a font that is not embedded, drawn with an installed face.
    CPdfBuilder pdf;
    const std::string font =
        "/Font << /F1 " + Ref(pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")) + " >>";
    pdf.AddPage("BT /F1 40 Tf 1 Tr 10 50 Td (aa) Tj ET", font, "/MediaBox [0 0 200 100]");
    pdf.AddPage("BT /F1 40 Tf 1 Tr 10 50 Td (a) Tj ET", font, "/MediaBox [0 0 200 100]");
    const std::string source = pdf.Build();
    resources->shareGlyphs = true;
    // The pages of one document, whose fonts share the face.
    const auto document = Open(files.Write("source.pdf", source));
    const std::string first = Encode(document, 0), second = Encode(document, 1);

    const std::string key = AttributeOf(first, "Data", first.find("Data=\"{StaticResource") - 1);
    EXPECT_THAT(key, testing::MatchesRegex(R"(\{StaticResource S[0-9]+_[0-9]+\})")) << first;
    EXPECT_EQ(Occurrences(first, "Data=\"F1 M"), 1u) << first;
    EXPECT_EQ(Occurrences(second, "Data=\"" + key), 1u) << second;
    const std::string dictionary = CommandOutput({"unzip", "-p", resources->Save(), "Resources/Shared.dict"});
    EXPECT_EQ(Occurrences(dictionary, "<PathGeometry x:Key="), 1u) << dictionary;
    const CPicture shared = DrawPackageWithXpstopng();
    resources = std::make_shared<CTestResources>();
    Encode(source, 0);
    EXPECT_EQ(MaxDifference(shared, DrawPackageWithXpstopng()), 0);
}

/// `prefix` and four bytes after it that give the CRC-32 of `target`, found by running the register back from it.
std::string WithCrcOf(std::string prefix, std::string_view target)
{
    const z_crc_t* table = get_crc_table();
    std::uint32_t reg = ~std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(target.data()), target.size()));
    for (int step = 0; step < 4; ++step) {
        // Each entry of the table has a top byte of its own.
        const auto index = std::uint32_t(
            std::ranges::find(table, table + 256, reg >> 24, [](z_crc_t entry) { return entry >> 24; }) - table);
        reg = (reg ^ table[index]) << 8 | index;
    }
    reg ^= ~std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(prefix.data()), prefix.size()));
    for (int byte = 0; byte < 4; ++byte)
        prefix += char(reg >> (8 * byte));
    return prefix;
}

TEST(XpsZipWriter, FindsAStoredEntryByItsBytesNotItsSizeAndChecksum)
{
    const std::string first = "the first picture", second = WithCrcOf("the other one", first);
    const auto crc = [](std::string_view data) {
        return crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
    };
    ASSERT_EQ(second.size(), first.size());
    ASSERT_EQ(crc(second), crc(first));
    ASSERT_NE(second, first);

    const CTempDir files;
    const std::string path = files / "pictures.zip";
    ZipWriter zip(path);
    zip.Add("deflated", first);
    EXPECT_EQ(zip.FindStored(first), std::nullopt);
    zip.Add("first", first, ZipWriter::Method::Stored);
    EXPECT_EQ(zip.FindStored(second), std::nullopt);
    zip.Add("second", second, ZipWriter::Method::Stored);
    EXPECT_EQ(zip.FindStored(first), "first");
    EXPECT_EQ(zip.FindStored(second), "second");
    // What is added after a comparison follows the entries, and the file stays whole.
    zip.Add("after", "after", ZipWriter::Method::Stored);
    zip.Finish();
    EXPECT_EQ(CommandOutput({"unzip", "-p", path, "second"}), second);
    EXPECT_EQ(CommandOutput({"unzip", "-p", path, "after"}), "after");
    CommandOutput({"unzip", "-tq", path});
}

TEST(XpsZipWriter, WritesZip64WhereSizesPassFourGigabytes)
{
    const CTempDir files;
    const std::string path = files / "large.zip";
    constexpr std::uint64_t kLarge = (std::uint64_t(1) << 32) + 12345;
    {
        ZipWriter zip(path);
        zip.Add("small.txt", "before");
        ZipContent content;
        const std::string zeros(1 << 20, '\0');
        for (std::uint64_t written = 0; written < kLarge; written += zeros.size())
            content.write(zeros.data(), std::streamsize(std::min<std::uint64_t>(zeros.size(), kLarge - written)));
        zip.Add("large.bin", content);
        zip.Add("after.txt", "after", ZipWriter::Method::Stored);
        zip.Finish();
    }
    const std::vector<TEntry> entries = EntriesOf(path);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].name, "large.bin");
    EXPECT_EQ(entries[1].size, kLarge);
    EXPECT_EQ(CommandOutput({"unzip", "-p", path, "after.txt"}), "after");
    // Python reads the Zip64 fields of the directory and of the local header.
    EXPECT_EQ(CommandOutput({"python3", "-c",
                             "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "print(z.getinfo('large.bin').file_size, len(z.open('large.bin').read(100)), "
                             "z.read('small.txt').decode(), z.read('after.txt').decode())",
                             path}),
              std::to_string(kLarge) + " 100 before after\n");

    // More entries than 16 bits count take the Zip64 end of the directory, as a directory beyond 4 GB does.
    const std::string many = files / "many.zip";
    {
        ZipWriter zip(many);
        for (int entry = 0; entry < 70000; ++entry)
            zip.Add(std::to_string(entry), std::to_string(entry), ZipWriter::Method::Stored);
        zip.Finish();
    }
    EXPECT_EQ(CommandOutput({"python3", "-c",
                             "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "print(len(z.namelist()), z.read('69999').decode())",
                             many}),
              "70000 69999\n");
}

}  // namespace
