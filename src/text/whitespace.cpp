#include "text/whitespace.h"

#include "core/containers/map.h"

#include <optional>

namespace {

constexpr size_t kMaxRounds = 20;
constexpr size_t kMaxAccepted = 8;
constexpr size_t kMinNeighbours = 4;

/// Ends a search that keeps splitting without finding an empty rectangle.
constexpr size_t kMaxSplits = 20000;

/// Orders candidates with the tallest and largest first; equal keys are one rectangle.
struct TCandidateKey {
    double quality;
    CPdfRect rect;

    static TCandidateKey Of(const CPdfRect& rect)
    {
        return {rect.Width() * rect.Height() + rect.Height() * rect.Height(), rect};
    }

    bool operator<(const TCandidateKey& other) const
    {
        if (quality != other.quality)
            return quality > other.quality;
        if (rect.left != other.rect.left)
            return rect.left < other.rect.left;
        if (rect.right != other.rect.right)
            return rect.right < other.rect.right;
        if (rect.top != other.rect.top)
            return rect.top < other.rect.top;
        return rect.bottom < other.rect.bottom;
    }
};

bool OverlapsStrictly(const CPdfRect& a, const CPdfRect& b)
{
    return a.left < b.right && a.right > b.left && a.bottom < b.top && a.top > b.bottom;
}

bool OverlapsVertically(const CPdfRect& a, const CPdfRect& b)
{
    return a.top > b.bottom && b.top > a.bottom;
}

/// Candidates with the obstacles that overlap them, as indices into the obstacle boxes: the items, then the
/// rectangles found.
class CWhitespaceQueue {
public:
    CWhitespaceQueue(CPdfVector<CPdfRect>& obstacles) : m_obstacles(obstacles) {}

    /// A candidate that is already queued is dropped.
    TPdfError Push(const CPdfRect& rect, CPdfVector<uint32_t> obstacles)
    {
        const size_t queued = m_queue.Size();
        CPdfVector<uint32_t>* slot = nullptr;
        PDF_TRY(m_queue.FindOrAdd(TCandidateKey::Of(rect), slot));
        if (m_queue.Size() > queued)
            *slot = std::move(obstacles);
        return TPdfError::None;
    }

    /// The best empty rectangle of at least the minimum size; none when the queue runs empty.
    TPdfError PopMaximal(double minWidth, double minHeight, std::optional<CPdfRect>& found)
    {
        found.reset();
        while (!m_queue.IsEmpty() && m_splits < kMaxSplits) {
            auto first = m_queue.begin();
            const CPdfRect rect = first->first.rect;
            const CPdfVector<uint32_t> obstacles = std::move(first->second);
            m_queue.Erase(first);
            if (obstacles.IsEmpty()) {
                found = rect;
                return TPdfError::None;
            }
            ++m_splits;
            const CPdfRect& pivot = m_obstacles[PivotOf(rect, obstacles)];
            const CPdfRect parts[] = {
                {rect.left, rect.bottom, std::max(rect.left, pivot.left), rect.top},
                {std::min(rect.right, pivot.right), rect.bottom, rect.right, rect.top},
                {rect.left, std::min(rect.top, pivot.top), rect.right, rect.top},
                {rect.left, rect.bottom, rect.right, std::max(rect.bottom, pivot.bottom)},
            };
            bool isLarge[std::size(parts)];
            CPdfVector<uint32_t> inside[std::size(parts)];
            for (size_t i = 0; i < std::size(parts); ++i)
                isLarge[i] = parts[i].Width() > minWidth && parts[i].Height() > minHeight;
            for (const uint32_t obstacle : obstacles) {
                for (size_t i = 0; i < std::size(parts); ++i)
                    if (isLarge[i] && OverlapsStrictly(m_obstacles[obstacle], parts[i]))
                        PDF_TRY(inside[i].Add(obstacle));
            }
            for (size_t i = 0; i < std::size(parts); ++i)
                if (isLarge[i])
                    PDF_TRY(Push(parts[i], std::move(inside[i])));
        }
        return TPdfError::None;
    }

    /// Makes a rectangle found an obstacle of the candidates that it overlaps.
    TPdfError AddObstacle(const CPdfRect& rect)
    {
        PDF_TRY(m_obstacles.Add(rect));
        for (auto& [key, obstacles] : m_queue)
            if (OverlapsStrictly(rect, key.rect))
                PDF_TRY(obstacles.Add(uint32_t(m_obstacles.Size() - 1)));
        return TPdfError::None;
    }

private:
    /// The obstacle nearest the middle of the candidate: the one whose farthest side is nearest its side.
    size_t PivotOf(const CPdfRect& rect, const CPdfVector<uint32_t>& obstacles) const
    {
        size_t pivot = obstacles[0];
        double best = std::max(rect.Width(), rect.Height());
        for (const uint32_t index : obstacles) {
            const CPdfRect& obstacle = m_obstacles[index];
            const double distance = std::max({obstacle.left - rect.left, obstacle.bottom - rect.bottom,
                                              rect.right - obstacle.right, rect.top - obstacle.top});
            if (distance < best) {
                best = distance;
                pivot = index;
            }
        }
        return pivot;
    }

    CPdfVector<CPdfRect>& m_obstacles;
    CPdfMap<TCandidateKey, CPdfVector<uint32_t>> m_queue;
    size_t m_splits = 0;
};

/// Whether the items beside a found rectangle make it a gap between columns. An accepted gap between the rectangle and
/// an item hides that item.
bool IsColumnGap(const CPdfRect& found, std::span<const CPdfRect> items, std::span<const TPdfLayoutItemKind> kinds,
                 std::span<const CPdfRect> accepted)
{
    size_t left = 0;
    size_t right = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const CPdfRect& item = items[i];
        if (kinds[i] == TPdfLayoutItemKind::Marker || !OverlapsVertically(item, found))
            continue;
        if (item.right <= found.left) {
            left += std::ranges::none_of(accepted, [&](const CPdfRect& gap) {
                return OverlapsVertically(item, gap) && found.left > gap.left && gap.right > item.right;
            });
        } else if (item.left >= found.right) {
            right += std::ranges::none_of(accepted, [&](const CPdfRect& gap) {
                return OverlapsVertically(item, gap) && gap.right > found.right && item.left > gap.left;
            });
        }
        if (left >= kMinNeighbours && right >= kMinNeighbours)
            return true;
    }
    return false;
}

}  // namespace

TPdfError PdfFindWhitespace(std::span<const CPdfRect> items, std::span<const TPdfLayoutItemKind> kinds, double minWidth,
                            double minHeight, CPdfVector<CPdfRect>& accepted, CPdfRect& bounds)
{
    if (items.empty())
        return TPdfError::None;
    bounds = items[0];
    for (const CPdfRect& item : items)
        bounds = {std::min(bounds.left, item.left), std::min(bounds.bottom, item.bottom),
                  std::max(bounds.right, item.right), std::max(bounds.top, item.top)};

    CPdfVector<CPdfRect> obstacles;
    PDF_TRY(obstacles.Set(items));
    CPdfVector<uint32_t> all;
    PDF_TRY(all.SetSize(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        all[i] = uint32_t(i);
    CWhitespaceQueue queue(obstacles);
    PDF_TRY(queue.Push(bounds, std::move(all)));

    for (size_t round = 0; round < kMaxRounds; ++round) {
        std::optional<CPdfRect> found;
        PDF_TRY(queue.PopMaximal(minWidth, minHeight, found));
        if (!found)
            break;
        if (IsColumnGap(*found, items, kinds, accepted)) {
            PDF_TRY(accepted.Add(*found));
            if (accepted.Size() == kMaxAccepted)
                break;
        }
        PDF_TRY(queue.AddObstacle(*found));
    }
    return TPdfError::None;
}
