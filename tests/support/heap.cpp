/*
 * Adds separately mapped blocks to malloc's arena bytes in use, which leave them out.
 */
#include "support/heap.h"

#include <malloc.h>

size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
