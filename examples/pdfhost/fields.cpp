/*
 * Lists a document's form fields with their values, and fills fields from NAME=VALUE assignments.
 * ListFields prints one line for each terminal field, with the kind and value that Describe finds.
 * Fill passes the assignments in order to SetField, which finds the field by its full name and
 * goes by its type: text is set directly, while buttons and choices are changed through their
 * widgets. The copy is saved once, after the last assignment, so one that throws leaves nothing
 * saved.
 */
#include "commands.h"

#include <pdf/page.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace {

/// Line feeds, returns, tabs and backslashes escaped, so that one field stays on one line of three columns; other
/// control characters become spaces.
std::string Escaped(std::u16string_view text)
{
    std::u16string escaped;
    for (const char16_t unit : text) {
        switch (unit) {
        case u'\n': escaped += u"\\n"; break;
        case u'\r': escaped += u"\\r"; break;
        case u'\t': escaped += u"\\t"; break;
        // Doubling the backslash keeps the escapes unambiguous: a typed backslash and n print as
        // \\n, a real line feed as \n.
        case u'\\': escaped += u"\\\\"; break;
        default: escaped += unit < u' ' || (unit >= u'\x7F' && unit <= u'\x9F') ? u' ' : unit;
        }
    }
    return PDF::ToUtf8(escaped);
}

std::u16string FromBytes(const std::optional<std::string>& bytes)
{
    return bytes ? std::u16string(bytes->begin(), bytes->end()) : u"";
}

/// The kind and the value as the listing shows them.
std::pair<const char*, std::u16string> Describe(const PDF::FormField& field)
{
    if (const auto* text = dynamic_cast<const PDF::TextFormField*>(&field))
        return {"text", text->Value().value_or(u"")};
    if (const auto* button = dynamic_cast<const PDF::ButtonFormField*>(&field)) {
        // Asked before the radio test, since a push button has no value to read.
        if (button->IsPushButton())
            return {"pushbutton", u""};
        return {button->IsRadioButton() ? "radio" : "checkbox", FromBytes(button->Value())};
    }
    if (const auto* choice = dynamic_cast<const PDF::ChoiceFormField*>(&field)) {
        // The separator must stay the one that OptionsNamed splits at, so that a listed selection
        // such as "Red, Blue" can be given back to Fill.
        std::u16string joined;
        for (const std::u16string& value : choice->Values())
            joined += (joined.empty() ? u"" : u", ") + value;
        return {choice->IsCombo() ? "combo" : "list", joined};
    }
    if (dynamic_cast<const PDF::SignatureFormField*>(&field))
        return {"signature", u""};
    return {"unknown", u""};
}

// Throws instead of returning null, so both commands use the result unchecked.
std::shared_ptr<PDF::Form> FormOf(PDF::Document& document)
{
    const auto form = document.Form();
    if (!form)
        throw std::runtime_error("the document has no form to read");
    return form;
}

/// Turns on the widget whose on-state is the value, or every widget off for "Off".
void SetButton(const std::shared_ptr<PDF::Document>& document, const PDF::ButtonFormField& button,
               const std::string& value)
{
    if (button.IsPushButton())
        throw std::invalid_argument(PDF::ToUtf8(button.FullName()) + " is a push button, which has no value");
    const std::vector<PDF::ObjectId> widgets = button.WidgetIds();
    const std::vector<std::string> states = button.GetWidgetAppearancesStateOn();
    bool found = false;
    // Widgets and on-states are paired by index, and the shorter list bounds the loop. With states
    // A and B, the value "B" skips the first widget, turns on the second and stops; "Off" goes
    // through both.
    for (size_t i = 0; i < widgets.size() && i < states.size(); ++i) {
        const bool on = states[i] == value;
        if (!on && value != "Off")
            continue;
        const auto widget =
            std::dynamic_pointer_cast<PDF::WidgetAnnotation>(PDF::Annotation::Create(document, widgets[i]));
        if (!widget)
            continue;
        // For "Off", a widget that is already off is not touched, though it still counts as found.
        if (on || widget->IsChecked())
            widget->SetIsChecked(on);
        found = true;
        if (on)
            break;
    }
    // "Off" is accepted even where no widget was there to turn off.
    if (!found && value != "Off")
        throw std::invalid_argument(PDF::ToUtf8(button.FullName()) + " has no state " + value);
}

/// The option that the text names: the first whose value it is, else the first that shows it.
std::optional<std::int32_t> OptionNamed(const std::vector<PDF::ChoiceFormField::Option>& options,
                                        std::u16string_view text)
{
    // The member is the outer loop, so every value is tried before any displayed text. If option 0
    // shows "B" and option 1 has the value "B", the text "B" gives 1.
    for (const auto member : {&PDF::ChoiceFormField::Option::value, &PDF::ChoiceFormField::Option::displayText})
        for (size_t i = 0; i < options.size(); ++i)
            if (options[i].*member == text)
                return std::int32_t(i);
    return std::nullopt;
}

/// The options that the value names: one, or for a list of several selections the names that the listing prints,
/// ", " between them. None for the empty value, and for a text that an editable combo box takes as typed.
std::vector<std::int32_t> OptionsNamed(const PDF::ChoiceFormField& choice, std::u16string_view text)
{
    const std::vector<PDF::ChoiceFormField::Option> options = choice.Options();
    if (text.empty())
        return {};
    // The whole text is tried before it is split, so that an option whose own name holds ", " can
    // still be chosen.
    if (const auto whole = OptionNamed(options, text))
        return {*whole};
    std::vector<std::int32_t> named;
    // For "Red, Blue", start goes 0, 5, 11: the first name ends at 3, the second at the text's
    // end, 9, and 11 ends the loop. A text that ends in ", " is also asked for an empty last name.
    for (size_t start = 0; choice.IsMultiSelect() && start <= text.size();) {
        const size_t end = std::min(text.find(u", ", start), text.size());
        const auto option = OptionNamed(options, text.substr(start, end - start));
        if (!option) {
            // One unknown name drops those already found, so a selection is never applied in part.
            named.clear();
            break;
        }
        named.push_back(*option);
        start = end + 2;
    }
    // An empty result for a nonempty text gets past here only if the field is editable; SetChoice
    // then types the text.
    if (named.empty() && !choice.IsEditable())
        throw std::invalid_argument(PDF::ToUtf8(choice.FullName()) + " has no option " + PDF::ToUtf8(text));
    return named;
}

/// The widget as a page hands it out, which lets it take the focus: the page that it names, else the first that lists
/// it. Null where no page does.
std::shared_ptr<PDF::WidgetAnnotation> WidgetOfPage(const std::shared_ptr<PDF::Document>& document, PDF::ObjectId id)
{
    // Searches one page's annotations for the id; null also when the annotation found is no
    // widget.
    const auto listed = [&](PDF::ObjectId pageId) -> std::shared_ptr<PDF::WidgetAnnotation> {
        for (const auto& annotation : PDF::Page::Open(document, pageId)->Annotations())
            if (annotation->Id() == id)
                return std::dynamic_pointer_cast<PDF::WidgetAnnotation>(annotation);
        return nullptr;
    };
    // The page that the widget names is tried first, if it belongs to the document, which spares
    // opening the others. If that page does not list the widget, the scan below still runs.
    if (const PDF::ObjectId named = PDF::Annotation::Create(document, id)->PageId();
        named.IsValid() && document->TryGetPageNumber(named))
        if (auto widget = listed(named))
            return widget;
    for (std::int32_t page = 0; page < document->PageCount(); ++page)
        if (auto widget = listed(document->GetPageId(page)))
            return widget;
    return nullptr;
}

/// Selects the options through the field's first widget, as a user does, and commits them by taking the focus away.
void SetChoice(const std::shared_ptr<PDF::Document>& document, const PDF::ChoiceFormField& choice,
               const std::string& value)
{
    const std::u16string text = PDF::FromUtf8(value);
    const std::vector<std::int32_t> named = OptionsNamed(choice, text);
    const std::vector<PDF::ObjectId> widgets = choice.WidgetIds();
    const auto widget = widgets.empty() ? nullptr : WidgetOfPage(document, widgets.front());
    if (!widget)
        throw std::invalid_argument(PDF::ToUtf8(choice.FullName()) + " has no widget on a page to choose through");
    widget->Focus();
    // Clears what is selected but not named; options both selected and named are left alone. An
    // empty value names none, so this clears the whole selection. The widget's option indices are
    // taken to be those of the field's option list.
    for (std::int32_t i = 0; i < widget->OptionsCount(); ++i)
        if (widget->IsOptionSelected(i) && std::ranges::find(named, i) == named.end())
            widget->DeselectOption(i);
    for (const std::int32_t option : named)
        widget->SelectOption(option);
    // Reached with text that matches no option, or with an empty value, which empties the box.
    if (named.empty() && choice.IsEditable())
        widget->Replace(0, widget->ContentLength(), text);
    document->ClearFocus();
    // Read back after the focus is gone: a nonempty text must have left the field some value, and
    // an empty one none.
    if (choice.Values().empty() != text.empty())
        throw std::runtime_error(PDF::ToUtf8(choice.FullName()) + " did not take the value " + value);
}

void SetField(const std::shared_ptr<PDF::Document>& document, PDF::Form& form, const std::string& assignment)
{
    // Splits at the first equals sign, so the value may hold more of them: "a=b=c" sets field a to
    // "b=c". "a=" gives an empty value.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos)
        throw std::invalid_argument("not NAME=VALUE: " + assignment);
    const std::string name = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    const auto field = form.FindField(PDF::FromUtf8(name));
    if (!field)
        throw std::invalid_argument("the form has no field " + name);
    if (const auto text = std::dynamic_pointer_cast<PDF::TextFormField>(field))
        text->SetValue(PDF::FromUtf8(value));
    else if (const auto button = std::dynamic_pointer_cast<PDF::ButtonFormField>(field))
        SetButton(document, *button, value);
    else if (const auto choice = std::dynamic_pointer_cast<PDF::ChoiceFormField>(field))
        SetChoice(document, *choice, value);
    else
        throw std::invalid_argument(name + " is no text field, button, list or combo box");
}

}  // namespace

void ListFields(const Source& source)
{
    const Workspace workspace(Workspace::Access::Read);
    const auto document = workspace.Open(source);
    for (const auto& field : FormOf(*document)->GetTerminalFields()) {
        // Describe takes a reference, so null entries must be passed over.
        if (!field)
            continue;
        const auto [kind, value] = Describe(*field);
        std::cout << Escaped(field->FullName()) << '\t' << kind << '\t' << Escaped(value) << '\n';
    }
    std::cout.flush();
}

void Fill(const Source& source, const FillOptions& options)
{
    const Workspace workspace(Workspace::Access::Edit);
    const auto document = workspace.Open(source);
    RequirePermission(document, PDF::Permissions::FormFillIn);
    const auto form = FormOf(*document);
    // Assignments take effect in the order given, so a later one to the same field works on what
    // the earlier one left.
    for (const std::string& assignment : options.assignments)
        SetField(document, *form, assignment);
    document->PushState();
    // Get waits for the save to finish while the workspace is still alive.
    document->SaveCopyAsync(options.target, workspace.Interrupted(), workspace.ProgressLine("Saving")).Get();
}
