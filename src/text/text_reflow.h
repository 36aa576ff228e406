#pragma once

#include "core/containers/vector.h"
#include "core/environment/bitmap.h"
#include "core/error.h"

#include <functional>

class CPdfPage;
class CPdfText;
class CPdfTextLoader;

/// A page's text laid out again in a column of another width, and drawn a slice at a time: the runs in reading order
/// are broken into lines at spaces, or inside a word too long for a line, and the graphics boxes stand among them as
/// blocks scaled down to the width where they are wider. The first line of each paragraph is half as high again.
///
/// Lengths are in pixels of the slice, whose y axis points down. Positions count the units of the runs in order,
/// one for each graphics box and none for a run that lies inside one. Used by one thread at a time.
class CPdfTextReflowPrint {
public:
    /// Answers true to stop the drawing.
    using TStopQuery = std::function<bool()>;

    void Reset();

    /// Lays the text out in lines of `width` at `scale` pixels to the point. `rotation` is the page's. A run shown at
    /// size 0 counts its positions and takes no room. NoMemory, with the lines as far as they were laid.
    TPdfError Layout(const CPdfText& text, double scale, double width, int32_t rotation);

    /// Draws the lines that reach into the slice that starts `offset` below the top of the layout and is as high as
    /// the target; a negative offset leaves a band empty above the first line. Without a target the whole layout is
    /// only shown to the loader, which gathers the text as drawn. InvalidArgument unless the text is the one that was
    /// laid out; Canceled when `stop` says so; NoMemory; Unexpected for a form or resources that are no dictionary.
    /// The target keeps what was drawn.
    TPdfError Draw(CPdfPage& page, const CPdfText& text, double offset, const TPdfBitmap* target,
                   CPdfTextLoader* loader, const TStopQuery& stop = {});

    /// The line at a distance from the top; 0 above the first line and the last below the last.
    size_t GetLineAt(double y) const;

    /// The line that holds the position; the last one for a position beyond the text.
    size_t GetLineOfPosition(int32_t position) const;

    /// Its distance from the top.
    double GetLineTop(size_t line) const;

    size_t LineCount() const { return m_lineHeights.Size(); }
    std::span<const int32_t> LineStarts() const { return m_lineStarts; }
    std::span<const double> LineHeights() const { return m_lineHeights; }

    /// With a line's height more below the last line, when it ends in text.
    double TotalHeight() const { return m_totalHeight; }
    bool IsRightToLeft() const { return m_isRightToLeft; }
    double Width() const { return m_width; }

private:
    class CLayout;
    class CPainter;

    CPdfVector<int32_t> m_lineStarts;
    CPdfVector<double> m_lineHeights;
    CPdfVector<double> m_itemScales;  ///< For each run, then each graphics box.
    double m_totalHeight = 0;
    bool m_isRightToLeft = false;
    double m_width = 0;
    int32_t m_rotation = 0;
};
