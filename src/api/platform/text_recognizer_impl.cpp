#include "api/platform/text_recognizer_impl.h"

#include "api/platform/late_library.h"
#include "core/scope.h"
#include "core/strings/text.h"

#include <tesseract/capi.h>

#include <algorithm>
#include <cmath>

namespace {

using tesseract::RIL_SYMBOL;
using tesseract::RIL_TEXTLINE;
using tesseract::RIL_WORD;

struct CTesseract : CPdfLateLibrary {
    CTesseract() : CPdfLateLibrary("libtesseract.so.5") {}

    PDF_IMPORT(TessBaseAPICreate);
    PDF_IMPORT(TessBaseAPIDelete);
    PDF_IMPORT(TessBaseAPIGetIterator);
    PDF_IMPORT(TessBaseAPIInit2);
    PDF_IMPORT(TessBaseAPIRecognize);
    PDF_IMPORT(TessBaseAPISetImage);
    PDF_IMPORT(TessBaseAPISetPageSegMode);
    PDF_IMPORT(TessBaseAPISetSourceResolution);
    PDF_IMPORT(TessDeleteText);
    PDF_IMPORT(TessPageIteratorBaseline);
    PDF_IMPORT(TessPageIteratorBoundingBox);
    PDF_IMPORT(TessPageIteratorIsAtBeginningOf);
    PDF_IMPORT(TessPageIteratorIsAtFinalElement);
    PDF_IMPORT(TessResultIteratorCopy);
    PDF_IMPORT(TessResultIteratorDelete);
    PDF_IMPORT(TessResultIteratorGetUTF8Text);
    PDF_IMPORT(TessResultIteratorNext);

    // The C interface lacks this member of the iterator.
    using TWordDirection = tesseract::StrongScriptDirection(const TessResultIterator*);
    TWordDirection* const WordDirection = Import<TWordDirection>("_ZNK9tesseract17LTRResultIterator13WordDirectionEv");
};

const CTesseract& Tesseract()
{
    static const CTesseract library;
    return library;
}

using CIteratorPtr = std::unique_ptr<TessResultIterator, void (*)(TessResultIterator*)>;

CPdfRect BoundingBox(const TessResultIterator& position, TessPageIteratorLevel level)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    Tesseract().TessPageIteratorBoundingBox(&position, level, &left, &top, &right, &bottom);
    return CPdfRect::FromCorners({double(left), double(top)}, {double(right), double(bottom)});
}

/// The right edge of each symbol of the line, and of each space between two words; none for a line that holds a word
/// written from right to left, whose symbols do not follow the text's order across the line.
TPdfError LoadRightEdges(const TessResultIterator& line, CPdfVector<double>& edges)
{
    const CTesseract& library = Tesseract();
    const CIteratorPtr symbol(library.TessResultIteratorCopy(&line), library.TessResultIteratorDelete);
    do {
        const CPdfRect box = BoundingBox(*symbol, RIL_SYMBOL);
        if (library.TessPageIteratorIsAtBeginningOf(symbol.get(), RIL_WORD)) {
            const tesseract::StrongScriptDirection direction = library.WordDirection(symbol.get());
            if (direction == tesseract::DIR_RIGHT_TO_LEFT || direction == tesseract::DIR_MIX) {
                edges.Clear();
                return TPdfError::None;
            }
            if (!edges.IsEmpty())
                PDF_TRY(edges.Add(box.left));
        }
        PDF_TRY(edges.Add(box.right));
    } while (!library.TessPageIteratorIsAtFinalElement(symbol.get(), RIL_TEXTLINE, RIL_SYMBOL) &&
             library.TessResultIteratorNext(symbol.get(), RIL_SYMBOL));
    return TPdfError::None;
}

TPdfError AddLine(const TessResultIterator& line, IPdfTextRecognizerCallback& callback)
{
    const CTesseract& library = Tesseract();
    const char* utf8 = library.TessResultIteratorGetUTF8Text(&line, RIL_TEXTLINE);
    if (!utf8)
        return TPdfError::None;
    const CPdfScopeExit freeText([&] { library.TessDeleteText(utf8); });
    CPdfStringBuffer text;
    PDF_TRY(text.SetUtf8String(utf8));
    while (text.View().ends_with(u'\n'))
        text.RemoveLastChars(1);

    const CPdfRect box = BoundingBox(line, RIL_TEXTLINE);
    CPdfVector<double> edges, advances;
    PDF_TRY(LoadRightEdges(line, edges));
    PDF_TRY(CPdfTextRecognizerImpl::ComputeAdvances(box.left, edges, advances));
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    library.TessPageIteratorBaseline(&line, RIL_TEXTLINE, &x1, &y1, &x2, &y2);
    const CPdfPoint start{double(x1), double(y1)};
    const CPdfPoint end{double(x2), double(y2)};
    // Symbols that join several characters, or split one, and right-to-left words leave the line without a box for
    // each character.
    if (advances.Size() != PdfCodePointCount(text))
        return callback.OnLine(text, start, end, {end.x, end.y - box.Height()});
    return callback.OnLineWithBoxes(text, start, end, box.Height(), advances);
}

}  // namespace

TPdfError CPdfTextRecognizerImpl::Create(const CPdfStringArray<char16_t>& languages, const char* dataDirectory,
                                         CPdfAutoReleasePtr<IPdfTextRecognizer>& result)
{
    CPdfAutoReleasePtr<CPdfTextRecognizerImpl> recognizer;
    PDF_TRY(PdfCreate(recognizer));
    PDF_TRY(recognizer->Init(languages, dataDirectory));
    result = std::move(recognizer);
    return TPdfError::None;
}

CPdfTextRecognizerImpl::~CPdfTextRecognizerImpl()
{
    if (m_engine)
        Tesseract().TessBaseAPIDelete(m_engine);
}

TPdfError CPdfTextRecognizerImpl::Init(const CPdfStringArray<char16_t>& languages, const char* dataDirectory)
{
    CPdfAsciiStringBuffer joined, language;
    for (const std::u16string_view name : languages) {
        PDF_TRY(ConvertToAscii(name, language));
        PDF_TRY(joined.AppendFormatted("%s%s", joined.IsEmpty() ? "" : "+", language.Data()));
    }
    if (joined.IsEmpty())
        PDF_TRY(joined.AppendFormatted("eng"));  // Tesseract fails on its first page without a language.
    if (!Tesseract().IsLoaded())
        return TPdfError::Unexpected;
    m_engine = Tesseract().TessBaseAPICreate();
    if (Tesseract().TessBaseAPIInit2(m_engine, dataDirectory, joined.Data(), tesseract::OEM_DEFAULT) != 0)
        return TPdfError::Unexpected;
    // A page holds columns, tables and captions: left to read it as one block of text, Tesseract drops what lies apart.
    Tesseract().TessBaseAPISetPageSegMode(m_engine, tesseract::PSM_AUTO);
    return TPdfError::None;
}

TPdfError CPdfTextRecognizerImpl::ComputeAdvances(double lineLeft, std::span<const double> rightEdges,
                                                  CPdfVector<double>& advances)
{
    advances.Clear();
    for (double previous = lineLeft; const double right : rightEdges) {
        double advance = right - std::exchange(previous, right);
        double lent = 0;
        for (size_t first = advances.Size(); advance <= 0 && first-- > 0;) {
            lent += advances[first] / 2;
            if (lent + advance > 0) {
                advance += lent;
                std::for_each(&advances[first], advances.end(), [](double& lender) { lender /= 2; });
            }
        }
        PDF_TRY(advances.Add(std::max(advance, 0.0)));
    }
    return TPdfError::None;
}

void CPdfTextRecognizerImpl::GetBitmapInfo(double pageWidth, double pageHeight, size_t& bitmapWidth,
                                           size_t& bitmapHeight, TPdfPixelFormat& format)
{
    // Tesseract reads best at the resolution of a scan; a large page is drawn coarser, so that it fits in memory.
    constexpr double kDotsPerInch = 300;
    constexpr double kMaxPixels = 40e6;
    const double area = pageWidth * pageHeight;
    if (!(area > 0))
        return;
    const double scale = std::min(kDotsPerInch / 72, std::sqrt(kMaxPixels / area));
    // Rounded, so that a scan of this resolution is drawn pixel for pixel rather than blurred by a fraction.
    bitmapWidth = size_t(std::max(1.0, std::round(pageWidth * scale)));
    bitmapHeight = size_t(std::max(1.0, std::round(pageHeight * scale)));
    m_pageWidth = pageWidth;
    format = TPdfPixelFormat::Abgr;  // Tesseract takes the bytes of a pixel as red, green, blue and alpha.
}

TPdfError CPdfTextRecognizerImpl::Recognize(const TPdfBitmap& bitmap, IPdfTextRecognizerCallback& callback)
{
    constexpr int kPixelSize = sizeof *bitmap.pixels;
    const CTesseract& library = Tesseract();
    library.TessBaseAPISetImage(m_engine, reinterpret_cast<const uint8_t*>(bitmap.pixels), int(bitmap.width),
                                int(bitmap.height), kPixelSize, int(bitmap.width) * kPixelSize);
    // Unless told, Tesseract guesses the resolution from the height of the text it sees first, and with a wrong
    // guess it takes small print for noise and drops it.
    if (m_pageWidth > 0)
        library.TessBaseAPISetSourceResolution(m_engine, int(std::lround(double(bitmap.width) * 72 / m_pageWidth)));
    if (library.TessBaseAPIRecognize(m_engine, nullptr) != 0)
        return TPdfError::None;
    const CIteratorPtr line(library.TessBaseAPIGetIterator(m_engine), library.TessResultIteratorDelete);
    for (bool hasLine = line != nullptr; hasLine; hasLine = library.TessResultIteratorNext(line.get(), RIL_TEXTLINE))
        PDF_TRY(AddLine(*line, callback));
    return TPdfError::None;
}
