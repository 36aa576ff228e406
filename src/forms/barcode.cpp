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

namespace {

struct TSymbology {
    std::string_view name;
    ZXing::BarcodeFormat format;
    bool readsEcc;
    int quietZone;  ///< In modules, on every side: what a scanner needs to find the symbol.
};

constexpr std::array kSymbologies = {
    TSymbology{"PDF417", ZXing::BarcodeFormat::PDF417, true, 2},
    TSymbology{"QRCode", ZXing::BarcodeFormat::QRCode, true, 4},
    TSymbology{"DataMatrix", ZXing::BarcodeFormat::DataMatrix, false, 1},
};

constexpr uint8_t kFallbackSample = 128;

/// What the encoder is asked for.
struct TSymbolRequest {
    const TSymbology* symbology = nullptr;
    int eccLevel = -1;
    double width = 0;
    double height = 0;
};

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

TPdfError ReadRequest(CPdfDocumentBase& document, const CPdfDictionary& metadata, TSymbolRequest& request)
{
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
    const auto* symbology = std::ranges::find(kSymbologies, std::string_view(name), &TSymbology::name);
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

/// The size comes from the file, so a huge one is refused before the encoder allocates it.
bool IsSizeAllowed(const TSymbolRequest& request)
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
TPdfBarcodeSymbol Inflate(const ZXing::BitMatrix& modules, const TSymbolRequest& request)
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

/// Nothing when the encoder refuses the value or the size.
std::optional<TPdfBarcodeSymbol> Encode(const TSymbolRequest& request, std::u16string_view value)
{
    // The PDF417 writer makes a symbol of nothing; no symbology holds an empty value usefully.
    if (value.empty() || !IsSizeAllowed(request))
        return std::nullopt;
    try {
        ZXing::MultiFormatWriter writer(request.symbology->format);
        if (request.symbology->format == ZXing::BarcodeFormat::QRCode)
            writer.setEncoding(ZXing::CharacterSet::UTF8);
        if (request.symbology->readsEcc)
            writer.setEccLevel(request.eccLevel);
        // The writer's own scaling keeps too little of a quiet zone; the modules alone are asked for.
        writer.setMargin(0);
        return Inflate(ZXingLibrary().Encode(writer, WideText(value), 0, 0), request);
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

TPdfError PdfEncodeBarcode(CPdfDocumentBase& document, std::u16string_view value, const CPdfDictionary& paperMetadata,
                           TPdfBarcodeSymbol& symbol)
{
    if (!ZXingLibrary().IsLoaded())
        return TPdfError::Unexpected;
    TSymbolRequest request;
    PDF_TRY(ReadRequest(document, paperMetadata, request));
    std::optional<TPdfBarcodeSymbol> encoded = Encode(request, value);
    symbol = encoded ? std::move(*encoded) : TPdfBarcodeSymbol{1, 1, {kFallbackSample}};
    return TPdfError::None;
}

TPdfError PdfCreateBarcodeImage(CPdfDocumentBase& document, std::u16string_view value,
                                const CPdfDictionary& paperMetadata, CPdfObjectIdentifier& id)
{
    TPdfBarcodeSymbol symbol;
    PDF_TRY(PdfEncodeBarcode(document, value, paperMetadata, symbol));
    CPdfDictionaryPtr image;
    PDF_TRY(PdfBarcodeImageDictionary(symbol, false, image));
    return document.AddObject(*image, symbol.samples, id, {.compress = true});
}
