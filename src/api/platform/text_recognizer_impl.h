#pragma once

#include "core/strings/string_buffer.h"
#include "text/text_recognizer.h"

namespace tesseract {
class TessBaseAPI;
}

/// Text recognition by Tesseract.
class CPdfTextRecognizerImpl final : public CPdfRefObjectBase, public IPdfTextRecognizer {
public:
    /// Unexpected when Tesseract is not installed or cannot load the languages; NotFound, with a note that names the
    /// language and the file looked for, when the data of a language is missing.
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
    TPdfError CheckLanguageData() const;
    enum class TOrientation { PerBlock, Upright };
    TPdfError CreateEngine(TOrientation orientation, tesseract::TessBaseAPI*& engine) const;
    TPdfError RecognizeLevel(const TPdfBitmap& bitmap, IPdfTextRecognizerCallback& callback);
    bool RecognizeWith(tesseract::TessBaseAPI* engine, const TPdfBitmap& bitmap) const;
    static bool HasTurnedBlock(tesseract::TessBaseAPI& engine);
    static TPdfError ReportLines(tesseract::TessBaseAPI& engine, IPdfTextRecognizerCallback& callback);

    CPdfAsciiStringBuffer m_languages;  ///< Tesseract's names, joined by "+".
    CPdfAsciiStringBuffer m_dataDirectory;
    tesseract::TessBaseAPI* m_engine = nullptr;         ///< Turns each block as its letters suggest.
    tesseract::TessBaseAPI* m_uprightEngine = nullptr;  ///< Reads every block upright; made when first needed.
    double m_pageWidth = 0;                             ///< In points, of the page whose picture was last proposed.
    int m_resolution = 0;                               ///< Of the picture being read, in pixels an inch.
};
