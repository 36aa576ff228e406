#pragma once

// The symbol of a barcode field: a text field whose widget carries paper metadata (PMD) shows its value as a
// two-dimensional barcode instead of as text.

#include "core/objects/object.h"

#include <vector>

class CPdfDocumentBase;

/// A symbol's samples, rows from the top.
struct TPdfBarcodeSymbol {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> samples;
};

struct TPdfBarcodeSymbology;

/// What the paper metadata asks the encoder for.
struct TPdfBarcodeRequest {
    const TPdfBarcodeSymbology* symbology = nullptr;
    int eccLevel = -1;
    double width = 0;
    double height = 0;
};

/// The request of the paper metadata, with the refusals of PdfCreateBarcodeImage for metadata that cannot be read; a
/// refusal's note names the entry refused.
TPdfError PdfReadBarcodeRequest(CPdfDocumentBase& document, const CPdfDictionary& paperMetadata,
                                TPdfBarcodeRequest& request);

/// The samples that PdfCreateBarcodeImage stores, or its refusal of the value, whose note says why.
TPdfError PdfEncodeBarcode(const TPdfBarcodeRequest& request, std::u16string_view value, TPdfBarcodeSymbol& symbol);

/// Whether the symbol that the paper metadata asks for can hold the value: InvalidArgument, noted, where it cannot.
/// Metadata that is not drawn holds any value, since no symbol shows it.
TPdfError PdfCheckBarcodeValue(CPdfDocumentBase& document, std::u16string_view value,
                               const CPdfDictionary& paperMetadata);
/// The image dictionary for the samples, of an XObject or of an inline image.
TPdfError PdfBarcodeImageDictionary(const TPdfBarcodeSymbol& symbol, bool inlineImage, CPdfDictionaryPtr& image);

/// Encodes the value as the PDF417, QR Code or Data Matrix symbol that the paper metadata asks for, and adds it to the
/// document as a new 8-bit DeviceGray image XObject, one sample per pixel: 0 dark, 255 light. The symbol's size is
/// Width × Resolution by Height × Resolution pixels (Resolution 300 unless a number), or more where one pixel a
/// module and the quiet zone need more; the modules are scaled by a whole number and centred, the quiet zone inside.
///
/// Metadata that cannot be read adds nothing: NotFound for a missing Type, Width, Height, Symbology or, for PDF417
/// and QR Code, ECC; InvalidArgument for one of the wrong kind; Unexpected for a Type other than PaperMetaData or a
/// symbology other than the three. A value that the symbology cannot hold (too long, or characters that it lacks) adds
/// nothing either: InvalidArgument, whose note names the symbology. The empty value and a size beyond
/// kPdfBarcodeMaxSide or kPdfBarcodeMaxArea pixels give a 1 × 1 image of sample 128 in its place. Any thread may call
/// it.
TPdfError PdfCreateBarcodeImage(CPdfDocumentBase& document, std::u16string_view value,
                                const CPdfDictionary& paperMetadata, CPdfObjectIdentifier& id);

/// The largest symbol that a file may ask for, by side and by area, in pixels.
inline constexpr double kPdfBarcodeMaxSide = 16384;
inline constexpr double kPdfBarcodeMaxArea = 64'000'000;
