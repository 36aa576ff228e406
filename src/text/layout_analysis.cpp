#include "text/layout_analysis.h"

#include "core/containers/map.h"
#include "core/numbers.h"

#include <cmath>
#include <numbers>

namespace {

/// Above this many lines the order of the columns is taken as it is, without a graph of pairs.
constexpr size_t kMaxGraphLines = 500;

/// Keys of a histogram that lie this close together count as one value.
constexpr int64_t kModeSpread = 10;
constexpr size_t kModeWindow = 10;

constexpr double kMinGapWidth = 0.8f;  ///< In H.
constexpr double kMinGapHeight = 4;

constexpr double kDegreesPerRadian = 180 / double(std::numbers::pi_v<float>);

/// Words of a line lie at least kMinWordGap and at most kMaxWordGap apart, in H; nearer runs are pieces of one word.
/// A line of a scan turned by kMinSkewKey thousandths or less reads as it is, and by kMaxSkew or more is not a line;
/// the next word rises at most kMaxRise H from the one before, less than lines lie apart.
constexpr double kMinWordGap = 0.1;
constexpr double kMaxWordGap = 1.5;
constexpr int64_t kMinSkewKey = 8;
constexpr double kMaxSkew = 0.0875;
constexpr double kMaxRise = 0.5;

using CHistogram = CPdfMap<int64_t, uint64_t>;

TPdfError Count(CHistogram& histogram, int64_t key, uint64_t weight)
{
    uint64_t* count = nullptr;
    PDF_TRY(histogram.FindOrAdd(key, count));
    *count += weight;
    return TPdfError::None;
}

/// The middle of the heaviest window of close keys.
int64_t ModeOf(const CHistogram& histogram)
{
    int64_t window[kModeWindow];
    uint64_t weights[kModeWindow];
    size_t first = 0;
    size_t count = 0;
    uint64_t total = 0;
    uint64_t best = 0;
    int64_t mode = 0;
    for (const auto& [key, weight] : histogram) {
        while (count > 0 && (count == kModeWindow || key - window[first] > kModeSpread)) {
            total -= weights[first];
            first = (first + 1) % kModeWindow;
            --count;
        }
        const size_t slot = (first + count++) % kModeWindow;
        window[slot] = key;
        weights[slot] = weight;
        total += weight;
        if (total > best) {
            best = total;
            mode = (window[first] + key) / 2;
        }
    }
    return mode;
}

/// Bullets, numbers and the like, which do not make the side of a column gap.
bool IsMarker(std::u16string_view text)
{
    const size_t maxOthers = text.size() == 1 ? 0 : 2;
    size_t digits = 0;
    size_t others = 0;
    for (const char16_t unit : text) {
        if (unit >= u'0' && unit <= u'9')
            ++digits;
        else if (std::u16string_view(u"\t\n\r ()-.\u2022\u2023\u2043\u25E6\uF0B7").find(unit) ==
                     std::u16string_view::npos &&
                 ++others > maxOthers)
            return false;  // A word, which need not be read to its end.
    }
    return text.size() == 1 || digits <= 4;
}

CPdfPoint Linear(const CPdfMatrix& matrix, CPdfPoint vector)
{
    return matrix.Transform(vector) - matrix.Transform({});
}

}  // namespace

struct CPdfLayoutAnalysis::TStatistics {
    CHistogram heights;
    CHistogram angles;
    uint64_t characters = 0;
    uint64_t rightToLeft = 0;
};

TPdfError CPdfLayoutAnalysis::Analyze(CPdfText& text, const CPdfMatrix& matrix)
{
    m_runCount = text.Runs().size();
    const CPdfGraphicsCollector* const graphics = text.GraphicsCollector();
    m_boxCount = graphics ? graphics->Boxes().size() : 0;

    CPdfVector<TPdfLayoutItemKind> kinds;
    PDF_TRY(kinds.SetSize(m_runCount + m_boxCount));
    TStatistics statistics;
    PDF_TRY(CollectStatistics(text, matrix, kinds, statistics));
    m_isRightToLeft = statistics.characters < 2 * statistics.rightToLeft;
    m_angle = float(ModeOf(statistics.angles) / 10.0);
    m_height = float(ModeOf(statistics.heights) / 1000.0);
    if (!(m_height > 0))
        m_height = 1;  // A page of graphics only, or of text at size 0.

    m_runsToFrame = matrix * CPdfMatrix::Rotation(-m_angle);
    if (!m_runsToFrame.Inverse(m_frameToRuns))
        return TPdfError::None;  // Nothing can be placed.
    PDF_TRY(CollectBoxes(text, m_runsToFrame));
    // Words that follow each other up or down a slope are the lines of a page scanned askew, each word level: a shear
    // that keeps their letters upright sets each such line on one baseline.
    double slope = 0;
    PDF_TRY(FindSlope(text, slope));
    if (slope != 0) {
        m_runsToFrame = m_runsToFrame * CPdfMatrix{1, -slope, 0, 1, 0, 0};
        if (!m_runsToFrame.Inverse(m_frameToRuns))
            return TPdfError::None;
        m_items.Clear();
        PDF_TRY(CollectBoxes(text, m_runsToFrame));
    }

    CPdfRect bounds;
    PDF_TRY(PdfFindWhitespace(m_items, kinds, kMinGapWidth * m_height, kMinGapHeight * m_height, m_whitespace, bounds));
    PDF_TRY(BuildLines(text, m_runsToFrame, bounds));
    return OrderLines();
}

TPdfError CPdfLayoutAnalysis::CollectStatistics(const CPdfText& text, const CPdfMatrix& matrix,
                                                CPdfVector<TPdfLayoutItemKind>& kinds, TStatistics& statistics)
{
    for (size_t i = 0; i < m_boxCount; ++i)
        kinds[m_runCount + i] = TPdfLayoutItemKind::Graphics;
    for (size_t i = 0; i < m_runCount; ++i) {
        const CPdfTextCharSequence& run = *text.Runs()[i];
        const CPdfPoint up = Linear(matrix, Linear(run.matrix, {0, run.height}));
        const uint64_t weight = run.Length();
        // Keys within 32 bits, so that the mode's window can take their differences and sums.
        PDF_TRY(Count(statistics.heights, PdfSaturate(std::floor(std::sqrt(up.LenSq()) * 1000 + 0.5)), weight));
        const double angle = std::atan2(up.y, up.x) * kDegreesPerRadian - 90;
        PDF_TRY(Count(statistics.angles, PdfSaturate(std::floor(angle * 10 + 0.5)), weight));
        kinds[i] = IsMarker(run.Text()) ? TPdfLayoutItemKind::Marker : TPdfLayoutItemKind::Run;
        statistics.characters += weight;
        if (!run.IsEmpty() && PdfIsRightToLeftChar(run.Text()[0]))
            statistics.rightToLeft += weight;
    }
    return TPdfError::None;
}

TPdfError CPdfLayoutAnalysis::CollectBoxes(const CPdfText& text, const CPdfMatrix& frame)
{
    PDF_TRY(m_items.Reserve(m_runCount + m_boxCount));
    for (const CPdfText::CRunPtr& run : text.Runs())
        PDF_TRY(m_items.Add((run->matrix * frame).TransformBounds({0, 0, run->Width(), run->height})));
    if (const CPdfGraphicsCollector* const graphics = text.GraphicsCollector())
        for (const TPdfGraphicsBox& box : graphics->Boxes())
            PDF_TRY(m_items.Add(frame.TransformBounds(box.box)));
    return TPdfError::None;
}

TPdfError CPdfLayoutAnalysis::FindSlope(const CPdfText& text, double& slope) const
{
    // Each upright run that a word gap parts from the next run along its line, with the start of its baseline.
    struct TWordEnd {
        int32_t key;
        double left, right;
        CPdfPoint start;
    };
    CPdfVector<TWordEnd> words;
    for (uint32_t i = 0; i < m_runCount; ++i) {
        const CPdfTextCharSequence& run = *text.Runs()[i];
        int32_t angle = 0;
        const CPdfPoint start = BaselineStart(run, m_runsToFrame, angle);
        if (!run.IsEmpty() && run.Width() > 0 && IsUpright(angle))
            PDF_TRY(words.Add({KeyOf(start.y), m_items[i].left, m_items[i].right, start}));
    }
    std::ranges::sort(
        words, [](const TWordEnd& a, const TWordEnd& b) { return a.key != b.key ? a.key < b.key : a.left < b.left; });

    // The rise from each word to the nearest that begins a word gap after it, near its baseline, in thousandths.
    CHistogram rises;
    uint64_t pairs = 0;
    CPdfVector<std::pair<int64_t, double>> slopes;
    const int32_t reach = int32_t(std::ceil(kMaxRise * 8));
    for (const TWordEnd& word : words) {
        const TWordEnd* next = nullptr;
        for (int32_t key = word.key - reach; key <= word.key + reach; ++key) {
            const auto found = std::ranges::lower_bound(words, std::pair(key, word.right + kMinWordGap * m_height), {},
                                                        [](const TWordEnd& w) { return std::pair(w.key, w.left); });
            if (found == words.end() || found->key != key || found->left - word.right > kMaxWordGap * m_height)
                continue;
            const double run = found->start.x - word.start.x;
            const double rise = found->start.y - word.start.y;
            if (run > 0 && std::abs(rise) <= std::min(kMaxSkew * run, kMaxRise * m_height) &&
                (!next || found->left < next->left))
                next = &*found;
        }
        if (!next)
            continue;
        const double each = (next->start.y - word.start.y) / (next->start.x - word.start.x);
        const int64_t key = PdfSaturate(std::floor(each * 1000 + 0.5));
        PDF_TRY(Count(rises, key, 1));
        PDF_TRY(slopes.Add({key, each}));
        ++pairs;
    }
    slope = 0;
    if (pairs == 0)
        return TPdfError::None;
    const int64_t mode = ModeOf(rises);
    if (std::abs(mode) < kMinSkewKey)
        return TPdfError::None;
    // Most pairs must agree, and the slope is their mean.
    double sum = 0;
    uint64_t agreeing = 0;
    for (const auto& [key, each] : slopes) {
        if (std::abs(key - mode) <= kModeSpread) {
            sum += each;
            ++agreeing;
        }
    }
    if (2 * agreeing > pairs)
        slope = sum / double(agreeing);
    return TPdfError::None;
}

int32_t CPdfLayoutAnalysis::KeyOf(double y) const
{
    return int32_t(std::clamp(std::floor(y * 8 / m_height + 0.5), double(INT32_MIN), double(INT32_MAX)));
}

void CPdfLayoutAnalysis::SortItems(CTextLine& line) const
{
    std::ranges::stable_sort(line.items, {}, [&](uint32_t item) { return m_items[item].left; });
}

TPdfError CPdfLayoutAnalysis::OrderLines()
{
    const size_t count = m_lines.Size();
    if (count < 2 || count > kMaxGraphLines)
        return TPdfError::None;

    // precedes[i * count + j]: line i is read before line j. Lines come from the top down.
    CPdfVector<uint8_t> precedes;
    PDF_TRY(precedes.SetSize(count * count));
    const auto overlap = [](const CTextLine& a, const CTextLine& b) { return a.right >= b.left && b.right >= a.left; };
    for (size_t i = 0; i < count; ++i) {
        const CTextLine& upper = m_lines[i];
        size_t skipped = i + 1;
        while (skipped < count && m_lines[skipped].baselineKey == upper.baselineKey)
            ++skipped;

        // The lines strictly between the two that overlap `upper`: the widest reach to either side.
        double leftmost = INFINITY;
        double rightmost = -INFINITY;
        size_t between = skipped;
        for (size_t j = i + 1; j < count; ++j) {
            const CTextLine& lower = m_lines[j];
            size_t groupStart = j;
            while (groupStart > skipped && m_lines[groupStart - 1].baselineKey == lower.baselineKey)
                --groupStart;
            for (; between < groupStart; ++between) {
                if (overlap(m_lines[between], upper)) {
                    leftmost = std::min(leftmost, m_lines[between].left);
                    rightmost = std::max(rightmost, m_lines[between].right);
                }
            }
            size_t before = i;
            size_t after = j;
            if (overlap(upper, lower)) {
                if (!(upper.baseline > lower.baseline))
                    std::swap(before, after);
            } else if (lower.left > upper.right ? rightmost >= lower.left : leftmost <= lower.right) {
                continue;  // A line between them spans both.
            } else if (m_isRightToLeft ? !(upper.left >= lower.left) : !(lower.left >= upper.right)) {
                std::swap(before, after);
            }
            precedes[before * count + after] = 1;
        }
    }

    // Reverse post-order of a depth-first walk.
    CPdfVector<uint32_t> order;
    CPdfVector<uint8_t> visited;
    CPdfVector<std::pair<uint32_t, uint32_t>> stack;
    PDF_TRY(visited.SetSize(count));
    PDF_TRY(order.Reserve(count));
    for (uint32_t root = 0; root < count; ++root) {
        if (visited[root])
            continue;
        visited[root] = 1;
        PDF_TRY(stack.Add({root, 0}));
        while (!stack.IsEmpty()) {
            auto& [line, next] = stack.Last();
            while (next < count && (visited[next] || !precedes[line * count + next]))
                ++next;
            if (next == count) {
                PDF_TRY(order.Add(line));
                stack.RemoveLast();
                continue;
            }
            visited[next] = 1;
            PDF_TRY(stack.Add({next, 0}));
        }
    }
    CPdfVector<CTextLine> ordered;
    PDF_TRY(ordered.Reserve(count));
    for (size_t i = count; i-- > 0;)
        PDF_TRY(ordered.Add(std::move(m_lines[order[i]])));
    m_lines = std::move(ordered);
    return TPdfError::None;
}
