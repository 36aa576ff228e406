#pragma once

// Text in a box on the page, edited in place as rich text. While it is edited, a variable text layout made from its
// entries holds the text, its styles, the border and the background, and is the source of truth: the contents, the
// rich contents ("RC"), the default style ("DS"), the alignment ("Q"), the default appearance ("DA") and the
// appearance stream are written from it when the annotation is serialised. The layout is made on focus, by the
// editing operations and for drawing, and let go when the annotation loses the focus once it is written.
//
// Threads as for every annotation: each operation holds the annotation's lock, and the layout is used only under it.
// The editing operations answer Unexpected without a layout and AccessDenied for a layout without text, and make the
// layout first when there is none.

#include "annotations/annotation.h"
#include "layout/variable_text_layout.h"
#include "richtext/style.h"

class CPdfFreeTextAnnotation final : public CPdfMarkupAnnotation {
public:
    using CPdfMarkupAnnotation::CPdfMarkupAnnotation;

    // The text, in offsets that count its UTF-16 units, each break between paragraphs one. InvalidArgument for an
    // offset inside a character.

    /// 0 without a layout.
    uint64_t ContentLength() const;

    /// Replaces a range with text, keeping the style at the insertion point; `newOffset`, which may be null, gets the
    /// offset behind the new text. InvalidArgument for a range beyond the text.
    TPdfError Replace(uint64_t offset, uint64_t length, std::u16string_view text, uint64_t* newOffset);
    TPdfError Extract(uint64_t offset, uint64_t length, CPdfStringBuffer& text);

    /// Runs `read`, a TPdfError(const CPdfVariableTextBlock&), on the text under the annotation's lock, and answers
    /// what it answers.
    template <typename Read>
    TPdfError ReadTextBlock(Read read)
    {
        const CPdfAutoSyncLock lock(Lock());
        CPdfVariableTextBlock* block = nullptr;
        PDF_TRY(EnsureTextBlock(block));
        return read(static_cast<const CPdfVariableTextBlock&>(*block));
    }

    /// Applies the style to a range. InvalidArgument for a range beyond the text, and here and in the members that set
    /// the default style for a style whose lengths no page can draw; a member that fails leaves the text as it was.
    TPdfError Format(uint64_t offset, uint64_t length, const CPdfRichTextStyle& style);
    TPdfError GetStyle(uint64_t offset, CPdfRichTextStyle& style);

    // Geometry of the text, in page space.

    TPdfError GetCaretPosition(uint64_t offset, bool atLineEnd, CPdfPoint& top, CPdfPoint& bottom);
    TPdfError GetTextBoxes(uint64_t offset, uint64_t length, CPdfVector<CPdfQuadrilateral>& boxes);

    /// The offset under a point: on `line` when given, otherwise on the nearest line or, unless `approximately`, only
    /// on a line's text. `atLineEnd` tells whether the point lies beyond the line's characters.
    TPdfError GetContentOffset(const CPdfPoint& point, uint64_t& offset, bool& atLineEnd,
                               std::optional<uint64_t> line = std::nullopt, bool approximately = true);
    TPdfError GetLineNumber(uint64_t offset, bool atLineEnd, uint64_t& line);

    /// InvalidArgument for a line past the last.
    TPdfError GetLineStart(uint64_t line, uint64_t& start);
    TPdfError GetLineLength(uint64_t line, uint64_t& length);

    /// False without a text, or where no word or paragraph holds the offset.
    bool GetWordBoundaries(uint64_t offset, uint64_t& start, uint64_t& length);
    bool GetParagraphBoundaries(uint64_t offset, uint64_t& start, uint64_t& length);

    /// The text block's default style with a layout, else what "DS" says.
    TPdfError GetDefaultStyle(CPdfRichTextStyle& style) const;
    TPdfError SetDefaultStyle(const CPdfRichTextStyle& style);

    /// Sets what the style sets in the default style; with `overrideContent` also in the styles of the text.
    TPdfError UpdateDefaultStyle(const CPdfRichTextStyle& style, bool overrideContent);

    /// 0xRRGGBB; 0 without a layout.
    uint32_t BorderColor() const;
    TPdfError SetBorderColor(uint32_t rgb);

    /// "IT"; empty without one. Does not change the look.
    TPdfError GetIntent(CPdfAsciiStringBuffer& intent) const;
    TPdfError SetIntent(std::string_view intent);

    /// The callout line's two or three points, in page space: from the point shown, which takes the ending of "LE", to
    /// the box. The appearances that the annotation makes draw it, and the box inside the insets of "RD".
    /// InvalidArgument for another count.
    TPdfError GetCallout(CPdfVector<CPdfPoint>& points) const;
    TPdfError SetCallout(std::span<const CPdfPoint> points);

    /// Fits the box to the text, in the text's own direction: with `allowHorizontalExtent` it grows along the lines
    /// to the widest one, up to the crop box's edge; it grows downwards to the text's height, or takes exactly that
    /// height with `forceHeight`, moving up when it would leave the crop box. It never shrinks along the lines.
    TPdfError AlignInPage(const CPdfPage& page, bool allowHorizontalExtent, bool forceHeight);

    /// The text's turn in degrees, a multiple of 90; a new annotation stands upright on its page.
    int32_t TextRotation() const;

    /// Where the first line starts, inside the border, in the annotation's own space: the rectangle's upper-left
    /// corner without a layout.
    CPdfPoint TextOrigin() const;

    /// The layout's text with a layout; "Contents" without one (NotFound when absent).
    TPdfError GetContents(CPdfStringBuffer& contents) const override;

    /// Unsupported: the text changes only through Replace.
    TPdfError SetContents(std::u16string_view) override { return TPdfError::Unsupported; }

    /// The box with its background, border and text, from the layout while there is one.
    TPdfError GetAppearance(TAppearanceMode mode,
                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const override;

    void OnGotFocus() override;
    void OnLostFocus(IPdfFocusable* successor) override;

protected:
    ~CPdfFreeTextAnnotation() override;

    /// Forgets the entries and lets the layout go; a focused annotation makes it anew when it loads.
    void Reset() override;
    TPdfError Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload) override;

    /// InvalidArgument for a callout "CL" that is no array; other malformed entries are passed over.
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;

    /// Writes the text, its look and the appearance stream from the layout; nothing without one.
    TPdfError RegenerateAppearance() override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;
    TPdfError OnOpacityChanged() override;
    TPdfError OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight) override;
    TPdfError OnBorderChanged(double oldHRadius, double oldVRadius, double oldWidth) override;
    TPdfError OnColorChanged() override;
    bool SupportsBorderStyle() const override { return true; }

    /// Turns the text with a paste and scales its sizes.
    TPdfError TransformContent(const CPdfMatrix& matrix, int32_t rotation, double scale) override;

private:
    /// A new layout from the entries, over the appearance stream that it will replace.
    TPdfError CreateLayout(CPdfAutoReleasePtr<CPdfVariableTextLayout>& layout) const;
    TPdfError EnsureLayout();
    TPdfError LoadRichContents(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    /// The font sizes and other lengths of every element of "RC", times the factor; a reference is left alone.
    TPdfError ScaleRichContents(double scale);
    TPdfError SetLayoutBorder(CPdfVariableTextLayout& layout) const;
    /// The bounding box over the whole rectangle, and the frame inside the insets.
    TPdfError SetLayoutBox(CPdfVariableTextLayout& layout) const;
    /// "RD" as left, bottom, right and top distances of the text's frame from the rectangle, none of them negative.
    void FrameInsets(double (&insets)[4]) const;
    /// The box inside the insets, of at least no extent.
    CPdfRect TextFrame(const CPdfRect& box) const;
    /// Carries the callout points along after the rectangle changed from `old`.
    void MoveCallout(const CPdfRect& old);
    TPdfError DrawCallout(CPdfVariableTextLayout& layout) const;

    /// The layout, made when there is none, with its text block; AccessDenied without one.
    TPdfError EnsureTextBlock(CPdfVariableTextBlock*& block);
    /// A line's first offset and its length.
    TPdfError GetLineUnits(uint64_t line, uint64_t& start, uint64_t& length);
    bool GetBoundaries(bool (CPdfVariableTextBlock::*get)(size_t, size_t&, size_t&) const, uint64_t offset,
                       uint64_t& start, uint64_t& length);
    CPdfPoint Origin() const { return Rect().LowerLeft(); }
    void MarkStale() { SetModifiedUnderLock(true); }

    int32_t m_quadding = 0;
    TLineEnding m_lineEnding = TLineEnding::None;
    CPdfAsciiStringBuffer m_defaultAppearance;
    CPdfStringBuffer m_defaultStyle;
    CPdfVector<CPdfPoint> m_callout;
    double m_rectDifferences[4] = {};
    int32_t m_rotation = 0;
    CPdfObjectPtr m_richContents;
    CPdfAutoReleasePtr<CPdfVariableTextLayout> m_layout;
    CPdfObjectIdentifier m_madeAppearance;  ///< The stream that the last commit of a layout wrote.
    CPdfAsciiStringBuffer m_intent;
};
