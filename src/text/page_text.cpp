/*
 * Keeps a page's text as a list of runs, arranges them for reading, and answers questions about
 * position, search and hits. A position counts UTF-16 units through the runs in their present
 * order, so whatever drops, moves or extends runs changes what a position means and belongs before
 * the first query. Runs are arranged either by an order of indices that Reorder applies, or by
 * leaving them as shown and adding separators. ApplyVisualOrder then records stretches of one
 * direction, which hit testing uses to place the caret where the direction changes.
 */
#include "text/page_text.h"

#include "core/strings/icu.h"
#include "core/strings/text.h"
#include "structure/logical_structure.h"

#include <cmath>

namespace {

/// For text in the order it was shown: a baseline that moves across by more than this share of the taller run's
/// height starts a new line, so that a superscript stays on its line.
constexpr double kLineShift = 0.5;
/// Two runs whose baselines cross at a greater sine lie on different lines.
constexpr double kMaxSlant = 0.1;

/// Ends a line and, after it, the caret before it.
bool IsLineBreak(char16_t unit)
{
    return unit == u'\n' || unit == u'\r';
}

}  // namespace

// Shifts the indices of the runs behind a dropped one, so it has to come before m_order is filled.
// The runs that stay keep their sequence.
void CPdfText::KeepRunsInBox(const CPdfRect& box)
{
    // A run that reaches across the box from outside it still shows there.
    const auto isOutside = [&](const CRunPtr& run) { return !run->Quad().BoundingRect().Overlaps(box); };
    const auto dropped = std::ranges::remove_if(m_runs, isOutside);
    m_runs.Truncate(m_runs.Size() - dropped.size());
}

TPdfError CPdfText::CreateGraphicsCollector()
{
    PDF_TRY(PdfCreate(m_graphics));
    m_graphics->SetMarkedContentCollector(m_markedContent.get());
    return TPdfError::None;
}

// A failure to apply the tree is not passed on: the order is left empty and the result is None, so
// the caller tells the outcome by whether Order() is empty. Only an error from Reorder itself
// comes through.
TPdfError CPdfText::ReorderByStructure(CPdfLogicalStructure& structure, const CPdfRect& pageBox)
{
    if (!m_markedContent)
        return TPdfError::None;
    m_markedContent->SetPageBox(pageBox);
    if (Failed(m_markedContent->ApplyStructure(structure, Runs(), m_graphics.get(), m_order))) {
        m_order.Clear();  // The page is then read by its geometry.
        return TPdfError::None;
    }
    return Reorder();
}

// Moves the runs into the sequence of m_order and rewrites m_order to match. An entry below the
// number of runs names a run, a higher one a graphics box; negative and repeated entries are
// dropped, and so is a run that no entry names. With 4 runs, {2, 5, 0, 2} leaves the runs 2 and 0
// and first gives {0, 5, 1}; box 1, which was 4 + 1, then becomes 2 + 1, so the order ends as {0,
// 3, 1}.
TPdfError CPdfText::Reorder()
{
    CPdfVector<CRunPtr> ordered;
    PDF_TRY(ordered.Reserve(m_runs.Size()));
    int32_t greatestBlock = -1;
    size_t kept = 0;
    // The list is compacted while it is read. This works because kept never runs ahead of the
    // entry being read, and index is a copy.
    for (const int32_t index : m_order) {
        if (index < 0 || (size_t(index) < m_runs.Size() && !m_runs[index]))
            continue;  // A run that has already moved.
        m_order[kept++] = index;
        if (size_t(index) >= m_runs.Size())
            continue;  // A graphics box, numbered again below.
        CRunPtr& slot = m_runs[index];
        greatestBlock = std::max(greatestBlock, slot->block);
        m_order[kept - 1] = int32_t(ordered.Size());
        PDF_TRY(ordered.Add(std::move(slot)));
    }
    m_order.Truncate(kept);
    // Boxes follow the runs that are left: box i becomes the entry Runs().size() + i.
    for (int32_t& index : m_order)
        if (size_t(index) >= m_runs.Size())
            index -= int32_t(m_runs.Size() - ordered.Size());
    m_blockCount = greatestBlock + 1;
    // Done last, because the loops above still need the old number of runs to tell runs from
    // boxes.
    m_runs = std::move(ordered);
    return TPdfError::None;
}

// Compares each run with the one before it and appends the separator to the earlier one, so the
// runs keep their number and order while positions behind a separator move up.
TPdfError CPdfText::SeparateShownRuns()
{
    for (size_t i = 1; i < m_runs.Size(); ++i) {
        CPdfTextCharSequence& last = *m_runs[i - 1];
        const CPdfTextCharSequence& next = *m_runs[i];
        CPdfMatrix inverse;
        // The test for emptiness comes first, since back() and front() need at least one unit. A
        // run that already ends its line gets no second break, and one whose matrix has no inverse
        // cannot be compared.
        if (last.IsEmpty() || next.IsEmpty() || IsLineBreak(last.Text().back()) || !last.matrix.Inverse(inverse))
            continue;
        // Where the next run's baseline starts, and where it goes, in the last run's text space.
        const CPdfMatrix toLast = next.matrix * inverse;
        // The baseline lies descentDepth above the lower edge of a run's box. Measuring everything
        // in the last run's space makes sizes comparable even when the two runs are scaled
        // differently.
        const CPdfPoint start = toLast.Transform({0, next.descentDepth});
        const CPdfPoint along = toLast.Transform({1, next.descentDepth}) - start;
        const CPdfPoint up = toLast.Transform({0, next.descentDepth + next.height}) - start;
        const double nextHeight = std::sqrt(up.LenSq());
        const double shift = std::abs(start.y - last.descentDepth);
        // With heights of 10 and 6 the limit is 5, so a superscript raised by 4 stays on the line
        // and a baseline 12 lower starts a new one. A next run that points backwards also starts a
        // line, as does one that slants: along.y over the length of along is the sine of the angle
        // between them.
        if (shift > kLineShift * std::max(last.height, nextHeight) || along.x <= 0 ||
            std::abs(along.y) > kMaxSlant * std::sqrt(along.LenSq())) {
            PDF_TRY(last.AddChar(u'\n', 0, 0));
            continue;
        }
        const double gap = PdfGapAlongLine(last.Width(), start.x, start.x + along.x * next.Width());
        // The smaller of the two heights sets the threshold, and a space already present on either
        // side is enough.
        if (gap > kPdfWordGap * std::min(last.height, nextHeight) && last.Text().back() != u' ' &&
            next.Text().front() != u' ')
            PDF_TRY(last.AddChar(u' ', 0, std::max(gap, 0.0)));
    }
    return TPdfError::None;
}

// Moves no run: it cuts the text into stretches of one direction and one block, and notes in each
// run which stretch it belongs to. When it ends early without ICU or text, the list stays empty
// and BidiBlock falls back on the run's own block.
TPdfError CPdfText::ApplyVisualOrder()
{
    m_bidiRuns.Clear();
    CPdfVector<char16_t> units;
    for (const CRunPtr& run : m_runs)
        PDF_TRY(units.Append(run->Text()));
    const CPdfIcu& icu = PdfIcu();
    if (units.IsEmpty() || !icu.IsLoaded())
        return TPdfError::None;  // Without ICU, all text reads left to right.

    UErrorCode status = U_ZERO_ERROR;
    const TPdfBidiPtr bidi(icu.ubidi_openSized(int32_t(units.Size()), 0, &status));
    if (!bidi)
        return TPdfError::NoMemory;
    // The direction of a paragraph comes from its first strong letter, and is left to right if it
    // has none. ICU keeps the pointer to the units instead of copying them, so they are declared
    // before bidi and outlive it.
    icu.ubidi_setPara(bidi.get(), units.Data(), int32_t(units.Size()), UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_FAILURE(status))
        return TPdfError::Unexpected;

    // Each stretch of one level is cut further where the block changes; every run falls in one stretch.
    size_t run = 0;
    int32_t position = 0;
    const int32_t end = int32_t(units.Size());
    while (position < end && run < m_runs.Size()) {
        int32_t limit = 0;
        UBiDiLevel level = 0;
        icu.ubidi_getLogicalRun(bidi.get(), position, &limit, &level);
        // An odd level is right to left. The length is filled in when the stretch is closed.
        TPdfBidiRun stretch{0, m_runs[run]->block, (level & 1) != 0};
        int32_t start = position;
        while (position < limit && run < m_runs.Size()) {
            CPdfTextCharSequence& current = *m_runs[run];
            // Two runs of 3 and 4 units at one level but in blocks 0 and 1 give two stretches: at
            // position 3 the first is closed with length 3, and the second starts there and gets 7
            // - 3 = 4.
            if (current.block != stretch.block && position > start) {
                stretch.length = uint32_t(position - start);
                PDF_TRY(m_bidiRuns.Add(stretch));
                stretch.block = current.block;
                start = position;
            }
            // The index that the open stretch will have once it is added.
            current.bidiRun = uint32_t(m_bidiRuns.Size());
            position += int32_t(current.Length());
            ++run;
        }
        stretch.length = uint32_t(std::max(position, limit) - start);
        PDF_TRY(m_bidiRuns.Add(stretch));
        // A run that reaches past the limit belongs wholly to the stretch in which it starts, so
        // the next one begins behind that run. The stretches therefore join without gaps, and the
        // lengths before one add up to its start.
        position = std::max(position, limit);
    }
    return TPdfError::None;
}

size_t CPdfText::CharCount() const
{
    size_t count = 0;
    for (const CRunPtr& run : m_runs)
        count += run->Length();
    return count;
}

// A position between two runs belongs to the start of the later one; only the end of the text is
// placed behind a last unit. With runs of 3 and 4 units, 3 gives run 1 at offset 0, 7 gives run 1
// at offset 4, and 8 is not found.
bool CPdfText::LocateChar(size_t position, size_t& run, size_t& offset) const
{
    for (run = 0; run < m_runs.Size(); ++run) {
        const size_t length = m_runs[run]->Length();
        if (position < length || (position == length && run + 1 == m_runs.Size())) {
            offset = position;
            return true;
        }
        position -= length;
    }
    return false;
}

size_t CPdfText::GetText(size_t position, size_t count, std::span<char16_t> buffer) const
{
    count = std::min(count, buffer.size());
    size_t copied = 0;
    for (const CRunPtr& run : m_runs) {
        if (copied == count)
            break;
        const std::u16string_view text = run->Text();
        if (position >= text.size()) {
            position -= text.size();
            continue;
        }
        const size_t taken = std::min(text.size() - position, count - copied);
        std::ranges::copy(text.substr(position, taken), buffer.begin() + copied);
        copied += taken;
        // The runs after the first one touched are copied from their start.
        position = 0;
    }
    return copied;
}

TPdfError CPdfText::GetText(size_t position, size_t count, CPdfStringBufferT<char16_t>& result) const
{
    CPdfVector<char16_t> units;
    // Limiting the count first keeps a caller's "everything" value from asking for that much
    // memory. The buffer is then cut to what was really copied, which is less when the position
    // lies inside the text.
    PDF_TRY(units.SetSize(std::min(count, CharCount())));
    units.Truncate(GetText(position, count, units));
    return result.Set({units.Data(), units.Size()});
}

const CPdfMarkedContent* CPdfText::MarkedContentOf(const CPdfTextCharSequence& run) const
{
    if (!m_markedContent || run.markedContent < 0 || size_t(run.markedContent) >= m_markedContent->Sequences().size())
        return nullptr;
    return m_markedContent->Sequences()[size_t(run.markedContent)].get();
}

// Copies the range together with its formatting. List labels are left out of the text and handed
// to EndParagraph instead, and a paragraph takes its attributes from the last run copied into it.
TPdfError CPdfText::GetText(size_t position, size_t count, CPdfStringBufferT<char16_t>& result,
                            CPdfTextFormatting& formatting) const
{
    result.Clear();
    CPdfVector<const CPdfTextCharSequence*> labels;
    const CPdfMarkedContent* last = nullptr;
    size_t paragraph = 0;
    const auto endParagraph = [&] {
        PDF_TRY(formatting.EndParagraph(last ? &last->attributes : nullptr, labels, int32_t(paragraph)));
        labels.Clear();
        paragraph = 0;
        return TPdfError::None;
    };
    size_t start = 0;
    // Bounds the count by what is left behind the position, so that the sum cannot overflow: for
    // 10 units, position 8 and any count from 2 up, the end is 10. A position past the text adds
    // nothing.
    const size_t end = position + std::min(count, CharCount() - std::min(position, CharCount()));
    for (const CRunPtr& run : m_runs) {
        const size_t from = std::max(start, position);
        const size_t to = std::min(start + run->Length(), end);
        start += run->Length();
        if (from >= to)
            continue;
        const CPdfMarkedContent* markedContent = MarkedContentOf(*run);
        const CPdfListAttrs* list = markedContent ? markedContent->attributes.List() : nullptr;
        if (list && list->isLabel) {
            PDF_TRY(labels.Add(run.get()));
            continue;
        }
        // start has already moved behind this run, so its length is taken off again to get an
        // offset within the run.
        const std::u16string_view part = run->Text().substr(from - (start - run->Length()), to - from);
        PDF_TRY(formatting.AddRunSpan(*run, markedContent, int32_t(part.size())));
        PDF_TRY(result.Append(part));
        paragraph += part.size();
        last = markedContent;
        // Only the last unit of the copied part is looked at, so a line feed ends a paragraph
        // where it closes a run.
        if (part.back() == u'\n')
            PDF_TRY(endParagraph());
    }
    // The end of the text ends its last paragraph too, so that the paragraphs cover all that was copied.
    char16_t after = u'\n';
    // At the end of the text nothing is copied and the preset line feed stands. Elsewhere the next
    // unit decides: a copy that stops right before a line feed ends its paragraph, one that stops
    // within a line does not.
    GetText(end, 1, std::span(&after, 1));
    if (paragraph > 0 && after == u'\n')
        PDF_TRY(endParagraph());
    return TPdfError::None;
}

bool CPdfText::HitTest(CPdfPoint point, size_t& position, bool& isTrailing, double maxDistance) const
{
    // The run nearest the point, in device distance; one that holds it ends the search.
    const CPdfTextCharSequence* best = nullptr;
    size_t bestIndex = 0;
    size_t bestStart = 0;
    double bestDistance = 0;
    double bestX = 0;
    size_t start = 0;
    for (size_t index = 0; index < m_runs.Size(); ++index) {
        const CRunPtr& run = m_runs[index];
        const size_t runStart = std::exchange(start, start + run->Length());
        CPdfMatrix inverse;
        if (!run->matrix.Inverse(inverse))
            continue;
        const CPdfPoint local = inverse.Transform(point);
        const CPdfPoint outside = CPdfRect{0, 0, run->Width(), run->height}.VectorDistanceFromPoint(local);
        // The offset is found in text space but has to be compared in device units. Taking away
        // the transformed origin removes the matrix's translation and leaves only the vector.
        const CPdfPoint device = run->matrix.Transform(outside) - run->matrix.Transform({});
        const double distance = std::sqrt(device.LenSq());
        // A negative maxDistance counts as 0, and of two runs equally near the earlier one stays.
        if (distance > std::max(maxDistance, 0.0) || (best && distance >= bestDistance))
            continue;
        best = run.get();
        bestIndex = index;
        bestStart = runStart;
        bestDistance = distance;
        bestX = local.x;
        if (distance == 0)
            break;
    }
    if (!best)
        return false;

    // The caret goes before the first unit whose middle lies beyond the point.
    const std::span<const double> advances = best->Advances();
    const std::u16string_view text = best->Text();
    size_t offset = 0;
    double x = 0;
    // In a right-to-left run of one letter 10 wide, a point at 3 gives offset 1 and a point at 7
    // gives offset 0, the reverse of the left-to-right walk below.
    if (IsRightToLeft(*best) && !advances.empty() && bestX < advances[0] / 2) {
        offset = 1;  // Left of its first letter's middle: after it in reading.
    } else if (IsRightToLeft(*best) && !advances.empty() && bestX > best->Width() - advances.back() / 2) {
        offset = 0;
    } else {
        // For advances of 10 and 10 and a point at 14, the first unit is passed since 14 >= 5, the
        // second is not since 14 < 15, and the caret goes to offset 1.
        while (offset < advances.size() && bestX >= x + advances[offset] / 2)
            x += advances[offset++];
    }
    isTrailing = offset == advances.size();
    if (isTrailing && bestIndex > 0 && bestIndex + 1 < m_runs.Size() &&
        BidiBlock(*m_runs[bestIndex - 1]) == BidiBlock(*m_runs[bestIndex + 1]))
        isTrailing = false;  // Inside a line the end of a run is the start of the next.
    // Behind a line break the caret would show on the next line, so it steps back before it. The
    // index relies on one advance for each unit of the text.
    if (offset > 0 && IsLineBreak(text[offset - 1])) {
        --offset;
        isTrailing = false;
    }
    position = bestStart + offset;
    if (!IsRightToLeft(*best))
        AcrossDirectionBoundary(*best, offset, position, isTrailing);
    return true;
}

// Looks first for a run that holds the point, then, unless insideOnly, for one that has it to its
// left or right. lineCount is the number of runs before the hit that end in a line feed.
bool CPdfText::CharAtPoint(CPdfPoint point, bool insideOnly, size_t& position, size_t& lineCount) const
{
    const auto endsLine = [](const CPdfTextCharSequence& run) { return run.Text().ends_with(u'\n'); };
    position = 0;
    lineCount = 0;
    for (const CRunPtr& run : m_runs) {
        if (run->Quad().Contains(point)) {
            // If the run holds the point but none of its units does, the position ends up behind
            // its last unit.
            for (size_t unit = 0; unit < run->Length() && !run->Quad(unit, 1).Contains(point); ++unit)
                ++position;
            return true;
        }
        position += run->Length();
        lineCount += endsLine(*run);
    }
    if (insideOnly)
        return false;

    // Beside a run: before its first unit, on the side where its reading starts, or after its last.
    position = 0;
    lineCount = 0;
    // The first run in order whose height takes in the point is chosen, however far away it lies
    // along the line.
    for (const CRunPtr& run : m_runs) {
        CPdfMatrix inverse;
        if (run->matrix.Inverse(inverse)) {
            const CPdfPoint local = inverse.Transform(point);
            const bool isLeft = local.x < 0;
            if (local.y >= 0 && local.y <= run->height && (isLeft || local.x > run->Width())) {
                if (isLeft != IsRightToLeft(*run))
                    return true;
                // Behind the last unit, but still before the line feed that closes the run, so
                // that the position stays on this line.
                position += run->Length() - (endsLine(*run) ? 1 : 0);
                return true;
            }
        }
        position += run->Length();
        lineCount += endsLine(*run);
    }
    return false;
}

int32_t CPdfText::BidiBlock(const CPdfTextCharSequence& run) const
{
    return run.bidiRun < m_bidiRuns.Size() ? m_bidiRuns[run.bidiRun].block : run.block;
}

void CPdfText::AcrossDirectionBoundary(const CPdfTextCharSequence& run, size_t offset, size_t& position,
                                       bool& isTrailing) const
{
    // Left-to-right text within right-to-left text is read from its left edge on, but that edge lies at its end in
    // reading; and its right edge, where the right-to-left text goes on, at its start.
    const size_t index = run.bidiRun;
    if (index >= m_bidiRuns.Size())
        return;
    const TPdfBidiRun& current = m_bidiRuns[index];
    size_t currentStart = 0;
    // Stretches store only their lengths, so the start is the sum of those before.
    for (size_t i = 0; i < index; ++i)
        currentStart += m_bidiRuns[i].length;
    const auto isRightToLeftNeighbour = [&](size_t neighbour) {
        return neighbour < m_bidiRuns.Size() && m_bidiRuns[neighbour].isRightToLeft &&
               m_bidiRuns[neighbour].block == current.block;
    };
    // With stretches of 5 right-to-left, 3 left-to-right and 4 right-to-left units in one block,
    // the left edge of the middle one at position 5 becomes 8, and its right edge at 8 becomes 5.
    if (offset == 0 && position == currentStart && index > 0 && isRightToLeftNeighbour(index - 1)) {
        position = currentStart + current.length;
        // Line breaks at the end of the stretch are stepped over backwards, so that the caret does
        // not fall behind them onto another line.
        for (char16_t before = 0; position > currentStart; --position) {
            if (GetText(position - 1, 1, std::span(&before, 1)) != 1 || !IsLineBreak(before))
                break;
            isTrailing = true;
        }
    } else if (offset == run.Length() && position == currentStart + current.length &&
               isRightToLeftNeighbour(index + 1)) {
        position = currentStart;
    }
}

// Searches from position on and sets it to the start of the match, or leaves it alone when there
// is none. The runs are joined first, so a match may span several of them; units are compared one
// to one without regard to case. Running out of memory also reads as not found.
bool CPdfText::Find(std::u16string_view sought, size_t& position) const
{
    if (sought.empty())
        return false;
    CPdfVector<char16_t> units;
    if (Failed(units.SetSize(CharCount())))
        return false;
    GetText(0, units.Size(), units);
    const auto same = [](char16_t a, char16_t b) { return PdfUpperCase(a) == PdfUpperCase(b); };
    const std::u16string_view text(units.Data(), units.Size());
    if (position > text.size())
        return false;
    const auto found = std::ranges::search(text.substr(position), sought, same);
    if (found.empty())
        return false;
    position = size_t(found.begin() - text.begin());
    return true;
}

// An end beyond the text is allowed: Next stops when the runs run out.
CPdfTextRangeIterator::CPdfTextRangeIterator(const CPdfText& text, size_t from, size_t to) : m_text(text)
{
    if (from < to && text.LocateChar(from, m_run, m_offset))
        m_left = to - from;
}

// Yields at most one piece for each run, as a view into that run's text that lasts only while the
// run is unchanged. For runs of 3 and 4 units, the range from 2 to 5 gives pieces of 1 and 2
// units.
bool CPdfTextRangeIterator::Next(std::u16string_view& piece)
{
    for (; m_left > 0 && m_run < m_text.m_runs.Size(); ++m_run, m_offset = 0) {
        const std::u16string_view units = m_text.m_runs[m_run]->Text();
        if (m_offset >= units.size())
            continue;
        piece = units.substr(m_offset, m_left);
        m_left -= piece.size();
        ++m_run;
        m_offset = 0;
        return true;
    }
    return false;
}
