#pragma once

#include "core/containers/vector.h"

#include <cstdint>
#include <new>

/// A CPdfVector that holds up to `N` elements in place and only then takes a block of its own: for the small parts of
/// a model, made by the hundred thousand, that nearly always keep one or two. Its interface is CPdfVector's; a failed
/// operation leaves it as it was, and it refuses, with NoMemory, to grow past UINT32_MAX elements. Moving it moves
/// the elements held in place, so pointers into it do not survive a move. Like any value, it belongs to the thread
/// that uses it.
template <typename T, size_t N>
class CPdfSmallVector {
    static_assert(N > 0 && N < UINT32_MAX);

public:
    CPdfSmallVector() = default;

    CPdfSmallVector(CPdfSmallVector&& other) noexcept { TakeFrom(other); }

    CPdfSmallVector& operator=(CPdfSmallVector&& other) noexcept
    {
        CPdfSmallVector taken(std::move(other));  // `other` may be owned by an element of this vector.
        Release();
        TakeFrom(taken);
        return *this;
    }

    ~CPdfSmallVector() { Release(); }

    size_t Size() const { return m_size; }
    size_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_size == 0; }

    T* Data() { return IsInPlace() ? InPlace() : m_block; }
    const T* Data() const { return IsInPlace() ? InPlace() : m_block; }
    T& operator[](size_t position) { return Data()[position]; }
    const T& operator[](size_t position) const { return Data()[position]; }
    T& Last() { return Data()[m_size - 1]; }
    const T& Last() const { return Data()[m_size - 1]; }

    T* begin() { return Data(); }
    T* end() { return Data() + m_size; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + m_size; }

    TPdfError Reserve(size_t capacity) { return capacity <= m_capacity ? TPdfError::None : Grow(capacity); }

    /// New elements are value-initialised: zero, for numbers.
    TPdfError SetSize(size_t size)
    {
        PDF_TRY(Reserve(size));
        if (size > m_size)
            std::uninitialized_value_construct(end(), Data() + size);
        Truncate(size);
        m_size = uint32_t(size);
        return TPdfError::None;
    }

    TPdfError SetSizeUninitialized(size_t size)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        PDF_TRY(Reserve(size));
        m_size = uint32_t(size);
        return TPdfError::None;
    }

    TPdfError Add(T value)
    {
        if (m_size == m_capacity)
            PDF_TRY(Grow(size_t(m_size) + 1));
        std::construct_at(end(), std::move(value));
        ++m_size;
        return TPdfError::None;
    }

    /// Appends copies of `values`, which may lie in this vector.
    TPdfError Append(std::span<const T> values)
    {
        const T* source = values.data();
        if (values.size() > size_t(m_capacity - m_size)) {
            const size_t offset = Holds(source) ? size_t(source - Data()) : SIZE_MAX;
            PDF_TRY(Grow(m_size + values.size()));
            source = offset == SIZE_MAX ? source : Data() + offset;
        }
        std::uninitialized_copy_n(source, values.size(), end());
        m_size += uint32_t(values.size());
        return TPdfError::None;
    }

    /// Replaces the elements by copies of `values`, which may lie in this vector: the copies go after the elements,
    /// which then go. The vector is small, so holding both for a moment costs little.
    TPdfError Set(std::span<const T> values)
    {
        const size_t size = m_size;
        PDF_TRY(Append(values));
        Remove(0, size);
        return TPdfError::None;
    }

    /// InvalidArgument for a position beyond the end.
    TPdfError Insert(size_t position, T value)
    {
        if (position > m_size)
            return TPdfError::InvalidArgument;
        PDF_TRY(Add(std::move(value)));
        std::rotate(begin() + position, end() - 1, end());
        return TPdfError::None;
    }

    TPdfError Insert(size_t position, std::span<const T> values)
    {
        if (position > m_size)
            return TPdfError::InvalidArgument;
        PDF_TRY(Append(values));
        std::rotate(begin() + position, end() - values.size(), end());
        return TPdfError::None;
    }

    /// Removes [from, to), with `to` limited to the size. False when that range is empty.
    bool Remove(size_t from, size_t to)
    {
        to = std::min<size_t>(to, m_size);
        if (from >= to)
            return false;
        std::move(begin() + to, end(), begin() + from);
        Truncate(m_size - (to - from));
        return true;
    }

    void RemoveLast() { std::destroy_at(Data() + --m_size); }

    void Truncate(size_t size)
    {
        if (size < m_size)
            std::destroy(Data() + size, Data() + std::exchange(m_size, uint32_t(size)));
    }

    /// Keeps the room for reuse; assign `{}` to free a block.
    void Clear() { Truncate(0); }

    /// Gives back the room beyond the size: into place, when the elements fit there.
    void Compact() requires std::is_trivially_copyable_v<T>
    {
        if (IsInPlace() || m_size == m_capacity)
            return;
        if (m_size <= N) {
            T* const block = m_block;
            std::memcpy(static_cast<void*>(InPlace()), block, m_size * sizeof(T));
            PdfFreeBlock(block, BlockSize());
            m_capacity = N;
        } else if (void* const data = PdfShrinkBlock(m_block, BlockSize(), m_size * sizeof(T))) {
            m_block = static_cast<T*>(data);
            m_capacity = m_size;
        }
    }

private:
    bool IsInPlace() const { return m_capacity == N; }
    T* InPlace() { return std::launder(reinterpret_cast<T*>(m_inPlace)); }
    const T* InPlace() const { return std::launder(reinterpret_cast<const T*>(m_inPlace)); }
    size_t BlockSize() const { return size_t(m_capacity) * sizeof(T); }

    bool Holds(const T* element) const
    {
        return reinterpret_cast<uintptr_t>(element) - reinterpret_cast<uintptr_t>(Data()) < m_size * sizeof(T);
    }

    /// Elements leave their place for a block of at least twice the room, and a block at least doubles, as
    /// CPdfVector's does.
    [[gnu::noinline]] TPdfError Grow(size_t needed)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        const size_t capacity = std::max(needed, 2 * size_t(m_capacity));
        if (capacity > UINT32_MAX || capacity > PTRDIFF_MAX / sizeof(T))
            return TPdfError::NoMemory;
        constexpr bool kMovesBitwise = std::is_trivially_copyable_v<T>;
        void* const reused = kMovesBitwise && !IsInPlace() ? m_block : nullptr;
        T* const data = static_cast<T*>(PdfGrowBlock(reused, reused ? BlockSize() : 0, capacity * sizeof(T)));
        if (!data)
            return TPdfError::NoMemory;
        if (!reused) {
            std::uninitialized_move_n(Data(), m_size, data);
            std::destroy_n(Data(), m_size);
            if (!IsInPlace())
                PdfFreeBlock(m_block, BlockSize());
        }
        m_block = data;  // Only now: the block's pointer shares the room of the elements held in place.
        m_capacity = uint32_t(capacity);
        return TPdfError::None;
    }

    void TakeFrom(CPdfSmallVector& other) noexcept
    {
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, uint32_t(N));
        if (!IsInPlace()) {
            m_block = other.m_block;
            return;
        }
        std::uninitialized_move_n(other.InPlace(), m_size, InPlace());
        std::destroy_n(other.InPlace(), m_size);
    }

    void Release() noexcept
    {
        std::destroy_n(Data(), m_size);
        if (!IsInPlace())
            PdfFreeBlock(m_block, BlockSize());
        m_size = 0;
        m_capacity = N;
    }

    uint32_t m_size = 0;
    uint32_t m_capacity = N;  ///< N while the elements are held in place; a block always holds more.
    union {
        T* m_block;
        alignas(T) unsigned char m_inPlace[N * sizeof(T)];
    };
};
