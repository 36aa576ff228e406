/*
 * Checks matrix order and inversion, rectangle edge cases and the ordering of quadrilateral
 * corners against small results worked out by hand.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(Geometry, MatricesApplyFromLeftToRightAndInvert)
{
    // Moved first, (1, 1) becomes (6, 1) and then (12, 2). Scaling first would give (7, 2).
    EXPECT_EQ((CPdfMatrix::Translation(5, 0) * CPdfMatrix::Scaling(2, 2)).Transform({1, 1}), (CPdfPoint{12, 2}));
    CPdfMatrix matrix{2, 0, 0, 4, 10, 20}, singular{1, 2, 2, 4, 0, 0};
    ASSERT_TRUE(matrix.Invert());
    // The determinant is 1 * 4 - 2 * 2 = 0. A failed inversion must leave its output alone, as the
    // next line checks.
    EXPECT_FALSE(singular.Inverse(matrix));
    EXPECT_EQ(matrix, (CPdfMatrix{0.5, 0, 0, 0.25, -5, -5}));
    EXPECT_NEAR(CPdfMatrix::Rotation(90).a, -4.37e-8, 1e-10);
}

TEST(Geometry, DisjointRectanglesMeetInAnEmptyOne)
{
    const CPdfRect square{0, 0, 10, 10};
    // The left edge is max(0, 20) = 20 and the right one min(10, 30) = 10, which is raised to 20
    // so that no width is negative.
    EXPECT_EQ(square.Intersection({20, 20, 30, 30}), (CPdfRect{20, 20, 20, 20}));
    EXPECT_FALSE(square.Overlaps({10, 0, 20, 10}));
    EXPECT_EQ(square.VectorDistanceFromPoint({12, -4}), (CPdfPoint{-2, 4}));
}

TEST(Geometry, OrdersEveryPermutationOfAConvexQuadrilateral)
{
    const CPdfPoint corners[] = {{0, 0}, {4, 1}, {5, 4}, {-1, 3}};
    for (int order[] = {0, 1, 2, 3}; std::ranges::next_permutation(order).found;) {
        CPdfQuadrilateral result;
        ASSERT_TRUE(PdfOrderQuadrilateral({corners[order[0]], corners[order[1]], corners[order[2]], corners[order[3]]},
                                          result));
        // Whatever the input order, the corner opposite the first one given must land at index 2.
        EXPECT_EQ(result.corners[2], corners[(order[0] + 2) % 4]);
    }
    CPdfQuadrilateral none;
    // The last point lies inside the triangle of the others.
    EXPECT_FALSE(PdfOrderQuadrilateral({{{0, 0}, {1, 0}, {0, 1}, {0.2, 0.2}}}, none));
}

}  // namespace
