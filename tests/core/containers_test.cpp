/*
 * Checks counted pointers, the block arena, the vector, number conversion and the memory file by
 * what callers can observe. Arena tests allocate through CTagged, whose operators hand each
 * request to CPdfBlockArena, so the same PdfMake call may be served from a block or from the heap.
 * Tags and counting patterns are written into the storage and read back later, so shared room or a
 * lost element shows up as a wrong value.
 */
#include "core/containers/block_arena.h"
#include "core/files/file_mem.h"
#include "core/numbers.h"
#include "core/strings/string_buffer.h"
#include "support/check.h"

#include <cmath>
#include <gmock/gmock.h>
#include <numeric>
#include <ranges>
#include <thread>

namespace {

using testing::ElementsAre;

template <typename T>
std::vector<T> Elements(const CPdfVector<T>& vector)
{
    return {vector.begin(), vector.end()};
}

// Counts its living instances in the caller's counter, which must outlive every link. Destroying a
// link also releases the one it owns through next.
struct CLink final : CPdfRefObjectBase {
    explicit CLink(int& liveCount) : live(++liveCount) {}
    ~CLink() override { --live; }

    int& live;
    CPdfAutoReleasePtr<CLink> next;
};

TEST(AutoReleasePtr, TakesAPointerThatItsOwnObjectHolds)
{
    int live = 0;
    auto head = PdfMake<CLink>(live);
    head->next = PdfMake<CLink>(live);
    // The source pointer lies inside the object that this assignment releases. The new target must
    // be held before the old one goes, or the first link's end would take the second with it and
    // leave live at 0.
    head = head->next;
    EXPECT_EQ(live, 1);
    head = head->next;
    EXPECT_EQ(live, 0);
}

/// Counted objects of several sizes, carved while an arena is in use.
struct CTagged : CPdfRefObjectBase {
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return CPdfBlockArena::Allocate(size); }
    // The base destructor is virtual, so size is that of the whole CPayload being deleted, not of
    // CTagged, and matches what operator new was asked for.
    static void operator delete(void* object, size_t size) noexcept { CPdfBlockArena::Free(object, size); }

    size_t tag = 0;
};

template <size_t Size>
struct CPayload final : CTagged {
    uint8_t bytes[Size] = {};
};

CPdfAutoReleasePtr<CTagged> MakeTagged(size_t tag)
{
    // Small ones are carved, the largest comes from the heap.
    CPdfAutoReleasePtr<CTagged> object;
    switch (tag % 3) {
    case 0: object = PdfMake<CPayload<1>>(); break;
    case 1: object = PdfMake<CPayload<200>>(); break;
    default: object = PdfMake<CPayload<5000>>();
    }
    // Allocation can yield null, which is passed on for the caller to test.
    if (object)
        object->tag = tag;
    return object;
}

TEST(BlockArena, ObjectsOutliveTheirArenaAndEndOnAnyThread)
{
    CPdfVector<CPdfAutoReleasePtr<CTagged>> kept;
    {
        CPdfBlockArena arena;
        // Declared after the arena, so carving ends before the arena does.
        const CPdfBlockArena::CUse carving(arena);
        for (size_t i = 0; i < 6000; ++i) {
            CPdfAutoReleasePtr<CTagged> object = MakeTagged(i);
            ASSERT_TRUE(object);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(object.Ptr()) % alignof(std::max_align_t), 0u);
            // Since 4 and 3 share no factor, the kept tags 0, 4, 8 and so on go through all three
            // sizes: 1500 objects, 500 of each.
            if (i % 4 == 0) {
                ASSERT_OK(kept.Add(std::move(object)));  // The others end at once, while the arena carves.
            }
        }
    }
    ASSERT_TRUE(MakeTagged(0));  // From the heap, with no arena in use.
    for (size_t i = 0; i < kept.Size(); ++i)
        EXPECT_EQ(kept[i]->tag, 4 * i);  // No two objects shared room.
    // The arena is gone by now, so its blocks must last until their final object is freed, here on
    // a thread that never used the arena. The join comes before kept itself is destroyed.
    std::thread([&] { kept.Clear(); }).join();
}

TEST(BlockArena, RefusesToCarvePastItsLimit)
{
    // Outlives the arena below, so these objects too are freed after it has ended.
    CPdfVector<CPdfAutoReleasePtr<CTagged>> kept;
    CPdfBlockArena arena;
    arena.SetLimit(64 * 1024);
    const CPdfBlockArena::CUse carving(arena);
    size_t carved = 0;
    // Past the limit PdfMake gives null, which ends the loop. An object takes at least 208 bytes
    // with its tag, so 65536 bytes hold at most 315.
    while (CPdfAutoReleasePtr<CTagged> object = PdfMake<CPayload<200>>()) {
        ASSERT_OK(kept.Add(std::move(object)));
        // Ends the test if the limit is never enforced, where the loop would otherwise run on.
        ASSERT_LT(++carved, 1000u);
    }
    EXPECT_TRUE(arena.PassedLimit());
    EXPECT_GT(carved, 200u);                 // Two blocks' worth,
    EXPECT_LT(carved, 400u);                 // and no more.
    EXPECT_TRUE(PdfMake<CPayload<5000>>());  // A large object comes from the heap, as ever.
}

TEST(Vector, RefusesSizesThatOverflowAndStaysWhole)
{
    CPdfVector<uint64_t> vector;
    EXPECT_EQ(vector.SetSize(SIZE_MAX / 4), TPdfError::NoMemory);
    ASSERT_OK(vector.Add(7));
    // With 8-byte elements and a 64-bit size_t, the byte counts wrap: SIZE_MAX / 8 + 2 elements
    // come to 8 bytes, just what the one element needs, and SIZE_MAX / 2 + 1 to 0. Checking the
    // product alone would accept both.
    for (const size_t size : {SIZE_MAX, SIZE_MAX / 8 + 2, SIZE_MAX / 2 + 1})
        EXPECT_EQ(vector.SetSize(size), TPdfError::NoMemory) << size;
    EXPECT_THAT(Elements(vector), ElementsAre(7));
}

TEST(Vector, KeepsItsElementsFromTheHeapToEverLargerMappings)
{
    // The starting sizes are 4000 bytes, 1.2 MB, and 4 bytes more than 2 MiB; each vector then
    // grows to 12 MB.
    for (const size_t first : {1000, 300'000, 524'289}) {
        CPdfVector<uint32_t> vector;
        ASSERT_OK(vector.SetSize(first));
        // SetSize must zero new elements, also where they are plain integers.
        EXPECT_EQ(size_t(std::ranges::count(vector, 0)), first);
        std::iota(vector.begin(), vector.end(), 0);
        for (uint32_t i = first; i < 3'000'000; ++i)
            ASSERT_OK(vector.Add(i));
        EXPECT_TRUE(std::ranges::equal(vector, std::views::iota(0u, 3'000'000u)));
    }
}

TEST(Vector, EditsFromItsOwnElementsWhileItGrows)
{
    CPdfVector<std::string> vector;
    for (const char* text : {"a", "b", "c"})
        ASSERT_OK(vector.Add(text));
    // Source and target are the same storage, which growth may move, so the vector has to cope
    // with a source that its own reallocation would leave dangling.
    ASSERT_OK(vector.Append(vector));
    ASSERT_OK(vector.Insert(1, std::span<const std::string>(vector)));
    // After the insertion the elements are a a b c a b c b c a b c, and the four from index 5 are
    // b c b c.
    ASSERT_OK(vector.Set(std::span(vector).subspan(5, 4)));
    EXPECT_THAT(Elements(vector), ElementsAre("b", "c", "b", "c"));
    EXPECT_EQ(vector.Insert(5, "x"), TPdfError::InvalidArgument);
    // A count past the end is cut to the elements there are, here three.
    EXPECT_TRUE(vector.Remove(1, 100));
    EXPECT_THAT(Elements(vector), ElementsAre("b"));
}

TEST(Vector, HoldsWhatItWasSizedForAndGivesBackTheRest)
{
    struct TLarge {
        char bytes[192];
    };
    CPdfVector<TLarge> sized;
    ASSERT_OK(sized.SetSize(3));
    EXPECT_EQ(sized.Capacity(), 3u);

    // From the heap, from a mapping to the heap, and from a mapping to a smaller one.
    for (const auto& [room, size] :
         {std::pair<size_t, size_t>{0, 5}, {2'000'000, 1000}, {8'000'000, 3'000'000}, {9, 0}}) {
        CPdfByteVector bytes;
        ASSERT_OK(bytes.Reserve(room));
        // The period 251 does not divide a page: a block misplaced by 4096 bytes would be off by
        // 80 and show.
        for (size_t i = 0; i < size; ++i)
            ASSERT_OK(bytes.Add(uint8_t(i % 251)));
        bytes.Compact();
        EXPECT_EQ(bytes.Capacity(), size) << room;
        EXPECT_TRUE(std::ranges::equal(bytes, std::views::iota(size_t(0), size) |
                                                  std::views::transform([](size_t i) { return uint8_t(i % 251); })))
            << room;
        // Capacity now equals size, so this must grow again, even from the empty vector of the
        // last case.
        ASSERT_OK(bytes.Add(1));
    }
}

TEST(Numbers, SaturateAndDetectOverflow)
{
    EXPECT_EQ(PdfSaturate(1e300), INT32_MAX);
    EXPECT_EQ(PdfSaturate(-2.9), -2);
    EXPECT_EQ(PdfSaturate(std::nan("")), 0);
    // 2^63 is one more than INT64_MAX, yet INT64_MAX itself rounds to 2^63 as a double, so a plain
    // "greater than" test would miss it.
    EXPECT_EQ(PdfSaturate<int64_t>(0x1p63), INT64_MAX);
    EXPECT_EQ(PdfSaturate<uint8_t>(-5), 0);
    uint32_t product = 0;
    // The product is 2^32, one more than uint32_t holds; the next one is negative.
    EXPECT_FALSE(PdfCheckedMultiply(product, 65536, 65536));
    EXPECT_FALSE(PdfCheckedMultiply(product, 2, -1));
}

TEST(FileMem, DuplicatesShareBytesButNotPositions)
{
    const auto file = CPdfFileMem::Create();
    CPdfFilePtr duplicate;
    ASSERT_OK(file->Duplicate(CPdfFile::TFlags::Read, duplicate));
    // Writes 2 + 1 + 1500 = 1503 bytes, with a zero byte among them, so the position 1504 below
    // lies past the end.
    ASSERT_OK(file->Printf("%s%c%1500d", "ab", 0, 1));
    EXPECT_EQ(file->Seek(1504), TPdfError::NotFound);

    uint8_t bytes[2000];
    size_t count = 0;
    // The duplicate was made while the file was empty. It sees the later bytes and starts at 0,
    // though the original's position has moved on.
    ASSERT_OK(duplicate->Read(bytes, count));
    EXPECT_EQ(AsText({bytes, count}), std::string("ab\0", 3) + std::string(1499, ' ') + "1");
}

}  // namespace
