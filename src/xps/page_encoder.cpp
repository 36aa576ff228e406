// The page's FixedPage: its size, the Canvas of vector content in the page's content space, and the raster fragments
// placed over it where markup could not express the drawing.
//
//   <FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" xml:lang="und" Width="816.00" Height="1056.00">
//     <FixedPage.Resources><ResourceDictionary Source="..."/></FixedPage.Resources>   only with a shared dictionary
//     <Canvas RenderTransform="content to page" Clip="the crop box"> paths, glyphs, images, nested canvases,
//       then the printed annotations' appearances </Canvas>
//     <Path Data=" M x,y L ... Z"><Path.Fill><ImageBrush ImageSource="fragment" .../></Path.Fill></Path>   each tile
//   </FixedPage>

#include "pdf/xps.h"

#include "annotations/appearance.h"
#include "api/bitmap_target.h"
#include "content/optional/optional_content.h"
#include "document/document.h"
#include "document/page.h"
#include "pdf/page.h"
#include "raster/pixel_math.h"
#include "xps/operator_executor.h"
#include "xps/xobject_encoder.h"

#include "xps/glyph_outline.h"
#include "xps/numbers.h"

#include <algorithm>
#include <cmath>
#include <freetype/freetype.h>
#include <freetype/ftglyph.h>
#include <stdexcept>

namespace {

constexpr std::string_view kFixedPageNamespace = "http://schemas.microsoft.com/xps/2005/06";
constexpr double kXpsUnitsPerInch = 96;
constexpr double kPointsPerInch = 72;

/// The least width and height of a page, in XPS units.
constexpr double kMinMediaSide = 1;

/// The raster of a page is cut into tiles of at most this many pixels a side.
constexpr int64_t kMaxTileSide = 1000;

/// The most pixels that the fragments of a page may have: a page of 109 inches a side at 150 to the inch.
constexpr double kMaxRasterPixels = double(1 << 28);

/// The largest pixel coordinate of a fragment, on the page's raster and on the media.
constexpr double kMaxCoordinate = INT32_MAX;

/// Lays the pixels, which are not premultiplied, over white paper: a fragment is opaque.
void LayOnPaper(std::span<uint32_t> pixels)
{
    for (uint32_t& pixel : pixels) {
        const uint8_t alpha = PdfAlphaOf(pixel);
        TPdfChannels channels = PdfChannelsOf(pixel);
        for (int32_t& channel : channels)
            channel = 255 - PdfMultiplyAlpha(uint8_t(255 - channel), alpha);
        pixel = PdfPixelOf(255, channels);
    }
}

/// The application's exception first, then the engine's failure.
void CheckOutput(const CXpsOutput& output, TPdfError error)
{
    output.Rethrow();
    PDF::Check(error);
}

double Positive(double value)
{
    if (!(value > 0) && !std::isnan(value))
        throw std::out_of_range("the value must be above 0");
    return value;
}

struct TMediaSize {
    double width;
    double height;
};

/// Everything that one Encode needs of the page and the settings.
class CPageEncoding {
public:
    CPageEncoding(PDF::XpfPageEncoder& encoder, CPdfPage& page, TMediaSize media, double scale, CXpsOutput& output,
                  const CPdfSet<CPdfObjectIdentifier>& hidden)
        : m_encoder(encoder), m_page(page), m_media(media), m_scale(scale), m_output(output), m_hidden(hidden)
    {
        page.GetContentSize(m_contentWidth, m_contentHeight);
    }

    /// The page's content as vectors, and the areas that still have to be rasterised.
    TPdfError EncodeContents(CPdfVector<CPdfRect>& unconverted);
    /// Where an area lies on the page's raster at the encoder's resolution: the pixels from left and top to before
    /// right and bottom. Throws std::out_of_range where the raster's pixels are beyond a bitmap's coordinates.
    struct TRaster {
        double offsetX = 0;
        double offsetY = 0;
        double pageWidth = 0;
        double pageHeight = 0;
        int64_t left = 0;
        int64_t top = 0;
        int64_t right = 0;
        int64_t bottom = 0;

        double Pixels() const { return double(right - left) * double(bottom - top); }
    };
    TRaster RasterOf(const CPdfRect& rect) const;
    /// Draws the area into tiles, and stops between two tiles once the token is set.
    void Rasterize(const TRaster& raster, std::stop_token cancellation);

private:
    TPdfError EncodeAnnotations(CXpsGraphics& graphics);
    TPdfError EncodeAnnotation(CXpsGraphics& graphics, const CPdfAnnotation& annotation);
    /// The rotation against which an annotation that keeps upright is turned.
    int32_t UprightRotation(const CPdfAnnotation& annotation) const;
    /// Leaves the annotation's area on the page to the raster fragments.
    TPdfError QueueAnnotation(CXpsGraphics& graphics, const CPdfAnnotation& annotation) const;
    TPdfError AddFragment(int32_t x, int32_t y, const PDF::Bitmap& bitmap);

    PDF::XpfPageEncoder& m_encoder;
    CPdfPage& m_page;
    TMediaSize m_media;
    double m_scale;
    CXpsOutput& m_output;
    const CPdfSet<CPdfObjectIdentifier>& m_hidden;
    double m_contentWidth = 0;
    double m_contentHeight = 0;
};

TPdfError CPageEncoding::EncodeContents(CPdfVector<CPdfRect>& unconverted)
{
    const double width = m_scale * m_contentWidth * kXpsUnitsPerInch / kPointsPerInch;
    const double height = m_scale * m_contentHeight * kXpsUnitsPerInch / kPointsPerInch;
    const CPdfRect& box = m_page.CropBox();
    CPdfMatrix transform;
    PDF_TRY(m_page.MakeTransformMappingContentToRect(box, transform, (m_media.width - width) * 0.5,
                                                     (m_media.height - height) * 0.5, width, height));
    // The clip is in content space, since the transformation applies to it too.
    const std::string x1 = XpsGeneral(box.left), y1 = XpsGeneral(box.bottom), x2 = XpsGeneral(box.right),
                      y2 = XpsGeneral(box.top);
    PDF_TRY(m_output.Start("Canvas"));
    PDF_TRY(m_output.Attribute("RenderTransform", CXpsGraphics::EncodeMatrix(transform)));
    PDF_TRY(m_output.Attribute("Clip", "M " + x1 + "," + y1 + " L " + x1 + "," + y2 + " L " + x2 + "," + y2 + " L " +
                                           x2 + "," + y1 + " Z"));

    CXpsGraphics graphics(m_output, uint32_t(m_encoder.HorizontalDpi()), uint32_t(m_encoder.VerticalDpi()),
                          m_page.UserUnit(), &m_hidden);
    PDF_TRY(graphics.Init(box));
    const size_t depth = graphics.SavedStates();
    PDF_TRY(graphics.SaveState());
    TPdfError drawn;
    {
        CXpsOperatorExecutor executor(m_page.Document(), graphics);
        drawn = m_page.ProcessContents(executor, CPdfPage::TLoadContentFlags::DrawContent);
    }
    // Every Canvas that the content left open closes before the page's.
    PDF_TRY(graphics.RestoreStates(depth));
    PDF_TRY(OnlyFatal(drawn));
    PDF_TRY(OnlyFatal(EncodeAnnotations(graphics)));
    PDF_TRY(m_output.End());
    return unconverted.Set(graphics.UnconvertedRects());
}

/// The annotations that are printed, each in a state of its own; one that cannot be written as markup is left to the
/// raster fragments, which draw annotations for printing too.
TPdfError CPageEncoding::EncodeAnnotations(CXpsGraphics& graphics)
{
    CPdfPage::TAnnotations annotations;
    PDF_TRY(m_page.GetAnnotations(annotations));
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations) {
        if (!CPdfPage::IsAnnotationVisible(*annotation, true) ||
            CPdfOptionalContent::IsHiddenOptionalContent(m_page.Document(), m_hidden, annotation->OptionalContnet()))
            continue;
        const size_t depth = graphics.SavedStates();
        PDF_TRY(graphics.SaveState());
        const TPdfError encoded = EncodeAnnotation(graphics, *annotation);
        if (!IsFatal(encoded) && Failed(encoded))
            PDF_TRY(QueueAnnotation(graphics, *annotation));
        PDF_TRY(graphics.RestoreStates(depth));
        PDF_TRY(OnlyFatal(encoded));
    }
    return TPdfError::None;
}

TPdfError CPageEncoding::EncodeAnnotation(CXpsGraphics& graphics, const CPdfAnnotation& annotation)
{
    CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase> appearance;
    PDF_TRY(annotation.GetAppearance(CPdfAnnotation::TAppearanceMode::Normal, appearance));
    if (!appearance)
        return TPdfError::None;
    // An appearance that the library makes from the annotation's state exists only for its own drawing.
    const auto* stream =
        dynamic_cast<const CPdfAnnotationAppearance*>(static_cast<CPdfAnnotationAppearanceBase*>(appearance));
    if (!stream)
        return QueueAnnotation(graphics, annotation);
    CPdfDictionaryPtr dictionary;
    PDF_TRY(m_page.Document().LoadDictionary(stream->Id(), dictionary));
    CPdfMatrix matrix, placement;
    CPdfRect box;
    PDF_TRY(CPdfAnnotationAppearance::GetMatrix(m_page.Document(), *dictionary, matrix));
    PDF_TRY(CPdfAnnotationAppearance::GetBoundingBox(m_page.Document(), *dictionary, box));
    if (!CPdfAnnotationAppearanceBase::Transform(box, matrix, annotation.Rect(), UprightRotation(annotation),
                                                 placement))
        return TPdfError::None;
    graphics.ConcatenateCTM(placement);
    CXpsOperatorExecutor executor(m_page.Document(), graphics);
    executor.SetDefaultMatrix(graphics.State().ctm);
    return CXpsXObjectEncoder(executor).EncodeAppearance(stream->Id());
}

int32_t CPageEncoding::UprightRotation(const CPdfAnnotation& annotation) const
{
    return annotation.IsFlagSet(CPdfAnnotation::TFlags::NoRotate) ? m_page.Rotation() : 0;
}

TPdfError CPageEncoding::QueueAnnotation(CXpsGraphics& graphics, const CPdfAnnotation& annotation) const
{
    const CPdfRect box = annotation.TransformRectToPage(annotation.Rect(), UprightRotation(annotation));
    return graphics.AddUnconvertedRect(box.Intersection(graphics.State().clipBox));
}

CPageEncoding::TRaster CPageEncoding::RasterOf(const CPdfRect& rect) const
{
    const int32_t dpiX = m_encoder.HorizontalDpi(), dpiY = m_encoder.VerticalDpi();
    TRaster raster;
    raster.offsetX = (m_media.width / kXpsUnitsPerInch - m_scale * m_contentWidth / kPointsPerInch) * dpiX * 0.5;
    raster.offsetY = (m_media.height / kXpsUnitsPerInch - m_scale * m_contentHeight / kPointsPerInch) * dpiY * 0.5;
    raster.pageWidth = std::floor(m_scale * m_contentWidth * dpiX / kPointsPerInch);
    raster.pageHeight = std::floor(m_scale * m_contentHeight * dpiY / kPointsPerInch);
    // Every pixel of the page's raster, and every fragment's place on the media, must be a bitmap coordinate.
    const auto fits = [](double offset, double size) {
        return size <= kMaxCoordinate && offset >= -kMaxCoordinate && offset + size <= kMaxCoordinate;
    };
    if (!fits(raster.offsetX, raster.pageWidth) || !fits(raster.offsetY, raster.pageHeight))
        throw std::out_of_range("the page is too large at this resolution");
    CPdfMatrix page;
    PDF::Check(
        m_page.MakeTransformMappingContentToRect(m_page.CropBox(), page, 0, 0, raster.pageWidth, raster.pageHeight));
    const CPdfRect device = CPdfRect::FromCorners(page.Transform(rect.LowerLeft()), page.Transform(rect.UpperRight()));
    // Only what lies on the page is drawn; a coordinate that is not a number is taken for its edge.
    const auto onPage = [](double coordinate, double size) {
        return int64_t(coordinate > 0 ? std::min(coordinate, size) : 0);
    };
    raster.left = onPage(device.left, raster.pageWidth);
    raster.right = onPage(device.right, raster.pageWidth);
    raster.top = onPage(device.bottom, raster.pageHeight);
    raster.bottom = onPage(device.top, raster.pageHeight);
    return raster;
}

void CPageEncoding::Rasterize(const TRaster& raster, std::stop_token cancellation)
{
    const auto [offsetX, offsetY, pageWidth, pageHeight, left, top, right, bottom] = raster;
    for (int64_t y = top; y < bottom; y += kMaxTileSide) {
        const int64_t tileHeight = std::min(bottom - y, kMaxTileSide);
        for (int64_t x = left; x < right; x += kMaxTileSide) {
            if (cancellation.stop_requested())
                return;
            const int64_t tileWidth = std::min(right - x, kMaxTileSide);
            const auto bitmap = std::make_shared<PDF::Bitmap>(int32_t(tileWidth), int32_t(tileHeight));
            const auto target = CPdfBitmapImpl::Create(bitmap);
            CPdfMatrix tile;
            PDF::Check(m_page.MakeTransformMappingContentToRect(m_page.CropBox(), tile, double(-x), double(-y),
                                                                pageWidth, pageHeight));
            // The page is drawn on the new bitmap's transparent pixels, as on screen, so that its blend modes see no
            // backdrop where nothing lies beneath, and then laid on paper.
            using enum CPdfPage::TLoadContentFlags;
            const TPdfError drawn =
                m_page.LoadBitmap(tile, target, TPdfPixelFormat::Argb, m_hidden, DrawContent | DrawAnnotations | Print);
            if (Succeeded(drawn))
                LayOnPaper({bitmap->Pixels(), size_t(tileWidth * tileHeight)});
            const TPdfError added =
                Succeeded(drawn) ? AddFragment(int32_t(offsetX + double(x)), int32_t(offsetY + double(y)), *bitmap)
                                 : drawn;
            bitmap->ReleasePixels();
            CheckOutput(m_output, added);
        }
    }
}

TPdfError CPageEncoding::AddFragment(int32_t x, int32_t y, const PDF::Bitmap& bitmap)
{
    const double dpiX = m_encoder.HorizontalDpi(), dpiY = m_encoder.VerticalDpi();
    std::string uri;
    PDF_TRY(m_output.Call([&] {
        uri = m_output.Resources()
                  .AddImage({}, bitmap, int32_t(dpiX), int32_t(dpiY), PDF::XpsPixelFormat::RGB)
                  .ToString();
    }));
    const double left = x / dpiX * kXpsUnitsPerInch, top = y / dpiY * kXpsUnitsPerInch;
    const double width = bitmap.Width() / dpiX * kXpsUnitsPerInch, height = bitmap.Height() / dpiY * kXpsUnitsPerInch;
    const auto point = [](double px, double py) { return XpsFixed2(px) + "," + XpsFixed2(py); };
    PDF_TRY(m_output.Start("Path"));
    PDF_TRY(m_output.Attribute("Data", " M " + point(left, top) + " L " + point(left + width, top) + " L " +
                                           point(left + width, top + height) + " L " + point(left, top + height) +
                                           " Z"));
    PDF_TRY(m_output.Start("Path.Fill"));
    PDF_TRY(m_output.Start("ImageBrush"));
    PDF_TRY(m_output.Attribute("ImageSource", uri));
    PDF_TRY(m_output.Attribute("Viewbox", "0,0," + point(width, height)));
    PDF_TRY(m_output.Attribute("ViewboxUnits", "Absolute"));
    PDF_TRY(m_output.Attribute("Viewport", point(left, top) + "," + point(width, height)));
    PDF_TRY(m_output.Attribute("ViewportUnits", "Absolute"));
    PDF_TRY(m_output.Attribute("TileMode", "None"));
    PDF_TRY(m_output.End());
    PDF_TRY(m_output.End());
    return m_output.End();
}

TMediaSize MediaSize(const PDF::XpfPageEncoder& encoder, const CPdfPage& page)
{
    double contentWidth = 0, contentHeight = 0;
    page.GetContentSize(contentWidth, contentHeight);
    TMediaSize media{encoder.MediaWidth().value_or(contentWidth * kXpsUnitsPerInch / kPointsPerInch),
                     encoder.MediaHeight().value_or(contentHeight * kXpsUnitsPerInch / kPointsPerInch)};
    using enum PDF::XpsPageOrientation;
    const bool turn = encoder.Orientation == Auto        ? contentWidth > contentHeight && media.width < media.height
                      : encoder.Orientation == Portrait  ? media.width > media.height
                      : encoder.Orientation == Landscape ? media.width < media.height
                                                         : false;
    if (turn)
        std::swap(media.width, media.height);
    // Readers take no page smaller than one unit a side: a smaller page's content is centred on one of that size.
    return {std::max(media.width, kMinMediaSide), std::max(media.height, kMinMediaSide)};
}

double ContentScale(const PDF::XpfPageEncoder& encoder, const CPdfPage& page, TMediaSize media)
{
    double contentWidth = 0, contentHeight = 0;
    page.GetContentSize(contentWidth, contentHeight);
    contentWidth *= kXpsUnitsPerInch / kPointsPerInch;
    contentHeight *= kXpsUnitsPerInch / kPointsPerInch;
    double scale = encoder.ScalingFactor();
    switch (encoder.ScalingMode) {
    case PDF::XpsPageScalingMode::Fit: scale = media.width / contentWidth; break;
    case PDF::XpsPageScalingMode::ShrinkIfOversized:
        scale = contentWidth > media.width ? media.width / contentWidth : 1;
        break;
    default: return scale;
    }
    return scale * contentHeight > media.height ? media.height / contentHeight : scale;
}

// FreeType for the glyph helpers, each call with a library of its own.

struct TFreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    explicit TFreeType(const std::filesystem::path& file)
    {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
        else if (FT_New_Face(library, file.c_str(), 0, &face) != 0 ||
                 FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 ||
                 FT_Set_Pixel_Sizes(face, face->units_per_EM, face->units_per_EM) != 0)
            face = nullptr;
    }

    ~TFreeType()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }

    std::optional<std::string> GlyphPath(char32_t character, double& advance) const
    {
        advance = 0;
        FT_Glyph glyph = nullptr;
        if (!face || FT_Load_Char(face, character, FT_LOAD_NO_BITMAP) != 0 || FT_Get_Glyph(face->glyph, &glyph) != 0)
            return std::nullopt;
        std::string path;
        const TPdfError encoded = XpsEncodeGlyphOutline(*glyph, face->units_per_EM, path);
        advance = double(glyph->advance.x) / 65536 / face->units_per_EM;
        FT_Done_Glyph(glyph);
        return Failed(encoded) || path.empty() ? std::nullopt : std::optional(path);
    }
};

}  // namespace

namespace PDF {

void XpfPageEncoder::SetHorizontalDpi(std::int32_t dpi)
{
    mHorizontalDpi = int32_t(Positive(dpi));
}

void XpfPageEncoder::SetVerticalDpi(std::int32_t dpi)
{
    mVerticalDpi = int32_t(Positive(dpi));
}

void XpfPageEncoder::SetScalingFactor(double factor)
{
    mScalingFactor = Positive(factor);
}

void XpfPageEncoder::SetMediaWidth(std::optional<double> width)
{
    mMediaWidth = width ? std::optional(Positive(*width)) : std::nullopt;
}

void XpfPageEncoder::SetMediaHeight(std::optional<double> height)
{
    mMediaHeight = height ? std::optional(Positive(*height)) : std::nullopt;
}

void XpfPageEncoder::Encode(const Page& page, const std::optional<std::set<ObjectId>>& hiddenGroups, XmlWriter& writer,
                            std::stop_token cancellationToken, bool forceRasterization)
{
    if (!mResources)
        throw std::logic_error("the encoder needs its Resources");
    CPdfPage& engine = page.PdfPage();
    const TMediaSize media = MediaSize(*this, engine);
    CXpsOutput output(&writer, *mResources);
    CPdfSet<CPdfObjectIdentifier> hidden;
    for (const ObjectId& group : hiddenGroups.value_or(std::set<ObjectId>()))
        PDF::Check(hidden.Insert({group.Object(), group.Generation()}));
    CPageEncoding encoding(*this, engine, media, ContentScale(*this, engine, media), output, hidden);

    CheckOutput(output, output.Start("FixedPage"));
    CheckOutput(output, output.Attribute("xmlns", kFixedPageNamespace));
    CheckOutput(output, output.Attribute("xml:lang", "und"));
    CheckOutput(output, output.Attribute("Width", XpsFixed2(media.width)));
    CheckOutput(output, output.Attribute("Height", XpsFixed2(media.height)));
    if (const std::optional<Uri> dictionary = mResources->GlobalResourceDictionary()) {
        CheckOutput(output, output.Start("FixedPage.Resources"));
        CheckOutput(output, output.Start("ResourceDictionary"));
        CheckOutput(output, output.Attribute("Source", dictionary->ToString()));
        CheckOutput(output, output.End());
        CheckOutput(output, output.End());
    }
    CPdfVector<CPdfRect> unconverted;
    if (forceRasterization)
        PDF::Check(unconverted.Add(engine.CropBox()));
    else
        CheckOutput(output, encoding.EncodeContents(unconverted));
    // The fragments are drawn a tile at a time, so what bounds them is the time that their pixels take.
    CPdfVector<CPageEncoding::TRaster> rasters;
    double pixels = 0;
    for (const CPdfRect& rect : unconverted) {
        PDF::Check(rasters.Add(encoding.RasterOf(rect)));
        pixels += rasters.Last().Pixels();
    }
    if (pixels > kMaxRasterPixels)
        throw std::out_of_range("the page is too large at this resolution");
    for (const CPageEncoding::TRaster& raster : rasters)
        encoding.Rasterize(raster, cancellationToken);
    OnPostEncode(media.width, media.height, writer);
    writer.WriteEndElement();
    if (cancellationToken.stop_requested())
        throw OperationCanceled();
}

void XpfPageEncoder::EncodeGlyphs(const std::filesystem::path& fontFile, double x, double y, std::uint32_t argb,
                                  XmlWriter& writer, std::u32string_view text)
{
    const TFreeType freeType(fontFile);
    if (!freeType.face)
        return;
    const std::string color = XpsColor(argb);
    for (const char32_t character : text) {
        double advance = 0;
        if (const auto path = freeType.GlyphPath(character, advance)) {
            writer.WriteStartElement("Path");
            writer.WriteAttributeString("RenderTransform", "1,0,0,-1," + XpsGeneral(x) + "," + XpsGeneral(y));
            writer.WriteAttributeString("Fill", color);
            writer.WriteAttributeString("Data", *path);
            writer.WriteEndElement();
        }
        x += advance;
    }
}

std::optional<std::string> XpfPageEncoder::GetGlyphPath(const std::filesystem::path& fontFile, char32_t character,
                                                        double& hadvance)
{
    return TFreeType(fontFile).GlyphPath(character, hadvance);
}

}  // namespace PDF
