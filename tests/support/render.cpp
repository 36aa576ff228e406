/*
 * Turns PDF source into pixels in stages: content is wrapped in a one-page file, the file is
 * opened and its first page loaded, and the page is drawn into a picture, the one stage that reads
 * the drawing options.
 */
#include "support/render.h"

#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <cmath>

CPicture RenderPage(CPdfPage& page, const TRenderOptions& options)
{
    double width = 0;
    double height = 0;
    page.GetContentSize(width, height);
    width *= options.scale;
    height *= options.scale;
    CPdfMatrix matrix;
    REQUIRE_OK(page.MakeTransformMappingContentToRect(matrix, 0, 0, width, height));

    CPdfSet<CPdfObjectIdentifier> hidden;
    for (const int number : options.hiddenGroups)
        REQUIRE_OK(hidden.Insert({uint32_t(number), 0}));

    // A fractional size rounds up, so 100.5 becomes 101 pixels, while the matrix keeps the exact
    // size.
    CPicture picture(int(std::ceil(width)), int(std::ceil(height)), options.background);
    // The bitmap points into the pixels of `picture`, so the drawing lands there without a copy.
    REQUIRE_OK(page.LoadBitmap(
        matrix, PdfMake<CPictureBitmap>(picture), TPdfPixelFormat::Argb, hidden,
        CPdfPage::TLoadContentFlags::DrawContent |
            (options.annotations ? CPdfPage::TLoadContentFlags::DrawAnnotations : CPdfPage::TLoadContentFlags::None)));
    return picture;
}

CPicture Render(std::string_view pdf, const TRenderOptions& options)
{
    return RenderPage(*LoadPage(*OpenDocument(pdf)), options);
}

CPicture RenderContent(std::string_view content, std::string_view resources, const TRenderOptions& options)
{
    CPdfBuilder builder;
    builder.AddPage(content, resources);
    return Render(builder.Build(), options);
}
