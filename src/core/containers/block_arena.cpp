/*
 * Carves small objects from 32 KiB blocks by advancing an offset, and frees a block when its count
 * falls to zero. Allocate finds the arena through a thread-local pointer that CUse sets and
 * restores, asks RoomFor for a block, and writes that block's address in front of the object. Free
 * reads the address back, so it needs neither the arena nor the thread that allocated.
 */
#include "core/containers/block_arena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PDF_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define PDF_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define PDF_POISON(address, size) ((void)(address), (void)(size))
#define PDF_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

// Every object is preceded by its block, null for one from the heap, so that Free needs nothing else.
constexpr size_t kHeader = alignof(std::max_align_t);
constexpr size_t kBlockSize = 32 * 1024;
// 2048 bytes, so a carved object with its header fits any fresh block, and RoomFor need not check
// a new one.
constexpr size_t kLargestCarved = kBlockSize / 16;

thread_local CPdfBlockArena* t_arena = nullptr;

constexpr size_t RoundUp(size_t size)
{
    return (size + kHeader - 1) / kHeader * kHeader;
}

}  // namespace

struct CPdfBlockArena::TBlock {
    /// One for each live object, and one for the arena while it carves from the block.
    std::atomic<int64_t> count = 1;
    size_t used = RoundUp(sizeof(TBlock));

    std::byte* Bytes() { return reinterpret_cast<std::byte*>(this); }

    void Release()
    {
        // Acquire and release order the other threads' last writes to their objects before the
        // block is freed.
        if (count.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        PDF_UNPOISON(Bytes(), kBlockSize);
        this->~TBlock();
        std::free(this);
    }
};

CPdfBlockArena::~CPdfBlockArena()
{
    if (m_block)
        m_block->Release();
}

CPdfBlockArena::CUse::CUse(CPdfBlockArena& arena) : m_previous(std::exchange(t_arena, &arena)) {}

CPdfBlockArena::CUse::~CUse()
{
    t_arena = m_previous;
}

CPdfBlockArena::TBlock* CPdfBlockArena::RoomFor(size_t length)
{
    if (m_block && m_block->used + length <= kBlockSize)
        return m_block;
    // The sum never falls, even when blocks are freed: with a limit of 100000, three blocks make
    // 98304 and a fourth is refused.
    if (m_blockBytes + kBlockSize > m_limit) {
        m_passedLimit = true;
        return nullptr;
    }
    void* memory = std::malloc(kBlockSize);
    if (!memory)
        return nullptr;
    TBlock* const block = new (memory) TBlock;
    PDF_POISON(block->Bytes() + block->used, kBlockSize - block->used);
    // Drops only the arena's own count; the old block goes now if none of its objects is left.
    if (m_block)
        m_block->Release();
    m_block = block;
    m_blockBytes += kBlockSize;
    return block;
}

void* CPdfBlockArena::Allocate(size_t size) noexcept
{
    // Keeps the rounding and the added header from wrapping around to a small length.
    if (size > SIZE_MAX - 2 * kHeader)
        return nullptr;
    const size_t length = kHeader + RoundUp(std::max<size_t>(size, 1));
    if (size > kLargestCarved || !t_arena) {
        auto* const memory = static_cast<std::byte*>(std::malloc(length));
        if (!memory)
            return nullptr;
        *reinterpret_cast<TBlock**>(memory) = nullptr;
        return memory + kHeader;
    }
    TBlock* const block = t_arena->RoomFor(length);
    if (!block)
        return nullptr;
    std::byte* const memory = block->Bytes() + block->used;
    block->used += length;
    // Relaxed is enough: the arena's own count keeps the block alive meanwhile.
    block->count.fetch_add(1, std::memory_order_relaxed);
    PDF_UNPOISON(memory, length);
    *reinterpret_cast<TBlock**>(memory) = block;
    return memory + kHeader;
}

void CPdfBlockArena::Free(void* object, size_t size) noexcept
{
    if (!object)
        return;
    std::byte* const memory = static_cast<std::byte*>(object) - kHeader;
    TBlock* const block = *reinterpret_cast<TBlock**>(memory);
    if (!block) {
        std::free(memory);
        return;
    }
    // The room is not reused; poisoned, a use after the release is still caught by the address sanitizer.
    PDF_POISON(memory, kHeader + RoundUp(std::max<size_t>(size, 1)));
    block->Release();
}
