#include "core/containers/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kHugePage = 2 << 20;

/// The end of a block that comes in small pages. A huge page for less would hold more memory that is never touched
/// than the faults that it saves are worth.
constexpr size_t kSmallTail = kHugePage / 2;

bool IsMapped([[maybe_unused]] size_t size)
{
#ifdef OVPDF_SANITIZED
    return false;  // The sanitizers watch only the heap.
#else
    return size >= kHugePage / 2;
#endif
}

size_t RoundUp(size_t size, size_t unit)
{
    return (size + unit - 1) / unit * unit;
}

size_t MappedSize(size_t size)
{
    return RoundUp(size, size % kHugePage <= kSmallTail ? kSmallTail : kHugePage);
}

/// A huge page must lie at a multiple of its size, so this maps one too many and cuts off both ends.
void* Map(size_t size)
{
    const size_t length = MappedSize(size);
    void* const mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto address = reinterpret_cast<uintptr_t>(mapped);
    const size_t lead = RoundUp(address, kHugePage) - address;
    char* const block = static_cast<char*>(mapped) + lead;
    if (lead > 0)
        munmap(mapped, lead);
    munmap(block + length, kHugePage - lead);
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

}  // namespace

void* PdfAllocateZeroed(size_t size)
{
    return IsMapped(size) ? Map(size) : std::calloc(size, 1);
}

void* PdfGrowBlock(void* block, size_t size, size_t newSize)
{
    if (!IsMapped(newSize))
        return std::realloc(block, newSize);
    void* const grown = Map(newSize);
    if (!grown || !block)
        return grown;

    if (!IsMapped(size)) {
        std::memcpy(grown, block, size);
        std::free(block);
    } else if (mremap(block, MappedSize(size), MappedSize(newSize), MREMAP_MAYMOVE | MREMAP_FIXED, grown) != grown) {
        // The system may have unmapped the target already, and another thread taken its place: it is left alone.
        return nullptr;
    }
    return grown;
}

void* PdfShrinkBlock(void* block, size_t size, size_t newSize)
{
    if (!IsMapped(size))
        return std::realloc(block, newSize);
    if (IsMapped(newSize)) {
        const size_t kept = MappedSize(newSize);
        if (kept < MappedSize(size))
            munmap(static_cast<char*>(block) + kept, MappedSize(size) - kept);
        return block;
    }
    void* const copy = std::malloc(newSize);
    if (copy) {
        std::memcpy(copy, block, newSize);
        munmap(block, MappedSize(size));
    }
    return copy;
}

void PdfFreeBlock(void* block, size_t size)
{
    if (IsMapped(size))
        munmap(block, MappedSize(size));
    else
        std::free(block);
}
