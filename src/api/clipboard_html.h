#pragma once

// The HTML clipboard format that copied rich text takes: a header of byte offsets, then a document whose fragment
// holds the copied markup.
//
//     Version:0.9\r\n
//     StartHTML:00000097\r\n          where "<html>" begins
//     EndHTML:nnnnnnnn\r\n            the length of the whole
//     StartFragment:00000133\r\n      just after the start marker
//     EndFragment:nnnnnnnn\r\n        where the end marker begins
//     <html><body>\r\n<!-- StartFragment -->FRAGMENT<!-- EndFragment -->\r\n</body>\r\n</html>
//
// Each offset is 8 decimal digits and counts bytes of the UTF-8 output from 0.

#include "richtext/rich_text.h"

#include <string>

class CPdfVariableTextBlock;

/// The body's children in the clipboard format, into `out`, which is replaced. The body is the root when the root is
/// a "body", or the first "body" child of an "html" root; Unexpected without one, and `out` is left alone.
TPdfError PdfSerializeClipboardHtml(const CPdfRichTextElement& root, CPdfAsciiStringBuffer& out);

/// A document of the range: "html", "body", a "p" for each paragraph that the range touches with its paragraph
/// style, and in it a "span" for each run of characters that have the same effective style.
TPdfError PdfExtractRichText(const CPdfVariableTextBlock& block, size_t offset, size_t length,
                             CPdfRichTextElementPtr& html);

namespace PDF {

/// Every style of the tree is replaced by a copy whose lengths are multiplied by the scale (the tree is the caller's
/// own extraction), then the tree is written in the clipboard format. Throws Unexpected for a tree without body.
std::string SerializeClipboardHtml(CPdfRichTextElement& root, double scale);

}  // namespace PDF
