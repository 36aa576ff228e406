/*
 * Drives CPdfSmallVector past the count it holds in place and back, and compares its content with
 * what is expected. Random edits on integers and strings run beside a std::vector that takes the
 * same edits. Counted objects then show that moves and removals release what they hold in time,
 * and a last test fixes capacities and refusals.
 */
#include "core/containers/small_vector.h"
#include "core/ref.h"
#include "support/check.h"

#include <gmock/gmock.h>
#include <random>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

template <typename T, size_t N>
std::vector<T> Elements(const CPdfSmallVector<T, N>& vector)
{
    return {vector.begin(), vector.end()};
}

// Held in place it costs what a CPdfVector costs, or little more, and no block of its own.
static_assert(sizeof(CPdfSmallVector<void*, 1>) == 16);
static_assert(sizeof(CPdfSmallVector<char16_t, 8>) == 24);

/// Random edits against std::vector, across the edge between elements held in place and a block of their own.
template <typename T, size_t N>
void EditLikeAStandardVector(T (*make)(int))
{
    // Seeded with N, the sequence is the same in every run, so the round and step printed on
    // failure lead back to the same edit.
    std::mt19937 random(N);
    for (int round = 0; round < 200; ++round) {
        CPdfSmallVector<T, N> vector;
        std::vector<T> model;
        // Twelve steps keep the vectors short, so that many edits fall near N, which is at most 3
        // here.
        for (int step = 0; step < 12; ++step) {
            const T value = make(int(random() % 100));
            // A position from 0 up to and including the size, so insertion at the end and empty
            // tails are tried too.
            const size_t at = model.empty() ? 0 : random() % (model.size() + 1);
            switch (random() % 8) {
            case 0:
            case 1:
                ASSERT_OK(vector.Add(value));
                model.push_back(value);
                break;
            case 2:
                ASSERT_OK(vector.Insert(at, value));
                model.insert(model.begin() + at, value);
                break;
            case 3: {  // From its own elements, which may move as it grows.
                // The copy is needed because a standard vector may not insert a range of its own.
                // With [a b c d] and at 2, both vectors become [a c d b c d].
                const std::vector<T> copied(model.begin() + at, model.end());
                ASSERT_OK(vector.Insert(at / 2, std::span<const T>(vector).subspan(at)));
                model.insert(model.begin() + at / 2, copied.begin(), copied.end());
                break;
            }
            case 4:
                // Takes a start and an end, not a count, and tells whether anything went: at 5
                // removes elements 2 to 4, at 0 removes none and gives false.
                EXPECT_EQ(vector.Remove(at / 2, at), at / 2 < at);
                model.erase(model.begin() + at / 2, model.begin() + at);
                break;
            case 5:
                if ((at + step) % 2) {
                    const std::vector<T> outside(at + 1, value);
                    ASSERT_OK(vector.Set(outside));
                    model = outside;
                } else {
                    // The source is the vector's own tail, so Set must not destroy it before it
                    // has been read.
                    ASSERT_OK(vector.Set(std::span<const T>(vector).subspan(at / 2)));
                    model.erase(model.begin(), model.begin() + at / 2);
                }
                break;
            case 6: {
                CPdfSmallVector<T, N> moved(std::move(vector));
                EXPECT_TRUE(vector.IsEmpty());
                // A vector that was moved from must still accept a new value.
                vector = std::move(moved);
                break;
            }
            case 7:
                vector.Truncate(at);
                model.resize(std::min(model.size(), at));
                break;
            }
            ASSERT_EQ(Elements(vector), model) << round << " " << step;
            ASSERT_GE(vector.Capacity(), std::max(model.size(), N));
        }
    }
}

TEST(SmallVector, EditsLikeAStandardVectorInPlaceAndInABlock)
{
    EditLikeAStandardVector<int, 1>([](int i) { return i; });
    EditLikeAStandardVector<int, 3>([](int i) { return i; });
    // Elements that own memory must be moved, not copied bitwise, out of place and back.
    EditLikeAStandardVector<std::string, 2>([](int i) { return std::string(40, char('a' + i % 26)); });
}

struct CCounted final : CPdfRefObjectBase {
    // Raises the caller's counter and binds to that same integer, which must outlive the object.
    explicit CCounted(int& liveCount) : live(++liveCount) {}
    ~CCounted() override { --live; }
    int& live;
    CPdfSmallVector<CPdfAutoReleasePtr<CCounted>, 1> children;
};

TEST(SmallVector, ReleasesWhatItHoldsWhereverItHoldsIt)
{
    int live = 0;
    {
        CPdfSmallVector<CPdfAutoReleasePtr<CCounted>, 2> vector;
        // Two pointers fit in place and the third needs a block, so the moves below run in both
        // states. The counter would drop if a move released an object early.
        for (int i = 0; i < 5; ++i) {
            ASSERT_OK(vector.Add(PdfMake<CCounted>(live)));
            CPdfSmallVector<CPdfAutoReleasePtr<CCounted>, 2> moved(std::move(vector));
            vector = std::move(moved);
            EXPECT_EQ(live, i + 1);
        }
        vector.RemoveLast();
        EXPECT_EQ(live, 4);
    }
    EXPECT_EQ(live, 0);

    // Assigned an element's own vector, it lets the element go only after taking its children.
    CPdfSmallVector<CPdfAutoReleasePtr<CCounted>, 1> top;
    ASSERT_OK(top.Add(PdfMake<CCounted>(live)));
    ASSERT_OK(top[0]->children.Add(PdfMake<CCounted>(live)));
    // The right-hand side lies inside the object that top is about to release. Two objects are
    // alive before, the child alone after.
    top = std::move(top[0]->children);
    ASSERT_EQ(top.Size(), 1u);
    EXPECT_EQ(live, 1);
    EXPECT_TRUE(top[0]->children.IsEmpty());
}

TEST(SmallVector, GivesBackItsBlockAndRefusesSizesBeyondItsCount)
{
    CPdfSmallVector<uint64_t, 2> vector;
    // Nine elements need a block. Four still do, being more than two, but Compact trims the block
    // to fit; two go back in place, where the capacity is N.
    ASSERT_OK(vector.SetSize(9));
    vector.Truncate(4);
    vector.Compact();
    EXPECT_EQ(vector.Capacity(), 4u);
    vector.RemoveLast();
    vector.RemoveLast();
    vector[1] = 7;
    vector.Compact();
    EXPECT_EQ(vector.Capacity(), 2u);
    EXPECT_THAT(Elements(vector), ElementsAre(0, 7));

    // The first two sizes would look small if cut or wrapped: 2^32 becomes 0 in 32 bits, and
    // SIZE_MAX / 8 + 2 elements of 8 bytes come to 2^64 + 8, which wraps to 8.
    for (const size_t size : {size_t(UINT32_MAX) + 1, SIZE_MAX / 8 + 2, SIZE_MAX})
        EXPECT_EQ(vector.Reserve(size), TPdfError::NoMemory) << size;
    // Position 2 would be the end; 3 would leave a gap and is refused, with the elements
    // untouched.
    EXPECT_EQ(vector.Insert(3, 1), TPdfError::InvalidArgument);
    EXPECT_THAT(Elements(vector), ElementsAre(0, 7));
}

}  // namespace
