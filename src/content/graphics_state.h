#pragma once

#include "content/color/color_slot.h"
#include "core/geometry.h"
#include "core/strings/string_buffer.h"
#include "raster/blend.h"
#include "raster/pixel_box.h"

class CPdfFont;
class CPdfGraphics;

enum class TPdfPaint { Fill, Stroke };

/// Content may store other values than the named ones.
enum class TPdfLineCap : int32_t { Butt, Round, Square };
enum class TPdfLineJoin : int32_t { Miter, Round, Bevel };

enum class TPdfTextRenderingMode : int32_t {
    Fill,
    Stroke,
    FillStroke,
    Invisible,
    FillClip,
    StrokeClip,
    FillStrokeClip,
    Clip,
};

/// The plain values of a graphics state, which a new state copies from the one below.
struct TPdfGraphicsParameters {
    CPdfMatrix ctm;  ///< User space to device pixels.
    TPdfPixelBox clipBox{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

    double lineWidth = 1;
    double minLineWidth = 0;  ///< In device pixels.
    double miterLimit = 10;
    TPdfLineCap lineCap = TPdfLineCap::Butt;
    TPdfLineJoin lineJoin = TPdfLineJoin::Miter;

    double fontSize = 0;
    double leading = 0;
    double horizontalScaling = 1;  ///< A fraction, not a percentage.
    double textRise = 0;
    double charSpacing = 0;
    double wordSpacing = 0;
    TPdfTextRenderingMode textRenderingMode = TPdfTextRenderingMode::Fill;

    TPdfBlendMode blendMode = TPdfBlendMode::Normal;
    uint8_t fillAlpha = 255;
    uint8_t strokeAlpha = 255;
    bool alphaIsShape = false;
};

/// One level of a CPdfGraphics' state stack. Colours, dash, font and masks are borrowed from the states below until
/// they are changed here, so a state must not change or end while one above it is in use.
/// A record can be used again after Clear, and keeps its buffers for that.
class CPdfGraphicsState : public TPdfGraphicsParameters {
public:
    /// One byte for each pixel of a box, row by row; 255 is fully inside.
    class CPdfAlphaBuffer {
    public:
        /// Covers the box, with undefined bytes. A failure leaves the buffer as it was.
        TPdfError Init(const TPdfPixelBox& box);

        const TPdfPixelBox& Box() const { return m_box; }
        size_t Capacity() const { return m_bytes.Capacity(); }
        std::span<uint8_t> Bytes() { return m_bytes; }

        /// The byte of a pixel inside the box; the rest of the row follows it.
        uint8_t* At(int32_t x, int32_t y) { return m_bytes.Data() + Offset(x, y); }
        const uint8_t* At(int32_t x, int32_t y) const { return m_bytes.Data() + Offset(x, y); }

    private:
        size_t Offset(int32_t x, int32_t y) const { return size_t(y - m_box.y0) * m_stride + size_t(x - m_box.x0); }

        TPdfPixelBox m_box;
        size_t m_stride = 0;
        CPdfByteVector m_bytes;
    };

    /// No lengths make a solid line.
    struct CDash {
        CPdfVector<double> lengths;
        double phase = 0;
    };

    CPdfGraphicsState();
    CPdfGraphicsState(const CPdfGraphicsState&) = delete;
    CPdfGraphicsState& operator=(const CPdfGraphicsState&) = delete;
    ~CPdfGraphicsState();

    /// Makes a new or cleared record a copy of `parent`; without one, the initial state, in black DeviceGray.
    void Init(CPdfGraphics& owner, const CPdfGraphicsState* parent);

    /// For the first state of a group whose corner lies at (x0, y0) in its parent: moves the origin there, and drops
    /// the clip and the soft mask.
    void EnterGroup(int32_t x0, int32_t y0);

    /// Lets go of the colours and the font. The record is unusable until the next Init.
    void Clear();

    CPdfGraphics& Owner() const { return *m_owner; }
    const CPdfGraphicsState* Parent() const { return m_parent; }

    /// `matrix` applies first, then the old CTM.
    void ModifyCTM(const CPdfMatrix& matrix) { ctm = matrix * ctm; }

    /// The line width in user space, widened where it would come out thinner than minLineWidth in both directions.
    double EffectiveLineWidth() const;

    CPdfColorSlot& Color(TPdfPaint paint) { return m_colors[size_t(paint)]; }
    const CPdfColorSlot& Color(TPdfPaint paint) const { return m_colors[size_t(paint)]; }
    const CPdfColorSpace& ColorSpace() const { return Color(TPdfPaint::Fill).Space(); }
    const CPdfColorSpace& StrokeColorSpace() const { return Color(TPdfPaint::Stroke).Space(); }
    uint8_t Alpha(TPdfPaint paint) const { return paint == TPdfPaint::Fill ? fillAlpha : strokeAlpha; }

    /// Selects a space by its family name, whatever the resources say, with its initial colour.
    TPdfError SetDeviceColorSpace(TPdfPaint paint, CPdfDocument* document, std::string_view name);

    /// An unknown name sets Normal and answers false.
    bool SetBlendMode(std::string_view name);

    const CDash& GetDash() const { return *m_dash; }
    TPdfError SetDash(std::span<const double> lengths, double phase);

    /// Null, and an empty name, before the first font is set.
    CPdfFont* GetFont() const { return m_fontHolder->m_font; }
    std::string_view GetFontName() const { return m_fontHolder->m_fontName; }
    TPdfError SetFont(CPdfFont& font, std::string_view name);

    void IntersectClipBox(const TPdfPixelBox& box) { clipBox = clipBox.Intersection(box); }

    /// Null when everything in the clip box is visible. Otherwise its box holds the clip box.
    const CPdfAlphaBuffer* ClipMask() const { return m_clipMask; }

    /// Gives this state a clip mask of its own, with the bytes of the present one, to be narrowed in OwnClipMask.
    TPdfError DetachClipMask();
    CPdfAlphaBuffer& OwnClipMask() { return m_ownClipMask; }

    /// Null without a soft mask.
    const CPdfAlphaBuffer* SoftMask() const { return m_softMask; }
    uint8_t SoftMaskOutside() const { return m_softMaskOutside; }

    /// Installs a soft mask over the box. The caller fills in all of OwnSoftMask.
    TPdfError BeginSoftMask(const TPdfPixelBox& box, uint8_t outside);
    CPdfAlphaBuffer& OwnSoftMask() { return m_ownSoftMask; }
    void ClearSoftMask() { m_softMask = nullptr; }

    uint8_t GetSoftMaskAlpha(int32_t x, int32_t y) const
    {
        if (!m_softMask)
            return 255;
        return m_softMask->Box().Contains(x, y) ? *m_softMask->At(x, y) : m_softMaskOutside;
    }

private:
    void InitFirst();
    TPdfError InitMask(CPdfAlphaBuffer& mask, const TPdfPixelBox& box);

    CPdfGraphics* m_owner = nullptr;
    const CPdfGraphicsState* m_parent = nullptr;

    const CDash* m_dash = nullptr;
    const CPdfGraphicsState* m_fontHolder = nullptr;
    const CPdfAlphaBuffer* m_clipMask = nullptr;
    const CPdfAlphaBuffer* m_softMask = nullptr;
    uint8_t m_softMaskOutside = 0;

    CPdfColorSlot m_colors[2];
    CDash m_ownDash;
    CPdfAutoReleasePtr<CPdfFont> m_font;
    CPdfAsciiStringBuffer m_fontName;
    CPdfAlphaBuffer m_ownClipMask;
    CPdfAlphaBuffer m_ownSoftMask;
};
