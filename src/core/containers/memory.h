#pragma once

// The memory of vectors. The first touch of a page costs more than filling it, so large blocks are mapped by
// themselves, in huge pages where the system has them; the others come from the heap.
// A block is null or was answered here, and its size is the one it was asked for with. Null means no memory.

#include <cstddef>

/// Leaves the zeroing to the system, which spends no memory on pages that are never written.
void* PdfAllocateZeroed(size_t size);

/// Answers a block of `newSize` bytes, no fewer than `size`, that begins with those of `block` and replaces it.
/// After a failure `block` is as it was.
void* PdfGrowBlock(void* block, size_t size, size_t newSize);

/// Answers a block of `newSize` bytes, fewer than `size` and more than none, that begins with those of `block` and
/// replaces it. After a failure `block` is as it was.
void* PdfShrinkBlock(void* block, size_t size, size_t newSize);

void PdfFreeBlock(void* block, size_t size);
