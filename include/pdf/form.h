#pragma once

// The interactive form of a document: its fields, and the widget annotations through which they are shown and edited.
//
// A field holds the value, the flags and the appearance defaults; each of its widgets has a rectangle, colours and
// appearance states of its own on one page. Values set here reach the document's objects, with new appearances for
// the widgets, at the next Document::PushState, which also makes them a step that can be undone. Any thread may call
// these objects: they share the document's object lock. Members that throw raise Error with the library's code.

#include "pdf/annotation.h"
#include "pdf/signature.h"

#include <type_traits>
#include <vector>

class CPdfButtonField;
class CPdfChoiceField;
class CPdfForm;
class CPdfFormField;
class CPdfTextFormField;
class CPdfWidgetAnnotation;

namespace PDF {

class Action;
class Document;
class Page;
class RichTextStyle;

/// One field of the form: a terminal field with widgets and a value, or a node whose kids share its name and what it
/// passes down ("FT", "Ff", "V", "DV", "DA", "Q"). std::dynamic_pointer_cast tells the kind; a field without a type is
/// a plain FormField.
class PDF_API FormField : public Object {
public:
    virtual ~FormField() = default;
    void Dispose() noexcept { m_pField.reset(); }

    /// The field dictionary's object; a field that has never been written has its number already.
    ObjectId Id() const;

    /// Whether the field has no child fields. Only a terminal field has widgets of its own and a value to edit.
    bool IsTerminal() const;

    /// The partial names of the field and its ancestors joined by "."; an ancestor without "T" adds nothing.
    std::u16string FullName() const;

    /// "T", empty without one. Renaming changes the full names of the field and those below it.
    std::u16string PartialName() const;
    void SetPartialName(const std::u16string& name);

    /// "TU", the name shown to the user; empty without one.
    std::u16string AlternateName() const;
    void SetAlternateName(const std::u16string& name);

    /// "Q" of the field, else the parent's or the form's: 0 left, 1 centred, 2 right. Setting anything else throws
    /// InvalidArgument.
    std::int32_t TextAlignment() const;
    void SetTextAlignment(std::int32_t alignment);

    /// The widget annotations of the field, in the order that the file lists them.
    std::int32_t WidgetsCount() const;
    std::vector<ObjectId> WidgetIds() const;

    /// The rich-text default style "DS". Without one DefaultStyle answers a style without properties. Setting it also
    /// writes a default appearance made from it, and the widgets are drawn again at the next push.
    bool HasDefaultStyle() const;
    std::shared_ptr<RichTextStyle> DefaultStyle() const;
    void SetDefaultStyle(const std::shared_ptr<RichTextStyle>& style);

    /// The ReadOnly and Required flags of "Ff". Setting a flag to its present value changes nothing.
    bool IsReadOnly() const;
    void SetReadOnly(bool value);
    bool IsRequired() const;
    void SetRequired(bool value);

    /// Gives the field its default value "DV", inherited if need be, or clears it without one. A push button and a
    /// field with kids keep theirs.
    void ResetValue();

    /// The library's side. Wrap picks the class by the field's type.
    static std::shared_ptr<FormField> Wrap(CPdfFormField& field);
    explicit FormField(CPdfFormField& field);
    CPdfFormField& PdfFormField() const;

protected:
    bool Flag(std::int32_t mask) const;
    void SetFlag(std::int32_t mask, bool value);

private:
    std::shared_ptr<CPdfFormField> m_pField;
};

/// A field of one line or several of text, a password or a barcode. Its value changes at once when set here, and when
/// a widget that is being typed into loses the focus.
class PDF_API TextFormField : public FormField {
public:
    using FormField::FormField;

    /// Nothing when the field holds no text. Setting cuts the text to MaxLength.
    std::optional<std::u16string> Value() const;
    void SetValue(const std::u16string& value);

    /// "DV", which a reset restores; nothing without one.
    std::optional<std::u16string> DefaultValue() const;
    void SetDefaultValue(const std::u16string& value);

    /// "MaxLen" in UTF-16 units; 0 for no limit. A new limit does not cut the present value.
    std::int32_t MaxLength() const;
    void SetMaxLength(std::int32_t length);

    bool IsMultiline() const;
    void SetMultiline(bool value);
    /// The value is shown as a row of asterisks, and never written into an appearance or a file: it lasts for the
    /// session. True also of a field that its XFA form makes a password, whose flags stay as they are.
    bool IsPassword() const;
    void SetPassword(bool value);
    /// With MaxLength, the box is cut into that many cells of one character each.
    bool IsComb() const;
    void SetComb(bool value);
    bool IsRichText() const;
    void SetRichText(bool value);
    /// Typing stops where the box is full.
    bool DoNotScroll() const;
    void SetDoNotScroll(bool value);

    CPdfTextFormField& PdfTextFormField() const;
};

/// A check box, a group of radio buttons or a push button. The value is the name of the appearance state that is on,
/// "Off" when none is; each widget has an on-state of its own, which WidgetAnnotation::SetIsChecked turns on.
class PDF_API ButtonFormField : public FormField {
public:
    using FormField::FormField;

    /// The state name; nothing for a push button, which has no value.
    std::optional<std::string> Value() const;
    std::optional<std::string> DefaultValue() const;

    /// Nothing clears it. A name keeps its ASCII characters, and every other one becomes "?".
    void SetDefaultValue(const std::optional<std::u16string>& value);

    /// The on-state name of each widget, in the order of WidgetIds.
    std::vector<std::string> GetWidgetAppearancesStateOn() const;

    bool IsPushButton() const;
    void SetPushButton(bool value);
    bool IsRadioButton() const;
    void SetRadioButton(bool value);
    /// Radio buttons of one on-state turn on and off together.
    bool IsRadiosInUnison() const;
    void SetRadiosInUnison(bool value);
    /// A click on the button that is on leaves it on.
    bool IsNoToggleToOff() const;
    void SetNoToggleToOff(bool value);

    CPdfButtonField& PdfButtonField() const;
};

/// A list box or a combo box. Options are selected through a widget that has the focus (WidgetAnnotation).
class PDF_API ChoiceFormField : public FormField {
public:
    using FormField::FormField;

    bool IsCombo() const;
    /// A combo box that also takes typed text.
    bool IsEditable() const;
    bool IsMultiSelect() const;
    /// A selection is committed at once, not when the widget loses the focus.
    bool CommitOnSelectionChange() const;

    /// What the field's value "V" holds: the value of each selected option (its export value, else its display
    /// text) in the order of the options, or the typed text of an editable combo box; empty when there is neither.
    std::vector<std::u16string> Values() const;

    /// An option of the list: what the field's value holds when it is selected (its export value, else its display
    /// text), and the text that the list shows.
    struct Option {
        std::u16string value;
        std::u16string displayText;
    };
    /// The options in the order of the list, which a widget with the focus selects by their index.
    std::vector<Option> Options() const;

    CPdfChoiceField& PdfChoiceField() const;
};

/// A field for a digital signature.
class PDF_API SignatureFormField : public FormField, public std::enable_shared_from_this<SignatureFormField> {
public:
    using FormField::FormField;

    /// The signature that the field's value holds; null for a field that is not signed.
    std::shared_ptr<PDF::Signature> Signature() const;

    /// Sign the document with an approval signature, or certify it, and save the signed document to `path` (an
    /// incremental update of the opened file) in the background. Without `signingInfo` the defaults stand. Throws
    /// AccessDenied for a certification of a document that is signed already, Unexpected for a field that is signed
    /// and once the document is closed, InvalidArgument for signing information that the field's seed value forbids;
    /// the task carries the failures of signing, with the signer's errors as ISigner says, UnsupportedEncryptionMethod
    /// for a key whose signatures the library would not trust or cannot make (RSA under 1024 bits, Ed25519, Ed448),
    /// before the document changes, and HttpTimestampRequest for a time-stamp authority that fails or does not answer
    /// within 30 seconds. The signer is called on the signing
    /// task's thread, and the task's continuations run on the context that is current now. A stop request cancels the
    /// signing, also while it waits for the authority.
    Task<> Approve(const std::shared_ptr<ISigner>& signer, const std::shared_ptr<SigningInfo>& signingInfo,
                   const std::filesystem::path& path, std::stop_token cancellationToken = {});
    Task<> Certify(const std::shared_ptr<ISigner>& signer, const std::shared_ptr<SigningInfo>& signingInfo,
                   const std::filesystem::path& path, std::stop_token cancellationToken = {});
    /// A document time stamp from the authority at `timestampServerUrl`, saved likewise. Throws InvalidArgument for an
    /// address that is neither http nor https.
    Task<> Timestamp(const std::string& timestampServerUrl, const std::filesystem::path& path,
                     std::stop_token cancellationToken = {});
};

/// The document's interactive form (the catalog's "AcroForm"), which every document has, empty or not.
class PDF_API Form : public Object {
public:
    void Dispose() noexcept { m_pForm.reset(); }

    /// Null when no field has that identifier, or that full name; the first in tree order for a name that several
    /// fields share.
    std::shared_ptr<FormField> FindField(ObjectId id) const;
    std::shared_ptr<FormField> FindField(const std::u16string& fullName) const;

    /// The terminal fields, depth first in the order of "Fields" and "Kids".
    std::vector<std::shared_ptr<FormField>> GetTerminalFields() const;
    std::vector<std::shared_ptr<SignatureFormField>> SignatureFields() const;

    bool IsEmpty() const;

    /// A new root field without widgets, named `nameTemplate` followed by the first number that makes it unique (with
    /// an empty template, "Signature" for signatures and "Field" otherwise). T is TextFormField, ButtonFormField or
    /// SignatureFormField; any other class makes nothing and answers null.
    template <typename T>
    std::shared_ptr<T> AddField(const std::u16string& nameTemplate = {})
    {
        std::int32_t type = 0;
        if constexpr (std::is_same_v<T, SignatureFormField>)
            type = 4;
        else if constexpr (std::is_same_v<T, TextFormField>)
            type = 2;
        else if constexpr (std::is_same_v<T, ButtonFormField>)
            type = 1;
        return type ? std::dynamic_pointer_cast<T>(AddFieldOfType(type, nameTemplate)) : nullptr;
    }

    /// A new signature field with a hidden, printed widget of no size at the page's origin. Throws Unexpected for a
    /// page of another document that has no form.
    std::shared_ptr<SignatureFormField> AddInvisibleSignatureField(const std::shared_ptr<Page>& page);

    /// Takes the field out of its parent or of "Fields"; its widgets stay on their pages. Throws InvalidArgument for a
    /// field that its parent does not hold.
    void RemoveField(const std::shared_ptr<FormField>& field);

    /// Makes every terminal field read-only.
    void LockFields();

    /// The library's side.
    explicit Form(std::shared_ptr<PDF::Document> document, CPdfForm& form);
    CPdfForm& PdfForm() const;

private:
    std::shared_ptr<FormField> AddFieldOfType(std::int32_t type, const std::u16string& nameTemplate);

    std::shared_ptr<PDF::Document> mDocument;
    std::shared_ptr<CPdfForm> m_pForm;
};

/// The triggers of a widget's "AA".
enum class WidgetEvent : std::int32_t {
    Blur,
    Focus,
    PageOpen,
    PageClose,
    PageVisible,
    PageInvisible,
    MouseDown,
    MouseUp
};

/// The annotation that shows a form field on a page, and through which the user edits it.
///
/// Text boxes, list boxes and combo boxes are edited while the widget has the focus (Annotation::Focus): the widget
/// then keeps a live layout of its content, which the editing members below need (Unexpected without it, saying that
/// the widget is not being edited), and commits it into the field when the focus leaves (Document::ClearFocus).
/// Offsets count UTF-16 units of the edited text, each paragraph break one, and an offset between the two units of a
/// character outside the BMP is InvalidArgument; option indices count from 0. Points are in the page's default user
/// space. The field members throw Unsupported for a widget without a field, and Unexpected for a field of another kind.
class PDF_API WidgetAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    // The field

    /// Null for a widget that belongs to no field. Setting moves the widget into the field's widgets, or out of its
    /// field with null, and draws it from the new field.
    std::shared_ptr<FormField> Field() const;
    void SetField(const std::shared_ptr<FormField>& field);

    /// The kind of the field; false without one. A push button is a button widget, and neither a radio button nor a
    /// check box.
    bool IsButtonWidget() const;
    bool IsTextWidget() const;
    bool IsSignatureWidget() const;
    bool IsListWidget() const;
    bool IsComboWidget() const;
    bool IsRadioButtonWidget() const;
    bool IsCheckBoxWidget() const;

    // Properties of the field, reached through the widget

    bool IsRequired() const;
    void SetRequired(bool value);
    bool FieldReadOnly() const;
    void SetFieldReadOnly(bool value);

    /// Text fields only.
    bool Password() const;
    void SetPassword(bool value);
    bool Multiline() const;
    void SetMultiline(bool value);
    bool DoNotScroll() const;
    void SetDoNotScroll(bool value);
    bool RichText() const;
    void SetRichText(bool value);
    bool Comb() const;
    void SetComb(bool value);
    std::int32_t MaxLength() const;
    void SetMaxLength(std::int32_t length);

    /// Button fields only.
    bool IsRadiosInUnison() const;
    void SetRadiosInUnison(bool value);

    /// Whether the button's value is this widget's on-state; false for other kinds. Setting turns the field to the
    /// on-state, or to "Off".
    bool IsChecked() const;
    void SetIsChecked(bool checked);

    /// 0 left, 1 centred, 2 right.
    std::int32_t TextAlignment() const;
    void SetTextAlignment(std::int32_t alignment);

    /// Nothing when the library cannot answer, such as for a widget without a field. Renaming a radio button moves it
    /// into the group of that name.
    std::optional<std::u16string> PartialName() const;
    void SetPartialName(const std::u16string& name);
    std::optional<std::u16string> FullName() const;

    /// The caption of a button ("MK" "CA"), which a check box or radio button shows as its mark.
    std::optional<std::u16string> NormalCaption() const;
    void SetNormalCaption(const std::u16string& caption);

    /// A text field's "DV", or a button's default state. Throws Unexpected on a choice field when setting.
    std::optional<std::u16string> DefaultValue() const;
    void SetDefaultValue(const std::u16string& value);

    /// The name of the state that shows the widget on. Setting keeps the ASCII characters, every other one becoming
    /// "?"; it throws InvalidArgument for an empty name or "Off", and Unsupported for a widget that is no check box or
    /// radio button.
    std::string AppearanceStateOn() const;
    void SetAppearanceStateOn(const std::u16string& name);

    /// The style of the widget's default appearance and the field's "DS". Setting needs a font size in points.
    std::shared_ptr<RichTextStyle> GetDefaultStyle() const;
    void SetDefaultStyle(const std::shared_ptr<RichTextStyle>& style);

    // Geometry

    /// The rectangle without the drop-down list of an open combo box; Rect covers the list too.
    PDF::Rect CollapsedRect() const;

    // Text box

    /// 0 while the text is not being edited.
    std::int32_t ContentLength() const;

    /// The top and the bottom of the caret at the offset. With `keepAtLine`, an offset where a line wraps stays at the
    /// end of the earlier line.
    std::pair<Point, Point> GetCaretPosition(std::int32_t offset, bool keepAtLine) const;

    /// One box for each piece of a line that the range covers.
    std::vector<Quadrilateral> GetTextBoxes(std::int32_t offset, std::int32_t length) const;

    /// The offset under the point, on the nearest line or, unless `aproximate`, only on a line's text; `atLineEnd`
    /// tells whether the point lies beyond the line's characters. Nothing when there is none or the lookup fails.
    std::optional<std::int32_t> GetContentOffset(const Point& point, bool aproximate, bool& atLineEnd) const;
    /// The offset under the point on the given line; throws.
    std::int32_t ContentOffset(const Point& point, std::int32_t line, bool& atLineEnd) const;

    /// Lines are numbered over all paragraphs from 0. Throws InvalidArgument past the text or the last line.
    std::int32_t GetLineNumber(std::int32_t offset, bool keepAtLineEnd) const;
    std::int32_t GetLineStart(std::int32_t line) const;
    std::int32_t GetLineLength(std::int32_t line) const;

    /// The start and length of the word or the paragraph at the offset; nothing where there is none.
    std::optional<ContentRange> GetWordBoundaries(std::int32_t offset) const;
    std::optional<ContentRange> GetParagraphBoundaries(std::int32_t offset) const;

    /// Replaces the range with the text, keeping the style around it, and answers the offset after the new text. A
    /// field of one line (not multiline, or a comb) takes each line break as a space, and a field with a MaxLength
    /// keeps what fits it.
    /// Typing runs no script: the field's keystroke script runs once, when the value is committed, with the whole
    /// text as its change. An application that checks each keystroke does so before it calls this.
    std::int32_t Replace(std::int32_t offset, std::int32_t length, const std::u16string& replacement);

    /// Whether the whole text fits: within the MaxLength, and after that replacement within a field that does not
    /// scroll (always for one that scrolls or is a comb); false when the library cannot tell.
    bool CanReplace(std::int32_t offset, std::int32_t length, const std::u16string& replacement) const;

    /// The plain text of the range; a break between paragraphs is a line feed.
    std::u16string Extract(std::int32_t offset, std::int32_t length) const;
    /// The range as rich text in the HTML clipboard format, with a paragraph for each one it touches.
    std::string ExtractClipboardHtml(std::int32_t offset, std::int32_t length) const;

    /// Scrolls the text so that the caret at the offset shows.
    void ScrollToMakeCaretVisible(std::int32_t offset, bool keepAtCurrentLine);

    /// The size of the laid-out text; 0 while it is not being edited.
    double TextBoxContentWidth() const;
    double TextBoxContentHeight() const;

    // List box and combo box

    /// 0 while the widget is not being edited.
    std::int32_t OptionsCount() const;

    /// Whether the combo box shows its drop-down list.
    bool Expanded() const;

    /// The option under the point; -1 where there is none.
    std::int32_t GetOption(const Point& point) const;
    Quadrilateral OptionBox(std::int32_t option) const;

    /// A list box that is not multi-select, and a combo box, keep one selected option.
    void SelectOption(std::int32_t option);
    void DeselectOption(std::int32_t option);
    bool IsOptionSelected(std::int32_t option) const;

    /// The option that the keyboard is on; -1 for none.
    std::int32_t HighlightedOption() const;
    void SetHighlightedOption(std::int32_t option);

    void ScrollToMakeOptionVisible(std::int32_t option);

    /// The first and the last option in sight.
    std::int32_t TopOption() const;
    std::int32_t BottomOption() const;

    // Clicks and actions

    /// What a click does: a check box or radio button toggles, then the widget's scripts are queued. The task completes
    /// once the click's mouse-up scripts have run: canceled when they were stopped, and failed with the reason when
    /// they did not run to their end, such as on a thread without a RunLoop. Throws when the click cannot be queued.
    Task<> Click();

    /// The action that activating the widget runs ("A"); null for none. Setting null removes it.
    std::shared_ptr<PDF::Action> Action() const;
    void SetAction(const std::shared_ptr<PDF::Action>& action);

    /// The action of a trigger of "AA"; null for none.
    std::shared_ptr<PDF::Action> AdditionalAction(WidgetEvent event) const;

    // Colours and appearance

    /// "MK" "BC" and "BG"; nothing without a colour.
    std::optional<Rgb> GetBorderColor() const;
    std::optional<Rgb> GetBackgroundColor() const;
    void SetBorderColor(const Rgb& color);
    void SetBackgroundColor(const Rgb& color);
    void ClearBorderColor();
    void ClearBackgroundColor();

    /// Makes the form XObject of that identifier the widget's only appearance, and writes the widget into the
    /// document at once. The identifier is not checked: it must name a form XObject of this document.
    void SetAppearanceStream(ObjectId id);

    /// The library's side.
    CPdfWidgetAnnotation& Widget() const;
};

}  // namespace PDF
