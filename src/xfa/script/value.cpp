/*
 * Stores, converts and assigns script values and keeps the argument list built from them. Reads
 * follow shared links to the last value and, if that names an object, ask the object for its
 * property; the public Set overloads take the same walk before they write. SetLiteral and the
 * other typed setters build a temporary and end in Set(const Value&), which writes a property or
 * lands in Copy, where the text is charged. Charges go to the budget that the innermost
 * TextBudgetScope of the thread has put in force, and each value remembers the budget it charged
 * so that the bytes return to the same one.
 */
#include "xfa/script/value.h"

#include "core/numbers.h"
#include "core/strings/text.h"
#include "xfa/script/object.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace xfa::fc {

namespace {

constexpr std::string_view kDefaultProperty = "{default}";
constexpr size_t kMaxNumberText = 39;

// Not an owning pointer: a budget must outlive the scope that put it here. Values that charge it
// take a reference of their own.
thread_local TextBudget* t_textBudget = nullptr;

// Saturates instead of wrapping, so that a huge count of units cannot pass for a small number of
// bytes.
size_t TextBytes(size_t units)
{
    return units > SIZE_MAX / sizeof(char16_t) ? SIZE_MAX : units * sizeof(char16_t);
}

std::string_view PropertyOrDefault(std::string_view property)
{
    return property.empty() ? kDefaultProperty : property;
}

}  // namespace

// The saved pointers form a stack, so nested scopes must end in the reverse order of their making,
// on the thread that made them.
TextBudgetScope::TextBudgetScope(TextBudget& budget) : m_outer(t_textBudget)
{
    t_textBudget = &budget;
}

TextBudgetScope::~TextBudgetScope()
{
    t_textBudget = m_outer;
}

TPdfError CheckTextRoom(size_t units)
{
    const TextBudget* budget = t_textBudget;
    // Compares with the room left rather than adding to the bytes used, and clamps, so neither
    // side can wrap. With a limit of 100 and 90 used, 5 units (10 bytes) fit and 6 are refused.
    if (budget && TextBytes(units) > budget->m_limit - std::min(budget->m_used, budget->m_limit))
        return TPdfError::NoMemory;
    return TPdfError::None;
}

// Pays back the remembered budget, not the one in force now; the scope under which the text was
// charged may have ended long ago.
Value::~Value()
{
    if (m_budget)
        m_budget->m_used -= m_chargedBytes;
}

TPdfError Value::ChargeText(size_t units)
{
    const size_t bytes = TextBytes(units);
    // A text of no units takes no budget at all, so emptying a value passes no check and also
    // drops its hold on the old budget.
    TextBudget* const budget = bytes ? t_textBudget : nullptr;
    if (budget) {
        // What this value holds now is given back below, so it does not count against the new text.
        const size_t held = budget == m_budget.Ptr() ? m_chargedBytes : 0;
        // With a limit of 100, 80 used and 60 of those held here, a new text of 70 bytes passes,
        // since 100 - 20 leaves 80; the use then becomes 90. Nothing has been changed yet when
        // this refuses.
        if (bytes > budget->m_limit - std::min(budget->m_used - held, budget->m_limit))
            return TPdfError::NoMemory;
    }
    // The old charge has to go back before m_budget is replaced, because the two budgets may
    // differ.
    if (m_budget)
        m_budget->m_used -= m_chargedBytes;
    m_budget = PdfRetain(budget);
    m_chargedBytes = budget ? bytes : 0;
    if (budget)
        budget->m_used += bytes;
    return TPdfError::None;
}

TPdfError ReadDecimal(std::string_view digits, int64_t exponent, double& value)
{
    // Room for the "e" and the 20 characters of the longest int64_t. Digits "123" with exponent -2
    // are read as "123e-2", which is 1.23.
    char exponentText[24] = {'e'};
    const auto written = std::to_chars(exponentText + 1, std::end(exponentText), exponent).ptr;
    CPdfAsciiStringBuffer text;
    PDF_TRY(text.Set(digits));
    PDF_TRY(text.Append({exponentText, size_t(written - exponentText)}));
    // from_chars leaves its target alone when it fails, so digits that cannot be read give 0 and
    // still answer None.
    value = 0;
    if (std::from_chars(text.View().data(), text.View().data() + text.Length(), value).ec !=
        std::errc::result_out_of_range)
        return TPdfError::None;
    // Out of range: past the largest double the value is infinite, below the least it is 0.
    const size_t integerDigits = std::min(digits.find('.'), digits.size());
    const size_t firstDigit = digits.find_first_not_of("0.");
    // The place of the first significant digit relative to the point, since from_chars reports too
    // large and too small alike. "250" gives 3, and with exponent 400 the sum is positive:
    // infinite. "0.005" gives 1 - 4 = -3, and with exponent -400 the result is 0. Counting the
    // point as a place does no harm, as sums out of range lie hundreds away from 0.
    const int64_t magnitude =
        firstDigit < integerDigits ? int64_t(integerDigits - firstDigit) : int64_t(integerDigits) - int64_t(firstDigit);
    value = magnitude + exponent > 0 ? HUGE_VAL : 0.0;
    return TPdfError::None;
}

// Gathers digits and a power of ten in one pass, then leaves the rounding to ReadDecimal. "-12.5"
// becomes 125 with exponent -1, negated at the end. A plus sign, a space or an exponent makes the
// whole text 0, so "1e3" is 0.
double ParseNumber(std::u16string_view text)
{
    const bool negative = !text.empty() && text[0] == u'-';
    text.remove_prefix(negative);
    // The significant digits, and the power of ten that they are multiplied by. Past the most that can decide the
    // nearest double, one more digit stands for all that are dropped, so that the rounding still sees them.
    constexpr size_t kMaxDigits = 800;
    char digits[kMaxDigits + 1];
    size_t count = 0;
    int64_t exponent = 0;
    bool inFraction = false, isDropped = false;
    for (const char16_t unit : text) {
        if (unit != u'.' && (unit < u'0' || unit > u'9'))
            return 0;
        // Every unit after the first point is a decimal place, a second point included: 1.2.3 reads 0.123.
        exponent -= inFraction;
        // Set after the subtraction, so that the first point is not itself counted as a decimal
        // place.
        inFraction |= unit == u'.';
        // Leading zeros are not stored, but those after the point have already lowered the
        // exponent: "0.05" becomes 5 with exponent -2.
        if (unit == u'.' || (unit == u'0' && count == 0))
            continue;
        if (count < kMaxDigits) {
            digits[count++] = char(unit);
        } else {
            isDropped |= unit != u'0';
            // A dropped digit before the point makes the number ten times larger; after the point
            // this cancels the subtraction above.
            ++exponent;
        }
    }
    // The extra digit uses the last slot of the buffer and sits one place below the kept ones,
    // hence the lower exponent. It lifts an apparent tie above the midpoint; dropped zeros need no
    // such mark.
    if (isDropped) {
        digits[count++] = '1';
        --exponent;
    }
    double value = 0;
    if (count > 0 && Failed(ReadDecimal({digits, count}, exponent, value)))
        return 0;
    return negative ? -value : value;
}

TPdfError FormatNumber(double number, CPdfAsciiStringBuffer& text)
{
    const CPdfNumberText formatted(number, 6);
    // With six decimals and the point, 39 characters leave 32 digits before the point, or 31 after
    // a minus sign. The caller's text is not touched on refusal.
    if (formatted.View().size() > kMaxNumberText)
        return TPdfError::Unexpected;
    return text.Set(formatted);
}

// Ends at a plain value, an object reference or a null reference. The walk has no step limit: it
// relies on links never forming a ring, which Set guards with LeadsTo.
const Value& Value::Target() const
{
    const Value* value = this;
    while (value->m_type == TType::Reference && !value->m_object && value->m_shared)
        value = value->m_shared.Ptr();
    return *value;
}

// The same walk as Target, but answers the variable at its end, or null when this value has no
// shared link and is itself the place to write.
Variable* Value::TargetHolder()
{
    Variable* holder = nullptr;
    for (Value* value = this; value->m_type == TType::Reference && !value->m_object && value->m_shared;)
        value = holder = value->m_shared.Ptr();
    return holder;
}

// Compares only the values linked to, not the starting one; Set and Copy handle a source that is
// the target itself.
bool Value::LeadsTo(const Value* target) const
{
    for (const Value* value = this; value->m_type == TType::Reference && !value->m_object && value->m_shared;) {
        if (static_cast<const Value*>(value->m_shared.Ptr()) == target)
            return true;
        value = value->m_shared.Ptr();
    }
    return false;
}

double Value::Number() const
{
    const Value& target = Target();
    switch (target.m_type) {
    case TType::Number: return target.m_number;
    case TType::String: return ParseNumber(target.m_text);
    case TType::Reference: {
        Value plain;
        // Giving up on a property that is again a reference keeps the recursion to one level. With
        // no error to answer, a failed read counts as 0 too.
        if (Failed(target.Resolve(plain)) || plain.m_type == TType::Reference)
            return 0;
        return plain.Number();
    }
    default: return 0;
    }
}

TPdfError Value::Resolve(Value& plain) const
{
    const Value& target = Target();
    if (target.m_type == TType::Reference && target.m_object) {
        // Read into a local first, so that `plain` keeps its value when the property cannot be
        // read.
        Value read;
        PDF_TRY(target.m_object->GetProperty(PropertyOrDefault(target.m_property), read));
        // A property whose value is itself a reference (a node, the parent) is kept as that reference.
        return plain.Copy(read);
    }
    // A null reference resolves to null.
    if (target.m_type == TType::Reference) {
        plain.Clear();
        return TPdfError::None;
    }
    return plain.Copy(target);
}

TPdfError Value::Get(CPdfStringBuffer& text) const
{
    const Value& target = Target();
    switch (target.m_type) {
    case TType::Null: text.Clear(); return TPdfError::None;
    case TType::Number: {
        CPdfAsciiStringBuffer digits;
        PDF_TRY(FormatNumber(target.m_number, digits));
        return text.SetUtf8String(digits);
    }
    case TType::String: return text.Set(target.m_text);
    case TType::Reference: {
        if (!target.m_object) {
            text.Clear();
            return TPdfError::None;
        }
        Value read;
        PDF_TRY(target.m_object->GetProperty(PropertyOrDefault(target.m_property), read));
        if (read.m_type == TType::Reference && read.m_object == target.m_object && read.m_property.IsEmpty())
            return TPdfError::Unexpected;  // A default property that names its own object would read forever.
        // The property read may name another object, in which case this call reads on through it.
        return read.Get(text);
    }
    }
    return TPdfError::NotImplemented;
}

TPdfError Value::Get(CPdfAsciiStringBuffer& text) const
{
    CPdfStringBuffer units;
    PDF_TRY(Get(units));
    return ConvertToUTF8(units, text);
}

// Looks at this value's own object and follows no shared link: a link to a variable answers None
// with a null object.
TPdfError Value::Get(CPdfAutoReleasePtr<Object>& object) const
{
    if (m_type != TType::Reference)
        return TPdfError::Unexpected;
    object = PdfRetain(m_object.Ptr());
    return TPdfError::None;
}

// Needs a non-null m_object, which Set checks before calling.
TPdfError Value::WriteProperty(const Value& value)
{
    return m_object->SetProperty(PropertyOrDefault(m_property), value);
}

// Replaces this value as it stands, following and writing through nothing.
TPdfError Value::Copy(const Value& other)
{
    if (&other == this)
        return TPdfError::None;
    // Comes first so that a refusal by the budget leaves the value whole. The charge follows the
    // text held, not the type: a number that still carries an old string has that text copied and
    // charged as well.
    PDF_TRY(ChargeText(other.m_text.Length()));
    PDF_TRY(m_text.Set(other.m_text));
    PDF_TRY(m_property.Set(other.m_property));
    m_type = other.m_type;
    m_number = other.m_number;
    m_object = other.m_object;
    m_shared = other.m_shared;
    return TPdfError::None;
}

TPdfError Value::Set(const Value& other)
{
    if (&other == this)
        return TPdfError::None;
    Variable* const holder = TargetHolder();
    Value& target = holder ? *holder : *this;
    // If b is linked to a, and a names an object's property, assigning to b writes that property;
    // if a holds a plain value, a is replaced and b stays a link.
    if (target.m_type == TType::Reference && target.m_object)
        return target.WriteProperty(other);
    if (other.LeadsTo(&target))
        return TPdfError::None;  // a = a, var a = a, or b = a after a = b: the variable would name itself.
    return target.Copy(other);
}

TPdfError Value::Set(std::string_view utf8)
{
    Value text;
    // The temporary is not charged; the budget is asked when Set copies the text into its target.
    PDF_TRY(text.m_text.SetUtf8String(utf8));
    text.m_type = TType::String;
    return Set(text);
}

TPdfError Value::Set(std::u16string_view units)
{
    Value text;
    PDF_TRY(text.m_text.Set(units));
    text.m_type = TType::String;
    return Set(text);
}

TPdfError Value::Set(double number)
{
    Value value;
    value.m_type = TType::Number;
    value.m_number = number;
    return Set(value);
}

TPdfError Value::SetLiteral(std::string_view literal)
{
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"')
        return TPdfError::Unexpected;
    literal = literal.substr(1, literal.size() - 2);
    // Leaves `unit` alone unless four hex digits follow, so an escape such as \U12 stays in the
    // text as written.
    const auto hexUnit = [&](size_t at, char16_t& unit) {
        if (at + 4 > literal.size())
            return false;
        unsigned value = 0;
        for (size_t i = at; i < at + 4; ++i) {
            const int digit = PdfHexDigitValue(static_cast<unsigned char>(literal[i]));
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        unit = char16_t(value);
        return true;
    };
    Value text;
    text.m_type = TType::String;
    // Start of the plain text not yet appended. Whole runs are converted at once, which keeps
    // multi-byte UTF-8 sequences together.
    size_t plainStart = 0;
    const auto flush = [&](size_t end) {
        return text.m_text.AppendUtf8String(literal.substr(plainStart, end - plainStart));
    };
    for (size_t i = 0; i < literal.size();) {
        char16_t unit = 0;
        if (literal[i] == '"' && i + 1 < literal.size() && literal[i + 1] == '"') {
            // The run is flushed with the first quote of the pair and resumes after the second:
            // for a""b it appends a" and goes on at b. A lone inner quote is kept as it is.
            PDF_TRY(flush(i + 1));
            plainStart = i += 2;
        } else if (literal[i] == '\\' && i + 1 < literal.size() && literal[i + 1] == 'U' && hexUnit(i + 2, unit)) {
            PDF_TRY(flush(i));
            PDF_TRY(text.m_text.AppendChar(unit));
            i += 6;
            // Four more hex digits directly after the escape are taken as a second unit:
            // \U00410042 gives AB.
            if (hexUnit(i, unit)) {
                PDF_TRY(text.m_text.AppendChar(unit));
                i += 4;
            }
            plainStart = i;
        } else {
            ++i;
        }
    }
    PDF_TRY(flush(literal.size()));
    // Only a fully read literal reaches the target; an earlier failure leaves it unchanged.
    return Set(text);
}

TPdfError Value::SetObject(Object* object, const std::string_view* property)
{
    // The one step that can fail, done before the others so that a failure leaves the type and
    // links as they were. Unlike Set, this overwrites an existing reference instead of writing
    // through it.
    PDF_TRY(m_property.Set(property ? *property : std::string_view()));
    m_type = TType::Reference;
    m_object = PdfRetain(object);
    m_shared = nullptr;
    return TPdfError::None;
}

TPdfError Value::SetReference(Variable* variable)
{
    m_object = nullptr;
    m_shared = nullptr;
    m_property.Clear();
    m_text.Clear();
    PdfIgnore(ChargeText(0));  // Giving back cannot fail.
    m_type = TType::Reference;
    // Copying keeps chains short: when b is linked to a, a reference to b links straight to a.
    if (variable && variable->m_type == TType::Reference)
        return Copy(*variable);
    m_shared = PdfRetain(variable);
    return TPdfError::None;
}

// The new item starts as null, so the fill stores into it and writes through nothing. It joins the
// list only once filled, with its slot reserved beforehand, so a failed fill leaves the list's
// items as they were.
template <typename Fill>
TPdfError ArgumentList::PushWith(Fill fill)
{
    CPdfAutoReleasePtr<Variable> item;
    PDF_TRY(PdfCreate(item));
    PDF_TRY(m_items.Reserve(m_items.Size() + 1));
    PDF_TRY(fill(*item));
    return m_items.Add(std::move(item));
}

TPdfError ArgumentList::Push(const Value& value)
{
    return PushWith([&](Value& item) { return item.Set(value); });
}

TPdfError ArgumentList::PushText(std::string_view utf8)
{
    return PushWith([&](Value& item) { return item.Set(utf8); });
}

TPdfError ArgumentList::PushNumber(double number)
{
    return PushWith([&](Value& item) { return item.Set(number); });
}

TPdfError ArgumentList::PushLiteral(std::string_view literal)
{
    return PushWith([&](Value& item) { return item.SetLiteral(literal); });
}

TPdfError ArgumentList::Pop(Value& value)
{
    value.Clear();
    if (m_items.IsEmpty())
        return TPdfError::StackUndeflow;
    // The item is removed only after the assignment succeeds, so a refused text stays on the list.
    // Until then item and target both hold the text, and the budget needs room for both.
    PDF_TRY(value.Set(*m_items.Last()));
    m_items.RemoveLast();
    return TPdfError::None;
}

TPdfError ArgumentList::Get(size_t index, CPdfAsciiStringBuffer& text) const
{
    return index < Length() ? m_items[index]->Get(text) : TPdfError::Unexpected;
}

TPdfError ArgumentList::Get(size_t index, CPdfStringBuffer& text) const
{
    return index < Length() ? m_items[index]->Get(text) : TPdfError::Unexpected;
}

TPdfError ArgumentList::GetNumber(size_t index, double& number) const
{
    if (index >= Length())
        return TPdfError::Unexpected;
    // Only the index can fail here; an item that does not read as a number gives 0.
    number = m_items[index]->Number();
    return TPdfError::None;
}

TPdfError ArgumentList::Get(size_t index, Value& value) const
{
    return index < Length() ? value.Set(*m_items[index]) : TPdfError::Unexpected;
}

TPdfError ArgumentList::GetType(size_t index, Value::TType& type) const
{
    if (index >= Length())
        return TPdfError::Unexpected;
    // The item's own type: a reference answers Reference, whatever it leads to.
    type = m_items[index]->ValueType();
    return TPdfError::None;
}

TPdfError ArgumentList::SetAt(size_t index, const Value& value)
{
    if (index >= Length())
        return TPdfError::InvalidArgument;
    // Set on a plain item would only replace the list's own copy, and the caller's variable or
    // property would never see the value.
    if (m_items[index]->ValueType() != Value::TType::Reference)
        return TPdfError::Unexpected;
    return m_items[index]->Set(value);
}

}  // namespace xfa::fc
