/*
 * Ties a widget on a page to its form field and keeps its look in step with both. Load reads the
 * widget's own entries and finds the field; checked state, default value, default style and
 * alignment are then read from and written to that field, while colors, rotation and actions live
 * in the widget. Setters that affect the look store the new state first and then bring the live
 * text layout up to date, which EnsureTextLayout creates on demand and ReleaseLayout drops.
 * Methods call each other with the lock held, so the lock has to allow the same thread to take it
 * again.
 */
#include "forms/widget_annotation.h"

#include "forms/button_field.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "layout/variable_text_layout.h"
#include "richtext/style.h"

#include <cmath>

namespace {

using TFieldType = CPdfFormField::TType;
constexpr int32_t kRadio = CPdfFormField::kRadio;
constexpr int32_t kPushbutton = CPdfFormField::kPushbutton;
constexpr int32_t kCombo = CPdfFormField::kCombo;
constexpr int32_t kEdit = CPdfFormField::kEdit;

/// A channel of 0..255 as a component, rounded to four decimals.
double ChannelToComponent(uint32_t channel)
{
    // 128 gives 0.50196, which becomes 5020 / 10000 = 0.502. Adding 0.5 before the floor rounds to
    // the nearest step.
    return std::floor(double(float(channel) / 255.0f) * 10000 + 0.5) / 10000;
}

// The bits above the lower 24 are ignored: 0x804000 becomes 0.502, 0.251 and 0, red first.
TPdfError RgbToComponents(uint32_t rgb, CPdfColorComponents& components)
{
    components.Clear();
    for (const int shift : {16, 8, 0})
        PDF_TRY(components.Add(ChannelToComponent((rgb >> shift) & 0xFF)));
    return TPdfError::None;
}

bool ToRgb(const CPdfColorComponents& components, uint32_t& argb)
{
    // No components means that no color is set, which is reported as false and not as black.
    return !components.IsEmpty() && PdfColorComponentsToRGB(components, argb);
}

}  // namespace

TPdfError PdfCreateWidgetAnnotation(CPdfDocument& document, CPdfObjectIdentifier id, CPdfObjectIdentifier pageId,
                                    CPdfPageModificationsDispatcher* dispatcher,
                                    CPdfAutoReleasePtr<CPdfAnnotation>& result)
{
    // The annotation takes the document's object lock, so its state is guarded together with that
    // of other objects under the same lock.
    return PdfCreate<CPdfWidgetAnnotation>(result, TPdfAnnotationType::Widget, document, id, pageId,
                                           document.ObjectLock(), dispatcher);
}

// Reset and load.

void CPdfWidgetAnnotation::Reset()
{
    CPdfAnnotation::Reset();
    m_field = nullptr;
    m_borderColor.Clear();
    m_backgroundColor.Clear();
    m_rotation = 0;
    m_highlightingMode.Clear();
    // The layout was built from the state being cleared here, so it goes too.
    ReleaseLayout();
    m_action = nullptr;
    m_actionDictionary = nullptr;
    for (CPdfActionPtr& action : m_additionalActions)
        action = nullptr;
    // What only some dictionaries hold goes too, so that a reload to a version without it does not keep it.
    m_caption.Clear();
    m_paperMetadata = nullptr;
    m_defaultAppearance.Clear();
}

TPdfError CPdfWidgetAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    // A widget without an identifier cannot be looked up in the form. A lookup that fails does not
    // fail the load, since a widget can do without a field: the methods that need one answer
    // Unsupported.
    if (CPdfForm* form = Document().Form(); form && !Id().IsNull())
        PdfIgnore(form->GetFieldForWidget(Id(), m_field));

    // A widget that is its field's dictionary has the field's "DA", not one of its own.
    if (!m_field || m_field->Id() != Id()) {
        CPdfByteString appearance;
        // A missing or mistyped `DA` leaves the widget without an appearance string of its own;
        // only a fatal error stops the load.
        const TPdfError error = dictionary.GetValueEx("DA", appearance, resolver);
        PDF_TRY(OnlyFatal(error));
        if (Succeeded(error))
            PDF_TRY(m_defaultAppearance.Set(appearance));
    }
    PDF_TRY(LoadAppearanceCharacteristics(dictionary, resolver));
    if (CPdfName mode; Succeeded(dictionary.GetValueEx("H", mode, resolver)))
        PDF_TRY(m_highlightingMode.Set(mode));

    if (const CPdfDictionary* action = nullptr; Succeeded(dictionary.GetValueEx("A", action, resolver))) {
        // The dictionary is copied before the action is loaded from the entry as stored. An action
        // that cannot be loaded is no error unless it is fatal, and the copied dictionary remains.
        PDF_TRY(action->Clone(m_actionDictionary));
        PDF_TRY(OnlyFatal(Document().LoadAction(*dictionary.Find("A"), TPdfKeepCopy::Yes, m_action)));
    }
    if (const CPdfDictionary* actions = nullptr; Succeeded(dictionary.GetValueEx("AA", actions, resolver)))
        PDF_TRY(LoadAdditionalActions(*actions, resolver));

    if (const CPdfDictionary* metadata = nullptr; Succeeded(dictionary.GetValueEx("PMD", metadata, resolver)))
        PDF_TRY(metadata->Clone(m_paperMetadata));

    // A widget reloaded while it is being edited goes on with a layout of the new version.
    return reload && IsFocused() ? EnsureTextLayout() : TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::LoadAppearanceCharacteristics(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const CPdfDictionary* characteristics = nullptr;
    // `MK` is optional, so without it the colors, rotation and caption stay as they are.
    if (Failed(dictionary.GetValueEx("MK", characteristics, resolver)))
        return TPdfError::None;
    if (const CPdfArray* color = nullptr; Succeeded(characteristics->GetValueEx("BC", color, resolver)))
        PDF_TRY(OnlyFatal(color->GetAllNumbers(m_borderColor, resolver)));
    if (const CPdfArray* color = nullptr; Succeeded(characteristics->GetValueEx("BG", color, resolver)))
        PDF_TRY(OnlyFatal(color->GetAllNumbers(m_backgroundColor, resolver)));
    // Only a whole number is taken, and the bound of 1e9 keeps the conversion to `int32_t` in
    // range. An angle of -90 becomes 270, while 450 stays 450.
    if (double rotation = 0; Succeeded(characteristics->GetValueEx("R", rotation, resolver)) &&
                             rotation == std::trunc(rotation) && std::abs(rotation) < 1e9) {
        // Only a negative angle is brought into range; a larger one stays as the file has it.
        m_rotation = int32_t(rotation);
        while (m_rotation < 0)
            m_rotation += 360;
    }
    const TPdfError caption = characteristics->GetValueEx("CA", m_caption, resolver);
    // A failed read may not leave part of a caption behind.
    if (Failed(caption))
        m_caption.Clear();
    return OnlyFatal(caption);
}

// The field.

CPdfAutoReleasePtr<CPdfFormField> CPdfWidgetAnnotation::GetField() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_field;
}

TPdfError CPdfWidgetAnnotation::SetField(CPdfFormField* field)
{
    const CPdfAutoSyncLock lock(Lock());
    if (m_field.Ptr() == field)
        return TPdfError::None;
    // The layout shows the old field's content, so it is dropped before the field changes.
    ReleaseLayout();
    if (m_field) {
        PDF_TRY(m_field->RemoveWidget(Id()));
        m_field = nullptr;
    }
    // The field lists its widgets by identifier, so a new widget needs one before AddWidget.
    // Passing null for the field only detaches the widget from the old one.
    if (Id().IsNull())
        PDF_TRY(ReserveId());
    m_field = PdfRetain(field);
    if (field)
        PDF_TRY(field->AddWidget(Id()));
    return UpdateFromField(Id());
}

bool CPdfWidgetAnnotation::IsWrittenBySigning() const
{
    const CPdfAutoReleasePtr<CPdfFormField> field = GetField();
    return field && field->Type() == TFieldType::Signature;
}

TPdfError CPdfWidgetAnnotation::RefuseValueBesideXfa() const
{
    const CPdfAutoReleasePtr<CPdfFormField> field = GetField();
    return field ? field->RefuseValueBesideXfa() : TPdfError::None;
}

// A negative kind accepts a field of any type. A missing field is told apart from one of the wrong
// type: Unsupported for the first, Unexpected for the second.
TPdfError CPdfWidgetAnnotation::FieldOfKind(int32_t kind, CPdfAutoReleasePtr<CPdfFormField>& field) const
{
    field = GetField();
    if (!field)
        return TPdfError::Unsupported;
    return kind < 0 || int32_t(field->Type()) == kind ? TPdfError::None : TPdfError::Unexpected;
}

CPdfAutoReleasePtr<CPdfButtonField> CPdfWidgetAnnotation::ButtonField() const
{
    const CPdfAutoReleasePtr<CPdfFormField> field = GetField();
    return field && field->Type() == TFieldType::Button ? PdfRetain(static_cast<CPdfButtonField*>(field.Ptr()))
                                                        : nullptr;
}

bool CPdfWidgetAnnotation::IsButton() const
{
    const auto field = GetField();
    return field && field->Type() == TFieldType::Button;
}

bool CPdfWidgetAnnotation::IsText() const
{
    const auto field = GetField();
    return field && field->Type() == TFieldType::Text;
}

bool CPdfWidgetAnnotation::IsSignature() const
{
    const auto field = GetField();
    return field && field->Type() == TFieldType::Signature;
}

bool CPdfWidgetAnnotation::IsComboBox() const
{
    const auto field = GetField();
    return field && field->Type() == TFieldType::Choice && field->GetFlag(kCombo);
}

bool CPdfWidgetAnnotation::IsEditableComboBox() const
{
    const auto field = GetField();
    return IsComboBox() && field->GetFlag(kEdit);
}

bool CPdfWidgetAnnotation::IsListBox() const
{
    const auto field = GetField();
    return field && field->Type() == TFieldType::Choice && !field->GetFlag(kCombo);
}

bool CPdfWidgetAnnotation::IsCheckBox() const
{
    const auto field = GetField();
    // Both bits have to be clear for a check box. A button with both set is neither a check box
    // nor a radio button, because the comparison in IsRadioButton needs the radio bit alone.
    return IsButton() && field->GetFlags(kRadio | kPushbutton) == 0;
}

bool CPdfWidgetAnnotation::IsRadioButton() const
{
    const auto field = GetField();
    return IsButton() && field->GetFlags(kRadio | kPushbutton) == kRadio;
}

// Check boxes and radio buttons.

bool CPdfWidgetAnnotation::IsChecked() const
{
    bool checked = false;
    return Succeeded(GetIsChecked(checked)) && checked;
}

TPdfError CPdfWidgetAnnotation::GetIsChecked(bool& checked) const
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(int32_t(TFieldType::Button), field));
    CPdfAsciiStringBuffer value;
    // Checked is not stored in the widget: it follows from the field's value being the name of
    // this widget's on state. Widgets of one field with different on names are thus told apart,
    // and those that share a name are checked together.
    PDF_TRY(static_cast<CPdfButtonField&>(*field).GetValue(value));
    CPdfAsciiStringBuffer on;
    PDF_TRY(GetAppearanceStateOn(on));
    checked = value.View() == on.View();
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::SetIsChecked(bool checked)
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(int32_t(TFieldType::Button), field));
    const CPdfAutoSyncLock lock(Lock());
    // The on name is fetched before anything changes, so a failure here leaves the field alone.
    // Unchecking sets the field to "Off", whichever widget's name it holds.
    CPdfAsciiStringBuffer on;
    PDF_TRY(GetAppearanceStateOn(on));
    PDF_TRY(static_cast<CPdfButtonField&>(*field).SetValue(checked ? on.View() : "Off", TPdfNotify::Yes));
    SetStateChangedUnderLock();
    return RecordOnPage();
}

TPdfError CPdfWidgetAnnotation::GetAppearanceStateOn(CPdfAsciiStringBuffer& name) const
{
    const CPdfAutoSyncLock lock(Lock());
    // A name set through SetAppearanceStateOn wins over what the appearance dictionary says.
    if (!m_onState.IsEmpty())
        return name.Set(m_onState);
    CPdfAsciiStringBuffer state;
    PDF_TRY(GetAppearanceState(state));
    const CPdfDictionary* appearance = AppearanceDictionary();
    // The name is the first key of the normal appearance other than "Off": with the keys "Off" and
    // "Choice1" the result is "Choice1". A widget without a current state or an appearance
    // dictionary, or whose `N` is no dictionary, gets "Yes".
    if (!state.IsEmpty() && appearance) {
        CPdfResolver resolver(Document());
        const CPdfDictionary* states = nullptr;
        const TPdfError error = appearance->GetValueEx("N", states, resolver);
        PDF_TRY(OnlyFatal(error));
        if (Succeeded(error))
            for (const auto& [key, value] : *states)
                if (key.View() != "Off")
                    return name.Set(key);
    }
    return name.Set("Yes");
}

TPdfError CPdfWidgetAnnotation::SetAppearanceStateOn(std::string_view name)
{
    const auto field = GetField();
    if (!field || field->Type() != TFieldType::Button || field->GetFlag(kPushbutton))
        return TPdfError::Unsupported;
    // "Off" is the name of the unchecked state, so as an on name it would make the two states
    // indistinguishable.
    if (name.empty() || name == "Off")
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(m_onState.Set(name));
    SetModifiedUnderLock(true);
    CPdfAsciiStringBuffer state;
    PDF_TRY(GetAppearanceState(state));
    // An unchecked widget stays "Off" and only remembers the new name. In another state it moves
    // to the new name at once, since the old one no longer stands for checked.
    return state.View() == "Off" ? TPdfError::None : SetAppearanceState(name);
}

// Appearance characteristics.

TPdfError CPdfWidgetAnnotation::SetColor(CPdfColorComponents& stored, const CPdfColorComponents& components,
                                         bool isBackground)
{
    const CPdfAutoSyncLock lock(Lock());
    // Equal components return early, which spares the widget a modification and the layout an
    // update.
    if (std::ranges::equal(stored, components))
        return TPdfError::None;
    SetModifiedUnderLock(true);
    CPdfColorComponents copy;
    // The copy is completed before the stored color is replaced, so running out of memory leaves
    // the old color in place.
    PDF_TRY(copy.Append(std::span<const double>(components.begin(), components.end())));
    stored = std::move(copy);
    PDF_TRY(EnsureTextLayout());
    // There is no layout for a widget without a field, nor for one that shows no text and has a
    // valid appearance stream. The stored color is then all there is to change.
    if (!m_layout)
        return TPdfError::None;
    uint32_t argb = 0;
    if (!PdfColorComponentsToRGB(stored, argb))
        return TPdfError::InvalidArgument;  // Kept in the widget all the same.
    // The mask leaves the 24 color bits, without the alpha byte of the converted value.
    PDF_TRY(isBackground ? m_layout->SetBackgroundColor(argb & 0xFFFFFF) : m_layout->SetBorderColor(argb & 0xFFFFFF));
    return m_layout->UpdateBorderAndBackground();
}

TPdfError CPdfWidgetAnnotation::ClearColor(CPdfColorComponents& stored, bool isBackground)
{
    const CPdfAutoSyncLock lock(Lock());
    // Clearing a color that is not set does not mark the widget as modified.
    if (stored.IsEmpty())
        return TPdfError::None;
    stored.Clear();
    SetModifiedUnderLock(true);
    PDF_TRY(EnsureTextLayout());
    if (!m_layout)
        return TPdfError::None;
    PDF_TRY(isBackground ? m_layout->ClearBackgroundColor() : m_layout->ClearBorderColor());
    return m_layout->UpdateBorderAndBackground();
}

TPdfError CPdfWidgetAnnotation::SetBackgroundColor(const CPdfColorComponents& components)
{
    // The count of components decides the color space: 1 is gray, 3 is RGB and 4 is CMYK. An empty
    // color is refused here; ClearBackgroundColor removes the color instead.
    const size_t count = components.Size();
    if (count != 1 && count != 3 && count != 4)
        return TPdfError::InvalidArgument;
    return SetColor(m_backgroundColor, components, true);
}

TPdfError CPdfWidgetAnnotation::SetBorderColor(const CPdfColorComponents& components)
{
    return SetColor(m_borderColor, components, false);
}

TPdfError CPdfWidgetAnnotation::SetBackgroundColorRGB(uint32_t rgb)
{
    CPdfColorComponents components;
    PDF_TRY(RgbToComponents(rgb, components));
    return SetBackgroundColor(components);
}

TPdfError CPdfWidgetAnnotation::SetBorderColorRGB(uint32_t rgb)
{
    CPdfColorComponents components;
    PDF_TRY(RgbToComponents(rgb, components));
    return SetBorderColor(components);
}

TPdfError CPdfWidgetAnnotation::GetBackgroundColor(CPdfColorComponents& components) const
{
    const CPdfAutoSyncLock lock(Lock());
    components.Clear();
    return components.Append(std::span<const double>(m_backgroundColor.begin(), m_backgroundColor.end()));
}

TPdfError CPdfWidgetAnnotation::GetBorderColor(CPdfColorComponents& components) const
{
    const CPdfAutoSyncLock lock(Lock());
    components.Clear();
    return components.Append(std::span<const double>(m_borderColor.begin(), m_borderColor.end()));
}

bool CPdfWidgetAnnotation::GetBackgroundColorRGB(uint32_t& argb) const
{
    const CPdfAutoSyncLock lock(Lock());
    return ToRgb(m_backgroundColor, argb);
}

bool CPdfWidgetAnnotation::GetBorderColorRGB(uint32_t& argb) const
{
    const CPdfAutoSyncLock lock(Lock());
    return ToRgb(m_borderColor, argb);
}

TPdfError CPdfWidgetAnnotation::ClearBackgroundColor()
{
    return ClearColor(m_backgroundColor, true);
}

TPdfError CPdfWidgetAnnotation::ClearBorderColor()
{
    return ClearColor(m_borderColor, false);
}

int32_t CPdfWidgetAnnotation::Rotation() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_rotation;
}

TPdfError CPdfWidgetAnnotation::GetHighlightingMode(CPdfAsciiStringBuffer& mode) const
{
    const CPdfAutoSyncLock lock(Lock());
    return mode.Set(m_highlightingMode.View());
}

CPdfRect CPdfWidgetAnnotation::CollapsedRect() const
{
    // The qualified call goes to the base class's rectangle directly, whatever this class makes of
    // Rect.
    return CPdfAnnotation::Rect();
}

// Actions.

CPdfActionPtr CPdfWidgetAnnotation::GetAction() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_action;
}

TPdfError CPdfWidgetAnnotation::SetAction(const CPdfAction* action)
{
    CPdfDictionaryPtr dictionary;
    CPdfActionPtr loaded;
    // Null removes the action. Otherwise the dictionary and the loaded action are both made before
    // the lock is taken and the members replaced, so an action of another document, or one that
    // fails to load, leaves the old one in place.
    if (action) {
        PDF_TRY(action->CheckDocument(Document()));
        PDF_TRY(action->GetDictionary(dictionary));
        PDF_TRY(Document().LoadAction(*dictionary, TPdfKeepCopy::Yes, loaded));
    }
    const CPdfAutoSyncLock lock(Lock());
    m_actionDictionary = std::move(dictionary);
    m_action = std::move(loaded);
    SetModifiedUnderLock(false);
    return TPdfError::None;
}

CPdfAction* CPdfWidgetAnnotation::AdditionalAction(TEvent event) const
{
    // An event outside the range gives null; a negative one does too, as it turns into a very
    // large index.
    const size_t index = size_t(event);
    const CPdfAutoSyncLock lock(Lock());
    return index < kEventCount ? m_additionalActions[index].Ptr() : nullptr;
}

// Default style, value and alignment.

TPdfError CPdfWidgetAnnotation::GetDefaultStyle(CPdfRichTextStyle& style) const
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(-1, field));
    // The field's style is optional: if it cannot be read, null is passed on and the style comes
    // from the default appearance without it. A fatal error still ends the call.
    CPdfRichTextStyle fieldStyle;
    const TPdfError error = field->GetDefaultStyle(fieldStyle);
    PDF_TRY(OnlyFatal(error));
    CPdfAutoReleasePtr<CPdfContentStreamElement> appearance;
    PDF_TRY(ParseDefaultAppearance(appearance));
    return CPdfVariableTextLayout::GetDefaultStyle(Document(), appearance, Succeeded(error) ? &fieldStyle : nullptr,
                                                   style);
}

TPdfError CPdfWidgetAnnotation::SetDefaultStyle(const CPdfRichTextStyle& style)
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(-1, field));
    PDF_TRY(field->SetDefaultStyle(style));
    // The style is read back from the field, so that the layout gets what the field holds now and
    // not what the caller passed.
    CPdfRichTextStyle stored;
    PDF_TRY(field->GetDefaultStyle(stored));
    const CPdfAutoSyncLock lock(Lock());
    // The field has the new style already, so the appearance is marked stale before the checks
    // below, which can still return an error.
    InvalidateAppearance();
    PDF_TRY(EnsureTextLayout());
    const auto size = stored.GetFontSize();
    if (!size)
        return TPdfError::Unexpected;
    // The size is used as a number of points, so another unit is refused. The field keeps the new
    // style even then.
    if (size->unit != CPdfRichTextStyle::Unit::Pt)
        return TPdfError::NotImplemented;
    // A size of 0 or less asks for a size fitted to the widget. This is set after
    // EnsureTextLayout, which writes the same member when it creates a layout.
    m_autoFontSize = size->value <= 0;
    if (!m_layout)
        return TPdfError::None;
    PDF_TRY(m_layout->SetDefaultStyle(stored));
    PDF_TRY(ApplyCombCellWidth());
    if (m_autoFontSize)
        return ApplyAutoFontSize();
    // A list box keeps its top option in place when the style changes, while other fields scroll
    // to show the caret.
    if (IsListBox())
        return m_layout->ScrollToMakeOptionVisible(m_layout->TopOption());
    return m_layout->ScrollToMakeCaretVisible(0, false);
}

TPdfError CPdfWidgetAnnotation::GetDefaultValue(CPdfStringBuffer& value) const
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(-1, field));
    // The output is cleared first, so a field without a default answers success with an empty
    // text. Choice and signature fields answer Unexpected.
    value.Clear();
    switch (field->Type()) {
    case TFieldType::Text: return AllowMissing(static_cast<CPdfTextFormField&>(*field).GetDefaultValue(value));
    case TFieldType::Button: {
        CPdfAsciiStringBuffer state;
        PDF_TRY(AllowMissing(static_cast<CPdfButtonField&>(*field).GetDefaultValue(state)));
        return value.SetPdfTextString(state);
    }
    default: return TPdfError::Unexpected;
    }
}

TPdfError CPdfWidgetAnnotation::SetDefaultValue(std::u16string_view value)
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(-1, field));
    if (field->Type() == TFieldType::Text) {
        PDF_TRY(static_cast<CPdfTextFormField&>(*field).SetDefaultValue(value));
    } else if (field->Type() == TFieldType::Button) {
        CPdfAsciiStringBuffer state;
        // A button's default is a state name in ASCII, so each other UTF-16 unit becomes a
        // question mark; a character of two units becomes two of them.
        for (const char16_t unit : value)
            PDF_TRY(state.AppendChar(unit < 128 ? char(unit) : '?'));
        PDF_TRY(static_cast<CPdfButtonField&>(*field).SetDefaultValue(state.View()));
    } else {
        return TPdfError::Unexpected;
    }
    PDF_TRY(field->SetModified());
    return RecordOnPage();
}

int32_t CPdfWidgetAnnotation::TextAlignment() const
{
    const auto field = GetField();
    // Without a field the returned number is the error code Unsupported and not an alignment, so a
    // caller has to tell the two apart.
    return field ? field->TextAlignment() : int32_t(TPdfError::Unsupported);
}

TPdfError CPdfWidgetAnnotation::SetTextAlignment(int32_t alignment)
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOfKind(-1, field));
    // The range is checked before the field is touched, and it makes the cast to `TAlign` below
    // valid.
    if (alignment < 0 || alignment > 2)
        return TPdfError::InvalidArgument;
    PDF_TRY(field->SetTextAlignment(alignment));
    const CPdfAutoSyncLock lock(Lock());
    InvalidateAppearance();
    PDF_TRY(EnsureTextLayout());
    if (!m_layout)
        return TPdfError::None;
    CPdfVariableTextBlock* text = m_layout->TextBlock();
    if (!text)
        return TPdfError::Unexpected;
    CPdfRichTextStyle style;
    // The layout's own default style is copied and only its alignment replaced, so the font and
    // size that the layout uses now are kept.
    PDF_TRY(style.Set(text->DefaultStyle()));
    PDF_TRY(style.SetTextAlign(CPdfRichTextStyle::TAlign(alignment)));
    return m_layout->SetDefaultStyle(style);
}

// The live layout.

TPdfError CPdfWidgetAnnotation::EnsureTextLayout()
{
    const CPdfAutoSyncLock lock(Lock());
    // An existing layout is kept, so callers may ask for one before each change at no cost.
    // Without a field of a known type, success comes with a null `m_layout`, which callers have to
    // check.
    if (m_layout || !m_field || m_field->Type() == TFieldType::Unknown)
        return TPdfError::None;
    // Text and choice fields get a layout even when their appearance stream is valid. Other types
    // get one only when there is no valid stream to show.
    const bool showsText = m_field->Type() == TFieldType::Text || m_field->Type() == TFieldType::Choice;
    if (!showsText && HasValidAppearanceStream())
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfVariableTextLayout> layout;
    PDF_TRY(CreateLayout(layout, &m_autoFontSize));
    // The selection is gathered in a local set and stored together with the layout, so a failure
    // on the way leaves both members as they were.
    CPdfSet<uint64_t> selected;
    for (const uint64_t option : layout->SelectedOptions())
        PDF_TRY(selected.Insert(option));
    m_selectedOptions = std::move(selected);
    m_layout = std::move(layout);
    return TPdfError::None;
}

void CPdfWidgetAnnotation::ReleaseLayout()
{
    // The next EnsureTextLayout builds a new layout from the widget's state at that time.
    m_layout = nullptr;
}

TPdfError CPdfWidgetAnnotation::RecordOnPage()
{
    CPdfPageModificationsDispatcher* dispatcher = Dispatcher();
    // A widget without a dispatcher has nobody to report to, which counts as success.
    return dispatcher ? dispatcher->OnAnnotationModified(*this, CPdfPageModificationsDispatcher::TDelivery::Immediate)
                      : TPdfError::None;
}
