#include "xps/xobject_encoder.h"

#include "content/graphics_operator_executor.h"
#include "content/graphics_state.h"
#include "content/resource_cache.h"
#include "content/xobject/xobject_image.h"
#include "content/xobject/xobject_stream.h"
#include "document/document.h"

#include <algorithm>
#include <cmath>

namespace {

/// Small stencils are drawn at least this wide, keeping their aspect, so that their edges stay sharp.
constexpr uint64_t kMinStencilWidth = 512;

/// What one bitmap may hold: 256 MB of ARGB. A larger image is drawn smaller, keeping its aspect, since a small
/// image under a huge mask would otherwise take gigabytes for a few visible pixels.
constexpr uint64_t kMaxBitmapPixels = uint64_t(1) << 26;

struct TPixelSize {
    uint64_t width;
    uint64_t height;
};

bool Fits(TPixelSize size)
{
    return size.width > 0 && size.height > 0 && size.width <= kMaxBitmapPixels / size.height;
}

/// The least of an image's own size and the size at which its unit square of `drawn` pixels is drawn: a finer picture
/// would only cost memory, and a few bytes of stream can declare a huge image. None when the image has no pixels.
std::optional<TPixelSize> BitmapSize(TPixelSize image, CPdfPoint drawn, bool isStencil)
{
    if (image.width == 0 || image.height == 0)
        return std::nullopt;
    const auto atMost = [](double pixels, uint64_t own) {
        return pixels >= double(own) ? own : pixels > 1 ? uint64_t(std::ceil(pixels)) : 1;
    };
    image = {atMost(drawn.x, image.width), atMost(drawn.y, image.height)};
    if (!Fits(image)) {
        const double scale = std::sqrt(double(kMaxBitmapPixels) / double(image.width) / double(image.height));
        image.width = std::max<uint64_t>(1, uint64_t(double(image.width) * scale));
        image.height = std::clamp<uint64_t>(uint64_t(double(image.height) * scale), 1, kMaxBitmapPixels / image.width);
    }
    while (isStencil && image.width < kMinStencilWidth && Fits({image.width * 2, image.height * 2}))
        image = {image.width * 2, image.height * 2};
    return image;
}

/// Reads the dictionary of a stream, and stops before its data.
class CDictionaryReader final : public CPdfStream {
public:
    using CPdfStream::CPdfStream;
    using CPdfStream::Dictionary;

private:
    void OnStreamBegin(CPdfParser& parser) override { parser.Stop(); }
    TPdfError OnStreamData(TPdfBytes, bool) override { return TPdfError::None; }
};

/// The larger of the image's size and its mask's, whose unreadable entries change nothing.
TPdfError AddMaskSize(CPdfDocument& document, CPdfObjectIdentifier maskId, TPixelSize& size)
{
    if (maskId.IsNull())
        return TPdfError::None;
    CDictionaryReader mask(&document);
    PDF_TRY(document.LoadObject(maskId, mask));
    if (!mask.Dictionary())
        return TPdfError::Unexpected;
    CPdfName subtype;
    PDF_TRY(mask.Dictionary()->GetValueEx("Subtype", subtype));
    if (subtype != "Image")
        return TPdfError::Unsupported;
    if (int32_t width = 0; Succeeded(mask.Dictionary()->GetValueEx("Width", width)) && width > 0)
        size.width = std::max<uint64_t>(size.width, width);
    if (int32_t height = 0; Succeeded(mask.Dictionary()->GetValueEx("Height", height)) && height > 0)
        size.height = std::max<uint64_t>(size.height, height);
    return TPdfError::None;
}

/// Places a W × H pixel grid, first row at the top, on the unit square of the current user space.
TPdfError PlaceImage(CXpsGraphics& graphics, std::string_view uri, size_t width, size_t height)
{
    const CPdfMatrix grid{1.0 / double(width), 0, 0, -1.0 / double(height), 0, 1};
    return graphics.WriteImagePath(grid * graphics.State().ctm, uri, width, height);
}

/// Draws an image through `paint` onto a bitmap of `size`, hands it over, and places it. A stencil that this page has
/// handed over before in the same colour, or an inline image that its font keeps (`isKept`), is placed again without
/// being drawn.
template <typename Painter>
TPdfError RasterizeImage(CXpsOperatorExecutor& executor, CPdfObjectIdentifier id, const CPdfXObjectImage& image,
                         bool isKept, TPixelSize size, Painter paint)
{
    CXpsGraphics& graphics = executor.Graphics();
    const bool isStencil = image.IsImageMask();
    const auto width = size_t(size.width), height = size_t(size.height);
    const CPdfColorSpacePtr& fill = graphics.State().fillSpace;
    const uint32_t color = fill ? fill->RGB() : 0;
    const std::optional<CXpsImageCache::TKey> key = CXpsImageCache::KeyOf(id, image, isKept, color);
    if (const CXpsImageCache::TImagePart* part = key ? graphics.Images().Find(*key, width, height) : nullptr)
        return PlaceImage(graphics, part->uri, part->width, part->height);

    std::string uri;
    const CPdfMatrix unitSquare{double(width), 0, 0, -double(height), 0, double(height)};
    // A stencil's pixels depend on the current colour, so it has no identity of its own.
    PDF_TRY(graphics.AddRaster(
        width, height, unitSquare, isStencil ? PDF::ObjectId() : PDF::ObjectId{id.number, id.generation},
        [&](CPdfGraphics& raster) {
            CPdfGraphicsOperatorExecutor rasterExecutor(executor.Document(), raster);
            rasterExecutor.SetResources(executor.Resources());
            if (isStencil) {
                CPdfGraphicsState& state = raster.State();
                PDF_TRY(state.SetDeviceColorSpace(TPdfPaint::Fill, &executor.Document(), "DeviceRGB"));
                for (const auto [component, shift] : {std::pair{0, 16}, {1, 8}, {2, 0}})
                    PDF_TRY(state.Color(TPdfPaint::Fill).SetComponent(component, double(color >> shift & 0xFF) / 255));
            }
            return paint(rasterExecutor, raster);
        },
        uri));
    PDF_TRY(PlaceImage(graphics, uri, width, height));
    return key ? graphics.Images().Add(*key, {std::move(uri), width, height}) : TPdfError::None;
}

}  // namespace

CXpsXObjectEncoder::CXpsXObjectEncoder(CXpsOperatorExecutor& executor)
    : CPdfStream(&executor.Document()),
      m_executor(executor),
      m_graphics(executor.Graphics()),
      m_depth(executor.Graphics().SavedStates())
{}

CXpsXObjectEncoder::~CXpsXObjectEncoder() = default;

TPdfError CXpsXObjectEncoder::Encode(std::string_view resourceName)
{
    CPdfConstObjectPtr entry;
    PDF_TRY(m_executor.LoadResource("XObject", resourceName, entry));
    if (entry->Dictionary() || entry->Array())
        return TPdfError::Unexpected;
    CPdfObjectIdentifier id;
    PDF_TRY(entry->GetValueEx(id));
    return EncodeObject(id);
}

TPdfError CXpsXObjectEncoder::EncodeAppearance(CPdfObjectIdentifier id)
{
    m_isAppearance = true;
    return EncodeObject(id);
}

TPdfError CXpsXObjectEncoder::EncodeObject(CPdfObjectIdentifier id)
{
    const CPdfNestingScope nesting(m_graphics.DrawingRecord(), id);
    if (nesting.IsRefused())
        return TPdfError::None;
    const TPdfError loaded = m_executor.Document().LoadObject(id, *this);
    // A form ends in the state it began in, however its content ended, and the path that it left unfinished goes
    // with it. A clip that it left pending does not: the next paint after the form clips with its own path.
    if (m_form) {
        m_form->PassPendingClipTo(m_executor);
        m_graphics.ClearPath();
    }
    m_form.reset();
    if (m_hiddenBeforeGroup)
        m_graphics.SetDrawingSuppressed(*m_hiddenBeforeGroup);
    const TPdfError restored = m_graphics.RestoreStates(m_depth);
    PDF_TRY(loaded);
    PDF_TRY(restored);
    return m_kind == TKind::Image ? ExportImage(id) : TPdfError::None;
}

void CXpsXObjectEncoder::OnStreamBegin(CPdfParser& parser)
{
    bool needsData = false;
    if (!parser.Check(Dictionary() ? Begin(*Dictionary(), needsData) : TPdfError::InvalidArgument))
        return;
    if (!needsData)
        return parser.Stop();
    CPdfStream::OnStreamBegin(parser);
}

TPdfError CXpsXObjectEncoder::Begin(const CPdfDictionary& dictionary, bool& needsData)
{
    if (!m_graphics.CanPaint() || m_executor.IsHiddenOptionalContent(dictionary.Find("OC")))
        return TPdfError::None;
    CPdfName subtype;
    const TPdfError read = dictionary.GetValueEx("Subtype", subtype);
    if (Failed(read) && !m_isAppearance)
        return read;
    if (subtype == "Image" && !m_graphics.CanWriteImage(dictionary.GetValueOr("ImageMask", false)))
        return m_graphics.AddImageToUnconvertedRects();
    if (subtype == "Image")
        return BeginImage(dictionary, needsData);
    // Appearance streams are forms, whether or not they say so.
    if (subtype == "Form" || Failed(read))
        return BeginForm(dictionary, needsData);
    return TPdfError::Unexpected;
}

/// An image that the application has already, at least as fine as it is shown here, is placed at once; any other is
/// drawn once the object is read, and the application then keeps the finer picture for the pages after.
TPdfError CXpsXObjectEncoder::BeginImage(const CPdfDictionary& dictionary, bool&)
{
    std::optional<std::string> uri;
    int32_t width = 0, height = 0;
    PDF_TRY(m_graphics.Output().Call([&] {
        if (const auto found = m_graphics.Output().Resources().FindImage({Id().number, Id().generation}, width, height))
            uri = found->ToString();
    }));
    CPdfResolver resolver(m_executor.Document());
    const auto own = [&](const char* key) { return uint64_t(std::max(dictionary.GetValueOr(key, 0, resolver), 0)); };
    const auto shown = BitmapSize({own("Width"), own("Height")}, m_graphics.UnitSquareInPixels(), false);
    const bool fine = !shown || (uint64_t(width) >= shown->width && uint64_t(height) >= shown->height);
    if (uri && width > 0 && height > 0 && fine)
        return PlaceImage(m_graphics, *uri, size_t(width), size_t(height));
    m_kind = TKind::Image;
    return TPdfError::None;
}

TPdfError CXpsXObjectEncoder::ExportImage(CPdfObjectIdentifier id)
{
    // The dictionary is read again by the drawing, together with the image's mask.
    CDictionaryReader reader(&m_executor.Document());
    PDF_TRY(m_executor.Document().LoadObject(id, reader));
    CPdfAutoReleasePtr<CPdfXObjectImage> image;
    PDF_TRY(CPdfXObjectImage::Create(m_executor, *reader.Dictionary(), image));

    TPixelSize size{uint64_t(image->Width()), uint64_t(image->Height())};
    TPdfError result = AddMaskSize(m_executor.Document(), image->MaskId(), size);
    const auto bitmap = BitmapSize(size, m_graphics.UnitSquareInPixels(), image->IsImageMask());
    if (Succeeded(result) && bitmap) {
        result = RasterizeImage(m_executor, id, *image, false, *bitmap,
                                [&](CPdfGraphicsOperatorExecutor& executor, CPdfGraphics& raster) {
                                    return CPdfXObjectStream(executor, raster, TPdfXObjectUse::Paint).Draw(id);
                                });
    }
    // An image that cannot be drawn here is left to the page's rasterizer.
    if (IsFatal(result))
        return result;
    if (Failed(result) || !bitmap)
        PDF_TRY(m_graphics.SuppressDrawing());
    return result;
}

TPdfError CXpsXObjectEncoder::ExportImage(CXpsOperatorExecutor& executor, const CPdfXObjectImage& image, bool isKept)
{
    if (!executor.Graphics().CanPaint())
        return TPdfError::None;
    if (!executor.Graphics().CanWriteImage(image.IsImageMask()))
        return executor.Graphics().AddImageToUnconvertedRects();
    const auto bitmap = BitmapSize({uint64_t(image.Width()), uint64_t(image.Height())},
                                   executor.Graphics().UnitSquareInPixels(), image.IsImageMask());
    if (!bitmap)
        return executor.Graphics().SuppressDrawing();
    return RasterizeImage(executor, {}, image, isKept, *bitmap,
                          [&](CPdfGraphicsOperatorExecutor& rasterExecutor, CPdfGraphics& raster) {
                              return image.DoCached(rasterExecutor, raster, TPdfXObjectUse::Paint);
                          });
}

TPdfError CXpsXObjectEncoder::BeginForm(const CPdfDictionary& dictionary, bool& needsData)
{
    PDF_TRY(m_graphics.SaveState());
    CPdfMatrix matrix;
    PDF_TRY(m_executor.ResourceCache().ReadMatrix(dictionary, matrix));
    m_graphics.ConcatenateCTM(matrix);
    CPdfRect box;
    CPdfResolver resolver(m_executor.Document());
    PDF_TRY(dictionary.GetRect("BBox", box, resolver));
    PDF_TRY(m_graphics.MoveTo({box.left, box.bottom}));
    PDF_TRY(m_graphics.LineTo({box.right, box.bottom}));
    PDF_TRY(m_graphics.LineTo({box.right, box.top}));
    PDF_TRY(m_graphics.LineTo({box.left, box.top}));
    PDF_TRY(m_graphics.ClosePath());
    const TPdfError clipped = m_graphics.ClipPath(TXpsFillMode::NonZero);
    m_graphics.ClearPath();
    PDF_TRY(clipped);

    // A transparency group is never written as vectors. Its content runs all the same, hidden, for a clip that it
    // may leave pending.
    if (dictionary.Find("Group")) {
        PDF_TRY(m_graphics.SuppressDrawing());
        m_hiddenBeforeGroup = m_graphics.IsDrawingSuppressed();
        m_graphics.SetDrawingSuppressed(true);
    }

    CPdfConstObjectPtr resources;
    PDF_TRY(OnlyFatal(m_executor.ResourceCache().Resolve(dictionary, "Resources", resources)));
    m_form.emplace(m_executor.Document(), m_graphics);
    m_form->SetDefaultMatrix(m_graphics.State().ctm);
    m_form->SetResources(resources && resources->Dictionary() ? resources->Dictionary() : m_executor.Resources());
    m_kind = TKind::Form;
    needsData = true;
    return TPdfError::None;
}

TPdfError CXpsXObjectEncoder::OnStreamData(TPdfBytes data, bool final)
{
    return m_form ? m_form->Exec(data, final) : TPdfError::None;
}
