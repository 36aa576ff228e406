#include "richtext/bidi.h"

#include "core/strings/icu.h"

#include <algorithm>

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
    CPdfVector<UBiDiLevel> levels;  ///< The levels that the analysis starts from, which it reads while it lives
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

TPdfError CPdfBidiParagraph::Analyse(std::u16string_view text, std::optional<bool> isRightToLeft,
                                     std::span<const uint8_t> levels)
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
    UBiDiLevel level = isRightToLeft ? UBiDiLevel(*isRightToLeft) : UBiDiLevel(UBIDI_DEFAULT_LTR);
    levels = levels.first(std::min(levels.size(), text.size()));
    if (std::ranges::any_of(levels, [](uint8_t entry) { return entry != 0; })) {
        level = UBiDiLevel(isRightToLeft.value_or(PdfStartsRightToLeft(text).value_or(false)));
        PDF_TRY(analysers->levels.SetSize(text.size()));
        for (size_t i = 0; i < text.size(); ++i) {
            int kept = i < levels.size() ? levels[i] - 1 : -1;
            kept = kept >= 0 && kept < level ? kept + 2 : kept;
            kept -= kept > UBIDI_MAX_EXPLICIT_LEVEL ? 2 * ((kept - UBIDI_MAX_EXPLICIT_LEVEL + 1) / 2) : 0;
            analysers->levels[i] = kept < 0 ? level : UBiDiLevel(kept | UBIDI_LEVEL_OVERRIDE);
        }
    }
    PdfIcu().ubidi_setPara(analysers->paragraph.get(), text.data(), length, level,
                           analysers->levels.IsEmpty() ? nullptr : analysers->levels.Data(), &status);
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

TPdfError CPdfBidiParagraph::GetLevels(std::span<uint8_t> levels) const
{
    if (levels.size() != m_length)
        return TPdfError::InvalidArgument;
    for (int32_t position = 0; position < int32_t(m_length);) {
        int32_t limit = 0;
        UBiDiLevel level = 0;
        PdfIcu().ubidi_getLogicalRun(m_analysers->paragraph.get(), position, &limit, &level);
        if (limit <= position || limit > int32_t(m_length))
            return TPdfError::Unexpected;
        std::fill(levels.begin() + position, levels.begin() + limit, uint8_t(level + 1));
        position = limit;
    }
    return TPdfError::None;
}

namespace {

/// The logical unit at each place of the line from its left, as the analysis lays the text out from left to right in
/// the base direction given; `isReordered` tells whether that is another order than the logical one.
TPdfError VisualOrder(std::u16string_view text, bool isRightToLeft, CPdfVector<size_t>& order, bool& isReordered)
{
    order.Clear();
    isReordered = false;
    CPdfBidiParagraph bidi;
    PDF_TRY(bidi.Analyse(text, isRightToLeft));
    CPdfVector<CPdfBidiParagraph::TRun> runs;
    PDF_TRY(bidi.GetVisualRuns(0, text.size(), runs));
    PDF_TRY(order.Reserve(text.size()));
    for (const CPdfBidiParagraph::TRun& run : runs) {
        for (size_t n = 0; n < run.length; ++n) {
            const size_t unit = run.isRightToLeft ? run.start + run.length - 1 - n : run.start + n;
            isReordered = isReordered || unit != order.Size();
            PDF_TRY(order.Add(unit));
        }
    }
    return order.Size() == text.size() ? TPdfError::None : TPdfError::Unexpected;
}

/// Whether the unit is a letter of a right-to-left script or a mark that turns text that way.
bool MayReverse(char16_t unit)
{
    return (unit >= 0x0590 && unit <= 0x08FF) || (unit >= 0xFB1D && unit <= 0xFDFF) ||
           (unit >= 0xFE70 && unit <= 0xFEFF) || unit == 0x200F || unit == 0x202B || unit == 0x202E || unit == 0x2067;
}

}  // namespace

std::optional<bool> PdfDrawnLineReadsRightToLeft(std::u16string_view drawn)
{
    if (!PdfIcu().IsLoaded())
        return std::nullopt;
    std::optional<bool> left;
    std::optional<bool> right;
    size_t leftToRight = 0;
    size_t rightToLeft = 0;
    for (size_t i = 0; i < drawn.size();) {
        UChar32 character = 0;
        U16_NEXT(drawn.data(), i, drawn.size(), character);
        const UCharDirection direction = PdfIcu().u_charDirection(character);
        if (direction != U_LEFT_TO_RIGHT && direction != U_RIGHT_TO_LEFT && direction != U_RIGHT_TO_LEFT_ARABIC)
            continue;
        const bool isRightToLeft = direction != U_LEFT_TO_RIGHT;
        ++(isRightToLeft ? rightToLeft : leftToRight);
        left = left.value_or(isRightToLeft);
        right = isRightToLeft;
    }
    if (!left)
        return std::nullopt;
    // A line reads from the side where it begins: where its two ends agree, they tell; else most of its letters do.
    return *left == *right ? *left : rightToLeft > leftToRight;
}

TPdfError PdfReadingOrderOfDrawnLine(std::u16string_view drawn, bool isRightToLeft, CPdfVector<size_t>& order,
                                     bool& isAsDrawn)
{
    order.Clear();
    isAsDrawn = false;
    if (drawn.size() < 2 || !PdfIcu().IsLoaded())
        return TPdfError::None;
    bool mayReverse = false;  // Most lines hold no letter of a right-to-left script, nor a mark of one.
    bool hasSurrogates = false;
    for (const char16_t unit : drawn) {
        hasSurrogates = hasSurrogates || U16_IS_SURROGATE(unit);
        mayReverse = mayReverse || MayReverse(unit);
    }
    if (!mayReverse && !isRightToLeft)
        return TPdfError::None;  // Every unit stands at the paragraph's level.
    // A line that takes no other order, or none that is found, is laid out as drawn wherever the analysis would
    // move its units. Surrogate pairs would be reversed apart.
    if (hasSurrogates) {
        isAsDrawn = true;
        return TPdfError::None;
    }
    CPdfVector<size_t> visual;
    bool isReordered = false;
    PDF_TRY(VisualOrder(drawn, isRightToLeft, visual, isReordered));
    isAsDrawn = isReordered;
    if (!isReordered || !mayReverse)
        return TPdfError::None;
    // Laying a line out twice gives it back wherever its directions nest evenly, as they do in most lines: the text
    // that lays out as drawn is the drawn text laid out once more.
    CPdfVector<char16_t> read;
    PDF_TRY(read.SetSize(drawn.size()));
    for (size_t i = 0; i < drawn.size(); ++i)
        read[i] = drawn[visual[i]];
    // Each unit read must come back to where it was drawn, not merely a like character: codes that read as one
    // character may draw different glyphs.
    CPdfVector<size_t> again;
    PDF_TRY(VisualOrder({read.Data(), read.Size()}, isRightToLeft, again, isReordered));
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (visual[again[i]] != i)
            return TPdfError::None;
    }
    order = std::move(visual);
    isAsDrawn = false;
    return TPdfError::None;
}
