#pragma once

// What the source files of CPdfGraphics share.

#include "content/graphics_state.h"
#include "raster/scan_converter.h"

/// The memory of the paint in progress, kept for the next one.
struct CPdfGraphics::TWorkspace {
    CPdfRasterPath devicePath;
    CPdfEdgeTable edges;
    CPdfScanConverter scanConverter;

    /// Takes turns with the current path while an image is drawn.
    CPdfRasterPath unitSquare;
};

/// Whether outlines in this box, and their differences, fit the edge table's integers.
inline bool PdfIsWithinDeviceLimits(const CPdfRect& box)
{
    return box.left >= -kPdfDeviceLimit && box.bottom >= -kPdfDeviceLimit && box.right < kPdfDeviceLimit &&
           box.top < kPdfDeviceLimit && box.Width() < kPdfDeviceLimit && box.Height() < kPdfDeviceLimit;
}

/// The whole pixels that a device box touches.
inline TPdfPixelBox PdfPixelsOf(const CPdfRect& box)
{
    return {PdfSaturate(PdfFloorPixel(box.left)), PdfSaturate(PdfFloorPixel(box.bottom)),
            PdfSaturate(PdfCeilPixel(box.right)), PdfSaturate(PdfCeilPixel(box.top))};
}

/// Puts the current path, transformed, into the workspace and answers `painter(bounds)` for its device box, unless
/// the path is empty or out of range.
template <typename Painter>
TPdfError CPdfGraphics::WithDevicePath(Painter painter)
{
    if (m_path.IsEmpty())
        return TPdfError::None;
    PDF_TRY(CheckCancelled());
    PDF_TRY(m_workspace->devicePath.SetTransformed(m_path, m_state->ctm));
    const CPdfRect bounds = m_workspace->devicePath.Bounds();
    return PdfIsWithinDeviceLimits(bounds) ? painter(bounds) : TPdfError::None;
}
