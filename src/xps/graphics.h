#pragma once

#include "content/color/color_space.h"
#include "content/graphics_state.h"
#include "core/containers/map.h"
#include "core/geometry.h"
#include "fonts/font.h"
#include "raster/graphics.h"
#include "raster/nesting.h"
#include "xps/image_cache.h"
#include "xps/output.h"

#include <array>

class CPdfOperatorExecutor;
class CPdfShading;

enum class TXpsFillMode { NonZero, EvenOdd, NoFill };

/// The values of a state that a saved state copies as they stand.
struct TXpsParameters {
    static constexpr size_t kMaxDashes = 32;

    /// Whether the clip box has yet to be queued for rasterisation; at most once down a chain of states.
    bool clipBoxPending = true;
    CPdfMatrix ctm;
    CPdfRect clipBox;  ///< In content space.
    double strokeAlpha = 1;
    double fillAlpha = 1;
    CPdfFontPtr font;
    double fontSize = 0;
    double lineWidth = 1;
    double charSpacing = 0;
    double wordSpacing = 0;
    int32_t renderingMode = 0;
    double textRise = 0;
    double horizontalScaling = 100;  ///< A percentage.
    double leading = 0;
    double miterLimit = 10;
    int32_t lineCap = 0;
    int32_t lineJoin = 0;
    std::array<double, kMaxDashes> dashes{};
    size_t dashCount = 0;
    double dashPhase = 0;
    bool isBlendSupported = true;  ///< False for every blend mode but Normal.
};

/// One level of the state stack. A saved state has colour spaces of its own.
struct TXpsState : TXpsParameters {
    /// None stands for a colour that markup cannot paint, a pattern.
    CPdfColorSpacePtr strokeSpace;
    CPdfColorSpacePtr fillSpace;

    /// The Canvas elements that clips of this state opened; they end with it.
    size_t openCanvases = 0;
};

/// The drawing surface of an XPS export: the state stack and the current path, which become Path and Canvas markup,
/// shadings drawn as images, and the list of areas that markup cannot express, to be rasterised over the page. The path
/// is kept in user space and mapped through the CTM that is in force when it is painted or clips, as the rasterizer
/// does; clip boxes and those areas are in the page's content space.
///
/// One graphics serves a page and all that it nests, on the thread of Encode. Drawing answers NoMemory, or Unexpected
/// once the application has thrown (the output keeps the exception).
class CXpsGraphics {
public:
    struct TPathElement {
        enum class TKind { Move, Line, Curve, Close };
        TKind kind;
        CPdfPoint control1;
        CPdfPoint control2;
        CPdfPoint end;
    };

    /// The set is borrowed and may be null.
    CXpsGraphics(CXpsOutput& output, uint32_t horizontalDpi, uint32_t verticalDpi, double userUnit,
                 const CPdfSet<CPdfObjectIdentifier>* hiddenGroups);
    ~CXpsGraphics();

    /// Makes the first state, clipped to the content box; Unexpected when there is one.
    TPdfError Init(const CPdfRect& contentBox);

    CXpsOutput& Output() const { return m_output; }
    const CPdfSet<CPdfObjectIdentifier>* HiddenGroups() const { return m_hiddenGroups; }

    /// The forms and glyph procedures that are being drawn, with the budgets that keep them finite.
    TPdfDrawingRecord& DrawingRecord() { return m_record; }

    /// The images that this page has drawn and handed over so far.
    CXpsImageCache& Images() { return m_images; }

    TPdfError SaveState();

    /// Ends the Canvas elements that the state opened. The first state stays: then Unexpected.
    TPdfError RestoreState();
    size_t SavedStates() const { return m_states.Size(); }

    /// Restores states until `depth` remain.
    TPdfError RestoreStates(size_t depth);

    TXpsState& State() { return *m_states.Last(); }
    const TXpsState& State() const { return *m_states.Last(); }

    /// `matrix` applies first, then the CTM.
    void ConcatenateCTM(const CPdfMatrix& matrix) { State().ctm = matrix * State().ctm; }

    /// A family name or a colour space resource; "Pattern" selects none, whose painting is rasterised.
    TPdfError SetColorSpace(TPdfPaint paint, CPdfOperatorExecutor& executor, std::string_view name);

    /// Unsupported for more than kMaxDashes lengths, keeping the old pattern.
    TPdfError SetDashPattern(std::span<const double> lengths, double phase);

    /// While marked content hides what is drawn.
    void SetDrawingSuppressed(bool suppressed) { m_isHidden = suppressed; }
    bool IsDrawingSuppressed() const { return m_isHidden; }

    /// Whether what is painted now can show: not while marked content hides it, nor under a clip of no area, whose
    /// content is neither written nor rasterised.
    bool CanPaint() const { return !m_isHidden && State().clipBox.Area() > 0; }

    CPdfMatrix& TextMatrix() { return m_textMatrix; }
    CPdfMatrix& TextLineMatrix() { return m_textLineMatrix; }

    // The path, in user space.

    /// A move right after a move replaces it.
    TPdfError MoveTo(CPdfPoint point);

    /// Unexpected on an empty path.
    TPdfError LineTo(CPdfPoint point);
    TPdfError BezierTo(CPdfPoint control1, CPdfPoint control2, CPdfPoint end);

    /// The first control point is the current point.
    TPdfError BezierTo(CPdfPoint control2, CPdfPoint end);
    TPdfError ClosePath();
    void ClearPath() { m_path.Clear(); }
    std::span<const TPathElement> CurrentPath() const { return {m_path.Data(), m_path.Size()}; }

    /// In content space. False for an empty path; close elements add nothing.
    bool GetPathBox(CPdfRect& box) const;

    /// The path as XPS geometry text: "M x,y L x,y C x,y x,y x,yZ ". A close after fewer than two segments is left out.
    std::string EncodeGeometry() const;

    // Painting. Each empties the path, except ClipPath.

    TPdfError DrawPath(TXpsFillMode mode, bool stroke);

    /// Narrows the clip box, and opens a Canvas clipped to the path that lasts until the state is restored. A clip box
    /// of no area opens none: nothing is painted under it.
    TPdfError ClipPath(TXpsFillMode mode);

    /// The shading over the clip box, drawn as an image at the graphics' resolution, at most 1024 pixels a side; under
    /// a blend mode or a soft mask the clip box is queued instead.
    TPdfError FillWithShading(CPdfShading& shading);

    // Areas for the rasterizer. They do not overlap; an area that meets others is merged with them.

    /// Queues the clip box, once for the state and every state saved from it.
    TPdfError SuppressDrawing();

    /// Ignores an area without width or height.
    TPdfError AddUnconvertedRect(CPdfRect rect);

    /// Queues the path box within the clip box, widened for a stroke.
    TPdfError AddPathToUnconvertedRects(bool stroke);

    /// Queues the box of the unit square, where an image is drawn, within the clip box.
    TPdfError AddImageToUnconvertedRects();

    /// Whether markup can show an image here: not under a blend mode or a soft mask, nor a stencil painted with a
    /// pattern.
    bool CanWriteImage(bool isStencil) const;
    std::span<const CPdfRect> UnconvertedRects() const { return {m_unconverted.Data(), m_unconverted.Size()}; }

    /// Draws into a transparent bitmap of `width` × `height` pixels through `paint`, which gets a raster whose device
    /// space is the bitmap by `matrix`, and hands the bitmap to the application. Answers its URI. For sizes that are
    /// too large, NoMemory.
    template <typename Painter>
    TPdfError AddRaster(size_t width, size_t height, const CPdfMatrix& matrix, PDF::ObjectId id, Painter paint,
                        std::string& uri);

    /// "#AARRGGBB" of the space's colour, or of black without one.
    static std::string EncodeColor(double alpha, const CPdfColorSpace* space);
    static std::string EncodeMatrix(const CPdfMatrix& matrix);

    /// The mean scale of the CTM's two axes.
    double StrokeScale() const;
    /// The thickness at which a stroke is written, and its text: two decimals where they keep the line.
    double DrawnThickness(std::string& written) const;

    /// The lengths, in pixels of the graphics' resolution, of the two sides of the current user space's unit square.
    CPdfPoint UnitSquareInPixels() const;

    /// A Path that fills a rectangle of W × H pixels with an image, under `transform`.
    TPdfError WriteImagePath(const CPdfMatrix& transform, std::string_view uri, size_t width, size_t height);

private:
    TPdfError Add(TPathElement::TKind kind, CPdfPoint control1, CPdfPoint control2, CPdfPoint end);
    CPdfPoint Map(CPdfPoint point) const { return State().ctm.Transform(point); }
    TPdfError WriteStrokeAttributes();
    TPdfError WriteFill(TXpsFillMode mode, const std::string& geometry);
    TPdfError PrepareRaster(std::shared_ptr<PDF::Bitmap>& bitmap, size_t width, size_t height);

    CXpsOutput& m_output;
    uint32_t m_horizontalDpi;
    uint32_t m_verticalDpi;
    double m_userUnit;
    const CPdfSet<CPdfObjectIdentifier>* m_hiddenGroups;
    CPdfVector<TPathElement> m_path;
    CPdfVector<std::unique_ptr<TXpsState>> m_states;
    CPdfVector<CPdfRect> m_unconverted;
    TPdfDrawingRecord m_record;
    CXpsImageCache m_images;
    bool m_isHidden = false;
    CPdfMatrix m_textMatrix;
    CPdfMatrix m_textLineMatrix;
};

template <typename Painter>
TPdfError CXpsGraphics::AddRaster(size_t width, size_t height, const CPdfMatrix& matrix, PDF::ObjectId id,
                                  Painter paint, std::string& uri)
{
    std::shared_ptr<PDF::Bitmap> bitmap;
    PDF_TRY(PrepareRaster(bitmap, width, height));
    const TPdfBitmap target{bitmap->Pixels(), width, height};
    {
        CPdfGraphics raster;
        PDF_TRY(raster.Init(matrix, &target, nullptr, m_hiddenGroups));
        PDF_TRY(paint(raster));
    }
    const TPdfError added = m_output.Call(
        [&] { uri = m_output.Resources().AddImage(id, *bitmap, 96, 96, PDF::XpsPixelFormat::ARGB).ToString(); });
    bitmap->ReleasePixels();
    return added;
}
