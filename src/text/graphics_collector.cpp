/*
 * Collects the boxes of painted graphics and images, reduces them to separate areas of the page
 * and ties text runs to the areas that hold them. Boxes arrive through AddBox; SetPageBox then
 * clips them and sets the integer scale that MergeOverlappingBoxes and AssignTextRuns rely on, so
 * it must run before both. Merging sorts and removes boxes, so text is assigned after it, and box
 * indexes hold only while the list stays unchanged.
 */
#include "text/graphics_collector.h"

#include "text/text_run.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

/// Leaves the largest coordinates room for the one unit by which the integer bounds widen a box.
constexpr double kIntegerRange = 2147483547;

int32_t Scaled(double scale, double coordinate)
{
    // Clamping comes before the cast, because converting a double outside the range of int32_t is
    // undefined.
    return int32_t(std::clamp(scale * coordinate, -kIntegerRange, kIntegerRange));
}

bool OverlapsInY(const TPdfGraphicsBox& a, const TPdfGraphicsBox& b)
{
    // Ranges that merely touch do not count as overlapping here; Place widens the integer bounds,
    // so boxes with a common edge still do.
    return a.iy0 < b.iy1 && b.iy0 < a.iy1;
}

CPdfRect Union(const CPdfRect& a, const CPdfRect& b)
{
    return {std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right), std::max(a.top, b.top)};
}

bool HoldsStrictly(const CPdfRect& box, CPdfPoint point)
{
    // A point on the edge is outside, so a box without area holds no point.
    return box.left < point.x && point.x < box.right && box.bottom < point.y && point.y < box.top;
}

template <typename Item>
int32_t IndexAt(std::span<const Item> items, CPdfRect Item::*box, CPdfPoint point)
{
    // The first match wins where several boxes hold the point; -1 means none.
    const auto found = std::ranges::find_if(items, [&](const Item& item) { return HoldsStrictly(item.*box, point); });
    return found == items.end() ? -1 : int32_t(found - items.begin());
}

}  // namespace

TPdfError CPdfGraphicsCollector::AddBox(const CPdfRect& box)
{
    // Written as a negation so that a NaN coordinate is refused along with an empty or inverted
    // box. A box refused here leaves a pending image pending.
    if (!(box.left < box.right && box.bottom < box.top) ||
        (m_markedContent && m_markedContent->IsInBackgroundArtifact()))
        return TPdfError::None;
    TPdfGraphicsBox added;
    added.box = added.region = box;
    added.markedContent = m_markedContent ? m_markedContent->CurrentIndex() : -1;
    PDF_TRY(m_boxes.Add(std::move(added)));
    // The first box accepted after PushImageSize becomes the image's box. The exchange clears the
    // flag, so later boxes leave that image alone.
    if (std::exchange(m_isImagePending, false))
        m_images.Last().box = box;
    return TPdfError::None;
}

TPdfError CPdfGraphicsCollector::PushImageSize(int32_t width, int32_t height)
{
    PDF_TRY(m_images.Add({width, height, {}}));
    // Set after the image is in the list; otherwise a failed Add would let PopImageSize remove an
    // earlier image.
    m_isImagePending = true;
    return TPdfError::None;
}

void CPdfGraphicsCollector::PopImageSize()
{
    if (std::exchange(m_isImagePending, false))
        m_images.RemoveLast();  // The image painted nothing.
}

bool CPdfGraphicsCollector::Place(const CPdfRect& box, TPdfGraphicsBox& placed) const
{
    // A box outside the page is gone before its coordinates meet the integer scale.
    if (!box.Overlaps(m_pageBox))
        return false;
    // Callers may pass placed.box itself as the box, as SetPageBox does, so the parameter must not
    // be read after this assignment.
    placed.box = placed.region = box.Intersection(m_pageBox);
    // One unit outward on each side makes boxes with a common edge overlap: an edge at 500 gives
    // 501 as the upper bound of one box and 499 as the lower bound of the other.
    placed.ix0 = Scaled(m_scale, placed.box.left) - 1;
    placed.iy0 = Scaled(m_scale, placed.box.bottom) - 1;
    placed.ix1 = Scaled(m_scale, placed.box.right) + 1;
    placed.iy1 = Scaled(m_scale, placed.box.top) + 1;
    return placed.ix0 < placed.ix1 && placed.iy0 < placed.iy1;
}

void CPdfGraphicsCollector::Compact()
{
    const auto kept = std::ranges::remove_if(m_boxes, &TPdfGraphicsBox::isDeleted);
    // The range returned by remove_if is the leftover tail, so its size is the number to drop:
    // five boxes with two deleted are cut to three. The order of the others is kept.
    m_boxes.Truncate(m_boxes.Size() - kept.size());
}

TPdfError CPdfGraphicsCollector::ReplaceAllBy(const CPdfRect& box)
{
    // The list is emptied first, so the box passed in must not belong to it. Marked content and
    // ordinals of the old boxes are lost.
    m_boxes.Clear();
    TPdfGraphicsBox single;
    if (Place(box, single))
        PDF_TRY(m_boxes.Add(std::move(single)));
    return TPdfError::None;
}

TPdfError CPdfGraphicsCollector::SetPageBox(const CPdfRect& pageBox)
{
    m_pageBox = CPdfRect::FromCorners(pageBox.LowerLeft(), pageBox.UpperRight());
    const double largest = std::max(
        {std::abs(m_pageBox.left), std::abs(m_pageBox.bottom), std::abs(m_pageBox.right), std::abs(m_pageBox.top)});
    // The largest coordinate maps to the end of the integer range: if it is 1000, then 500 becomes
    // 1073741773. A page box of zeros gets scale 0 instead of a division by zero.
    m_scale = largest > 0 ? kIntegerRange / largest : 0;

    std::optional<CPdfRect> all;
    for (TPdfGraphicsBox& box : m_boxes) {
        box.isDeleted = !Place(box.box, box);
        if (!box.isDeleted)
            all = all ? Union(*all, box.box) : box.box;
    }
    Compact();
    // More boxes than the limit means that at least one was kept, so the union is set when it is
    // dereferenced.
    return m_boxes.Size() > kMaxBoxes ? ReplaceAllBy(*all) : TPdfError::None;
}

TPdfError CPdfGraphicsCollector::MergeOverlappingBoxes(uint32_t textShowCount)
{
    // Sweeps along x; a box that grows is swept again until no two boxes overlap.
    for (bool merged = m_boxes.Size() > 1; merged;) {
        merged = false;
        // Sorted by left edge, the inner loop can stop at the first box that starts beyond ix1,
        // since those after it start no earlier.
        std::ranges::sort(m_boxes, {}, &TPdfGraphicsBox::ix0);
        for (size_t i = 0; i < m_boxes.Size(); ++i) {
            TPdfGraphicsBox& box = m_boxes[i];
            for (size_t j = i + 1; !box.isDeleted && j < m_boxes.Size() && m_boxes[j].ix0 <= box.ix1; ++j) {
                TPdfGraphicsBox& other = m_boxes[j];
                if (other.isDeleted || !OverlapsInY(box, other))
                    continue;
                // Growth can reach a box already passed. With boxes side by side in x and y ranges
                // 0-10, 20-30 and 5-25, the first skips the second, joins the third to 0-25 and
                // meets the second in the next sweep. Each repeated sweep follows the loss of a
                // box, so the loop ends.
                Place(Union(box.box, other.box), box);
                other.isDeleted = merged = true;
            }
        }
        Compact();
    }
    // AssignTextRuns compares runs with box after box, so its work grows with both counts. Beyond
    // the limit one box for the whole page stands in for them all.
    if (m_boxes.Size() > 1 && m_boxes.Size() * textShowCount > kMaxBoxesByTextShows)
        return ReplaceAllBy(m_pageBox);
    return TPdfError::None;
}

TPdfError CPdfGraphicsCollector::AssignTextRuns(std::span<const std::unique_ptr<CPdfTextCharSequence>> runs)
{
    if (m_boxes.IsEmpty())
        return TPdfError::None;
    for (const std::unique_ptr<CPdfTextCharSequence>& run : runs) {
        TPdfGraphicsBox text;
        if (!Place(run->Quad().BoundingRect(), text))
            continue;
        for (size_t i = 0; i < m_boxes.Size(); ++i) {
            TPdfGraphicsBox& box = m_boxes[i];
            // A run belongs to a box that covers more than half of its area on the page. For a run
            // of area 1000, 600 is enough and 500 is not. Merged boxes do not overlap, so no
            // second box can qualify and the search stops at the first.
            if (!box.box.Overlaps(text.box) || box.box.Intersection(text.box).Area() <= 0.5 * text.box.Area())
                continue;
            run->graphicsBox = int32_t(i);
            // Only region grows with the text; box stays as it is, so one run cannot widen the
            // area against which the next is tested.
            box.region = Union(box.region, text.box);
            PDF_TRY(box.ordinals.Append(run->ordinals));
            break;
        }
    }
    for (TPdfGraphicsBox& box : m_boxes) {
        // Sorting comes first because unique removes adjacent duplicates only: 7, 3, 7 becomes 3,
        // 7, 7 and then 3, 7.
        std::ranges::sort(box.ordinals);
        box.ordinals.Truncate(std::ranges::unique(box.ordinals).begin() - box.ordinals.begin());
    }
    return TPdfError::None;
}

int32_t CPdfGraphicsCollector::BoxAt(CPdfPoint point) const
{
    return IndexAt(Boxes(), &TPdfGraphicsBox::box, point);
}

int32_t CPdfGraphicsCollector::ImageAt(CPdfPoint point) const
{
    return IndexAt(Images(), &TImage::box, point);
}

CPdfRect CPdfGraphicsCollector::PageBoxOf(size_t index, TBoxKind kind) const
{
    // The index is not checked: it must be valid for the list that kind selects, so the -1 of
    // BoxAt or ImageAt has to be caught before.
    const CPdfRect& box = kind == TBoxKind::Image ? m_images[index].box : m_boxes[index].box;
    return CPdfRect::FromCorners(m_toPage.Transform(box.LowerLeft()), m_toPage.Transform(box.UpperRight()));
}
