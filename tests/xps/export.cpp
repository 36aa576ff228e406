#include "xps/export.h"

#include <png.h>

namespace {

constexpr int kCell = 4;
constexpr int kCellTolerance = 40;
constexpr int kSizeTolerance = 2;

CPicture ReadPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("not a PNG file: " + path);
    // Transparent pixels are laid on white, as a viewer shows them.
    image.format = PNG_FORMAT_BGR;
    CPicture picture(int(image.width), int(image.height));
    const png_color white{255, 255, 255};
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, &white, rgb.data(), 0, nullptr))
        throw std::runtime_error("damaged PNG file: " + path);
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const uint8_t* pixel = &rgb[(size_t(y) * picture.Width() + x) * 3];
            picture.At(x, y) = 0xFF000000 | uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0];
        }
    }
    return picture;
}

/// The mean colour of each cell, in the channels red, green and blue.
std::vector<std::array<double, 3>> CellMeans(const CPicture& picture, int columns, int rows)
{
    std::vector<std::array<double, 3>> means(size_t(columns) * rows);
    for (int row = 0; row < rows; ++row) {
        const int top = row * picture.Height() / rows, bottom = (row + 1) * picture.Height() / rows;
        for (int column = 0; column < columns; ++column) {
            const int left = column * picture.Width() / columns, right = (column + 1) * picture.Width() / columns;
            std::array<double, 3>& mean = means[size_t(row) * columns + column];
            for (int y = top; y < bottom; ++y) {
                for (int x = left; x < right; ++x) {
                    const uint32_t pixel = picture.At(x, y);
                    for (int channel = 0; channel < 3; ++channel)
                        mean[channel] += double(pixel >> (16 - 8 * channel) & 0xFF);
                }
            }
            for (double& value : mean)
                value /= std::max(1, (bottom - top) * (right - left));
        }
    }
    return means;
}

}  // namespace

double InkThatDiffers(const CPicture& a, const CPicture& b)
{
    if (std::abs(a.Width() - b.Width()) > kSizeTolerance || std::abs(a.Height() - b.Height()) > kSizeTolerance)
        return 1;
    const int columns = std::max(1, a.Width() / kCell), rows = std::max(1, a.Height() / kCell);
    const auto first = CellMeans(a, columns, rows), second = CellMeans(b, columns, rows);
    int inked = 0, differing = 0;
    for (size_t cell = 0; cell < first.size(); ++cell) {
        double darkest = 255, distance = 0;
        for (int channel = 0; channel < 3; ++channel) {
            darkest = std::min({darkest, first[cell][channel], second[cell][channel]});
            distance = std::max(distance, std::abs(first[cell][channel] - second[cell][channel]));
        }
        inked += darkest < 255 - kCellTolerance;
        differing += distance > kCellTolerance;
    }
    return double(differing) / std::max(inked, 1);
}

CPicture CXpsApplication::DrawPackageWithXpstopng(int dpi)
{
    const std::string xps = resources->Save(), pictures = files / "xpstopng";
    CommandOutput({"xpstopng", "-r", std::to_string(dpi), "-f", "1", "-l", "1", xps, pictures});
    return ReadPng(pictures + "-1.png");
}
