#include "api/platform/text_recognizer_impl.h"

#include "core/failure_note.h"
#include "core/late_library.h"
#include "core/scope.h"
#include "core/strings/text.h"
#include "text/page_skew.h"

#include <tesseract/capi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace {

using tesseract::RIL_SYMBOL;
using tesseract::RIL_TEXTLINE;
using tesseract::RIL_WORD;

/// Tesseract's OpenMP threads mostly wait on one another: on one thread a page is read as fast, for a third of the
/// processor time. The thread limit is read when the OpenMP runtime loads, so it is set only while the runtime is not
/// yet loaded, when nothing else in the process uses it, and never over the user's own.
struct CSingleThreadedOpenMp {
    CSingleThreadedOpenMp()
    {
        if (void* runtime = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD))
            dlclose(runtime);
        else
            setenv("OMP_THREAD_LIMIT", "1", 0);
    }
};

struct CTesseract : CSingleThreadedOpenMp, CPdfLateLibrary {
    CTesseract() : CPdfLateLibrary("libtesseract.so.5") {}

    PDF_IMPORT(TessBaseAPICreate);
    PDF_IMPORT(TessBaseAPIDelete);
    PDF_IMPORT(TessBaseAPIGetIterator);
    PDF_IMPORT(TessBaseAPIInit2);
    PDF_IMPORT(TessBaseAPIMeanTextConf);
    PDF_IMPORT(TessBaseAPIRecognize);
    PDF_IMPORT(TessBaseAPISetImage);
    PDF_IMPORT(TessBaseAPISetPageSegMode);
    PDF_IMPORT(TessBaseAPISetVariable);
    PDF_IMPORT(TessBaseAPISetSourceResolution);
    PDF_IMPORT(TessDeleteText);
    PDF_IMPORT(TessPageIteratorBaseline);
    PDF_IMPORT(TessPageIteratorBoundingBox);
    PDF_IMPORT(TessPageIteratorIsAtBeginningOf);
    PDF_IMPORT(TessPageIteratorIsAtFinalElement);
    PDF_IMPORT(TessPageIteratorNext);
    PDF_IMPORT(TessPageIteratorOrientation);
    PDF_IMPORT(TessResultIteratorCopy);
    PDF_IMPORT(TessResultIteratorDelete);
    PDF_IMPORT(TessResultIteratorGetPageIterator);
    PDF_IMPORT(TessResultIteratorGetUTF8Text);
    PDF_IMPORT(TessResultIteratorNext);

    // The C interface lacks this member of the iterator.
    using TWordDirection = tesseract::StrongScriptDirection(const TessResultIterator*);
    TWordDirection* const WordDirection = Import<TWordDirection>("_ZNK9tesseract17LTRResultIterator13WordDirectionEv");
};

constexpr auto Tesseract = PdfLateInstance<CTesseract>;

using CIteratorPtr = std::unique_ptr<TessResultIterator, void (*)(TessResultIterator*)>;

CPdfRect BoundingBox(const TessResultIterator& position, TessPageIteratorLevel level)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    Tesseract().TessPageIteratorBoundingBox(&position, level, &left, &top, &right, &bottom);
    return CPdfRect::FromCorners({double(left), double(top)}, {double(right), double(bottom)});
}

/// Where a box begins and ends along a direction of unit length, measured from a point.
struct CStretch {
    double from = std::numeric_limits<double>::infinity();
    double to = -std::numeric_limits<double>::infinity();

    void Include(const CStretch& other)
    {
        from = std::min(from, other.from);
        to = std::max(to, other.to);
    }

    double Length() const { return std::max(to - from, 0.0); }
};

CStretch StretchAlong(const CPdfRect& box, CPdfPoint origin, CPdfPoint direction)
{
    const auto along = [&](double x, double y) { return (x - origin.x) * direction.x + (y - origin.y) * direction.y; };
    const std::array ends{along(box.left, box.bottom), along(box.left, box.top), along(box.right, box.bottom),
                          along(box.right, box.top)};
    return {std::ranges::min(ends), std::ranges::max(ends)};
}

/// Whether the symbol lies in its word. Tesseract places the symbols of a turned block wrongly; its words are right.
bool IsInWord(const CPdfRect& symbol, const CPdfRect& word)
{
    constexpr double kSlack = 1;  // Pixels.
    return symbol.left >= word.left - kSlack && symbol.right <= word.right + kSlack &&
           symbol.bottom >= word.bottom - kSlack && symbol.top <= word.top + kSlack;
}

/// A line's baseline and, measured from its start, where its symbols end along it and how far they reach across it,
/// with the height of the letters of the word that each edge belongs to (the word's own for the edge that begins it).
struct CLineShape {
    CPdfPoint origin;
    CPdfPoint direction;  ///< Of unit length.
    CPdfPoint up;         ///< Towards the tops of the letters, y growing downwards.
    CPdfVector<double> edges;
    CPdfVector<double> heights;
    CStretch across;
};

/// The far edge of each symbol of the line along its baseline, and the near edge of each word after the first; none
/// for a line that holds a word written from right to left, whose symbols do not follow the text's order. A word whose
/// symbols lie outside it is shared among them equally. The height across the baseline comes from the symbols, since
/// the box of a whole skewed line is higher than its letters.
TPdfError LoadSymbols(const TessResultIterator& line, CLineShape& shape)
{
    const CTesseract& library = Tesseract();
    const CIteratorPtr symbol(library.TessResultIteratorCopy(&line), library.TessResultIteratorDelete);
    CPdfVector<double>& edges = shape.edges;
    CPdfRect word;
    CStretch wordAlong, wordAcross, symbolsAcross;
    size_t wordFirst = 0;
    bool isPlaced = true;
    const auto endWord = [&] {
        const size_t count = edges.Size() - wordFirst;
        for (size_t i = 0; !isPlaced && i < count; ++i)
            edges[wordFirst + i] = wordAlong.from + wordAlong.Length() * double(i + 1) / double(count);
        const CStretch& letters = isPlaced ? symbolsAcross : wordAcross;
        shape.across.Include(letters);
        while (shape.heights.Size() < edges.Size())
            PDF_TRY(shape.heights.Add(letters.Length()));
        return TPdfError::None;
    };
    do {
        if (library.TessPageIteratorIsAtBeginningOf(symbol.get(), RIL_WORD)) {
            const tesseract::StrongScriptDirection wordDirection = library.WordDirection(symbol.get());
            if (wordDirection == tesseract::DIR_RIGHT_TO_LEFT || wordDirection == tesseract::DIR_MIX) {
                edges.Clear();
                shape.heights.Clear();
                return TPdfError::None;
            }
            PDF_TRY(endWord());
            word = BoundingBox(*symbol, RIL_WORD);
            wordAlong = StretchAlong(word, shape.origin, shape.direction);
            wordAcross = StretchAlong(word, shape.origin, shape.up);
            symbolsAcross = {};
            if (!edges.IsEmpty())
                PDF_TRY(edges.Add(wordAlong.from));
            wordFirst = edges.Size();
            isPlaced = true;
        }
        const CPdfRect box = BoundingBox(*symbol, RIL_SYMBOL);
        isPlaced = isPlaced && IsInWord(box, word);
        symbolsAcross.Include(StretchAlong(box, shape.origin, shape.up));
        PDF_TRY(edges.Add(StretchAlong(box, shape.origin, shape.direction).to));
    } while (!library.TessPageIteratorIsAtFinalElement(symbol.get(), RIL_TEXTLINE, RIL_SYMBOL) &&
             library.TessResultIteratorNext(symbol.get(), RIL_SYMBOL));
    return endWord();
}

/// Reports a line in whichever direction its baseline runs: a page may hold lines turned by a quarter.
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
    if (text.View().find_first_not_of(u' ') == std::u16string_view::npos)
        return TPdfError::None;  // Tesseract takes a rule or a frame for a line of spaces.

    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    library.TessPageIteratorBaseline(&line, RIL_TEXTLINE, &x1, &y1, &x2, &y2);
    const CPdfPoint start{double(x1), double(y1)};
    const CPdfPoint end{double(x2), double(y2)};
    const double length = std::sqrt((end - start).LenSq());
    if (!(length > 0))
        return TPdfError::None;
    CLineShape shape{.origin = start, .direction = (end - start) * (1 / length)};
    shape.up = {shape.direction.y, -shape.direction.x};
    PDF_TRY(LoadSymbols(line, shape));
    const CPdfRect box = BoundingBox(line, RIL_TEXTLINE);
    const double from = StretchAlong(box, start, shape.direction).from;
    CPdfVector<double> advances;
    PDF_TRY(CPdfTextRecognizerImpl::ComputeAdvances(from, shape.edges, advances));
    const double height = (shape.edges.IsEmpty() ? StretchAlong(box, start, shape.up) : shape.across).Length();
    // Symbols that join several characters, or split one, and right-to-left words leave the line without a box for
    // each character.
    if (advances.Size() != PdfCodePointCount(text))
        return callback.OnLine(text, start, end, end + shape.up * height);
    // The baseline that Tesseract gives may begin elsewhere than the line's box, as where the line takes in a mark
    // that stands apart: the advances begin at the box.
    const CPdfPoint first = start + shape.direction * from;
    return callback.OnLineWithBoxes(text, first, end + (first - start), height, advances, shape.heights);
}

/// Hands on the lines found in a turned picture, placed on the picture as it was.
class CPlacedLines final : public IPdfTextRecognizerCallback {
public:
    CPlacedLines(const CPdfPageTurn& turn, IPdfTextRecognizerCallback& callback) : m_turn(turn), m_callback(callback) {}

    TPdfError OnLine(std::u16string_view text, CPdfPoint baselineStart, CPdfPoint baselineEnd, CPdfPoint top) override
    {
        return m_callback.OnLine(text, m_turn.ToOriginal(baselineStart), m_turn.ToOriginal(baselineEnd),
                                 m_turn.ToOriginal(top));
    }
    TPdfError OnLineWithBoxes(std::u16string_view text, CPdfPoint baselineStart, CPdfPoint baselineEnd,
                              double lineHeight, std::span<const double> advances,
                              std::span<const double> heights) override
    {
        return m_callback.OnLineWithBoxes(text, m_turn.ToOriginal(baselineStart), m_turn.ToOriginal(baselineEnd),
                                          lineHeight, advances, heights);
    }

private:
    const CPdfPageTurn& m_turn;
    IPdfTextRecognizerCallback& m_callback;
};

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
    for (tesseract::TessBaseAPI* engine : {m_engine, m_uprightEngine}) {
        if (engine)
            Tesseract().TessBaseAPIDelete(engine);
    }
}

TPdfError CPdfTextRecognizerImpl::Init(const CPdfStringArray<char16_t>& languages, const char* dataDirectory)
{
    CPdfAsciiStringBuffer language;
    for (const std::u16string_view name : languages) {
        PDF_TRY(ConvertToAscii(name, language));
        PDF_TRY(m_languages.AppendFormatted("%s%s", m_languages.IsEmpty() ? "" : "+", language.Data()));
    }
    if (m_languages.IsEmpty())
        PDF_TRY(m_languages.AppendFormatted("eng"));  // Tesseract fails on its first page without a language.
    PDF_TRY(m_dataDirectory.AppendFormatted("%s", dataDirectory));
    if (!Tesseract().IsLoaded())
        return TPdfError::Unexpected;
    PDF_TRY(CheckLanguageData());
    // A page holds columns, tables and captions: left to read it as one block of text, Tesseract drops what lies apart.
    // It finds each block's orientation first, so that a block turned by a quarter or upside down reads too.
    return CreateEngine(TOrientation::PerBlock, m_engine);
}

TPdfError CPdfTextRecognizerImpl::CheckLanguageData() const
{
    for (std::string_view rest = m_languages.View(); !rest.empty();) {
        const std::string_view name = rest.substr(0, rest.find('+'));
        rest.remove_prefix(std::min(rest.size(), name.size() + 1));
        std::error_code failure;
        const std::filesystem::path data =
            std::filesystem::path(m_dataDirectory.View()) / (std::string(name) + ".traineddata");
        if (!name.empty() && !std::filesystem::is_regular_file(data, failure)) {
            return PdfNoteFailure(TPdfError::NotFound, "no recognition data for the language \"" + std::string(name) +
                                                           "\": " + data.string() + " does not exist");
        }
    }
    return TPdfError::None;
}

TPdfError CPdfTextRecognizerImpl::CreateEngine(TOrientation orientation, tesseract::TessBaseAPI*& engine) const
{
    engine = Tesseract().TessBaseAPICreate();
    if (!engine)
        return TPdfError::NoMemory;
    // What Tesseract says of its work would reach the standard error of the application.
    Tesseract().TessBaseAPISetVariable(engine, "debug_file", "/dev/null");
    if (Tesseract().TessBaseAPIInit2(engine, m_dataDirectory.Data(), m_languages.Data(), tesseract::OEM_DEFAULT) != 0) {
        return PdfNoteFailure(TPdfError::Unexpected, "the recogniser could not load the languages \"" +
                                                         std::string(m_languages.View()) + "\" from " +
                                                         std::string(m_dataDirectory.View()));
    }
    Tesseract().TessBaseAPISetPageSegMode(engine, orientation == TOrientation::Upright ? tesseract::PSM_AUTO
                                                                                       : tesseract::PSM_AUTO_OSD);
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
    // Unless told, Tesseract guesses the resolution from the height of the text it sees first, and with a wrong
    // guess it takes small print for noise and drops it.
    m_resolution = m_pageWidth > 0 ? int(std::lround(double(bitmap.width) * 72 / m_pageWidth)) : 0;
    // On lines that lean, even by a degree or two, Tesseract's layout takes blocks for turned ones or for noise and
    // drops their words: a page scanned askew is set level first.
    const double skew = CPdfPageTurn::FindSkew(bitmap);
    if (skew == 0)
        return RecognizeLevel(bitmap, callback);
    const CPdfPageTurn turn(bitmap, skew);
    CPdfVector<uint32_t> pixels;
    PDF_TRY(turn.Turn(bitmap, pixels));
    CPlacedLines placed(turn, callback);
    return RecognizeLevel({.pixels = pixels.begin(), .width = turn.Width(), .height = turn.Height()}, placed);
}

TPdfError CPdfTextRecognizerImpl::RecognizeLevel(const TPdfBitmap& bitmap, IPdfTextRecognizerCallback& callback)
{
    if (!RecognizeWith(m_engine, bitmap))
        return TPdfError::None;
    tesseract::TessBaseAPI* chosen = m_engine;
    // The orientation of each block is guessed from the shapes of its letters, and on some print it turns upright
    // lines upside down. A page with a turned block is read upright as well, and the better reading is kept.
    if (HasTurnedBlock(*m_engine)) {
        if (!m_uprightEngine)
            PDF_TRY(CreateEngine(TOrientation::Upright, m_uprightEngine));
        const CTesseract& library = Tesseract();
        if (RecognizeWith(m_uprightEngine, bitmap) &&
            library.TessBaseAPIMeanTextConf(m_uprightEngine) >= library.TessBaseAPIMeanTextConf(m_engine))
            chosen = m_uprightEngine;
    }
    return ReportLines(*chosen, callback);
}

bool CPdfTextRecognizerImpl::RecognizeWith(tesseract::TessBaseAPI* engine, const TPdfBitmap& bitmap) const
{
    constexpr int kPixelSize = sizeof *bitmap.pixels;
    const CTesseract& library = Tesseract();
    library.TessBaseAPISetImage(engine, reinterpret_cast<const uint8_t*>(bitmap.pixels), int(bitmap.width),
                                int(bitmap.height), kPixelSize, int(bitmap.width) * kPixelSize);
    if (m_resolution > 0)
        library.TessBaseAPISetSourceResolution(engine, m_resolution);
    return library.TessBaseAPIRecognize(engine, nullptr) == 0;
}

bool CPdfTextRecognizerImpl::HasTurnedBlock(tesseract::TessBaseAPI& engine)
{
    const CTesseract& library = Tesseract();
    const CIteratorPtr block(library.TessBaseAPIGetIterator(&engine), library.TessResultIteratorDelete);
    if (!block)
        return false;
    TessPageIterator* position = library.TessResultIteratorGetPageIterator(block.get());
    do {
        TessOrientation orientation = tesseract::ORIENTATION_PAGE_UP;
        TessWritingDirection direction{};
        TessTextlineOrder order{};
        float deskew = 0;
        library.TessPageIteratorOrientation(position, &orientation, &direction, &order, &deskew);
        if (orientation != tesseract::ORIENTATION_PAGE_UP)
            return true;
    } while (library.TessPageIteratorNext(position, tesseract::RIL_BLOCK));
    return false;
}

TPdfError CPdfTextRecognizerImpl::ReportLines(tesseract::TessBaseAPI& engine, IPdfTextRecognizerCallback& callback)
{
    const CTesseract& library = Tesseract();
    const CIteratorPtr line(library.TessBaseAPIGetIterator(&engine), library.TessResultIteratorDelete);
    for (bool hasLine = line != nullptr; hasLine; hasLine = library.TessResultIteratorNext(line.get(), RIL_TEXTLINE))
        PDF_TRY(AddLine(*line, callback));
    return TPdfError::None;
}
