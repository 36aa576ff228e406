#pragma once

#include "pdf/values.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CPdfPageRichText;

namespace PDF {

/// The read-only text of one page, as Page::GetText gives it: the characters of its editable layout in the order
/// of the page's logical structure (on an untagged page, paragraphs as they stand), with a line feed between
/// paragraphs, and a space between pieces of text that stand a word gap apart on a line with none shown between them,
/// each counted as one character and without a shape. Offsets are those of the layout's text blocks: a code point
/// counts one, and so does a code of loaded text that shows several characters, such as a ligature, whose text Extract
/// gives whole. It follows edits of the layout; once the page's content changes from elsewhere (an undo, another page
/// object), every member throws AccessDenied, and Page::GetText gives the new text. Points are in the page's space.
///
/// Used on the thread that edits the page's layout. Engine errors throw PDF::Error; negative offsets, lengths and
/// line numbers throw InvalidArgument, and so do ranges beyond the text.
class PDF_API PageRichText {
public:
    std::int64_t ContentLength() const;

    /// UTF-16, paragraphs separated by line feeds.
    std::u16string Extract(std::int64_t offset, std::int64_t length) const;

    /// The shapes of the range's characters in text order, each with its corners in order; none for a line feed.
    std::vector<Quadrilateral> Quadrilaterals(std::int64_t offset, std::int64_t length) const;

    /// The caret line in front of the character at the offset; with `atLineEnd`, an offset at the end of a line
    /// stays on that line.
    void GetCaretPosition(std::int64_t offset, bool atLineEnd, Point& top, Point& bottom) const;

    /// The offset of the character under the point; approximately, that of the nearest text. No value when there is
    /// no text under the point, or when the engine fails.
    std::optional<std::int64_t> GetContentOffset(bool approximately, const Point& point) const;

    std::int64_t LinesCount() const;
    /// An offset at or beyond the end lies on the last line.
    std::int64_t LineNumber(std::int64_t contentOffset, bool leaveCaretAtLineEnd) const;
    std::int64_t LineStart(std::int64_t line) const;
    /// Not answered: throws NotImplemented.
    std::int64_t LineLength(std::int64_t line) const;

    /// The paragraph or word of the text around the offset; false when there is none.
    bool GetParagraphBoundaries(std::int64_t contentOffset, std::int64_t& start, std::int64_t& length) const;
    bool GetWordBoundaries(std::int64_t contentOffset, std::int64_t& start, std::int64_t& length) const;

    /// Every occurrence, in text order, none overlapping; an occurrence may run across paragraphs, and the same text
    /// drawn twice in one place, as a shadow or a bolder stroke, is found once, where it comes first. A whole word is
    /// one that no letter, digit, mark or "_" touches on either side, as a word may end at punctuation: "whale,"
    /// and "(whale)" hold the whole word "whale", "whales" does not; an apostrophe inside a word ("don't") belongs to
    /// it. GetWordBoundaries bounds words the same way. An empty text finds nothing.
    std::vector<ContentRange> FindAll(std::u16string_view text, bool caseSensitive, bool wholeWord) const;

    /// The library's side.
    explicit PageRichText(CPdfPageRichText& text);
    CPdfPageRichText& PdfText() const { return *m_text; }

private:
    std::shared_ptr<CPdfPageRichText> m_text;
};

}  // namespace PDF
