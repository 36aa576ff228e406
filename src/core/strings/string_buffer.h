#pragma once

#include "core/containers/vector.h"

#include <cstdarg>
#include <string_view>

/// Text is passed as a view: 8-bit units for PDF syntax, names and byte strings, UTF-16 for what a user sees.
template <typename Unit>
using CPdfStringT = std::basic_string_view<Unit>;

/// Owned, zero-terminated text. It converts to its view and compares like it. It moves but does not copy: use Set.
/// The text given to an operation may be a view of the buffer itself. A failed operation leaves it as it was.
template <typename Unit>
class CPdfStringBufferT {
public:
    using TView = CPdfStringT<Unit>;

    /// Never null.
    const Unit* Data() const { return m_units.IsEmpty() ? &kTerminator : m_units.Data(); }
    size_t Length() const { return m_units.IsEmpty() ? 0 : m_units.Size() - 1; }
    bool IsEmpty() const { return Length() == 0; }

    /// Whether the buffer has had no text, not even an empty one, since it was made or cleared.
    bool IsNull() const { return m_units.IsEmpty(); }

    TView View() const { return {Data(), Length()}; }
    operator TView() const { return View(); }
    Unit operator[](size_t position) const { return m_units[position]; }
    const Unit* begin() const { return Data(); }
    const Unit* end() const { return Data() + Length(); }

    /// A view of null data clears the buffer.
    TPdfError Set(TView text);
    TPdfError Append(TView text);

    /// Makes room for text of this length, which then grows to it without allocating.
    TPdfError Reserve(size_t length) { return m_units.Reserve(length + 1); }

    TPdfError AppendChar(Unit unit)
    {
        const size_t length = Length();
        PDF_TRY(m_units.SetSizeUninitialized(length + 2));
        m_units[length] = unit;
        m_units[length + 1] = kTerminator;
        return TPdfError::None;
    }

    /// InvalidArgument for a position beyond the text.
    TPdfError Insert(size_t position, TView text) { return Replace(position, position, text); }
    TPdfError Replace(size_t start, size_t end, TView replacement);

    /// Answers how many units there were to remove.
    size_t Remove(size_t position, size_t count);
    void RemoveLastChars(size_t count) { Remove(Length() - std::min(count, Length()), count); }
    void Clear() { m_units.Clear(); }

    friend bool operator==(const CPdfStringBufferT& a, const CPdfStringBufferT& b) { return a.View() == b.View(); }
    friend auto operator<=>(const CPdfStringBufferT& a, const CPdfStringBufferT& b) { return a.View() <=> b.View(); }
    friend bool operator==(const CPdfStringBufferT& a, TView b) { return a.View() == b; }
    friend auto operator<=>(const CPdfStringBufferT& a, TView b) { return a.View() <=> b; }

private:
    static constexpr Unit kTerminator = 0;

    CPdfVector<Unit> m_units;
};

extern template class CPdfStringBufferT<char>;
extern template class CPdfStringBufferT<char16_t>;

/// 8-bit text. Numbers are always written with a full stop, whatever the locale.
class CPdfAsciiStringBuffer : public CPdfStringBufferT<char> {
public:
    [[gnu::format(printf, 2, 3)]] TPdfError AppendFormatted(const char* format, ...);
    [[gnu::format(printf, 2, 0)]] TPdfError AppendFormattedList(const char* format, va_list arguments);
    TPdfError AppendInteger(int64_t value);

    /// Two upper-case digits for each byte.
    TPdfError AppendHex(TPdfBytes bytes);
};

/// UTF-16 text.
class CPdfStringBuffer : public CPdfStringBufferT<char16_t> {
public:
    /// One unit, or a surrogate pair.
    TPdfError AppendCodePoint(char32_t codePoint);

    /// Unexpected for malformed UTF-8; what was decoded before it stays.
    TPdfError SetUtf8String(std::string_view text);
    TPdfError AppendUtf8String(std::string_view text);

    /// Big-endian units without a byte-order mark. An odd last byte is dropped.
    TPdfError SetUtf16BEString(std::string_view bytes);

    /// The bytes of a PDF text string: UTF-16 or UTF-8 after a byte-order mark, otherwise PDFDocEncoding.
    TPdfError SetPdfTextString(std::string_view bytes);
};

/// Takes items from a producer. An item is valid only during the call.
template <typename Item>
class IPdfCollection {
public:
    virtual TPdfError Add(Item item) = 0;

protected:
    ~IPdfCollection() = default;
};

/// A list of texts, each copied as it is added.
template <typename Unit>
class CPdfStringArray final : public IPdfCollection<CPdfStringT<Unit>> {
public:
    TPdfError Add(CPdfStringT<Unit> text) override
    {
        CPdfStringBufferT<Unit> copy;
        PDF_TRY(copy.Set(text));
        return m_texts.Add(std::move(copy));
    }

    size_t Size() const { return m_texts.Size(); }
    TPdfError Reserve(size_t count) { return m_texts.Reserve(count); }
    CPdfStringT<Unit> operator[](size_t position) const { return m_texts[position]; }
    auto begin() const { return m_texts.begin(); }
    auto end() const { return m_texts.end(); }
    void Clear() { m_texts.Clear(); }

private:
    CPdfVector<CPdfStringBufferT<Unit>> m_texts;
};
