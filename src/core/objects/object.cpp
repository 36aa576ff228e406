/*
 * Reads, makes, changes, copies and prints the simple PDF values, and holds the reference counting
 * and typed reading that arrays and dictionaries share. The typed readers check the kind through
 * Deliver; those for text and dates fetch the raw bytes first and then parse them. Creation goes
 * through Make, and for names, strings and dates on through SetValueEx to SetBytes. Numbers,
 * booleans and references live in m_value, names and strings in m_bytes, and m_type says which of
 * the two counts.
 */
#include "core/objects/object.h"

#include "core/numbers.h"
#include "core/strings/date_time.h"
#include "core/strings/text.h"
#include "core/trace.h"

#include <cmath>

namespace {

/// Stores the value when the object is of the wanted kind.
template <typename T>
TPdfError Deliver(bool isWantedKind, T& result, auto value)
{
    // The value comes as a callable so that it runs only after this check: most callers
    // dereference SimpleObject(), which is null for an array or dictionary.
    if (!isWantedKind)
        return TPdfError::InvalidArgument;
    result = value();
    return TPdfError::None;
}

TPdfError FormatLiteralString(std::string_view bytes, CPdfAsciiStringBuffer& out)
{
    // The tables run in parallel: a byte found in the first is written as a backslash and the
    // character at the same position in the second. A line feed, at position 2, gives \n, and a(b
    // becomes (a\(b). Other bytes, zero included, go out unchanged.
    constexpr std::string_view kEscaped = "\b\t\n\f\r()\\", kEscapes = "btnfr()\\";
    PDF_TRY(out.AppendChar('('));
    for (const char byte : bytes) {
        const size_t escape = kEscaped.find(byte);
        if (escape != std::string_view::npos)
            PDF_TRY(out.AppendChar('\\'));
        PDF_TRY(out.AppendChar(escape != std::string_view::npos ? kEscapes[escape] : byte));
    }
    return out.AppendChar(')');
}

TPdfError FormatHexadecimalString(std::string_view bytes, CPdfAsciiStringBuffer& out)
{
    PDF_TRY(out.AppendChar('<'));
    PDF_TRY(out.AppendHex(AsBytes(bytes)));
    return out.AppendChar('>');
}

}  // namespace

void CPdfObject::Release() const
{
    // fetch_sub gives the count before the subtraction, so 1 means the last reference. The memory
    // order makes what other threads did with the object visible before it is deleted.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

TPdfError CPdfObject::GetValueEx(int32_t& value) const
{
    int64_t wide = 0;
    PDF_TRY(GetValueEx(wide));
    // A number that does not survive the narrowing is refused, not cut: 2147483648 would become
    // -2147483648, which differs from the wide value.
    return Deliver(int32_t(wide) == wide, value, [&] { return int32_t(wide); });
}

TPdfError CPdfObject::GetValueEx(int64_t& value) const
{
    if (m_type != TType::Real)
        return Deliver(m_type == TType::Integer, value, [&] { return SimpleObject()->m_value.integer; });
    const double real = SimpleObject()->m_value.real;
    // 2^63 is exact as a double while the largest int64_t is not, so the upper bound is exclusive.
    // The test must precede the cast, which is undefined out of range. It also refuses NaN, and
    // fractions, as 2.5 truncates to 2.
    constexpr double kLimit = 0x1p63;
    return Deliver(real >= -kLimit && real < kLimit && std::trunc(real) == real, value, [&] { return int64_t(real); });
}

TPdfError CPdfObject::GetValueEx(double& value) const
{
    if (m_type == TType::Integer)
        return Deliver(true, value, [&] { return double(SimpleObject()->m_value.integer); });
    return Deliver(m_type == TType::Real, value, [&] { return SimpleObject()->m_value.real; });
}

TPdfError CPdfObject::GetValueEx(bool& value) const
{
    return Deliver(m_type == TType::Boolean, value, [&] { return SimpleObject()->m_value.boolean; });
}

// The view points into m_bytes, so it must not be used after the object is changed or deleted.
TPdfError CPdfObject::GetValueEx(CPdfName& value) const
{
    return Deliver(m_type == TType::Name, value, [&] { return CPdfName(SimpleObject()->m_bytes); });
}

TPdfError CPdfObject::GetValueEx(CPdfByteString& value) const
{
    return Deliver(m_type == TType::String, value, [&] { return CPdfByteString(SimpleObject()->m_bytes); });
}

TPdfError CPdfObject::GetValueEx(CPdfStringBuffer& value) const
{
    CPdfByteString bytes;
    PDF_TRY(GetValueEx(bytes));
    return value.SetPdfTextString(bytes);
}

TPdfError CPdfObject::GetValueEx(CPdfDateTime& value) const
{
    CPdfByteString bytes;
    PDF_TRY(GetValueEx(bytes));
    return value.Init(CPdfDateTime::TStrType::Pdf, bytes);
}

TPdfError CPdfObject::GetValueEx(CPdfObjectIdentifier& value) const
{
    return Deliver(IsReference(), value, [&] { return SimpleObject()->m_value.reference; });
}

TPdfError CPdfObject::GetValueEx(const CPdfArray*& value) const
{
    return Deliver(m_type == TType::Array, value, [&] { return Array(); });
}

TPdfError CPdfObject::GetValueEx(const CPdfDictionary*& value) const
{
    return Deliver(m_type == TType::Dictionary, value, [&] { return Dictionary(); });
}

TPdfError CPdfObject::GetValueEx(const CPdfObject*& value) const
{
    value = this;
    return TPdfError::None;
}

CPdfSimpleObject::TPtr CPdfSimpleObject::Make(TType type, TValue value)
{
    return TPtr(new (std::nothrow) CPdfSimpleObject(type, value));
}

template <typename T>
CPdfSimpleObject::TPtr CPdfSimpleObject::CreateText(const T& value)
{
    TPtr object = Make(TType::String, {});
    // The object starts as an empty string, and the SetValueEx overload for T sets the final kind,
    // so a CPdfName makes it a name. Any failure ends in null.
    if (object && Failed(object->SetValueEx(value)))
        return nullptr;
    return object;
}

CPdfSimpleObject::TPtr CPdfSimpleObject::Create(int32_t value)
{
    return Make(TType::Integer, {.integer = value});
}

CPdfSimpleObject::TPtr CPdfSimpleObject::Create(int64_t value)
{
    return Make(TType::Integer, {.integer = value});
}

CPdfSimpleObject::TPtr CPdfSimpleObject::Create(double value)
{
    // PDF syntax has no infinity or NaN, so Format could not write such a real.
    return std::isfinite(value) ? Make(TType::Real, {.real = value}) : nullptr;
}

CPdfSimpleObject::TPtr CPdfSimpleObject::CreateBoolean(bool value)
{
    return Make(TType::Boolean, {.boolean = value});
}

CPdfSimpleObject::TPtr CPdfSimpleObject::CreateReference(CPdfObjectIdentifier id)
{
    return Make(TType::Reference, {.reference = id});
}

CPdfSimpleObject::TPtr CPdfSimpleObject::Create(CPdfName name)
{
    return CreateText(name);
}

CPdfSimpleObject::TPtr CPdfSimpleObject::Create(CPdfByteString bytes)
{
    return CreateText(bytes);
}

CPdfSimpleObject::TPtr CPdfSimpleObject::Create(std::u16string_view text)
{
    return CreateText(text);
}

CPdfSimpleObject::TPtr CPdfSimpleObject::Create(const CPdfDateTime& date)
{
    return CreateText(date);
}

TPdfError CPdfSimpleObject::SetBytes(TType type, std::string_view bytes)
{
    // The bytes go first because storing them can fail, and the kind must change only once they
    // are in place. The old m_value stays behind, but no reader uses it for a name or string.
    PDF_TRY(m_bytes.Set(bytes));
    m_type = type;
    return TPdfError::None;
}

TPdfError CPdfSimpleObject::SetValueEx(CPdfName name)
{
    return SetBytes(TType::Name, name.substr(0, name.find('\0')));
}

TPdfError CPdfSimpleObject::SetValueEx(CPdfByteString bytes)
{
    return SetBytes(TType::String, bytes);
}

TPdfError CPdfSimpleObject::SetValueEx(std::u16string_view text)
{
    CPdfAsciiStringBuffer bytes;
    PDF_TRY(ConvertToTextString(text, bytes));
    return SetBytes(TType::String, bytes);
}

TPdfError CPdfSimpleObject::SetValueEx(const CPdfDateTime& date)
{
    CPdfAsciiStringBuffer bytes;
    PDF_TRY(date.Format(CPdfDateTime::TStrType::Pdf, bytes));
    return SetBytes(TType::String, bytes);
}

void CPdfSimpleObject::SetReference(CPdfObjectIdentifier id)
{
    m_type = TType::Reference;
    m_value = {.reference = id};
    // Clone would otherwise carry along the bytes of an earlier name or string.
    m_bytes.Clear();
}

TPdfError CPdfSimpleObject::Clone(CPdfObjectPtr& result) const
{
    TPtr copy = Make(m_type, m_value);
    if (!copy)
        return TPdfError::NoMemory;
    if (!m_bytes.IsEmpty())
        PDF_TRY(copy->m_bytes.Set(m_bytes));
    result = std::move(copy);
    return TPdfError::None;
}

TPdfError CPdfObject::Dump(TPdfStringSyntax strings) const
{
    CPdfAsciiStringBuffer text;
    PDF_TRY(Format(text, strings));
    PdfTrace(text.View());
    return TPdfError::None;
}

TPdfError CPdfSimpleObject::Format(CPdfAsciiStringBuffer& out, TPdfStringSyntax strings) const
{
    switch (m_type) {
    case TType::Integer: return out.AppendInteger(m_value.integer);
    case TType::Real: return out.Append(CPdfNumberText::Shortest(m_value.real));
    case TType::Boolean: return out.Append(m_value.boolean ? "true" : "false");
    case TType::Reference:
        return out.AppendFormatted("%u %u R", m_value.reference.number, m_value.reference.generation);
    case TType::Name: PDF_TRY(out.AppendChar('/')); return PdfAppendEscapedName(m_bytes, out);
    // Only a string gets here, since arrays and dictionaries have their own Format.
    default:
        return strings == TPdfStringSyntax::Literal ? FormatLiteralString(m_bytes, out)
                                                    : FormatHexadecimalString(m_bytes, out);
    }
}
