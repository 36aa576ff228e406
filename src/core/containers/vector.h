#pragma once

#include "core/containers/memory.h"
#include "core/error.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

/// A growable array that reports NoMemory in place of throwing; a failed operation leaves it as it was.
/// It moves but does not copy: use Set. Indexes are not checked.
template <typename T>
class CPdfVector {
public:
    CPdfVector() = default;

    CPdfVector(CPdfVector&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {}

    CPdfVector& operator=(CPdfVector&& other) noexcept
    {
        CPdfVector taken(std::move(other));
        std::swap(m_data, taken.m_data);
        std::swap(m_size, taken.m_size);
        std::swap(m_capacity, taken.m_capacity);
        return *this;
    }

    ~CPdfVector()
    {
        std::destroy_n(m_data, m_size);
        if (m_data)
            PdfFreeBlock(m_data, BlockSize());
    }

    size_t Size() const { return m_size; }
    size_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_size == 0; }

    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](size_t position) { return m_data[position]; }
    const T& operator[](size_t position) const { return m_data[position]; }
    T& Last() { return m_data[m_size - 1]; }
    const T& Last() const { return m_data[m_size - 1]; }

    // With these the vector is a contiguous range, and converts to std::span.
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

    /// Makes room for `capacity` elements. Growth at least doubles, so repeated calls are cheap; the first takes what
    /// it is asked for, since a vector sized once is often kept long.
    TPdfError Reserve(size_t capacity) { return capacity <= m_capacity ? TPdfError::None : Grow(capacity, 0); }

    /// New elements are value-initialised: zero, for numbers.
    TPdfError SetSize(size_t size)
    {
        if constexpr (std::is_arithmetic_v<T>) {
            if (!m_data && size > kSeedCapacity)
                return AllocateZeroed(size);
        }
        PDF_TRY(Reserve(size));
        if (size > m_size)
            std::uninitialized_value_construct(end(), m_data + size);
        Truncate(size);
        m_size = size;
        return TPdfError::None;
    }

    /// For a buffer that the caller fills at once.
    TPdfError SetSizeUninitialized(size_t size)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        PDF_TRY(Reserve(size));
        m_size = size;
        return TPdfError::None;
    }

    TPdfError Add(T value)
    {
        if (m_size == m_capacity)
            PDF_TRY(Grow(m_size + 1, kSeedCapacity));
        std::construct_at(end(), std::move(value));
        ++m_size;
        return TPdfError::None;
    }

    /// Appends copies of `values`, which may lie in this vector.
    TPdfError Append(std::span<const T> values)
    {
        const T* source = values.data();
        if (values.size() > m_capacity - m_size) {
            const bool isOwn = Holds(source);
            const size_t offset = isOwn ? source - m_data : 0;
            PDF_TRY(Grow(m_size + values.size(), kSeedCapacity));
            source = isOwn ? m_data + offset : source;
        }
        std::uninitialized_copy_n(source, values.size(), end());
        m_size += values.size();
        return TPdfError::None;
    }

    /// Replaces the elements by copies of `values`, which may lie in this vector.
    TPdfError Set(std::span<const T> values)
    {
        if (Holds(values.data())) {
            const size_t offset = values.data() - m_data;
            Truncate(offset + values.size());
            Remove(0, offset);
            return TPdfError::None;
        }
        PDF_TRY(Reserve(values.size()));
        Clear();
        return Append(values);
    }

    /// InvalidArgument for a position beyond the end.
    TPdfError Insert(size_t position, T value)
    {
        if (position > m_size)
            return TPdfError::InvalidArgument;
        PDF_TRY(Add(std::move(value)));
        T added = std::move(Last());
        std::move_backward(m_data + position, end() - 1, end());
        m_data[position] = std::move(added);
        return TPdfError::None;
    }

    TPdfError Insert(size_t position, std::span<const T> values)
    {
        if (position > m_size)
            return TPdfError::InvalidArgument;
        PDF_TRY(Append(values));
        std::rotate(m_data + position, end() - values.size(), end());
        return TPdfError::None;
    }

    /// Removes [from, to), with `to` limited to the size. False when that range is empty.
    bool Remove(size_t from, size_t to)
    {
        to = std::min(to, m_size);
        if (from >= to)
            return false;
        std::move(m_data + to, end(), m_data + from);
        Truncate(m_size - (to - from));
        return true;
    }

    void RemoveLast() { std::destroy_at(m_data + --m_size); }

    /// Drops the elements from `size` on, if there are any.
    void Truncate(size_t size)
    {
        if (size < m_size)
            std::destroy(m_data + size, m_data + std::exchange(m_size, size));
    }

    /// Keeps the buffer for reuse; assign `{}` to free it.
    void Clear() { Truncate(0); }

    /// Gives back the room beyond the size, for a vector that is kept long after it is filled. It stays as it is when
    /// the system has no smaller block to give.
    void Compact() requires std::is_trivially_copyable_v<T>
    {
        if (m_size == m_capacity)
            return;
        if (m_size == 0) {
            *this = {};
        } else if (void* const data = PdfShrinkBlock(m_data, BlockSize(), m_size * sizeof(T))) {
            m_data = static_cast<T*>(data);
            m_capacity = m_size;
        }
    }

private:
    /// What the first element added makes room for: ten small values, fewer large ones, since models that hold a
    /// vector in each of many small parts mostly keep one or two elements in it. 24 bytes are what the allocator's
    /// smallest block holds.
    static constexpr size_t kSeedCapacity = std::clamp<size_t>(24 / sizeof(T), 1, 10);

    size_t BlockSize() const { return m_capacity * sizeof(T); }

    bool Holds(const T* element) const
    {
        return reinterpret_cast<uintptr_t>(element) - reinterpret_cast<uintptr_t>(m_data) < m_size * sizeof(T);
    }

    TPdfError AllocateZeroed(size_t size)
    {
        if (size > PTRDIFF_MAX / sizeof(T))
            return TPdfError::NoMemory;
        m_data = static_cast<T*>(PdfAllocateZeroed(size * sizeof(T)));
        if (!m_data)
            return TPdfError::NoMemory;
        m_size = m_capacity = size;
        return TPdfError::None;
    }

    /// A vector that grows by a few elements at a time starts with `least`.
    [[gnu::noinline]] TPdfError Grow(size_t needed, size_t least)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        const size_t capacity = std::max({needed, 2 * m_capacity, least});
        if (capacity > PTRDIFF_MAX / sizeof(T))
            return TPdfError::NoMemory;
        constexpr bool kMovesBitwise = std::is_trivially_copyable_v<T>;
        void* const reused = kMovesBitwise ? m_data : nullptr;
        T* const data = static_cast<T*>(PdfGrowBlock(reused, reused ? BlockSize() : 0, capacity * sizeof(T)));
        if (!data)
            return TPdfError::NoMemory;
        if constexpr (!kMovesBitwise) {
            std::uninitialized_move_n(m_data, m_size, data);
            std::destroy_n(m_data, m_size);
            PdfFreeBlock(m_data, BlockSize());
        }
        m_data = data;
        m_capacity = capacity;
        return TPdfError::None;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

/// Binary data is bytes; PDF syntax, names and strings are 8-bit text. AsBytes and AsText view one as the other.
using TPdfBytes = std::span<const uint8_t>;
using CPdfByteVector = CPdfVector<uint8_t>;

inline TPdfBytes AsBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(TPdfBytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
