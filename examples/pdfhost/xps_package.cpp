/*
 * Builds an XPS package while its pages are being encoded. The constructor writes the parts whose
 * content is fixed; images and fonts go into the ZIP file when they first turn up, and later uses
 * get the same part back. Uses are noted for the current page until AddPage turns them into its
 * relationships, so a page's markup and resource calls come before its AddPage. Shared glyph
 * outlines gather in memory until Close writes them with the page list, finishes the archive and
 * renames it.
 */
#include "xps_package.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <png.h>
#include <system_error>

namespace {

constexpr double kMetersPerInch = 0.0254;
constexpr std::string_view kNamespace = "http://schemas.microsoft.com/xps/2005/06";
constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";

/// Readers draw images through surfaces of at most this many pixels a side.
constexpr std::int32_t kMaxImageSide = 32767;

/// Pixels as PNG, with their resolution, so that a reader maps them onto their Viewbox. A larger image than readers
/// take is shrunk by averaging blocks of pixels, at a resolution as much lower, so that it keeps its size.
std::string EncodePng(const PDF::Bitmap& bitmap, std::int32_t dpiX, std::int32_t dpiY, bool withAlpha)
{
    // Rounds up, so that the longer side stays within the limit: 32767 pixels give a step of 1,
    // 32768 a step of 2. A bitmap of 40000 by 1001 becomes 20000 by 501.
    const std::int32_t step = (std::max(bitmap.Width(), bitmap.Height()) + kMaxImageSide - 1) / kMaxImageSide;
    const std::int32_t width = (bitmap.Width() + step - 1) / step, height = (bitmap.Height() + step - 1) / step;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::string encoded;
    std::vector<png_byte> row(size_t(width) * 4);
    // libpng reports a failure by jumping back to here. The test of info comes first because a
    // null png has no jump buffer; the destroy call accepts null for either.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("an image cannot be encoded");
    }
    png_set_write_fn(
        png, &encoded,
        [](png_structp writer, png_bytep data, size_t length) {
            static_cast<std::string*>(png_get_io_ptr(writer))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_compression_level(png, 1);  // Pages of glyph images would otherwise spend most of their time here.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG counts pixels per metre. At 300 dpi a step of 1 gives 300 / 0.0254 = 11811, and a step
    // of 2 gives 5906: half the pixels over the same length.
    png_set_pHYs(png, info, png_uint_32(dpiX / (kMetersPerInch * step) + 0.5),
                 png_uint_32(dpiY / (kMetersPerInch * step) + 0.5), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    const auto pixelAt = [&](std::int32_t x, std::int32_t y) {
        return bitmap.Pixels()[size_t(y) * size_t(bitmap.Width()) + size_t(x)];
    };
    // Averages each channel by itself over the pixels that exist, so that a block cut off by the
    // right or bottom edge does not darken. With a width of 32769 and a step of 2, the last column
    // averages source column 32768 alone.
    const auto averageAt = [&](std::int32_t x, std::int32_t y) {
        std::uint32_t sums[4] = {}, count = 0, average = 0;
        for (std::int32_t v = y * step; v < std::min((y + 1) * step, bitmap.Height()); ++v) {
            for (std::int32_t u = x * step; u < std::min((x + 1) * step, bitmap.Width()); ++u, ++count) {
                for (int channel = 0; channel < 4; ++channel)
                    sums[channel] += pixelAt(u, v) >> (8 * channel) & 0xFF;
            }
        }
        for (int channel = 0; channel < 4; ++channel)
            average |= sums[channel] / count << (8 * channel);
        return average;
    };
    for (std::int32_t y = 0; y < height; ++y) {
        png_bytep out = row.data();
        for (std::int32_t x = 0; x < width; ++x) {
            // A pixel holds alpha in its high byte, then red, green and blue, and PNG wants red
            // first: 0x80FF4000 is written as FF 40 00, then 80 if there is alpha.
            const std::uint32_t pixel = step == 1 ? pixelAt(x, y) : averageAt(x, y);
            *out++ = png_byte(pixel >> 16);
            *out++ = png_byte(pixel >> 8);
            *out++ = png_byte(pixel);
            if (withAlpha)
                *out++ = png_byte(pixel >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return encoded;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

constexpr std::string_view kDictionaryPart = "Resources/Shared.dict";

/// The shared dictionary stops taking glyphs at this size, which readers parse for each page.
constexpr size_t kMaxDictionary = size_t(16) << 20;

std::string PagePart(int number)
{
    return "Documents/1/Pages/" + std::to_string(number) + ".fpage";
}

}  // namespace

// Members are initialised in the order of their declaration, which lets mPartial build on mPath
// and mZip on mPartial. The partial file stands beside its target, so the rename in Close stays
// within one directory.
XpsPackage::XpsPackage(std::filesystem::path path, FontFinder findFont)
    : mPath(std::move(path)), mPartial(mPath.native() + ".tmp"), mZip(mPartial), mFindFont(std::move(findFont))
{
    // Readers learn a part's type from its extension here, so an extension that is passed to
    // AddPart has to be in this list.
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
        "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
        "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
        "<Default Extension=\"dict\" ContentType=\"application/vnd.ms-package.xps-resourcedictionary+xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Default Extension=\"ttf\" ContentType=\"application/vnd.ms-opentype\"/>"
        "<Default Extension=\"otf\" ContentType=\"application/vnd.ms-opentype\"/>"
        "<Default Extension=\"ttc\" ContentType=\"application/vnd.ms-opentype\"/>"
        "</Types>";
    mZip.Add("[Content_Types].xml", types);
    mZip.Add("_rels/.rels", "<Relationships xmlns=\"" + std::string(kRelationships) +
                                "\"><Relationship Id=\"R0\" Type=\"" + std::string(kNamespace) +
                                "/fixedrepresentation\" Target=\"/FixedDocumentSequence.fdseq\"/></Relationships>");
    mZip.Add("FixedDocumentSequence.fdseq", "<FixedDocumentSequence xmlns=\"" + std::string(kNamespace) +
                                                "\"><DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/>"
                                                "</FixedDocumentSequence>");
}

XpsPackage::~XpsPackage()
{
    // A Close that threw leaves the flag unset, so its partial file goes too. The error code
    // overload keeps a failed removal from throwing out of the destructor.
    if (!mIsClosed) {
        std::error_code ignored;
        std::filesystem::remove(mPartial, ignored);
    }
}

// One counter numbers images and fonts alike: after "Resources/Images/1.png" a font becomes
// "Resources/Fonts/2.ttf". The result has the leading slash that references need and ZIP names
// lack, and the part already counts as used by the current page.
std::string XpsPackage::AddPart(const std::string& folder, const std::string& extension, std::string_view content,
                                ZipWriter::Method method)
{
    const std::string name = folder + std::to_string(++mPartCount) + extension;
    mZip.Add(name, content, method);
    UsePart("/" + name);
    return "/" + name;
}

void XpsPackage::UsePart(const std::string& uri)
{
    if (mPagePartSet.insert(uri).second)
        mPageParts.push_back(uri);
}

PDF::Uri XpsPackage::AddImage(PDF::ObjectId id, const PDF::Bitmap& bitmap, std::int32_t dpiX, std::int32_t dpiY,
                              PDF::XpsPixelFormat format)
{
    ++mImagesAdded[int(format)];
    const bool withAlpha = format != PDF::XpsPixelFormat::RGB;
    const std::string png = EncodePng(bitmap, dpiX, dpiY, withAlpha);
    // PNG data is deflated already, and pictures are the only parts that are stored.
    std::string uri;
    // The encoded bytes are compared, and they include the resolution: the same pixels at 96 and
    // at 300 dpi become two parts.
    if (const std::optional<std::string> same = mZip.FindStored(png)) {
        uri = "/" + *same;
        UsePart(uri);
    } else {
        uri = AddPart("Resources/Images/", ".png", png, ZipWriter::Method::Stored);
    }
    // The size kept is that of the bitmap, even where EncodePng shrank it, and FindImage reports
    // it. Without a valid id, an image can be shared only through its equal bytes.
    if (id.IsValid())
        mImages[id] = {uri, bitmap.Width(), bitmap.Height()};
    return PDF::Uri(uri);
}

std::optional<PDF::Uri> XpsPackage::FindFont(const PDF::FontDescriptor& descriptor,
                                             std::optional<std::string_view> cidFontCollection)
{
    const std::optional<PDF::Uri> face = mFindFont ? mFindFont(descriptor, cidFontCollection) : std::nullopt;
    const std::filesystem::path file = face ? face->LocalPath() : std::filesystem::path();
    // Readers of packages take TrueType and OpenType faces only.
    if (!std::ranges::count(std::array{".ttf", ".otf", ".ttc"}, file.extension().string()))
        return std::nullopt;
    // The key is the file without its fragment, so several faces of one collection share a part.
    auto [font, isNew] = mFonts.try_emplace(file);
    if (isNew) {
        std::string program = ReadFile(file);
        if (program.empty()) {
            // An entry left here with an empty name would pass for a written part on the next
            // call.
            mFonts.erase(font);
            return std::nullopt;
        }
        font->second = AddPart("Resources/Fonts/", file.extension().string(), program, ZipWriter::Method::Deflated);
    } else {
        UsePart(font->second);
    }
    // A reader picks the face of a collection by the same fragment.
    const std::string fragment = face->Fragment();
    // Face 2 of a collection gives a URI such as "/Resources/Fonts/3.ttc#2". The page's
    // relationship names the part without the fragment.
    return PDF::Uri(font->second + (fragment == "#0" ? "" : fragment));
}

std::optional<PDF::Uri> XpsPackage::FindImage(PDF::ObjectId id, std::int32_t& width, std::int32_t& height)
{
    const auto found = mImages.find(id);
    if (found == mImages.end())
        return std::nullopt;
    width = found->second.width;
    height = found->second.height;
    // The image may have been added for an earlier page, and this page has to list it for itself.
    UsePart(found->second.uri);
    return PDF::Uri(found->second.uri);
}

// Names the dictionary from the start, though Close writes it. AddPage lists it for each page, so
// Close writes it even when no glyph was shared.
std::optional<PDF::Uri> XpsPackage::GlobalResourceDictionary() const
{
    return PDF::Uri("/" + std::string(kDictionaryPart));
}

bool XpsPackage::ContainsResource(std::string_view key) const
{
    return mGlyphsShared.contains(key);
}

/// A glyph goes into the dictionary once it is drawn a second time: one drawn once is as short in its page.
bool XpsPackage::AddGlyphOutline(std::string_view key, std::string_view figures)
{
    if (mDictionary.size() + figures.size() > kMaxDictionary)
        return false;
    // The first offer notes the key and returns false; the second moves it to the shared set and
    // returns true. A key that is already shared must not be offered again, as it would be noted
    // afresh and then written twice; ContainsResource tells which are shared.
    if (const auto seen = mGlyphsSeen.find(key); seen == mGlyphsSeen.end()) {
        mGlyphsSeen.emplace(key);
        return false;
    } else {
        mGlyphsSeen.erase(seen);
    }
    mDictionary += "<PathGeometry x:Key=\"" + std::string(key) + "\" FillRule=\"NonZero\" Figures=\"" +
                   std::string(figures) + "\"/>";
    mGlyphsShared.emplace(key);
    return true;
}

void XpsPackage::AddPage()
{
    const int number = ++mPageCount;
    UsePart("/" + std::string(kDictionaryPart));
    std::string relationships = "<Relationships xmlns=\"" + std::string(kRelationships) + "\">";
    for (size_t i = 0; i < mPageParts.size(); ++i) {
        relationships += "<Relationship Id=\"R" + std::to_string(i) + "\" Type=\"" + std::string(kNamespace) +
                         "/required-resource\" Target=\"" + mPageParts[i] + "\"/>";
    }
    relationships += "</Relationships>";
    mZip.Add(PagePart(number), *mMarkup);
    // Adding the markup ended its deflate stream, so the next page gets a new one. A reference
    // taken from PageMarkup before this is no longer valid.
    mMarkup = std::make_unique<ZipContent>();
    mZip.Add("Documents/1/Pages/_rels/" + std::to_string(number) + ".fpage.rels", relationships);
    mPageParts.clear();
    mPagePartSet.clear();
}

void XpsPackage::Close()
{
    if (mIsClosed)
        return;
    std::string document = "<FixedDocument xmlns=\"" + std::string(kNamespace) + "\">";
    for (int number = 1; number <= mPageCount; ++number)
        document += "<PageContent Source=\"/" + PagePart(number) + "\"/>";
    document += "</FixedDocument>";
    mZip.Add("Documents/1/FixedDocument.fdoc", document);
    mZip.Add(std::string(kDictionaryPart), "<ResourceDictionary xmlns=\"" + std::string(kNamespace) + "\" xmlns:x=\"" +
                                               std::string(kNamespace) + "/resourcedictionary-key\">" + mDictionary +
                                               "</ResourceDictionary>");
    // Finish closes the file, so its last bytes are written out before it takes its final name.
    mZip.Finish();
    if (std::rename(mPartial.c_str(), mPath.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot write " + mPath.native());
    mIsClosed = true;
}
