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

/// Whether every pixel is a shade of grey, as on most pages of text: those are written with one byte a pixel.
bool IsGrey(const PDF::Bitmap& bitmap)
{
    const uint32_t* pixels = bitmap.Pixels();
    const size_t count = size_t(bitmap.Width()) * bitmap.Height();
    uint32_t differs = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pixel = pixels[i];
        differs |= ((pixel >> 16) ^ pixel) | ((pixel >> 8) ^ pixel);
    }
    return (differs & 0xFF) == 0;
}

/// Favours speed: zlib's fastest level, and no filter, since the long runs of paper compress well as they are, and one
/// byte a pixel where the page has no colour. On pages of text that writes several times faster than zlib's default
/// level with libpng's choice of filter, into no larger files.
bool WritePng(const PDF::Bitmap& bitmap, FILE* file)
{
    struct TWriter {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        ~TWriter() { png_destroy_write_struct(&png, &info); }
    } writer;
    png_structp png = writer.png;
    png_infop info = writer.info;
    const bool grey = IsGrey(bitmap);
    std::vector<png_byte> row(grey ? size_t(bitmap.Width()) : 0);
    if (!info || setjmp(png_jmpbuf(png)))
        return false;  // libpng jumps back here when it fails.
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (!grey) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);  // Drops the fourth byte of each pixel.
    }
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint32_t* pixels = bitmap.Pixels() + size_t(y) * bitmap.Width();
        if (!grey) {
            png_write_row(png, reinterpret_cast<png_const_bytep>(pixels));
            continue;
        }
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = png_byte(pixels[x]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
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
