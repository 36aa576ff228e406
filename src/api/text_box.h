#pragma once

// The editing members that free text boxes and text widgets share. Their engine classes answer the same operations
// with the same meanings, in offsets that count UTF-16 units; these turn the API's offsets, points and errors into the
// engine's and back. What reads the text itself also serves a layout's text block, whose offsets count characters.

#include "api/bridge.h"
#include "api/clipboard_html.h"
#include "api/text_block_range.h"
#include "core/containers/vector.h"
#include "pdf/rich_text_style.h"
#include "pdf/values.h"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace PDF::TextBox {

template <typename Box>
std::pair<Point, Point> GetCaretPosition(Box& box, std::int32_t offset, bool keepAtLine)
{
    CPdfPoint top;
    CPdfPoint bottom;
    Check(box.GetCaretPosition(ToIndex(offset), keepAtLine, top, bottom));
    return {FromEngine(top), FromEngine(bottom)};
}

template <typename Box>
std::vector<Quadrilateral> GetTextBoxes(Box& box, std::int32_t offset, std::int32_t length)
{
    CPdfVector<CPdfQuadrilateral> boxes;
    Check(box.GetTextBoxes(ToIndex(offset), ToIndex(length), boxes));
    std::vector<Quadrilateral> result;
    for (const CPdfQuadrilateral& piece : boxes)
        result.push_back(FromEngine(piece));
    return result;
}

/// The offset under a point on the nearest line or, unless `approximate`, on a line's text; none when the engine
/// finds none, or fails.
template <typename Box>
std::optional<std::int32_t> GetContentOffset(Box& box, const Point& point, bool approximate, bool& atLineEnd)
{
    atLineEnd = false;
    size_t offset = 0;
    bool lineEnd = false;
    if (Failed(box.GetContentOffset(ToEngine(point), offset, lineEnd, std::nullopt, approximate)))
        return std::nullopt;
    atLineEnd = lineEnd;
    return std::int32_t(offset);
}

template <typename Box>
std::int32_t ContentOffset(Box& box, const Point& point, std::int32_t line, bool& atLineEnd)
{
    size_t offset = 0;
    Check(box.GetContentOffset(ToEngine(point), offset, atLineEnd, ToIndex(line)));
    return std::int32_t(offset);
}

template <typename Box>
std::int32_t GetLineNumber(Box& box, std::int32_t offset, bool keepAtLineEnd)
{
    size_t line = 0;
    Check(box.GetLineNumber(ToIndex(offset), keepAtLineEnd, line));
    return std::int32_t(line);
}

/// GetLineStart or GetLineLength.
template <typename Box, typename Operation>
std::int32_t LineMeasure(Box& box, Operation operation, std::int32_t line)
{
    size_t value = 0;
    Check((box.*operation)(ToIndex(line), value));
    return std::int32_t(value);
}

/// GetWordBoundaries or GetParagraphBoundaries: nothing where no word or paragraph holds the offset.
template <typename Box, typename Operation>
std::optional<ContentRange> Boundaries(Box& box, Operation operation, std::int32_t offset)
{
    size_t start = 0;
    size_t length = 0;
    if (!(box.*operation)(ToIndex(offset), start, length))
        return std::nullopt;
    ContentRange range;
    range.SetOffset(std::int32_t(start));
    range.SetLength(std::int32_t(length));
    return range;
}

/// Runs `read`, a TPdfError(const CPdfVariableTextBlock&), on the box's text: under the lock of an annotation, or on
/// a layout's block itself.
template <typename Box, typename Read>
TPdfError ReadBlock(Box& box, Read read)
{
    if constexpr (std::is_base_of_v<CPdfVariableTextBlock, std::remove_const_t<Box>>)
        return read(box);
    else
        return box.ReadTextBlock(read);
}

/// The block's range for the box's offsets, which count UTF-16 units in an annotation's box and characters in a
/// layout's block.
template <typename Box>
TPdfError BlockRange(const CPdfVariableTextBlock& block, size_t offset, size_t length, size_t& from, size_t& count)
{
    if constexpr (std::is_base_of_v<CPdfVariableTextBlock, std::remove_const_t<Box>>) {
        from = offset;
        count = length;
        return TPdfError::None;
    } else {
        return block.RangeOfUnits(offset, length, from, count);
    }
}

/// The properties that every character of the range has, with their values; the style at the offset for an empty
/// range.
template <typename Box>
std::shared_ptr<RichTextStyle> GetStyle(Box& box, std::int32_t selectionStart, std::int32_t selectionLength)
{
    const size_t offset = ToIndex(selectionStart);
    const size_t length = ToIndex(selectionLength);
    CPdfRichTextStyle style;
    Check(ReadBlock(box, [&](const CPdfVariableTextBlock& block) {
        size_t from = 0;
        size_t count = 0;
        PDF_TRY(BlockRange<Box>(block, offset, length, from, count));
        return PdfGetCommonStyle(block, from, count, style);
    }));
    return std::make_shared<RichTextStyle>(style);
}

/// The range as rich text in the HTML clipboard format, every length multiplied by the scale.
template <typename Box>
std::string ExtractClipboardHtml(Box& box, std::int32_t offset, std::int32_t length, double scale = 1.0)
{
    CPdfRichTextElementPtr html;
    Check(ReadBlock(box, [&, offset = ToIndex(offset), length = ToIndex(length)](const CPdfVariableTextBlock& block) {
        size_t from = 0;
        size_t count = 0;
        PDF_TRY(BlockRange<Box>(block, offset, length, from, count));
        return PdfExtractRichText(block, from, count, html);
    }));
    return SerializeClipboardHtml(*html, scale);
}

}  // namespace PDF::TextBox
