#include "richtext/bidi.h"

#include "core/strings/icu.h"

namespace {

// Letter shaping at fixed length, with the space a ligature frees placed next to it; the text is in logical order.
constexpr uint32_t kShapeOptions = U_SHAPE_LETTERS_SHAPE | U_SHAPE_LENGTH_FIXED_SPACES_NEAR;

}  // namespace

TPdfError PdfShapeArabic(std::u16string_view text, CPdfVector<char16_t>& shaped)
{
    shaped.Clear();
    if (text.empty())
        return TPdfError::None;
    if (text.size() > INT32_MAX)
        return TPdfError::NoMemory;
    if (!PdfIcu().IsLoaded())
        return TPdfError::Unexpected;
    PDF_TRY(shaped.SetSizeUninitialized(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<int32_t>(text.size());
    PdfIcu().u_shapeArabic(text.data(), length, shaped.Data(), length, kShapeOptions, &status);
    if (U_FAILURE(status)) {
        shaped.Clear();
        return TPdfError::Unexpected;
    }
    return TPdfError::None;
}

struct CPdfBidiParagraph::TAnalysers {
    TPdfBidiPtr paragraph;
    TPdfBidiPtr line;
};

CPdfBidiParagraph::CPdfBidiParagraph() = default;
CPdfBidiParagraph::~CPdfBidiParagraph() = default;

std::optional<bool> PdfStartsRightToLeft(std::u16string_view text)
{
    if (text.empty() || text.size() > INT32_MAX || !PdfIcu().IsLoaded())
        return std::nullopt;
    const UBiDiDirection direction = PdfIcu().ubidi_getBaseDirection(text.data(), static_cast<int32_t>(text.size()));
    return direction == UBIDI_NEUTRAL ? std::nullopt : std::optional(direction == UBIDI_RTL);
}

TPdfError CPdfBidiParagraph::Analyse(std::u16string_view text, std::optional<bool> isRightToLeft)
{
    m_analysers.reset();
    m_length = 0;
    m_isRightToLeft = false;
    if (text.empty())
        return TPdfError::None;
    if (text.size() > INT32_MAX)
        return TPdfError::NoMemory;
    const auto length = static_cast<int32_t>(text.size());
    if (!PdfIcu().IsLoaded())
        return TPdfError::Unexpected;
    auto analysers = PdfMakeUnique<TAnalysers>();
    if (!analysers)
        return TPdfError::NoMemory;
    UErrorCode status = U_ZERO_ERROR;
    analysers->paragraph.reset(PdfIcu().ubidi_openSized(length, 0, &status));
    if (!analysers->paragraph || U_FAILURE(status))
        return TPdfError::NoMemory;
    const UBiDiLevel level = isRightToLeft ? UBiDiLevel(*isRightToLeft) : UBiDiLevel(UBIDI_DEFAULT_LTR);
    PdfIcu().ubidi_setPara(analysers->paragraph.get(), text.data(), length, level, nullptr, &status);
    if (U_FAILURE(status))
        return TPdfError::NoMemory;
    analysers->line.reset(PdfIcu().ubidi_openSized(length, 0, &status));
    if (!analysers->line || U_FAILURE(status))
        return TPdfError::NoMemory;
    m_isRightToLeft = isRightToLeft.value_or(PdfStartsRightToLeft(text).value_or(false));
    m_analysers = std::move(analysers);
    m_length = text.size();
    return TPdfError::None;
}

TPdfError CPdfBidiParagraph::GetVisualRuns(size_t start, size_t length, CPdfVector<TRun>& runs)
{
    runs.Clear();
    if (start > m_length || length > m_length - start)
        return TPdfError::InvalidArgument;
    if (length == 0)
        return TPdfError::None;
    UErrorCode status = U_ZERO_ERROR;
    const auto from = static_cast<int32_t>(start);
    PdfIcu().ubidi_setLine(m_analysers->paragraph.get(), from, from + static_cast<int32_t>(length),
                           m_analysers->line.get(), &status);
    if (U_FAILURE(status))
        return runs.Add({start, length, false});
    const int32_t count = PdfIcu().ubidi_countRuns(m_analysers->line.get(), &status);
    if (U_FAILURE(status))
        return TPdfError::NoMemory;
    PDF_TRY(runs.Reserve(static_cast<size_t>(count)));
    for (int32_t index = 0; index < count; ++index) {
        int32_t logicalStart = 0;
        int32_t runLength = 0;
        const UBiDiDirection direction =
            PdfIcu().ubidi_getVisualRun(m_analysers->line.get(), index, &logicalStart, &runLength);
        PDF_TRY(runs.Add(
            {start + static_cast<size_t>(logicalStart), static_cast<size_t>(runLength), direction == UBIDI_RTL}));
    }
    return TPdfError::None;
}
