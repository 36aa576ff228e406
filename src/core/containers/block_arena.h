#pragma once

// Small counted objects that are made together, such as the nodes of a tree read from one file, carved from shared
// blocks instead of one heap allocation each: making them costs a bump, releasing them a count, and a tree's
// objects lie side by side.
//
// A class takes part by forwarding its operator new and its sized operator delete to Allocate and Free. While an arena
// is in use on a thread (CUse), that thread's objects of such classes are carved from it; any other object of theirs
// comes from the heap. Each carved object holds a count on its block, so a block lives as long as any object carved
// from it, whatever becomes of the arena and whichever thread releases the object. A carved object's room is never
// reused: the block is freed with its last object. An arena is used by the thread that made it.

#include <cstddef>
#include <cstdint>

class CPdfBlockArena {
public:
    CPdfBlockArena() = default;
    CPdfBlockArena(const CPdfBlockArena&) = delete;
    CPdfBlockArena& operator=(const CPdfBlockArena&) = delete;
    /// Gives up the block being carved; objects carved from it keep it.
    ~CPdfBlockArena();

    /// The arena takes no further block once its blocks would pass this many bytes: what would be carved from the
    /// next one is then refused as a lack of memory, which bounds a tree that a hostile file makes.
    void SetLimit(size_t bytes) { m_limit = bytes; }
    /// Whether a block was refused for the limit.
    bool PassedLimit() const { return m_passedLimit; }

    /// The objects that this thread makes carve from the arena until the end of the scope.
    class CUse {
    public:
        explicit CUse(CPdfBlockArena& arena);
        CUse(const CUse&) = delete;
        CUse& operator=(const CUse&) = delete;
        ~CUse();

    private:
        CPdfBlockArena* m_previous;
    };

    /// Room for an object of any alignment, carved from the thread's arena or, without one or for a large object,
    /// taken from the heap. Null when memory runs out.
    static void* Allocate(size_t size) noexcept;
    /// Ends the room of an object of that size that Allocate answered; null is ignored.
    static void Free(void* object, size_t size) noexcept;

private:
    struct TBlock;
    TBlock* RoomFor(size_t length);

    TBlock* m_block = nullptr;
    size_t m_blockBytes = 0;
    size_t m_limit = SIZE_MAX;
    bool m_passedLimit = false;
};
