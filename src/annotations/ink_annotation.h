#pragma once

// A freehand annotation. Its strokes live in an ink path (annotations/ink), which smooths captured points into cubic
// segments and keeps the outline that is drawn. "InkList" stores each stroke's control points; the engine's private
// entries tell which kind of path made them and whether they are smoothed again on loading.
//
// Capture runs MoveTo, AddPoint for every point and EndPath, under the annotation's lock. While a stroke grows the
// page draws the committed outline straight into its bitmap with DrawPoints. Drawing and the bounds read the path
// without the lock, so they must not run while another thread captures into the same annotation.

#include "annotations/annotation.h"
#include "annotations/ink/smooth_path.h"

class CPdfFormContentLayout;

class CPdfInkAnnotation final : public CPdfMarkupAnnotation {
public:
    /// The kind of path, as "com.ostrelva.pdf.InkType" stores it. Only loading changes it: new strokes are lines.
    enum class TInkType : int32_t { Stroked, Pen, Highlighter, PenWithoutTilt };

    /// Whether an eraser drops every stroke it touches, or cuts them.
    enum class TEraseMode : int32_t { WholeStrokes, SplitStrokes };

    using CPdfMarkupAnnotation::CPdfMarkupAnnotation;

    // Capture. `tilt` is the unit direction of the pen's tilt; InvalidArgument for values that are not finite.

    /// Starts a stroke; until the next regeneration the stored appearance stays in use.
    TPdfError MoveTo(const CPdfPoint& point, double pressure, CPdfPoint tilt, double altitude);

    /// Starts a stroke when none is in progress.
    TPdfError AddPoint(const CPdfPoint& point, double pressure, CPdfPoint tilt, double altitude);

    /// A point that only the unfinished end shows, until the next capture call; it sets no mark.
    TPdfError AddProvisionalPoint(const CPdfPoint& point, double pressure, CPdfPoint tilt, double altitude);

    /// Does nothing without a stroke in progress; Unexpected without a path.
    TPdfError EndPath();

    bool IsPathBeingExtended() const;
    bool IsEmpty() const;
    TInkType InkType() const { return TInkType(m_inkType); }

    /// What the outline covers; an empty box (min above max) without strokes.
    void GetPointsBoundingBox(CPdfPoint& min, CPdfPoint& max) const;
    void TailBoundingBox(CPdfPoint& min, CPdfPoint& max) const;
    size_t OutlineElementCount() const;

    /// Draws the committed outline in `argb` (its alpha byte unused), or in the annotation's colour without one. With
    /// a position, only what was committed since that drawer's last call.
    TPdfError DrawPoints(CPdfGraphics& graphics, ovdraw::IncrementalIterationHandle* position,
                         const uint32_t* argb) const
    {
        return DrawPointsInternal(false, graphics, position, argb);
    }

    /// With `drawTail`, the unfinished end of the stroke in progress instead of the committed outline.
    TPdfError DrawPointsInternal(bool drawTail, CPdfGraphics& graphics, ovdraw::IncrementalIterationHandle* position,
                                 const uint32_t* argb) const;

    /// Removes what the segment, swept by a square of side `width`, touches. NotFound when it touches nothing.
    /// `changedArea` receives what must be drawn again.
    TPdfError Erase(CPdfPoint start, CPdfPoint end, double width, TEraseMode mode, CPdfRect* changedArea);

    bool ContainsPoint(const CPdfPoint& point, double tolerance, int32_t rotation) const override
    {
        return HitTestAppearance(point, tolerance, rotation);
    }

    /// The stored appearance while it is current, or while a stroke is being captured; otherwise the path itself.
    TPdfError GetAppearance(TAppearanceMode mode,
                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const override;

private:
    friend class CInkPathAppearance;

    ~CPdfInkAnnotation() override = default;

    void Reset() override;
    TPdfError Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload) override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError RegenerateAppearance() override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;
    TPdfError OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight) override;
    TPdfError OnBorderChanged(double oldHRadius, double oldVRadius, double oldWidth) override;
    bool SupportsBorderStyle() const override { return true; }
    TPdfError TransformContent(const CPdfMatrix& matrix, int32_t rotation, double scale) override;

    TPdfError CreatePath(ovdraw::PathHandle& path) const;
    TPdfError ReplayStrokes(const ovdraw::AffineTransform* transform, const CPdfMatrix* tiltMatrix);
    TPdfError Capture(TPdfError (ovdraw::SmoothPath::*add)(const ovdraw::InkPoint&), const CPdfPoint& point,
                      double pressure, CPdfPoint tilt, double altitude);
    void FitRectToPath();
    TPdfError BuildPathAppearance(CPdfAutoReleasePtr<CPdfFormContentLayout>& layout) const;
    TPdfError AddOutline(CPdfFormContentLayout& layout, std::span<const ovdraw::PathElement> elements) const;

    /// Line width, caps, joins and dash for a line, and the colour when `setColor`: black without a usable one.
    TPdfError SetupGraphicsState(CPdfGraphics& graphics, bool setColor) const;
    static TPdfError DrawElements(CPdfGraphics& graphics, bool filled, std::span<const ovdraw::PathElement> elements);

    ovdraw::PathHandle m_path;
    int32_t m_inkType = int32_t(TInkType::Stroked);
    int32_t m_inkVersion = 0;
    bool m_appearanceFromPath = true;
    bool m_fittingRect = false;
};
