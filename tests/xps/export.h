#pragma once

// Pages exported the way an application does it: through the public API into a package, which an XPS renderer then
// draws.

#include "api/application.h"
#include "xps_package.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>

/// The application's store, which counts what it is given and can be told to fail.
struct CTestResources final : PDF::IXpsResources {
    struct TImage {
        PDF::ObjectId id;
        int width;
        int height;
        PDF::XpsPixelFormat format;
    };

    explicit CTestResources(XpsPackage::FontFinder findFont = {}) : path(NextPath()), package(path, std::move(findFont))
    {}

    ~CTestResources() override { std::filesystem::remove(path); }

    /// Ends the package, and answers its file.
    const std::filesystem::path& Save()
    {
        package.Close();
        return path;
    }

    PDF::Uri AddImage(PDF::ObjectId id, const PDF::Bitmap& bitmap, std::int32_t dpiX, std::int32_t dpiY,
                      PDF::XpsPixelFormat format) override
    {
        if (failAddImage)
            throw std::runtime_error("the disk is full");
        images.push_back({id, bitmap.Width(), bitmap.Height(), format});
        if (afterAddImage)
            afterAddImage();
        return package.AddImage(id, bitmap, dpiX, dpiY, format);
    }

    std::optional<PDF::Uri> FindFont(const PDF::FontDescriptor& descriptor,
                                     std::optional<std::string_view> collection) override
    {
        return package.FindFont(descriptor, collection);
    }

    std::optional<PDF::Uri> FindImage(PDF::ObjectId id, std::int32_t& width, std::int32_t& height) override
    {
        return package.FindImage(id, width, height);
    }

    // The shared dictionary only when asked for, so that pages are written as a store without one has them.
    std::optional<PDF::Uri> GlobalResourceDictionary() const override
    {
        return shareGlyphs ? package.GlobalResourceDictionary() : std::nullopt;
    }

    bool ContainsResource(std::string_view key) const override { return shareGlyphs && package.ContainsResource(key); }

    bool AddGlyphOutline(std::string_view key, std::string_view figures) override
    {
        return shareGlyphs && package.AddGlyphOutline(key, figures);
    }

    int Count(PDF::XpsPixelFormat format) const { return int(std::ranges::count(images, format, &TImage::format)); }

    std::filesystem::path path;
    XpsPackage package;
    std::vector<TImage> images;
    bool failAddImage = false;
    bool shareGlyphs = false;
    std::function<void()> afterAddImage;

private:
    /// A file of its own for each package of the process.
    static std::filesystem::path NextPath()
    {
        static int count = 0;
        return std::filesystem::temp_directory_path() /
               ("xps-test-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".xps");
    }
};

/// The resolution at which the corpus check holds an XPS reader's page against pdftoppm's.
constexpr int kCheckDpi = 96;

/// The share of a page's inked cells that differ as the corpus check measures it: both pictures are averaged over
/// cells of 4 × 4 pixels, a cell differs when a channel is more than 40 apart, and it is inked when either has a
/// channel that much below white. 1 when the sizes are more than 2 pixels apart.
double InkThatDiffers(const CPicture& a, const CPicture& b);

/// What the check lets differ.
constexpr double kAlikeInk = 0.05;

struct CXpsApplication : CApplication {
    /// The markup of one page of the file, which is added to the package.
    std::string Encode(const std::string& pdf, int page = 0, const std::optional<std::set<PDF::ObjectId>>& hidden = {},
                       bool forceRasterization = false)
    {
        return Encode(Open(files.Write("source.pdf", pdf)), page, hidden, forceRasterization);
    }

    /// The same for a page of a document that is open.
    std::string Encode(const std::shared_ptr<PDF::Document>& document, int page,
                       const std::optional<std::set<PDF::ObjectId>>& hidden = {}, bool forceRasterization = false)
    {
        std::ostringstream markup;
        PDF::XmlStreamWriter writer(markup);
        encoder.SetResources(resources);
        encoder.Encode(*PageAt(document, page), hidden, writer, {}, forceRasterization);
        EXPECT_TRUE(writer.IsComplete());
        resources->package.PageMarkup() << markup.str();
        resources->package.AddPage();
        return markup.str();
    }

    /// The package's first page drawn by the XPS renderer, through a PDF file of its own.
    CPicture DrawPackage(int dpi = 72)
    {
        const std::string xps = resources->Save(), pdf = files / "out.pdf";
        CommandOutput({"xpstopdf", xps, pdf});
        return DrawWithPdftoppm(ReadFile(pdf), dpi);
    }

    /// The package's first page as xpstopng draws it, the XPS reader of the Linux desktops, on white.
    CPicture DrawPackageWithXpstopng(int dpi = kCheckDpi);

    std::shared_ptr<CTestResources> resources = std::make_shared<CTestResources>();
    PDF::XpfPageEncoder encoder;
};

/// The text between `Name="` and the next quote, at its first occurrence from `from` on.
inline std::string AttributeOf(const std::string& markup, std::string_view name, size_t from = 0)
{
    const std::string key = " " + std::string(name) + "=\"";
    const size_t start = markup.find(key, from);
    if (start == std::string::npos)
        return "<none>";
    const size_t begin = start + key.size();
    return markup.substr(begin, markup.find('"', begin) - begin);
}

inline size_t Occurrences(const std::string& text, std::string_view part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
