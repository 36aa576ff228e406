// Barcode symbols through zxing-cpp, whose writers report every refusal by throwing: this file is where those
// exceptions end. The library is loaded when the first symbol is drawn.

#include "forms/barcode.h"

#include "core/failure_note.h"
#include "core/late_library.h"
#include "core/strings/text.h"
#include "document/document_base.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/Matrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>

struct TPdfBarcodeSymbology {
    std::string_view name;
    ZXing::BarcodeFormat format;
    bool readsEcc;
    int quietZone;  ///< In modules, on every side: what a scanner needs to find the symbol.
};

namespace {

constexpr std::array kSymbologies = {
    TPdfBarcodeSymbology{"PDF417", ZXing::BarcodeFormat::PDF417, true, 2},
    TPdfBarcodeSymbology{"QRCode", ZXing::BarcodeFormat::QRCode, true, 4},
    TPdfBarcodeSymbology{"DataMatrix", ZXing::BarcodeFormat::DataMatrix, false, 1},
};

constexpr uint8_t kFallbackSample = 128;

/// Notes which entry is refused, for the caller that names the field.
TPdfError Refuse(TPdfError error, std::string_view key)
{
    const std::string_view why = error == TPdfError::NotFound          ? " is missing"
                                 : error == TPdfError::InvalidArgument ? " is of the wrong type"
                                                                       : " is not one that is drawn";
    return PdfNoteFailure(error, "its paper metadata's " + std::string(key) + std::string(why));
}

/// The entry, with a refusal noted.
template <typename T>
TPdfError ReadEntry(const CPdfDictionary& metadata, std::string_view key, T& value, CPdfResolver& resolver)
{
    const TPdfError error = metadata.GetValueEx(key, value, resolver);
    return Failed(error) && error != TPdfError::NoMemory ? Refuse(error, key) : error;
}

/// The size comes from the file, so a huge one is refused before the encoder allocates it.
bool IsSizeAllowed(const TPdfBarcodeRequest& request)
{
    const auto sideAllowed = [](double side) { return side >= 0 && side <= kPdfBarcodeMaxSide; };
    return sideAllowed(request.width) && sideAllowed(request.height) &&
           request.width * request.height <= kPdfBarcodeMaxArea;
}

/// The encoder takes wide characters, which hold whole code points here.
std::wstring WideText(std::u16string_view text)
{
    std::wstring wide;
    while (!text.empty())
        wide.push_back(wchar_t(GetUtf32Char(text)));
    return wide;
}

struct CZXing : CPdfLateLibrary {
    CZXing() : CPdfLateLibrary("libZXing.so.2") {}

    // A member function, called as a function whose first argument is the object.
    using TEncode = ZXing::BitMatrix(const ZXing::MultiFormatWriter&, const std::wstring&, int, int);
    TEncode* const Encode = Import<TEncode>(
        "_ZNK5ZXing17MultiFormatWriter6encodeERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEEii");
};

constexpr auto ZXingLibrary = PdfLateInstance<CZXing>;

/// The modules scaled by a whole number into the requested size, centred, with the symbology's quiet zone inside
/// the image on every side; an image too small for one pixel a module grows to hold it.
TPdfBarcodeSymbol Inflate(const ZXing::BitMatrix& modules, const TPdfBarcodeRequest& request)
{
    const int quiet = request.symbology->quietZone;
    const int needWidth = modules.width() + 2 * quiet, needHeight = modules.height() + 2 * quiet;
    const int width = std::max(int(request.width), needWidth), height = std::max(int(request.height), needHeight);
    const int scale = std::min(width / needWidth, height / needHeight);
    const int left = (width - modules.width() * scale) / 2, top = (height - modules.height() * scale) / 2;
    TPdfBarcodeSymbol symbol{width, height, std::vector<uint8_t>(size_t(width) * size_t(height), 255)};
    for (int y = 0; y < modules.height() * scale; ++y)
        for (int x = 0; x < modules.width() * scale; ++x)
            if (modules.get(x / scale, y / scale))
                symbol.samples[size_t(top + y) * size_t(width) + size_t(left + x)] = 0;
    return symbol;
}

/// What the writer makes of the value; nothing when it refuses it.
std::optional<ZXing::BitMatrix> Modules(const TPdfBarcodeRequest& request, std::u16string_view value)
{
    try {
        ZXing::MultiFormatWriter writer(request.symbology->format);
        if (request.symbology->format == ZXing::BarcodeFormat::QRCode)
            writer.setEncoding(ZXing::CharacterSet::UTF8);
        if (request.symbology->readsEcc)
            writer.setEccLevel(request.eccLevel);
        // The writer's own scaling keeps too little of a quiet zone; the modules alone are asked for.
        writer.setMargin(0);
        return ZXingLibrary().Encode(writer, WideText(value), 0, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

TPdfError PdfBarcodeImageDictionary(const TPdfBarcodeSymbol& symbol, bool inlineImage, CPdfDictionaryPtr& image)
{
    PDF_TRY(PdfCreate(image));
    if (!inlineImage) {
        PDF_TRY(image->SetValueEx("Type", CPdfName("XObject")));
        PDF_TRY(image->SetValueEx("Subtype", CPdfName("Image")));
    }
    PDF_TRY(image->SetValueEx("Width", int32_t(symbol.width)));
    PDF_TRY(image->SetValueEx("Height", int32_t(symbol.height)));
    PDF_TRY(image->SetValueEx("ColorSpace", CPdfName("DeviceGray")));
    return image->SetValueEx("BitsPerComponent", 8);
}

TPdfError PdfReadBarcodeRequest(CPdfDocumentBase& document, const CPdfDictionary& metadata, TPdfBarcodeRequest& request)
{
    if (!ZXingLibrary().IsLoaded())
        return PdfNoteFailure(TPdfError::Unexpected, "the barcode library cannot be loaded");
    CPdfResolver resolver(document);
    CPdfName type;
    PDF_TRY(ReadEntry(metadata, "Type", type, resolver));
    if (type != "PaperMetaData")
        return Refuse(TPdfError::Unexpected, "Type");

    const double resolution = metadata.GetValueOr("Resolution", 300.0, resolver);
    double width = 0, height = 0;
    PDF_TRY(ReadEntry(metadata, "Width", width, resolver));
    PDF_TRY(ReadEntry(metadata, "Height", height, resolver));

    CPdfName name;
    PDF_TRY(ReadEntry(metadata, "Symbology", name, resolver));
    const auto* symbology = std::ranges::find(kSymbologies, std::string_view(name), &TPdfBarcodeSymbology::name);
    if (symbology == kSymbologies.end())
        return Refuse(TPdfError::Unexpected, "Symbology");

    request = {
        .symbology = symbology, .width = std::trunc(width * resolution), .height = std::trunc(height * resolution)};
    if (symbology->readsEcc) {
        double ecc = 0;
        PDF_TRY(ReadEntry(metadata, "ECC", ecc, resolver));
        request.eccLevel = PdfSaturate<int>(ecc);
    }
    return TPdfError::None;
}

TPdfError PdfEncodeBarcode(const TPdfBarcodeRequest& request, std::u16string_view value, TPdfBarcodeSymbol& symbol)
{
    // The PDF417 writer makes a symbol of nothing; no symbology holds an empty value usefully. A size that is refused
    // is the file's, and says nothing of the value.
    if (value.empty() || !IsSizeAllowed(request)) {
        symbol = {1, 1, {kFallbackSample}};
        return TPdfError::None;
    }
    const std::optional<ZXing::BitMatrix> modules = Modules(request, value);
    if (!modules)
        return PdfNoteFailure(TPdfError::InvalidArgument, "a " + std::string(request.symbology->name) +
                                                              " symbol cannot hold the value: it is too long, or has "
                                                              "characters that the symbology lacks");
    symbol = Inflate(*modules, request);
    return TPdfError::None;
}

TPdfError PdfCheckBarcodeValue(CPdfDocumentBase& document, std::u16string_view value,
                               const CPdfDictionary& paperMetadata)
{
    TPdfBarcodeRequest request;
    if (const TPdfError refused = PdfReadBarcodeRequest(document, paperMetadata, request); Failed(refused)) {
        PdfTakeFailureNote(refused);
        return refused == TPdfError::NoMemory ? refused : TPdfError::None;
    }
    TPdfBarcodeSymbol symbol;
    return PdfEncodeBarcode(request, value, symbol);
}

TPdfError PdfCreateBarcodeImage(CPdfDocumentBase& document, std::u16string_view value,
                                const CPdfDictionary& paperMetadata, CPdfObjectIdentifier& id)
{
    TPdfBarcodeRequest request;
    PDF_TRY(PdfReadBarcodeRequest(document, paperMetadata, request));
    TPdfBarcodeSymbol symbol;
    PDF_TRY(PdfEncodeBarcode(request, value, symbol));
    CPdfDictionaryPtr image;
    PDF_TRY(PdfBarcodeImageDictionary(symbol, false, image));
    return document.AddObject(*image, symbol.samples, id, {.compress = true});
}
