#pragma once

// Comparisons and conversions of text. Every ConvertTo function empties its output first.

#include "core/strings/string_buffer.h"

#include <algorithm>

/// The difference of the first units that differ; +1 or -1 when one text begins with the other.
int CompareCaseSensitive(std::string_view left, std::string_view right);
int CompareCaseSensitive(std::u16string_view left, std::u16string_view right);

/// The same after folding to upper case: ASCII letters for 8-bit text, unit by unit for UTF-16.
int CompareCaseInsensitive(std::string_view left, std::string_view right);
int CompareCaseInsensitive(std::u16string_view left, std::u16string_view right);

/// The upper-case form of a character; without ICU only ASCII letters change.
char32_t PdfUpperCase(char32_t character);

/// A gap along a line wider than this share of the text's height parts two words, inside a run or between runs: one
/// rule for the page's text and its editable layout.
inline constexpr double kPdfWordGap = 0.1f;
/// How far the text from `start` to `end` along a baseline stands from the text before it there, which runs from 0 to
/// `length`: past its end or behind its start, whichever way the next text was moved, and below 0 where the two
/// overlap, as after a move back that draws the next glyphs over the last ones or just behind them.
inline double PdfGapAlongLine(double length, double start, double end)
{
    return start < end ? std::max(start - length, -end) : std::max(end - length, -start);
}
/// Character spacing parts letters into words of their own where it is as wide as a word space, in ems: the spacing
/// after each letter is then a gap like any other. Narrower spacing is the tracking of words that stay whole.
inline constexpr double kPdfLetterGap = 0.25;

// Whole words, as search and word selection bound them. A word is made of letters, combining marks, digits and
// connector punctuation such as "_"; an apostrophe (U+0027 or U+2019) between two of them belongs to its word, so that
// "don't" and "whale's" stay whole. White space, any other punctuation, symbols and the ends of the text part words:
// "whale," and "(whale)" hold the word "whale", "whales" and "bewhale" do not. Scripts written without spaces between
// their words (ideographs, hiragana, Thai and its kin) cannot be parted without a dictionary, so each of their letters
// stands as a word of its own, with the marks that it carries: a whole-word search finds in them what any search finds.
// Without ICU, characters beyond ASCII are all taken for word characters except the no-break space and general
// punctuation (U+2000 to U+206F).

/// Whether the character that starts at the unit belongs to a word.
bool PdfIsWordCharacterAt(std::u16string_view text, size_t unit);

/// Whether a word ends or begins before the unit: at either end of the text, and between two characters that are not
/// both word characters. Never inside a surrogate pair.
bool PdfIsWordBreak(std::u16string_view text, size_t unit);

/// Takes the first code point off a text that is not empty. A lone surrogate stands for itself.
char32_t GetUtf32Char(std::u16string_view& text);

/// Whether the character lies in a private use area, whose characters mean what a font or a writer makes of them.
constexpr bool PdfIsPrivateUseCharacter(char32_t character)
{
    return (character >= 0xE000 && character <= 0xF8FF) || (character >= 0xF0000 && character <= 0x10FFFD);
}

/// Code points of UTF-16 text: a high surrogate followed by a low one counts once, any other unit once.
size_t PdfCodePointCount(std::u16string_view text);

/// Units beyond 7 bits become "?".
TPdfError ConvertToAscii(std::u16string_view text, CPdfAsciiStringBuffer& result);
TPdfError ConvertToUTF8(std::u16string_view text, CPdfAsciiStringBuffer& result);

/// Whether the text holds a lead surrogate without its trail, or a trail without its lead.
bool PdfHasUnpairedSurrogate(std::u16string_view text);

/// The bytes of a PDF text string: PDFDocEncoding when that can hold the text, otherwise FE FF and UTF-16BE.
TPdfError ConvertToTextString(std::u16string_view text, CPdfAsciiStringBuffer& result);

/// The bytes of the PDF name that the text stands for, up to its first zero unit: a unit up to 0xFF is that byte, and
/// any other character is its UTF-8 bytes. Names are kept unescaped; the writer makes the "#xx" escapes.
TPdfError ConvertToName(std::u16string_view text, CPdfAsciiStringBuffer& result);

/// Appends the name as PDF syntax writes it, without its solidus: each byte other than a regular character, and "#",
/// as "#xx". A zero byte ends it.
TPdfError PdfAppendEscapedName(std::string_view name, CPdfAsciiStringBuffer& result);

/// Percent-escapes the bytes that may not stand in a URI. Existing escapes pass through.
TPdfError ConvertToUri(std::string_view text, CPdfAsciiStringBuffer& result);

/// Appends the value's decimal digits.
TPdfError PdfFormatInteger(int64_t value, CPdfStringBuffer& result);
