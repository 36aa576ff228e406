#pragma once

// The shadings that compute the colour of each point.

#include "content/shading/shading.h"

/// Type 1: a function of both coordinates. Outside its Domain, and where the function fails, the background shows.
class CPdfFunctionBasedShading final : public CPdfShading {
public:
    uint32_t ColorAt(double x, double y) override;

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;

    double m_domain[4] = {0, 1, 0, 1};
    CPdfMatrix m_toDomain;
};

/// What axial and radial shadings share: 256 colours from the start to the end, computed once.
class CPdfGradientShading : public CPdfShading {
protected:
    TPdfError LoadGradient(const CPdfDictionary& dictionary, std::span<double> coords, CPdfResolver& resolver);

    /// For a position from 0 to 1.
    uint32_t ColorAlong(double position) const { return m_colors[size_t(position * (m_colors.size() - 1))]; }

    bool m_extendsStart = false;
    bool m_extendsEnd = false;

private:
    std::array<uint32_t, 256> m_colors{};
};

/// Type 2. Beyond an end that is not extended it is transparent.
class CPdfAxialShading final : public CPdfGradientShading {
public:
    uint32_t ColorAt(double x, double y) override;

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;

    CPdfPoint m_start;
    CPdfPoint m_axis;
};

/// Type 3. A point that lies only on circles beyond the ends gets the background; one on no circle is transparent.
class CPdfRadialShading final : public CPdfGradientShading {
public:
    uint32_t ColorAt(double x, double y) override;

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;

    /// Whether the circle at this position, 0 for the first and 1 for the second, is painted.
    bool Paints(double position) const;

    CPdfPoint m_start;
    CPdfPoint m_axis;
    double m_startRadius = 0;
    double m_growth = 0;
};
