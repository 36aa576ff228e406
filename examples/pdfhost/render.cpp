#include "commands.h"
#include "picture_file.h"

#include <cmath>

namespace {

constexpr double kPointsPerInch = 72;
constexpr double kMaxPixels = 1 << 27;
constexpr double kMaxSide = 1 << 19;

std::string PicturePath(std::string pattern, int pageNumber)
{
    for (size_t at = 0; (at = pattern.find("%d", at)) != std::string::npos;)
        pattern.replace(at, 2, std::to_string(pageNumber));
    return pattern;
}

/// Rounds up, but not for the noise of floating-point arithmetic.
double WholePixels(double size)
{
    return std::max(1.0, std::ceil(size - 1e-6));
}

/// Draws the page on nothing, the transparent pixels of a new bitmap, so that its blend modes see no backdrop where
/// nothing lies beneath; the writer lays it on white paper. The bitmap of the previous page, which the writer left
/// clear, serves again when it has the right size.
void Draw(const PDF::Page& page, double dpi, std::shared_ptr<PDF::Bitmap>& bitmap, std::stop_token interrupted)
{
    const double width = page.ContentWidth() * dpi / kPointsPerInch,
                 height = page.ContentHeight() * dpi / kPointsPerInch;
    const auto [columns, rows] = PictureSize(page, dpi, dpi, "; lower --dpi");
    if (!bitmap || bitmap->Width() != columns || bitmap->Height() != rows)
        bitmap = std::make_shared<PDF::Bitmap>(int(columns), int(rows));
    const auto flags = PDF::LoadContentFlags::DrawContent | PDF::LoadContentFlags::DrawAnnotations;
    page.LoadBitmapAsync(page.MakeTransformMappingContentToRect(0, 0, width, height), bitmap, flags, interrupted).Get();
}

}  // namespace

std::pair<double, double> PictureSize(const PDF::Page& page, double dpiX, double dpiY, std::string_view remedy)
{
    const double columns = WholePixels(page.ContentWidth() * dpiX / kPointsPerInch),
                 rows = WholePixels(page.ContentHeight() * dpiY / kPointsPerInch);
    if (!(columns * rows <= kMaxPixels && std::max(columns, rows) <= kMaxSide))
        throw std::runtime_error("the page is too large at this resolution" + std::string(remedy));
    return {columns, rows};
}

void Render(const Source& source, const RenderOptions& options)
{
    const Workspace workspace(Workspace::Access::Read);
    const auto document = workspace.Open(source);
    const int first = options.firstPage, last = LastPage(*document, first, options.lastPage);
    if (first < last && PicturePath(options.pattern, first) == options.pattern)
        throw std::runtime_error("several pages need %d in the pattern");

    const PDF::Progress progress = workspace.ProgressLine("Rendering");
    std::shared_ptr<PDF::Bitmap> bitmap;
    for (int number = first; number <= last; ++number) {
        progress(float(number - first) / float(last - first + 1));
        const auto page = PDF::Page::Open(document, document->GetPageId(number - 1));
        Draw(*page, options.dpi, bitmap, workspace.Interrupted());
        WritePicture(*bitmap, PicturePath(options.pattern, number));
    }
}
