/*
 * Answers questions about a page's text: its content, lines, words, paragraphs, caret positions
 * and matches. Each query first passes through Current, so text that has gone stale is refused on
 * every call and not just on the first. Offsets and counts are signed for the application and
 * unsigned in the engine, so they are converted on the way in and out.
 */
#include "pdf/page_rich_text.h"

#include "api/bridge.h"
#include "structure/page_rich_text.h"

namespace PDF {

namespace {

uint64_t NotNegative(std::int64_t value)
{
    // Without this test, the conversion would turn -1 into 18446744073709551615, a huge but valid
    // offset.
    if (value < 0)
        Check(TPdfError::InvalidArgument);
    return uint64_t(value);
}

Point ToPoint(const CPdfPoint& point)
{
    return {point.x, point.y};
}

using TBoundaries = bool (CPdfPageRichText::*)(uint64_t, uint64_t&, uint64_t&) const;

bool Boundaries(TBoundaries query, const CPdfPageRichText& text, std::int64_t offset, std::int64_t& start,
                std::int64_t& length)
{
    uint64_t first = 0;
    uint64_t count = 0;
    // The paragraph and word queries share a signature, so one function serves both through a
    // member pointer. A false result leaves start and length as the caller had them. If the engine
    // reports first 4 and count 5, the caller gets start 4 and length 5.
    if (!(text.*query)(NotNegative(offset), first, count))
        return false;
    start = std::int64_t(first);
    length = std::int64_t(count);
    return true;
}

/// The text, which throws AccessDenied once an undo or another page object changed the page's content.
const CPdfPageRichText& Current(const std::shared_ptr<CPdfPageRichText>& text)
{
    Check(text->CheckCurrent());
    return *text;
}

}  // namespace

PageRichText::PageRichText(CPdfPageRichText& text) : m_text(Hold(text)) {}

std::int64_t PageRichText::ContentLength() const
{
    return std::int64_t(Current(m_text).ContentLength());
}

std::u16string PageRichText::Extract(std::int64_t offset, std::int64_t length) const
{
    CPdfStringBuffer text;
    Check(Current(m_text).Extract(NotNegative(offset), NotNegative(length), text));
    // Copied, because the view refers to a buffer that ends with this method.
    return std::u16string(text.View());
}

std::vector<Quadrilateral> PageRichText::Quadrilaterals(std::int64_t offset, std::int64_t length) const
{
    CPdfVector<CPdfQuadrilateral> boxes;
    Check(Current(m_text).GetQuadrilaterals(NotNegative(offset), NotNegative(length), boxes));
    std::vector<Quadrilateral> shapes;
    // One range can yield several shapes, and each keeps its corners in the engine's order.
    for (const CPdfQuadrilateral& box : boxes)
        shapes.push_back(
            {ToPoint(box.corners[0]), ToPoint(box.corners[1]), ToPoint(box.corners[2]), ToPoint(box.corners[3])});
    return shapes;
}

void PageRichText::GetCaretPosition(std::int64_t offset, bool atLineEnd, Point& top, Point& bottom) const
{
    CPdfPoint caretTop;
    CPdfPoint caretBottom;
    // The results go into locals first, so top and bottom change only if the query succeeds.
    Check(Current(m_text).GetCaretPosition(NotNegative(offset), atLineEnd, caretTop, caretBottom));
    top = ToPoint(caretTop);
    bottom = ToPoint(caretBottom);
}

std::optional<std::int64_t> PageRichText::GetContentOffset(bool approximately, const Point& point) const
{
    uint64_t offset = 0;
    // A failed lookup is an ordinary answer here and gives an empty optional. Stale text still
    // throws, since Current makes its own check.
    if (Failed(Current(m_text).GetContentOffset({point.x, point.y}, approximately, offset)))
        return std::nullopt;
    return std::int64_t(offset);
}

std::int64_t PageRichText::LinesCount() const
{
    uint64_t count = 0;
    Check(Current(m_text).GetLinesCount(count));
    return std::int64_t(count);
}

std::int64_t PageRichText::LineNumber(std::int64_t contentOffset, bool) const
{
    uint64_t line = 0;
    Check(Current(m_text).GetLineNumber(NotNegative(contentOffset), line));
    return std::int64_t(line);
}

std::int64_t PageRichText::LineStart(std::int64_t line) const
{
    uint64_t offset = 0;
    // Only a negative line is caught on this side; one past the end is left to the engine, whose
    // error goes through Check.
    Check(Current(m_text).GetLineStart(NotNegative(line), offset));
    return std::int64_t(offset);
}

std::int64_t PageRichText::LineLength(std::int64_t line) const
{
    uint64_t length = 0;
    Check(Current(m_text).GetLineLength(NotNegative(line), length));
    return std::int64_t(length);
}

bool PageRichText::GetParagraphBoundaries(std::int64_t contentOffset, std::int64_t& start, std::int64_t& length) const
{
    // Current is evaluated as an argument, so stale text is reported before a negative offset is.
    return Boundaries(&CPdfPageRichText::GetParagraphBoundaries, Current(m_text), contentOffset, start, length);
}

bool PageRichText::GetWordBoundaries(std::int64_t contentOffset, std::int64_t& start, std::int64_t& length) const
{
    return Boundaries(&CPdfPageRichText::GetWordBoundaries, Current(m_text), contentOffset, start, length);
}

std::vector<ContentRange> PageRichText::FindAll(std::u16string_view text, bool caseSensitive, bool wholeWord) const
{
    CPdfVector<CPdfLogicalStructureFragment::Range> found;
    Check(Current(m_text).FindAll(text, caseSensitive, wholeWord, found));
    std::vector<ContentRange> ranges;
    for (const auto& [offset, length] : found) {
        ContentRange& range = ranges.emplace_back();
        // ContentRange is filled with 32-bit values, so larger ones are capped instead of wrapping
        // to a negative number: an offset of 3000000000 becomes 2147483647.
        range.SetOffset(std::int32_t(std::min<uint64_t>(offset, INT32_MAX)));
        range.SetLength(std::int32_t(std::min<uint64_t>(length, INT32_MAX)));
    }
    return ranges;
}

}  // namespace PDF
