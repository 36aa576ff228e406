// Loads a page whose annotations are the input's dictionaries, split at 0xFF bytes: the first ones are objects 5, 6
// and so on, the last stands directly in "Annots". Object 3 is an appearance stream and object 4 a font, for them to
// use. Each annotation is drawn, hit, edited and pasted onto a page turned by 90 degrees, and the document is saved.

#include "annotation_fuzzing.h"
#include "support/pdf_builder.h"

namespace {

constexpr size_t kMaxAnnotations = 4;

std::string BuildPdf(std::string_view input)
{
    CPdfBuilder builder;
    builder.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /Helv 4 0 R >> >>",
                      "0 0 1 rg 0 0 10 10 re f BT /Helv 5 Tf 1 1 Td (a) Tj ET");
    builder.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string annots;
    for (size_t count = 1; !input.empty(); ++count) {
        const std::string_view piece = input.substr(0, input.find('\xFF'));
        input.remove_prefix(std::min(piece.size() + 1, input.size()));
        const std::string dictionary = "<< " + std::string(piece) + "\n>>";
        if (input.empty() || count == kMaxAnnotations) {
            annots += dictionary;
            break;
        }
        annots += Ref(builder.Add(dictionary)) + " ";
    }
    const std::string resources = "/Font << /Helv 4 0 R >>";
    builder.AddPage("0.5 g 10 10 80 80 re f", resources, "/MediaBox [0 0 100 100] /Annots [" + annots + "]");
    builder.AddPage("", resources, "/MediaBox [0 0 100 200] /Rotate 90");
    return builder.Build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Dictionaries that do not end take the page with them: there is nothing to edit then.
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page, rotated;
    try {
        document = OpenEditableDocument(BuildPdf(AsText({data, size})));
        page = LoadPage(*document, 0);
        rotated = LoadPage(*document, 1);
    } catch (const std::exception&) {
        return 0;
    }
    EditAnnotations(*document, *page, *rotated);
    return 0;
}
