/*
 * Gives the raster tests a small picture to draw into, shorthands that set colours and build
 * paths, and ways to read or interrupt the result. A test makes a TCanvas, paints through its
 * graphics and then compares the pixels of its picture. The helpers act on the graphics state that
 * is current when they run, so its matrix, clip and blend mode apply to what they paint.
 */
#pragma once

#include "content/graphics_state.h"
#include "raster/offscreen_group.h"
#include "support/check.h"
#include "support/picture.h"

#include <cmath>

inline constexpr auto kNonZero = CPdfGraphics::TPathFillingRule::NonZero;
inline constexpr auto kEvenOdd = CPdfGraphics::TPathFillingRule::EvenOdd;

inline constexpr uint32_t kBlack = 0xFF000000;
inline constexpr uint32_t kWhite = 0xFFFFFFFF;
inline constexpr uint32_t kRed = 0xFFFF0000;
inline constexpr uint32_t kGreen = 0xFF00FF00;
inline constexpr uint32_t kBlue = 0xFF0000FF;

/// A picture and a context that draws into it; user space is its pixels.
struct TCanvas {
    TCanvas(int width, int height, uint32_t color = 0, IPdfTextLoader* loader = nullptr) : picture(width, height, color)
    {
        const TPdfBitmap bitmap = picture.Bitmap();
        REQUIRE_OK(graphics.Init({}, &bitmap, loader));
    }

    CPdfGraphicsState& State() { return graphics.State(); }

    // Declared before graphics, so the pixels are created first and outlive the context that draws
    // into them.
    CPicture picture;
    CPdfGraphics graphics;
};

/// Sets the colour, with its alpha byte as the constant alpha.
inline void SetColor(CPdfGraphics& graphics, uint32_t color, TPdfPaint paint = TPdfPaint::Fill)
{
    CPdfGraphicsState& state = graphics.State();
    REQUIRE_OK(state.SetDeviceColorSpace(paint, nullptr, "DeviceRGB"));
    // Shifts of 16, 8 and 0 take red, green and blue, so 0x80FF0000 gives 1, 0, 0 and an alpha of
    // 128.
    for (size_t i = 0; i < 3; ++i)
        REQUIRE_OK(state.Color(paint).SetComponent(i, (color >> (16 - 8 * i) & 255) / 255.0));
    (paint == TPdfPaint::Fill ? state.fillAlpha : state.strokeAlpha) = uint8_t(color >> 24);
}

// Needs at least one point, and leaves the subpath open.
inline void AddLines(CPdfGraphics& graphics, const std::vector<CPdfPoint>& points)
{
    REQUIRE_OK(graphics.MoveTo(points.front()));
    for (const CPdfPoint point : std::span(points).subspan(1))
        REQUIRE_OK(graphics.LineTo(point));
}

inline void AddCircle(CPdfGraphics& graphics, CPdfPoint center, double radius)
{
    constexpr double kHandle = 0.5522847498;
    CPdfPoint from{radius, 0};
    REQUIRE_OK(graphics.MoveTo(center + from));
    for (int quarter = 0; quarter < 4; ++quarter) {
        // A quarter turn of from: (r, 0) leads to (0, r), and four turns end at the start.
        const CPdfPoint to{-from.y, from.x};
        REQUIRE_OK(graphics.CurveTo(center + from + to * kHandle, center + to + from * kHandle, center + to));
        from = to;
    }
    REQUIRE_OK(graphics.ClosePath());
}

// Drops whatever path was being built, and leaves the fill colour and alpha changed.
inline void FillBox(CPdfGraphics& graphics, const CPdfRect& box, uint32_t color)
{
    SetColor(graphics, color);
    graphics.ClearPath();
    REQUIRE_OK(graphics.AddRectangle(box));
    REQUIRE_OK(graphics.Fill(kNonZero));
    graphics.ClearPath();
}

/// One character for each pixel: '#' where it is opaque, '.' where transparent, '+' in between; rows end in '|'.
inline std::string Sketch(const CPicture& picture)
{
    std::string sketch;
    for (int y = 0; y < picture.Height(); ++y, sketch += '|') {
        for (int x = 0; x < picture.Width(); ++x)
            sketch += picture.At(x, y) >> 24 == 255 ? '#' : picture.At(x, y) >> 24 == 0 ? '.' : '+';
    }
    return sketch;
}

/// Fires once it has been asked so many times.
class CCountdownSignal final : public IPdfCancellationSignal {
public:
    explicit CCountdownSignal(int polls) : m_pollsLeft(polls) {}
    // With 2 polls it answers false, false and then true; with 0 the first question already
    // cancels.
    bool IsCancelled() const override { return m_pollsLeft-- <= 0; }

private:
    mutable int m_pollsLeft;
};
