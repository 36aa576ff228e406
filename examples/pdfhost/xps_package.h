#pragma once

// An XPS package on disk: a ZIP file of parts that tell a reader where to begin, then the pages.
//
//   [Content_Types].xml                      the type of each extension
//   _rels/.rels                              the FixedDocumentSequence is where reading starts
//   FixedDocumentSequence.fdseq              names the one document
//   Documents/1/FixedDocument.fdoc           names the pages in order
//   Documents/1/Pages/N.fpage                the FixedPage markup of page N
//   Documents/1/Pages/_rels/N.fpage.rels     the images and fonts that page N uses
//   Resources/Images/N.png                   the images and raster fragments
//   Resources/Fonts/N.ttf                    a face for fonts that a document does not embed (or .otf, .ttc)

#include <pdf/xps.h>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

/// The store of one package's parts, which the encoder fills page by page. Images are encoded as PNG while they are
/// added. Nothing is written to disk until Save. Used by one thread.
class XpsPackage final : public PDF::IXpsResources {
public:
    /// The file URI of a face that shows a font which a document does not embed, with the number of the face in a
    /// collection as its fragment; none leaves the font's text to outlines. The collection is that of a CID font.
    using FontFinder =
        std::function<std::optional<PDF::Uri>(const PDF::FontDescriptor&, std::optional<std::string_view>)>;

    explicit XpsPackage(FontFinder findFont = {}) : mFindFont(std::move(findFont)) {}

    /// Takes the markup of the next page, which used the parts added since the last one.
    void AddPage(std::string markup);

    /// Writes the ZIP file. Throws std::system_error, and leaves no file, when it cannot.
    void Save(const std::filesystem::path& path) const;

    PDF::Uri AddImage(PDF::ObjectId id, const PDF::Bitmap& bitmap, std::int32_t dpiX, std::int32_t dpiY,
                      PDF::XpsPixelFormat format) override;
    std::optional<PDF::Uri> FindFont(const PDF::FontDescriptor& descriptor,
                                     std::optional<std::string_view> cidFontCollection) override;
    std::optional<PDF::Uri> FindImage(PDF::ObjectId id, std::int32_t& width, std::int32_t& height) override;

    /// How often AddImage was asked for each format.
    int ImagesAdded(PDF::XpsPixelFormat format) const { return mImagesAdded[int(format)]; }

private:
    struct Image {
        std::string uri;
        std::int32_t width;
        std::int32_t height;
    };

    std::string AddPart(const std::string& folder, const std::string& extension, std::string content);

    FontFinder mFindFont;
    std::vector<std::pair<std::string, std::string>> mParts;  ///< Name and content, in order.
    std::vector<std::string> mPageParts;                      ///< The parts of the page being encoded.
    std::map<PDF::ObjectId, Image> mImages;
    std::map<std::filesystem::path, std::string> mFonts;  ///< The part of each font file.
    int mImagesAdded[3] = {};
    int mPageCount = 0;
};
