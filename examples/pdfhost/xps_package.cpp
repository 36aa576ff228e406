#include "xps_package.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <png.h>
#include <zlib.h>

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
    const std::int32_t step = (std::max(bitmap.Width(), bitmap.Height()) + kMaxImageSide - 1) / kMaxImageSide;
    const std::int32_t width = (bitmap.Width() + step - 1) / step, height = (bitmap.Height() + step - 1) / step;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::string encoded;
    std::vector<png_byte> row(size_t(width) * 4);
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
    png_set_pHYs(png, info, png_uint_32(dpiX / (kMetersPerInch * step) + 0.5),
                 png_uint_32(dpiY / (kMetersPerInch * step) + 0.5), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    const auto pixelAt = [&](std::int32_t x, std::int32_t y) {
        return bitmap.Pixels()[size_t(y) * size_t(bitmap.Width()) + size_t(x)];
    };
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

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i) & 0xFF);
}

/// A ZIP archive of stored entries: readers of packages need nothing more.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string archive, directory;
    for (const auto& [name, content] : entries) {
        const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
        const auto offset = std::uint32_t(archive.size());
        const auto header = [&](std::string& out, bool central) {
            PutLittleEndian(out, central ? 0x02014B50 : 0x04034B50, 4);
            if (central)
                PutLittleEndian(out, 20, 2);  // Made by.
            PutLittleEndian(out, 20, 2);      // Version needed.
            PutLittleEndian(out, 0, 2);       // Flags.
            PutLittleEndian(out, 0, 2);       // Stored.
            PutLittleEndian(out, 0, 4);       // Time and date.
            PutLittleEndian(out, crc, 4);
            PutLittleEndian(out, std::uint32_t(content.size()), 4);
            PutLittleEndian(out, std::uint32_t(content.size()), 4);
            PutLittleEndian(out, std::uint32_t(name.size()), 2);
            PutLittleEndian(out, 0, 2);  // Extra field.
            if (central) {
                PutLittleEndian(out, 0, 2);  // Comment.
                PutLittleEndian(out, 0, 2);  // Disk.
                PutLittleEndian(out, 0, 2);  // Internal attributes.
                PutLittleEndian(out, 0, 4);  // External attributes.
                PutLittleEndian(out, offset, 4);
            }
            out += name;
        };
        header(archive, false);
        archive += content;
        header(directory, true);
    }
    const auto directoryOffset = std::uint32_t(archive.size());
    archive += directory;
    PutLittleEndian(archive, 0x06054B50, 4);
    PutLittleEndian(archive, 0, 4);
    PutLittleEndian(archive, std::uint32_t(entries.size()), 2);
    PutLittleEndian(archive, std::uint32_t(entries.size()), 2);
    PutLittleEndian(archive, std::uint32_t(directory.size()), 4);
    PutLittleEndian(archive, directoryOffset, 4);
    PutLittleEndian(archive, 0, 2);
    return archive;
}

std::string PagePart(int number)
{
    return "Documents/1/Pages/" + std::to_string(number) + ".fpage";
}

}  // namespace

std::string XpsPackage::AddPart(const std::string& folder, const std::string& extension, std::string content)
{
    const std::string name = folder + std::to_string(mParts.size() + 1) + extension;
    mParts.emplace_back(name, std::move(content));
    mPageParts.push_back("/" + name);
    return "/" + name;
}

PDF::Uri XpsPackage::AddImage(PDF::ObjectId id, const PDF::Bitmap& bitmap, std::int32_t dpiX, std::int32_t dpiY,
                              PDF::XpsPixelFormat format)
{
    ++mImagesAdded[int(format)];
    const bool withAlpha = format != PDF::XpsPixelFormat::RGB;
    const std::string uri = AddPart("Resources/Images/", ".png", EncodePng(bitmap, dpiX, dpiY, withAlpha));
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
    auto [font, isNew] = mFonts.try_emplace(file);
    if (isNew) {
        std::string program = ReadFile(file);
        if (program.empty()) {
            mFonts.erase(font);
            return std::nullopt;
        }
        font->second = AddPart("Resources/Fonts/", file.extension().string(), std::move(program));
    } else if (std::ranges::find(mPageParts, font->second) == mPageParts.end()) {
        mPageParts.push_back(font->second);
    }
    // A reader picks the face of a collection by the same fragment.
    const std::string fragment = face->Fragment();
    return PDF::Uri(font->second + (fragment == "#0" ? "" : fragment));
}

std::optional<PDF::Uri> XpsPackage::FindImage(PDF::ObjectId id, std::int32_t& width, std::int32_t& height)
{
    const auto found = mImages.find(id);
    if (found == mImages.end())
        return std::nullopt;
    width = found->second.width;
    height = found->second.height;
    if (std::ranges::find(mPageParts, found->second.uri) == mPageParts.end())
        mPageParts.push_back(found->second.uri);
    return PDF::Uri(found->second.uri);
}

void XpsPackage::AddPage(std::string markup)
{
    const int number = ++mPageCount;
    std::string relationships = "<Relationships xmlns=\"" + std::string(kRelationships) + "\">";
    for (size_t i = 0; i < mPageParts.size(); ++i) {
        relationships += "<Relationship Id=\"R" + std::to_string(i) + "\" Type=\"" + std::string(kNamespace) +
                         "/required-resource\" Target=\"" + mPageParts[i] + "\"/>";
    }
    relationships += "</Relationships>";
    mParts.emplace_back(PagePart(number), std::move(markup));
    mParts.emplace_back("Documents/1/Pages/_rels/" + std::to_string(number) + ".fpage.rels", relationships);
    mPageParts.clear();
}

void XpsPackage::Save(const std::filesystem::path& path) const
{
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
        "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
        "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Default Extension=\"ttf\" ContentType=\"application/vnd.ms-opentype\"/>"
        "<Default Extension=\"otf\" ContentType=\"application/vnd.ms-opentype\"/>"
        "<Default Extension=\"ttc\" ContentType=\"application/vnd.ms-opentype\"/>"
        "</Types>";
    std::string document = "<FixedDocument xmlns=\"" + std::string(kNamespace) + "\">";
    for (int number = 1; number <= mPageCount; ++number)
        document += "<PageContent Source=\"/" + PagePart(number) + "\"/>";
    document += "</FixedDocument>";

    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", "<Relationships xmlns=\"" + std::string(kRelationships) + "\"><Relationship Id=\"R0\" Type=\"" +
                            std::string(kNamespace) +
                            "/fixedrepresentation\" Target=\"/FixedDocumentSequence.fdseq\"/></Relationships>"},
        {"FixedDocumentSequence.fdseq", "<FixedDocumentSequence xmlns=\"" + std::string(kNamespace) +
                                            "\"><DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/>"
                                            "</FixedDocumentSequence>"},
        {"Documents/1/FixedDocument.fdoc", document},
    };
    entries.insert(entries.end(), mParts.begin(), mParts.end());

    const std::string archive = Zip(entries), partial = path.native() + ".tmp";
    std::ofstream file(partial, std::ios::binary);
    file.write(archive.data(), std::streamsize(archive.size()));
    file.close();
    if (!file || std::rename(partial.c_str(), path.c_str()) != 0) {
        const std::system_error failure(errno, std::generic_category(), "cannot write " + path.native());
        std::remove(partial.c_str());
        throw failure;
    }
}
