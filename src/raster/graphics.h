#pragma once

#include "core/containers/map.h"
#include "core/environment/bitmap.h"
#include "core/environment/cancellation.h"
#include "raster/code_text_cache.h"
#include "raster/nesting.h"
#include "raster/pixel_box.h"
#include "raster/raster_path.h"

class CPdfGraphicsState;
class CPdfOffscreenGroup;
class CPdfPaintSource;
class CPdfShading;
class CPdfXObjectImage;
class IPdfGraphicsCollector;
class IPdfTextLoader;
enum class TPdfPaint;

/// The coverage of a glyph, 0 to 255, over a box of device pixels.
struct TPdfGlyphBitmap {
    TPdfPixelBox box;
    const uint8_t* coverage = nullptr;  ///< The byte of the box's top left pixel.
    ptrdiff_t stride = 0;               ///< From one device row to the next; may be negative.
};

/// How the target of a transparency group relates to what lies under it. All empty for any other target.
struct TPdfGroupTarget {
    /// The context whose pixels are the backdrop, and where this target's pixel (0, 0) lies in it.
    const CPdfGraphics* backdropGraphics = nullptr;
    int32_t backdropX = 0;
    int32_t backdropY = 0;

    /// The backdrop when there is no such context; 0 for none.
    uint32_t backdropColor = 0;

    bool opaqueBackdrop = false;
    bool knockout = false;

    /// Gathers the shape painted, one byte for each pixel, when the parent needs it.
    uint8_t* alphaLayer = nullptr;
};

/// The drawing context of one target: a stack of graphics states, the current path, and the operations that paint.
/// Device space is the target's pixels, y downwards. Without a target nothing is painted and nothing clips; the boxes
/// of the paints are only reported to the graphics collector.
///
/// Used by one thread at a time. Operations answer NoMemory, Canceled once the signal is set, or what the text loader
/// and the collector answer. A path that is not finite, or reaches beyond 2^23 pixels, is passed over without error.
class CPdfGraphics {
public:
    enum class TPathFillingRule { EvenOdd = 0, NonZero = 1 };

    class CNestedFloor;

    CPdfGraphics();
    CPdfGraphics(const CPdfGraphics&) = delete;
    CPdfGraphics& operator=(const CPdfGraphics&) = delete;
    ~CPdfGraphics();

    /// Comes before any other use. The pixels, the loader and the set are borrowed; each may be absent.
    /// InUse the second time; InvalidArgument for a target of 2^31 pixels or more, or with a side of 2^23 or more.
    TPdfError Init(const CPdfMatrix& matrix, const TPdfBitmap* bitmap, IPdfTextLoader* textLoader = nullptr,
                   const CPdfSet<CPdfObjectIdentifier>* excludedObjects = nullptr);

    /// As Init, for a pattern cell or a mesh that is drawn on behalf of `owner`: shares its cancellation signal,
    /// excluded objects and drawing record, and must not draw after the owner is gone.
    TPdfError InitNested(const CPdfMatrix& matrix, const TPdfBitmap& bitmap, CPdfGraphics& owner);

    bool HasTarget() const { return m_target.pixels != nullptr; }

    /// Of size 0 when there is no target.
    const TPdfBitmap& Target() const { return m_target; }
    const TPdfGroupTarget& Group() const { return m_group; }
    IPdfTextLoader* TextLoader() const { return m_textLoader; }

    /// The text-show operations run so far.
    uint32_t TextShowCount() const { return m_textShowOrdinal; }

    /// Paints only the text-show operations whose ordinals the sorted list holds, counting again from 1; the others
    /// advance the text matrix and paint nothing. The list is borrowed until it is reset.
    void SetTextShowFilter(std::span<const uint32_t> ordinals)
    {
        m_textShowFilter = ordinals;
        m_isTextShowFiltered = true;
        m_textShowOrdinal = 0;
    }
    /// Paints every text-show operation again.
    void ResetTextShowFilter() { m_isTextShowFiltered = false; }
    TPdfDrawingRecord& DrawingRecord() { return *m_record; }

    /// The hidden optional-content groups, for the executors that draw here.
    const CPdfSet<CPdfObjectIdentifier>* ExcludedObjects() const { return m_excludedObjects; }

    const IPdfCancellationSignal* CancellationSignal() const { return m_signal; }
    void SetCancellationSignal(const IPdfCancellationSignal* signal) { m_signal = signal; }
    TPdfError CheckCancelled() const { return PdfCheckCancelled(m_signal); }

    /// For hidden content: paths, shadings and images paint nothing, but clips still apply.
    bool IsClipOnly() const { return m_clipOnly; }
    void SetClipOnly(bool clipOnly) { m_clipOnly = clipOnly; }

    /// For hit tests: every pixel that an outline passes through counts as covered.
    void SetThinShapeMode(bool thinShapes) { m_thinShapes = thinShapes; }

    // The state stack.

    CPdfGraphicsState& State() { return *m_state; }
    const CPdfGraphicsState& State() const { return *m_state; }
    TPdfError SaveState();

    /// Counts memory that a state has taken for its masks. NoMemory when together they hold far more than the target.
    TPdfError ChargeMaskMemory(size_t size);

    /// Does nothing at the floor.
    TPdfError RestoreState();

    /// Saves a state that RestoreState cannot pop. These floors do not nest; see CNestedFloor.
    TPdfError SaveFloorState();

    /// Returns to the state that was current before SaveFloorState, and clears the path.
    void ResetToFloorState();

    // The current path, in user space. Painting and clipping leave it as it is.

    const CPdfRasterPath& Path() const { return m_path; }
    TPdfError MoveTo(CPdfPoint point);

    /// Both answer Unexpected for an empty path.
    TPdfError LineTo(CPdfPoint point);
    TPdfError CurveTo(CPdfPoint control1, CPdfPoint control2, CPdfPoint end);
    TPdfError ClosePath() { return m_path.Close(); }
    void ClearPath() { m_path.Clear(); }

    /// Adds the closed subpath (left, bottom), (right, bottom), (right, top), (left, top); the edges need not be in
    /// order.
    TPdfError AddRectangle(const CPdfRect& rect);

    // Painting.

    TPdfError Fill(TPathFillingRule rule);
    TPdfError Stroke();

    /// Fill and stroke as one object: the fill does not show through a translucent stroke.
    TPdfError FillAndStroke(TPathFillingRule rule);

    /// Stores the colour, made opaque, in every pixel that the path touches inside the clip box. For mesh cells.
    TPdfError FillOpaque(uint32_t color);

    /// Inverts every pixel that the shape touches inside the clip box; a transparent pixel gets `color`.
    TPdfError InvertFillPath(TPathFillingRule rule, uint32_t color);
    TPdfError InvertStrokePath(uint32_t color);

    /// Paints the whole clip with a shading in user space.
    TPdfError FillShading(CPdfShading& shading);

    /// Paints a prepared raster with its top left pixel at (x, y).
    TPdfError CompositeBitmap(int32_t x, int32_t y, const TPdfBitmap& bitmap);

    /// Paints a finished group, which was initialised with this context as its parent.
    TPdfError CompositeGroup(const CPdfOffscreenGroup& group);

    // Clipping. An upright rectangle clips to the whole pixels that it touches.

    TPdfError ClipPath(TPathFillingRule rule);

    /// Adds the rectangle to the path, clips to that by the nonzero rule, and clears it.
    TPdfError ClipRectangle(const CPdfRect& rect)
    {
        const TPdfError added = AddRectangle(rect);
        const TPdfError result = Failed(added) ? added : ClipPath(TPathFillingRule::NonZero);
        ClearPath();
        return result;
    }

    /// Notes a clip for ApplyPendingClip. When both rules are pending, even-odd comes first. A pending clip belongs
    /// to the graphics, not to a state: it outlasts Q and the end of a form, and the next paint clips with its path.
    void SetPendingClip(TPathFillingRule rule) { m_pendingClips[size_t(rule)] = true; }
    TPdfError ApplyPendingClip();

    /// For content that ends on other graphics than it began on: the clips that it left pending move to `next`.
    void PassPendingClipTo(CPdfGraphics& next)
    {
        for (size_t rule = 0; rule < m_pendingClips.size(); ++rule)
            next.m_pendingClips[rule] |= std::exchange(m_pendingClips[rule], false);
    }

    // Images, in the unit square of user space.

    /// Passes over an image whose data is too short. Unexpected for a depth other than 1, 2, 4, 8 and 16 bits;
    /// InvalidArgument without a colour space.
    TPdfError DrawImage(const CPdfXObjectImage& image);

    /// Makes an image the mask of the current state: a stencil narrows the clip, any other becomes the soft mask.
    TPdfError DrawImageSimple(const CPdfXObjectImage& image);

    /// False when the unit square surely misses the clip box.
    bool IsUnitSquareVisible() const;

    /// Reports an image of so many samples to the collector, in place of drawing it.
    TPdfError CollectImageBounds(int32_t width, int32_t height);

    // Text.

    CPdfMatrix& TextMatrix() { return m_text.matrix; }
    const CPdfMatrix& TextMatrix() const { return m_text.matrix; }
    CPdfMatrix& TextLineMatrix() { return m_text.lineMatrix; }

    /// Moves the text matrix, but not the line matrix, in text space.
    void TranslateTextMatrix(double tx, double ty);

    /// Draws a string with the state's font. Unexpected without a font, or when the string ends inside a code.
    TPdfError ShowText(std::string_view bytes);

    TPdfError FillGlyph(const TPdfGlyphBitmap& glyph);
    TPdfError StrokeGlyph(const TPdfGlyphBitmap& glyph);

    /// Says that this text object clips, whether or not any glyph is then added.
    void SetTextClipMode() { m_text.clips = true; }
    TPdfError AddGlyphToTextClip(const TPdfGlyphBitmap& glyph);

    /// Drops the glyphs gathered, and the clip mode.
    void ResetTextClip();

    /// At the end of a text object that clips: narrows the clip to the glyphs gathered.
    TPdfError ApplyTextClip();

private:
    friend class CPdfOffscreenGroup;

    struct TWorkspace;

    struct TTextObject {
        CPdfMatrix matrix;
        CPdfMatrix lineMatrix;
        bool clips = false;

        /// One byte for each pixel of the target, or none so far; zero outside `clipBox`.
        CPdfByteVector clipCoverage;
        TPdfPixelBox clipBox;
    };

    TPdfError InitGroup(CPdfGraphics& parent, const TPdfPixelBox& box, const TPdfBitmap& bitmap,
                        const TPdfGroupTarget& group);
    void ShareServicesOf(CPdfGraphics& owner);
    TPdfPixelBox TargetBox() const { return {0, 0, int32_t(m_target.width), int32_t(m_target.height)}; }
    TPdfError PushState(const CPdfGraphicsState* parent);
    void PopStatesAbove(size_t depth);

    IPdfGraphicsCollector* Collector() const;
    TPdfError CollectBox(const CPdfRect& box);
    TPdfError CollectPathBounds();

    template <typename Painter>
    TPdfError WithDevicePath(Painter painter);
    CPdfRect InflateBoundsForStroke(const CPdfRect& bounds) const;

    template <typename Painter>
    TPdfError WithColorSource(TPdfPaint paint, Painter painter);
    TPdfError FillPath(TPathFillingRule rule, CPdfPaintSource& source);
    TPdfError StrokePath(CPdfPaintSource& source);
    TPdfError FillRect(CPdfRect bounds, TPathFillingRule rule, CPdfPaintSource& source);
    TPdfError FillRectSpans(const CPdfRect& bounds, TPathFillingRule rule, CPdfPaintSource& source);
    template <typename Outliner>
    TPdfError FillSpans(const CPdfRect& bounds, TPathFillingRule rule, CPdfPaintSource& source, Outliner addEdges);
    TPdfError FillRectDirect(const TPdfPixelBox& box, CPdfPaintSource& source);
    TPdfError FillAndStrokeInGroup(TPathFillingRule rule, const TPdfPixelBox& box);

    template <typename Painter>
    TPdfError WithUnitSquare(const CPdfXObjectImage& image, Painter painter);
    TPdfError DrawImageColors(const CPdfXObjectImage& image, const CPdfMatrix& inverse, const CPdfRect& bounds);
    TPdfError DrawImageMask(const CPdfXObjectImage& image, const CPdfMatrix& inverse, const CPdfRect& bounds);

    TPdfError PaintGlyph(const TPdfGlyphBitmap& glyph, TPdfPaint paint);

    TPdfBitmap m_target;
    TPdfGroupTarget m_group;
    IPdfTextLoader* m_textLoader = nullptr;
    const CPdfSet<CPdfObjectIdentifier>* m_excludedObjects = nullptr;
    const IPdfCancellationSignal* m_signal = nullptr;
    TPdfDrawingRecord m_ownRecord;
    TPdfDrawingRecord* m_record = &m_ownRecord;

    /// The stack is the first m_depth of these; the others wait to be used again.
    CPdfVector<std::unique_ptr<CPdfGraphicsState>> m_states;
    size_t m_depth = 0;
    size_t m_floorDepth = 0;  ///< RestoreState leaves one state more than this.
    CPdfGraphicsState* m_state = nullptr;
    size_t m_maskMemory = 0;

    CPdfRasterPath m_path;
    std::array<bool, 2> m_pendingClips{};
    TTextObject m_text;
    uint32_t m_textShowOrdinal = 0;
    std::span<const uint32_t> m_textShowFilter;
    bool m_isTextShowFiltered = false;
    CPdfCodeTextCache m_codeTexts;

    bool m_thinShapes = false;
    bool m_snapRectangles = true;
    bool m_clipOnly = false;

    std::unique_ptr<TWorkspace> m_ownWorkspace;
    TWorkspace* m_workspace = nullptr;  ///< A group borrows its parent's: no paint begins before another has ended.
};

/// Fences in content that runs in the midst of other content, such as a glyph procedure. After Enter the content
/// has a state of its own that it cannot pop. At the end of the scope, cancelled or not, the state stack, the floor,
/// the text matrices and the text clip are again as they were.
class [[nodiscard]] CPdfGraphics::CNestedFloor {
public:
    explicit CNestedFloor(CPdfGraphics& graphics) : m_graphics(graphics) {}
    CNestedFloor(const CNestedFloor&) = delete;
    CNestedFloor& operator=(const CNestedFloor&) = delete;
    ~CNestedFloor() { Leave(); }

    TPdfError Enter();

    /// Ends the scope early. Does nothing unless it was entered.
    void Leave();

private:
    CPdfGraphics& m_graphics;
    size_t m_outerDepth = 0;
    size_t m_outerFloorDepth = 0;
    TTextObject m_outerText;
};
