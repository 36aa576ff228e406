#pragma once

// Pictures for tests: what the engine drew, what other renderers draw, and how far the two are apart.

#include "core/environment/bitmap.h"

#include <string>
#include <string_view>
#include <vector>

/// ARGB pixels, not premultiplied, top row first.
class CPicture {
public:
    static constexpr uint32_t kWhite = 0xFFFFFFFF;

    CPicture() = default;
    CPicture(int width, int height, uint32_t color = kWhite);

    /// From a binary PPM or PGM file of 8 bits; throws for anything else.
    static CPicture FromPnm(std::string_view bytes);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const std::vector<uint32_t>& Pixels() const { return m_pixels; }

    /// Both throw outside the picture.
    uint32_t At(int x, int y) const { return m_pixels.at(IndexOf(x, y)); }
    uint32_t& At(int x, int y) { return m_pixels.at(IndexOf(x, y)); }

    /// For the engine to draw into.
    TPdfBitmap Bitmap() { return {m_pixels.data(), size_t(m_width), size_t(m_height)}; }

    CPicture Cropped(int x, int y, int width, int height) const;
    int Count(uint32_t color) const;

    /// The area painted on a transparent picture, in pixels.
    double AlphaSum() const;

    /// Laid over white.
    std::string ToPpm() const;

    bool operator==(const CPicture&) const = default;

private:
    size_t IndexOf(int x, int y) const;

    int m_width = 0;
    int m_height = 0;
    std::vector<uint32_t> m_pixels;
};

void PrintTo(const CPicture& picture, std::ostream* out);

/// The first page of a PDF file held in memory, on white.
CPicture DrawWithPdftoppm(std::string_view pdf, int dpi = 72);
CPicture DrawWithMutool(std::string_view pdf, int dpi = 72);

/// The largest difference in any of the four channels.
int ColorDistance(uint32_t a, uint32_t b);

// Each of these throws when the sizes differ.

/// The largest ColorDistance between corresponding pixels.
int MaxDifference(const CPicture& a, const CPicture& b);
double MeanDifference(const CPicture& a, const CPicture& b);

/// As MaxDifference, but a pixel of `actual` may be anything within the range of values that `reference` has up to
/// `band` pixels around it. Renderers that smooth and snap edges differently agree under this measure.
int MaxDifferenceOffEdges(const CPicture& actual, const CPicture& reference, int band = 1);

/// The share of the pixels that MaxDifferenceOffEdges finds within `tolerance`.
double ShareOffEdgesWithin(const CPicture& actual, const CPicture& reference, int band, int tolerance);
