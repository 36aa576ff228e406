// Building the lines of the layout analysis: runs that share a baseline, cut at column gaps, with duplicates dropped
// and small pieces merged into the line that they belong to.

#include "text/layout_analysis.h"

#include "core/containers/map.h"

#include <cmath>
#include <numbers>
#include <optional>

namespace {

constexpr int32_t kUprightTolerance = 5;        ///< In tenths of a degree.
constexpr double kTallExtent = 0.875;           ///< In H, above or below the baseline.
constexpr double kMinDescent = 0.01f;           ///< Of a run's height, for runs that have none.
constexpr double kDuplicateOverlap = 0.01;      ///< In H: what two neighbours must share to be one text twice.
constexpr int64_t kMergeDistance = 5;           ///< In column-key units, eighths of H within a column.
constexpr double kGraphicsOverlap = 0.2f;       ///< Of a line's height.
constexpr int32_t kMinCharactersBesideBox = 4;  ///< For a line that a graphics box may join.
constexpr size_t kMaxOrderedLines = 500;
/// A piece that begins at most this far after another ends, in H, with its baseline at most kStairStep above or below
/// the other's, goes on the other's line: recognised text of a scan turned a little sets each line as a staircase
/// of level words, each a little above or below the one before; lines of text lie a whole H apart or more.
constexpr double kStairGap = 1.5;
constexpr double kStairStep = 0.4;
constexpr double kStairOverlap = 0.1;  ///< In H: how far the next word may begin inside the one before.

constexpr double kDegreesPerRadian = 180 / double(std::numbers::pi_v<float>);

/// A merged line, by column key.
struct TKeyedLine {
    int64_t columnKey;
    uint32_t line;
};

bool Straddles(const CPdfRect& gap, double baseline)
{
    return gap.bottom < baseline && baseline < gap.top;
}

/// Of two keys at one distance, the greater.
size_t Nearest(std::span<const TKeyedLine> merged, int64_t key)
{
    const auto above = std::ranges::lower_bound(merged, key, {}, &TKeyedLine::columnKey);
    if (above == merged.begin())
        return 0;
    if (above == merged.end() || key - (above - 1)->columnKey < above->columnKey - key)
        return size_t(above - merged.begin()) - 1;
    return size_t(above - merged.begin());
}

TPdfError InsertKeyed(CPdfVector<TKeyedLine>& merged, int64_t key, uint32_t line)
{
    const auto at = std::ranges::upper_bound(merged, key, {}, &TKeyedLine::columnKey);
    return merged.Insert(size_t(at - merged.begin()), TKeyedLine{key, line});
}

}  // namespace

CPdfPoint CPdfLayoutAnalysis::BaselineStart(const CPdfTextCharSequence& run, const CPdfMatrix& frame, int32_t& angle)
{
    const CPdfMatrix toFrame = run.matrix * frame;
    const double depth = std::max(run.descentDepth, kMinDescent * run.height);
    const CPdfPoint base = toFrame.Transform({0, depth});
    const CPdfPoint up = base - toFrame.Transform({});
    angle = int32_t(std::floor((std::atan2(up.y, up.x) * kDegreesPerRadian - 90) * 10 + 0.5));
    return base;
}

bool CPdfLayoutAnalysis::IsUpright(int32_t angle)
{
    return std::abs(angle) <= kUprightTolerance;
}

TPdfError CPdfLayoutAnalysis::GroupBaselines(CPdfText& text, const CPdfMatrix& frame, CPdfVector<CTextLine>& groups)
{
    PDF_TRY(m_angles.SetSize(m_runCount));
    CPdfMap<int32_t, uint32_t> groupOfKey;
    for (uint32_t i = 0; i < m_runCount; ++i) {
        CPdfTextCharSequence& run = *text.Runs()[i];
        // Text whose font gives its glyphs no advance still shows them, all at one place: it keeps its place.
        if (run.IsEmpty() || !(run.Width() >= 0))
            continue;
        const CPdfMatrix toFrame = run.matrix * frame;
        const CPdfPoint origin = toFrame.Transform({});
        const CPdfPoint base = BaselineStart(run, frame, m_angles[i]);
        double baseline = 0;
        if (IsUpright(m_angles[i])) {
            baseline = base.y;
            const double above = std::abs(toFrame.Transform({0, run.height}).y - base.y);
            run.isTallOrRotated = std::max(above, std::abs(origin.y - base.y)) > kTallExtent * m_height;
        } else {
            baseline = (m_items[i].bottom + m_items[i].top) / 2;
            run.isTallOrRotated = true;
        }

        uint32_t* group = nullptr;
        PDF_TRY(groupOfKey.FindOrAdd(KeyOf(baseline), group));
        if (!*group) {
            PDF_TRY(groups.Add({}));
            *group = uint32_t(groups.Size());
            groups.Last().baseline = baseline;
            groups.Last().baselineKey = KeyOf(baseline);
        }
        PDF_TRY(groups[*group - 1].items.Add(i));
    }
    std::ranges::sort(groups, std::greater{}, &CTextLine::baselineKey);
    for (CTextLine& group : groups)
        SortItems(group);
    return TPdfError::None;
}

void CPdfLayoutAnalysis::PlaceInColumn(CTextLine& line, const CPdfRect& bounds, bool widen) const
{
    double leftLimit = bounds.left;
    double rightLimit = bounds.right;
    line.column = 0;
    for (const CPdfRect& gap : m_whitespace) {
        if (!Straddles(gap, line.baseline))
            continue;
        if (gap.left <= line.left) {
            ++line.column;
            leftLimit = std::max(leftLimit, gap.right);
        }
        if (gap.right >= line.right)
            rightLimit = std::min(rightLimit, gap.left);
    }
    if (widen) {
        line.left = std::min(line.left, leftLimit);
        line.right = std::max(line.right, rightLimit);
    }
    const int64_t spread = std::abs(int64_t(KeyOf(bounds.top)) - KeyOf(bounds.bottom));
    line.columnKey = (spread + 10) * line.column + line.baselineKey;
}

TPdfError CPdfLayoutAnalysis::BuildLines(CPdfText& text, const CPdfMatrix& frame, const CPdfRect& bounds)
{
    CPdfVector<CTextLine> groups;
    PDF_TRY(GroupBaselines(text, frame, groups));
    const auto runOf = [&](uint32_t item) -> const CPdfTextCharSequence& { return *text.Runs()[item]; };
    const auto isUpright = [&](uint32_t item) { return IsUpright(m_angles[item]); };

    // Lines, in a pool that the sets below name by index.
    CPdfVector<CTextLine> pool;
    CPdfVector<uint32_t> ordinary;
    CPdfVector<uint32_t> tall;
    for (CTextLine& group : groups) {
        CPdfVector<uint32_t>& items = group.items;
        CPdfVector<size_t> cuts;
        for (size_t k = 1; k < items.Size(); ++k) {
            const CPdfRect& previous = m_items[items[k - 1]];
            const CPdfRect& current = m_items[items[k]];
            if (isUpright(items[k - 1]) && isUpright(items[k]) &&
                previous.right - current.left > kDuplicateOverlap * m_height &&
                current.left - previous.left < m_height) {
                const std::u16string_view before = runOf(items[k - 1]).Text();
                const std::u16string_view now = runOf(items[k]).Text();
                if (now.size() < before.size() && before.find(now) != before.npos) {
                    items.Remove(k, k + 1);
                    --k;
                } else if (now.find(before) != now.npos) {
                    items.Remove(k - 1, k);
                    --k;
                }
                continue;
            }
            if (std::ranges::any_of(m_whitespace, [&](const CPdfRect& gap) {
                    return Straddles(gap, group.baseline) && previous.right <= gap.left && gap.right <= current.left;
                }))
                PDF_TRY(cuts.Add(k));
        }
        PDF_TRY(cuts.Add(items.Size()));

        size_t start = 0;
        for (const size_t end : cuts) {
            CTextLine line;
            PDF_TRY(line.items.Set(std::span(items.Data() + start, end - start)));
            start = end;
            line.baseline = line.top = line.bottom = group.baseline;
            line.baselineKey = group.baselineKey;
            bool isAllTall = true;
            for (const uint32_t item : line.items) {
                const CPdfTextCharSequence& run = runOf(item);
                line.top = std::max(line.top, m_items[item].top);
                line.bottom = std::min(line.bottom, m_items[item].bottom);
                line.characters += int32_t(run.Length());
                line.charactersOutsideBoxes += run.graphicsBox < 0 ? int32_t(run.Length()) : 0;
                isAllTall = isAllTall && run.isTallOrRotated;
            }
            line.left = m_items[line.items[0]].left;
            line.right = m_items[line.items.Last()].right;
            PlaceInColumn(line, bounds, true);
            PDF_TRY((isAllTall ? tall : ordinary).Add(uint32_t(pool.Size())));
            PDF_TRY(pool.Add(std::move(line)));
        }
    }

    const auto absorb = [&](CTextLine& into, CTextLine& line) { return Absorb(into, line); };
    PDF_TRY(JoinStaircases(pool, ordinary));

    // The longest lines first; a short piece near one in its column is a superscript or the like.
    CPdfVector<TKeyedLine> merged;
    std::ranges::sort(ordinary, [&](uint32_t a, uint32_t b) {
        return pool[a].characters != pool[b].characters ? pool[a].characters > pool[b].characters
                                                        : pool[a].columnKey < pool[b].columnKey;
    });
    for (const uint32_t index : ordinary) {
        CTextLine& line = pool[index];
        if (!merged.IsEmpty()) {
            CTextLine& nearest = pool[merged[Nearest(merged, line.columnKey)].line];
            if (std::abs(nearest.columnKey - line.columnKey) <= kMergeDistance) {
                PDF_TRY(absorb(nearest, line));
                continue;
            }
        }
        PDF_TRY(InsertKeyed(merged, line.columnKey, index));
    }

    // A large initial or heading joins the line it covers.
    for (const uint32_t index : tall) {
        CTextLine& line = pool[index];
        if (!merged.IsEmpty()) {
            CTextLine& nearest = pool[merged[Nearest(merged, line.columnKey)].line];
            if (nearest.top <= line.top && line.bottom <= nearest.bottom) {
                PDF_TRY(absorb(nearest, line));
                continue;
            }
        }
        PDF_TRY(InsertKeyed(merged, line.columnKey, index));
    }

    // A graphics box joins the one text line beside it, or stands as a line of its own.
    for (uint32_t box = 0; box < m_boxCount; ++box) {
        CTextLine line;
        const uint32_t item = uint32_t(m_runCount + box);
        const CPdfRect& area = m_items[item];
        PDF_TRY(line.items.Add(item));
        line.left = area.left;
        line.right = area.right;
        line.top = area.top;
        line.bottom = area.bottom;
        line.baseline = (area.bottom + area.top) / 2;
        line.baselineKey = KeyOf(line.baseline);
        line.graphics = 1;
        PlaceInColumn(line, bounds, false);

        std::optional<uint32_t> candidate;
        size_t candidates = 0;
        if (!merged.IsEmpty()) {
            ptrdiff_t low = ptrdiff_t(Nearest(merged, line.columnKey));
            ptrdiff_t high = low + 1;
            for (bool isFirst = true, overlapped = true; (isFirst || overlapped) && candidates < 2; isFirst = false) {
                overlapped = false;
                for (const ptrdiff_t side : {low--, high++}) {
                    if (side < 0 || side >= ptrdiff_t(merged.Size()))
                        continue;
                    const CTextLine& other = pool[merged[side].line];
                    if (!(other.bottom <= area.top && area.bottom <= other.top && other.bottom < other.top))
                        continue;
                    const double shared = std::min(other.top, area.top) - std::max(other.bottom, area.bottom);
                    if (shared / (other.top - other.bottom) <= kGraphicsOverlap)
                        continue;
                    overlapped = true;
                    if (other.charactersOutsideBoxes >= kMinCharactersBesideBox && candidates++ == 0)
                        candidate = merged[side].line;
                }
            }
        }
        if (candidates == 1) {
            PDF_TRY(absorb(pool[*candidate], line));
            continue;
        }
        if (std::ranges::binary_search(merged, line.columnKey, {}, &TKeyedLine::columnKey))
            continue;  // The box has no place in the reading order.
        PDF_TRY(InsertKeyed(merged, line.columnKey, uint32_t(pool.Size())));
        PDF_TRY(pool.Add(std::move(line)));
    }

    // From the top down; a long page column by column, in the direction of its text.
    std::ranges::sort(merged, [&](const TKeyedLine& a, const TKeyedLine& b) {
        const CTextLine& x = pool[a.line];
        const CTextLine& y = pool[b.line];
        if (merged.Size() <= kMaxOrderedLines || m_isRightToLeft)
            return merged.Size() <= kMaxOrderedLines && x.baselineKey != y.baselineKey ? x.baselineKey > y.baselineKey
                                                                                       : x.columnKey > y.columnKey;
        return x.column != y.column ? x.column < y.column : x.baselineKey > y.baselineKey;
    });
    PDF_TRY(m_lines.Reserve(merged.Size()));
    for (const TKeyedLine& entry : merged)
        PDF_TRY(m_lines.Add(std::move(pool[entry.line])));
    return TPdfError::None;
}

TPdfError CPdfLayoutAnalysis::Absorb(CTextLine& into, CTextLine& line) const
{
    PDF_TRY(into.items.Append(line.items));
    SortItems(into);
    into.characters += line.characters;
    into.charactersOutsideBoxes += line.charactersOutsideBoxes;
    into.graphics += line.graphics;
    return TPdfError::None;
}

TPdfError CPdfLayoutAnalysis::JoinStaircases(CPdfVector<CTextLine>& pool, CPdfVector<uint32_t>& pieces) const
{
    // A group of one baseline holds at most one piece for each column, so that few pieces lie near any baseline.
    CPdfMap<int32_t, CPdfVector<uint32_t>> byKey;
    for (const uint32_t piece : pieces) {
        CPdfVector<uint32_t>* listed = nullptr;
        PDF_TRY(byKey.FindOrAdd(pool[piece].baselineKey, listed));
        PDF_TRY(listed->Add(piece));
    }
    const auto leftOf = [&](uint32_t piece) { return m_items[pool[piece].items[0]].left; };
    const auto rightOf = [&](uint32_t piece) { return m_items[pool[piece].items.Last()].right; };
    constexpr uint32_t kNone = UINT32_MAX;
    CPdfVector<uint32_t> next;
    CPdfVector<uint32_t> previous;
    PDF_TRY(next.SetSize(pool.Size()));
    PDF_TRY(previous.SetSize(pool.Size()));
    std::ranges::fill(next, kNone);
    std::ranges::fill(previous, kNone);
    const int32_t reach = int32_t(std::ceil(kStairStep * 8));
    bool isJoined = false;
    for (const uint32_t piece : pieces) {
        const CTextLine& line = pool[piece];
        uint32_t best = kNone;
        double bestGap = 0;
        for (int32_t key = line.baselineKey - reach; key <= line.baselineKey + reach; ++key) {
            const CPdfVector<uint32_t>* listed = key == line.baselineKey ? nullptr : byKey.Find(key);
            for (const uint32_t other : listed ? std::span<const uint32_t>(*listed) : std::span<const uint32_t>()) {
                const double gap = leftOf(piece) - rightOf(other);
                if (next[other] != kNone || pool[other].column != line.column || !(leftOf(other) < leftOf(piece)) ||
                    gap < -kStairOverlap * m_height || gap > kStairGap * m_height ||
                    std::abs(pool[other].baseline - line.baseline) > kStairStep * m_height)
                    continue;
                if (best == kNone || gap < bestGap) {
                    best = other;
                    bestGap = gap;
                }
            }
        }
        if (best != kNone) {
            next[best] = piece;
            previous[piece] = best;
            isJoined = true;
        }
    }
    if (!isJoined)
        return TPdfError::None;
    // Each chain goes into its first piece, whose baseline places the line; the left edges rise along a chain.
    for (const uint32_t head : pieces) {
        if (previous[head] != kNone)
            continue;
        for (uint32_t piece = next[head]; piece != kNone; piece = next[piece]) {
            CTextLine& line = pool[head];
            line.right = std::max(line.right, pool[piece].right);
            line.top = std::max(line.top, pool[piece].top);
            line.bottom = std::min(line.bottom, pool[piece].bottom);
            PDF_TRY(Absorb(line, pool[piece]));
        }
    }
    const auto joined = std::ranges::remove_if(pieces, [&](uint32_t piece) { return previous[piece] != kNone; });
    pieces.Truncate(pieces.Size() - joined.size());
    return TPdfError::None;
}
