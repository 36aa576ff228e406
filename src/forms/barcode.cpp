// Barcode symbols through zxing-cpp, whose writers report every refusal by throwing: this file is where those
// exceptions end. The library is loaded when the first symbol is drawn.

#include "forms/barcode.h"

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
};

constexpr std::array kSymbologies = {
    TSymbology{"PDF417", ZXing::BarcodeFormat::PDF417, true},
    TSymbology{"QRCode", ZXing::BarcodeFormat::QRCode, true},
    TSymbology{"DataMatrix", ZXing::BarcodeFormat::DataMatrix, false},
};

constexpr uint8_t kFallbackSample = 128;

/// What the encoder is asked for.
struct TSymbolRequest {
    const TSymbology* symbology = nullptr;
    int eccLevel = -1;
    double width = 0;
    double height = 0;
};

/// One byte per module, rows from the top.
using TSymbolImage = ZXing::Matrix<uint8_t>;

TPdfError ReadRequest(CPdfDocumentBase& document, const CPdfDictionary& metadata, TSymbolRequest& request)
{
    CPdfResolver resolver(document);
    CPdfName type;
    PDF_TRY(metadata.GetValueEx("Type", type, resolver));
    if (type != "PaperMetaData")
        return TPdfError::Unexpected;

    const double resolution = metadata.GetValueOr("Resolution", 300.0, resolver);
    double width = 0, height = 0;
    PDF_TRY(metadata.GetValueEx("Width", width, resolver));
    PDF_TRY(metadata.GetValueEx("Height", height, resolver));

    CPdfName name;
    PDF_TRY(metadata.GetValueEx("Symbology", name, resolver));
    const auto* symbology = std::ranges::find(kSymbologies, std::string_view(name), &TSymbology::name);
    if (symbology == kSymbologies.end())
        return TPdfError::Unexpected;

    request = {
        .symbology = symbology, .width = std::trunc(width * resolution), .height = std::trunc(height * resolution)};
    if (symbology->readsEcc) {
        double ecc = 0;
        PDF_TRY(metadata.GetValueEx("ECC", ecc, resolver));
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

/// Nothing when the encoder refuses the value or the size.
std::optional<TSymbolImage> Encode(const TSymbolRequest& request, std::u16string_view value)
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
        const ZXing::BitMatrix bits =
            ZXingLibrary().Encode(writer, WideText(value), int(request.width), int(request.height));
        return ZXing::ToMatrix<uint8_t>(bits, 0, 255);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TPdfError AddGrayImage(CPdfDocumentBase& document, int width, int height, TPdfBytes samples, CPdfObjectIdentifier& id)
{
    CPdfDictionaryPtr image;
    PDF_TRY(PdfCreate(image));
    PDF_TRY(image->SetValueEx("Type", CPdfName("XObject")));
    PDF_TRY(image->SetValueEx("Subtype", CPdfName("Image")));
    PDF_TRY(image->SetValueEx("Width", int32_t(width)));
    PDF_TRY(image->SetValueEx("Height", int32_t(height)));
    PDF_TRY(image->SetValueEx("ColorSpace", CPdfName("DeviceGray")));
    PDF_TRY(image->SetValueEx("BitsPerComponent", 8));
    return document.AddObject(*image, samples, id, {.compress = true});
}

}  // namespace

TPdfError PdfCreateBarcodeImage(CPdfDocumentBase& document, std::u16string_view value,
                                const CPdfDictionary& paperMetadata, CPdfObjectIdentifier& id)
{
    if (!ZXingLibrary().IsLoaded())
        return TPdfError::Unexpected;
    TSymbolRequest request;
    PDF_TRY(ReadRequest(document, paperMetadata, request));
    if (const std::optional<TSymbolImage> symbol = Encode(request, value))
        return AddGrayImage(document, symbol->width(), symbol->height(),
                            TPdfBytes(symbol->data(), size_t(symbol->size())), id);
    constexpr uint8_t fallback[] = {kFallbackSample};
    return AddGrayImage(document, 1, 1, fallback, id);
}
