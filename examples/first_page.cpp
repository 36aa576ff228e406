// Draws the first page of a PDF file, one pixel to the point: first_page FILE > page.ppm
#include <pdf/pdf.h>

#include <algorithm>
#include <iostream>

struct App : PDF::Environment {
    void RunOnUIThread(PDF::IAction& action) override { action.Run(); }
};

int main(int argc, char** argv)
try {
    const auto readOnly = PDF::DocumentEnvironment::CreateEnvironment(std::make_shared<App>(), std::nullopt);
    const auto document = PDF::Document::Open(argc > 1 ? argv[1] : "", readOnly);
    const auto page = PDF::Page::Open(document, document->GetPageId(0));

    const int width = int(page->ContentWidth()), height = int(page->ContentHeight());
    const auto bitmap = std::make_shared<PDF::Bitmap>(width, height);
    const std::span pixels(bitmap->LockPixels(), size_t(width) * height);
    std::ranges::fill(pixels, 0xFFFFFFFF);  // The library paints no paper.
    page->LoadBitmap(page->MakeTransformMappingContentToRect(0, 0, width, height), bitmap,
                     PDF::LoadContentFlags::DrawContent);

    std::cout << "P6 " << width << ' ' << height << " 255\n";
    for (const uint32_t pixel : pixels)
        std::cout << char(pixel >> 16) << char(pixel >> 8) << char(pixel);
} catch (const PDF::Error& error) {
    std::cerr << error.what() << '\n';
    return 1;
}
