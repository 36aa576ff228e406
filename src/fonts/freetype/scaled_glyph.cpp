/*
 * Turns a FreeType outline into straight edges that can be rendered quickly at any position. Init
 * rejects what the edge renderer cannot take, moves the outline to the corner of its own box and
 * lets FreeType walk it; the callbacks cut its curves into edges, which are then packed into
 * groups of lanes. Render changes none of this and only passes on the part of the position that
 * lies within a pixel, so one Init serves many calls.
 */
#include "fonts/freetype/scaled_glyph.h"

#include "fonts/freetype/ft_face.h"

#include <array>
#include <freetype/freetype.h>
#include <freetype/ftoutln.h>

namespace {

constexpr int kPixelBits = TPdfGlyphEdges::kPixelBits;
constexpr int32_t kPixel = 1 << kPixelBits;
constexpr int kUpscaleBits = kPixelBits - CPdfScaledGlyph::kPositionBits;

struct TPoint {
    int32_t x, y;
};

// A start and the change to the end, in 1/256 pixel. LineTo never stores one whose dy is 0.
struct TEdge {
    int32_t x, y, dx, dy;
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
    // FreeType stops at the first nonzero result and returns it, so an error of any kind in a step
    // comes out of Run as NoMemory.
    static int Result(TPdfError error) { return Failed(error) ? FT_Err_Out_Of_Memory : FT_Err_Ok; }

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
        // The position moves on even when the edge is dropped, or the next edge would start in the
        // wrong place.
        const TPoint start = std::exchange(m_at, end);
        return end.y == start.y ? TPdfError::None : m_edges.Add({start.x, start.y, end.x - start.x, end.y - start.y});
    }

    /// Halving the curve quarters its distance from the chord.
    TPdfError ConicTo(TPoint control, TPoint end)
    {
        const TPoint start = m_at;
        const TPoint slope = {control.x - start.x, control.y - start.y};
        const TPoint bend = {end.x - control.x - slope.x, end.y - control.y - slope.y};
        int halvings = 0;
        // A bend of 1000 shrinks to 250 and then to 62, which is within the limit of 64: two
        // halvings, so four edges.
        for (int32_t distance = std::max(std::abs(bend.x), std::abs(bend.y)); distance > kPixel / 4; distance >>= 2)
            ++halvings;

        for (int32_t i = 1; i <= 1 << halvings; ++i) {
            const auto offset = [&](int32_t b, int32_t a) {
                // Each point is worked out from the start, so rounding does not add up. At the
                // last i this is 2 * slope + bend, exactly end - start.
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
            // These are three times the distances from the thirds, so a control point may be off
            // by about 42/256 pixel each way.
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
        // The first half ends by moving m_at to the curve's middle, where the second starts. Both
        // halves must therefore be computed before this call.
        PDF_TRY(CubicTo({x[0], y[0]}, {x[1], y[1]}, {x[2], y[2]}));
        return CubicTo({x[3], y[3]}, {x[4], y[4]}, end);
    }

    CPdfVector<TEdge>& m_edges;
    TPoint m_at = {};
};

}  // namespace

TPdfError CPdfScaledGlyph::Init(FT_Outline& outline)
{
    // One pixel less than the box may have, because a position between pixels can add one: 126
    // pixels that start at 1/64 touch 127.
    constexpr FT_Pos kMaxLength = (TPdfGlyphEdges::kMaxSide - 1) << kPositionBits;
    constexpr FT_Pos kMaxDistance = 1 << 24;

    // More edges than this, all through one pixel, could overflow its cell.
    constexpr size_t kMaxEdges = 8000;

    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    if (box.xMax - box.xMin > kMaxLength || box.yMax - box.yMin > kMaxLength || std::abs(box.xMin) > kMaxDistance ||
        std::abs(box.yMin) > kMaxDistance || (outline.flags & FT_OUTLINE_EVEN_ODD_FILL))
        return TPdfError::Unsupported;
    m_extent = {int32_t(box.xMin), int32_t(box.yMin), int32_t(box.xMax), int32_t(box.yMax)};

    // With the corner at 0, upscaled coordinates stay within 126 * 256 = 32256, which keeps the
    // products in ConicTo well inside 32 bits.
    FT_Outline_Translate(&outline, -box.xMin, -box.yMin);
    CPdfVector<TEdge> edges;
    PDF_TRY(CFlattener(edges).Run(outline));
    if (edges.Size() > kMaxEdges)
        return TPdfError::Unsupported;

    // A group takes as long as its longest edge.
    constexpr size_t kLanes = TPdfGlyphEdges::kLanes;
    std::ranges::sort(edges, std::greater(), [](const TEdge& edge) { return std::abs(edge.dx) + std::abs(edge.dy); });
    // Rounded up: ten edges take two groups.
    PDF_TRY(m_edges.SetSize((edges.Size() + kLanes - 1) / kLanes));
    for (size_t i = 0; i < edges.Size(); ++i)
        m_edges[i / kLanes].Set(i % kLanes, edges[i].x, edges[i].y, edges[i].dx, edges[i].dy);

    static std::atomic<uint64_t> lastId = 0;
    // Counting starts at 1 and comes last, so a glyph whose Init failed keeps the 0 it began with.
    m_id = ++lastId;
    return TPdfError::None;
}

void CPdfScaledGlyph::Render(int32_t x, int32_t y, uint8_t* coverage) const
{
    const TPdfPixelBox box = Box(x, y);
    // Puts back the fraction that Init's move took out; Box holds the whole pixels. For x = 16 and
    // x0 = -70 the sum is -54: pixel -1 and 10/64, passed on as 40/256. Unsigned sums may wrap
    // without harm, as only the low bits count.
    const auto withinPixel = [](uint32_t position) { return int32_t(position << kUpscaleBits) & (kPixel - 1); };
    PdfRenderGlyphEdges(m_edges, withinPixel(uint32_t(x) + m_extent.x0), withinPixel(uint32_t(y) + m_extent.y0),
                        box.Width(), box.Height(), coverage);
}
