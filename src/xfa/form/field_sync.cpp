// Copying values between XFA fields and the AcroForm fields that show them. The AcroForm value of a text field
// holds the edit form of the value (through the ui's picture), and its widgets show the display form (through the
// format's picture). Check boxes name their off value by the second item; the first item is never consulted.

#include "forms/button_field.h"
#include "forms/choice_field.h"
#include "forms/text_field.h"
#include "xfa/form/content.h"
#include "xfa/form/field.h"
#include "xfa/model/xfa.h"
#include "xfa/picture/picture_clause.h"

namespace xfa::form {

namespace {

/// The text of an integer or text item; false for an item of another kind.
bool ItemText(const Object* item, CPdfAsciiStringBuffer& text, TPdfError& error)
{
    if (!item)
        return false;
    if (item->IsKindOf(Integer::ClassName)) {
        // A failed write still returns true here. The return value tells only whether the kind
        // fits, and the failure travels in error, so a caller has to check both, first the kind
        // and then the error.
        error = static_cast<const Integer*>(item)->Text(text);
        return true;
    }
    if (item->IsKindOf(xfa::Text::ClassName)) {
        error = text.Set(static_cast<const xfa::Text*>(item)->Text());
        return true;
    }
    return false;
}

TPdfError ToUtf16(std::string_view text, CPdfStringBuffer& units)
{
    return units.SetUtf8String(text);
}

}  // namespace

// Decides whether there is a text to push. A bound data value gives one, and so does a field with
// neither bound data nor bind items, whose own value then stands. A field whose bound data is not
// a single value, such as a group, has none, and neither has one with bind items but no bound
// value. PushButton and PushText then leave the AcroForm value as it is.
bool Field::HasSourceText() const
{
    return BoundValue() || (!m_boundData && m_bindItems.IsEmpty());
}

// The bound data value wins over the field's own value, which is read only when BoundValue() is
// null. Call HasSourceText() first: this method does not itself tell a field without a source from
// one whose text is empty.
TPdfError Field::SourceText(CPdfAsciiStringBuffer& text) const
{
    if (const data::DataValue* value = BoundValue())
        return text.Set(value->Value());
    text.Clear();
    return ValueText(text);
}

// Returns the first list whose save mark equals the argument. Failing that it falls back to the
// last list, whatever its mark, and gives null only when the field has no list. A field with one
// unmarked list therefore gets that list for both true and false, so a caller that needs the mark
// itself must test Save() again, as PullChoice does.
Items* Field::FindItems(bool save) const
{
    Items* last = nullptr;
    for (const auto& child : Nodes()) {
        if (!child->IsKindOf(Items::ClassName))
            continue;
        last = static_cast<Items*>(child.Ptr());
        if (last->Save() == save)
            return last;
    }
    return last;
}

// A null picture node is no error: the clause stays null, and callers take that to mean that the
// text is used unformatted.
TPdfError Field::PictureOf(const Node* picture, CPdfAutoReleasePtr<pc::PictureClause>& result) const
{
    result = nullptr;
    if (!picture)
        return TPdfError::None;
    // The locale set comes from the interpreter of the document root, so pictures follow the same
    // locales as its scripts. A field outside such a tree, or an interpreter without a set, gets a
    // newly created one. The cast is needed because this method is const and Interpreter() is
    // called on a mutable root.
    const Xfa* root = PdfRootOf(*this);
    CPdfAutoReleasePtr<locale::LocaleSet> localeSet =
        PdfRetain(root ? const_cast<Xfa*>(root)->Interpreter().GetLocaleSet() : nullptr);
    if (!localeSet)
        PDF_TRY(locale::LocaleSet::Create(nullptr, localeSet));
    return pc::PictureClause::Create(picture->Text(), localeSet, result);
}

// Builds a default picture for a field edited through a DateTimeEdit. The content of the value
// picks the prefix: with the style "short", a Date gives "date.short{}", a Time gives
// "time.short{}", and other or missing content gives "datetime.short{}". Other fields get a null
// clause and no error.
TPdfError Field::DateTimePicture(std::string_view style, CPdfAutoReleasePtr<pc::PictureClause>& result) const
{
    result = nullptr;
    const Node* ui = UiChild();
    const Node* value = ValueChild();
    if (!ui || !value || !ui->FindChildOfKind(DateTimeEdit::ClassName))
        return TPdfError::None;
    const Tree* content = value->OneOfChild();
    const std::string_view prefix = content && content->GetClassName() == Date::ClassName   ? "date."
                                    : content && content->GetClassName() == Time::ClassName ? "time."
                                                                                            : "datetime.";
    CPdfAsciiStringBuffer picture;
    PDF_TRY(picture.Set(prefix));
    PDF_TRY(picture.Append(style));
    PDF_TRY(picture.Append("{}"));
    CPdfAutoReleasePtr<locale::LocaleSet> localeSet;
    PDF_TRY(locale::LocaleSet::Create(nullptr, localeSet));
    return pc::PictureClause::Create(picture, localeSet, result);
}

// A picture under the ui takes precedence, and the short date and time style is only the fallback.
// PushText formats with this clause and PullText parses with it, so both directions must keep
// getting it from here.
TPdfError Field::EditPicture(CPdfAutoReleasePtr<pc::PictureClause>& picture) const
{
    const Node* ui = UiChild();
    if (ui && ui->PictureChild())
        return PictureOf(ui->PictureChild(), picture);
    return DateTimePicture("short", picture);
}

TPdfError Field::DisplayPicture(CPdfAutoReleasePtr<pc::PictureClause>& picture) const
{
    // A format element settles the matter even when it holds no picture. The clause is then null
    // and the medium style is not tried, so a date field with an empty format shows its raw text.
    if (const Node* format = FindChildOfKind(Format::ClassName))
        return PictureOf(format->PictureChild(), picture);
    picture = nullptr;
    return UiChild() ? DateTimePicture("medium", picture) : TPdfError::None;
}

// Refreshes m_formattedValue only and leaves the field's value untouched. The text passed in must
// be the canonical one, because the display picture formats from that form. Without a clause, or
// when formatting fails, the text is shown as it stands, and an empty text stays empty instead of
// going through the picture.
TPdfError Field::Reformat(std::string_view text)
{
    CPdfAutoReleasePtr<pc::PictureClause> display;
    PDF_TRY(DisplayPicture(display));
    CPdfAsciiStringBuffer formatted;
    if (!text.empty() && display && Succeeded(display->Format(text, formatted)))
        return m_formattedValue.Set(formatted);
    return m_formattedValue.Set(text);
}

TPdfError Field::UpdateFormField(CPdfFormField& field)
{
    // The scope is a named local so that it lasts until the chosen push returns; an unnamed
    // temporary would end at the semicolon. The push and pull methods cast the field without
    // checking it, so this switch on Type(), and the one in UpdateFromFormField, must send them
    // only fields of the fitting type.
    const CPdfXfaWriteScope writing;
    switch (field.Type()) {
    case CPdfFormField::TType::Button: return PushButton(field);
    case CPdfFormField::TType::Text: return PushText(field);
    case CPdfFormField::TType::Choice: return PushChoice(field);
    default: return TPdfError::NotImplemented;
    }
}

TPdfError Field::UpdateFromFormField(CPdfFormField& field)
{
    switch (field.Type()) {
    case CPdfFormField::TType::Button: return PullButton(field);
    case CPdfFormField::TType::Text: return PullText(field);
    case CPdfFormField::TType::Choice: return PullChoice(field);
    default: return TPdfError::NotImplemented;
    }
}

// Turns the source text into a button state. With the items "1" and "0", the text "0" equals the
// second item and becomes "Off", while "1" is set as the state unchanged. With a single item there
// is no off value to compare, so the text passes through as it is. Pushbuttons carry no value and
// are left alone.
TPdfError Field::PushButton(CPdfFormField& field)
{
    if (field.GetFlag(CPdfFormField::kPushbutton) || !HasSourceText())
        return TPdfError::None;
    CPdfAsciiStringBuffer state;
    PDF_TRY(SourceText(state));
    const Items* items = FindItems(false);
    if (!items)
        return TPdfError::Unexpected;
    if (items->Nodes().Length() >= 2) {
        CPdfAsciiStringBuffer off;
        TPdfError error = TPdfError::None;
        // A second item that is neither text nor integer leaves the off value unknown, so nothing
        // is pushed. The error is looked at only after this test, since it has a meaning only for
        // an item of a known kind.
        if (!ItemText(items->Nodes().Item(1), off, error))
            return TPdfError::None;
        PDF_TRY(error);
        if (state == off)
            PDF_TRY(state.Set("Off"));
    }
    return static_cast<CPdfButtonField&>(field).SetValue(state.View(), TPdfNotify::Yes);
}

// The reverse of PushButton: "Off" is turned back into the text of the second item, so with the
// items "1" and "0" an unchecked box commits "0". Without a second item the committed text is
// empty. Any other state is committed unchanged.
TPdfError Field::PullButton(CPdfFormField& field)
{
    CPdfAsciiStringBuffer state;
    PDF_TRY(static_cast<CPdfButtonField&>(field).GetValue(state));
    CPdfAsciiStringBuffer text;
    if (state == std::string_view("Off")) {
        const Items* items = FindItems(false);
        if (items && items->Nodes().Length() >= 2) {
            TPdfError error = TPdfError::None;
            if (!ItemText(items->Nodes().Item(1), text, error))
                return TPdfError::None;
            PDF_TRY(error);
        }
    } else {
        PDF_TRY(text.Set(state));
    }
    fc::Value value;
    PDF_TRY(value.Set(text.View()));
    return Commit(value);
}

TPdfError Field::PushText(CPdfFormField& field)
{
    const bool rich = IsRich();
    // The flag is set or cleared before the early return, so that the AcroForm field follows
    // IsRich() even when no text is pushed.
    PDF_TRY(field.SetFlags(CPdfFormField::kRichText, rich ? CPdfFormField::kRichText : 0));
    if (!HasSourceText() || rich)
        return TPdfError::None;
    CPdfAsciiStringBuffer text;
    PDF_TRY(SourceText(text));
    // A script, a calculation or another field may have changed the value since the display text was made.
    PDF_TRY(Reformat(text));
    // From here on text may be replaced by its edit form. Reformat had to run before this, because
    // the display picture needs the canonical text and not one already shaped by the edit picture.
    // If the edit picture fails, the canonical text itself is pushed.
    if (UiChild()) {
        CPdfAutoReleasePtr<pc::PictureClause> edit;
        PDF_TRY(EditPicture(edit));
        CPdfAsciiStringBuffer edited;
        if (edit && Succeeded(edit->Format(text, edited)))
            PDF_TRY(text.Set(edited));
    }
    CPdfStringBuffer units;
    PDF_TRY(ToUtf16(text, units));
    PDF_TRY(static_cast<CPdfTextFormField&>(field).SetValue(units));
    PDF_TRY(ToUtf16(m_formattedValue, units));
    return field.SetFormattedValue(units, CPdfFormField::kAllWidgets);
}

TPdfError Field::PullText(CPdfFormField& field)
{
    CPdfStringBuffer units;
    PDF_TRY(static_cast<CPdfTextFormField&>(field).GetValue(units));
    CPdfAsciiStringBuffer typed;
    PDF_TRY(ConvertToUTF8(units, typed));
    CPdfAsciiStringBuffer canonical;
    // The canonical text starts as a copy of what was typed, so input that the edit picture cannot
    // parse is still committed as typed and not lost.
    PDF_TRY(canonical.Set(typed));
    if (UiChild()) {
        CPdfAutoReleasePtr<pc::PictureClause> edit;
        PDF_TRY(EditPicture(edit));
        CPdfAsciiStringBuffer parsed;
        if (edit && Succeeded(edit->Parse(typed, parsed)))
            PDF_TRY(canonical.Set(parsed));
    }
    fc::Value value;
    PDF_TRY(value.Set(canonical.View()));
    PDF_TRY(Commit(value));
    PDF_TRY(Reformat(canonical));
    return typed.IsEmpty() ? TPdfError::None : Commit(value);
}

TPdfError Field::PushChoice(CPdfFormField& field)
{
    auto& choice = static_cast<CPdfChoiceField&>(field);
    const Node* bindItems = nullptr;
    // Only the first BindItems child is used; the loop stops there.
    for (const auto& child : Nodes()) {
        if (child->IsKindOf(BindItems::ClassName)) {
            bindItems = static_cast<const Node*>(child.Ptr());
            break;
        }
    }
    if (bindItems) {
        CPdfAsciiStringBuffer labelRef, valueRef;
        PDF_TRY(bindItems->GetAttribute("labelRef", labelRef));
        PDF_TRY(bindItems->GetAttribute("valueRef", valueRef));
        CPdfStringArray<char16_t> labels, values;
        CPdfStringBuffer units;
        for (const auto& item : m_bindItems) {
            // Labels and values are metadata entries of each bound item, told apart by name. If
            // labelRef and valueRef name the same entry, the first branch takes it and values
            // stays empty; the pairing below then uses each label as its own value.
            for (const auto& child : item->Nodes()) {
                if (!child->IsKindOf(data::DataValue::ClassName))
                    continue;
                const auto& entry = static_cast<const data::DataValue&>(*child);
                if (!entry.IsMetaData())
                    continue;
                PDF_TRY(ToUtf16(entry.Value(), units));
                if (entry.Name() == labelRef.View())
                    PDF_TRY(labels.Add(units));
                else if (entry.Name() == valueRef.View())
                    PDF_TRY(values.Add(units));
            }
        }
        // Options are rewritten only when something differs. A different count sets the flag at
        // once, which also keeps the loop from asking the choice field for an option index it does
        // not have. With three labels and two options, for example, no option is read and the
        // whole list is replaced.
        bool differ = labels.Size() != choice.OptionCount();
        CPdfVector<std::u16string_view> displayTexts, exportValues;
        CPdfStringBuffer display, exported;
        for (size_t i = 0; i < labels.Size(); ++i) {
            const std::u16string_view label = labels[i];
            const std::u16string_view value = i < values.Size() ? values[i] : label;
            PDF_TRY(displayTexts.Add(label));
            PDF_TRY(exportValues.Add(value));
            if (!differ) {
                PDF_TRY(choice.GetOptionDisplayText(i, display));
                PDF_TRY(choice.GetOptionValue(i, exported));
                differ = display.View() != label || exported.View() != value;
            }
        }
        if (differ)
            PDF_TRY(choice.SetOptions(displayTexts, exportValues));
    }

    CPdfChoiceField::TSelection selection;
    CPdfStringBuffer units;
    if (field.GetFlag(CPdfFormField::kMultiSelect)) {
        // In a multiple selection each data value of the bound group is one selected option.
        // Values that match no option are skipped, and a group without matches clears the
        // selection. Without a group the present selection stays.
        const data::DataGroup* group = BoundGroup();
        if (!group)
            return TPdfError::None;
        for (const auto& child : group->Nodes()) {
            if (!child->IsKindOf(data::DataValue::ClassName))
                continue;
            PDF_TRY(ToUtf16(static_cast<const data::DataValue&>(*child).Value(), units));
            size_t index = 0;
            if (choice.FindOption(units, index))
                PDF_TRY(selection.Insert(index));
        }
        return choice.SetSelectedIndices(selection);
    }
    CPdfAsciiStringBuffer text;
    // A field with m_savedState set shows its own value even when it is bound, which is why
    // SourceText is not used here: that would put the data first.
    if (m_savedState || (!m_boundData && m_bindItems.IsEmpty()))
        PDF_TRY(ValueText(text));
    else if (const data::DataValue* value = BoundValue())
        PDF_TRY(text.Set(value->Value()));
    else
        return TPdfError::None;
    PDF_TRY(ToUtf16(text, units));
    size_t index = 0;
    // A text that matches no option is kept only by an editable choice, as its free value.
    // Elsewhere the selection is still empty at the end, and setting it deselects everything.
    if (choice.FindOption(units, index)) {
        PDF_TRY(selection.Insert(index));
        return choice.SetSelectedIndices(selection);
    }
    if (field.GetFlag(CPdfFormField::kEdit))
        return choice.SetValue(units);
    return choice.SetSelectedIndices(selection);
}

TPdfError Field::PullChoice(CPdfFormField& field)
{
    auto& choice = static_cast<CPdfChoiceField&>(field);
    CPdfChoiceField::TSelection selection;
    PDF_TRY(choice.GetSelectedIndices(selection));
    CPdfStringBuffer units;
    if (field.GetFlag(CPdfFormField::kMultiSelect)) {
        CPdfStringBuffer lines;
        // The export values of all selected options are committed as one text, one per line:
        // choosing "A" and "C" gives "A", a line break and "C". With nothing selected an empty
        // text is committed.
        for (const size_t index : selection) {
            PDF_TRY(choice.GetOptionValue(index, units));
            if (!lines.IsEmpty())
                PDF_TRY(lines.Append(u"\n"));
            PDF_TRY(lines.Append(units));
        }
        fc::Value value;
        PDF_TRY(value.Set(lines.View()));
        return Commit(value);
    }
    if (selection.Size() != 1 || Nodes().Length() <= 1)
        return TPdfError::None;
    // The list marked save holds the saved values; a field's one list is both what is shown and what is saved.
    const Items* items = FindItems(true);
    // FindItems(true) may have fallen back to a list without the save mark. Counting the lists
    // tells whether that one is the field's only list. With two lists and no mark it is unclear
    // which one holds the saved values, so nothing is committed.
    size_t lists = 0;
    for (const auto& child : Nodes())
        lists += child->IsKindOf(Items::ClassName) ? 1 : 0;
    if (!items || !(items->Save() || lists == 1))
        return TPdfError::None;
    size_t position = *selection.begin();
    for (const auto& item : items->Nodes()) {
        // The position counts text items only, because the kind is tested before the decrement.
        // For position 1 in a list of text "A", an integer and text "B", "A" lowers it to 0, the
        // integer is passed over without counting, and "B" is committed.
        if (!item->IsKindOf(xfa::Text::ClassName) || position-- != 0)
            continue;
        fc::Value value;
        PDF_TRY(value.Set(static_cast<const xfa::Text&>(*item).Text()));
        return Commit(value);
    }
    return TPdfError::None;
}

// Moves a radio group to the button named by the bound data, but only when another button is
// already on. The kind is checked first because the cast below is not.
TPdfError ExclGroup::UpdateFormField(CPdfFormField& field)
{
    if (field.Type() != CPdfFormField::TType::Button || !field.GetFlag(CPdfFormField::kRadio))
        return TPdfError::Unexpected;
    if (!m_boundData)
        return TPdfError::None;
    auto& button = static_cast<CPdfButtonField&>(field);
    CPdfAsciiStringBuffer state;
    PDF_TRY(button.GetValue(state));
    // A radio group that is off stays off.
    if (state.View() == m_boundData->Value() || state == std::string_view("Off"))
        return TPdfError::None;
    // The scope opens only here because nothing before this point writes to the field.
    const CPdfXfaWriteScope writing;
    return button.SetValue(m_boundData->Value(), TPdfNotify::Yes);
}

// The state is handed to SetValue as it is, "Off" included; unlike PullButton, no item list
// translates it.
TPdfError ExclGroup::UpdateFromFormField(CPdfFormField& field)
{
    if (field.Type() != CPdfFormField::TType::Button || !field.GetFlag(CPdfFormField::kRadio))
        return TPdfError::Unexpected;
    CPdfAsciiStringBuffer state;
    PDF_TRY(static_cast<CPdfButtonField&>(field).GetValue(state));
    fc::Value value;
    PDF_TRY(value.Set(state.View()));
    return SetValue(value);
}

}  // namespace xfa::form
