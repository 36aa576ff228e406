#pragma once

#include "core/error.h"

#include <atomic>
#include <concepts>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

/// An object shared by counting references. Interfaces derive from it virtually, so an object has one count.
class IPdfRefObject {
public:
    virtual void AddRef() const = 0;
    virtual void Release() const = 0;

protected:
    ~IPdfRefObject() = default;
};

/// The count behind IPdfRefObject. It starts at 1 and may change on any thread; the last release deletes the object.
class CPdfRefObjectBase : public virtual IPdfRefObject {
public:
    CPdfRefObjectBase(const CPdfRefObjectBase&) = delete;
    CPdfRefObjectBase& operator=(const CPdfRefObjectBase&) = delete;

    void AddRef() const final { m_count.fetch_add(1, std::memory_order_relaxed); }

    void Release() const final
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            Destroy();
    }

    /// For a registry that lists objects without owning them: false when the object is already being destroyed.
    bool TryAddRef() const;

protected:
    CPdfRefObjectBase() = default;
    virtual ~CPdfRefObjectBase() = default;

private:
    void Destroy() const;

    mutable std::atomic<int64_t> m_count = 1;
};

/// Owns one reference to a counted object, or nothing.
template <typename T>
class CPdfAutoReleasePtr {
public:
    CPdfAutoReleasePtr() = default;
    CPdfAutoReleasePtr(std::nullptr_t) {}

    /// Takes over the caller's reference. To share an object that somebody else owns, use PdfRetain.
    explicit CPdfAutoReleasePtr(T* object) : m_object(object) {}

    CPdfAutoReleasePtr(const CPdfAutoReleasePtr& other) : m_object(Retained(other.m_object)) {}
    CPdfAutoReleasePtr(CPdfAutoReleasePtr&& other) noexcept : m_object(other.Detach()) {}

    template <typename U>
    CPdfAutoReleasePtr(CPdfAutoReleasePtr<U> other) requires std::convertible_to<U*, T*> : m_object(other.Detach())
    {}

    ~CPdfAutoReleasePtr()
    {
        if (m_object)
            m_object->Release();
    }

    /// The old object is released last, because it may own `other`.
    CPdfAutoReleasePtr& operator=(CPdfAutoReleasePtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* Ptr() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    operator T*() const { return m_object; }

    /// Hands the reference to the caller.
    [[nodiscard]] T* Detach() { return std::exchange(m_object, nullptr); }

    static T* Retained(T* object)
    {
        if (object)
            object->AddRef();
        return object;
    }

private:
    T* m_object = nullptr;
};

/// A further reference to `object`, which may be null.
template <typename T>
CPdfAutoReleasePtr<T> PdfRetain(T* object)
{
    return CPdfAutoReleasePtr<T>(CPdfAutoReleasePtr<T>::Retained(object));
}

/// A new counted object, or null when memory runs out.
template <typename T, typename... Arguments>
CPdfAutoReleasePtr<T> PdfMake(Arguments&&... arguments)
{
    return CPdfAutoReleasePtr<T>(new (std::nothrow) T(std::forward<Arguments>(arguments)...));
}

/// A new object with one owner, or null when memory runs out.
template <typename T, typename... Arguments>
std::unique_ptr<T> PdfMakeUnique(Arguments&&... arguments)
{
    return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Arguments>(arguments)...));
}

/// Makes a new object in `result`, or answers NoMemory. `PdfCreate<Derived>(result, ...)` makes one of a subclass.
template <typename Derived = void, typename T, typename... Arguments>
TPdfError PdfCreate(CPdfAutoReleasePtr<T>& result, Arguments&&... arguments)
{
    result = PdfMake<std::conditional_t<std::is_void_v<Derived>, T, Derived>>(std::forward<Arguments>(arguments)...);
    return result ? TPdfError::None : TPdfError::NoMemory;
}

template <typename Derived = void, typename T, typename... Arguments>
TPdfError PdfCreate(std::unique_ptr<T>& result, Arguments&&... arguments)
{
    using TMade = std::conditional_t<std::is_void_v<Derived>, T, Derived>;
    result = PdfMakeUnique<TMade>(std::forward<Arguments>(arguments)...);
    return result ? TPdfError::None : TPdfError::NoMemory;
}

/// Makes a plain value (a vector, a string buffer, a map) a counted object.
template <typename T>
class CPdfRefObject final : public T, public CPdfRefObjectBase {
public:
    static CPdfAutoReleasePtr<CPdfRefObject> Create() { return PdfMake<CPdfRefObject>(); }
};
