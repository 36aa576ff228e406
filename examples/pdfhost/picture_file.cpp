#include "picture_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <png.h>
#include <vector>

namespace {

constexpr uint32_t kPaper = 0xFFFFFFFF;

/// The share `alpha` / 255 of `value`, rounded to the nearest: (value * alpha + 127) / 255 without the division.
uint32_t Share(uint32_t value, uint32_t alpha)
{
    const uint32_t scaled = value * alpha + 128;
    return (scaled + (scaled >> 8)) >> 8;
}

// Built for two kinds of processor, because the newer one takes and reorders 32 bytes in a step. The choice between
// them is made before the thread sanitizer is ready for it.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define PDFHOST_WIDE_LOOP [[gnu::target_clones("avx2", "default")]]
#else
#define PDFHOST_WIDE_LOOP
#endif

/// Lays what was drawn, which is not premultiplied, over white paper. Opaque pixels keep their colour and clear ones
/// become paper by the same sums, so that the loop has no branch and takes several pixels in a step.
PDFHOST_WIDE_LOOP void LayOnPaper(const uint32_t* __restrict drawn, size_t count, uint32_t* __restrict laid)
{
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pixel = drawn[i], alpha = pixel >> 24;
        laid[i] = kPaper - (Share(255 - (pixel >> 16 & 0xFF), alpha) << 16) -
                  (Share(255 - (pixel >> 8 & 0xFF), alpha) << 8) - Share(255 - (pixel & 0xFF), alpha);
    }
}

PDFHOST_WIDE_LOOP void PackRgb(const uint8_t* __restrict bgra, size_t count, uint8_t* __restrict rgb)
{
    for (size_t i = 0; i < count; ++i) {
        rgb[3 * i] = bgra[4 * i + 2];
        rgb[3 * i + 1] = bgra[4 * i + 1];
        rgb[3 * i + 2] = bgra[4 * i];
    }
}

constexpr size_t kPixelsInBlock = 8 * 1024;

/// Each block is laid on paper, packed and cleared while it is in the processor's cache, so that the page is read only
/// once and no second pass clears it for the next one. Both buffers stand on the stack, since fresh ones from the heap
/// would cost the kernel a fault for each page of memory on every picture; and the writes are large, since the kernel
/// keeps small ones in more pieces, which cost it more when the file is closed and renamed. The file's whole size is
/// reserved first, so that the file system finds room for it once rather than for each page of memory written; where
/// it cannot reserve, the file is written as it would be anyway.
bool WritePpm(PDF::Bitmap& bitmap, FILE* file)
{
    constexpr size_t kPixelsInWrite = 8 * kPixelsInBlock;
    const size_t total = size_t(bitmap.Width()) * bitmap.Height();
    std::array<char, 32> header;
    const int headerLength =
        std::snprintf(header.data(), header.size(), "P6\n%d %d\n255\n", bitmap.Width(), bitmap.Height());
    fallocate(fileno(file), FALLOC_FL_KEEP_SIZE, 0, off_t(headerLength + 3 * total));
    std::fwrite(header.data(), 1, size_t(headerLength), file);
    std::array<uint32_t, kPixelsInBlock> laid;
    std::array<uint8_t, 3 * kPixelsInWrite> packed;
    for (size_t written = 0; written < total; written += kPixelsInWrite) {
        const size_t count = std::min(kPixelsInWrite, total - written);
        for (size_t done = 0; done < count; done += kPixelsInBlock) {
            const size_t blockCount = std::min(kPixelsInBlock, count - done);
            uint32_t* const block = bitmap.Pixels() + written + done;
            LayOnPaper(block, blockCount, laid.data());
            std::fill_n(block, blockCount, 0u);
            PackRgb(reinterpret_cast<const uint8_t*>(laid.data()), blockCount, packed.data() + 3 * done);
        }
        std::fwrite(packed.data(), 3, count, file);
    }
    return !std::ferror(file);
}

/// Whether the page laid on paper has no pixel of colour, as most pages of text: its PNG file then takes one byte a
/// pixel, a third of the bytes to compress.
bool IsGrey(const PDF::Bitmap& bitmap)
{
    std::array<uint32_t, kPixelsInBlock> laid;
    const size_t total = size_t(bitmap.Width()) * bitmap.Height();
    uint32_t differs = 0;
    for (size_t done = 0; done < total && (differs & 0xFF) == 0; done += kPixelsInBlock) {
        const size_t count = std::min(kPixelsInBlock, total - done);
        LayOnPaper(bitmap.Pixels() + done, count, laid.data());
        for (size_t i = 0; i < count; ++i)
            differs |= ((laid[i] >> 16) ^ laid[i]) | ((laid[i] >> 8) ^ laid[i]);
    }
    return (differs & 0xFF) == 0;
}

/// Favours speed: zlib's fastest level, and no filter, since the long runs of paper compress well as they are, and one
/// byte a pixel where the page has no colour. On pages of text that writes several times faster than zlib's default
/// level with libpng's choice of filter, into no larger files. Each row of the page is laid on paper into `row` and
/// cleared; `row` is the caller's, since a jump back from libpng would pass over the destructors of what is made here.
bool WritePng(PDF::Bitmap& bitmap, bool isGrey, std::vector<uint32_t>& row, FILE* file)
{
    struct TWriter {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        ~TWriter() { png_destroy_write_struct(&png, &info); }
    } writer;
    png_structp png = writer.png;
    png_infop info = writer.info;
    if (!info || setjmp(png_jmpbuf(png)))
        return false;  // libpng jumps back here when it fails.
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8,
                 isGrey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (!isGrey) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint32_t* const drawn = bitmap.Pixels() + size_t(y) * row.size();
        LayOnPaper(drawn, row.size(), row.data());
        std::fill_n(drawn, row.size(), 0u);
        if (isGrey)
            std::ranges::copy(row, reinterpret_cast<uint8_t*>(row.data()));
        png_write_row(png, reinterpret_cast<const png_byte*>(row.data()));
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

void WritePicture(PDF::Bitmap& bitmap, const std::filesystem::path& path)
{
    const std::string partial = path.native() + ".tmp";
    if (FILE* file = std::fopen(partial.c_str(), "wb")) {
        bool isWritten = false;
        if (path.extension() == ".png") {
            std::vector<uint32_t> row(bitmap.Width());
            isWritten = WritePng(bitmap, IsGrey(bitmap), row, file);
            if (!isWritten)
                bitmap.Clear();
        } else {
            isWritten = WritePpm(bitmap, file);
        }
        if (std::fclose(file) == 0 && isWritten && std::rename(partial.c_str(), path.c_str()) == 0)
            return;
    }
    const std::system_error failure(errno, std::generic_category(), "cannot write " + path.native());
    std::remove(partial.c_str());
    throw failure;
}
