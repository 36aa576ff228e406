/*
 * Tests barcodes at two levels: the image made from a value and its paper metadata, and the form
 * field that shows such a symbol. The image tests create an image, put it into a page's resources,
 * save the document and pull the picture out again with pdfimages, so the encoder and the written
 * file are checked together. The field tests fill or just open a form and scan the rendered page.
 * ZXingReader, zbarimg, dmtxread and the Poppler tools must be installed, since they do the
 * reading.
 */
#include "core/failure_note.h"
#include "forms/barcode.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

/// A document whose one page draws whatever image its XObject resources come to name.
struct TImagePage {
    CPdfDocumentPtr document;
    // The object number of the XObject dictionary, which ExtractImage replaces once the image
    // exists.
    int xobjects;
};

TImagePage ImagePage()
{
    CPdfBuilder pdf;
    // The dictionary is an object of its own and starts empty, because the image is created after
    // the document has been opened. The page refers to it by number, so replacing the object is
    // enough to make /Im0 appear.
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
    // This must come before saving: until then the page's /Im0 names nothing and pdfimages would
    // find no picture.
    REQUIRE_OK(page.document->SetObject({uint32_t(page.xobjects)}, *ParseObject(xobjects)));
    const std::string pdf = dir.Write("symbol.pdf", SavedBytes(*page.document));
    std::vector<std::string> command = {"pdfimages", pdf, dir / "image"};
    // Options go before the file name, so the switch is put right after the program. Without it
    // pdfimages writes the PPM that CPicture can read.
    if (file == TImageFile::Png)
        command.insert(command.begin() + 1, "-png");
    CommandOutput(command);
    // pdfimages numbers its files from 000, and the page has one image. The path lies in the
    // caller's directory, where symbol.pdf also stays for tests that list it afterwards.
    return dir / (file == TImageFile::Png ? "image-000.png" : "image-000.ppm");
}

std::string Metadata(std::string_view symbology, std::string_view extra = "/ECC 2")
{
    // One inch at 200 pixels per inch asks for an image 200 pixels wide and high. The extra
    // entries default to an error-correction level because QRCode and PDF417 are refused without
    // one.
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
        // The command of a second, independent reader; left empty, ZXingReader alone checks the
        // row.
        std::vector<std::string> otherReader;
        // The Data Matrix literal is split after its escapes because a hex escape takes in all the
        // hex digits that follow: \xdf joined to the e of the next piece would be read as \xdfe.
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
        // The closing quote is part of the match, so a symbol that carries extra characters after
        // the value fails.
        EXPECT_THAT(decoded, HasSubstr("Text:       \"" + Utf8(value) + "\""));
        if (!otherReader.empty()) {
            std::vector<std::string> command = otherReader;
            command.push_back(png);
            std::string text = CommandOutput(command);
            // Command-line readers end their output with a line break that is not part of the
            // value.
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            EXPECT_EQ(text, otherReaderText);
        }
    }
}

TEST(Barcode, KeepsEachSymbologysQuietZoneInsideTheImage)
{
    // Each symbol's top row starts with a dark run of known modules: the finder of QR Code, the timing of Data
    // Matrix, the start bar of PDF417. It gives the module's size in pixels.
    const struct {
        std::string symbology;
        std::string ecc;
        int firstRunModules;
        // The least margin, counted in modules, that must stay light on all four sides.
        int quietModules;
    } cases[] = {{"QRCode", "/ECC 1", 7, 4}, {"DataMatrix", "", 1, 1}, {"PDF417", "/ECC 2", 8, 2}};
    for (const auto& [symbology, ecc, firstRunModules, quietModules] : cases) {
        SCOPED_TRACE(symbology);
        TImagePage page = ImagePage();
        CPdfObjectIdentifier image;
        ASSERT_OK(CreateImage(page, u"QUIET-ZONE-42", Metadata(symbology, ecc), image));
        const CTempDir dir;
        const CPicture picture = CPicture::FromPnm(ReadFile(ExtractImage(page, image, dir, TImageFile::Ppm)));
        // The picture is gray, so its lowest channel speaks for all three; below half of the range
        // counts as dark.
        const auto dark = [&](int x, int y) { return (picture.At(x, y) & 0xFF) < 128; };
        // The box starts inside out, so the first dark pixel sets all four sides. A picture
        // without any leaves right at -1, which the check after the loop catches before the
        // margins are measured.
        int left = picture.Width(), top = picture.Height(), right = -1, bottom = -1;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                if (dark(x, y)) {
                    left = std::min(left, x), top = std::min(top, y);
                    right = std::max(right, x), bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0);
        int run = 0;
        // Walks along the top row of the symbol from its left edge to the first light pixel.
        for (int x = left; x < picture.Width() && dark(x, top); ++x)
            ++run;
        // For a QR Code, a run of 42 pixels over 7 modules gives 6 pixels a module, so each margin
        // must be at least 4 * 6 = 24 pixels. The division is in floating point because a module
        // need not be a whole number of pixels.
        const double module = double(run) / firstRunModules;
        // Right and bottom are the last dark pixels, hence the -1: with a width of 200 and right
        // at 175, 24 light columns remain.
        for (const int margin : {left, top, picture.Width() - 1 - right, picture.Height() - 1 - bottom})
            EXPECT_GE(margin, quietModules * module);
    }
}

TEST(Barcode, AsksTheWriterForResolutionTimesSize)
{
    // Width and height are in inches: 200 * 1.5 = 300 and 200 * 0.75 = 150 pixels. A resolution
    // that is absent or not a number counts as 300, so half an inch gives 150; unlike the other
    // entries, a bad one is no error.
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
        // Called for the symbol.pdf that it leaves in the directory, which the listing below
        // reads.
        ExtractImage(page, image, dir);
        const std::string list = CommandOutput({"pdfimages", "-list", dir / "symbol.pdf"});
        // The columns after the size are color space, components and bits: one gray channel of 8
        // bits. The run of spaces within the expected size is the padding between the columns of
        // the list.
        EXPECT_THAT(list, testing::ContainsRegex(std::string(size) + " +gray +1 +8")) << extent;
    }
}

TEST(Barcode, WritesOneMidGrayPixelForWhatTheWriterCannotEncode)
{
    // These requests succeed with a placeholder of one pixel, whereas a value that the symbology
    // cannot hold is an error. The rows differ in what is wrong: nothing to encode, a side that is
    // too long, or a negative resolution. 9000 by 9000 stays below the 16385 of the row before it
    // on either side, but its 81,000,000 pixels are too many as an area.
    const struct {
        std::string_view what;
        std::u16string value;
        std::string metadata;
    } cases[] = {
        {"empty PDF417", u"", Metadata("PDF417")},
        {"empty QR Code", u"", Metadata("QRCode")},
        {"empty Data Matrix", u"", Metadata("DataMatrix", "")},
        {"huge", u"x",
         "<< /Type /PaperMetaData /Resolution 1 /Width 100000 /Height 100000 /Symbology /QRCode /ECC 1 >>"},
        {"too wide", u"x", "<< /Type /PaperMetaData /Resolution 1 /Width 16385 /Height 1 /Symbology /QRCode /ECC 1 >>"},
        {"area", u"x", "<< /Type /PaperMetaData /Resolution 1 /Width 9000 /Height 9000 /Symbology /QRCode /ECC 1 >>"},
        {"negative", u"x", "<< /Type /PaperMetaData /Resolution -300 /Width 1 /Height 1 /Symbology /QRCode /ECC 1 >>"},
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

/// Values that the symbologies cannot hold, with the metadata of each.
const struct {
    std::string_view what;
    std::u16string value;
    std::string metadata;
} kUnencodable[] = {
    {"PDF417 beyond Latin-1", u"\u4e2d", Metadata("PDF417")},
    {"Data Matrix beyond Latin-1", u"\u4e2d", Metadata("DataMatrix", "")},
    {"QR Code too long", std::u16string(8000, u'9'), Metadata("QRCode")},
};

TEST(Barcode, RefusesAValueThatTheSymbologyCannotHold)
{
    for (const auto& [what, value, metadata] : kUnencodable) {
        TImagePage page = ImagePage();
        CPdfObjectIdentifier image;
        EXPECT_EQ(CreateImage(page, value, metadata, image), TPdfError::InvalidArgument) << what;
        // A refusal leaves the identifier null, so a caller has no half-made image to refer to.
        EXPECT_TRUE(image.IsNull()) << what;
        // The name is cut out of the metadata: 12 is the length of "/Symbology /", and the name
        // runs to the next space, which leaves PDF417 for the first row.
        const std::string symbology = metadata.substr(metadata.find("/Symbology /") + 12);
        EXPECT_THAT(PdfTakeFailureNote(TPdfError::InvalidArgument),
                    HasSubstr("a " + symbology.substr(0, symbology.find(' ')) + " symbol cannot hold the value"))
            << what;
    }
}

TEST(Barcode, RefusesMetadataItCannotRead)
{
    // The error tells the kind of damage. A required entry that is missing gives NotFound, one of
    // the wrong object type InvalidArgument, and one of the right type with a value that is not
    // supported Unexpected. The correction level is required for QRCode and PDF417.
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

/// A page that frames a barcode field as printed forms do, a stroke just outside the widget, beside a text field.
/// Neither widget has an appearance.
std::string FramedBarcodePage(std::string_view metadata, std::string_view value, int flags = 0,
                              std::string_view look = "")
{
    CPdfBuilder pdf;
    // The stroke is 2 wide and centered on a square from 49 to 201, so it covers 48 to 50 and 200
    // to 202. It touches the widget's rectangle of 50 to 200 without entering it, and a symbol
    // that spills over its rectangle or lacks a light margin runs into the black.
    const std::string frame = "0 g 2 w 49 49 152 152 re S";
    const int page = pdf.AddPage(frame, "", "/MediaBox [0 0 250 260]");
    // The caller's flags become the field's Ff, and look can add a border and a background to the
    // widget.
    const int barcode = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (bc) /F 4 /Rect [50 50 200 200] /P " +
                                Ref(page) + " /Ff " + std::to_string(flags) + " " + std::string(look) + " /V (" +
                                std::string(value) + ") /PMD " + std::string(metadata) + " >>");
    const int name =
        pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /Rect [50 215 200 245] /V (Bob) >>");
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(barcode) + " " + Ref(name) +
                          "] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv " + Ref(font) + " >> >> >>");
    std::string built = pdf.Build();
    // The page lists its widgets.
    const std::string pageStart = std::to_string(page) + " 0 obj\n<<";
    // The page is added before the widgets, which need its number for /P, so it cannot name them
    // yet. Their references are put into the finished text, right behind the opening of the page
    // object.
    built.replace(built.find(pageStart), pageStart.size(),
                  pageStart + " /Annots [" + Ref(barcode) + " " + Ref(name) + "]");
    return built;
}

/// What the encoder's own reader finds in the picture.
std::string Decoded(const CPicture& picture, std::string_view symbology)
{
    const CTempDir dir;
    return CommandOutput({"ZXingReader", "-format", std::string(symbology), dir.Write("page.ppm", picture.ToPpm())});
}

std::string DecodedFile(const std::string& pdf, std::string_view symbology, std::string* errors = nullptr)
{
    const CTempDir dir;
    const std::string path = dir.Write("form.pdf", pdf);
    // The shell joins the error stream to the output. The pictures go to files, so what comes back
    // is just the messages of pdftoppm. At 300 dots per inch the 150-point field is 625 pixels
    // wide.
    const std::string stderrText =
        CommandOutput({"sh", "-c", "pdftoppm -r 300 -png " + path + " " + (dir / "page") + " 2>&1"});
    if (errors)
        *errors = stderrText;
    return CommandOutput({"ZXingReader", "-format", std::string(symbology), dir / "page-1.png"});
}

/// The text field of that name.
CPdfTextFormField& TextField(CPdfDocument& document, std::u16string_view name)
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    REQUIRE_OK(document.Form()->GetField(name, field));
    // The cast is unchecked, so the name must be that of a text field.
    return static_cast<CPdfTextFormField&>(*field);  // The form keeps the field.
}

// The metadata asks for 1.5 inches, while the 150-point field measures about 2.08, so the symbol's
// nominal size is not that of its widget. The password test takes the first entry as the QRCode
// one, so the order matters.
const struct {
    std::string_view symbology;
    std::string_view metadata;
} kFramedCases[] = {
    {"QRCode", "<< /Type /PaperMetaData /Symbology /QRCode /ECC 1 /Width 1.5 /Height 1.5 /Resolution 100 >>"},
    {"DataMatrix", "<< /Type /PaperMetaData /Symbology /DataMatrix /Width 1.5 /Height 1.5 /Resolution 100 >>"},
    {"PDF417", "<< /Type /PaperMetaData /Symbology /PDF417 /ECC 2 /Width 1.5 /Height 1.5 /Resolution 100 >>"},
};

TEST(BarcodeField, AValueWithoutAppearanceScansInsideItsFrameFromAReadOnlyDocument)
{
    for (const auto& [symbology, metadata] : kFramedCases) {
        SCOPED_TRACE(symbology);
        const CPdfDocumentPtr document = OpenDocument(FramedBarcodePage(metadata, "12345-ABC"));
        // The widget has no appearance stream and nothing is written to the document, so the
        // symbol has to be made while the page is drawn. Without the annotations option the widget
        // would not be drawn at all.
        const CPicture drawn = RenderPage(*LoadPage(*document), {.scale = 3, .annotations = true});
        EXPECT_THAT(Decoded(drawn, symbology), HasSubstr("Text:       \"12345-ABC\""));
    }
}

TEST(BarcodeField, FilledSymbolsScanInTheirFramesAndNameOnlyFontsTheyHold)
{
    // A bevelled border leaves a translucent shadow behind, and shows around the symbol.
    const std::string_view looks[] = {"", "/MK << /BC [1 0 0] /BG [0.8 0.8 1] >> /BS << /W 3 /S /B >>"};
    for (const auto& [symbology, metadata] : kFramedCases) {
        for (const std::string_view look : looks) {
            SCOPED_TRACE(std::string(symbology) + " " + std::string(look));
            const CPdfDocumentPtr document = OpenEditableDocument(FramedBarcodePage(metadata, "", 0, look));
            ASSERT_OK(TextField(*document, u"bc").SetValue(u"Stra\u00dfe 9"));
            // The push writes the changed field into the document; it has to come before saving.
            ASSERT_OK(document->PushState());
            const std::string saved = SavedBytes(*document);
            std::string errors;
            EXPECT_THAT(DecodedFile(saved, symbology, &errors), HasSubstr("Text:       \"Stra\u00dfe 9\""));
            // Poppler reports a font that an appearance names but its resources lack, so silence
            // shows that the names resolve.
            EXPECT_EQ(errors, "");
            if (!look.empty()) {
                const CPicture drawn = RenderPage(*LoadPage(*OpenDocument(saved)), {.scale = 3, .annotations = true});
                // Counts pixels of pure opaque red. At scale 3 a square point is 9 pixels, so the
                // bound is 1350, the area of a line one point wide along one side. The 3-point
                // border covers 1764 square points in all, which leaves room for its bevel and its
                // blended edges.
                EXPECT_GT(drawn.Count(0xFFFF0000), 150 * 3 * 3) << "the border shows";
            }
        }
    }
}

TEST(BarcodeField, APasswordIsNeverASymbol)
{
    // Bit 13, the value 8192, is the Password flag of a PDF text field.
    const CPdfDocumentPtr document = OpenEditableDocument(FramedBarcodePage(kFramedCases[0].metadata, "", 1 << 13));
    ASSERT_OK(TextField(*document, u"bc").SetValue(u"s3cret-PIN-4711"));
    ASSERT_OK(document->PushState());
    const std::string saved = SavedBytes(*document);
    EXPECT_THAT(DecodedFile(saved, "QRCode"), testing::Not(HasSubstr("s3cret")));
    // The library can make a symbol while drawing, even if the file holds none, so its own
    // rendering is checked as well as Poppler's.
    const CPicture drawn = RenderPage(*LoadPage(*OpenDocument(saved)), {.scale = 3, .annotations = true});
    EXPECT_THAT(Decoded(drawn, "QRCode"), testing::Not(HasSubstr("s3cret")));
}

TEST(BarcodeField, MetadataThatIsNotDrawnLeavesTheRestOfTheFill)
{
    // One row each for an unsupported symbology, a missing correction level, a missing Type and a
    // missing Width.
    const std::string_view refused[] = {
        "<< /Type /PaperMetaData /Symbology /Code128 /Width 1 /Height 1 >>",
        "<< /Type /PaperMetaData /Symbology /QRCode /Width 1 /Height 1 >>",
        "<< /Symbology /QRCode /ECC 1 /Width 1 /Height 1 >>",
        "<< /Type /PaperMetaData /Symbology /QRCode /ECC 1 /Height 1 >>",
    };
    for (const std::string_view metadata : refused) {
        SCOPED_TRACE(metadata);
        const CPdfDocumentPtr document = OpenEditableDocument(FramedBarcodePage(metadata, ""));
        ASSERT_OK(TextField(*document, u"name").SetValue(u"Alice"));
        ASSERT_OK(TextField(*document, u"bc").SetValue(u"12345"));
        // Both fields are written by one push, so metadata that cannot be drawn must neither fail
        // the push nor cost either field its value.
        ASSERT_OK(document->PushState());
        const std::string saved = SavedBytes(*document);
        // Opening the saved bytes again makes the values come from the file and not from the
        // fields filled above.
        const CPdfDocumentPtr reopened = OpenDocument(saved);
        for (const auto& [fieldName, value] : {std::pair{u"bc", u"12345"}, std::pair{u"name", u"Alice"}}) {
            CPdfStringBuffer text;
            ASSERT_OK(TextField(*reopened, fieldName).GetValue(text));
            EXPECT_EQ(std::u16string(text.View()), value);
        }
    }
}

TEST(Barcode, ARefusalNamesTheEntry)
{
    TImagePage page = ImagePage();
    TPdfBarcodeRequest request;
    EXPECT_EQ(PdfReadBarcodeRequest(*page.document, *ParseObject(Metadata("Code128"))->Dictionary(), request),
              TPdfError::Unexpected);
    // The error code alone does not say which entry was at fault; the note does.
    EXPECT_THAT(PdfTakeFailureNote(TPdfError::Unexpected), HasSubstr("Symbology"));
}

}  // namespace
