#pragma once

// The Latin ligatures that have characters of their own, U+FB00 to U+FB06. Text that is read or searched holds them
// apart as their letters, so that words can be found. Any thread.

#include <cstddef>
#include <iterator>
#include <string_view>

inline constexpr std::u16string_view kPdfLatinLigatureLetters[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
inline constexpr char32_t kPdfFirstLatinLigature = 0xFB00;

/// The letters of a Latin ligature; empty for any other character.
constexpr std::u16string_view PdfLatinLigatureLetters(char32_t character)
{
    const char32_t index = character - kPdfFirstLatinLigature;
    return index < std::size(kPdfLatinLigatureLetters) ? kPdfLatinLigatureLetters[index] : std::u16string_view();
}

/// The ligature of the letters, 0 when they have none; "st" is U+FB06.
constexpr char16_t PdfLatinLigatureOf(std::u16string_view letters)
{
    for (size_t i = std::size(kPdfLatinLigatureLetters); i-- > 0;) {
        if (kPdfLatinLigatureLetters[i] == letters)
            return char16_t(kPdfFirstLatinLigature + i);
    }
    return 0;
}
