#include "application.h"

#include <algorithm>
#include <span>

using namespace PDF;

namespace {

constexpr uint32_t kBlack = 0xFF000000;

struct Bitmaps : CApplication {
    /// A black page, then one with a black square of 10 by 10 points in its corner.
    std::shared_ptr<Document> OpenBlackThenSquare()
    {
        CPdfBuilder pdf;
        pdf.AddPage("0 0 100 100 re f");
        pdf.AddPage("0 90 10 10 re f");
        return Open(files.Write("squares.pdf", pdf.Build()));
    }
};

void DrawInto(const Page& page, const std::shared_ptr<Bitmap>& bitmap)
{
    page.LoadBitmap(page.MakeTransformMappingContentToRect(0, 0, bitmap->Width(), bitmap->Height()), bitmap,
                    LoadContentFlags::DrawContent);
}

/// How many of the pixels are black; every other one must be transparent.
int BlackOrFail(const Bitmap& bitmap)
{
    const std::span pixels(bitmap.Pixels(), size_t(bitmap.Width()) * size_t(bitmap.Height()));
    EXPECT_EQ(std::ranges::count_if(pixels, [](uint32_t pixel) { return pixel != kBlack && pixel != 0; }), 0);
    return int(std::ranges::count(pixels, kBlack));
}

}  // namespace

TEST_F(Bitmaps, HoldOnlyWhatTheyDrew)
{
    const auto document = OpenBlackThenSquare();
    const auto black = PageAt(document, 0), square = PageAt(document, 1);
    std::vector<uint32_t> ownBuffer(100 * 100);
    const struct {
        const char* name;
        std::function<std::shared_ptr<Bitmap>()> make;
    } cases[] = {
        {"cleared before its first lock",
         [] {
             auto bitmap = std::make_shared<Bitmap>(100, 100);
             bitmap->Clear();
             return bitmap;
         }},
        {"neither locked nor cleared", [] { return std::make_shared<Bitmap>(100, 100); }},
        {"locked, not cleared",
         [] {
             auto bitmap = std::make_shared<Bitmap>(100, 100);
             bitmap->LockPixels();
             return bitmap;
         }},
        {"over the application's buffer", [&] { return std::make_shared<Bitmap>(100, 100, ownBuffer.data()); }},
    };
    for (const auto& [name, make] : cases) {
        // What was drawn into a bitmap that is gone lies in memory that the next one of its size may be given.
        for (int round = 0; round < 3; ++round) {
            auto earlier = std::make_shared<Bitmap>(100, 100);
            DrawInto(*black, earlier);
            ASSERT_EQ(BlackOrFail(*earlier), 100 * 100);
        }
        const auto bitmap = make();
        DrawInto(*square, bitmap);
        EXPECT_EQ(BlackOrFail(*bitmap), 10 * 10) << name;
    }
}

TEST_F(Bitmaps, DrawnInBandsThePageIsThePageDrawnWhole)
{
    // A frame of a 1-point line, a hairline, a slanted line, text, a thin rectangle and a printed square annotation,
    // whose edges fall on pixel edges at 150 dpi and between them at 110; on pages turned by each quarter, drawn for
    // print. The bands and tiles start below and right of the shapes that reach into them, which then begin above their
    // first row or left of their first column.
    for (const int rotation : {0, 90, 180, 270})
        for (const double dpi : {150.0, 110.0}) {
            SCOPED_TRACE(std::to_string(rotation) + " degrees, " + std::to_string(dpi) + " dpi");
            CPdfBuilder pdf;
            pdf.AddPage(
                "1 w 36 36 540 720 re S 0 w 72 100 m 500 113.3 l S 0.5 0 0 RG 3 w 100 200 m 300 640 l S "
                "BT /F1 24 Tf 100 400 Td (Bands) Tj ET 0 0 1 rg 200.16 300.48 100.8 0.96 re f",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                "/MediaBox [0 0 612 792] /Rotate " + std::to_string(rotation) +
                    " /Annots [<< /Type /Annot /Subtype /Square /F 4 /Rect [120.96 500.16 301.44 600.48] /C [0 0.5 0] "
                    "/BS << /W 2 >> >>]");
            const auto page = PageAt(Open(files.Write("bands.pdf", pdf.Build())), 0);
            const int width = int(std::lround(page->ContentWidth() * dpi / 72));
            const int height = int(std::lround(page->ContentHeight() * dpi / 72));
            const auto flags =
                LoadContentFlags::DrawContent | LoadContentFlags::DrawAnnotations | LoadContentFlags::Print;
            CPicture whole(width, height, 0);
            page->LoadBitmap(page->MakeTransformMappingContentToRect(0, 0, width, height),
                             std::make_shared<Bitmap>(width, height, whole.Bitmap().pixels), flags);
            // Bands of whole rows, and tiles.
            const std::pair<int, int> sizes[] = {{width, 1}, {width, 13}, {width, 100}, {57, 41}};
            for (const auto& [columns, rows] : sizes) {
                CPicture parts(width, height, 0);
                for (int top = 0; top < height; top += rows)
                    for (int left = 0; left < width; left += columns) {
                        CPicture part(std::min(columns, width - left), std::min(rows, height - top), 0);
                        page->LoadBitmap(page->MakeTransformMappingContentToRect(-left, -top, width, height),
                                         std::make_shared<Bitmap>(part.Width(), part.Height(), part.Bitmap().pixels),
                                         flags);
                        for (int y = 0; y < part.Height(); ++y)
                            for (int x = 0; x < part.Width(); ++x)
                                parts.At(left + x, top + y) = part.At(x, y);
                    }
                int differing = 0;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        differing += whole.At(x, y) != parts.At(x, y);
                EXPECT_EQ(differing, 0) << "parts of " << columns << " by " << rows;
            }
        }
}
