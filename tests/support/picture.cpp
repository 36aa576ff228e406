/*
 * Holds pictures as 32-bit ARGB pixels, reads them from PNM bytes or from external renderers, and
 * compares them. The comparisons work channel by channel, alpha included, and first require equal
 * sizes. MaxDifference, MaxDifferenceOffEdges and ShareOffEdgesWithin all rest on
 * DifferenceOffEdgesAt, which accepts any value within the range found in a small window of the
 * reference.
 */
#include "support/picture.h"

#include "support/command.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int kChannelShifts[] = {24, 16, 8, 0};

int Channel(uint32_t color, int shift)
{
    return int(color >> shift & 255);
}

// The comparisons walk both pictures by the first one's dimensions, so a smaller second one would
// be read past its end.
void RequireSameSize(const CPicture& a, const CPicture& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        throw std::runtime_error("the pictures differ in size");
}

}  // namespace

CPicture::CPicture(int width, int height, uint32_t color)
    : m_width(width), m_height(height), m_pixels(size_t(width) * height, color)
{}

CPicture CPicture::FromPnm(std::string_view bytes)
{
    // Only the beginning is copied, as the header is short. A comment in the header is not
    // understood and leads to the exception below.
    std::istringstream header(std::string(bytes.substr(0, 64)));
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    header >> magic >> width >> height >> maximum;
    const size_t channels = magic == "P6" ? 3 : 1;
    // Exactly one whitespace byte separates the maximum from the samples. Skipping more could
    // swallow a sample that looks like a space.
    const size_t start = size_t(header.tellg()) + 1;
    if ((magic != "P5" && magic != "P6") || maximum != 255 || bytes.size() < start + channels * width * height)
        throw std::runtime_error("not a binary PPM or PGM file of 8 bits");

    CPicture picture(width, height);
    const auto* sample = reinterpret_cast<const uint8_t*>(bytes.data()) + start;
    for (uint32_t& pixel : picture.m_pixels) {
        // With one channel the three indexes are all 0, which spreads grey over red, green and
        // blue; with three they are 0, 1 and 2.
        pixel = PdfMakeARGB(255, sample[0], sample[channels / 2], sample[channels - 1]);
        sample += channels;
    }
    return picture;
}

// An x outside the row needs its own test, since x equal to the width would give the next row's
// first pixel. A y below the picture already gives an index at or past the end.
size_t CPicture::IndexOf(int x, int y) const
{
    return x >= 0 && x < m_width && y >= 0 ? size_t(y) * m_width + x : m_pixels.size();
}

CPicture CPicture::Cropped(int x, int y, int width, int height) const
{
    CPicture part(width, height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column)
            part.At(column, row) = At(x + column, y + row);
    }
    return part;
}

int CPicture::Count(uint32_t color) const
{
    return int(std::ranges::count(m_pixels, color));
}

// Measures coverage in whole pixels: an opaque pixel adds 1, and one with alpha 51 adds 0.2.
double CPicture::AlphaSum() const
{
    return std::accumulate(m_pixels.begin(), m_pixels.end(), 0.0,
                           [](double sum, uint32_t pixel) { return sum + (pixel >> 24) / 255.0; });
}

// PPM has no alpha, so each pixel is laid over white: a channel of 0 at alpha 128 becomes 255 -
// 255 * 128 / 255 = 127.
std::string CPicture::ToPpm() const
{
    std::string ppm = "P6\n" + std::to_string(m_width) + " " + std::to_string(m_height) + "\n255\n";
    for (const uint32_t pixel : m_pixels) {
        for (const int shift : {16, 8, 0})
            ppm += char(255 - (255 - Channel(pixel, shift)) * Channel(pixel, 24) / 255);
    }
    return ppm;
}

void PrintTo(const CPicture& picture, std::ostream* out)
{
    *out << "a picture of " << picture.Width() << " x " << picture.Height();
}

// Given no output name, pdftoppm writes the picture to its standard output; "-l 1" stops it after
// the first page.
CPicture DrawWithPdftoppm(std::string_view pdf, int dpi)
{
    const CTempDir directory;
    return CPicture::FromPnm(
        CommandOutput({"pdftoppm", "-r", std::to_string(dpi), "-l", "1", directory.Write("page.pdf", pdf)}));
}

// Here the picture goes through a file in the temporary directory, which must be read before the
// directory goes out of scope.
CPicture DrawWithMutool(std::string_view pdf, int dpi)
{
    const CTempDir directory;
    const std::string output = directory / "page.ppm";
    CommandOutput(
        {"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", output, directory.Write("page.pdf", pdf), "1"});
    return CPicture::FromPnm(ReadFile(output));
}

// Takes the worst channel rather than a sum, so the result stays between 0 and 255.
int ColorDistance(uint32_t a, uint32_t b)
{
    int distance = 0;
    for (const int shift : kChannelShifts)
        distance = std::max(distance, std::abs(Channel(a, shift) - Channel(b, shift)));
    return distance;
}

// With a band of 0 the window is the pixel itself, and the distance from its range is the plain
// difference.
int MaxDifference(const CPicture& a, const CPicture& b)
{
    return MaxDifferenceOffEdges(a, b, 0);
}

double MeanDifference(const CPicture& a, const CPicture& b)
{
    RequireSameSize(a, b);
    const double sum =
        std::inner_product(a.Pixels().begin(), a.Pixels().end(), b.Pixels().begin(), 0.0, std::plus(), ColorDistance);
    // The lower bound of 1 makes two empty pictures differ by 0 instead of dividing by zero.
    return sum / double(std::max<size_t>(a.Pixels().size(), 1));
}

namespace {

/// How far a pixel of `actual` lies outside the range of `reference` around it, in its worst channel.
int DifferenceOffEdgesAt(const CPicture& actual, const CPicture& reference, int band, int x, int y)
{
    int difference = 0;
    for (const int shift : kChannelShifts) {
        // Starts as an inverted range, which the first pixel of the window replaces at both ends.
        int low = 255;
        int high = 0;
        // The window is cut off at the picture's borders but still holds the pixel at x, y itself.
        for (int row = std::max(y - band, 0); row <= std::min(y + band, actual.Height() - 1); ++row) {
            for (int column = std::max(x - band, 0); column <= std::min(x + band, actual.Width() - 1); ++column) {
                low = std::min(low, Channel(reference.At(column, row), shift));
                high = std::max(high, Channel(reference.At(column, row), shift));
            }
        }
        const int value = Channel(actual.At(x, y), shift);
        // For a range of 100 to 140, a value of 150 gives 10, while 120 makes both terms negative
        // and leaves the difference as it was.
        difference = std::max({difference, low - value, value - high});
    }
    return difference;
}

}  // namespace

// The order of the pictures matters, because only the reference is widened to a range. Each pixel
// reads up to (2 * band + 1)^2 reference pixels per channel, so a wide band is slow.
int MaxDifferenceOffEdges(const CPicture& actual, const CPicture& reference, int band)
{
    RequireSameSize(actual, reference);
    int difference = 0;
    for (int y = 0; y < actual.Height(); ++y) {
        for (int x = 0; x < actual.Width(); ++x)
            difference = std::max(difference, DifferenceOffEdgesAt(actual, reference, band, x, y));
    }
    return difference;
}

// Tells how widespread the differences are, where the maximum would be set by a single stray
// pixel. A difference equal to the tolerance still counts as within, and the pictures need at
// least one pixel for a share to exist.
double ShareOffEdgesWithin(const CPicture& actual, const CPicture& reference, int band, int tolerance)
{
    RequireSameSize(actual, reference);
    size_t within = 0;
    for (int y = 0; y < actual.Height(); ++y) {
        for (int x = 0; x < actual.Width(); ++x)
            within += DifferenceOffEdgesAt(actual, reference, band, x, y) <= tolerance;
    }
    return double(within) / double(actual.Pixels().size());
}
