#pragma once

#include "core/containers/vector.h"
#include "text/text_recognizer.h"

class CPdfLayoutElement;
class CPdfLayoutRoot;
class CPdfPage;
class CPdfPageLayout;

/// Puts the lines that a recogniser finds on the picture of a page into the page's layout, as invisible text in
/// Courier, each glyph stretched to the width that the recogniser measured, so that the page's text can be found and
/// selected over its image. Run on a new layout, before it is edited: a page that holds text is left as it is.
/// Lives for one recognition run, on the thread that owns the layout.
class CPdfOcrLayoutFactory final : public IPdfTextRecognizerCallback {
public:
    explicit CPdfOcrLayoutFactory(CPdfPageLayout& layout) : m_layout(layout) {}

    /// The element or a block that it looks through is text.
    static bool HasText(CPdfLayoutElement& element);

    /// Recognises the page of the layout unless it holds text.
    static TPdfError Recognize(CPdfPageLayout& layout, CPdfPage& page, IPdfTextRecognizer& recognizer);

    /// Draws the page at the size the recogniser asks for and has it report the lines. A page without pixels is not
    /// recognised; NoMemory for a picture too large to hold.
    TPdfError RecognizePage(CPdfPage& page, IPdfTextRecognizer& recognizer);

    /// One recognised line in page space: one advance for each code point, the start of its baseline, its angle in
    /// radians and its font size, or one font size for each code point, and optionally one text rise for each. The
    /// line is one text block. InvalidArgument for a negative size or advance, a rise that is no number, or a missing
    /// advance. With `firstLine`, the content before is put into a group of its own when its state would reach the
    /// line.
    static TPdfError InsertLine(CPdfLayoutRoot& root, std::u16string_view text, std::span<const double> advances,
                                CPdfPoint origin, double angle, double size, bool firstLine,
                                std::span<const double> sizes = {}, std::span<const double> rises = {});

    /// A line whose baseline leans a little from an axis, as on a page scanned askew, is set along the axis, each
    /// word level and raised to where the baseline has risen at its start: text tools take a leaning line apart
    /// letter by letter, and the lean within one word is too small to see.
    TPdfError OnLineWithBoxes(std::u16string_view text, CPdfPoint baselineStart, CPdfPoint baselineEnd,
                              double lineHeight, std::span<const double> advances,
                              std::span<const double> heights) override;

private:
    /// How far, in radians, a baseline in this direction leans from the nearest axis, when by a little, though by
    /// more than a rounding of its ends; else 0.
    static double LeanFromAxis(double angle);
    /// The rise of each code point: that of the baseline at the start of its word. A space keeps the word's before.
    static TPdfError RisesOfLevelWords(std::u16string_view text, std::span<const double> advances,
                                       double risePerAdvance, CPdfVector<double>& rises);

    CPdfPageLayout& m_layout;
    CPdfMatrix m_bitmapToPage;
    bool m_isLineInserted = false;
};
