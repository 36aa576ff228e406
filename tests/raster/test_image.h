#pragma once

#include "content/graphics_operator_executor.h"
#include "content/xobject/xobject_image.h"
#include "raster/canvas.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <random>

inline std::string ImageEntries(int width, int height, std::string_view others)
{
    return "/Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) + " " +
           std::string(others);
}

inline std::string RandomBytes(size_t size)
{
    std::mt19937 random(size);
    std::string bytes(size, 0);
    std::ranges::generate(bytes, [&] { return char(random()); });
    return bytes;
}

/// An image that can be handed to a CPdfGraphics, without a page around it.
class CTestImage {
public:
    CTestImage(int width, int height, std::string_view entries, std::string_view data)
    {
        CPdfBuilder builder;
        builder.AddPage("");
        const int number = builder.Add("<<" + ImageEntries(width, height, entries) + ">>");
        m_document = OpenDocument(builder.Build());
        CPdfAutoReleasePtr<CPdfDictionary> dictionary;
        REQUIRE_OK(m_document->LoadDictionary({uint32_t(number), 0}, dictionary));
        TCanvas canvas(1, 1);
        CPdfGraphicsOperatorExecutor executor(*m_document, canvas.graphics);
        REQUIRE_OK(CPdfXObjectImage::Create(executor, *dictionary, m_image));
        REQUIRE_OK(m_image->AppendData(AsBytes(data), true));
    }

    TPdfError Draw(CPdfGraphics& graphics, const CPdfMatrix& placement) const
    {
        graphics.State().ctm = placement;
        return graphics.DrawImage(*m_image);
    }

    const CPdfXObjectImage& operator*() const { return *m_image; }

private:
    CPdfDocumentPtr m_document;
    CPdfAutoReleasePtr<CPdfXObjectImage> m_image;
};

/// Puts an image's first row at the top of a box of that size.
inline CPdfMatrix Upright(double width, double height)
{
    return {width, 0, 0, -height, 0, height};
}
