#pragma once

#include "core/containers/vector.h"
#include "core/geometry.h"
#include "raster/text_loader.h"
#include "structure/marked_content_collector.h"

#include <memory>

class CPdfTextCharSequence;

/// A region of a page's graphics: the union of paints that overlap, and of the text that lies mostly inside it.
struct TPdfGraphicsBox {
    CPdfRect box;     ///< What was painted, in device space.
    CPdfRect region;  ///< The box with the text runs that it holds.

    /// Bounds on the collector's integer scale, one unit wider than the box on each side.
    int32_t ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;

    bool isDeleted = false;
    int32_t markedContent = -1;     ///< The innermost marked-content sequence open when it was painted.
    CPdfVector<uint32_t> ordinals;  ///< Sorted; of the text-show operations whose runs it holds.

    // Written by the reading order, or by the structure order.
    bool isLineBreakAfter = false;
    double gapAfter = 0;
};

/// Gathers the device boxes of what a page paints, and joins them into regions once the page is drawn. Used by the
/// thread that draws the page; only allocation fails.
class CPdfGraphicsCollector final : public IPdfGraphicsCollector, public IPdfPaintedBoxes {
public:
    /// Regions beyond this many are joined into one.
    static constexpr size_t kMaxBoxes = 1000;

    /// Regions times text-show operations beyond this join every region into the page box.
    static constexpr size_t kMaxBoxesByTextShows = 40000;

    /// The collector of the page's marked content, which outlives this one; what a background paints is left out.
    void SetMarkedContentCollector(const CPdfMarkedContentCollector* collector) { m_markedContent = collector; }

    TPdfError AddBox(const CPdfRect& box) override;
    TPdfError PushImageSize(int32_t width, int32_t height) override;
    void PopImageSize() override;

    /// The inverse of the matrix below.
    const CPdfMatrix& DeviceToPage() const { return m_toPage; }

    /// Page space to device space, for PageBoxOf. A matrix without an inverse leaves the one before.
    void SetMatrix(const CPdfMatrix& toDevice) { static_cast<void>(toDevice.Inverse(m_toPage)); }

    /// Clips the boxes to the page box, in device space, and drops those that lie outside it.
    TPdfError SetPageBox(const CPdfRect& pageBox);

    /// Joins overlapping boxes, then all of them if there are too many for the page's text-show operations.
    TPdfError MergeOverlappingBoxes(uint32_t textShowCount);

    /// Gives each run that lies more than half inside a region to the first such region.
    TPdfError AssignTextRuns(std::span<const std::unique_ptr<CPdfTextCharSequence>> runs);

    std::span<const TPdfGraphicsBox> Boxes() const { return m_boxes; }
    std::span<TPdfGraphicsBox> Boxes() { return m_boxes; }

    /// What images painted, in device space, with their sizes in samples.
    struct TImage {
        int32_t width = 0;
        int32_t height = 0;
        CPdfRect box;
    };
    std::span<const TImage> Images() const { return m_images; }

    /// The first region, or image, whose box holds the device point strictly inside; -1 when none does.
    int32_t BoxAt(CPdfPoint point) const;
    int32_t ImageAt(CPdfPoint point) const;

    /// The box of a region, or of an image, in page space.
    enum class TBoxKind { Region, Image };
    CPdfRect PageBoxOf(size_t index, TBoxKind kind) const;

    size_t BoxCount() const override { return m_boxes.Size(); }
    CPdfRect BoxRect(size_t index) const override { return m_boxes[index].box; }
    int32_t BoxMarkedContent(size_t index) const override { return m_boxes[index].markedContent; }
    void SetBoxEndsParagraph(size_t index) override { m_boxes[index].isLineBreakAfter = true; }

private:
    /// Clipped to the page box, with its integer bounds; false when nothing of it is left.
    bool Place(const CPdfRect& box, TPdfGraphicsBox& placed) const;
    void Compact();
    TPdfError ReplaceAllBy(const CPdfRect& box);

    const CPdfMarkedContentCollector* m_markedContent = nullptr;
    CPdfVector<TPdfGraphicsBox> m_boxes;
    CPdfVector<TImage> m_images;
    bool m_isImagePending = false;
    CPdfRect m_pageBox;
    double m_scale = 0;
    CPdfMatrix m_toPage;
};
