/*
 * Builds a run as parallel arrays of units, codes and advances, and measures it by summing
 * advances. AddChar calls itself until a character is a single unit, and Quad puts a span of units
 * through the run's matrix. The width is kept apart from the advances, so the two can differ.
 */
#include "text/text_run.h"

#include "core/strings/icu.h"
#include "core/strings/ligatures.h"

bool PdfIsRightToLeftChar(char32_t character)
{
    const CPdfIcu& icu = PdfIcu();
    if (!icu.IsLoaded())
        return false;
    switch (icu.u_charDirection(UChar32(character))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE: return true;
    default: return false;
    }
}

TPdfError CPdfTextCharSequence::AddChar(char32_t codePoint, uint16_t code, double advance)
{
    if (codePoint > 0x10FFFF)
        return TPdfError::InvalidArgument;
    if (codePoint > 0xFFFF) {
        // U+1F600 becomes 0xD83D here, from 0xD7C0 + 0x7D, and 0xDE00 on the next line.
        PDF_TRY(AddChar(char16_t(0xD7C0 + (codePoint >> 10)), code, advance));
        return AddChar(char16_t(0xDC00 | (codePoint & 0x3FF)), 0, 0);
    }
    if (const std::u16string_view letters = PdfLatinLigatureLetters(codePoint); !letters.empty()) {
        for (const char16_t letter : letters) {
            PDF_TRY(AddChar(letter, code, advance));
            code = 0;
            advance = 0;
        }
        return TPdfError::None;
    }
    // Room in two arrays is reserved before the third grows, so a failed allocation returns while
    // all three still have one length.
    PDF_TRY(m_units.Reserve(m_units.Size() + 1));
    PDF_TRY(m_codes.Reserve(m_codes.Size() + 1));
    PDF_TRY(m_advances.Add(advance));
    PDF_TRY(m_codes.Add(code));
    PDF_TRY(m_units.Add(char16_t(codePoint)));
    m_width += advance;
    return TPdfError::None;
}

void CPdfTextCharSequence::RemoveLastChar()
{
    m_units.RemoveLast();
    m_codes.RemoveLast();
    m_advances.RemoveLast();
}

double CPdfTextCharSequence::OffsetOf(size_t index) const
{
    double offset = 0;
    for (size_t i = 0; i < index && i < m_advances.Size(); ++i)
        offset += m_advances[i];
    return offset;
}

CPdfQuadrilateral CPdfTextCharSequence::Quad(size_t from, size_t count) const
{
    const double start = OffsetOf(from);
    double end = start;
    for (size_t i = from; i < from + count && i < m_advances.Size(); ++i)
        end += m_advances[i];
    // With advances 5 and 5 left of a width of 13, a span that reaches the last unit ends at 13.
    if (from + count >= Length())
        end = std::max(end, m_width);  // Keeps the width of a hyphen that was taken away.
    return CPdfQuadrilateral(CPdfRect{start, 0, end, height}, matrix);
}
