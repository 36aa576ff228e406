#pragma once

#include "text/page_text.h"
#include "text/whitespace.h"

/// Puts the runs of a page's text into reading order. It finds the dominant direction and height of the text and works
/// in a frame where that text is upright with y upwards; every distance is a multiple of the dominant height H. It
/// finds the gaps between columns, builds lines of runs that share a baseline, orders the lines, and writes the order
/// with the spaces and line feeds between the runs into the text. Used for one page by one thread; only allocation
/// and a run that cannot be mapped back fail.
class CPdfLayoutAnalysis {
public:
    /// `matrix` takes the runs' space to page space.
    TPdfError Analyze(CPdfText& text, const CPdfMatrix& matrix);

    /// Fills the text's order, and gives each run its line as block, its separators and its baseline shift.
    TPdfError EmitReadingOrder(CPdfText& text);

    /// Whether right-to-left text makes up more than half the page.
    bool IsRightToLeft() const { return m_isRightToLeft; }

    struct CTextLine {
        CPdfVector<uint32_t> items;  ///< Runs, then graphics boxes after the runs, by their left edges.
        double baseline = 0;         ///< The middle of a graphics box that is a line of its own.
        int32_t characters = 0;
        int32_t charactersOutsideBoxes = 0;
        int32_t graphics = 0;
        double left = 0;
        double right = 0;
        double top = 0;
        double bottom = 0;
        int32_t baselineKey = 0;  ///< In eighths of H.
        int32_t column = 0;       ///< The gaps to its left.
        int64_t columnKey = 0;    ///< By column, then baseline.
    };

    std::span<const CTextLine> Lines() const { return m_lines; }
    double DominantHeight() const { return m_height; }
    double DominantAngle() const { return m_angle; }

private:
    struct TStatistics;

    TPdfError CollectStatistics(const CPdfText& text, const CPdfMatrix& matrix, CPdfVector<TPdfLayoutItemKind>& kinds,
                                TStatistics& statistics);
    TPdfError CollectBoxes(const CPdfText& text, const CPdfMatrix& frame);
    /// The rise over the run, in the frame, from each word of the page's lines to the next, where most words follow
    /// the one before them along one slope, as the level words of a scan turned a little do; else 0.
    TPdfError FindSlope(const CPdfText& text, double& slope) const;
    /// Where the run's baseline begins in the frame, and the run's angle from upright in tenths of a degree.
    static CPdfPoint BaselineStart(const CPdfTextCharSequence& run, const CPdfMatrix& frame, int32_t& angle);
    static bool IsUpright(int32_t angle);
    TPdfError BuildLines(CPdfText& text, const CPdfMatrix& frame, const CPdfRect& bounds);
    TPdfError GroupBaselines(CPdfText& text, const CPdfMatrix& frame, CPdfVector<CTextLine>& groups);
    /// Joins each piece of a line that is set as a staircase of level words into the piece before it, and takes it
    /// out of `pieces`.
    TPdfError JoinStaircases(CPdfVector<CTextLine>& pool, CPdfVector<uint32_t>& pieces) const;
    TPdfError Absorb(CTextLine& into, CTextLine& line) const;
    void PlaceInColumn(CTextLine& line, const CPdfRect& bounds, bool widen) const;
    TPdfError OrderLines();

    int32_t KeyOf(double y) const;
    bool IsRun(uint32_t item) const { return item < m_runCount; }
    void SortItems(CTextLine& line) const;

    /// What separates the last run of one line from the first of the next.
    TPdfError BreakBetween(const CTextLine& previous, CPdfTextCharSequence& last, const CTextLine& next,
                           const CPdfTextCharSequence& first) const;

    /// What separates two neighbours in a line, walked in reading order, that lie `gap` apart along it.
    TPdfError GapBetween(CPdfText& text, uint32_t previous, uint32_t next, double gap) const;

    TPdfError SetBaselineShift(double baseline, CPdfTextCharSequence& run) const;

    CPdfVector<CPdfRect> m_items;  ///< In the frame: the runs, then the graphics boxes.
    CPdfVector<int32_t> m_angles;  ///< Of the runs, in tenths of a degree from upright.
    CPdfVector<CPdfRect> m_whitespace;
    CPdfVector<CTextLine> m_lines;
    CPdfMatrix m_frameToRuns;
    CPdfMatrix m_runsToFrame;
    double m_angle = 0;
    double m_height = 0;
    size_t m_runCount = 0;
    size_t m_boxCount = 0;
    bool m_isRightToLeft = false;
};
