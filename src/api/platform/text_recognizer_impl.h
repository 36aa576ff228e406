#pragma once

#include "core/strings/string_buffer.h"
#include "text/text_recognizer.h"

namespace tesseract {
class TessBaseAPI;
}

/// Text recognition by Tesseract.
class CPdfTextRecognizerImpl final : public CPdfRefObjectBase, public IPdfTextRecognizer {
public:
    /// Unexpected when Tesseract, or its data for a language, is not installed.
    static TPdfError Create(const CPdfStringArray<char16_t>& languages, const char* dataDirectory,
                            CPdfAutoReleasePtr<IPdfTextRecognizer>& result);

    /// The distance from each right edge to the next. A symbol that ends before its predecessor borrows half the
    /// advances of the fewest symbols before it that suffice.
    static TPdfError ComputeAdvances(double lineLeft, std::span<const double> rightEdges, CPdfVector<double>& advances);

    ~CPdfTextRecognizerImpl() override;

    void GetBitmapInfo(double pageWidth, double pageHeight, size_t& bitmapWidth, size_t& bitmapHeight,
                       TPdfPixelFormat& format) override;
    TPdfError Recognize(const TPdfBitmap& bitmap, IPdfTextRecognizerCallback& callback) override;

private:
    TPdfError Init(const CPdfStringArray<char16_t>& languages, const char* dataDirectory);

    tesseract::TessBaseAPI* m_engine = nullptr;
    double m_pageWidth = 0;  ///< In points, of the page whose picture was last proposed.
};
