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

TPdfError PdfOrderReadInStretches(std::u16string_view drawn, bool isRightToLeft, CPdfVector<size_t>& order,
                                  CPdfVector<uint8_t>& levels)
{
    order.Clear();
    levels.Clear();
    if (!PdfIcu().IsLoaded())
        return TPdfError::Unexpected;
    // What each drawn unit is: of a stretch of the other direction, of the line's own, or neither. Digits read from
    // their left in either line. The units of a surrogate pair are one character.
    enum class TKind : uint8_t { Neutral, Other, Own };
    CPdfVector<TKind> kinds;
    PDF_TRY(kinds.SetSize(drawn.size()));
    for (size_t i = 0; i < drawn.size();) {
        const size_t from = i;
        UChar32 character = 0;
        U16_NEXT(drawn.data(), i, drawn.size(), character);
        const UCharDirection direction = PdfIcu().u_charDirection(character);
        const bool isLeftToRight =
            direction == U_LEFT_TO_RIGHT || direction == U_EUROPEAN_NUMBER || direction == U_ARABIC_NUMBER;
        const bool isRightToLeftLetter = direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
        const TKind kind = !isLeftToRight && !isRightToLeftLetter ? TKind::Neutral
                           : isLeftToRight == isRightToLeft       ? TKind::Other
                                                                  : TKind::Own;
        std::fill(kinds.begin() + from, kinds.begin() + i, kind);
    }
    PDF_TRY(order.Reserve(drawn.size()));
    PDF_TRY(levels.Reserve(drawn.size()));
    const size_t count = drawn.size();
    for (size_t done = 0; done < count;) {
        // The drawn units [begin, end) read next: a stretch, else a character.
        const size_t next = isRightToLeft ? count - 1 - done : done;
        size_t begin = next;
        size_t end = next + 1;
        const bool isStretch = kinds[next] == TKind::Other;
        if (isStretch && isRightToLeft) {
            for (size_t at = begin; at-- > 0 && kinds[at] != TKind::Own;)
                begin = kinds[at] == TKind::Other ? at : begin;
        } else if (isStretch) {
            for (size_t at = end; at < count && kinds[at] != TKind::Own; ++at)
                end = kinds[at] == TKind::Other ? at + 1 : end;
        }
        begin -= begin > 0 && U16_IS_TRAIL(drawn[begin]) && U16_IS_LEAD(drawn[begin - 1]) ? 1 : 0;
        end += end < count && U16_IS_LEAD(drawn[end - 1]) && U16_IS_TRAIL(drawn[end]) ? 1 : 0;
        // A stretch reads from its own start: a right-to-left one in a line read from its left, from its right.
        const bool isBackwards = isStretch && !isRightToLeft;
        const auto level = uint8_t((isRightToLeft ? 2 : 1) + (isStretch ? 1 : 0));
        for (size_t k = 0; k < end - begin;) {
            size_t at = isBackwards ? end - 1 - k : begin + k;
            const bool isPair = isBackwards && at > begin && U16_IS_TRAIL(drawn[at]) && U16_IS_LEAD(drawn[at - 1]);
            at -= isPair ? 1 : 0;
            for (size_t unit = at; unit <= at + (isPair ? 1 : 0); ++unit) {
                PDF_TRY(order.Add(unit));
                PDF_TRY(levels.Add(level));
            }
            k += isPair ? 2 : 1;
        }
        done += end - begin;
    }
    return TPdfError::None;
}

TPdfError PdfPlaceLineEntries(std::span<const size_t> place, std::span<const size_t> positions,
                              std::span<const TPdfEntryKind> kinds, CPdfVector<size_t>& placed,
                              CPdfVector<size_t>& order)
{
    const size_t n = place.size();
    const size_t m = positions.size();
    if (kinds.size() != m)
        return TPdfError::InvalidArgument;
    PDF_TRY(placed.SetSize(m));
    PDF_TRY(order.SetSize(m));
    // Where the first units and the last ones go, for the sections that the line's ends cut.
    CPdfVector<size_t> prefixLow, prefixHigh, suffixLow, suffixHigh;
    PDF_TRY(prefixLow.SetSize(n + 1));
    PDF_TRY(prefixHigh.SetSize(n + 1));
    PDF_TRY(suffixLow.SetSize(n + 1));
    PDF_TRY(suffixHigh.SetSize(n + 1));
    prefixLow[0] = suffixLow[n] = SIZE_MAX;
    prefixHigh[0] = suffixHigh[n] = 0;
    for (size_t u = 0; u < n; ++u) {
        if (place[u] >= n)
            return TPdfError::InvalidArgument;
        prefixLow[u + 1] = std::min(prefixLow[u], place[u]);
        prefixHigh[u + 1] = std::max(prefixHigh[u], place[u] + 1);
    }
    for (size_t u = n; u-- > 0;) {
        suffixLow[u] = std::min(suffixLow[u + 1], place[u]);
        suffixHigh[u] = std::max(suffixHigh[u + 1], place[u] + 1);
    }
    // A unit goes backwards where its neighbours do; the boundary after it then lies before it.
    const auto isBackward = [&](size_t u) {
        return (u + 1 < n && place[u + 1] + 1 == place[u]) || (u > 0 && place[u - 1] == place[u] + 1);
    };
    const auto boundary = [&](size_t at) -> size_t {
        if (n == 0)
            return 0;
        if (at == 0)
            return place[0] + (isBackward(0) ? 1 : 0);
        return place[at - 1] + (isBackward(at - 1) ? 0 : 1);
    };

    // Entries go by their boundary; there, the sections that end before those that begin, the inner ones first
    // among the ones that end and last among the ones that begin. An empty section or a point goes with the sections
    // that end there, unless the section around it begins there.
    struct TKey {
        int phase = 0;
        ptrdiff_t rank = 0;
    };
    CPdfVector<TKey> keys;
    PDF_TRY(keys.SetSize(m));
    CPdfVector<size_t> parents,
        emptyEnds;  // The section around each empty one and each point; where an empty one ends.
    PDF_TRY(parents.SetSize(m));
    PDF_TRY(emptyEnds.SetSize(m));
    std::ranges::fill(emptyEnds, SIZE_MAX);
    struct TOpen {
        size_t entry = 0;
        size_t low = SIZE_MAX, high = 0;
    };
    CPdfVector<TOpen> open;
    ptrdiff_t level = 0;
    size_t unit = 0;
    for (size_t k = 0; k < m; ++k) {
        const size_t at = std::min(positions[k], n);
        for (; unit < at; ++unit) {
            if (!open.IsEmpty()) {
                open.Last().low = std::min(open.Last().low, place[unit]);
                open.Last().high = std::max(open.Last().high, place[unit] + 1);
            }
        }
        parents[k] = open.IsEmpty() ? SIZE_MAX : open.Last().entry;
        if (kinds[k] == TPdfEntryKind::Begin) {
            keys[k] = {1, 2 * level++};
            PDF_TRY(open.Add({k}));
        } else if (kinds[k] == TPdfEntryKind::Point) {
            placed[k] = boundary(at);
            keys[k] = {0, 1 - 2 * level};
        } else if (open.IsEmpty()) {
            // It ends a section begun before the line, which holds the units before it.
            if (prefixLow[at] != (at == 0 ? SIZE_MAX : 0) || prefixHigh[at] != at)
                return TPdfError::Unsupported;
            placed[k] = at;
            keys[k] = {0, -2 * --level};
        } else {
            const TOpen section = open.Last();
            open.Truncate(open.Size() - 1);
            const size_t begin = section.entry;
            parents[k] = parents[begin];
            keys[k] = {0, -2 * --level};
            if (section.low == SIZE_MAX) {
                placed[begin] = placed[k] = boundary(at);
                keys[begin] = keys[k] = {0, 1 - 2 * level};
                emptyEnds[begin] = k;
            } else {
                if (section.high - section.low != at - std::min(positions[begin], n))
                    return TPdfError::Unsupported;
                placed[begin] = section.low;
                placed[k] = section.high;
                if (!open.IsEmpty()) {
                    open.Last().low = std::min(open.Last().low, section.low);
                    open.Last().high = std::max(open.Last().high, section.high);
                }
            }
        }
    }
    // The sections that go on after the line hold the units from their begin on.
    for (const TOpen& section : open) {
        const size_t at = std::min(positions[section.entry], n);
        if (at < n && (suffixHigh[at] != n || suffixHigh[at] - suffixLow[at] != n - at))
            return TPdfError::Unsupported;
        placed[section.entry] = at == n ? n : suffixLow[at];
    }
    // An empty section or a point inside a section that begins where it goes follows that begin; what an empty
    // section holds goes with it.
    for (size_t k = 0; k < m; ++k) {
        const bool isEmpty = kinds[k] == TPdfEntryKind::Point || emptyEnds[k] != SIZE_MAX;
        if (!isEmpty)
            continue;
        if (parents[k] != SIZE_MAX && placed[parents[k]] == placed[k])
            keys[k] = {1, keys[parents[k]].rank + 1};
        for (size_t inner = k + 1; emptyEnds[k] != SIZE_MAX && inner <= emptyEnds[k]; ++inner)
            keys[inner] = keys[k];
        k = emptyEnds[k] == SIZE_MAX ? k : emptyEnds[k];
    }
    for (size_t k = 0; k < m; ++k)
        order[k] = k;
    std::ranges::sort(order, [&](size_t a, size_t b) {
        return std::tie(placed[a], keys[a].phase, keys[a].rank, a) <
               std::tie(placed[b], keys[b].phase, keys[b].rank, b);
    });
    return TPdfError::None;
}
