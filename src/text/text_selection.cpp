/*
 * Turns positions, counted in units across the runs in order, into carets, selection
 * quadrilaterals, words, lines and blocks. SetCaret finds the run through LocateChar, derives the
 * caret lines and lets AddSelection cover the range between anchor and caret. Word and line
 * lookups share SegmentAt, which stays inside one run, while NextWordBoundary walks the text
 * across runs. The block methods number runs through BlockOfRun.
 */
#include "text/page_text.h"

#include <algorithm>

namespace {

constexpr std::u16string_view kWordDelimiters = u" \t\r\n\u00A0";
constexpr std::u16string_view kLineDelimiters = u"\r\n";

bool IsWordDelimiter(char16_t unit)
{
    return kWordDelimiters.find(unit) != std::u16string_view::npos;
}

}  // namespace

bool CPdfText::IsRightToLeft(const CPdfTextCharSequence& run) const
{
    // A run whose index has no bidirectional run counts as left-to-right.
    return run.bidiRun < m_bidiRuns.Size() && m_bidiRuns[run.bidiRun].isRightToLeft;
}

double CPdfText::RunOffset(const CPdfTextCharSequence& run, size_t offset) const
{
    // Right-to-left runs are measured back from their width: with three advances of 10, offset 1
    // lies at x = 20.
    return IsRightToLeft(run) ? run.Width() - run.OffsetOf(offset) : run.OffsetOf(offset);
}

CPdfText::TCaretLine CPdfText::CaretLineAt(const CPdfTextCharSequence& run, size_t offset) const
{
    const double x = RunOffset(run, offset);
    return {run.matrix.Transform({x, 0}), run.matrix.Transform({x, run.height})};
}

TPdfError CPdfText::SetCaret(size_t position, TAnchor anchor, bool isTrailing)
{
    m_caret = position;
    if (anchor == TAnchor::Move)
        m_anchor = position;
    // Cleared before the lookup, so that a position that cannot be located leaves no old selection
    // or second caret behind.
    m_selection.Clear();
    m_secondCaretLine.reset();

    size_t index = 0;
    size_t offset = 0;
    // A trailing caret belongs to the unit before it: for position 5, unit 4 is looked up and the
    // offset then steps past it, which keeps the caret at the end of that unit's run.
    if (!LocateChar(isTrailing && position > 0 ? position - 1 : position, index, offset)) {
        m_caretLine = {lastRunMatrix.Transform({}), lastRunMatrix.Transform({0, lastFontSize})};
        return TPdfError::None;
    }
    offset += isTrailing && position > 0;
    const CPdfTextCharSequence* run = m_runs[index].get();
    if (offset == 0 && index > 0) {
        // Where the direction changes, the caret shows at the ends of both runs.
        const CPdfTextCharSequence& previous = *m_runs[index - 1];
        // Whichever run comes first, the main caret goes on the right-to-left one and the second
        // caret on the other.
        if (IsRightToLeft(*run) != IsRightToLeft(previous)) {
            if (IsRightToLeft(previous)) {
                m_secondCaretLine = CaretLineAt(*run, 0);
                run = &previous;
                offset = previous.Length();
            } else {
                m_secondCaretLine = CaretLineAt(previous, previous.Length());
            }
        }
    }
    m_caretLine = CaretLineAt(*run, offset);
    return AddSelection(std::min(m_anchor, m_caret), std::max(m_anchor, m_caret));
}

TPdfError CPdfText::AddSelection(size_t from, size_t to)
{
    size_t start = 0;
    for (const CRunPtr& run : m_runs) {
        const size_t end = start + run->Length();
        // Positions 3 to 8 over runs of 5 and 4 units give units 3 and 4 of the first run and
        // units 0 to 2 of the second.
        if (from < end && start < to) {
            const size_t first = std::max(from, start) - start;
            PDF_TRY(m_selection.Add(run->Quad(first, std::min(to, end) - start - first)));
        }
        start = end;
    }
    return TPdfError::None;
}

bool CPdfText::SegmentAt(size_t position, std::u16string_view delimiters, TSegment& segment) const
{
    size_t index = 0;
    size_t offset = 0;
    if (!LocateChar(position, index, offset))
        return false;
    const std::u16string_view text = m_runs[index]->Text();
    const auto isDelimiter = [&](size_t at) { return delimiters.find(text[at]) != std::u16string_view::npos; };
    size_t start = offset;
    while (start > 0 && !isDelimiter(start - 1))
        --start;
    size_t end = offset;
    while (end < text.size() && !isDelimiter(end))
        ++end;
    // In a run "ab cd" that starts at position 10, position 14 gives start 13 and length 2.
    // Position 12, on the space, gives the word before it: start 10, length 2.
    segment = {position - offset + start, end - start, end < text.size(), false};
    if (offset < text.size() && isDelimiter(offset)) {
        segment.isOnDelimiter = true;
    } else if (offset == 0 && index > 0) {
        const std::u16string_view before = m_runs[index - 1]->Text();
        segment.isOnDelimiter = !before.empty() && delimiters.find(before.back()) != std::u16string_view::npos;
    }
    return true;
}

bool CPdfText::WordAt(size_t position, TSegment& word) const
{
    return SegmentAt(position, kWordDelimiters, word);
}

bool CPdfText::LineAt(size_t position, TSegment& line) const
{
    return SegmentAt(position, kLineDelimiters, line);
}

size_t CPdfText::NextWordBoundary(size_t position, TDirection direction) const
{
    CPdfVector<char16_t> units;
    // Without memory for the text, the position stays where it is.
    if (Failed(units.SetSize(CharCount())))
        return position;
    GetText(0, units.Size(), units);
    const size_t count = units.Size();
    position = std::min(position, count);
    const auto delimiterAt = [&](size_t at) { return IsWordDelimiter(units[at]); };
    if (direction == TDirection::Forward) {
        // Over what is like the next unit, then over the rest of the word that follows.
        if (position < count && delimiterAt(position))
            while (position < count && delimiterAt(position))
                ++position;
        while (position < count && !delimiterAt(position))
            ++position;
        return position;
    }
    // Mirrors the forward walk but stops at a word's start: in "ab cd", from 3 over the space to
    // 2, then to 0.
    if (position > 0 && delimiterAt(position - 1))
        while (position > 0 && delimiterAt(position - 1))
            --position;
    while (position > 0 && !delimiterAt(position - 1))
        --position;
    return position;
}

int32_t CPdfText::BlockOfRun(size_t run) const
{
    // Without a reading order, or for a run with no block, the run's index serves as its block
    // number.
    const int32_t block = m_order.IsEmpty() ? -1 : m_runs[run]->block;
    return block < 0 ? int32_t(run) : block;
}

int32_t CPdfText::BlockOfChar(size_t position) const
{
    size_t index = 0;
    size_t offset = 0;
    return LocateChar(position, index, offset) ? BlockOfRun(index) : -1;
}

std::optional<std::pair<size_t, size_t>> CPdfText::BlockRange(int32_t block) const
{
    std::optional<std::pair<size_t, size_t>> range;
    size_t start = 0;
    for (size_t i = 0; i < m_runs.Size(); ++i) {
        const size_t end = start + m_runs[i]->Length();
        // The first start is kept while the end moves on, so runs of other blocks that lie between
        // two of this one fall inside the range.
        if (BlockOfRun(i) == block)
            range = std::pair(range ? range->first : start, end);
        start = end;
    }
    return range;
}

bool CPdfText::BlockQuad(int32_t block, CPdfQuadrilateral& quad) const
{
    size_t first = 0;
    while (first < m_runs.Size() && BlockOfRun(first) != block)
        ++first;
    if (first == m_runs.Size())
        return false;
    size_t last = first;
    // Stops at the first run of another block, so that the quadrilateral covers one unbroken
    // stretch of runs.
    while (last + 1 < m_runs.Size() && BlockOfRun(last + 1) == block)
        ++last;
    const CPdfQuadrilateral start = m_runs[first]->Quad(0, 0);
    const CPdfQuadrilateral end = m_runs[last]->Quad();
    // Bottom and top of the first run's start, then top and bottom of the last run's end.
    quad = CPdfQuadrilateral(std::array{start.corners[0], start.corners[1], end.corners[2], end.corners[3]});
    return true;
}
