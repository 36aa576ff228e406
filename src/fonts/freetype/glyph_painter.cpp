#include "fonts/freetype/glyph_painter.h"

#include "content/graphics_state.h"
#include "core/numbers.h"
#include "core/scope.h"
#include "fonts/freetype/coverage_cache.h"
#include "fonts/freetype/shared_face.h"
#include "raster/graphics.h"

#include <cmath>
#include <freetype/freetype.h>
#include <freetype/ftglyph.h>
#include <freetype/ftoutln.h>
#include <freetype/ftstroke.h>

namespace {

constexpr auto Checked = CPdfFreeTypeTools::ConvertError;

/// FreeType's coordinates have 6 bits of fraction, and its factors 16.
constexpr int32_t kPixel = 64;
constexpr int32_t kFixedOne = 65536;

struct TRenderModeFlags {
    bool fills;
    bool strokes;
    bool clips;
};

constexpr TRenderModeFlags kRenderModes[] = {
    {true, false, false}, {false, true, false}, {true, true, false}, {false, false, false},
    {true, false, true},  {false, true, true},  {true, true, true},  {false, false, true},
};

int32_t Rounded(double value)
{
    return PdfSaturate(value + std::copysign(0.5, value));
}

/// The linear part of a transform, in the order of FT_Matrix.
std::array<int32_t, 4> ToFixed(const CPdfMatrix& m)
{
    return {Rounded(m.a * kFixedOne), Rounded(m.c * kFixedOne), Rounded(m.b * kFixedOne), Rounded(m.d * kFixedOne)};
}

/// Glyphs are placed to a quarter of a pixel each way. Their coverage is cached by where they fall within the pixel,
/// and sixteen places give running text hits where 64 x 64 would give it almost none; an eighth of a pixel is less
/// than anti-aliasing shows.
constexpr int32_t kPlacesInPixel = 4;

FT_Vector OriginOf(const CPdfMatrix& m)
{
    constexpr double kPlace = kPixel / kPlacesInPixel;
    return {Rounded(std::round(m.e * kPlacesInPixel) * kPlace), Rounded(std::round(m.f * kPlacesInPixel) * kPlace)};
}

/// A copy of a glyph's outline on its way to pixels.
class COutline {
public:
    COutline() = default;
    COutline(const COutline&) = delete;
    COutline& operator=(const COutline&) = delete;
    ~COutline() { FT_Done_Glyph(m_glyph); }

    TPdfError Init(const TPdfGlyph& glyph) { return Checked(FT_Glyph_Copy(glyph.outline, &m_glyph)); }

    void Transform(const std::array<int32_t, 4>& factors, FT_Vector offset)
    {
        const FT_Matrix matrix = {factors[0], factors[1], factors[2], factors[3]};
        FT_Outline_Transform(&Outline(), &matrix);
        FT_Outline_Translate(&Outline(), offset.x, offset.y);
    }

    TPdfError Stroke(double radius, const CPdfGraphicsState& state)
    {
        FT_Stroker stroker = nullptr;
        PDF_TRY(Checked(FT_Stroker_New(m_glyph->library, &stroker)));
        const CPdfScopeExit release([&] { FT_Stroker_Done(stroker); });

        // FreeType numbers the caps as PDF does, and the joins round, bevel, variable miter, fixed miter.
        const auto cap = FT_Stroker_LineCap(uint32_t(state.lineCap) & 3);
        const auto join = FT_Stroker_LineJoin((uint32_t(state.lineJoin) - 1) & 3);
        FT_Stroker_Set(stroker, Rounded(radius * kPixel), cap, join, Rounded(state.miterLimit * 2 * kFixedOne));

        // On failure FreeType leaves the glyph as it was.
        return Checked(FT_Glyph_Stroke(&m_glyph, stroker, true));
    }

    /// The pixels that it may touch, as far as they are within the rasterizer's range.
    TPdfPixelBox Box() const
    {
        constexpr FT_Pos kLimit = 1 << 24;
        const auto limited = [&](FT_Pos value) { return int32_t(std::clamp(value, -kLimit, kLimit)); };
        FT_BBox box;
        FT_Glyph_Get_CBox(m_glyph, FT_GLYPH_BBOX_PIXELS, &box);
        return {limited(box.xMin), limited(box.yMin), limited(box.xMax), limited(box.yMax)};
    }

    /// Renders the part inside the box. That is the outline's last use.
    TPdfError Render(const TPdfPixelBox& box, CPdfByteVector& coverage)
    {
        PDF_TRY(coverage.SetSize(size_t(box.Width()) * box.Height()));

        // With a negative pitch the row of the smallest y comes first, as in the target.
        const FT_Bitmap bitmap = {.rows = unsigned(box.Height()),
                                  .width = unsigned(box.Width()),
                                  .pitch = -box.Width(),
                                  .buffer = coverage.Data(),
                                  .num_grays = 256,
                                  .pixel_mode = FT_PIXEL_MODE_GRAY};
        FT_Outline_Translate(&Outline(), -FT_Pos(box.x0) * kPixel, -FT_Pos(box.y0) * kPixel);
        return Checked(FT_Outline_Get_Bitmap(m_glyph->library, &Outline(), &bitmap));
    }

    FT_Outline& Outline() const { return reinterpret_cast<FT_OutlineGlyph>(m_glyph)->outline; }

private:
    FT_Glyph m_glyph = nullptr;
};

class CGlyphPainter {
public:
    CGlyphPainter(const TPdfGlyph& glyph, CPdfGraphics& graphics)
        : m_glyph(glyph), m_graphics(graphics), m_state(graphics.State())
    {
        const CPdfMatrix& text = graphics.TextMatrix();
        const double vertical = m_state.fontSize / glyph.face->UnitsPerEm();
        const double horizontal = vertical * m_state.horizontalScaling;
        m_toUser = {horizontal * text.a,
                    horizontal * text.b,
                    vertical * text.c,
                    vertical * text.d,
                    m_state.textRise * text.c + text.e,
                    m_state.textRise * text.d + text.f};
        m_toDevice = m_toUser * m_state.ctm;
    }

    /// Fills with the shape of the glyph, or adds it to the text clip, or both.
    TPdfError PaintShape(TRenderModeFlags mode) const
    {
        const CPdfScaledGlyphCache::TKey key = {m_glyph.number, ToFixed(m_toDevice)};
        const FT_Vector origin = OriginOf(m_toDevice);
        const CPdfScaledGlyph* scaled = m_glyph.face->ScaledGlyphs().Find(key);
        if (!scaled) [[unlikely]]
            PDF_TRY(OnlyFatal(AddScaledGlyph(key, scaled)));

        // Painting with a pattern may draw its cell, and text in that would reuse the coverage cache.
        if (scaled && !m_state.ColorSpace().IsPattern()) [[likely]]
            return PaintScaled(*scaled, int32_t(origin.x), int32_t(origin.y), mode);

        COutline outline;
        PDF_TRY(outline.Init(m_glyph));
        outline.Transform(key.matrix, origin);
        return PaintOutline(outline, mode);
    }

    /// Stroked outlines are kept as filled ones are, for the pen that drew them.
    TPdfError PaintStroke() const
    {
        const double halfWidth = m_state.EffectiveLineWidth() / 2;
        const std::array<int32_t, 4> ctm = ToFixed(m_state.ctm);
        const CPdfScaledGlyphCache::TKey key = {m_glyph.number,
                                                ToFixed(m_toDevice),
                                                {ctm[0], ctm[1], ctm[2], ctm[3], Rounded(halfWidth * kFixedOne),
                                                 1 + int32_t(m_state.lineCap) * 4 + int32_t(m_state.lineJoin) * 16,
                                                 Rounded(m_state.miterLimit * kFixedOne)}};
        const FT_Vector origin = OriginOf(m_toDevice);
        const CPdfScaledGlyph* scaled = m_glyph.face->ScaledGlyphs().Find(key);
        if (!scaled) [[unlikely]]
            PDF_TRY(OnlyFatal(AddStrokedGlyph(key, halfWidth, scaled)));
        if (scaled && !m_state.StrokeColorSpace().IsPattern()) [[likely]]
            return PaintScaled(*scaled, int32_t(origin.x), int32_t(origin.y), {.strokes = true});

        COutline outline;
        bool isStroked = false;
        PDF_TRY(Stroke(halfWidth, origin, outline, isStroked));
        return isStroked ? PaintOutline(outline, {.strokes = true}) : TPdfError::None;
    }

private:
    /// How far a glyph of the face can reach from its origin. Faces understate their box, so the glyph's counts too.
    double UserExtent(const COutline& outline) const
    {
        const CPdfRect face = m_glyph.face->BoundingBox();
        const TPdfPixelBox own = outline.Box();
        const double x = std::max({std::abs(face.left), std::abs(face.right), -double(own.x0), double(own.x1)});
        const double y = std::max({std::abs(face.bottom), std::abs(face.top), -double(own.y0), double(own.y1)});
        const CPdfMatrix& m = m_toUser;
        return std::max(std::abs(m.a) * x + std::abs(m.c) * y, std::abs(m.b) * x + std::abs(m.d) * y);
    }

    /// The stroker works in user space, enlarged as far as its numbers allow. The outline ends in device space, with
    /// its origin at `origin`.
    TPdfError Stroke(double halfWidth, FT_Vector origin, COutline& outline, bool& isStroked) const
    {
        PDF_TRY(outline.Init(m_glyph));
        const double zoom = 32768 / (UserExtent(outline) + halfWidth);
        if (!std::isfinite(zoom))
            return TPdfError::None;

        outline.Transform(ToFixed(m_toUser * CPdfMatrix::Scaling(zoom, zoom)), {});
        PDF_TRY(outline.Stroke(zoom * halfWidth, m_state));
        outline.Transform(ToFixed(CPdfMatrix::Scaling(1 / zoom, 1 / zoom) * m_state.ctm), origin);
        isStroked = true;
        return TPdfError::None;
    }

    TPdfError AddStrokedGlyph(const CPdfScaledGlyphCache::TKey& key, double halfWidth,
                              const CPdfScaledGlyph*& result) const
    {
        CPdfScaledGlyphCache& cache = m_glyph.face->ScaledGlyphs();
        if (cache.IsFull())
            return TPdfError::None;
        COutline outline;
        bool isStroked = false;
        PDF_TRY(Stroke(halfWidth, {}, outline, isStroked));
        if (!isStroked)
            return TPdfError::None;
        CPdfScaledGlyph scaled;
        PDF_TRY(scaled.Init(outline.Outline()));
        return cache.Add(key, std::move(scaled), result);
    }

    TPdfError AddScaledGlyph(const CPdfScaledGlyphCache::TKey& key, const CPdfScaledGlyph*& result) const
    {
        CPdfScaledGlyphCache& cache = m_glyph.face->ScaledGlyphs();
        if (cache.IsFull())
            return TPdfError::None;
        COutline outline;
        PDF_TRY(outline.Init(m_glyph));
        outline.Transform(key.matrix, {});
        CPdfScaledGlyph scaled;
        PDF_TRY(scaled.Init(outline.Outline()));
        return cache.Add(key, std::move(scaled), result);
    }

    TPdfError PaintScaled(const CPdfScaledGlyph& scaled, int32_t x, int32_t y, TRenderModeFlags mode) const
    {
        const TPdfPixelBox box = scaled.Box(x, y);
        if (box.Intersection(m_state.clipBox).IsEmpty())
            return TPdfError::None;
        const uint8_t* coverage = nullptr;
        PDF_TRY(PdfGetGlyphCoverage(scaled, x, y, coverage));
        return PaintCoverage(box, coverage, mode);
    }

    /// Renders only what the clip lets through, so that a glyph of any size takes no more memory than the target.
    TPdfError PaintOutline(COutline& outline, TRenderModeFlags mode) const
    {
        const TPdfPixelBox box = outline.Box().Intersection(m_state.clipBox);
        if (box.IsEmpty())
            return TPdfError::None;
        CPdfByteVector coverage;
        PDF_TRY(outline.Render(box, coverage));
        return PaintCoverage(box, coverage.Data(), mode);
    }

    TPdfError PaintCoverage(const TPdfPixelBox& box, const uint8_t* coverage, TRenderModeFlags mode) const
    {
        const TPdfGlyphBitmap bitmap = {box, coverage, box.Width()};
        if (mode.fills)
            PDF_TRY(m_graphics.FillGlyph(bitmap));
        if (mode.strokes)
            PDF_TRY(m_graphics.StrokeGlyph(bitmap));
        return mode.clips ? m_graphics.AddGlyphToTextClip(bitmap) : TPdfError::None;
    }

    const TPdfGlyph& m_glyph;
    CPdfGraphics& m_graphics;
    const CPdfGraphicsState& m_state;
    CPdfMatrix m_toUser;  ///< From font units.
    CPdfMatrix m_toDevice;
};

}  // namespace

bool PdfCanPaintGlyphs(const CPdfGraphics& graphics)
{
    const CPdfGraphicsState& state = graphics.State();
    return state.textRenderingMode != TPdfTextRenderingMode::Invisible && !graphics.IsClipOnly() &&
           !state.clipBox.IsEmpty();
}

TPdfError PdfPaintGlyph(const TPdfGlyph& glyph, CPdfGraphics& graphics)
{
    const CPdfGraphicsState& state = graphics.State();
    if (glyph.isBlank || state.textRenderingMode == TPdfTextRenderingMode::Invisible || graphics.IsClipOnly())
        return TPdfError::None;
    if (size_t(state.textRenderingMode) >= std::size(kRenderModes))
        return TPdfError::Unexpected;

    const TRenderModeFlags mode = kRenderModes[size_t(state.textRenderingMode)];
    if (mode.clips)
        graphics.SetTextClipMode();
    if (state.clipBox.IsEmpty())
        return TPdfError::None;

    const CGlyphPainter painter(glyph, graphics);
    if (mode.fills || mode.clips)
        PDF_TRY(painter.PaintShape({.fills = mode.fills, .clips = mode.clips}));
    return mode.strokes ? painter.PaintStroke() : TPdfError::None;
}
