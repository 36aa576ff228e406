/*
 * Gives form contents their typed value behind the "{default}" property and writes contents out as
 * XML text. Integer and Boolean keep a native number or flag, convert on every set and hand back a
 * number on every get; other property names go to the base node.
 */
#include "xfa/form/content.h"

#include "core/numbers.h"
#include "richtext/xml_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace xfa::form {

// Asks by kind and not by class name, so a class derived from one of these is accepted too.
bool Value::IsOneOfChild(const Tree& child) const
{
    constexpr std::string_view kContents[] = {"exData", "text", "integer", "date", "time", "boolean"};
    return std::ranges::any_of(kContents, [&](std::string_view kind) { return child.IsKindOf(kind); });
}

}  // namespace xfa::form

namespace xfa {

TPdfError Content::WriteContent(CPdfAsciiStringBuffer& out, bool) const
{
    fc::Value value;
    // GetProperty() is not const, hence the cast; the content is written from the same property
    // that scripts read.
    PDF_TRY(const_cast<Content*>(this)->GetProperty("{default}", value));
    CPdfStringBuffer text;
    PDF_TRY(value.Get(text));
    return PdfSerializeXmlText(text, out);
}

TPdfError Integer::GetProperty(std::string_view name, Value& value)
{
    return name == "{default}" ? value.Set(double(m_number)) : Node::GetProperty(name, value);
}

TPdfError Integer::SetProperty(std::string_view name, const Value& value)
{
    if (name != "{default}")
        return Node::SetProperty(name, value);
    // Cut towards zero before the range check: 3.9 gives 3, and 2147483647.5 still fits, while
    // 2147483648 gives -2147483648. NaN fails both comparisons and ends there too.
    const double number = std::trunc(value.Number());
    constexpr double kLeast = std::numeric_limits<int32_t>::min();
    constexpr double kGreatest = std::numeric_limits<int32_t>::max();
    // Unlike a saturating conversion, whatever does not fit is the least integer.
    m_number = number >= kLeast && number <= kGreatest ? int32_t(number) : int32_t(kLeast);
    return TPdfError::None;
}

TPdfError Integer::Text(CPdfAsciiStringBuffer& text) const
{
    text.Clear();
    return text.AppendInteger(m_number);
}

// Reads back as 1 or 0 whatever number was set: 5 gives 1.
TPdfError Boolean::GetProperty(std::string_view name, Value& value)
{
    return name == "{default}" ? value.Set(m_set ? 1.0 : 0.0) : Node::GetProperty(name, value);
}

TPdfError Boolean::SetProperty(std::string_view name, const Value& value)
{
    if (name != "{default}")
        return Node::SetProperty(name, value);
    m_set = value.Number() != 0;  // NaN too.
    return TPdfError::None;
}

// Besides the flag, "text/html" counts only while the plain text is empty.
bool ExData::IsRichText() const
{
    const char* type = GetAttribute("contentType");
    return m_richText || (type && std::string_view(type) == "text/html" && Text().empty());
}

}  // namespace xfa
