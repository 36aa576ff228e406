// Draws a page whose content is the input up to its first 0xFF byte. The pieces after further such bytes are the
// content of a form, a group, a pattern cell and a glyph, and then extra entries for the dictionaries of the first
// three, of an image and of a graphics state. All of them share the page's resources, so they can draw each other.

#include "page_fuzzing.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

namespace {

std::string BuildPdf(std::string_view input)
{
    const auto piece = [&] {
        const std::string_view front = input.substr(0, input.find('\xFF'));
        input.remove_prefix(std::min(front.size() + 1, input.size()));
        return std::string(front) + "\n";
    };
    const std::string page = piece(), form = piece(), group = piece(), cell = piece(), glyph = piece();

    CPdfBuilder builder;
    builder.Add("<< /XObject << /F 4 0 R /G 5 0 R /I 7 0 R >> /Pattern << /P 6 0 R >> /Font << /T 10 0 R >> "
                "/ColorSpace << /U [/Pattern /DeviceRGB] >> /Properties << /L 3 0 R >> /ExtGState << /E 8 0 R "
                "/M << /SMask << /S /Luminosity /BC [1] /G 5 0 R >> >> >> >>");
    const std::string common = "/Subtype /Form /BBox [0 0 20 20] /Resources 3 0 R ";
    builder.AddStream(common + piece(), form);
    builder.AddStream(common + "/Group << /CS /DeviceGray >> " + piece(), group);
    builder.AddStream(common + "/PatternType 1 /PaintType 2 /TilingType 1 /XStep 9 /YStep 30 " + piece(), cell);
    builder.AddStream("/Subtype /Image /Width 3 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB " + piece(),
                      "0123456789abcdefgh");
    builder.Add("<< /ca 0.5 /CA 0.5 /BM /Multiply " + piece() + ">>");
    builder.AddStream("", glyph);
    builder.Add("<< /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.1 0 0 0.1 0 0] /FirstChar 97 /LastChar 97 "
                "/Widths [9] /Encoding << /Differences [97 /a] >> /CharProcs << /a 9 0 R >> /Resources 3 0 R >>");
    builder.AddPage(page, "", "/MediaBox [0 0 32 32] /Resources 3 0 R");
    return builder.Build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPdfDocumentPtr document;
    if (Failed(TryOpenDocument(BuildPdf(AsText({data, size})), document)) || document->PageCount() == 0)
        return 0;

    CPdfSet<CPdfObjectIdentifier> hidden;
    PdfIgnore(hidden.Insert({3, 0}));
    PdfIgnore(RunPageTask(*LoadPage(*document), CPdfPage::TLoadContentFlags::DrawContent, &hidden));
    return 0;
}
