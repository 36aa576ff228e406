#pragma once

// What the API asks of a range of a text block, character by character.

#include "layout/variable_text_block.h"

/// Visits each position of the range with the paragraph that holds it and whether it is the break after that
/// paragraph. InvalidArgument, before any visit, for a range beyond the text.
template <typename Visit>
TPdfError PdfForEachPosition(const CPdfVariableTextBlock& block, size_t offset, size_t length, Visit&& visit)
{
    const size_t total = block.ContentLength();
    if (offset > total || length > total - offset)
        return TPdfError::InvalidArgument;
    for (size_t at = offset; at < offset + length; ++at) {
        size_t k = 0;
        PDF_TRY(block.LocateOffset(at, k));
        PDF_TRY(visit(at, k, at == block.ParagraphStart(k) + block.Paragraph(k).ContentLength()));
    }
    return TPdfError::None;
}

/// The properties that the characters of the range share, with their values; the style of the character at the
/// offset for a range without characters.
TPdfError PdfGetCommonStyle(const CPdfVariableTextBlock& block, size_t offset, size_t length, CPdfRichTextStyle& style);
