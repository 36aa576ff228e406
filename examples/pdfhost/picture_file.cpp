#include "picture_file.h"

#include <cstdio>
#include <png.h>
#include <vector>

namespace {

// Built for two kinds of processor, because the newer one reorders 32 bytes in a step. The choice between them is made
// before the thread sanitizer is ready for it.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
[[gnu::target_clones("avx2", "default")]]
#endif
void PackRgb(const uint8_t* __restrict bgra, size_t count, uint8_t* __restrict rgb)
{
    for (size_t i = 0; i < count; ++i) {
        rgb[3 * i] = bgra[4 * i + 2];
        rgb[3 * i + 1] = bgra[4 * i + 1];
        rgb[3 * i + 2] = bgra[4 * i];
    }
}

bool WritePpm(const PDF::Bitmap& bitmap, FILE* file)
{
    constexpr size_t kPixelsInBlock = 64 * 1024;
    std::fprintf(file, "P6\n%d %d\n255\n", bitmap.Width(), bitmap.Height());
    std::vector<uint8_t> block(3 * kPixelsInBlock);
    const size_t total = size_t(bitmap.Width()) * bitmap.Height();
    for (size_t done = 0; done < total; done += kPixelsInBlock) {
        const size_t count = std::min(kPixelsInBlock, total - done);
        PackRgb(reinterpret_cast<const uint8_t*>(bitmap.Pixels() + done), count, block.data());
        std::fwrite(block.data(), 3, count, file);
    }
    return !std::ferror(file);
}

bool WritePng(const PDF::Bitmap& bitmap, FILE* file)
{
    png_image image{.version = PNG_IMAGE_VERSION,
                    .width = png_uint_32(bitmap.Width()),
                    .height = png_uint_32(bitmap.Height()),
                    .format = PNG_FORMAT_BGRA};
    return png_image_write_to_stdio(&image, file, false, bitmap.Pixels(), 0, nullptr);
}

}  // namespace

void WritePicture(const PDF::Bitmap& bitmap, const std::filesystem::path& path)
{
    const std::string partial = path.native() + ".tmp";
    if (FILE* file = std::fopen(partial.c_str(), "wb")) {
        const bool isWritten = path.extension() == ".png" ? WritePng(bitmap, file) : WritePpm(bitmap, file);
        if (std::fclose(file) == 0 && isWritten && std::rename(partial.c_str(), path.c_str()) == 0)
            return;
    }
    const std::system_error failure(errno, std::generic_category(), "cannot write " + path.native());
    std::remove(partial.c_str());
    throw failure;
}
