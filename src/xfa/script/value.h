#pragma once

// The one value of XFA scripting: null, a number, a string, or a reference. A reference names a property of a script
// object, so that reading it reads the property and assigning to it writes the property, or links to a shared value
// (a FormCalc variable), so that assignments reach the variable. A reference with neither is a null reference.
// Values belong to the thread that runs the script; the referenced object is held with one reference.

#include "core/ref.h"
#include "core/strings/string_buffer.h"

namespace xfa {
class Object;
}

namespace xfa::fc {

class Value;

/// The bytes that the texts of a script engine's values may hold at once, as a heap has its cap. While a budget is
/// in force on a thread (TextBudgetScope), every value given a text there charges it, and gives the bytes back when
/// the text is replaced or the value goes, on whichever thread that is; a text that would pass the limit is
/// refused with NoMemory. Used by one thread at a time.
class TextBudget final : public CPdfRefObjectBase {
public:
    explicit TextBudget(size_t limitBytes) : m_limit(limitBytes) {}

    size_t LimitBytes() const { return m_limit; }
    size_t UsedBytes() const { return m_used; }

private:
    friend class Value;
    friend TPdfError CheckTextRoom(size_t units);

    size_t m_limit;
    size_t m_used = 0;
};

/// Puts a budget in force on this thread for its own lifetime; the one in force before comes back after it.
class TextBudgetScope {
public:
    explicit TextBudgetScope(TextBudget& budget);
    ~TextBudgetScope();
    TextBudgetScope(const TextBudgetScope&) = delete;
    TextBudgetScope& operator=(const TextBudgetScope&) = delete;

private:
    TextBudget* m_outer;
};

/// NoMemory when a new text of this many units would not fit in the budget in force; None without one. Whoever
/// builds a long text asks this before building it, so that the refusal comes before the memory is taken.
TPdfError CheckTextRoom(size_t units);

/// A counted holder of one value: the storage of a FormCalc variable, and an item of an argument list.
using Variable = CPdfRefObject<Value>;

class Value {
public:
    enum class TType : int32_t { Null = 0, Number = 1, String = 2, Reference = 3 };

    Value() = default;
    ~Value();
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    TType ValueType() const { return m_type; }
    bool IsNull() const { return m_type == TType::Null; }
    /// Sets the type to null; what the value held stays held until it is overwritten.
    void Clear() { m_type = TType::Null; }

    /// Null is 0; a string is read as an optional "-", then digits and points, anything else giving 0; a reference
    /// gives the number of what it names, a property read from its object.
    double Number() const;

    /// The value as text. A number is its "%f" form; a reference reads what it names.
    TPdfError Get(CPdfStringBuffer& text) const;
    TPdfError Get(CPdfAsciiStringBuffer& text) const;
    /// The object of a reference, with a reference added; Unexpected for another type.
    TPdfError Get(CPdfAutoReleasePtr<Object>& object) const;

    /// Assigns: through an object reference this writes the property, through a shared reference the linked value;
    /// otherwise the value becomes a copy (a reference stays a reference). An assignment whose source already leads
    /// to the target changes nothing, so that variables never name themselves.
    TPdfError Set(const Value& other);
    TPdfError Set(std::string_view utf8);
    TPdfError Set(std::u16string_view text);
    TPdfError Set(double number);

    /// A FormCalc string literal with its quotes: "" is one quote, \UXXXX a code unit. Unexpected when malformed.
    TPdfError SetLiteral(std::string_view literal);

    /// Makes this a reference to the object's property, or to its default property without a name. The object
    /// may be null, which gives a null reference.
    TPdfError SetObject(Object* object, const std::string_view* property = nullptr);

    /// Makes this a shared reference to the variable; a variable that holds a reference gives a copy of it.
    TPdfError SetReference(Variable* variable);

    /// What a reference leads to, read into a plain value (a node property is read); other values are copied.
    TPdfError Resolve(Value& plain) const;

    /// Object references only: the object, and the property name (empty for the default property).
    Object* ObjectPtr() const { return m_type == TType::Reference ? m_object.Ptr() : nullptr; }
    std::string_view Property() const { return m_property; }
    /// The text of a string value, read without a copy.
    std::u16string_view Text() const { return m_text; }

private:
    enum class TCopy { Plain, Through };

    const Value& Target() const;
    Variable* TargetHolder();
    bool LeadsTo(const Value* target) const;
    TPdfError WriteProperty(const Value& value);
    TPdfError Copy(const Value& other);
    /// Charges the budget in force for a text of this many units in place of the one held; NoMemory changes nothing.
    TPdfError ChargeText(size_t units);

    TType m_type = TType::Null;
    CPdfStringBuffer m_text;
    CPdfAutoReleasePtr<TextBudget> m_budget;
    size_t m_chargedBytes = 0;
    double m_number = 0;
    CPdfAutoReleasePtr<Object> m_object;
    CPdfAsciiStringBuffer m_property;
    CPdfAutoReleasePtr<Variable> m_shared;
};

/// The "%f" text of a number; Unexpected when it needs more than 39 characters.
TPdfError FormatNumber(double number, CPdfAsciiStringBuffer& text);

/// The number of a text by the rule of Value::Number, rounded to the nearest double as strtod rounds.
double ParseNumber(std::u16string_view text);

/// The double nearest to the digits (with at most one point) times ten to the exponent; infinite past the largest
/// double, 0 below the least.
TPdfError ReadDecimal(std::string_view digits, int64_t exponent, double& value);

/// The values passed to a script method, a FormCalc function or the bridge, in push order; also the stack of
/// FormCalc evaluation. Each item is a value of its own, copied in.
class ArgumentList {
public:
    size_t Length() const { return m_items.Size(); }

    TPdfError Push(const Value& value);
    TPdfError PushText(std::string_view utf8);
    TPdfError PushNumber(double number);
    TPdfError PushLiteral(std::string_view literal);

    /// Makes the target null first, so that a reference target is overwritten, not written through. StackUndeflow
    /// when the list is empty.
    TPdfError Pop(Value& value);

    /// Unexpected for an index beyond the end.
    TPdfError Get(size_t index, CPdfAsciiStringBuffer& text) const;
    TPdfError Get(size_t index, CPdfStringBuffer& text) const;
    TPdfError GetNumber(size_t index, double& number) const;
    /// Assigns the item to the value with Set: a reference target is written through.
    TPdfError Get(size_t index, Value& value) const;
    TPdfError GetType(size_t index, Value::TType& type) const;

    /// Writes through the reference at the index: InvalidArgument beyond the end, Unexpected when it is no reference.
    TPdfError SetAt(size_t index, const Value& value);

    /// The item itself, for readers that only look; the index must be below the length.
    const Value& operator[](size_t index) const { return *m_items[index]; }

    void Truncate(size_t length) { m_items.Truncate(length); }

private:
    template <typename Fill>
    TPdfError PushWith(Fill fill);

    CPdfVector<CPdfAutoReleasePtr<Variable>> m_items;
};

}  // namespace xfa::fc
