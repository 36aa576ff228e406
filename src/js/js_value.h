#pragma once

// The value that crosses between document scripts and the host objects, in both directions.
//
// A value is made complete by its creator (an array by appending its children) and never changes afterwards, so
// it may be shared without a lock by every holder: the event object, the global map, an array, the host call
// that made it. Each holder keeps its own reference.

#include "core/ref.h"
#include "core/strings/string_buffer.h"

#include <cstdint>
#include <span>

/// The kind of a value. Numbers that are whole and fit in 32 bits arrive from scripts as integers.
enum class TPdfJSType : int32_t { Undefined, Null, Boolean, Integer, Double, String, Array };

class CPdfJSValue final : public CPdfRefObjectBase {
public:
    using TPtr = CPdfAutoReleasePtr<CPdfJSValue>;

    // Each answers NoMemory when the value cannot be made.
    static TPdfError CreateUndefined(TPtr& result);
    static TPdfError CreateNull(TPtr& result);
    static TPdfError Create(bool value, TPtr& result);
    static TPdfError Create(int32_t value, TPtr& result);
    static TPdfError Create(double value, TPtr& result);
    static TPdfError Create(std::u16string_view text, TPtr& result);
    /// Takes the text over without a copy.
    static TPdfError Create(CPdfStringBuffer&& text, TPtr& result);
    /// A text literal would otherwise make a boolean.
    static TPdfError Create(const void*, TPtr&) = delete;
    /// From UTF-8; Unexpected for malformed UTF-8.
    static TPdfError CreateString(std::string_view text, TPtr& result);
    /// An empty array, filled with Add.
    static TPdfError CreateArray(TPtr& result);

    /// Appends a child, which the array retains. Unsupported unless this is an array, InvalidArgument for no child.
    TPdfError Add(CPdfJSValue* child);

    TPdfJSType GetType() const { return m_type; }

    /// The children of an array; none for any other kind.
    size_t ChildCount() const { return m_children.Size(); }
    std::span<const TPtr> Children() const { return m_children; }

    /// Unsupported unless this is an array; InvalidArgument beyond its children.
    TPdfError GetChildValue(uint64_t index, TPtr& child) const;

    /// The memory that the value and its children hold, about.
    size_t ByteSize() const;

    /// False for undefined, null, false, 0 and the empty text; true for anything else, NaN included.
    bool GetBoolValue() const;

    /// An integer is itself; a double is truncated and saturates, NaN giving 0. NotImplemented for other kinds,
    /// leaving `value` as it was.
    TPdfError GetIntValue(int32_t& value) const;

    /// NotImplemented unless the value is a number.
    TPdfError GetFloatValue(double& value) const;

    /// The value as text, whatever the locale: "undefined", "null", "true", an integer in decimal, a double with six
    /// decimals (2.5 gives "2.500000"), a string as it is, an array as its children's texts joined by ",".
    TPdfError GetStringValue(CPdfStringBuffer& text) const;
    TPdfError GetUtf8StringValue(CPdfAsciiStringBuffer& text) const;

private:
    explicit CPdfJSValue(TPdfJSType type) : m_type(type) {}
    static TPdfError Make(TPdfJSType type, TPtr& result);
    TPdfError AppendText(CPdfStringBuffer& text) const;

    const TPdfJSType m_type;
    union {
        bool m_boolean;
        int32_t m_integer;
        double m_double = 0;
    };
    CPdfStringBuffer m_text;
    CPdfVector<TPtr> m_children;
};

/// The arguments of a host call, in the script's order. An element may be null when the host made the vector.
using TPdfJSArguments = std::span<const CPdfJSValue::TPtr>;
