#pragma once

#include "layout/layout_block.h"

/// One path object: construction operators ("m", "l", "c", "v", "y", "h", "re", and any "cm" that the content put
/// among them), an optional "W" or "W*", and the painting operator last. Its box is exact, with the caps, joins and
/// miters of the line state in force at its start. New paths are built with the operations below, each of which
/// inserts after the last construction element.
class CPdfPathLayout final : public CPdfLayoutBlock {
public:
    /// Reads one path for the layout loader, from its first construction operator to its painting operator.
    class LoadingContext;

    static TPdfError Create(CPdfAutoReleasePtr<CPdfPathLayout>& path) { return PdfCreate(path); }

    // Building. Each answers NoMemory, with the path unchanged, when an element cannot be made.

    /// Replaces a lone opening "m"; otherwise starts a new subpath.
    TPdfError MoveTo(CPdfPoint point);
    TPdfError LineTo(CPdfPoint point);
    TPdfError CurveTo(CPdfPoint control1, CPdfPoint control2, CPdfPoint end);
    TPdfError ClosePath();

    /// Replaces the painting operator, and a clip in front of it, by the operator that paints so, with "W" (non-zero)
    /// or "W*" in front when it clips. Without stroke and fill it is "n".
    enum TPaint : uint32_t { kStroke = 8, kFill = 4, kNonZero = 2, kClose = 1, kClip = 16 };
    TPdfError EndPath(uint32_t paint);

    /// Makes the path "0 0 m n" again.
    TPdfError Reset();

    /// The end of the last construction operator.
    CPdfPoint CurrentPoint() const { return m_currentPoint; }

    // As an element

    /// In the path's own coordinates; empty when the state at its start cannot be had for a stroke.
    CPdfRect BoundingBox() const override;
    CPdfMatrix Matrix() const override { return {}; }
    CPdfPathLayout* AsPathLayout() override { return this; }

    /// Whether the path as painted comes within `tolerance` of the point. Never with a tolerance of 0.
    bool HitTest(const CPdfMatrix& toPoint, CPdfPoint point, double tolerance) const override;

    /// What a path covers: the area it paints, or the area it clips to.
    enum class TCoverage { Painted, Clipped };

    /// Whether the area that the path clips to comes within `tolerance` of the point; true for a path that does not
    /// clip.
    bool ClipContains(const CPdfMatrix& toPoint, CPdfPoint point, double tolerance) const;

    /// Leaves out only a path of construction operators and "n" that does not clip, nor follows a clip written in
    /// front of it: such a path draws nothing.
    TPdfError Serialize(CPdfAsciiStringBuffer& out) const override;

    bool IsClipping() const override;

    /// The path up to its clipping operator, then "n", as an unlinked run. Unexpected without a painting operator.
    TPdfError CopyClip(CPdfLayoutBlockPtr& clip) const override;

    /// Transparent when it paints nothing: it ends in "n", or its box is empty.
    bool IsTransparent() const override;

    /// The "cm" operators inside the path.
    void ConcatContentMatrix(CPdfMatrix& matrix) const override;

    void NotifyChanged(CPdfLayoutElement& source, uint32_t& mask) override;

    /// A new line state in front of the path changes its stroke.
    void Invalidate(uint32_t mask) override;

    /// For the loader, which reads the path's elements in order.
    void SetCurrentPoint(CPdfPoint point) { m_currentPoint = point; }

    static bool IsPainting(const CPdfContentStreamElement& element);

    /// The elements from `first` through `last` are a path's construction ended by "n" that no clip takes up, written
    /// before the "n" or in front of the path, nor a path left open before it: they draw nothing, and the layout
    /// writes no such path.
    static bool DrawsNothing(const CPdfContentStreamElement& first, const CPdfContentStreamElement& last);

    /// A clip or a path that no painting operator ended stands before `first`: the path that `first` begins ends it.
    static bool FollowsAnOpenPath(const CPdfContentStreamElement& first);

private:
    bool Covers(const CPdfMatrix& toPoint, CPdfPoint point, double tolerance, TCoverage coverage) const;

    /// The clip or painting element in front of which building operations insert.
    CPdfContentStreamElement* LastConstruction() const;
    CPdfContentStreamElement* Painting() const;
    TPdfError Append(CPdfContentElementPtr element);
    TPdfError CalcBox(CPdfRect& box) const;
    void DropBox() { m_isBoxValid = false; }

    mutable CPdfRect m_box;
    mutable bool m_isBoxValid = false;
    CPdfPoint m_currentPoint;
};
