#pragma once

// Direct objects. The PDF null has no object: it is a null pointer.
//
// Reading: `container.GetValueEx(key or index, out[, resolver])`, where `out` is an int32_t or int64_t (also from an
// integral real that fits), double, bool, CPdfName, CPdfByteString, CPdfStringBuffer (text string), CPdfDateTime,
// CPdfObjectIdentifier (never resolved), or a pointer to a const CPdfObject, CPdfArray or CPdfDictionary. It answers
// NotFound for an absent or null value, InvalidArgument for one of another kind (a reference, without a resolver), or
// the error of loading a reference, and on failure leaves `out` alone, apart from a partly read text or date.
// Views and pointers are lent by the container or the resolver; PdfRetain keeps an object longer.
//
// Writing: SetValueEx, AddValueEx and InsertValueEx take the same simple types (std::u16string_view for a text
// string), or a pointer to an object, which is shared and not copied, or nullptr.
//
// Any number of threads may read and share an object that nobody changes.

#include "core/geometry.h"
#include "core/objects/object_identifier.h"
#include "core/objects/resolver.h"
#include "core/strings/string_buffer.h"

class CPdfArray;
class CPdfDateTime;
class CPdfDictionary;
class CPdfObject;
class CPdfSimpleObject;

using CPdfObjectPtr = CPdfAutoReleasePtr<CPdfObject>;
using CPdfArrayPtr = CPdfAutoReleasePtr<CPdfArray>;
using CPdfDictionaryPtr = CPdfAutoReleasePtr<CPdfDictionary>;

/// A view of a name's bytes, without the solidus. One that is read from an object is zero-terminated.
struct CPdfName : std::string_view {
    constexpr CPdfName() = default;
    constexpr explicit CPdfName(std::string_view name) : std::string_view(name) {}
};

/// A view of a string's bytes.
struct CPdfByteString : std::string_view {
    constexpr CPdfByteString() = default;
    constexpr explicit CPdfByteString(std::string_view bytes) : std::string_view(bytes) {}
};

enum class TPdfStringSyntax { Literal, Hexadecimal };

class CPdfObject {
public:
    enum class TType : int32_t { Name, String, Integer, Real, Boolean, Dictionary, Array, Reference };

    CPdfObject(const CPdfObject&) = delete;
    CPdfObject& operator=(const CPdfObject&) = delete;

    void AddRef() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Release() const;

    TType Type() const { return m_type; }
    bool IsSimple() const { return m_type != TType::Dictionary && m_type != TType::Array; }
    bool IsNumber() const { return m_type == TType::Integer || m_type == TType::Real; }
    bool IsReference() const { return m_type == TType::Reference; }

    /// This object, or null when it is of another kind.
    CPdfSimpleObject* SimpleObject();
    const CPdfSimpleObject* SimpleObject() const;
    CPdfArray* Array();
    const CPdfArray* Array() const;
    CPdfDictionary* Dictionary();
    const CPdfDictionary* Dictionary() const;

    /// This object's own value; InvalidArgument when it is of another kind.
    TPdfError GetValueEx(int32_t& value) const;
    TPdfError GetValueEx(int64_t& value) const;
    TPdfError GetValueEx(double& value) const;
    TPdfError GetValueEx(bool& value) const;
    TPdfError GetValueEx(CPdfName& value) const;
    TPdfError GetValueEx(CPdfByteString& value) const;
    TPdfError GetValueEx(CPdfStringBuffer& value) const;
    TPdfError GetValueEx(CPdfDateTime& value) const;
    TPdfError GetValueEx(CPdfObjectIdentifier& value) const;
    TPdfError GetValueEx(const CPdfArray*& value) const;
    TPdfError GetValueEx(const CPdfDictionary*& value) const;
    TPdfError GetValueEx(const CPdfObject*& value) const;

    /// A deep copy. References stay references.
    virtual TPdfError Clone(CPdfObjectPtr& result) const = 0;

    /// Appends the object in PDF syntax.
    virtual TPdfError Format(CPdfAsciiStringBuffer& out,
                             TPdfStringSyntax strings = TPdfStringSyntax::Literal) const = 0;

    /// Writes the object in PDF syntax to the engine's trace (core/trace.h), which shows it only while a sink is set.
    /// NoMemory when the text cannot be made.
    TPdfError Dump(TPdfStringSyntax strings = TPdfStringSyntax::Literal) const;

protected:
    explicit CPdfObject(TType type) : m_type(type) {}

    /// The subclasses keep theirs private too: only the last release ends an object, so none lives on the stack or
    /// inside another object, where a reference taken during a call would outlive it.
    virtual ~CPdfObject() = default;

    TType m_type;

private:
    mutable std::atomic<uint32_t> m_count = 1;
};

/// A name, string, number, boolean or reference.
class CPdfSimpleObject final : public CPdfObject {
public:
    using TPtr = CPdfAutoReleasePtr<CPdfSimpleObject>;

    /// Null when memory runs out, and for a real that is not finite. A name ends at its first zero byte.
    static TPtr Create(int32_t value);
    static TPtr Create(int64_t value);
    static TPtr Create(double value);
    static TPtr Create(std::same_as<bool> auto value) { return CreateBoolean(value); }
    static TPtr Create(CPdfName name);
    static TPtr Create(CPdfByteString bytes);
    static TPtr Create(std::u16string_view text);
    static TPtr Create(const CPdfDateTime& date);
    static TPtr Create(CPdfObjectIdentifier id) { return CreateReference(id); }
    static TPtr CreateReference(CPdfObjectIdentifier id);

    /// Turns the object into a name, a string or a reference; a failure leaves the old value.
    TPdfError SetValueEx(CPdfName name);
    TPdfError SetValueEx(CPdfByteString bytes);
    TPdfError SetValueEx(std::u16string_view text);
    TPdfError SetValueEx(const CPdfDateTime& date);
    void SetReference(CPdfObjectIdentifier id);

    TPdfError Clone(CPdfObjectPtr& result) const override;
    TPdfError Format(CPdfAsciiStringBuffer& out, TPdfStringSyntax strings = TPdfStringSyntax::Literal) const override;

private:
    friend class CPdfObject;

    ~CPdfSimpleObject() override = default;

    union TValue {
        int64_t integer = 0;
        double real;
        bool boolean;
        CPdfObjectIdentifier reference;
    };

    CPdfSimpleObject(TType type, TValue value) : CPdfObject(type), m_value(value) {}
    static TPtr Make(TType type, TValue value);
    static TPtr CreateBoolean(bool value);
    template <typename T>
    static TPtr CreateText(const T& value);
    TPdfError SetBytes(TType type, std::string_view bytes);

    TValue m_value;
    CPdfAsciiStringBuffer m_bytes;
};

/// The typed accessors that arrays (by index) and dictionaries (by key) share.
template <typename Container, typename Key>
class CPdfContainerAccess {
public:
    template <typename T>
    TPdfError GetValueEx(Key key, T& out) const
    {
        const CPdfObject* value = Stored(key);
        return value ? value->GetValueEx(out) : TPdfError::NotFound;
    }

    template <typename T>
    TPdfError GetValueEx(Key key, T& out, CPdfResolver& resolver) const
    {
        const CPdfObject* value = Stored(key);
        if constexpr (!std::same_as<T, CPdfObjectIdentifier>)
            PDF_TRY(resolver.Resolve(value));
        return value ? value->GetValueEx(out) : TPdfError::NotFound;
    }

    /// The value, or `fallback` when it cannot be had for whatever reason.
    template <typename T, typename... Resolver>
    T GetValueOr(Key key, T fallback, Resolver&... resolver) const
    {
        PdfIgnore(GetValueEx(key, fallback, resolver...));
        return fallback;
    }

protected:
    /// The object that stands for a value in a container.
    template <typename T>
    static TPdfError ToObject(const T& value, CPdfObjectPtr& object)
    {
        if constexpr (std::convertible_to<const T&, CPdfObject*>) {
            object = PdfRetain<CPdfObject>(value);
            return TPdfError::None;
        } else {
            object = CPdfSimpleObject::Create(value);
            return object ? TPdfError::None : TPdfError::NoMemory;
        }
    }

private:
    const CPdfObject* Stored(Key key) const { return static_cast<const Container*>(this)->Find(key); }
};

/// Iterates over its elements, which may be null.
class CPdfArray final : public CPdfObject, public CPdfContainerAccess<CPdfArray, size_t> {
public:
    static CPdfArrayPtr Create() { return PdfMake<CPdfArray>(); }

    /// An array of numbers, or null when memory runs out or one is not finite.
    static CPdfArrayPtr Create(std::span<const double> numbers);
    static CPdfArrayPtr Create(const CPdfRect& rect);

    CPdfArray() : CPdfObject(TType::Array) {}

    size_t Size() const { return m_elements.Size(); }
    const CPdfObjectPtr* begin() const { return m_elements.begin(); }
    const CPdfObjectPtr* end() const { return m_elements.end(); }

    /// The stored element; null for a null element and past the end.
    const CPdfObject* Find(size_t index) const { return index < Size() ? m_elements[index].Ptr() : nullptr; }
    CPdfObject* Find(size_t index) { return index < Size() ? m_elements[index].Ptr() : nullptr; }

    using CPdfContainerAccess::GetValueEx;

    /// Reads the leading elements as numbers, with the error of the first that is none. Further ones are ignored.
    /// A rectangle's corners are put in order. A rectangle or matrix is written only on success.
    TPdfError GetNumbers(std::span<double> numbers, CPdfResolver& resolver) const;
    TPdfError GetRect(CPdfRect& rect, CPdfResolver& resolver) const;
    TPdfError GetMatrix(CPdfMatrix& matrix, CPdfResolver& resolver) const;

    /// All the elements as numbers.
    TPdfError GetAllNumbers(CPdfVector<double>& numbers, CPdfResolver& resolver) const;

    template <typename T>
    TPdfError AddValueEx(const T& value)
    {
        return InsertValueEx(Size(), value);
    }

    /// An index equal to the size appends; a larger one is NotFound.
    template <typename T>
    TPdfError SetValueEx(size_t index, const T& value)
    {
        return index < Size() ? Replace(index, value) : InsertValueEx(index, value);
    }

    template <typename T>
    TPdfError InsertValueEx(size_t index, const T& value)
    {
        CPdfObjectPtr object;
        PDF_TRY(ToObject(value, object));
        return Insert(index, std::move(object));
    }

    /// NotFound past the end.
    TPdfError Remove(size_t index);
    void Clear() { m_elements.Clear(); }

    TPdfError Clone(CPdfArrayPtr& result) const;
    TPdfError Clone(CPdfObjectPtr& result) const override;
    TPdfError Format(CPdfAsciiStringBuffer& out, TPdfStringSyntax strings = TPdfStringSyntax::Literal) const override;

private:
    ~CPdfArray() override = default;

    template <typename T>
    TPdfError Replace(size_t index, const T& value)
    {
        CPdfObjectPtr object;
        PDF_TRY(ToObject(value, object));
        m_elements[index] = std::move(object);
        return TPdfError::None;
    }

    TPdfError Insert(size_t index, CPdfObjectPtr object);

    CPdfVector<CPdfObjectPtr> m_elements;
};

/// Iterates in the byte order of its keys: `for (const auto& [key, value] : dictionary)`. A value may be null.
class CPdfDictionary final : public CPdfObject, public CPdfContainerAccess<CPdfDictionary, std::string_view> {
public:
    struct TEntry {
        CPdfAsciiStringBuffer key;
        CPdfObjectPtr value;
    };

    static CPdfDictionaryPtr Create() { return PdfMake<CPdfDictionary>(); }

    CPdfDictionary() : CPdfObject(TType::Dictionary) {}

    size_t Size() const { return m_entries.Size(); }
    const TEntry* begin() const { return m_entries.begin(); }
    const TEntry* end() const { return m_entries.end(); }

    /// Empty past the end.
    std::string_view GetKey(size_t index) const { return index < Size() ? m_entries[index].key.View() : ""; }

    /// The stored value; null when the key is absent or its value is null.
    const CPdfObject* Find(std::string_view key) const;
    CPdfObject* Find(std::string_view key) { return const_cast<CPdfObject*>(std::as_const(*this).Find(key)); }

    using CPdfContainerAccess::GetValueEx;

    /// An entry that is an array of numbers; see CPdfArray::GetNumbers.
    TPdfError GetNumbers(std::string_view key, std::span<double> numbers, CPdfResolver& resolver) const;
    TPdfError GetRect(std::string_view key, CPdfRect& rect, CPdfResolver& resolver) const;
    TPdfError GetMatrix(std::string_view key, CPdfMatrix& matrix, CPdfResolver& resolver) const;
    TPdfError GetAllNumbers(std::string_view key, CPdfVector<double>& numbers, CPdfResolver& resolver) const;

    template <typename T>
    TPdfError SetValueEx(std::string_view key, const T& value)
    {
        CPdfObjectPtr object;
        PDF_TRY(ToObject(value, object));
        return Store(key, std::move(object));
    }

    /// Stores a deep copy of the value, which may be null.
    TPdfError SetCopy(std::string_view key, const CPdfObject* value);

    /// Takes all entries at once, in any order, in n log n. Of entries with one key the last counts.
    void SetEntries(CPdfVector<TEntry> entries);

    /// NotFound when the key is absent.
    TPdfError Remove(std::string_view key);

    TPdfError Clone(CPdfDictionaryPtr& result) const;
    TPdfError Clone(CPdfObjectPtr& result) const override;
    TPdfError Format(CPdfAsciiStringBuffer& out, TPdfStringSyntax strings = TPdfStringSyntax::Literal) const override;

private:
    ~CPdfDictionary() override = default;

    size_t LowerBound(std::string_view key) const;
    TPdfError Store(std::string_view key, CPdfObjectPtr value);

    CPdfVector<TEntry> m_entries;
};

inline const CPdfSimpleObject* CPdfObject::SimpleObject() const
{
    return IsSimple() ? static_cast<const CPdfSimpleObject*>(this) : nullptr;
}

inline const CPdfArray* CPdfObject::Array() const
{
    return m_type == TType::Array ? static_cast<const CPdfArray*>(this) : nullptr;
}

inline const CPdfDictionary* CPdfObject::Dictionary() const
{
    return m_type == TType::Dictionary ? static_cast<const CPdfDictionary*>(this) : nullptr;
}

inline CPdfSimpleObject* CPdfObject::SimpleObject()
{
    return const_cast<CPdfSimpleObject*>(std::as_const(*this).SimpleObject());
}

inline CPdfArray* CPdfObject::Array()
{
    return const_cast<CPdfArray*>(std::as_const(*this).Array());
}

inline CPdfDictionary* CPdfObject::Dictionary()
{
    return const_cast<CPdfDictionary*>(std::as_const(*this).Dictionary());
}

template <typename T>
TPdfError CPdfResolver::Load(CPdfObjectIdentifier id, T& result)
{
    const CPdfObject* value = nullptr;
    PDF_TRY(LoadValue(id, value));
    return value->GetValueEx(result);
}
