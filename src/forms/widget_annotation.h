#pragma once

// The annotation through which a form field is shown and edited. A field may have several widgets, each with its own
// rectangle, appearance characteristics ("MK": colours, caption, rotation), appearance states and actions; the value,
// the flags and the default appearance belong to the field. While the widget holds the editing focus it keeps a live
// variable-text layout with its own copy of the field's content, committed into the field when the focus leaves.
//
// Threads: a widget's lock is the document's object lock, which its form and fields hold too, so that field-to-widget
// and widget-to-field calls nest in one re-entrant lock. Every public member takes it. The field operations answer
// Unsupported without a field and Unexpected for a field of another kind; getters answer 0 or false instead. The
// operations that need the live layout answer Unexpected without one and AccessDenied when it lacks the text block
// they need. Positions exchanged with a widget are in page space.

#include "annotations/annotation.h"
#include "annotations/appearance.h"
#include "core/containers/map.h"
#include "document/event.h"
#include "navigation/actions/action.h"

#include <array>
#include <optional>

class CPdfButtonField;
class CPdfChoiceField;
class CPdfContentStreamElement;
class CPdfFormField;
class CPdfRichTextStyle;
class CPdfTextFormField;
class CPdfVariableTextBlock;
class CPdfVariableTextLayout;
struct CPdfQuadrilateral;

class CPdfWidgetAnnotation final : public CPdfAnnotation {
public:
    /// The triggers of "AA", with the values of the public API.
    enum class TEvent : int32_t { Blur, Focus, PageOpen, PageClose, PageVisible, PageInvisible, MouseDown, MouseUp };
    static constexpr size_t kEventCount = 8;

    using CPdfAnnotation::CPdfAnnotation;

    // The field. A widget belongs to at most one field at a time.

    /// Null when the widget has none.
    CPdfAutoReleasePtr<CPdfFormField> GetField() const;

    /// Moves the widget to `field` (or takes it out of its field with null): out of the old field's widget list, into
    /// the new one's once, then refreshed from the new field. An object number is reserved first for a new widget.
    /// The failure to enter the new field's list is answered.
    TPdfError SetField(CPdfFormField* field);

    bool IsButton() const;
    bool IsText() const;
    bool IsSignature() const;
    bool IsCheckBox() const;
    bool IsRadioButton() const;
    bool IsComboBox() const;
    bool IsEditableComboBox() const;
    bool IsListBox() const;

    // Check boxes and radio buttons.

    /// Whether the button field's value is this widget's on-state; false for other kinds and without a field.
    bool IsChecked() const;
    TPdfError GetIsChecked(bool& checked) const;

    /// Sets the field's value to the on-state or to "Off".
    TPdfError SetIsChecked(bool checked);

    /// The name of the widget's "on" state: the one set by SetAppearanceStateOn, else the first key of the normal
    /// appearance's states that is not "Off" (when the widget has a state), else "Yes".
    TPdfError GetAppearanceStateOn(CPdfAsciiStringBuffer& name) const;

    /// Unsupported unless the field is a check box or radio button; InvalidArgument for an empty name or "Off". A
    /// widget that is on takes the new name as its state too.
    TPdfError SetAppearanceStateOn(std::string_view name);

    // Appearance characteristics: colours of 1 (gray), 3 (RGB) or 4 (CMYK) components in 0..1.

    /// InvalidArgument unless there are 1, 3 or 4 components.
    TPdfError SetBackgroundColor(const CPdfColorComponents& components);

    /// Any count is kept; with a live layout, a count that makes no colour then answers InvalidArgument.
    TPdfError SetBorderColor(const CPdfColorComponents& components);

    /// 0xRRGGBB; each channel becomes a component rounded to four decimals.
    TPdfError SetBackgroundColorRGB(uint32_t rgb);
    TPdfError SetBorderColorRGB(uint32_t rgb);
    TPdfError GetBackgroundColor(CPdfColorComponents& components) const;
    TPdfError GetBorderColor(CPdfColorComponents& components) const;

    /// Opaque 0xAARRGGBB; false without a colour or for a count that makes none.
    bool GetBackgroundColorRGB(uint32_t& argb) const;
    bool GetBorderColorRGB(uint32_t& argb) const;

    /// Success without change when there is no such colour.
    TPdfError ClearBackgroundColor();
    TPdfError ClearBorderColor();

    /// "MK" "R" in degrees, a negative one raised by 360 until it is not.
    int32_t Rotation() const;

    /// The "H" name; empty without one.
    TPdfError GetHighlightingMode(CPdfAsciiStringBuffer& mode) const;

    /// The stored rectangle, also while an open combo box answers its expanded one from Rect.
    CPdfRect CollapsedRect() const;
    CPdfRect Rect() const override;

    // The caption of a button ("MK" "CA").

    TPdfError GetNormalCaption(CPdfStringBuffer& caption) const;

    /// Marks the look stale and puts the caption, or the glyph of the current state, into the live layout; only the
    /// storing of the caption and the layout's border can fail the call.
    TPdfError SetNormalCaption(std::u16string_view caption);

    // Actions.

    /// Null without an activation action.
    CPdfActionPtr GetAction() const;

    /// The widget keeps an action loaded from a copy of the given one's dictionary; null removes "A".
    TPdfError SetAction(const CPdfAction* action);

    /// The action of a trigger of "AA"; null without one. Not retained: valid while the widget is not reloaded.
    CPdfAction* AdditionalAction(TEvent event) const;

    // Field properties set through the widget. The text-field ones answer Unexpected for other kinds.

    TPdfError GetPassword(bool& value) const;
    TPdfError SetPassword(bool value);
    TPdfError GetMultiline(bool& value) const;
    TPdfError SetMultiline(bool value);
    TPdfError GetDoNotScroll(bool& value) const;
    TPdfError SetDoNotScroll(bool value);
    TPdfError GetRichText(bool& value) const;
    TPdfError SetRichText(bool value);
    TPdfError GetComb(bool& value) const;
    TPdfError SetComb(bool value);
    TPdfError GetMaxLength(int32_t& value) const;
    TPdfError SetMaxLength(int32_t value);

    /// Button fields only.
    TPdfError GetRadiosInUnison(bool& value) const;
    TPdfError SetRadiosInUnison(bool value);

    /// Any kind of field.
    TPdfError GetRequired(bool& value) const;
    TPdfError SetRequired(bool value);
    TPdfError GetFieldReadOnly(bool& value) const;
    TPdfError SetFieldReadOnly(bool value);

    /// With a field, its ReadOnly flag; without one, the annotation's.
    bool IsReadOnly() const override;
    TPdfError SetReadOnly(bool readOnly) override;

    // Default style, value and alignment.

    /// The style that the default appearance and the field's "DS" describe.
    TPdfError GetDefaultStyle(CPdfRichTextStyle& style) const;

    /// Stores the style as the field's "DS" and applies it to the live layout. The style must give a font size in
    /// points (Unexpected without one, NotImplemented in another unit); a size of 0 or less is automatic.
    TPdfError SetDefaultStyle(const CPdfRichTextStyle& style);

    /// A text field's "DV", or a button field's default state; empty without one. Unexpected for choice fields.
    TPdfError GetDefaultValue(CPdfStringBuffer& value) const;

    /// A button's default state keeps only ASCII: every other unit becomes '?'.
    TPdfError SetDefaultValue(std::u16string_view value);

    /// 0 left, 1 centred, 2 right; Unsupported as the result without a field.
    int32_t TextAlignment() const;

    /// InvalidArgument unless 0, 1 or 2.
    TPdfError SetTextAlignment(int32_t alignment);

    // Names.

    /// The field's partial names joined by '.'.
    TPdfError GetFullName(CPdfStringBuffer& name) const;
    TPdfError GetPartialName(CPdfStringBuffer& name) const;

    /// Renames the field; a radio button moves into the group of that name instead.
    TPdfError SetPartialName(std::u16string_view name);

    /// Moves the widget into the radio group `name` beside its field: an existing field of that name, or its own field
    /// renamed when it is the only widget there, or a new field with the old field's flags and default style.
    /// Unexpected for a field that is no button.
    TPdfError MoveToRadioGroup(std::u16string_view name);

    // User actions.

    /// Toggles a check box or radio button, then posts a value-changed event when the field's value changed, and a
    /// mouse-up event for every widget. Posting fails while the interactive features are off. Once posted, the mouse-up
    /// event tells `completion` how its scripts ended.
    TPdfError Click(TPdfEventCompletion completion = nullptr);

    /// Starts editing: makes the live layout and, with the interactive features on, posts a got-focus event.
    void OnGotFocus() override;

    /// Ends editing: closes an open list, commits the layout into the field and posts a lost-focus event with
    /// whether the value was edited. With the interactive features off, a modified widget is written back and a
    /// state pushed instead. Failures go to the document's observer, and the document returns to its last state.
    void OnLostFocus(IPdfFocusable* successor) override;

    // The live layout.

    /// Makes the layout when the widget needs one and has none: a text or choice field, or a button whose normal
    /// appearance is not current.
    TPdfError EnsureTextLayout();

    /// Null while the widget is not being edited.
    CPdfVariableTextLayout* Layout() const { return m_layout; }

    /// Set by every edit of the live layout, cleared when its content is committed.
    bool IsValueDirty() const { return m_valueDirty; }
    void SetValueDirty(bool dirty) { m_valueDirty = dirty; }

    /// The widget's own "DA"; empty when it has none or shares its field's dictionary.
    std::string_view OwnDefaultAppearance() const { return m_defaultAppearance.View(); }

    /// The "PMD" of a barcode field; null without one.
    const CPdfDictionary* PaperMetadata() const { return m_paperMetadata; }

    /// The formatted value that scripts set; empty without one.
    std::u16string_view DisplayText() const { return m_displayText.View(); }

    const CPdfSet<uint64_t>& SelectedOptions() const { return m_selectedOptions; }

    // Appearance (widget_appearance.cpp).

    TPdfError GetAppearance(TAppearanceMode mode,
                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const override;
    TPdfError SetNormalAppearance(CPdfObjectIdentifier id) override;
    /// How much of a text field's value a layout takes: all of it for the layout that edits the value, only what
    /// the box can show for one that is drawn and dropped, so that drawing costs what the box holds, whatever the
    /// size of the value.
    enum class TTextExtent { Whole, Shown };

    TPdfError CreateLayout(CPdfAutoReleasePtr<CPdfVariableTextLayout>& layout, bool* autoFontSize = nullptr,
                           TTextExtent extent = TTextExtent::Whole) const;
    TPdfError CreateStateLayout(std::string_view state, TAppearanceMode mode,
                                CPdfAutoReleasePtr<CPdfVariableTextLayout>& layout, bool* autoFontSize = nullptr,
                                TTextExtent extent = TTextExtent::Whole) const;
    TPdfError CommitAppearance(std::string_view state, TAppearanceMode mode, bool push, CPdfVariableTextLayout& layout);
    bool IsReusableAppearance(CPdfObjectIdentifier id) const;

    /// The widget's own "DA", else the field's, as content elements; null without one.
    TPdfError ParseDefaultAppearance(CPdfAutoReleasePtr<CPdfContentStreamElement>& elements) const;
    bool NeedsAppearanceRegeneration(bool force) const;

    // Content by field kind (widget_content.cpp).

    /// The font size is the one of the default appearance, 0 for an automatic one.
    TPdfError FillTextContent(CPdfVariableTextLayout& layout, TTextExtent extent, double fontSize) const;
    /// The part of the text that a layout of the extent takes.
    std::u16string_view ShownPart(std::u16string_view text, const CPdfVariableTextLayout& layout, TTextExtent extent,
                                  double fontSize) const;
    TPdfError FillChoiceContent(CPdfVariableTextLayout& layout) const;
    TPdfError SetButtonContent(CPdfVariableTextLayout& layout, bool on) const;
    TPdfError ApplyCombCellWidth(CPdfVariableTextLayout& layout) const;
    TPdfError ApplyAutoFontSize(CPdfVariableTextLayout& layout) const;

    /// The same on the live layout; nothing without one.
    TPdfError SetButtonContent(bool on);
    TPdfError ApplyCombCellWidth();
    TPdfError ApplyAutoFontSize();

    /// Whether the caption is "l" or "m", the filled and the shadowed circle of the dingbats font.
    bool IsCircleCaption() const;

    // Value exchange with the field (widget_value.cpp).

    /// Writes what the layout holds into the field when it was edited: the text, or the selected options (the typed
    /// text of an editable combo box without one). NotImplemented for buttons and signatures.
    TPdfError CommitLayoutValue(CPdfVariableTextLayout& layout);
    /// For a field that commits on selection change: commits and posts a value-changed event.
    TPdfError CommitOnSelectionChange(CPdfFormField& field);

    /// Follows a field that changed: the live layout takes the new text, or is let go when the widget is not being
    /// edited; a check box or radio button takes its state from the value. `sourceWidget` is the widget through which
    /// the change was made; null for none. NotImplemented when an open list is asked to take another selection.
    TPdfError UpdateFromField(CPdfObjectIdentifier sourceWidget);

    /// The formatted value that scripts set, shown while the widget is not being edited. Ignored during an edit.
    TPdfError SetDisplayValue(std::u16string_view text);

    // List and combo box options while the widget is being edited (widget_options.cpp). Indices count the options;
    // the operations that change or measure the list answer Unexpected without a live layout.

    uint64_t OptionsCount() const;
    uint64_t TopOption() const;
    uint64_t BottomOption() const;
    /// Unsupported for a widget without a field, Unexpected for a field that is no choice field.
    TPdfError SelectOption(size_t index);
    TPdfError DeselectOption(size_t index);
    TPdfError DeselectAllOptions();
    bool IsOptionSelected(size_t index) const;
    TPdfError SetHighlightedOption(size_t index);
    bool GetHighlightedOption(size_t& index) const;
    TPdfError ScrollToMakeOptionVisible(size_t index);
    TPdfError GetOptionBox(size_t index, CPdfQuadrilateral& box) const;
    TPdfError GetOptionNumber(const CPdfPoint& point, size_t& index) const;
    bool IsExpanded() const { return m_expanded; }
    TPdfError ExpandComboBox(const CPdfRect& visible);
    TPdfError CollapseComboBox();

    // Geometry of the option list, 0 without a live layout. The offset is the list's scroll position, counted from
    // the edge where the content starts whatever the rotation.
    double ListBoxWidth() const;
    double ListBoxHeight() const;
    double ListBoxContentWidth() const;
    double ListBoxContentHeight() const;
    CPdfPoint ListBoxContentOffset() const;
    TPdfError SetListBoxContentOffset(const CPdfPoint& offset);

    // Text editing while the widget is being edited (widget_text_editing.cpp). Offsets count the UTF-16 units of
    // the edited text, paragraph breaks included; lines are numbered over all paragraphs. Unexpected without a live
    // layout, AccessDenied when it has no text block; InvalidArgument past the text or the last line.

    /// 0 without a text being edited.
    uint64_t ContentLength() const;

    /// The top and bottom of the caret at the offset. With `keepAtLine`, an offset where a line wraps stays at the
    /// end of the earlier line.
    TPdfError GetCaretPosition(size_t offset, bool keepAtLine, CPdfPoint& top, CPdfPoint& bottom) const;

    /// One box for each piece of a line that the range covers.
    TPdfError GetTextBoxes(size_t offset, size_t length, CPdfVector<CPdfQuadrilateral>& boxes) const;

    /// The offset under a point: on `line` when given, otherwise on the nearest line or, unless `approximately`, only
    /// on a line's text. `atLineEnd` tells whether the point lies beyond the line's characters.
    TPdfError GetContentOffset(const CPdfPoint& point, size_t& offset, bool& atLineEnd,
                               std::optional<size_t> line = std::nullopt, bool approximately = true) const;
    TPdfError GetLineNumber(size_t offset, bool keepAtLineEnd, size_t& line) const;
    TPdfError GetLineStart(size_t line, size_t& start) const;
    TPdfError GetLineLength(size_t line, size_t& length) const;

    /// False without a text, or where no word or paragraph holds the offset.
    bool GetWordBoundaries(size_t offset, size_t& start, size_t& length) const;
    bool GetParagraphBoundaries(size_t offset, size_t& start, size_t& length) const;

    /// The plain text of the range, paragraphs separated by a line feed.
    TPdfError Extract(size_t offset, size_t length, CPdfStringBuffer& text) const;

    /// Runs `read`, a TPdfError(const CPdfVariableTextBlock&), on the edited text under the widget's lock, and answers
    /// what it answers.
    template <typename Read>
    TPdfError ReadTextBlock(Read read) const
    {
        const CPdfAutoSyncLock lock(Lock());
        CPdfVariableTextBlock* block = nullptr;
        PDF_TRY(EditedBlock(block));
        return read(static_cast<const CPdfVariableTextBlock&>(*block));
    }

    /// The style of the text at the offset.
    TPdfError GetStyle(size_t offset, CPdfRichTextStyle& style) const;

    /// Replaces the range, keeping the style around it, and answers the offset after the new text. A field of one
    /// line takes each line break of the text as a space, and a field with a "MaxLen" what fits it. The edit drops
    /// the selected option of a combo box and the formatted value; a replacement that fails leaves the text as it was.
    /// Typing runs no script: the field's keystroke script runs once, when the value is committed, with the whole
    /// text as its change. An application that checks each keystroke does so before it calls this.
    TPdfError Replace(size_t offset, size_t length, std::u16string_view text, size_t& caret);

    /// Whether the replacement fits the field: whole within its "MaxLen", and for a field that does not scroll and is
    /// no comb within the box's width on one line, or within its height when the field wraps (a single line always
    /// fits). Unsupported without a field, Unexpected for another kind.
    TPdfError CanReplace(size_t offset, size_t length, std::u16string_view text, bool& fits) const;

    /// AccessDenied without a live layout.
    TPdfError ScrollToMakeCaretVisible(size_t offset, bool keepAtLine);

    /// The text box inside the border and padding, and the extent of the text; 0 without a live layout. The offset is
    /// the text's scroll position, counted from the edge where the content starts whatever the rotation.
    double TextBoxWidth() const;
    double TextBoxHeight() const;
    double TextBoxContentWidth() const;
    double TextBoxContentHeight() const;
    CPdfPoint TextBoxContentOffset() const;
    TPdfError SetTextBoxContentOffset(const CPdfPoint& offset);

protected:
    void Reset() override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;
    bool SupportsBorderStyle() const override { return true; }
    /// A signature's widget.
    bool IsWrittenBySigning() const override;

    /// A signature widget keeps the date that it was loaded with.
    TPdfError SetModificationDate(CPdfDictionary& dictionary) const override;

    // Appearance hooks (widget_appearance.cpp).

    TPdfError RegenerateAppearance() override;
    TPdfError OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight) override;
    TPdfError OnBorderChanged(double oldHRadius, double oldVRadius, double oldWidth) override;

private:
    TPdfError LoadAppearanceCharacteristics(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError LoadAdditionalActions(const CPdfDictionary& actions, CPdfResolver& resolver);
    TPdfError WriteAppearanceCharacteristics(CPdfDictionary& dictionary) const;
    bool IsMergedWithField() const;
    TPdfError WriteFieldEntries(CPdfDictionary& dictionary) const;
    /// Sets `changed` when the entry is not what it was.
    TPdfError WriteColorArray(CPdfDictionary& dictionary, std::string_view key, const CPdfColorComponents& components,
                              bool& changed) const;

    // The shapes that the field properties and the colour setters share. A kind of -1 is any field.
    using TApply = TPdfError (CPdfWidgetAnnotation::*)();
    TPdfError GetFieldFlag(int32_t kind, int32_t mask, bool& value) const;
    TPdfError SetFieldFlag(int32_t kind, int32_t mask, bool value);
    TPdfError SetFlagAndRecord(int32_t kind, int32_t mask, bool value);
    TPdfError RefreshLayout(TApply apply);
    TPdfError ApplyPassword();
    TPdfError ApplyMultiline();
    TPdfError ApplyRichText();
    TPdfError ApplyCombAndFontSize();
    TPdfError SetColor(CPdfColorComponents& stored, const CPdfColorComponents& components, bool isBackground);
    TPdfError ClearColor(CPdfColorComponents& stored, bool isBackground);
    TPdfError RecordOnPage();
    /// Refuses an edit of the field's value that a save would drop; nothing without a field.
    TPdfError RefuseValueBesideXfa() const;
    TPdfError FieldOfKind(int32_t kind, CPdfAutoReleasePtr<CPdfFormField>& field) const;
    CPdfAutoReleasePtr<CPdfButtonField> ButtonField() const;
    void ReleaseLayout();
    TPdfError LoseFocus();

    TPdfError EditedBlock(CPdfVariableTextBlock*& block) const;
    /// Unexpected, with the reason that editing needs the focus.
    static TPdfError NotBeingEdited();
    /// A line's first offset and its length.
    TPdfError GetLineUnits(size_t line, size_t& start, size_t& length) const;
    bool GetBoundaries(bool (CPdfVariableTextBlock::*get)(size_t, size_t&, size_t&) const, size_t offset, size_t& start,
                       size_t& length) const;
    /// What replacing `length` units of the block with the text puts in; `isWhole` false when "MaxLen" cut it.
    TPdfError TypedText(const CPdfVariableTextBlock& block, size_t length, std::u16string_view text,
                        CPdfStringBuffer& typed, bool& isWhole) const;

    // Value exchange (widget_value.cpp).
    bool IsEditing() const;

    // Options (widget_options.cpp).
    void MarkOptionsEdited();
    CPdfPoint ToReportedOffset(CPdfPoint stored, CPdfPoint box, CPdfPoint content) const;
    CPdfPoint ToStoredOffset(CPdfPoint reported, CPdfPoint box, CPdfPoint content) const;

    /// The layout's box for a rectangle: its size, with the origin at a corner.
    static CPdfRect LayoutBox(const CPdfRect& rect)
    {
        const double w = rect.Width(), h = rect.Height();
        return {std::min(0.0, w), std::min(0.0, h), std::max(0.0, w), std::max(0.0, h)};
    }
    TPdfError RefreshText(CPdfTextFormField& field);
    TPdfError RefreshChoice(CPdfChoiceField& field, CPdfObjectIdentifier sourceWidget);
    TPdfError RefreshState(CPdfButtonField& field);

    // Appearance steps (widget_appearance.cpp).
    TPdfError SetReuseTarget(CPdfVariableTextLayout& layout, std::string_view state, TAppearanceMode mode) const;
    TPdfError FillContent(CPdfFormField& field, CPdfVariableTextLayout& layout, std::string_view state, double fontSize,
                          TTextExtent extent) const;
    TPdfError CommitStateLayout(std::string_view state, TAppearanceMode mode, bool push);
    TPdfError RegenerateContent(CPdfFormField& field);
    TPdfError ApplyDisplayText(CPdfVariableTextLayout& layout) const;
    /// Puts the text in place of the whole of the layout's text block; AccessDenied without one.
    static TPdfError ReplaceLayoutText(CPdfVariableTextLayout& layout, std::u16string_view text);
    TPdfError FillBarcode(CPdfTextFormField& field, CPdfVariableTextLayout& layout) const;

    CPdfActionPtr m_action;
    CPdfDictionaryPtr m_actionDictionary;  ///< What "A" is written from; null removes it.
    std::array<CPdfActionPtr, kEventCount> m_additionalActions;
    CPdfAutoReleasePtr<CPdfFormField> m_field;
    CPdfColorComponents m_borderColor;
    CPdfColorComponents m_backgroundColor;
    int32_t m_rotation = 0;
    CPdfStringBuffer m_caption;
    CPdfAsciiStringBuffer m_highlightingMode;
    CPdfDictionaryPtr m_paperMetadata;
    CPdfAutoReleasePtr<CPdfVariableTextLayout> m_layout;
    bool m_valueDirty = false;
    bool m_expanded = false;
    bool m_autoFontSize = false;
    CPdfRect m_expandedRect;
    CPdfSet<uint64_t> m_selectedOptions;
    CPdfStringBuffer m_displayText;
    CPdfAsciiStringBuffer m_defaultAppearance;  ///< Only when the widget is not its field's dictionary.
    CPdfAsciiStringBuffer m_onState;            ///< Once set, the on-state for the widget's life.
};

/// The widget has taken the editing focus. Interactive: refused while the document's interactive features are off.
class CPdfWidgetGotFocusEvent final : public CPdfEvent {
public:
    explicit CPdfWidgetGotFocusEvent(CPdfWidgetAnnotation& widget);
    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override;

private:
    const CPdfAutoReleasePtr<CPdfWidgetAnnotation> m_widget;
};

/// The widget has left the editing focus, with its value edited or not. A failed script reaches the document's
/// observer.
class CPdfWidgetLostFocusEvent final : public CPdfEvent {
public:
    CPdfWidgetLostFocusEvent(CPdfWidgetAnnotation& widget, bool edited);
    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override;
    void OnPostExecute(TPdfError result) override;

private:
    const CPdfAutoReleasePtr<CPdfWidgetAnnotation> m_widget;
    const bool m_edited;
};

/// A field's value changed through one of its widgets (a click, or a list selection that commits at once), which
/// makes a state of its own, or was set by the caller, whose next push takes what the event changes with the value.
class CPdfFieldValueChangedEvent final : public CPdfEvent {
public:
    enum class TOrigin { Widget, Caller };

    CPdfFieldValueChangedEvent(CPdfDocument& document, CPdfFormField& field, TOrigin origin = TOrigin::Widget);
    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override;
    bool PushesState() const override { return m_origin == TOrigin::Widget; }

private:
    const CPdfAutoReleasePtr<CPdfFormField> m_field;
    const TOrigin m_origin;
};

/// An option of a list or combo box was selected through the widget.
class CPdfOptionSelectedEvent final : public CPdfEvent {
public:
    CPdfOptionSelectedEvent(CPdfWidgetAnnotation& widget, size_t option);
    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override;

private:
    const CPdfAutoReleasePtr<CPdfWidgetAnnotation> m_widget;
    const size_t m_option;
};

/// Makes the widget for an annotation dictionary of subtype "Widget", with the document's object lock.
TPdfError PdfCreateWidgetAnnotation(CPdfDocument& document, CPdfObjectIdentifier id, CPdfObjectIdentifier pageId,
                                    CPdfPageModificationsDispatcher* dispatcher,
                                    CPdfAutoReleasePtr<CPdfAnnotation>& result);
