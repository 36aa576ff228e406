#include "forms/barcode.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

/// A document whose one page draws whatever image its XObject resources come to name.
struct TImagePage {
    CPdfDocumentPtr document;
    int xobjects;
};

TImagePage ImagePage()
{
    CPdfBuilder pdf;
    const int xobjects = pdf.Add("<< >>");
    pdf.AddPage("q 100 0 0 100 0 0 cm /Im0 Do Q", "/XObject " + Ref(xobjects));
    return {OpenEditableDocument(pdf.Build()), xobjects};
}

TPdfError CreateImage(TImagePage& page, std::u16string_view value, std::string_view metadata,
                      CPdfObjectIdentifier& image)
{
    return PdfCreateBarcodeImage(*page.document, value, *ParseObject(metadata)->Dictionary(), image);
}

/// Saves the page with the image in its resources and extracts it with pdfimages; the path of the one image file.
enum class TImageFile { Png, Ppm };

std::string ExtractImage(TImagePage& page, CPdfObjectIdentifier image, const CTempDir& dir,
                         TImageFile file = TImageFile::Png)
{
    const std::string xobjects = "<< /Im0 " + Ref(int(image.number)) + " >>";
    REQUIRE_OK(page.document->SetObject({uint32_t(page.xobjects)}, *ParseObject(xobjects)));
    const std::string pdf = dir.Write("symbol.pdf", SavedBytes(*page.document));
    std::vector<std::string> command = {"pdfimages", pdf, dir / "image"};
    if (file == TImageFile::Png)
        command.insert(command.begin() + 1, "-png");
    CommandOutput(command);
    return dir / (file == TImageFile::Png ? "image-000.png" : "image-000.ppm");
}

std::string Metadata(std::string_view symbology, std::string_view extra = "/ECC 2")
{
    return "<< /Type /PaperMetaData /Width 1 /Height 1 /Resolution 200 /Symbology /" + std::string(symbology) + " " +
           std::string(extra) + " >>";
}

TEST(Barcode, EncodesTheValueAsTheReadersDecodeIt)
{
    const std::u16string latin = u"Ostrelva Stra\u00dfe 12, K\u00f8benhavn";
    const std::u16string beyondBmp = u"\u0416\u4e2d\U0001F600 \u00e9t\u00e9";
    const struct {
        std::string symbology;
        std::u16string value;
        std::vector<std::string> otherReader;
        std::string otherReaderText;
    } cases[] = {
        {"PDF417", latin, {}, {}},
        {"QRCode", latin, {"zbarimg", "--raw", "-q"}, Utf8(latin)},
        {"QRCode", beyondBmp, {"zbarimg", "--raw", "-q"}, Utf8(beyondBmp)},
        // Data Matrix holds Latin-1, which dmtxread gives as it stands.
        {"DataMatrix",
         latin,
         {"dmtxread"},
         "Ostrelva Stra\xdf"
         "e 12, K\xf8"
         "benhavn"},
    };
    for (const auto& [symbology, value, otherReader, otherReaderText] : cases) {
        SCOPED_TRACE(symbology + " " + Utf8(value));
        TImagePage page = ImagePage();
        CPdfObjectIdentifier image;
        // Data Matrix reads no error-correction level.
        ASSERT_OK(CreateImage(page, value, Metadata(symbology, symbology == "DataMatrix" ? "" : "/ECC 4"), image));
        const CTempDir dir;
        const std::string png = ExtractImage(page, image, dir);

        const std::string decoded = CommandOutput({"ZXingReader", "-format", symbology, png});
        EXPECT_THAT(decoded, HasSubstr("Text:       \"" + Utf8(value) + "\""));
        if (!otherReader.empty()) {
            std::vector<std::string> command = otherReader;
            command.push_back(png);
            std::string text = CommandOutput(command);
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            EXPECT_EQ(text, otherReaderText);
        }
    }
}

TEST(Barcode, AsksTheWriterForResolutionTimesSize)
{
    const struct {
        std::string_view extent;
        std::string_view size;
    } cases[] = {
        {"/Resolution 200 /Width 1.5 /Height 0.75", "300   150"},
        {"/Resolution (high) /Width 1 /Height 1", "300   300"},
        {"/Width 0.5 /Height 0.5", "150   150"},
    };
    for (const auto& [extent, size] : cases) {
        TImagePage page = ImagePage();
        CPdfObjectIdentifier image;
        ASSERT_OK(CreateImage(
            page, u"size", "<< /Type /PaperMetaData /Symbology /QRCode /ECC 0 " + std::string(extent) + " >>", image));
        const CTempDir dir;
        ExtractImage(page, image, dir);
        const std::string list = CommandOutput({"pdfimages", "-list", dir / "symbol.pdf"});
        EXPECT_THAT(list, testing::ContainsRegex(std::string(size) + " +gray +1 +8")) << extent;
    }
}

TEST(Barcode, WritesOneMidGrayPixelForWhatTheWriterCannotEncode)
{
    const struct {
        std::string_view what;
        std::u16string value;
        std::string metadata;
    } cases[] = {
        {"empty PDF417", u"", Metadata("PDF417")},
        {"empty QR Code", u"", Metadata("QRCode")},
        {"empty Data Matrix", u"", Metadata("DataMatrix", "")},
        {"PDF417 beyond Latin-1", u"\u4e2d", Metadata("PDF417")},
        {"Data Matrix beyond Latin-1", u"\u4e2d", Metadata("DataMatrix", "")},
        {"huge", u"x",
         "<< /Type /PaperMetaData /Resolution 1 /Width 100000 /Height 100000 /Symbology /QRCode /ECC 1 >>"},
        {"too wide", u"x", "<< /Type /PaperMetaData /Resolution 1 /Width 16385 /Height 1 /Symbology /QRCode /ECC 1 >>"},
        {"area", u"x", "<< /Type /PaperMetaData /Resolution 1 /Width 9000 /Height 9000 /Symbology /QRCode /ECC 1 >>"},
        {"negative", u"x", "<< /Type /PaperMetaData /Resolution -300 /Width 1 /Height 1 /Symbology /QRCode /ECC 1 >>"},
        {"QR Code too long", std::u16string(8000, u'9'), Metadata("QRCode")},
    };
    for (const auto& [what, value, metadata] : cases) {
        TImagePage page = ImagePage();
        CPdfObjectIdentifier image;
        ASSERT_OK(CreateImage(page, value, metadata, image)) << what;
        const CTempDir dir;
        const std::string pixels = ReadFile(ExtractImage(page, image, dir, TImageFile::Ppm));
        EXPECT_THAT(CommandOutput({"pdfimages", "-list", dir / "symbol.pdf"}),
                    testing::ContainsRegex(" 1 +1 +gray +1 +8"))
            << what;
        // pdfimages writes its gray samples into the three channels of a PPM.
        EXPECT_TRUE(pixels.starts_with("P6\n1 1\n255\n") && pixels.ends_with("\x80")) << what;
    }
}

TEST(Barcode, RefusesMetadataItCannotRead)
{
    const struct {
        std::string_view metadata;
        TPdfError error;
    } cases[] = {
        {"<< /Width 1 /Height 1 /Symbology /QRCode /ECC 1 >>", TPdfError::NotFound},
        {"<< /Type (PaperMetaData) /Width 1 /Height 1 /Symbology /QRCode /ECC 1 >>", TPdfError::InvalidArgument},
        {"<< /Type /Metadata /Width 1 /Height 1 /Symbology /QRCode /ECC 1 >>", TPdfError::Unexpected},
        {"<< /Type /PaperMetaData /Height 1 /Symbology /QRCode /ECC 1 >>", TPdfError::NotFound},
        {"<< /Type /PaperMetaData /Width 1 /Height /One /Symbology /QRCode /ECC 1 >>", TPdfError::InvalidArgument},
        {"<< /Type /PaperMetaData /Width 1 /Height 1 /ECC 1 >>", TPdfError::NotFound},
        {"<< /Type /PaperMetaData /Width 1 /Height 1 /Symbology (QRCode) /ECC 1 >>", TPdfError::InvalidArgument},
        {"<< /Type /PaperMetaData /Width 1 /Height 1 /Symbology /Code128 /ECC 1 >>", TPdfError::Unexpected},
        {"<< /Type /PaperMetaData /Width 1 /Height 1 /Symbology /QRCode >>", TPdfError::NotFound},
        {"<< /Type /PaperMetaData /Width 1 /Height 1 /Symbology /PDF417 >>", TPdfError::NotFound},
        {"<< /Type /PaperMetaData /Width 1 /Height 1 /Symbology /PDF417 /ECC /High >>", TPdfError::InvalidArgument},
    };
    for (const auto& [metadata, error] : cases) {
        TImagePage page = ImagePage();
        CPdfObjectIdentifier image;
        EXPECT_EQ(CreateImage(page, u"value", metadata, image), error) << metadata;
        EXPECT_TRUE(image.IsNull()) << metadata;
    }
}

}  // namespace
