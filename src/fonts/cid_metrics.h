#pragma once

#include "core/objects/object.h"
#include "fonts/range_map.h"

/// The glyph metrics of a CIDFont dictionary, in thousandths of an em.
class CPdfCIDMetrics {
public:
    /// An advance and, in vertical writing, the position vector.
    struct TMetrics {
        double w = 0;
        double vx = 0;
        double vy = 0;
    };

    /// What it means when a width array names a CID for the second time.
    enum class TOverlap { LaterWins, Unexpected };

    /// Adds the entries of a W array. After an error those before the fault stay.
    static TPdfError LoadW(const CPdfArray& entries, TOverlap overlap, CPdfResolver& resolver,
                           CPdfRangeMap<TMetrics>& target);

    /// Reads DW, W, DW2 and W2. A malformed W or DW2 is an error; of a malformed W2 the entries before the fault count.
    TPdfError Load(const CPdfDictionary& font, CPdfResolver& resolver);
    /// Reads only DW2 and W2, with the errors of Load.
    TPdfError LoadVertical(const CPdfDictionary& font, CPdfResolver& resolver);

    TMetrics Horizontal(uint16_t cid) const;
    /// A glyph without vertical metrics of its own has its origin half its width across.
    TMetrics Vertical(uint16_t cid) const;
    /// The across part of the position vector, for a glyph of the given width where the vertical metrics name none.
    double VerticalOrigin(uint16_t cid, double width) const;

private:
    TPdfError LoadDW2(const CPdfDictionary& font, CPdfResolver& resolver);

    CPdfRangeMap<TMetrics> m_horizontal;
    CPdfRangeMap<TMetrics> m_vertical;
    double m_defaultWidth = 1000;
    double m_defaultOriginHeight = 880;
    double m_defaultVerticalAdvance = -1000;
};
