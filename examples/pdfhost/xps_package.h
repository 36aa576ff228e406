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
//   Resources/Shared.dict                    the outlines of glyphs that pages draw again and again
//
// Parts go into the file as they are made, so the package holds in memory little more than the names of its parts.

#include "zip_writer.h"

#include <pdf/xps.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

/// The store of one package's parts, which the encoder fills page by page. Images are encoded as PNG while they are
/// added, and an image that is added again with the same pixels is the same part. The file stands under its name
/// only once Close has written its end; until then it is `path.tmp`, which the package removes when it is destroyed
/// unclosed. Throws std::system_error when the file cannot be written. Used by one thread.
class XpsPackage final : public PDF::IXpsResources {
public:
    /// The file URI of a face that shows a font which a document does not embed, with the number of the face in a
    /// collection as its fragment; none leaves the font's text to outlines. The collection is that of a CID font.
    using FontFinder =
        std::function<std::optional<PDF::Uri>(const PDF::FontDescriptor&, std::optional<std::string_view>)>;

    explicit XpsPackage(std::filesystem::path path, FontFinder findFont = {});
    ~XpsPackage() override;

    /// Where the markup of the next page is written, deflated as it comes.
    std::ostream& PageMarkup() { return *mMarkup; }
    /// Ends the page whose markup was written, which used the parts added since the last one.
    void AddPage();

    /// Writes the parts that name the pages, and the directory, and gives the file its name.
    void Close();

    PDF::Uri AddImage(PDF::ObjectId id, const PDF::Bitmap& bitmap, std::int32_t dpiX, std::int32_t dpiY,
                      PDF::XpsPixelFormat format) override;
    std::optional<PDF::Uri> FindFont(const PDF::FontDescriptor& descriptor,
                                     std::optional<std::string_view> cidFontCollection) override;
    std::optional<PDF::Uri> FindImage(PDF::ObjectId id, std::int32_t& width, std::int32_t& height) override;
    std::optional<PDF::Uri> GlobalResourceDictionary() const override;
    bool ContainsResource(std::string_view key) const override;
    bool AddGlyphOutline(std::string_view key, std::string_view figures) override;

    /// How often AddImage was asked for each format.
    int ImagesAdded(PDF::XpsPixelFormat format) const { return mImagesAdded[int(format)]; }

private:
    struct Image {
        std::string uri;
        std::int32_t width;
        std::int32_t height;
    };

    std::string AddPart(const std::string& folder, const std::string& extension, std::string_view content,
                        ZipWriter::Method method);
    void UsePart(const std::string& uri);

    std::filesystem::path mPath;
    std::filesystem::path mPartial;
    ZipWriter mZip;
    FontFinder mFindFont;
    std::unique_ptr<ZipContent> mMarkup = std::make_unique<ZipContent>();
    std::vector<std::string> mPageParts;  ///< The parts of the page being encoded, in order.
    std::set<std::string> mPagePartSet;
    std::map<PDF::ObjectId, Image> mImages;
    std::map<std::filesystem::path, std::string> mFonts;  ///< The part of each font file.
    std::set<std::string, std::less<>> mGlyphsSeen;       ///< Glyphs offered once, and drawn once so far.
    std::set<std::string, std::less<>> mGlyphsShared;
    std::string mDictionary;  ///< The shared glyphs' PathGeometry elements.
    int mImagesAdded[3] = {};
    int mPartCount = 0;
    int mPageCount = 0;
    bool mIsClosed = false;
};
