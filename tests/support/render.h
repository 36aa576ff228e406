#pragma once

// Draws pages through the engine, for tests that look at pixels.

#include "document/page.h"
#include "support/picture.h"

struct TRenderOptions {
    double scale = 1;  ///< Pixels for each point.
    uint32_t background = CPicture::kWhite;
    std::vector<int> hiddenGroups;  ///< The object numbers of the optional-content groups that are off.
    bool annotations = false;       ///< Whether the shown annotations are drawn over the content.
};

/// The page's crop box, upright. These throw when the engine answers an error.
CPicture RenderPage(CPdfPage& page, const TRenderOptions& options = {});

/// The first page of a PDF file held in memory.
CPicture Render(std::string_view pdf, const TRenderOptions& options = {});

/// A page of 100 by 100 points with this content. `resources` is what stands between the brackets of its dictionary.
CPicture RenderContent(std::string_view content, std::string_view resources = "", const TRenderOptions& options = {});

/// A picture that the engine can be given as its target.
class CPictureBitmap final : public IPdfBitmap, public CPdfRefObjectBase {
public:
    explicit CPictureBitmap(CPicture& picture) : m_bitmap(picture.Bitmap()) {}

    size_t Width() const override { return m_bitmap.width; }
    size_t Height() const override { return m_bitmap.height; }
    uint32_t* Pixels() override { return m_bitmap.pixels; }

private:
    TPdfBitmap m_bitmap;
};
