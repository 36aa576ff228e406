// Draws the first page of a PDF file, one pixel to the point: first_page FILE > page.ppm
#include <pdf/pdf.h>

#include <iostream>
#include <span>

struct App : PDF::Environment {
    void RunOnUIThread(PDF::IAction& action) override { action.Run(); }
};

int main(int argc, char** argv)
try {
    const auto readOnly = PDF::DocumentEnvironment::CreateEnvironment(std::make_shared<App>(), std::nullopt);
    const auto document = PDF::Document::Open(argc > 1 ? argv[1] : "", readOnly);
    const auto page = PDF::Page::Open(document, document->GetPageId(0));

    const int width = int(page->ContentWidth()), height = int(page->ContentHeight());
    // The page is drawn on the new bitmap's transparent pixels, and laid over white paper afterwards.
    const auto bitmap = std::make_shared<PDF::Bitmap>(width, height);
    page->LoadBitmap(page->MakeTransformMappingContentToRect(0, 0, width, height), bitmap,
                     PDF::LoadContentFlags::DrawContent);

    std::cout << "P6 " << width << ' ' << height << " 255\n";
    for (const uint32_t pixel : std::span(bitmap->Pixels(), size_t(width) * height)) {
        const uint32_t alpha = pixel >> 24;  // Not premultiplied.
        for (const int shift : {16, 8, 0})
            std::cout << char(((pixel >> shift & 0xFF) * alpha + 255 * (255 - alpha)) / 255);
    }
} catch (const PDF::Error& error) {
    std::cerr << error.what() << '\n';
    return 1;
}
