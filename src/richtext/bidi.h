#pragma once

// Right-to-left text in variable paragraphs: Arabic letters take their contextual forms without changing the text's
// length, and every laid-out line splits into runs of one direction, in the order they appear on the page.
// Objects here belong to one thread.

#include "core/containers/vector.h"
#include "core/ref.h"

#include <memory>
#include <optional>
#include <span>
#include <string_view>

/// Replaces Arabic letters by their presentation forms, in logical order. A lam-alef ligature leaves a space next
/// to it, so `shaped` has as many units as `text` and offsets into either mean the same character.
/// Unexpected when the shaper fails; empty text is not shaped.
TPdfError PdfShapeArabic(std::u16string_view text, CPdfVector<char16_t>& shaped);

/// Whether the first strong character of the text writes from right to left; none when it has no strong character.
std::optional<bool> PdfStartsRightToLeft(std::u16string_view text);

/// The direction in which a line that content drew from its left is read: that of its two ends' strong characters
/// where they agree, else that of most of its strong characters; none when it has no strong character.
std::optional<bool> PdfDrawnLineReadsRightToLeft(std::u16string_view drawn);

/// The order in which a line that content drew from its left is read, where it is laid out from left to right in
/// the base direction given: `order[i]` is the drawn unit that the i-th unit read is. Left empty when the line needs
/// no other order, or when no order that the analysis would lay out as drawn is found; `isAsDrawn` tells the second,
/// where the line must be laid out as it stands for its glyphs to keep their order.
TPdfError PdfReadingOrderOfDrawnLine(std::u16string_view drawn, bool isRightToLeft, CPdfVector<size_t>& order,
                                     bool& isAsDrawn);

/// The order in which a line that content drew from its left is read where the analysis finds none that lays it out
/// as drawn: its units from the side where it begins, each stretch of the other direction from its own start, with
/// what stands between the stretch's letters (in a line read from the right, the stretches are of left-to-right
/// letters and digits). `order[i]` is the drawn unit that the i-th unit read is, and `levels[i]` its level plus one,
/// which lays the text read out as drawn again in the base direction given.
TPdfError PdfOrderReadInStretches(std::u16string_view drawn, bool isRightToLeft, CPdfVector<size_t>& order,
                                  CPdfVector<uint8_t>& levels);

/// The direction analysis of one paragraph, made once per layout and asked for each of its lines.
class CPdfBidiParagraph {
public:
    /// A stretch of one direction; `start` is a UTF-16 offset into the paragraph.
    struct TRun {
        size_t start = 0;
        size_t length = 0;
        bool isRightToLeft = false;
    };

    CPdfBidiParagraph();
    ~CPdfBidiParagraph();
    CPdfBidiParagraph(const CPdfBidiParagraph&) = delete;
    CPdfBidiParagraph& operator=(const CPdfBidiParagraph&) = delete;

    /// Analyses `text`, which must outlive this object, in the base direction given, else in that of the first strong
    /// character, left to right when there is none. A unit whose entry in `levels` is not 0 keeps the level one less
    /// than that entry, and its direction, whatever its neighbours (a level below the paragraph's is raised by two);
    /// the others, and units beyond the span, take theirs from their context. NoMemory when the analyser fails;
    /// empty text is not analysed.
    TPdfError Analyse(std::u16string_view text, std::optional<bool> isRightToLeft = std::nullopt,
                      std::span<const uint8_t> levels = {});

    bool IsRightToLeft() const { return m_isRightToLeft; }

    /// The level of each unit of the text analysed whole, plus one, into `levels`, which has an entry for each unit.
    /// InvalidArgument for another count.
    TPdfError GetLevels(std::span<uint8_t> levels) const;

    /// The runs of [start, start + length) from left to right on the page. A line that cannot be analysed is one
    /// run from left to right, in logical order. InvalidArgument for a range outside the text.
    TPdfError GetVisualRuns(size_t start, size_t length, CPdfVector<TRun>& runs);

private:
    struct TAnalysers;

    std::unique_ptr<TAnalysers> m_analysers;
    size_t m_length = 0;
    bool m_isRightToLeft = false;
};

/// What a content entry kept between the units of a line does to the marked-content sections around them.
enum class TPdfEntryKind : uint8_t { Point, Begin, End };

/// Places the content entries of a line whose units go elsewhere, as when a line read in one order is drawn in
/// another: `place[u]` is where unit u goes, `positions[k]` the boundary of the line before which entry k stands, in
/// ascending order. Each section keeps exactly its own units: `placed[k]` is the boundary where entry k goes, and
/// `order` the entries in the order they are written. A section that the line's start cuts holds the units placed
/// first, one that its end cuts those placed last. An empty section and a point go beside the unit before them,
/// inside the sections around them. Unsupported where the units of a section no longer stand side by side.
TPdfError PdfPlaceLineEntries(std::span<const size_t> place, std::span<const size_t> positions,
                              std::span<const TPdfEntryKind> kinds, CPdfVector<size_t>& placed,
                              CPdfVector<size_t>& order);
