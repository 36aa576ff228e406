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
