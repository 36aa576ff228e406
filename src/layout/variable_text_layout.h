#pragma once

#include "core/containers/map.h"
#include "layout/form_content_layout.h"
#include "layout/path_layout.h"
#include "layout/variable_text_block.h"

class CPdfRichTextStyle;

/// The appearance content of a form field that shows text (text fields, list and combo boxes, button captions) or of
/// a free-text annotation. Its tree holds the elements of the default appearance string, then the border, background
/// and bevels, a clip, the text block and, for list and combo boxes, the option block with the highlight behind the
/// selected options; last, for a free-text callout, its line. The frame, the box that the border encloses, is the
/// bounding box less the frame insets, so that a callout can be drawn in the margin. The text runs in any of four
/// rotations; the blocks scroll to keep the caret or an option in view. Every setter redraws what it affects at once,
/// so the content, written inside "/Tx BMC" ... "EMC", can be taken at any time.
///
/// Positions are layout coordinates unless said otherwise; offsets are those of the text block. Used by one thread at
/// a time: its widget or annotation serialises access.
class CPdfVariableTextLayout final : public CPdfFormContentLayout {
public:
    enum TContentFlags : uint32_t { kTextContent = 0x1, kOptionContent = 0x2 };
    enum TBorderEffect : int32_t { kFlat = 0, kUnderline = 1, kBeveled = 2, kInset = 3 };

    /// `editHeight` is the extent of a combo box's edit part across its lines, 0 otherwise. The default appearance
    /// elements, which may be null, stay at the start of the content, though a "Tf" whose font the resources lack is
    /// not written. `sink`, which may be null, receives the content on every change. InvalidArgument for a rotation
    /// that is no multiple of 90; Unexpected when a font must be added for a style without size, NotImplemented for
    /// a size that is not in points.
    static TPdfError Create(CPdfDocument& document, uint32_t contentFlags, double editHeight, int32_t rotation,
                            CPdfContentStreamElement* defaultAppearance, const CPdfRichTextStyle& style,
                            CPdfAsciiStringBuffer* sink, CPdfAutoReleasePtr<CPdfVariableTextLayout>& layout);

    /// The style that a default appearance describes, over `base` when given, else over what `style` holds: what the
    /// base says stays. A "Tf" size that is no positive number becomes 0 in the element, an automatic size.
    /// Unexpected for a "Tf" without a name and a size, NotImplemented for a base size in a relative unit.
    static TPdfError GetDefaultStyle(CPdfDocument& document, CPdfContentStreamElement* defaultAppearance,
                                     const CPdfRichTextStyle* base, CPdfRichTextStyle& style);

    // Blocks and state, for the widget code

    CPdfVariableTextBlock* TextBlock() const { return m_text; }
    CPdfVariableTextBlock* OptionBlock() const { return m_options; }
    double EditHeight() const { return m_editHeight; }
    int32_t Rotation() const { return m_rotation; }
    const CPdfSet<uint64_t>& SelectedOptions() const { return m_selected; }
    CPdfPoint TextScroll() const { return m_textScroll; }
    CPdfPoint OptionScroll() const { return m_optionScroll; }
    int32_t ListPlacement() const { return m_listPlacement; }

    // Border and background

    /// InvalidArgument, with nothing changed, for a negative width.
    TPdfError SetBorder(double width, std::span<const double> dashes, TBorderEffect effect);
    TPdfError SetBorderColor(uint32_t rgb);
    uint32_t BorderColor() const { return m_borderColor; }
    TPdfError ClearBorderColor();
    TPdfError SetBackgroundColor(uint32_t rgb);
    TPdfError ClearBackgroundColor();
    TPdfError SetCircular(bool isCircular);
    bool IsCircular() const { return m_isCircular; }
    /// Of the border, the background and the text.
    TPdfError SetOpacity(double opacity);
    TPdfError UpdateBorderAndBackground();

    /// Left, bottom, right and top distances of the frame from the bounding box; the frame keeps at least no extent.
    /// InvalidArgument, with nothing changed, for one that is negative or not finite.
    TPdfError SetFrameInsets(std::span<const double, 4> insets);
    CPdfRect FrameBox() const;

    /// The path of a callout line, drawn after the text in the border's colour, width and opacity; made on first use,
    /// empty until the caller draws into it.
    TPdfError GetCalloutPath(CPdfPathLayout*& path);

    double BorderWidth() const { return m_borderWidth; }
    double ListBorderWidth() const { return m_text ? 1 : m_borderWidth; }
    double Padding() const { return 2 * EffectiveBorderWidth(); }
    /// The width of the paragraphs: the box's extent along the lines less the border and padding, at least 0.
    double TextAreaWidth() const;

    // Text. Without a text block these answer AccessDenied, or a neutral value.

    /// CR, LF and CR LF become soft breaks, or new paragraphs without `useSoftBreaks`.
    TPdfError Replace(size_t offset, size_t length, std::u16string_view text, size_t* end = nullptr,
                      bool useSoftBreaks = true);
    TPdfError Format(size_t offset, size_t length, const CPdfRichTextStyle& style);
    /// Gives the paragraph elements of the range the style.
    TPdfError FormatParagraphs(size_t offset, size_t length, const CPdfRichTextStyle& style);
    /// The whole text from a rich-text tree, which the text block keeps.
    TPdfError SetRichText(CPdfRichTextElement& root);

    /// The text, its styles and the default style, as an edit that fails puts them back: the whole text, or what an
    /// edit of a range (Replace, Format) can change of it. A state is put back once.
    using TTextState = CPdfVariableTextBlock::TSavedText;
    TPdfError SaveText(TTextState& state) const;
    TPdfError SaveText(size_t offset, size_t length, TTextState& state) const;
    TPdfError RestoreText(TTextState& state);

    /// Runs `edit`, a TPdfError(), and answers what it answers; when it fails, the text is put back as it was. The
    /// first copies the whole text; the second what an edit of the range can change, which keeps a key press cheap.
    template <typename Edit>
    TPdfError EditText(Edit edit)
    {
        TTextState state;
        PDF_TRY(SaveText(state));
        return Undoable(state, edit());
    }
    template <typename Edit>
    TPdfError EditText(size_t offset, size_t length, Edit edit)
    {
        TTextState state;
        PDF_TRY(SaveText(offset, length, state));
        return Undoable(state, edit());
    }
    /// Unexpected without a text block, or an option block for the second.
    TPdfError SetDefaultStyle(const CPdfRichTextStyle& style);
    TPdfError SetOptionsDefaultStyle(const CPdfRichTextStyle& style);
    TPdfError SetPassword(bool isPassword);
    bool IsPassword() const { return m_text && m_text->IsPassword(); }
    TPdfError SetWordWrap(bool isOn);
    bool IsWordWrap() const { return m_text && m_text->IsWordWrap(); }
    /// Every character takes at least this advance, so that a comb field puts one in each cell.
    TPdfError SetCombCellWidth(double width);

    TPdfError GetCaretPosition(size_t offset, bool atLineEnd, CPdfPoint& top, CPdfPoint& bottom);
    TPdfError GetTextBoxes(size_t offset, size_t length, CPdfVector<CPdfQuadrilateral>& boxes);
    /// The block's offset under a layout point, as CPdfVariableTextBlock::OffsetAtPoint finds it: on `line` when given,
    /// otherwise on the nearest line or, unless `approximately`, only on a line's text. Unexpected when the text
    /// block's placement cannot be inverted.
    TPdfError GetContentOffset(CPdfPoint point, size_t& offset, bool* atLineEnd = nullptr, const size_t* line = nullptr,
                               bool approximately = true);
    TPdfError GetStyle(size_t offset, CPdfRichTextStyle& style) const;
    /// Code points of the line, counting lines over all paragraphs; InvalidArgument past the last line.
    TPdfError GetLineLength(size_t line, size_t& length) const;
    double TextBlockWidth() const { return m_text ? Width(m_text->BoundingBox()) : 0; }
    double TextBlockHeight() const { return m_text ? Height(m_text->BoundingBox()) : 0; }
    double TextBlockTop() const { return m_text ? m_text->BoundingBox().top : 0; }
    /// Lines over all paragraphs; 0 without a text block.
    size_t TextLineCount() const;
    /// The widest paragraph's line widths added up, with the border and padding.
    double TextContentWidth() const;

    // Placement and scrolling. A positive scroll moves the text right and down, whatever the rotation.

    TPdfError SetTextScroll(CPdfPoint scroll);
    TPdfError UpdateTextPosition();
    /// Puts the top left of the block's text at the padded corner that the rotation makes its top left, shifted.
    /// Unexpected for a block without parent or a singular placement.
    TPdfError PlaceBlock(CPdfLayoutBlock& block, double dx, double dy);
    TPdfError ScrollToMakeCaretVisible(size_t offset, bool atLineEnd);

    // Options of list and combo boxes. Unexpected without an option block where an error is answered.

    /// One paragraph each; line breaks inside an option become spaces.
    TPdfError SetOptions(std::span<const std::u16string_view> options);
    uint64_t OptionCount() const { return m_optionCount; }
    /// Spanning the list's width. InvalidArgument past the options.
    TPdfError GetOptionBox(size_t index, CPdfQuadrilateral& box);
    TPdfError SetSelectedOptions(const CPdfSet<uint64_t>& indices);
    TPdfError UpdateSelectionHighlight();
    /// The first and last option whose leading edge lies in the visible band; 0 with a text block or when none does.
    uint64_t TopOption();
    uint64_t BottomOption();
    TPdfError ScrollToMakeOptionVisible(size_t index);
    TPdfError SetOptionScroll(CPdfPoint scroll);
    /// 0: the drop-down list follows the edit part (below it, upright); 1: it precedes it.
    TPdfError SetListPlacement(int32_t placement);
    /// The extent of a combo box's edit part across its lines, as at Create. InvalidArgument for a negative one.
    TPdfError SetEditHeight(double height);
    double OptionsWidth() const { return m_options ? Width(m_options->BoundingBox()) : 0; }
    double BorderedBoxHeight() const;
    TPdfError GetOptionAtPoint(CPdfPoint point, size_t& index);

    /// Rotates a point about a centre by the linear part of `matrix`, then moves it by the translation.
    static CPdfPoint RotatePoint(CPdfPoint point, CPdfPoint centre, const CPdfMatrix& matrix);

    // The tree's root

    /// Wraps the content in "/Tx BMC" ... "EMC".
    TPdfError SetContents(TPdfBytes content) override;
    /// Leaves out a default appearance "Tf" that names no font of the resources.
    TPdfError UpdateContents() override;

    CPdfVariableTextLayout(CPdfDocument& document, CPdfAsciiStringBuffer* sink) : CPdfFormContentLayout(document, sink)
    {}

private:
    ~CPdfVariableTextLayout() override = default;

    TPdfError OnBoundingBoxChanged() override;

    TPdfError Undoable(TTextState& state, TPdfError error)
    {
        if (Failed(error))
            PdfIgnore(RestoreText(state));  // Without memory for that, the text stays as the edit left it.
        return error;
    }
    TPdfError Init(uint32_t contentFlags, CPdfContentStreamElement* defaultAppearance, const CPdfRichTextStyle& style);
    TPdfError AddTextBlock(CPdfVariableTextBlockPtr& block, size_t groupStart, const CPdfRichTextStyle& style);
    TPdfError ReformatTextBlocks();
    TPdfError DrawBorder(CPdfPathLayout& border, CPdfPathLayout* light, CPdfPathLayout* dark, CPdfPathLayout& clip,
                         const CPdfRect& box, double width, bool hasBackground, bool hasBorder, bool isCircular);
    TPdfError ToLayout(CPdfLayoutBlock& block, CPdfMatrix& matrix) const;
    TPdfError WriteDefaultAppearance(std::string_view content, CPdfAsciiStringBuffer& out);
    /// The callout line takes the border's colour, width and opacity.
    TPdfError StyleCallout();
    /// The box reduced to the edit part of a combo box, or to its list.
    CPdfRect EditPart() const;
    CPdfRect ListPart() const;
    bool IsUpright() const { return QuarterTurns() % 2 == 0; }
    int32_t QuarterTurns() const { return m_rotation == 90 ? 1 : m_rotation == 180 ? 2 : m_rotation == 270 ? 3 : 0; }
    double EffectiveBorderWidth() const { return m_text && m_options && m_borderWidth < 1 ? 1 : m_borderWidth; }

    static double Width(const CPdfRect& box) { return box.right - box.left; }
    static double Height(const CPdfRect& box) { return box.top - box.bottom; }

    CPdfAutoReleasePtr<CPdfPathLayout> m_border;
    CPdfAutoReleasePtr<CPdfPathLayout> m_lightBevel;
    CPdfAutoReleasePtr<CPdfPathLayout> m_darkBevel;
    CPdfAutoReleasePtr<CPdfPathLayout> m_textClip;
    CPdfAutoReleasePtr<CPdfPathLayout> m_listBorder;
    CPdfAutoReleasePtr<CPdfPathLayout> m_listClip;
    CPdfAutoReleasePtr<CPdfPathLayout> m_highlight;
    CPdfAutoReleasePtr<CPdfPathLayout> m_callout;
    CPdfVariableTextBlockPtr m_text;
    CPdfVariableTextBlockPtr m_options;
    CPdfContentElementPtr m_appearanceFirst;  ///< The default appearance's elements, from the start of the content.
    CPdfContentElementPtr m_appearanceLast;
    uint64_t m_optionCount = 0;
    double m_borderWidth = 0;
    uint32_t m_borderColor = 0;
    TBorderEffect m_borderEffect = kFlat;
    bool m_hasBackground = false;
    bool m_hasBorder = true;
    bool m_isCircular = false;
    int32_t m_rotation = 0;
    double m_editHeight = 0;
    CPdfSet<uint64_t> m_selected;
    CPdfPoint m_textScroll;
    CPdfPoint m_optionScroll;
    double m_opacity = 1;
    double m_frameInsets[4] = {};
    int32_t m_listPlacement = 0;
};
