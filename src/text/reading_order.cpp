// The last step of the layout analysis: the order of the runs, and the spaces and line feeds between them.

#include "text/layout_analysis.h"

#include "richtext/bidi.h"

#include <cmath>
#include <optional>

namespace {

constexpr double kMaxIndentChange = 0.1;  ///< Of the line's width, between lines of one paragraph.

bool IsWordEnd(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

double Length(CPdfPoint vector)
{
    return std::sqrt(vector.LenSq());
}

CPdfPoint Linear(const CPdfMatrix& matrix, CPdfPoint vector)
{
    return matrix.Transform(vector) - matrix.Transform({});
}

/// A word that goes on from one line to the next: "exam-" and "ple".
bool JoinsHyphenated(std::u16string_view last, std::u16string_view first)
{
    return last.size() > 1 && !first.empty() && last.back() == u'-' && last[last.size() - 2] != u'-' &&
           last[last.size() - 2] != u' ' && first[0] != u'-' && first[0] != u' ';
}

}  // namespace

TPdfError CPdfLayoutAnalysis::SetBaselineShift(double baseline, CPdfTextCharSequence& run) const
{
    CPdfMatrix inverse;
    if (!run.matrix.Inverse(inverse))
        return TPdfError::Unexpected;
    const CPdfMatrix toRun = m_frameToRuns * inverse;
    const CPdfPoint start = toRun.Transform({0, baseline});
    const CPdfPoint along = toRun.Transform({1, baseline}) - start;
    const CPdfPoint own = CPdfPoint{0, run.descentDepth} - start;
    run.baselineShift = (along.x * own.y - along.y * own.x) / Length(along);
    return TPdfError::None;
}

TPdfError CPdfLayoutAnalysis::BreakBetween(const CTextLine& previous, CPdfTextCharSequence& last, const CTextLine& next,
                                           const CPdfTextCharSequence& first) const
{
    const std::u16string_view text = last.Text();
    if (JoinsHyphenated(text, first.Text())) {
        last.RemoveLastChar();
        return TPdfError::None;
    }

    // A line that wraps inside a paragraph: the next word would not have fitted, in the same style and indent.
    const size_t kept = text.find_last_not_of(u' ');
    const bool endsSentence = text[kept == text.npos ? 0 : kept] == u'.';
    const CPdfRect& lastBox = m_items[previous.items.Last()];
    const double indent = m_items[previous.items[0]].left;
    const double left = m_items[next.items[0]].left;
    const double right = m_items[next.items.Last()].right;
    const double limit = endsSentence ? right - 2 * std::min(m_height, lastBox.Height()) : left + (right - left) * 0.5;
    double word = 0;
    const std::u16string_view firstText = first.Text();
    for (size_t i = 0; i < firstText.size() && !IsWordEnd(firstText[i]); ++i)
        word += first.Advances()[i] * (i == 0 ? 2 : 1);
    const double wordWidth = Length(Linear(first.matrix * m_runsToFrame, {word, 0}));
    const bool isSameForm = last.form == first.form;
    const bool isSoft = previous.right <= lastBox.right + wordWidth && isSameForm && last.fontName == first.fontName &&
                        last.fontSize == first.fontSize && last.color == first.color && limit <= lastBox.right &&
                        std::abs(indent - left) <= kMaxIndentChange * (right - left);
    // A space that either line brings to the join is the one between them.
    if (isSoft && (text.back() == u' ' || firstText[0] == u' '))
        return TPdfError::None;
    if (isSoft)
        return last.AddChar(u' ', 0, (last.Advances().back() + first.Advances()[0]) * 0.5);
    return last.AddChar(u'\n', 0, 0);
}

TPdfError CPdfLayoutAnalysis::GapBetween(CPdfText& text, uint32_t previous, uint32_t next, double gap) const
{
    const CPdfRect& before = m_items[previous];
    const CPdfRect& after = m_items[next];
    if (!IsRun(previous)) {
        text.GraphicsCollector()->Boxes()[previous - m_runCount].gapAfter = gap;
        return TPdfError::None;
    }
    CPdfTextCharSequence& run = *text.Runs()[previous];
    const bool nextStartsWord = !IsRun(next) || (!text.Runs()[next]->IsEmpty() && text.Runs()[next]->Text()[0] != u' ');
    const double least = std::min({after.Height(), before.Height(), m_height});
    if (run.IsEmpty() || !nextStartsWord || !(gap > kPdfWordGap * least) || run.Text().back() == u' ')
        return TPdfError::None;
    CPdfMatrix inverse;
    if (!run.matrix.Inverse(inverse))
        return TPdfError::Unexpected;
    return run.AddChar(u' ', 0, Length(Linear(m_frameToRuns * inverse, {gap, 0})));
}

TPdfError CPdfLayoutAnalysis::EmitReadingOrder(CPdfText& text)
{
    CPdfVector<int32_t>& order = text.Order();
    const auto runOf = [&](uint32_t item) -> CPdfTextCharSequence& { return *text.Runs()[item]; };
    std::optional<uint32_t> previous;
    const CTextLine* previousLine = nullptr;
    for (size_t number = 0; number < m_lines.Size(); ++number) {
        const CTextLine& line = m_lines[number];
        const std::span<const uint32_t> items = line.items;
        const auto isRightToLeftItem = [&](uint32_t item) {
            return IsRun(item) && !runOf(item).IsEmpty() && PdfIsRightToLeftChar(runOf(item).Text().back());
        };
        // On a page of right-to-left text, every line that holds some reads that way; elsewhere a line reads in the
        // direction that its ends, or most of its letters, tell.
        bool isRightToLeft = std::ranges::any_of(items, isRightToLeftItem);
        if (isRightToLeft && !m_isRightToLeft) {
            CPdfVector<char16_t> drawn;
            for (const uint32_t item : items) {
                if (IsRun(item))
                    PDF_TRY(drawn.Append(runOf(item).Text()));
            }
            isRightToLeft = PdfDrawnLineReadsRightToLeft({drawn.Data(), drawn.Size()}).value_or(false);
        }
        // Each stretch of runs in the other direction than the line's is read from its own start, with the spaces
        // between its words: right-to-left runs in a line read left to right from their right end, words and
        // numbers in a line read right to left from their left end. `first` and `last` hold, for each place along
        // the line, the places where its stretch begins and ends.
        // Text drawn mirrored, as a negative horizontal scaling or a mirroring matrix draws it, runs the other way
        // along the line: its words read from their right end, or from their left where their script reads right to
        // left.
        const auto readsRightToLeft = [&](uint32_t item) {
            return isRightToLeftItem(item) != (IsRun(item) && (runOf(item).matrix * m_runsToFrame).Determinant() < 0);
        };
        const auto isOther = [&](uint32_t item) {
            if (!isRightToLeft)
                return readsRightToLeft(item);
            return IsRun(item) && !readsRightToLeft(item) &&
                   std::ranges::any_of(runOf(item).Text(), [](char16_t c) { return c != u' '; });
        };
        const auto isInStretch = [&](size_t k) {
            const auto isSpace = [&](uint32_t item) {
                return IsRun(item) && std::ranges::all_of(runOf(item).Text(), [](char16_t c) { return c == u' '; });
            };
            return isOther(items[k]) || (k > 0 && k + 1 < items.size() && isSpace(items[k]) && isOther(items[k - 1]) &&
                                         isOther(items[k + 1]));
        };
        CPdfVector<size_t> first, last, places;
        for (size_t k = 0; k < items.size(); ++k) {
            const bool continues = k > 0 && isInStretch(k) && isInStretch(k - 1);
            PDF_TRY(first.Add(continues ? first[k - 1] : k));
        }
        PDF_TRY(last.SetSize(items.size()));
        for (size_t k = items.size(); k-- > 0;)
            last[k] = k + 1 < items.size() && first[k + 1] == first[k] ? last[k + 1] : k;
        if (!isRightToLeft) {
            for (size_t k = 0; k < items.size(); ++k)
                PDF_TRY(places.Add(last[first[k]] - (k - first[k])));
        } else {
            for (size_t k = items.size(); k-- > 0; k = first[k])
                for (size_t place = first[k]; place <= k; ++place)
                    PDF_TRY(places.Add(place));
        }
        for (size_t k = 0; k < items.size(); ++k) {
            const size_t place = places[k];
            const uint32_t item = items[place];
            if (previous && IsRun(*previous))
                PDF_TRY(SetBaselineShift(previousLine->baseline, runOf(*previous)));
            if (IsRun(item))
                runOf(item).block = int32_t(number);
            if (previous) {
                if (k > 0) {
                    // Read from the right, the gap is on the left of the run read before; from a stretch to the
                    // next, it lies between the two stretches' ends.
                    const size_t before = places[k - 1];
                    const bool isInOne = first[before] == first[place];
                    const double gap =
                        isInOne
                            ? (isRightToLeft ? m_items[item].left - m_items[*previous].right
                                             : m_items[*previous].left - m_items[item].right)
                            : (isRightToLeft ? m_items[items[first[before]]].left - m_items[items[last[place]]].right
                                             : m_items[items[first[place]]].left - m_items[items[last[before]]].right);
                    PDF_TRY(GapBetween(text, *previous, item, gap));
                } else if (!IsRun(*previous))
                    text.GraphicsCollector()->Boxes()[*previous - m_runCount].isLineBreakAfter = true;
                else if (IsRun(item))
                    PDF_TRY(BreakBetween(*previousLine, runOf(*previous), line, runOf(item)));
                else
                    PDF_TRY(runOf(*previous).AddChar(u'\n', 0, 0));
                PDF_TRY(order.Add(int32_t(*previous)));
            }
            previous = item;
            previousLine = &line;
        }
    }
    if (!previous)
        return TPdfError::None;
    if (IsRun(*previous))
        PDF_TRY(SetBaselineShift(previousLine->baseline, runOf(*previous)));
    return order.Add(int32_t(*previous));
}
