#include "fonts/freetype/scaled_glyph.h"

#include "fonts/freetype/ft_face.h"

#include <array>
#include <freetype/freetype.h>
#include <freetype/ftoutln.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using TEdge = CPdfScaledGlyph::TEdge;

constexpr int kPixelBits = 8;
constexpr int32_t kPixel = 1 << kPixelBits;
constexpr int kUpscaleBits = kPixelBits - CPdfScaledGlyph::kPositionBits;

/// Areas are counted doubled, in 1/256 pixel each way; this leaves 256 for a whole pixel.
constexpr int kAreaShift = kPixelBits + 1;

struct TPoint {
    int32_t x, y;
};

/// Cuts curves into edges at the points where FreeType cuts them. Those do not depend on the glyph's position.
class CFlattener {
public:
    explicit CFlattener(CPdfVector<TEdge>& edges) : m_edges(edges) {}

    TPdfError Run(FT_Outline& outline)
    {
        static constexpr FT_Outline_Funcs kSteps = {
            .move_to = Step<&CFlattener::MoveTo>,
            .line_to = Step<&CFlattener::LineTo>,
            .conic_to =
                [](const FT_Vector* control, const FT_Vector* end, void* self) {
                    return Result(static_cast<CFlattener*>(self)->ConicTo(Upscaled(control), Upscaled(end)));
                },
            .cubic_to =
                [](const FT_Vector* first, const FT_Vector* second, const FT_Vector* end, void* self) {
                    return Result(
                        static_cast<CFlattener*>(self)->CubicTo(Upscaled(first), Upscaled(second), Upscaled(end)));
                },
        };
        return CPdfFreeTypeTools::ConvertError(FT_Outline_Decompose(&outline, &kSteps, this));
    }

private:
    static TPoint Upscaled(const FT_Vector* p)
    {
        return {int32_t(p->x << kUpscaleBits), int32_t(p->y << kUpscaleBits)};
    }
    static int Result(TPdfError error) { return Failed(error) ? FT_Err_Out_Of_Memory : FT_Err_Ok; }
    static uint32_t Reciprocal(int32_t length) { return length == 0 ? 0 : UINT32_MAX / std::abs(length); }

    template <auto step>
    static int Step(const FT_Vector* end, void* self)
    {
        return Result((static_cast<CFlattener*>(self)->*step)(Upscaled(end)));
    }

    TPdfError MoveTo(TPoint end)
    {
        m_at = end;
        return TPdfError::None;
    }

    /// A horizontal edge covers nothing.
    TPdfError LineTo(TPoint end)
    {
        const TPoint start = std::exchange(m_at, end);
        const int16_t dx = int16_t(end.x - start.x), dy = int16_t(end.y - start.y);
        if (dy == 0)
            return TPdfError::None;
        return m_edges.Add({int16_t(start.x), int16_t(start.y), dx, dy, Reciprocal(dx), Reciprocal(dy)});
    }

    /// Halving the curve quarters its distance from the chord.
    TPdfError ConicTo(TPoint control, TPoint end)
    {
        const TPoint start = m_at;
        const TPoint slope = {control.x - start.x, control.y - start.y};
        const TPoint bend = {end.x - control.x - slope.x, end.y - control.y - slope.y};
        int halvings = 0;
        for (int32_t distance = std::max(std::abs(bend.x), std::abs(bend.y)); distance > kPixel / 4; distance >>= 2)
            ++halvings;

        for (int32_t i = 1; i <= 1 << halvings; ++i) {
            const auto offset = [&](int32_t b, int32_t a) {
                return ((2 * b * i << halvings) + a * i * i) >> 2 * halvings;
            };
            PDF_TRY(LineTo({start.x + offset(slope.x, bend.x), start.y + offset(slope.y, bend.y)}));
        }
        return TPdfError::None;
    }

    /// Halves the curve until its control points lie near the thirds of its chord.
    TPdfError CubicTo(TPoint first, TPoint second, TPoint end)
    {
        const auto isFlat = [](int32_t a, int32_t b, int32_t c, int32_t d) {
            return std::max(std::abs(2 * a - 3 * b + d), std::abs(a - 3 * c + 2 * d)) <= kPixel / 2;
        };
        if (isFlat(m_at.x, first.x, second.x, end.x) && isFlat(m_at.y, first.y, second.y, end.y))
            return LineTo(end);

        const auto halves = [](int32_t a, int32_t b, int32_t c, int32_t d) {
            return std::array{(a + b) >> 1, (a + 2 * b + c) >> 2, (a + 3 * b + 3 * c + d) >> 3, (b + 2 * c + d) >> 2,
                              (c + d) >> 1};
        };
        const auto x = halves(m_at.x, first.x, second.x, end.x);
        const auto y = halves(m_at.y, first.y, second.y, end.y);
        PDF_TRY(CubicTo({x[0], y[0]}, {x[1], y[1]}, {x[2], y[2]}));
        return CubicTo({x[3], y[3]}, {x[4], y[4]}, end);
    }

    CPdfVector<TEdge>& m_edges;
    TPoint m_at = {};
};

/// The cells hold by how much each pixel's covered area exceeds that of the pixel before it, across the ends of rows
/// too. This adds a piece of edge that rises by `height` within one pixel, from and to x positions with the sum given.
inline void AddPiece(int32_t* cell, int32_t height, int32_t xSum)
{
    cell[0] += height * (2 * kPixel - xSum);
    cell[1] += height * xSum;
}

inline int32_t Divide(int32_t dividend, uint32_t reciprocal)
{
    return int32_t(uint64_t(uint32_t(dividend)) * reciprocal >> 32);
}

/// Follows an edge from pixel to pixel. `xSign` is 0 for a vertical one.
template <int xSign, int ySign>
inline void AddEdge(const TEdge& edge, TPoint offset, int32_t* cells, int32_t width)
{
    // Where the edge leaves a pixel, if it leaves by that side.
    constexpr int32_t kExitX = xSign > 0 ? kPixel : 0;
    constexpr int32_t kExitY = ySign > 0 ? kPixel : 0;

    // Through a corner it goes to the next row first only when it runs leftwards with y growing.
    constexpr int32_t kRowWinsFrom = xSign < 0 && ySign > 0 ? 0 : 1;

    const TPoint start = {edge.x + offset.x, edge.y + offset.y};
    const TPoint end = {start.x + edge.dx, start.y + edge.dy};
    int32_t* cell = cells + (start.y >> kPixelBits) * width + (start.x >> kPixelBits);
    int32_t crossings = xSign * ((end.x >> kPixelBits) - (start.x >> kPixelBits)) +
                        ySign * ((end.y >> kPixelBits) - (start.y >> kPixelBits));
    int32_t x = start.x & (kPixel - 1), y = start.y & (kPixel - 1);

    // The cross product of the edge with its place in the pixel: it tells on which side of each corner it passes.
    int32_t side = edge.dx * y - edge.dy * x;
    for (; crossings > 0; --crossings) {
        const int32_t atCorner = side - edge.dx * kExitY + edge.dy * kExitX;
        if (xSign == 0 || xSign * ySign * atCorner >= kRowWinsFrom) {
            const int32_t exitX = xSign == 0 ? x : Divide(ySign * (edge.dx * kExitY - side), edge.yReciprocal);
            AddPiece(cell, kExitY - y, x + exitX);
            side -= ySign * edge.dx * kPixel;
            x = exitX;
            y = kPixel - kExitY;
            cell += ySign * width;
        } else {
            const int32_t exitY = Divide(xSign * (side + edge.dy * kExitX), edge.xReciprocal);
            AddPiece(cell, exitY - y, x + kExitX);
            side += xSign * edge.dy * kPixel;
            x = kPixel - kExitX;
            y = exitY;
            cell += xSign;
        }
    }
    AddPiece(cell, (end.y & (kPixel - 1)) - y, x + (end.x & (kPixel - 1)));
}

/// Sums the cells up into coverage by the nonzero rule. Works in blocks, which may run past `count`.
void Accumulate(const int32_t* cells, size_t count, uint8_t* coverage)
{
#ifdef __SSE2__
    __m128i carry = _mm_setzero_si128();
    const auto next = [&] {
        __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(std::exchange(cells, cells + 4)));
        sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 4));
        sums = _mm_add_epi32(_mm_add_epi32(sums, _mm_slli_si128(sums, 8)), carry);
        carry = _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 3, 3));
        return _mm_srai_epi32(sums, kAreaShift);
    };
    for (size_t i = 0; i < count; i += 8) {
        const __m128i first = next();
        const __m128i areas = _mm_packs_epi32(first, next());
        const __m128i magnitudes = _mm_xor_si128(areas, _mm_srai_epi16(areas, 15));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(coverage + i), _mm_packus_epi16(magnitudes, magnitudes));
    }
#else
    int32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += cells[i];
        coverage[i] = uint8_t(std::min((sum < 0 ? ~sum : sum) >> kAreaShift, 255));
    }
#endif
}

int Direction(const TEdge& edge)
{
    return (edge.dx > 0 ? 4 : edge.dx < 0 ? 2 : 0) + (edge.dy > 0);
}

}  // namespace

TPdfError CPdfScaledGlyph::Init(FT_Outline& outline)
{
    constexpr FT_Pos kMaxLength = (kMaxSide - 1) << kPositionBits;
    constexpr FT_Pos kMaxDistance = 1 << 24;

    // More edges than this, all through one pixel, could overflow its cell.
    constexpr size_t kMaxEdges = 8000;

    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    if (box.xMax - box.xMin > kMaxLength || box.yMax - box.yMin > kMaxLength || std::abs(box.xMin) > kMaxDistance ||
        std::abs(box.yMin) > kMaxDistance || (outline.flags & FT_OUTLINE_EVEN_ODD_FILL))
        return TPdfError::Unsupported;
    m_extent = {int32_t(box.xMin), int32_t(box.yMin), int32_t(box.xMax), int32_t(box.yMax)};

    FT_Outline_Translate(&outline, -box.xMin, -box.yMin);
    PDF_TRY(CFlattener(m_edges).Run(outline));
    if (m_edges.Size() > kMaxEdges)
        return TPdfError::Unsupported;

    // The order does not show in the result, and this one lets the processor foresee most of Render's branches.
    std::ranges::sort(
        m_edges, {}, [](const TEdge& edge) { return Direction(edge) << 16 | (std::abs(edge.dx) + std::abs(edge.dy)); });

    static std::atomic<uint64_t> lastId = 0;
    m_id = ++lastId;
    return TPdfError::None;
}

void CPdfScaledGlyph::Render(int32_t x, int32_t y, uint8_t* coverage) const
{
    const TPdfPixelBox box = Box(x, y);
    const int32_t width = box.Width();
    const size_t count = size_t(width) * box.Height();

    // An edge that ends on the box's lower side reaches into one more row.
    int32_t cells[kMaxSide * (kMaxSide + 1) + kSlack];
    std::fill_n(cells, count + width + kSlack, 0);

    const auto withinPixel = [](uint32_t position) { return int32_t(position << kUpscaleBits) & (kPixel - 1); };
    const TPoint offset = {withinPixel(uint32_t(x) + m_extent.x0), withinPixel(uint32_t(y) + m_extent.y0)};
    for (const TEdge& edge : m_edges) {
        if (edge.dx == 0)
            edge.dy > 0 ? AddEdge<0, 1>(edge, offset, cells, width) : AddEdge<0, -1>(edge, offset, cells, width);
        else if (edge.dx > 0)
            edge.dy > 0 ? AddEdge<1, 1>(edge, offset, cells, width) : AddEdge<1, -1>(edge, offset, cells, width);
        else
            edge.dy > 0 ? AddEdge<-1, 1>(edge, offset, cells, width) : AddEdge<-1, -1>(edge, offset, cells, width);
    }
    Accumulate(cells, count, coverage);
}
