#include "text/whitespace.h"

#include "core/containers/vector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

namespace {

constexpr size_t kMaxRounds = 20;
constexpr size_t kMaxAccepted = 8;
constexpr size_t kMinNeighbours = 4;

/// Ends a search that keeps splitting without finding an empty rectangle.
constexpr size_t kMaxSplits = 20000;

bool OverlapsStrictly(const CPdfRect& a, const CPdfRect& b)
{
    return a.left < b.right && a.right > b.left && a.bottom < b.top && a.top > b.bottom;
}

bool OverlapsVertically(const CPdfRect& a, const CPdfRect& b)
{
    return a.top > b.bottom && b.top > a.bottom;
}

/// Tallest and largest first; a tie is settled by the sides, and equal keys are one rectangle.
bool IsBefore(double quality, const CPdfRect& rect, double otherQuality, const CPdfRect& other)
{
    if (quality != otherQuality)
        return quality > otherQuality;
    if (rect.left != other.left)
        return rect.left < other.left;
    if (rect.right != other.right)
        return rect.right < other.right;
    if (rect.top != other.top)
        return rect.top < other.top;
    return rect.bottom < other.bottom;
}

double QualityOf(double width, double height)
{
    return width * height + height * height;
}

double QualityOf(const CPdfRect& rect)
{
    return QualityOf(rect.Width(), rect.Height());
}

/// Candidates, best first, each with the obstacles that overlap it: the items in a list of its own, and the
/// rectangles found so far, which every candidate tests for itself. The first candidate lists every item. A candidate
/// queued twice is taken once. The lists lie one after another in a shared buffer, which is compacted when most of it
/// belongs to candidates already taken.
class CWhitespaceQueue {
public:
    explicit CWhitespaceQueue(std::span<const CPdfRect> items) : m_items(items) {}

    /// The bounds of the items, to be split first.
    TPdfError PushFirst(const CPdfRect& bounds)
    {
        PDF_TRY(m_lists.SetSize(m_items.size()));
        for (size_t i = 0; i < m_items.size(); ++i)
            m_lists[i] = uint32_t(i);
        return Push(bounds, 0, m_items.size());
    }

    /// The best empty rectangle of at least the minimum size; none when the queue runs empty.
    TPdfError PopMaximal(double minWidth, double minHeight, std::optional<CPdfRect>& found)
    {
        found.reset();
        while (m_queued > 0 && m_splits < kMaxSplits) {
            uint32_t taken = 0;
            PDF_TRY(Pop(taken));
            const TCandidate candidate = m_candidates[taken];
            const CPdfRect& rect = candidate.rect;
            const std::span<const uint32_t> items(m_lists.Data() + candidate.offset, candidate.size);
            std::array<uint32_t, kMaxRounds> inFound;
            size_t foundCount = 0;
            for (size_t i = 0; i < m_found.Size(); ++i)
                if (OverlapsStrictly(m_found[i], rect))
                    inFound[foundCount++] = uint32_t(i);
            if (items.empty() && foundCount == 0) {
                found = rect;
                return TPdfError::None;
            }
            ++m_splits;
            const CPdfRect& pivot = PivotOf(rect, items, std::span(inFound.data(), foundCount));
            const CPdfRect parts[] = {
                {rect.left, rect.bottom, std::max(rect.left, pivot.left), rect.top},
                {std::min(rect.right, pivot.right), rect.bottom, rect.right, rect.top},
                {rect.left, std::min(rect.top, pivot.top), rect.right, rect.top},
                {rect.left, rect.bottom, rect.right, std::max(rect.bottom, pivot.bottom)},
            };
            bool isLarge[std::size(parts)];
            for (size_t i = 0; i < std::size(parts); ++i)
                isLarge[i] = parts[i].Width() > minWidth && parts[i].Height() > minHeight;

            PDF_TRY(m_scratch.SetSizeUninitialized(std::size(parts) * items.size()));
            size_t counts[std::size(parts)] = {};
            if (m_splits == 1)
                SplitFirst(items, parts, counts);
            else
                Split(items, pivot, counts);
            const size_t stretch = items.size();
            for (size_t i = 0; i < std::size(parts); ++i) {
                if (!isLarge[i])
                    continue;
                const size_t offset = m_lists.Size();
                PDF_TRY(m_lists.Append(std::span(m_scratch.Data() + i * stretch, counts[i])));
                PDF_TRY(Push(parts[i], offset, counts[i]));
            }
            PDF_TRY(CompactLists());
        }
        return TPdfError::None;
    }

    /// Makes a rectangle found an obstacle of the candidates that it overlaps. At most one is found a round.
    TPdfError AddObstacle(const CPdfRect& rect)
    {
        return m_found.Size() < kMaxRounds ? m_found.Add(rect) : TPdfError::None;
    }

private:
    struct TCandidate {
        CPdfRect rect;
        size_t offset;  ///< Of its items in the lists.
        size_t size;
    };

    struct TEntry {
        uint64_t key;  ///< Smaller for the better quality.
        uint32_t candidate;
        uint32_t size;  ///< Of its list of items.
    };

    TPdfError Push(const CPdfRect& rect, size_t offset, size_t size)
    {
        uint32_t index = uint32_t(m_candidates.Size());
        if (m_unused.IsEmpty()) {
            PDF_TRY(m_candidates.Add({rect, offset, size}));
        } else {
            index = m_unused.Last();
            m_unused.RemoveLast();
            m_candidates[index] = {rect, offset, size};
        }
        const uint64_t key = KeyOf(QualityOf(rect));
        PDF_TRY(AddEntry({key, index, uint32_t(size)}));
        ++m_queued;
        m_listed += size;
        return TPdfError::None;
    }

    /// The best candidate, which the caller reads before the next push. Its copies queued beside it are dropped: they
    /// have the same obstacles.
    TPdfError Pop(uint32_t& candidate)
    {
        if (m_buckets[0].IsEmpty())
            PDF_TRY(Refill());
        CPdfVector<TEntry>& level = m_buckets[0];
        const auto rectOf = [&](size_t i) -> const CPdfRect& { return m_candidates[level[i].candidate].rect; };
        size_t best = 0;  // The bucket holds one quality, so that the sides decide.
        for (size_t i = 1; i < level.Size(); ++i)
            best = IsBefore(0, rectOf(i), 0, rectOf(best)) ? i : best;
        candidate = level[best].candidate;
        const CPdfRect rect = rectOf(best);
        for (size_t i = level.Size(); i-- > 0;) {
            if (rectOf(i) != rect)
                continue;
            m_listed -= level[i].size;
            PdfIgnore(m_unused.Add(level[i].candidate));  // A slot that cannot be kept for reuse stays empty.
            level[i] = level.Last();
            level.RemoveLast();
            --m_queued;
        }
        return TPdfError::None;
    }

    /// The candidates are taken best first, and each splits into parts no better than itself, so that the queue is a
    /// radix heap: a candidate lies in the bucket of the highest bit in which its key differs from that of the last
    /// taken. Bucket 0 holds the keys equal to it; each other bucket is emptied into the lower ones when it comes
    /// first, once its least key has become the last.
    TPdfError Refill()
    {
        const size_t first = size_t(std::countr_zero(m_filled)) + 1;
        m_filled &= m_filled - 1;
        std::swap(m_spilled, m_buckets[first]);
        m_last = std::ranges::min(m_spilled, {}, &TEntry::key).key;
        for (const TEntry& entry : m_spilled)
            PDF_TRY(AddEntry(entry));
        m_spilled.Clear();
        return TPdfError::None;
    }

    TPdfError AddEntry(const TEntry& entry)
    {
        const size_t bucket = size_t(std::bit_width(entry.key ^ m_last));
        m_filled |= bucket > 0 ? uint64_t(1) << (bucket - 1) : 0;
        return m_buckets[bucket].Add(entry);
    }

    /// Orders the qualities, as their bits do for numbers of one sign, best first.
    static uint64_t KeyOf(double quality)
    {
        const uint64_t bits = std::bit_cast<uint64_t>(quality);
        return bits >> 63 ? bits : ~bits & ~(uint64_t(1) << 63);
    }

    /// Moves the lists of queued candidates to the front once the buffer holds more than twice as much.
    TPdfError CompactLists()
    {
        if (m_lists.Size() < kMinCompacted || m_lists.Size() < 2 * m_listed)
            return TPdfError::None;
        CPdfVector<uint32_t> lists;
        PDF_TRY(lists.Reserve(m_listed));
        for (const CPdfVector<TEntry>& bucket : m_buckets)
            for (const TEntry& entry : bucket) {
                TCandidate& candidate = m_candidates[entry.candidate];
                const size_t offset = lists.Size();
                PDF_TRY(lists.Append(std::span(m_lists.Data() + candidate.offset, candidate.size)));
                candidate.offset = offset;
            }
        m_lists = std::move(lists);
        return TPdfError::None;
    }

    /// Writes the items of each part to its own stretch of the scratch buffer, and counts them. Every item of a list
    /// overlaps its candidate, so that a part, which shares three sides with it, needs a test of the fourth only.
    void Split(std::span<const uint32_t> items, const CPdfRect& pivot, size_t (&counts)[4])
    {
        const size_t stretch = items.size();
        uint32_t* const lists[] = {m_scratch.Data(), m_scratch.Data() + stretch, m_scratch.Data() + 2 * stretch,
                                   m_scratch.Data() + 3 * stretch};
        for (const uint32_t index : items) {
            const CPdfRect& item = m_items[index];
            lists[0][counts[0]] = lists[1][counts[1]] = lists[2][counts[2]] = lists[3][counts[3]] = index;
            counts[0] += item.left < pivot.left;
            counts[1] += item.right > pivot.right;
            counts[2] += item.top > pivot.top;
            counts[3] += item.bottom < pivot.bottom;
        }
    }

    /// The same for the first candidate, whose list holds also the items that do not overlap it.
    void SplitFirst(std::span<const uint32_t> items, const CPdfRect (&parts)[4], size_t (&counts)[4])
    {
        for (const uint32_t item : items)
            for (size_t i = 0; i < std::size(parts); ++i) {
                m_scratch[i * items.size() + counts[i]] = item;
                counts[i] += OverlapsStrictly(m_items[item], parts[i]);
            }
    }

    /// The obstacle that leaves the least of the candidate to search: the one whose four parts have the least sum of
    /// squared qualities, which favours even parts over a large one. The items come before the rectangles found.
    const CPdfRect& PivotOf(const CPdfRect& rect, std::span<const uint32_t> items,
                            std::span<const uint32_t> inFound) const
    {
        const CPdfRect* pivot = items.empty() ? &m_found[inFound[0]] : &m_items[items[0]];
        const double width = rect.Width();
        const double height = rect.Height();
        double best = std::numeric_limits<double>::infinity();
        const auto consider = [&](const CPdfRect& obstacle) {
            const double left = QualityOf(std::max(0.0, obstacle.left - rect.left), height);
            const double right = QualityOf(std::max(0.0, rect.right - obstacle.right), height);
            const double below = QualityOf(width, std::max(0.0, obstacle.bottom - rect.bottom));
            const double above = QualityOf(width, std::max(0.0, rect.top - obstacle.top));
            const double parts = left * left + right * right + below * below + above * above;
            if (parts < best) {
                best = parts;
                pivot = &obstacle;
            }
        };
        for (const uint32_t item : items)
            consider(m_items[item]);
        for (const uint32_t index : inFound)
            consider(m_found[index]);
        return *pivot;
    }

    /// Below this the buffer is not worth compacting.
    static constexpr size_t kMinCompacted = 1 << 16;

    const std::span<const CPdfRect> m_items;
    CPdfVector<CPdfRect> m_found;
    CPdfVector<TCandidate> m_candidates;
    CPdfVector<uint32_t> m_unused;  ///< Slots of the candidates taken.
    std::array<CPdfVector<TEntry>, 65> m_buckets;
    uint64_t m_filled = 0;  ///< A bit for each bucket but the first that holds entries.
    CPdfVector<TEntry> m_spilled;
    size_t m_queued = 0;
    uint64_t m_last = 0;  ///< The key of the candidate taken last.
    CPdfVector<uint32_t> m_lists;
    size_t m_listed = 0;  ///< Items in the lists of queued candidates.
    CPdfVector<uint32_t> m_scratch;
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

/// The obstacles of a search among the items: boxes that share their bottom and top and lie closer along their line
/// than a gap can be wide are joined into one. A rectangle wider than the gap overlaps the joined box exactly where
/// it overlaps one of its parts, so that the search finds the same gaps among far fewer obstacles.
TPdfError JoinAlongLines(std::span<const CPdfRect> items, double minWidth, CPdfVector<CPdfRect>& joined)
{
    const auto isOrdered = [](const CPdfRect& item) {
        return !std::isnan(item.left) && !std::isnan(item.bottom) && !std::isnan(item.right) && !std::isnan(item.top);
    };
    CPdfVector<uint32_t> order;
    PDF_TRY(order.Reserve(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        if (isOrdered(items[i]))
            PDF_TRY(order.Add(uint32_t(i)));
    std::ranges::sort(order, [&](uint32_t a, uint32_t b) {
        return std::tie(items[a].bottom, items[a].top, items[a].left) <
               std::tie(items[b].bottom, items[b].top, items[b].left);
    });

    PDF_TRY(joined.Reserve(items.size()));
    for (const uint32_t index : order) {
        const CPdfRect& item = items[index];
        if (CPdfRect* const last = joined.IsEmpty() ? nullptr : &joined.Last();
            last && last->bottom == item.bottom && last->top == item.top && item.left - last->right < minWidth)
            last->right = std::max(last->right, item.right);
        else
            PDF_TRY(joined.Add(item));
    }
    for (const CPdfRect& item : items)
        if (!isOrdered(item))
            PDF_TRY(joined.Add(item));
    return TPdfError::None;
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

    // Only a search whose every candidate is wider than the gaps may join the items.
    CPdfVector<CPdfRect> joined;
    const bool isJoined = bounds.Width() > minWidth && bounds.Height() > minHeight;
    if (isJoined)
        PDF_TRY(JoinAlongLines(items, minWidth, joined));
    CWhitespaceQueue queue(isJoined ? std::span<const CPdfRect>(joined) : items);
    PDF_TRY(queue.PushFirst(bounds));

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
