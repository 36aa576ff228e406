#pragma once

// A scanned page lies a little askew on the glass. Its picture is turned back before it is recognised, so that the
// recogniser sees level lines, and what it finds is placed on the picture as it was.

#include "core/containers/vector.h"
#include "core/environment/bitmap.h"
#include "core/geometry.h"

/// The turn of a picture about its centre onto a canvas that holds all of it.
class CPdfPageTurn {
public:
    /// The largest skew looked for, either way, in degrees.
    static constexpr double kMaxSkew = 5;

    /// The angle, in degrees anticlockwise as the picture shows it, by which the rows of dark pixels lean, from the
    /// angle at which they fall into the fewest and darkest rows; 0 when no angle beats the level one. The bytes of a
    /// pixel are read as red, green, blue and alpha.
    static double FindSkew(const TPdfBitmap& bitmap);

    /// The turn that sets a picture leaning by `skew` degrees level.
    CPdfPageTurn(const TPdfBitmap& bitmap, double skew);

    size_t Width() const { return m_width; }
    size_t Height() const { return m_height; }

    /// The turned picture, white where the original shows nothing, of Width() by Height() pixels.
    TPdfError Turn(const TPdfBitmap& bitmap, CPdfVector<uint32_t>& pixels) const;

    /// Where a point of the turned picture lies in the original.
    CPdfPoint ToOriginal(CPdfPoint point) const;

private:
    double m_cos = 1;
    double m_sin = 0;
    CPdfPoint m_from;  ///< The centre of the original.
    CPdfPoint m_to;    ///< The centre of the turned picture.
    size_t m_width = 0;
    size_t m_height = 0;
};
