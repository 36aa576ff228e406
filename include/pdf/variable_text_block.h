#pragma once

#include "pdf/layout_element.h"

#include <string>

class CPdfVariableTextBlock;

namespace PDF {

class RichTextStyle;

/// An editable block of styled text in a layout: paragraphs that wrap at the block's width when word wrap is on.
/// Offsets count characters (a code point is one) across all paragraphs, and each break between paragraphs counts
/// one. Points are in the block's text space: the origin at the first baseline, y up.
///
/// Every member throws Unexpected once the block is disposed, and InvalidArgument for an offset or range beyond the
/// text. Used on the thread that edits the layout; edits change the model only, until the layout writes it.
class PDF_API VariableTextBlock final : public BlockLayoutElement {
public:
    std::int32_t ContentLength() const;

    /// From the block's text space into the space of its content.
    PDF::Matrix Matrix() const;

    /// The properties, with their values, that every character of the range has in its effective style; for an
    /// empty range, the style of the character at the offset.
    std::shared_ptr<RichTextStyle> GetStyle(std::int32_t selectionStart, std::int32_t selectionLength) const;

    /// The style of the paragraph that holds the offset.
    std::shared_ptr<RichTextStyle> GetParagraphStyle(std::int32_t offset) const;

    /// Replaces the whole text. CR, LF and CR LF begin new paragraphs.
    void SetText(std::u16string_view text);

    /// Replaces the range, and answers the offset just after the new text.
    std::int32_t Replace(std::int32_t offset, std::int32_t length, std::u16string_view replacement);

    /// Gives the range the style's properties: with `modifyExistingStyle` over the styles its text has, else as a
    /// layer of its own over them.
    void Format(std::int32_t offset, std::int32_t length, const RichTextStyle& style, bool modifyExistingStyle = true);
    /// The same, answering the range that was formatted in the offsets that hold after it. They differ from the
    /// range asked for only in loaded text whose codes each showed several characters, such as a ligature, where the
    /// style selects another font: each of those characters counts one from then on.
    void Format(std::int32_t offset, std::int32_t length, const RichTextStyle& style, bool modifyExistingStyle,
                std::int32_t& resultOffset, std::int32_t& resultLength);

    /// Gives every paragraph that the range touches the style's paragraph properties. Throws NotImplemented when the
    /// range begins or ends inside an element that holds several paragraphs.
    void FormatParagraphs(std::int32_t offset, std::int32_t length, const RichTextStyle& style);
    /// The same, answering the range that was formatted, as Format does.
    void FormatParagraphs(std::int32_t offset, std::int32_t length, const RichTextStyle& style,
                          std::int32_t& resultOffset, std::int32_t& resultLength);

    /// The text of the range, in logical order; a break between paragraphs is a line feed.
    std::u16string Extract(std::int32_t offset, std::int32_t length) const;

    /// The range as the HTML clipboard format: a header of byte offsets, then a document whose fragment holds the
    /// text as spans with their styles, every length multiplied by the scale. Encoded in UTF-8; the offsets count
    /// its bytes.
    std::string ExtractClipboardHtml(std::int32_t offset, std::int32_t length, double scale) const;

    /// The offset nearest to the point, on the line whose band holds it or the nearest line, or on the given line at
    /// the point's x; `atLineEnd` tells whether the point lies beyond the line's end. Throws InvalidArgument for a
    /// block without paragraphs and a line beyond the last. Unless `approximate`, the point must lie on the line:
    /// a point left or right of it, or below the last line by more than the line's ascent, throws NotFound; a point
    /// above the first line still finds it.
    std::int32_t ContentOffset(Point point, bool approximate, bool& atLineEnd) const;
    std::int32_t ContentOffset(Point point, std::int32_t line, bool& atLineEnd) const;

    /// Lines count from 0 across the paragraphs. With `leaveCaretAtLineEnd`, an offset where a line wraps belongs to
    /// the earlier line, else to the next. GetLineNumber throws NotFound in a paragraph not laid out; the other two
    /// throw InvalidArgument for a line beyond the last.
    std::int32_t GetLineNumber(std::int32_t offset, bool leaveCaretAtLineEnd) const;
    std::int32_t GetLineStart(std::int32_t line) const;
    std::int32_t GetLineLength(std::int32_t line) const;

    /// The paragraph, or the word (a run of characters other than white space), that holds the character at the
    /// offset; false at a separator, a break, the end, or in an empty paragraph.
    bool GetParagraphBoundaries(std::int32_t contentOffset, std::int32_t& start, std::int32_t& length) const;
    bool GetWordBoundaries(std::int32_t contentOffset, std::int32_t& start, std::int32_t& length) const;

    /// Lays the paragraphs out at the width, and moves a block of a page back onto it where it now runs off.
    /// Throws InvalidArgument for a negative width.
    void SetParagraphWidth(double renderWidth);

    /// Without word wrap, a line that an edit runs off the page wraps where it meets the page's edge, until this is
    /// called: the caller's setting holds for every edit after it.
    bool WordWrap() const;
    void SetWordWrap(bool isOn);

    /// The library's side.
    explicit VariableTextBlock(CPdfVariableTextBlock& block);
    CPdfVariableTextBlock& PdfTextBlock() const;
};

}  // namespace PDF
