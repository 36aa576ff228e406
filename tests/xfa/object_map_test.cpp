/*
 * Checks that a map numbers objects from 1 in the order they are added, and holds a reference to
 * each until the map itself goes.
 */
#include "xfa/script/object_map.h"

#include <gtest/gtest.h>

#include <optional>

namespace xfa {
namespace {

struct CCounted final : Object {
    explicit CCounted(int& destroyed) : destroyed(destroyed) {}
    ~CCounted() override { ++destroyed; }
    // Refers to the test's counter, which has to outlive the objects that raise it.
    int& destroyed;
};

TEST(ObjectMap, GivesEachObjectOneIdentifierAndKeepsItAliveWithTheMap)
{
    int destroyed = 0;
    // Held in an optional so that reset can destroy the map before the counter is read.
    std::optional<ObjectMap> map(std::in_place);
    {
        const auto first = PdfMake<CCounted>(destroyed);
        const auto second = PdfMake<CCounted>(destroyed);
        int32_t id = 0;
        ASSERT_EQ(map->Add(*first, id), TPdfError::None);
        EXPECT_EQ(id, 1);
        ASSERT_EQ(map->Add(*second, id), TPdfError::None);
        EXPECT_EQ(id, 2);
        ASSERT_EQ(map->Add(*first, id), TPdfError::None);
        EXPECT_EQ(id, 1);

        CPdfAutoReleasePtr<Object> found;
        ASSERT_EQ(map->FindObject(2, found), TPdfError::None);
        EXPECT_EQ(found.Ptr(), second.Ptr());
        // Just outside the identifiers 1 and 2 in use; a failed lookup leaves the caller's pointer
        // as it was.
        for (const int32_t unknown : {0, -1, 3}) {
            const CPdfAutoReleasePtr<Object> kept = found;
            EXPECT_EQ(map->FindObject(unknown, found), TPdfError::NotFound) << unknown;
            EXPECT_EQ(found.Ptr(), kept.Ptr()) << unknown;
        }
        const auto stranger = PdfMake<CCounted>(destroyed);
        EXPECT_EQ(map->FindId(*stranger, id), TPdfError::NotFound);
        EXPECT_EQ(id, -1);
    }
    // The stranger went with the scope; the registered two live on in the map, and go with it, once each.
    EXPECT_EQ(destroyed, 1);
    map.reset();
    EXPECT_EQ(destroyed, 3);
}

}  // namespace
}  // namespace xfa
