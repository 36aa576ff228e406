/*
 * Builds the tagged values that scripts and the host exchange, and turns them back into plain
 * booleans, numbers and text. The factories go through Make, which fixes the type tag for the
 * value's life, and then fill the payload that the tag selects. Readers check that tag before they
 * touch the payload, because the boolean, the integer and the double share one union. Arrays hold
 * references to their children, and the size and text methods walk them recursively.
 */
#include "js/js_value.h"

#include "core/numbers.h"
#include "core/strings/text.h"

TPdfError CPdfJSValue::Make(TPdfJSType type, TPtr& result)
{
    // The nothrow form gives null when memory runs out, so the failure travels as a code and not
    // as an exception.
    result = TPtr(new (std::nothrow) CPdfJSValue(type));
    return result ? TPdfError::None : TPdfError::NoMemory;
}

TPdfError CPdfJSValue::CreateUndefined(TPtr& result)
{
    return Make(TPdfJSType::Undefined, result);
}

TPdfError CPdfJSValue::CreateNull(TPtr& result)
{
    return Make(TPdfJSType::Null, result);
}

TPdfError CPdfJSValue::Create(bool value, TPtr& result)
{
    PDF_TRY(Make(TPdfJSType::Boolean, result));
    result->m_boolean = value;
    return TPdfError::None;
}

TPdfError CPdfJSValue::Create(int32_t value, TPtr& result)
{
    PDF_TRY(Make(TPdfJSType::Integer, result));
    result->m_integer = value;
    return TPdfError::None;
}

TPdfError CPdfJSValue::Create(double value, TPtr& result)
{
    PDF_TRY(Make(TPdfJSType::Double, result));
    result->m_double = value;
    return TPdfError::None;
}

TPdfError CPdfJSValue::Create(std::u16string_view text, TPtr& result)
{
    // Built in a local, so that a failed copy of the text leaves the caller's `result` as it was.
    TPtr made;
    PDF_TRY(Make(TPdfJSType::String, made));
    // A view may carry a null data pointer; the literal replaces it, so Set is handed a real
    // pointer even at length 0.
    PDF_TRY(made->m_text.Set(text.data() ? text : u""));
    result = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfJSValue::Create(CPdfStringBuffer&& text, TPtr& result)
{
    PDF_TRY(Make(TPdfJSType::String, result));
    result->m_text = std::move(text);
    return TPdfError::None;
}

TPdfError CPdfJSValue::CreateString(std::string_view text, TPtr& result)
{
    TPtr made;
    PDF_TRY(Make(TPdfJSType::String, made));
    PDF_TRY(made->m_text.SetUtf8String(text));
    result = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfJSValue::CreateArray(TPtr& result)
{
    return Make(TPdfJSType::Array, result);
}

TPdfError CPdfJSValue::Add(CPdfJSValue* child)
{
    if (m_type != TPdfJSType::Array)
        return TPdfError::Unsupported;
    if (!child)
        return TPdfError::InvalidArgument;
    // Children must not lead back to this array: ByteSize and AppendText recurse into each one
    // without looking for cycles. They also dereference each child untested, which relies on the
    // null check above.
    return m_children.Add(PdfRetain(child));
}

TPdfError CPdfJSValue::GetChildValue(uint64_t index, TPtr& child) const
{
    if (m_type != TPdfJSType::Array)
        return TPdfError::Unsupported;
    // Compared at 64 bits before the cast, so a huge index is refused and not cut down to a valid
    // one where size_t has 32 bits.
    if (index >= m_children.Size())
        return TPdfError::InvalidArgument;
    child = m_children[size_t(index)];
    return TPdfError::None;
}

size_t CPdfJSValue::ByteSize() const
{
    // An array of two three-unit strings gives three objects, 12 bytes of text and two pointers. A
    // child that sits in several places is counted at each.
    size_t size = sizeof(*this) + m_text.Length() * sizeof(char16_t) + m_children.Size() * sizeof(TPtr);
    for (const TPtr& child : m_children)
        size += child->ByteSize();
    return size;
}

bool CPdfJSValue::GetBoolValue() const
{
    switch (m_type) {
    case TPdfJSType::Undefined:
    case TPdfJSType::Null: return false;
    case TPdfJSType::Boolean: return m_boolean;
    case TPdfJSType::Integer: return m_integer != 0;
    case TPdfJSType::Double: return m_double != 0;  // NaN differs from 0, so it is true.
    case TPdfJSType::String: return !m_text.IsEmpty();
    case TPdfJSType::Array: return true;
    }
    return true;
}

TPdfError CPdfJSValue::GetIntValue(int32_t& value) const
{
    if (m_type == TPdfJSType::Integer)
        value = m_integer;
    else if (m_type == TPdfJSType::Double)
        value = PdfSaturate(m_double);
    else
        return TPdfError::NotImplemented;
    return TPdfError::None;
}

TPdfError CPdfJSValue::GetFloatValue(double& value) const
{
    if (m_type == TPdfJSType::Integer)
        value = m_integer;
    else if (m_type == TPdfJSType::Double)
        value = m_double;
    else
        return TPdfError::NotImplemented;
    return TPdfError::None;
}

TPdfError CPdfJSValue::AppendText(CPdfStringBuffer& text) const
{
    // PDF_TRY returns from the lambda only, so each case has to return the lambda's result to pass
    // a failure on.
    const auto appendAscii = [&](std::string_view ascii) {
        for (const char character : ascii)
            PDF_TRY(text.AppendChar(char16_t(character)));
        return TPdfError::None;
    };
    switch (m_type) {
    case TPdfJSType::Undefined: return appendAscii("undefined");
    case TPdfJSType::Null: return appendAscii("null");
    case TPdfJSType::Boolean: return appendAscii(m_boolean ? "true" : "false");
    case TPdfJSType::Integer: return PdfFormatInteger(m_integer, text);
    case TPdfJSType::Double: return appendAscii(CPdfNumberText(m_double, 6));
    case TPdfJSType::String: return text.Append(m_text);
    case TPdfJSType::Array:
        // Nested arrays come out flat: [1, [2, 3]] gives "1,2,3". An empty array appends nothing.
        for (size_t i = 0; i < m_children.Size(); ++i) {
            if (i != 0)
                PDF_TRY(text.AppendChar(u','));
            PDF_TRY(m_children[i]->AppendText(text));
        }
        return TPdfError::None;
    }
    return TPdfError::None;
}

TPdfError CPdfJSValue::GetStringValue(CPdfStringBuffer& text) const
{
    // Collected apart, so that a failure halfway through an array leaves the caller's `text`
    // untouched.
    CPdfStringBuffer written;
    PDF_TRY(written.Set(u""));
    PDF_TRY(AppendText(written));
    text = std::move(written);
    return TPdfError::None;
}

TPdfError CPdfJSValue::GetUtf8StringValue(CPdfAsciiStringBuffer& text) const
{
    CPdfStringBuffer units;
    PDF_TRY(GetStringValue(units));
    return ConvertToUTF8(units, text);
}
