/*
 * Edits and fills text kept in a vector whose last unit is a zero, so the vector holds one unit
 * more than the text; an empty vector is the null state. Formatted, numeric, hexadecimal and
 * decoded text goes in through Append or AppendChar, which write the terminator again after
 * growing. Replace builds on Append too. The decoders that set a whole string first empty the
 * buffer, then add unit by unit.
 */
#include "core/strings/string_buffer.h"

#include "core/numbers.h"
#include "core/strings/charset.h"

#include <bit>
#include <clocale>
#include <cstdio>

template <typename Unit>
TPdfError CPdfStringBufferT<Unit>::Set(TView text)
{
    // Null data gives the null state, whereas an empty view with data stores the terminator alone:
    // empty, but not null.
    if (!text.data()) {
        Clear();
        return TPdfError::None;
    }
    // A view of the buffer itself is no longer than the buffer, so nothing moves under it.
    PDF_TRY(m_units.SetSizeUninitialized(text.size() + 1));
    std::memmove(m_units.Data(), text.data(), text.size() * sizeof(Unit));
    m_units.Last() = kTerminator;
    return TPdfError::None;
}

template <typename Unit>
TPdfError CPdfStringBufferT<Unit>::Append(TView text)
{
    const size_t length = Length();
    // The unsigned subtraction lets one comparison test both ends, since text before the buffer
    // wraps round to a huge offset. In a UTF-16 buffer of 3 units, a view from unit 1 has offset
    // 2, below 6, and so is the buffer's own.
    const size_t ownOffset = reinterpret_cast<uintptr_t>(text.data()) - reinterpret_cast<uintptr_t>(Data());
    const bool isOwn = ownOffset < length * sizeof(Unit);
    PDF_TRY(m_units.SetSizeUninitialized(length + text.size() + 1));
    // Growing may have moved the units, so the buffer's own text is read at its old offset in the
    // new storage.
    std::copy_n(isOwn ? Data() + ownOffset / sizeof(Unit) : text.data(), text.size(), m_units.Data() + length);
    m_units.Last() = kTerminator;
    return TPdfError::None;
}

// Appends the replacement, rotates it into place, then removes the old range: replacing 1 to 3 of
// "abcdef" with "XY" goes through "abcdefXY" and "abcXYdef" to "aXYdef". Append comes first
// because it can fail, and because the replacement may be a view of the text about to move.
template <typename Unit>
TPdfError CPdfStringBufferT<Unit>::Replace(size_t start, size_t end, TView replacement)
{
    const size_t length = Length();
    if (start > end || end > length)
        return TPdfError::InvalidArgument;
    PDF_TRY(Append(replacement));
    std::rotate(m_units.begin() + end, m_units.begin() + length, m_units.end() - 1);
    m_units.Remove(start, end);
    return TPdfError::None;
}

template <typename Unit>
size_t CPdfStringBufferT<Unit>::Remove(size_t position, size_t count)
{
    if (position >= Length())
        return 0;
    // Keeps the terminator out of the range: at position 3 of 5 units, a count of 10 becomes 2.
    count = std::min(count, Length() - position);
    m_units.Remove(position, position + count);
    return count;
}

template class CPdfStringBufferT<char>;
template class CPdfStringBufferT<char16_t>;

namespace {

/// vsnprintf in the "C" locale, whichever one the host has set.
[[gnu::format(printf, 2, 0)]] int FormatInto(std::span<char> buffer, const char* format, va_list arguments)
{
    static const locale_t neutral = newlocale(LC_ALL_MASK, "C", nullptr);
    // This switches the locale of the calling thread only.
    const locale_t previous = uselocale(neutral);
    // Formatting uses up an argument list, and AppendFormattedList may need the same one twice.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    uselocale(previous);
    return length;
}

TPdfError SetUtf16(CPdfStringBuffer& text, std::string_view bytes, std::endian order)
{
    PDF_TRY(text.Set(u""));
    const size_t high = order == std::endian::big ? 0 : 1;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        PDF_TRY(text.AppendChar(char16_t(uint8_t(bytes[i + high]) << 8 | uint8_t(bytes[i + 1 - high]))));
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfAsciiStringBuffer::AppendFormatted(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const TPdfError result = AppendFormattedList(format, arguments);
    va_end(arguments);
    return result;
}

TPdfError CPdfAsciiStringBuffer::AppendFormattedList(const char* format, va_list arguments)
{
    char small[128];
    const int length = FormatInto(small, format, arguments);
    if (length < 0)
        return TPdfError::Unexpected;
    // The length is that of the full text even if it was cut, so up to 127 characters are done
    // here and a longer text knows its exact size for the second pass.
    if (size_t(length) < sizeof small)
        return Append({small, size_t(length)});

    CPdfVector<char> large;
    PDF_TRY(large.SetSizeUninitialized(size_t(length) + 1));
    if (FormatInto(large, format, arguments) != length)
        return TPdfError::Unexpected;
    return Append({large.Data(), size_t(length)});
}

TPdfError CPdfAsciiStringBuffer::AppendInteger(int64_t value)
{
    return Append(CPdfNumberText(value));
}

TPdfError CPdfAsciiStringBuffer::AppendHex(TPdfBytes bytes)
{
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (const uint8_t byte : bytes) {
        PDF_TRY(AppendChar(kDigits[byte >> 4]));
        PDF_TRY(AppendChar(kDigits[byte & 15]));
    }
    return TPdfError::None;
}

TPdfError CPdfStringBuffer::AppendCodePoint(char32_t codePoint)
{
    if (codePoint <= 0xFFFF)
        return AppendChar(char16_t(codePoint));
    const char32_t bits = codePoint - 0x10000;
    // U+1F600 leaves the bits 0xF600, which become D83D and DE00.
    const char16_t pair[] = {char16_t(0xD800 | (bits >> 10 & 0x3FF)), char16_t(0xDC00 | (bits & 0x3FF))};
    return Append({pair, 2});
}

TPdfError CPdfStringBuffer::SetUtf8String(std::string_view text)
{
    Clear();
    return text.data() ? AppendUtf8String(text) : TPdfError::None;
}

TPdfError CPdfStringBuffer::AppendUtf8String(std::string_view text)
{
    PDF_TRY(Reserve(Length() + text.size()));  // A byte of UTF-8 never becomes more than one unit.
    // Makes the buffer empty rather than null when there is nothing to decode.
    PDF_TRY(Append(u""));
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = text[i++];
        const int ones = std::countl_one(lead);
        if (ones == 1 || ones > 4)
            return TPdfError::Unexpected;
        // The leading ones count the bytes of the sequence, and the mask drops them. E2 82 AC has
        // three, so 2 is kept, then 0x82 and 0x20AC are built up, six bits at a time.
        char32_t codePoint = lead & (0x7F >> ones);
        for (int pending = ones - 1; pending > 0; --pending) {
            if (i == text.size() || (text[i] & 0xC0) != 0x80)
                return TPdfError::Unexpected;
            codePoint = codePoint << 6 | (text[i++] & 0x3F);
        }
        PDF_TRY(AppendCodePoint(codePoint));
    }
    return TPdfError::None;
}

TPdfError CPdfStringBuffer::SetUtf16BEString(std::string_view bytes)
{
    return SetUtf16(*this, bytes, std::endian::big);
}

TPdfError CPdfStringBuffer::SetPdfTextString(std::string_view bytes)
{
    if (bytes.starts_with("\xFE\xFF"))
        return SetUtf16(*this, bytes.substr(2), std::endian::big);
    if (bytes.starts_with("\xFF\xFE"))
        return SetUtf16(*this, bytes.substr(2), std::endian::little);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return SetUtf8String(bytes.substr(3));

    PDF_TRY(Set(u""));
    for (const uint8_t code : bytes)
        PDF_TRY(AppendChar(CPdfDocEncodingCharset::kInstance.ToUnicode(code)));
    return TPdfError::None;
}
