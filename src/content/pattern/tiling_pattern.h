#pragma once

#include "content/pattern/pattern.h"
#include "core/environment/bitmap.h"

/// Repeats a cell that is painted once, at the device's resolution or as near to it as the document's budget allows;
/// cells that are painted inside one another share that budget. The gaps between cells are transparent. Of a cell
/// beyond the budget, along an axis where the clip box in force when the pattern is chosen is shorter than the cell,
/// only the stretch of the tiled plane that the box shows is painted, so a huge cell costs no more than the area that
/// it fills; such a pattern then serves that box alone.
class CPdfTilingPattern final : public CPdfPattern {
public:
    CPdfTilingPattern();

    /// Paints into the cell. Unexpected after the final piece or a failure; what was painted by then stays.
    TPdfError AppendData(TPdfBytes data, bool final) override;

    void ColorRow(const CPdfColorSpace* underlying, int32_t x, int32_t y, std::span<uint32_t> colors) const override;
    bool Covers(const TPdfPixelBox& clipBox) const override;
    size_t CachedDataLen() const override { return sizeof(*this) + m_pixels.Size() * sizeof(uint32_t); }

private:
    /// Which positions along one axis of the cell space the kept pixels stand for.
    struct TAxis {
        int32_t step = 0;   ///< The period in whole pixels of the cell, which places stretches; 0 when nothing shows.
        double period = 0;  ///< The period exactly, which folds positions, so that tiles never drift.
        int32_t shown = 0;  ///< The pixels of each period that the cell covers.
        int32_t length = 0;
        int64_t origin = 0;      ///< The first position kept, of a stretch.
        bool isStretch = false;  ///< Positions are kept one to one, not folded into one period.

        /// Out of range for a position that is not kept.
        size_t Index(double position) const;

        /// The periods that the kept positions meet.
        int64_t FirstTile() const;
        int64_t LastTile() const;

        /// The kept pixels, from and to, that the cell covers in that period.
        std::pair<int32_t, int32_t> TileShown(int64_t tile) const;
    };

    struct TPainting;

    ~CPdfTilingPattern() override;

    TPdfError LoadEntries(const TPdfPatternContext& context, const CPdfDictionary& dictionary,
                          const CPdfMatrix& toDevice) override;
    TPdfError InitCell(const CPdfMatrix& toDevice, const CPdfRect& box, CPdfPoint step, size_t pixelBudget);
    void PlaceCell(size_t width, size_t height, const CPdfRect& box, CPdfPoint step, const TPdfPixelBox* keptBox);
    TPdfError BeginPainting(const TPdfPatternContext& context, const CPdfRect& box, const CPdfDictionary& resources);
    TPdfError AddTilePainter(const TPdfPatternContext& context, const CPdfRect& box, const CPdfDictionary& resources,
                             int64_t tileX, int64_t tileY, const TPdfPixelBox& shown);

    CPdfMatrix m_deviceToPattern;
    CPdfMatrix m_patternToCell;
    TAxis m_x;
    TAxis m_y;
    bool m_isUncolored = false;

    TPdfPixelBox m_clipBox;  ///< The box that the pattern was chosen for.
    bool m_servesClipBoxOnly = false;

    CPdfVector<uint32_t> m_pixels;
    TPdfBitmap m_cell;
    std::unique_ptr<TPainting> m_painting;  ///< Until the content has ended.
};
