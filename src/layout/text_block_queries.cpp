#include "layout/variable_text_block.h"

#include "core/strings/ligatures.h"
#include "core/strings/text.h"

#include <algorithm>

namespace {

/// Latin ligatures from `base` on read as their letters, as extraction reads them, so that words can be found; the
/// starts of the characters from `firstStart` on move with them.
TPdfError SpellOutLigatures(CPdfStringBuffer& text, size_t base, CPdfVector<size_t>* starts, size_t firstStart)
{
    const std::u16string_view shown = text.View().substr(base);
    if (std::ranges::none_of(shown, [](char16_t unit) { return !PdfLatinLigatureLetters(unit).empty(); }))
        return TPdfError::None;
    CPdfStringBuffer spelled;
    PDF_TRY(spelled.Append(text.View().substr(0, base)));
    size_t next = firstStart;
    for (size_t i = base; i < text.Length(); ++i) {
        for (; starts && next < starts->Size() && (*starts)[next] == i; ++next)
            (*starts)[next] = spelled.Length();
        const std::u16string_view letters = PdfLatinLigatureLetters(text[i]);
        PDF_TRY(letters.empty() ? spelled.AppendChar(text[i]) : spelled.Append(letters));
    }
    return text.Set(spelled.View());
}

}  // namespace

TPdfError CPdfVariableTextBlock::GetText(size_t offset, size_t length, CPdfStringBuffer& text,
                                         CPdfVector<size_t>* starts) const
{
    const size_t base = text.Length();
    const size_t firstStart = starts ? starts->Size() : 0;
    bool isFirst = true;
    PDF_TRY(ForEachParagraphPart(offset, length, [&](size_t k, size_t p, size_t n) {
        if (!std::exchange(isFirst, false)) {
            if (starts)
                PDF_TRY(starts->Add(text.View().size()));
            PDF_TRY(text.AppendChar(u'\n'));
        }
        if (starts)
            PDF_TRY(m_paragraphs[k]->AddGlyphStarts(p, n, text.View().size(), *starts));
        // A run without its tree holds in its paragraph's text what its one text node held.
        return m_loadedRun ? m_paragraphs[k]->ExtractShownText(p, n, text) : m_paragraphs[k]->ExtractText(p, n, text);
    }));
    return SpellOutLigatures(text, base, starts, firstStart);
}

TPdfError CPdfVariableTextBlock::GetStyle(size_t offset, CPdfRichTextStyle& style) const
{
    PDF_TRY(EnsureTree());
    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    const CPdfVariableParagraph& paragraph = *m_paragraphs[k];
    size_t inNode = 0;
    CPdfRichTextText* node = paragraph.FindTextNode(paragraph.UnitOffset(p), inNode);
    if (!node || !node->Parent())
        return TPdfError::Unexpected;
    return paragraph.GetElementStyle(*node->Parent(), style);
}

TPdfError CPdfVariableTextBlock::CaretPosition(size_t offset, bool keep, CPdfPoint& top, CPdfPoint& bottom)
{
    PDF_TRY(EnsureTree());
    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    PDF_TRY(m_paragraphs[k]->CaretPosition(p, keep, top, bottom));
    const double y = ParagraphOffset(k);
    top.y += y;
    bottom.y += y;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::OffsetAtPoint(CPdfPoint point, TPointMatch match, size_t& offset, bool* atLineEnd)
{
    return OffsetAt(point, nullptr, match, offset, atLineEnd);
}

TPdfError CPdfVariableTextBlock::OffsetAtPoint(CPdfPoint point, size_t line, size_t& offset, bool* atLineEnd)
{
    return OffsetAt(point, &line, TPointMatch::Nearest, offset, atLineEnd);
}

TPdfError CPdfVariableTextBlock::OffsetAt(CPdfPoint point, const size_t* line, TPointMatch match, size_t& offset,
                                          bool* atLineEnd)
{
    PDF_TRY(EnsureTree());
    const auto hit = [&](size_t k, size_t i, double x) {
        bool lineEnd = false;
        size_t inParagraph = 0;
        PDF_TRY(m_paragraphs[k]->GetContentOffset(i, x, inParagraph, lineEnd));
        offset = ParagraphStart(k) + inParagraph;
        if (atLineEnd)
            *atLineEnd = lineEnd;
        return TPdfError::None;
    };
    // A point at either end of a line, as rounding tells, lies on it: there a glyph without width may be drawn, a mark
    // that begins a line as well as one that ends it.
    constexpr double kRounding = 1e-9;
    // A point on the text of a line is that line's, wherever the line stands: loaded lines may go up the block. A
    // column's glyphs may reach past its band, as a mirrored one's stand on the other side of its axis: a point on
    // one of them is on the line too.
    CPdfVector<CPdfQuadrilateral> shapes;
    for (size_t k = 0; k < m_paragraphs.Size() && !line; ++k) {
        CPdfVariableParagraph& paragraph = *m_paragraphs[k];
        const double offset = ParagraphOffset(k);
        double baseline = offset;
        const auto& lines = paragraph.Lines();
        for (size_t i = 0, start = 0; i < lines.Size(); start += lines[i]->Glyphs().Size(), ++i) {
            if (i > 0)
                baseline -= paragraph.LineDistance(i - 1);
            const CPdfVariableLine& found = *lines[i];
            if (point.x < found.xOffset - kRounding || point.x > found.xOffset + found.Reach() + kRounding)
                continue;
            if (point.y >= baseline + found.bottom && point.y <= baseline + found.top)
                return hit(k, i, point.x);
            if (!(m_flags & kVertical) || found.Glyphs().IsEmpty())
                continue;
            shapes.Clear();
            PDF_TRY(paragraph.TextBoxes(start, found.Glyphs().Size(), shapes));
            if (std::ranges::any_of(shapes, [&](const CPdfQuadrilateral& shape) {
                    return shape.Contains({point.x, point.y - offset});
                }))
                return hit(k, i, point.x);
        }
    }
    size_t number = 0;
    for (size_t k = 0; k < m_paragraphs.Size(); ++k) {
        CPdfVariableParagraph& paragraph = *m_paragraphs[k];
        double baseline = ParagraphOffset(k);
        const auto& lines = paragraph.Lines();
        for (size_t i = 0; i < lines.Size(); ++i, ++number) {
            if (i > 0)
                baseline -= paragraph.LineDistance(i - 1);
            const bool isLast = k + 1 == m_paragraphs.Size() && i + 1 == lines.Size();
            if (line ? number != *line : point.y < baseline + lines[i]->bottom && !isLast)
                continue;
            // Only the last line is taken for a point below its band; there the margin is the ascent.
            const CPdfVariableLine& found = *lines[i];
            if (match == TPointMatch::OnText &&
                (baseline - found.top > point.y || point.x < found.xOffset - kRounding ||
                 point.x > found.xOffset + found.Reach() + kRounding))
                return TPdfError::NotFound;
            return hit(k, i, point.x);
        }
    }
    return TPdfError::InvalidArgument;
}

TPdfError CPdfVariableTextBlock::GetLineNumber(size_t offset, bool keep, size_t& line) const
{
    PDF_TRY(EnsureTree());
    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    const CPdfVariableParagraph& paragraph = *m_paragraphs[k];
    const auto& lines = paragraph.Lines();
    if (lines.IsEmpty())
        return TPdfError::NotFound;
    size_t inLine = 0;
    size_t i = std::min(paragraph.LocateLine(p, &inLine), lines.Size() - 1);
    if (!keep && inLine == lines[i]->Glyphs().Size() && i + 1 < lines.Size())
        ++i;
    line = i;
    for (size_t j = 0; j < k; ++j)
        line += m_paragraphs[j]->Lines().Size();
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::GetLineRange(size_t line, size_t& start, size_t& length) const
{
    PDF_TRY(EnsureTree());
    for (size_t k = 0; k < m_paragraphs.Size(); ++k) {
        const auto& lines = m_paragraphs[k]->Lines();
        if (line >= lines.Size()) {
            line -= lines.Size();
            continue;
        }
        start = ParagraphStart(k);
        for (size_t i = 0; i < line; ++i)
            start += lines[i]->Glyphs().Size();
        length = lines[line]->Glyphs().Size();
        return TPdfError::None;
    }
    return TPdfError::InvalidArgument;
}

TPdfError CPdfVariableTextBlock::TextBoxes(size_t offset, size_t length, CPdfVector<CPdfQuadrilateral>& boxes)
{
    PDF_TRY(EnsureTree());
    return ForEachParagraphPart(offset, length, [&](size_t k, size_t p, size_t n) {
        const size_t before = boxes.Size();
        PDF_TRY(m_paragraphs[k]->TextBoxes(p, n, boxes));
        const double y = ParagraphOffset(k);
        for (size_t b = before; b < boxes.Size(); ++b) {
            for (CPdfPoint& corner : boxes[b].corners)
                corner.y += y;
        }
        return TPdfError::None;
    });
}

TPdfError CPdfVariableTextBlock::LineFrame(CPdfMatrix& frame)
{
    frame = {};
    if (!(m_flags & kVertical))
        return TPdfError::None;
    // The lines run along x as any others do, and follow each other down. Turned, they run down the page from the
    // text's origin and follow each other to the left, each glyph below the one before. A glyph of the column stands
    // with the middle of its em on the column's axis, where its position vector puts it, however the horizontal
    // scaling stretches it: the first glyph's font says where that middle lies across the line.
    PDF_TRY(EnsureTree());
    double middle = 0;
    size_t k = 0;
    const TPdfError error = ColumnMiddle(middle);
    PDF_TRY(OnlyFatal(error));
    if (Succeeded(error) && Succeeded(LocateOffset(0, k)))
        middle += ParagraphOffset(k);
    frame = CPdfMatrix{0, -1, 1, 0, Succeeded(error) ? -middle : 0, 0};
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::ColumnMiddle(double& middle)
{
    PDF_TRY(EnsureTree());
    size_t k = 0;
    size_t p = 0;
    if (ContentLength() == 0 || Failed(LocateOffset(0, k, &p)))
        return TPdfError::NotFound;
    PDF_TRY(m_paragraphs[k]->ColumnAxis(p, middle));
    return TPdfError::None;
}

bool CPdfVariableTextBlock::GetParagraphBoundaries(size_t offset, size_t& start, size_t& length) const
{
    size_t k = 0;
    size_t p = 0;
    if (Failed(LocateOffset(offset, k, &p)) || p == m_paragraphs[k]->ContentLength())
        return false;
    start = offset - p;
    length = m_paragraphs[k]->ContentLength();
    return true;
}

bool CPdfVariableTextBlock::GetWordBoundaries(size_t offset, size_t& start, size_t& length) const
{
    size_t paragraphStart = 0;
    size_t paragraphLength = 0;
    if (!GetParagraphBoundaries(offset, paragraphStart, paragraphLength))
        return false;
    if (IsPassword()) {
        start = paragraphStart;
        length = paragraphLength;
        return true;
    }
    CPdfStringBuffer text;
    CPdfVector<size_t> starts;
    if (Failed(GetText(paragraphStart, paragraphLength, text, &starts)) || Failed(starts.Add(text.View().size())))
        return false;
    const size_t target = offset - paragraphStart;
    size_t word = 0;  // The current word's first character and its length, in characters.
    size_t n = 0;
    for (size_t q = 0; q < paragraphLength; ++q) {
        const bool isSeparator = starts[q + 1] - starts[q] == 1 && text.View()[starts[q]] <= u' ';
        if (!isSeparator) {
            ++n;
            continue;
        }
        if (target <= q) {
            if (target == q || n == 0)
                return false;
            break;
        }
        word += n + 1;
        n = 0;
    }
    if (n == 0)
        return false;
    start = paragraphStart + word;
    length = n;
    return true;
}

TPdfError CPdfVariableTextBlock::Find(size_t start, const size_t* limit, std::u16string_view pattern,
                                      bool isCaseSensitive, size_t& first, size_t& count, size_t* matched) const
{
    first = start;
    count = 0;
    const size_t total = ContentLength();
    if (m_paragraphs.IsEmpty() || start > total)
        return TPdfError::InvalidArgument;
    if (matched)
        *matched = 0;
    if (pattern.empty())
        return TPdfError::None;
    // Where each character begins in the text, and where the text ends.
    CPdfStringBuffer text;
    CPdfVector<size_t> starts;
    PDF_TRY(GetText(start, total - start, text, &starts));
    const std::u16string_view units = text.View();
    PDF_TRY(starts.Add(units.size()));

    const auto compare =
        isCaseSensitive ? [](std::u16string_view a, std::u16string_view b) { return CompareCaseSensitive(a, b); }
                        : [](std::u16string_view a, std::u16string_view b) { return CompareCaseInsensitive(a, b); };
    size_t position = 0;
    while (position < pattern.size() && !(limit && first + count >= start + *limit)) {
        const size_t c = first - start + count;
        if (c + 1 >= starts.Size())
            break;  // The end of the text.
        const std::u16string_view character = units.substr(starts[c], starts[c + 1] - starts[c]);
        if (character.size() <= pattern.size() - position &&
            compare(character, pattern.substr(position, character.size())) == 0) {
            ++count;
            position += character.size();
        } else {
            ++first;
            count = 0;
            position = 0;
        }
    }
    if (matched)
        *matched = position;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::ReadRangesOfShown(size_t start, size_t end,
                                                   CPdfVector<std::pair<size_t, size_t>>& ranges) const
{
    ranges.Clear();
    if (end <= start)
        return TPdfError::None;
    // Each line's units from where it starts, the break before a paragraph one unit of its own.
    const auto forEachLine = [&](auto&& visit) {
        size_t offset = 0;
        for (size_t k = 0; k < m_paragraphs.Size(); ++k) {
            if (k > 0)
                PDF_TRY(visit(offset++, 1, std::span<const uint32_t>()));
            for (const auto& line : m_paragraphs[k]->Lines()) {
                const std::span<const uint32_t> places = line->ReadPlaces();
                PDF_TRY(visit(offset, line->Length(), places.size() == line->Length() ? places : places.first(0)));
                offset += line->Length();
            }
        }
        return TPdfError::None;
    };
    bool isReordered = false;
    PDF_TRY(forEachLine([&](size_t offset, size_t length, std::span<const uint32_t> places) {
        isReordered = isReordered || (!places.empty() && offset < end && start < offset + length);
        return TPdfError::None;
    }));
    if (!isReordered)
        return ranges.Add({start, end - start});
    CPdfVector<size_t> read;
    PDF_TRY(read.Reserve(end - start));
    PDF_TRY(forEachLine([&](size_t offset, size_t length, std::span<const uint32_t> places) {
        for (size_t u = std::max(start, offset); u < std::min(end, offset + length); ++u)
            PDF_TRY(read.Add(places.empty() ? u : offset + places[u - offset]));
        return TPdfError::None;
    }));
    std::ranges::sort(read);
    for (const size_t unit : read) {
        if (!ranges.IsEmpty() && ranges.Last().first + ranges.Last().second == unit)
            ++ranges.Last().second;
        else
            PDF_TRY(ranges.Add({unit, 1}));
    }
    return TPdfError::None;
}

/// Visits each element of the block's run up to the last shown text with its offset: that of the text before it, or
/// behind the text that it showed. False when a visit asks to stop.
template <typename Visit>
bool CPdfVariableTextBlock::ForEachElementOffset(Visit&& visit) const
{
    const CPdfContentStreamElement* element = First();
    const auto passTo = [&](const CPdfContentStreamElement* target, size_t offset) {
        for (; element && element != target; element = element == Last() ? nullptr : element->Next()) {
            if (!visit(*element, offset))
                return false;
        }
        return true;
    };
    size_t offset = 0;
    for (size_t k = 0; k < m_paragraphs.Size(); ++k) {
        if (k > 0)
            ++offset;
        for (const auto& line : m_paragraphs[k]->Lines()) {
            for (const CPdfVariableLine::TContentInfo& info : line->ContentInfos()) {
                if (!passTo(info.element, offset))
                    return false;
                offset += info.count;
                if (element) {  // An element the walk did not meet is not looked for again.
                    if (!visit(*element, offset))
                        return false;
                    element = element == Last() ? nullptr : element->Next();
                }
            }
        }
    }
    return true;
}

size_t CPdfVariableTextBlock::OffsetOfElement(const CPdfContentStreamElement& element) const
{
    TCaches* caches = Caches();
    if (!caches || !caches->areElementOffsetsValid) {
        const bool isBuilt = caches && ForEachElementOffset([&](const CPdfContentStreamElement& e, size_t offset) {
                                 size_t* value = nullptr;
                                 if (caches->elementOffsets.Contains(&e))
                                     return true;
                                 if (Failed(caches->elementOffsets.FindOrAdd(&e, value)))
                                     return false;
                                 *value = offset;
                                 return true;
                             });
        if (!isBuilt) {
            // Without memory for the table the answer is walked for this element alone.
            DropElementOffsets();
            size_t found = ContentLength();
            ForEachElementOffset([&](const CPdfContentStreamElement& e, size_t offset) {
                if (&e == &element)
                    found = offset;
                return &e != &element;
            });
            return found;
        }
        caches->areElementOffsetsValid = true;
    }
    const size_t* offset = caches->elementOffsets.Find(&element);
    return offset ? *offset : ContentLength();
}
