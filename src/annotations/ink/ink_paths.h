#pragma once

// The three kinds of ink outline. A stroked path keeps each stroke's centre line, to be stroked with round caps and
// joins. A pen path and a highlighter path keep areas, unions of closed subpaths that all turn the same way, to be
// filled with the nonzero rule: the pen's width follows the pressure, or the tilt of a pen held low, and the
// highlighter sweeps a rectangular nib along the stroke. The same threads as SmoothPath.

#include "annotations/ink/smooth_path.h"

namespace ovdraw {

class StrokedPath final : public SmoothPath {
public:
    static TPdfError Create(float width, PathHandle& result);

    explicit StrokedPath(float width) : m_width(width) {}

    bool IsFilled() const override { return false; }
    TPdfError Clone(PathHandle& result) const override { return Create(m_width, result); }
    float Width() const { return m_width; }

protected:
    TExtent HalfExtent() const override { return {m_width / 2, m_width / 2}; }
    TPdfError EmitStart(InkPoint point) override { return MoveTo(point.x, point.y); }
    TPdfError EmitCurve(Cubic curve) override;

private:
    float m_width;
};

class PenPath final : public SmoothPath {
public:
    /// Radii are half widths. Below the tilt threshold the altitude of a point selects the tilt model.
    struct TRadii {
        float minPressure;
        float maxPressure;
        float tiltThreshold;
        float minTilt;
        float maxTilt;
    };

    /// A pen of nominal width: with tilt, its line is 0.3 to 0.9 widths wide under pressure and up to 2.1 under tilt.
    static TPdfError Create(float width, bool withoutTilt, PathHandle& result);
    static TPdfError Create(const TRadii& radii, PathHandle& result);

    explicit PenPath(const TRadii& radii) { SetParameters(radii); }

    bool IsFilled() const override { return true; }
    TPdfError Clone(PathHandle& result) const override { return Create(m_radii, result); }

    /// What was already emitted stays as it is.
    void SetParameters(const TRadii& radii)
    {
        m_radii = radii;
        m_firstCurve = false;
    }
    const TRadii& Radii() const { return m_radii; }

    /// A pressure-only pen with the same outlines, each stored point carrying its radius as its pressure.
    TPdfError WithBakedTilt(PathHandle& result) const;

protected:
    TExtent HalfExtent() const override
    {
        const float radius = std::fmax(m_radii.maxTilt, m_radii.maxPressure);
        return {radius, radius};
    }
    TPdfError EmitStart(InkPoint) override
    {
        m_firstCurve = true;
        return TPdfError::None;
    }
    TPdfError EmitCurve(Cubic curve) override;
    TPdfError BuildTail() override;

private:
    static constexpr float kFullTiltAltitude = std::numbers::pi_v<float> / 12;

    /// The radius at `point` seen from a neighbour of its segment; negative when the tilt model has no direction.
    float RadiusAt(const InkPoint& point, const InkPoint& neighbour) const;
    TPdfError EmitCurvePiece(const Cubic& piece, float startRadius, float endRadius);
    TPdfError EmitDot(const InkPoint& centre, float radius, float directionX, float directionY);

    TRadii m_radii;
    bool m_firstCurve = false;
    float m_lastRadius = 0;
};

class HighlighterPath final : public SmoothPath {
public:
    /// A nib a quarter of the width wide and the width high.
    static TPdfError Create(float width, PathHandle& result) { return Create(width * 0.25f, width, result); }
    static TPdfError Create(float nibWidth, float nibHeight, PathHandle& result);

    HighlighterPath(float nibWidth, float nibHeight) { SetNib(nibWidth, nibHeight); }

    bool IsFilled() const override { return true; }
    TPdfError Clone(PathHandle& result) const override { return Create(m_nibWidth, m_nibHeight, result); }

    /// What was already emitted stays as it is.
    void SetNib(float nibWidth, float nibHeight);

protected:
    TExtent HalfExtent() const override { return {m_nibWidth / 2, m_nibHeight / 2}; }
    TPdfError EmitStart(InkPoint point) override;
    TPdfError EmitCurve(Cubic curve) override;

private:
    struct TVector {
        float x, y;
    };

    TPdfError StampNib(float x, float y);
    TPdfError SweepDiagonal(const Cubic& curve, const Derivative& derivative, TVector diagonal);
    TPdfError SweepSplit(const Cubic& curve, float t, TVector diagonal);
    TPdfError SweepPiece(const Cubic& piece, TVector diagonal);

    float m_nibWidth = 0;
    float m_nibHeight = 0;
    TVector m_corner1{};  ///< The nib's two half-diagonals.
    TVector m_corner2{};
};

}  // namespace ovdraw
