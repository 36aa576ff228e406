#pragma once

#include "layout/content_element.h"

/// The exact box of a path, fed its elements in order: of the area it fills, or with SetStroke of the area its
/// stroke covers, with caps, joins and miters. Curves count by their exact extent, also when they are flat.
class CPdfPathBounds {
public:
    static constexpr CPdfRect Empty() { return {kInfinity, kInfinity, -kInfinity, -kInfinity}; }

    /// Cap and join as the "J" and "j" operators number them.
    void SetStroke(double width, int32_t cap, int32_t join, double miterLimit);

    /// InvalidArgument for a construction operator without its numbers. Other operators change nothing but "h" and
    /// the closing painting operators.
    TPdfError Add(const CPdfContentStreamElement& element);

    /// Caps the open subpath.
    void Finish() { EndSubpath(); }

    const CPdfRect& Box() const { return m_box; }

private:
    static constexpr double kInfinity = __builtin_huge_val();

    void Include(CPdfPoint point);
    /// With `isStroked`, a curve stroked with the pen.
    void IncludeCurve(CPdfPoint p0, CPdfPoint p1, CPdfPoint p2, CPdfPoint p3, bool isStroked);
    void MoveTo(CPdfPoint point);
    void LineTo(CPdfPoint point);
    void CurveTo(CPdfPoint p1, CPdfPoint p2, CPdfPoint p3);
    void Close();
    void EndSubpath();

    /// A direction on the way, joined to the one before it.
    void Turn(CPdfPoint at, CPdfPoint direction);
    void Segment(CPdfPoint from, CPdfPoint to);
    /// The pen laid across the way at the point.
    void Across(CPdfPoint at, CPdfPoint direction);
    void Cap(CPdfPoint at, CPdfPoint direction);
    void HalfCircle(CPdfPoint at, CPdfPoint direction);
    void Join(CPdfPoint at, CPdfPoint incoming, CPdfPoint outgoing);

    CPdfRect m_box = Empty();
    bool m_isStroke = false;
    double m_halfWidth = 0;
    double m_width = 0;
    int32_t m_cap = 0;
    int32_t m_join = 0;
    double m_miterLimit = 10;

    CPdfPoint m_current;
    CPdfPoint m_start;
    CPdfPoint m_firstDirection;
    CPdfPoint m_lastDirection;
    bool m_hasDirection = false;
    bool m_hasDot = false;  ///< The subpath has a segment of no length.
};
