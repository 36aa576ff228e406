/*
 * Keeps one level of the graphics state stack. Init copies the plain values but only points to the
 * dash, font and masks in force below. A setter fills this state's own storage and then redirects
 * the pointer to it, so the states underneath stay unchanged. Mask buffers are charged to the
 * owning graphics as they grow.
 */
#include "content/graphics_state.h"

#include "content/color/device_spaces.h"
#include "fonts/font.h"
#include "raster/graphics.h"

#include <cmath>

TPdfError CPdfGraphicsState::CPdfAlphaBuffer::Init(const TPdfPixelBox& box)
{
    // Subtracted in 64 bits, since a box from INT32_MIN to INT32_MAX is wider than an int32_t can
    // hold.
    const size_t width = box.IsEmpty() ? 0 : size_t(int64_t(box.x1) - box.x0);
    const size_t height = box.IsEmpty() ? 0 : size_t(int64_t(box.y1) - box.y0);
    PDF_TRY(m_bytes.SetSizeUninitialized(width * height));
    m_box = box;
    m_stride = width;
    return TPdfError::None;
}

CPdfGraphicsState::CPdfGraphicsState() = default;
CPdfGraphicsState::~CPdfGraphicsState() = default;

void CPdfGraphicsState::Init(CPdfGraphics& owner, const CPdfGraphicsState* parent)
{
    m_owner = &owner;
    m_parent = parent;
    if (!parent)
        return InitFirst();

    static_cast<TPdfGraphicsParameters&>(*this) = *parent;
    // Copies the parent's pointer, not the address of its own dash, so it leads straight to the
    // state that set the dash, however far below. The font holder and the masks work alike.
    m_dash = parent->m_dash;
    m_fontHolder = parent->m_fontHolder;
    m_clipMask = parent->m_clipMask;
    m_softMask = parent->m_softMask;
    m_softMaskOutside = parent->m_softMaskOutside;
    for (const TPdfPaint paint : {TPdfPaint::Fill, TPdfPaint::Stroke})
        Color(paint).Inherit(parent->Color(paint));
}

void CPdfGraphicsState::InitFirst()
{
    static_cast<TPdfGraphicsParameters&>(*this) = {};
    m_ownDash = {};
    m_dash = &m_ownDash;
    m_fontName.Clear();
    // With itself as holder, GetFont has a state to ask even before a font is set.
    m_fontHolder = this;
    m_clipMask = m_softMask = nullptr;
    for (CPdfColorSlot& color : m_colors)
        PdfIgnore(color.SetSpace(CPdfDeviceGray()));  // Cloned in place, which cannot fail.
}

void CPdfGraphicsState::EnterGroup(int32_t x0, int32_t y0)
{
    // The shift comes after the CTM, in device pixels: with a corner at (100, 50), a point that
    // fell on (120, 60) now falls on (20, 10).
    ctm.e -= x0;
    ctm.f -= y0;
    clipBox = TPdfGraphicsParameters().clipBox;
    m_clipMask = m_softMask = nullptr;
    for (CPdfColorSlot& color : m_colors)
        color.EnterGroup(x0, y0);
}

void CPdfGraphicsState::Clear()
{
    for (CPdfColorSlot& color : m_colors)
        color.Clear();
    m_font = nullptr;
}

double CPdfGraphicsState::EffectiveLineWidth() const
{
    const double alongX = CPdfPoint{ctm.a * lineWidth, ctm.b * lineWidth}.LenSq();
    const double alongY = CPdfPoint{ctm.c * lineWidth, ctm.d * lineWidth}.LenSq();
    const double longer = std::max(alongX, alongY);
    // Compares squares to spare the root in the usual case. At scale 0.5, width 1 and a minimum of
    // 1 pixel, the result is 1 * 1 / 0.5 = 2, which is 1 pixel wide. A width of 0 stays 0 and
    // never reaches the division.
    if (longer > 0 && longer < minLineWidth * minLineWidth)
        return lineWidth * minLineWidth / std::sqrt(longer);
    return lineWidth;
}

TPdfError CPdfGraphicsState::SetDeviceColorSpace(TPdfPaint paint, CPdfDocument* document, std::string_view name)
{
    CPdfColorSpacePtr space;
    PDF_TRY(CPdfColorSpace::Create(document, name, space));
    return Color(paint).SetSpace(*space);
}

bool CPdfGraphicsState::SetBlendMode(std::string_view name)
{
    const std::optional<TPdfBlendMode> mode = PdfBlendModeFromName(name);
    blendMode = mode.value_or(TPdfBlendMode::Normal);
    return mode.has_value();
}

TPdfError CPdfGraphicsState::SetDash(std::span<const double> lengths, double phase)
{
    PDF_TRY(m_ownDash.lengths.Set(lengths));
    m_ownDash.phase = phase;
    m_dash = &m_ownDash;
    return TPdfError::None;
}

TPdfError CPdfGraphicsState::SetFont(CPdfFont& font, std::string_view name)
{
    // The count is shared between threads, so it is left alone where content selects the same font again.
    if (GetFont() == &font && GetFontName() == name)
        return TPdfError::None;
    // Done first because it can fail, in which case an inherited font stays selected.
    PDF_TRY(m_fontName.Set(name));
    m_font = PdfRetain(&font);
    m_fontHolder = this;
    return TPdfError::None;
}

TPdfError CPdfGraphicsState::InitMask(CPdfAlphaBuffer& mask, const TPdfPixelBox& box)
{
    const size_t capacity = mask.Capacity();
    PDF_TRY(mask.Init(box));
    // Only growth is charged: going from 4096 to 10000 bytes adds 5904, and a reused buffer that
    // is large enough adds nothing.
    return m_owner->ChargeMaskMemory(mask.Capacity() - capacity);
}

TPdfError CPdfGraphicsState::DetachClipMask()
{
    if (m_clipMask == &m_ownClipMask)
        return TPdfError::None;

    PDF_TRY(InitMask(m_ownClipMask, clipBox));
    if (!m_clipMask) {
        std::ranges::fill(m_ownClipMask.Bytes(), 255);
    } else if (!clipBox.IsEmpty()) {
        // Copied row by row, as the present mask may cover a larger box and so have another
        // stride.
        for (int32_t y = clipBox.y0; y < clipBox.y1; ++y)
            std::copy_n(m_clipMask->At(clipBox.x0, y), clipBox.Width(), m_ownClipMask.At(clipBox.x0, y));
    }
    // Switched last, because until here the pointer leads to the source of the copy.
    m_clipMask = &m_ownClipMask;
    return TPdfError::None;
}

TPdfError CPdfGraphicsState::BeginSoftMask(const TPdfPixelBox& box, uint8_t outside)
{
    PDF_TRY(InitMask(m_ownSoftMask, box));
    m_softMask = &m_ownSoftMask;
    m_softMaskOutside = outside;
    return TPdfError::None;
}
