/*
 * Checks how the painted areas of a page are gathered into regions, and how regions relate to
 * text, images and points. Each test writes a small content stream, runs it through a page content
 * task in Collect and reads the collector held by the resulting text.
 */
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"
#include "text/page_content_task.h"
#include "text/page_text.h"

#include <cmath>

using TFlags = CPdfPage::TLoadContentFlags;

namespace {

// The bitmap passed is null, so the run serves only the text and its collector. The text is
// retained because the task goes out of scope on return.
CPdfAutoReleasePtr<CPdfText> Collect(std::string_view content, const CPdfMatrix& matrix = {})
{
    CPdfBuilder builder;
    builder.AddPage(content, "/Font << /F << /Subtype /Type1 /BaseFont /Helvetica >> >>", "/MediaBox [0 0 200 100]");
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    REQUIRE_OK(CPdfLoadPageContentTask::Create(
        *LoadPage(*OpenDocument(builder.Build())), matrix, nullptr, TPdfPixelFormat::Argb,
        TFlags::DrawContent | TFlags::LoadText | TFlags::CollectImages, nullptr, nullptr, nullptr, task));
    REQUIRE_OK(task->Execute());
    return PdfRetain(static_cast<CPdfLoadPageContentTask&>(*task).Text());
}

/// The regions, without the half pixel by which drawing widens each paint.
std::vector<CPdfRect> Boxes(const CPdfText& text)
{
    std::vector<CPdfRect> boxes;
    for (const TPdfGraphicsBox& box : text.GraphicsCollector()->Boxes())
        boxes.push_back(
            {std::ceil(box.box.left), std::ceil(box.box.bottom), std::floor(box.box.right), std::floor(box.box.top)});
    // Sorting by left edge frees the expectations from the collector's own order.
    std::ranges::sort(boxes, {}, &CPdfRect::left);
    return boxes;
}

}  // namespace

TEST(GraphicsCollector, JoinsOverlappingPaintsIntoRegionsOnThePage)
{
    // In the second case the fill from 25 to 45 links its neighbours, while the one at 100 stays
    // apart. In the third, the first fill is cut at the page's edges and the second, wholly
    // outside, leaves nothing.
    const struct {
        std::string_view content;
        std::vector<CPdfRect> boxes;
    } cases[] = {
        {"10 10 20 20 re f 20 20 20 20 re f", {{10, 10, 40, 40}}},
        {"10 10 20 20 re f 25 10 20 20 re f 40 10 20 20 re f 100 10 20 20 re f",
         {{10, 10, 60, 30}, {100, 10, 120, 30}}},
        {"150 50 100 100 re f -50 -50 20 20 re f", {{150, 50, 200, 100}}},
        {"", {}},
    };
    for (const auto& [content, boxes] : cases)
        EXPECT_EQ(Boxes(*Collect(content)), boxes) << content;
}

TEST(GraphicsCollector, JoinsEveryPaintWhenThereAreTooMany)
{
    std::string many;
    // The last column ends at 10 + 99 * 1.5 + 1 = 159.5, which widening by half a pixel makes 160;
    // the eleventh row ends at 10 + 50 + 1 = 61.
    for (int i = 0; i < 1001; ++i)
        many += std::to_string(10 + i % 100 * 1.5) + " " + std::to_string(10 + i / 100 * 5) + " 1 1 re f ";
    EXPECT_EQ(Boxes(*Collect(many)), std::vector<CPdfRect>({{10, 10, 160, 61}}));

    // 201 boxes beside 200 strings would make too many pairs: the page box stands for all of them.
    std::string spread = "BT /F 1 Tf ";
    for (int i = 0; i < 200; ++i)
        spread += "(x) Tj ";
    spread += "ET ";
    // These squares reach only to x 173 and y 92, so a result of 200 by 100 is the page box and
    // not their union.
    for (int i = 0; i < 201; ++i)
        spread += std::to_string(i % 20 * 9) + " " + std::to_string(i / 20 * 9) + " 2 2 re f ";
    EXPECT_EQ(Boxes(*Collect(spread)), std::vector<CPdfRect>({{0, 0, 200, 100}}));
}

TEST(GraphicsCollector, GivesARegionTheTextMostlyInsideIt)
{
    // "ab" at 10 points is 11.12 wide and 10 high from its descent line at y 48.
    const struct {
        double right;
        int32_t box;
    } cases[] = {{200, 0}, {50 + 11.12 * 0.6, 0}, {50 + 11.12 * 0.4, -1}};
    // Right edges of 56.67 and 54.45 cover 60 and 40 percent of the text's width, on either side
    // of one half.
    for (const auto& [right, box] : cases) {
        const CPdfAutoReleasePtr<CPdfText> text =
            Collect("0 0 " + std::to_string(right) + " 100 re f BT /F 10 Tf 50 50 Td (ab) Tj ET");
        ASSERT_EQ(text->Runs().size(), 1u);
        EXPECT_EQ(text->Runs()[0]->graphicsBox, box) << right;
        if (box == 0) {
            EXPECT_EQ(text->GraphicsCollector()->Boxes()[0].ordinals.Size(), 1u);
        }
    }
}

TEST(GraphicsCollector, FindsTheRegionOrImageAtADevicePointAndItsBoxOnThePage)
{
    // Twice the size, upside down: the fill lies at x 200 to 300 and y 80 to 180, the image at 60 to 100, 100 to 120.
    const CPdfAutoReleasePtr<CPdfText> text = Collect(
        "100 10 50 50 re f q 20 0 0 10 30 40 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q", {2, 0, 0, -2, 0, 200});
    const CPdfGraphicsCollector& collector = *text->GraphicsCollector();
    using TKind = CPdfGraphicsCollector::TBoxKind;
    // The image is region 0 as well as image 0, and the fill is region 1 though painted first. The
    // last point lies in the gap between them.
    const struct {
        CPdfPoint point;
        int32_t box, image;
    } cases[] = {{{250, 130}, 1, -1}, {{80, 110}, 0, 0}, {{150, 130}, -1, -1}};
    for (const auto& [point, box, image] : cases) {
        EXPECT_EQ(collector.BoxAt(point), box) << point.x;
        EXPECT_EQ(collector.ImageAt(point), image) << point.x;
    }
    // At this scale half a device pixel is a quarter of a point, so the tolerance takes in the
    // widening of paints.
    const auto expectNear = [](const CPdfRect& box, const CPdfRect& expected) {
        for (const auto edge : {&CPdfRect::left, &CPdfRect::bottom, &CPdfRect::right, &CPdfRect::top})
            EXPECT_NEAR(box.*edge, expected.*edge, 0.5);
    };
    expectNear(collector.PageBoxOf(collector.BoxAt({250, 130}), TKind::Region), {100, 10, 150, 60});
    expectNear(collector.PageBoxOf(0, TKind::Image), {30, 40, 50, 50});
}
