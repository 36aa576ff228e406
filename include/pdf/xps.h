#pragma once

// Export of pages as XPS FixedPage markup. The application owns the package: its parts, relationships, fonts and
// images. The encoder writes one page's markup into the application's XmlWriter, and asks its IXpsResources where
// images, fonts and the shared resource dictionary are stored. What markup cannot show (patterns, blend modes,
// transparency groups, clipping text) is drawn as raster fragments over the vector markup.
//
// XPS units are 1/96 inch, with y downwards. Numbers in the markup are written the same in every locale.

#include "pdf/bitmap.h"
#include "pdf/font_descriptor.h"
#include "pdf/uri.h"
#include "pdf/values.h"
#include "pdf/xml_writer.h"

#include <filesystem>
#include <set>
#include <stop_token>

namespace PDF {

class Page;

enum class XpsPageScalingMode : std::int32_t { Fit = 0, ShrinkIfOversized = 1, Custom = 2 };
enum class XpsPageOrientation : std::int32_t { Auto = 0, Portrait = 1, Landscape = 2 };

/// How the pixels of a bitmap handed to AddImage are to be stored: without alpha (raster fragments, which are opaque)
/// or with it (images, stencil masks and shadings). CMYK is never passed.
enum class XpsPixelFormat : std::int32_t { RGB = 0, ARGB = 1, CMYK = 2 };

/// The application's store of the package's parts. The encoder calls it on the thread of Encode, and an exception
/// that it throws ends the page and reaches the caller of Encode.
class PDF_API IXpsResources {
public:
    virtual ~IXpsResources() = default;

    /// Stores a bitmap at that resolution as an image part and answers its URI. The pixels are freed right after the
    /// call, so store or encode them now. `id` is the image XObject's, or InvalidObjectId for what has no identity of
    /// its own (inline images, stencil masks, shadings, raster fragments).
    virtual Uri AddImage(ObjectId id, const Bitmap& bitmap, std::int32_t dpiX, std::int32_t dpiY,
                         XpsPixelFormat format) = 0;

    /// A font part that shows the font the document describes but does not embed, or none; the collection is that
    /// of a CID font, and absent for a simple font. Text in a font without a part is written as outlines.
    virtual std::optional<Uri> FindFont(const FontDescriptor& descriptor,
                                        std::optional<std::string_view> cidFontCollection) = 0;

    /// The part that AddImage stored for this image XObject before, with its size in pixels; or none.
    virtual std::optional<Uri> FindImage(ObjectId id, std::int32_t& width, std::int32_t& height) = 0;

    /// A resource dictionary part shared by the pages, which FixedPage.Resources then names; none by default.
    virtual std::optional<Uri> GlobalResourceDictionary() const { return std::nullopt; }

    /// For the application's own use: a writer for a resource of that key and type. The encoder never calls it.
    virtual XmlWriter* AddResource(std::string_view /*key*/, std::string_view /*type*/) { return nullptr; }

    /// Whether the shared dictionary holds a resource under the key; glyph outlines of embedded fonts are looked up
    /// as "F<font program object>_<generation>_<glyph index>", and those of installed faces, which draw the fonts that
    /// a document does not embed, as "S<number of the face>_<glyph index>", and then referred to in place of their
    /// path.
    virtual bool ContainsResource(std::string_view /*key*/) const { return false; }

    /// Offers the shared dictionary the outline of a glyph under the key that it did not contain: path figures in em
    /// units, y upwards, filled by the nonzero rule. True when the dictionary holds it from now on as a PathGeometry
    /// of that key, which the page then refers to; by default the outline stays in the page.
    virtual bool AddGlyphOutline(std::string_view /*key*/, std::string_view /*figures*/) { return false; }
};

/// Writes pages as XPS FixedPage markup. It holds only its settings, so one encoder may write many pages, one after
/// another; it belongs to one thread at a time. A derived encoder may add markup at the end of each page.
class PDF_API XpfPageEncoder {
public:
    XpfPageEncoder() = default;
    virtual ~XpfPageEncoder() = default;

    std::shared_ptr<IXpsResources> Resources() const { return mResources; }
    void SetResources(std::shared_ptr<IXpsResources> resources) { mResources = std::move(resources); }

    /// Of the raster fragments, 150 by default. Setting 0 or less throws std::out_of_range and keeps the value.
    std::int32_t HorizontalDpi() const { return mHorizontalDpi; }
    void SetHorizontalDpi(std::int32_t dpi);
    std::int32_t VerticalDpi() const { return mVerticalDpi; }
    void SetVerticalDpi(std::int32_t dpi);

    /// The scale of the content in Custom mode, 1 by default. Setting 0 or less throws std::out_of_range.
    double ScalingFactor() const { return mScalingFactor; }
    void SetScalingFactor(double factor);

    /// The media size in XPS units; none stands for the page's own. A present value of 0 or less throws
    /// std::out_of_range.
    std::optional<double> MediaWidth() const { return mMediaWidth; }
    void SetMediaWidth(std::optional<double> width);
    std::optional<double> MediaHeight() const { return mMediaHeight; }
    void SetMediaHeight(std::optional<double> height);

    XpsPageScalingMode ScalingMode = XpsPageScalingMode::Custom;

    /// Auto turns the media to landscape for landscape content; Portrait and Landscape turn it so.
    XpsPageOrientation Orientation = XpsPageOrientation::Auto;

    /// Writes the FixedPage of the page, synchronously on this thread. The groups are treated as hidden; annotations
    /// are drawn as printed. Throws std::logic_error while no Resources are set, Error when the page cannot be read,
    /// std::out_of_range when a raster of the page at these settings would have pixels beyond a bitmap's coordinates,
    /// or when what markup cannot show would take more than 2^28 pixels of fragments, and passes on what the writer and
    /// the resources throw, after which the markup is cut short. A token that is set stops the raster fragments between
    /// two tiles: the page then ends without the rest, and OperationCanceled is thrown. With `forceRasterization` the
    /// whole page is one raster, in tiles of at most 1000 pixels a side.
    void Encode(const Page& page, const std::optional<std::set<ObjectId>>& hiddenGroups, XmlWriter& writer,
                std::stop_token cancellationToken = {}, bool forceRasterization = false);

    /// Glyph outlines of a font file for text of the application's own: one Path for each character that has one,
    /// filled in 0xAARRGGBB, in em units from (x, y) with y upwards. Writes nothing when the file cannot be read.
    static void EncodeGlyphs(const std::filesystem::path& fontFile, double x, double y, std::uint32_t argb,
                             XmlWriter& writer, std::u32string_view text);

    /// The outline of one character as path data in em units, y upwards, and its advance in em; none when the file or
    /// the character has no outline.
    static std::optional<std::string> GetGlyphPath(const std::filesystem::path& fontFile, char32_t character,
                                                   double& hadvance);

protected:
    /// Called after the page content and before the FixedPage ends, with the media size in XPS units.
    virtual void OnPostEncode(double /*mediaWidth*/, double /*mediaHeight*/, XmlWriter& /*writer*/) {}

private:
    std::shared_ptr<IXpsResources> mResources;
    std::int32_t mHorizontalDpi = 150;
    std::int32_t mVerticalDpi = 150;
    double mScalingFactor = 1;
    std::optional<double> mMediaWidth;
    std::optional<double> mMediaHeight;
};

}  // namespace PDF
