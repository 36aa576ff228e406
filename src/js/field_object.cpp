#include "js/field_object.h"

#include "core/failure_note.h"
#include "document/document.h"
#include "forms/button_field.h"
#include "forms/choice_field.h"
#include "forms/form.h"
#include "forms/signature_field.h"
#include "forms/text_field.h"
#include "js/app_object.h"
#include "navigation/actions/actions.h"

#include <cfloat>
#include <cmath>

namespace {

using TTrigger = CPdfFormField::TTrigger;

// The widget flags that scripts see.
constexpr int32_t kHidden = 0x02;
constexpr int32_t kPrint = 0x04;
constexpr int32_t kNoView = 0x20;

/// The flags that each display value sets, among the three.
constexpr struct {
    int32_t mask, bits;
} kDisplays[] = {
    {kHidden | kPrint | kNoView, kPrint},            // visible
    {kHidden, kHidden},                              // hidden
    {kHidden | kPrint | kNoView, 0},                 // no print
    {kHidden | kPrint | kNoView, kPrint | kNoView},  // no view
};

constexpr struct {
    std::string_view name;
    TTrigger trigger;
} kFieldTriggers[] = {
    {"Keystroke", TTrigger::Keystroke},
    {"Validate", TTrigger::Validate},
    {"Calculate", TTrigger::Calculate},
    {"Format", TTrigger::Format},
};

/// Methods that scripts know under two names.
constexpr struct {
    std::string_view alias, method;
} kAliases[] = {
    {"getBgColor", "getFillColor"},
    {"setBgColor", "setFillColor"},
    {"getBorderColor", "getStrokeColor"},
    {"setBorderColor", "setStrokeColor"},
};

/// Colour arrays by the number of their components: ["T"], ["G", g], ["RGB", r, g, b], ["CMYK", c, m, y, k].
constexpr std::string_view kColorSpaces[] = {"T", "G", "", "RGB", "CMYK"};

/// No page reaches this far from its origin: the largest is 14,400 units wide. Beyond it a rectangle is refused, as
/// its appearance could not be made nor its numbers written.
constexpr double kMaxCoordinate = 1e6;

/// A number of an array that a setter reads: InvalidArgument, with the reason, unless it is finite and within the
/// bound.
TPdfError BoundedNumber(const CPdfJSValue& element, double bound, std::string_view reason, double& number)
{
    PDF_TRY(element.GetFloatValue(number));
    return std::isfinite(number) && std::abs(number) <= bound ? TPdfError::None
                                                              : PdfNoteFailure(TPdfError::InvalidArgument, reason);
}

/// The field that a call names, and the widget index of its name.
struct TTarget {
    CPdfDocument& document;
    CPdfFormField& field;
    int64_t index;

    /// The widget that a method reads: the named one, or the first.
    size_t One() const { return index < 0 ? 0 : size_t(index); }
    /// The widgets that a method changes: the named one, or all.
    size_t Widgets() const { return index < 0 ? CPdfFormField::kAllWidgets : size_t(index); }
};

/// Page numbers or indices: none answers -1, one answers itself, more an array. Those beyond 32 bits are clamped.
template <std::ranges::forward_range TValues>
TPdfError MakeIntegers(const TValues& values, CPdfJSValue::TPtr& result)
{
    const auto integer = [](auto value) { return int32_t(std::min<uint64_t>(value, INT32_MAX)); };
    if (const auto count = std::ranges::distance(values); count < 2)
        return CPdfJSValue::Create(count == 0 ? -1 : integer(*std::ranges::begin(values)), result);
    CPdfJSValue::TPtr array;
    PDF_TRY(CPdfJSValue::CreateArray(array));
    for (const auto value : values) {
        CPdfJSValue::TPtr element;
        PDF_TRY(CPdfJSValue::Create(integer(value), element));
        PDF_TRY(array->Add(element));
    }
    result = std::move(array);
    return TPdfError::None;
}

TPdfError MakeNumbers(std::string_view head, std::span<const double> numbers, CPdfJSValue::TPtr& result)
{
    CPdfJSValue::TPtr array, element;
    PDF_TRY(CPdfJSValue::CreateArray(array));
    if (!head.empty()) {
        PDF_TRY(CPdfJSValue::CreateString(head, element));
        PDF_TRY(array->Add(element));
    }
    for (const double number : numbers) {
        PDF_TRY(CPdfJSValue::Create(number, element));
        PDF_TRY(array->Add(element));
    }
    result = std::move(array);
    return TPdfError::None;
}

TPdfError MakeColorArray(std::span<const double> components, CPdfJSValue::TPtr& result)
{
    if (components.size() >= std::size(kColorSpaces) || kColorSpaces[components.size()].empty())
        return TPdfError::Unexpected;
    return MakeNumbers(kColorSpaces[components.size()], components, result);
}

/// The colour array of a setter's second argument as components; none for "T".
TPdfError ParseColor(const TPdfJSHostCall& call, CPdfVector<double>& components)
{
    PDF_TRY(call.ExpectCount(2));
    const CPdfJSValue* array = call.arguments[1];
    if (!array || array->GetType() != TPdfJSType::Array || array->ChildCount() == 0)
        return TPdfError::InvalidArgument;
    const std::span<const CPdfJSValue::TPtr> elements = array->Children();
    CPdfAsciiStringBuffer space;
    PDF_TRY(elements[0]->GetUtf8StringValue(space));
    const auto found = std::ranges::find(kColorSpaces, space.View());
    if (space.IsEmpty() || found == std::end(kColorSpaces))
        return TPdfError::InvalidArgument;
    const size_t count = size_t(found - std::begin(kColorSpaces));
    // Further elements are ignored, except that CMYK wants exactly its four.
    if (elements.size() <= count || (count == 4 && elements.size() != 5))
        return TPdfError::InvalidArgument;
    for (size_t i = 1; i <= count; ++i) {
        double component = 0;
        PDF_TRY(BoundedNumber(*elements[i], DBL_MAX, "a colour's components are finite numbers", component));
        PDF_TRY(components.Add(component));
    }
    return TPdfError::None;
}

template <TPdfError (CPdfFormField::*get)(size_t, CPdfVector<double>&)>
TPdfError GetColor(const TTarget& target, CPdfJSValue::TPtr& result)
{
    CPdfVector<double> components;
    PDF_TRY((target.field.*get)(target.One(), components));
    return MakeColorArray(components, result);
}

template <TPdfError (CPdfFormField::*set)(size_t, std::span<const double>)>
TPdfError SetColor(const TTarget& target, const TPdfJSHostCall& call)
{
    CPdfVector<double> components;
    PDF_TRY(ParseColor(call, components));
    return (target.field.*set)(target.Widgets(), components);
}

TPdfError GetValue(CPdfFormField& field, CPdfJSValue::TPtr& result)
{
    switch (field.Type()) {
    case TPdfFieldType::Text: {
        CPdfStringBuffer value;
        PDF_TRY(static_cast<CPdfTextFormField&>(field).GetValue(value));
        return CPdfJSValue::Create(value.View(), result);
    }
    case TPdfFieldType::Button: {
        CPdfAsciiStringBuffer state;
        if (Failed(static_cast<CPdfButtonField&>(field).GetValue(state)) ||
            Failed(CPdfJSValue::CreateString(state, result)))
            return CPdfJSValue::Create(std::u16string_view(), result);
        return TPdfError::None;
    }
    case TPdfFieldType::Choice: {
        auto& choice = static_cast<CPdfChoiceField&>(field);
        CPdfChoiceField::TSelection selection;
        PDF_TRY(choice.GetSelectedIndices(selection));
        if (selection.IsEmpty()) {
            // The text typed into an editable combo box is its value.
            CPdfStringBuffer text;
            PDF_TRY(choice.GetEditText(text));
            return text.IsEmpty() ? CPdfJSValue::CreateNull(result) : CPdfJSValue::Create(text.View(), result);
        }
        CPdfJSValue::TPtr array, value;
        PDF_TRY(CPdfJSValue::CreateArray(array));
        for (const size_t index : selection) {
            CPdfStringBuffer text;
            if (index >= choice.OptionCount())
                return TPdfError::InvalidArgument;
            PDF_TRY(choice.GetOptionValue(index, text));
            PDF_TRY(CPdfJSValue::Create(text.View(), value));
            PDF_TRY(array->Add(value));
        }
        result = selection.Size() == 1 ? value : array;
        return TPdfError::None;
    }
    case TPdfFieldType::Signature:
        // Scripts learn only whether the field is signed.
        if (!static_cast<CPdfSignatureFormField&>(field).HasValue())
            return CPdfJSValue::CreateNull(result);
        return CPdfJSValue::CreateString("<<dictionary>>", result);
    case TPdfFieldType::Unknown: break;
    }
    return CPdfJSValue::CreateNull(result);
}

/// Sets the value, and answers whether that changed it.
TPdfError SetValue(CPdfFormField& field, const CPdfJSValue& value, bool& changed)
{
    changed = true;
    switch (field.Type()) {
    case TPdfFieldType::Button: {
        auto& button = static_cast<CPdfButtonField&>(field);
        CPdfAsciiStringBuffer state, present;
        PDF_TRY(value.GetUtf8StringValue(state));
        PDF_TRY(button.GetValue(present));
        changed = present != state.View();
        return changed ? button.SetValue(state.View()) : TPdfError::None;
    }
    case TPdfFieldType::Text: {
        auto& text = static_cast<CPdfTextFormField&>(field);
        CPdfStringBuffer given, present;
        PDF_TRY(value.GetStringValue(given));
        PDF_TRY(text.GetValue(present));
        changed = present != given.View();
        return changed ? text.SetValue(given) : TPdfError::None;
    }
    case TPdfFieldType::Choice: {
        auto& choice = static_cast<CPdfChoiceField&>(field);
        CPdfChoiceField::TSelection selection, present;
        CPdfStringBuffer text;
        size_t index = 0;
        if (value.GetType() == TPdfJSType::Array) {
            // Texts that match no option are passed over.
            for (const CPdfJSValue::TPtr& element : value.Children()) {
                PDF_TRY(element->GetStringValue(text));
                if (choice.FindOption(text, index))
                    PDF_TRY(selection.Insert(index));
            }
            return choice.SetSelectedIndices(selection);
        }
        PDF_TRY(value.GetStringValue(text));
        if (!choice.FindOption(text, index))
            return choice.SetValue(text);  // An editable combo box keeps the text; other fields refuse it.
        PDF_TRY(choice.GetSelectedIndices(present));
        changed = present.Size() != 1 || !present.Contains(index);
        PDF_TRY(selection.Insert(index));
        return changed ? choice.SetSelectedIndices(selection) : TPdfError::None;
    }
    case TPdfFieldType::Signature:
    case TPdfFieldType::Unknown: break;
    }
    return TPdfError::Unexpected;
}

TPdfError GetType(const CPdfFormField& field, CPdfJSValue::TPtr& result)
{
    std::string_view name;
    switch (field.Type()) {
    case TPdfFieldType::Text: name = "text"; break;
    case TPdfFieldType::Choice: name = field.GetFlag(CPdfFormField::kCombo) ? "combobox" : "listbox"; break;
    case TPdfFieldType::Signature: name = "signature"; break;
    case TPdfFieldType::Button: {
        const auto& button = static_cast<const CPdfButtonField&>(field);
        name = button.IsPushButton() ? "button" : button.IsRadio() ? "radiobutton" : "checkbox";
        break;
    }
    case TPdfFieldType::Unknown: return TPdfError::Unsupported;
    }
    return CPdfJSValue::CreateString(name, result);
}

/// Sets or clears one flag on the widgets from a setter's second argument.
TPdfError SetFlag(const TTarget& target, const TPdfJSHostCall& call, int32_t flag)
{
    PDF_TRY(call.ExpectCount(2));
    bool on = false;
    PDF_TRY(call.Flag(1, on));
    return target.field.SetFlags(target.Widgets(), flag, on ? flag : 0);
}

TPdfError SetRect(const TTarget& target, const TPdfJSHostCall& call)
{
    if (call.arguments.size() < 2 || !call.arguments[1] || call.arguments[1]->GetType() != TPdfJSType::Array)
        return TPdfError::None;
    const std::span<const CPdfJSValue::TPtr> corners = call.arguments[1]->Children();
    if (corners.size() != 4)
        return TPdfError::InvalidArgument;
    double x[4] = {};
    for (size_t i = 0; i < 4; ++i)
        PDF_TRY(
            BoundedNumber(*corners[i], kMaxCoordinate, "a rectangle's corners lie within 1000000 of the origin", x[i]));
    return target.field.SetRect(target.One(), CPdfRect::FromCorners({x[0], x[1]}, {x[2], x[3]}));
}

TPdfError ButtonSetCaption(const TTarget& target, const TPdfJSHostCall& call)
{
    CPdfStringBuffer caption;
    if (call.arguments.size() > 1)
        PDF_TRY(call.Text(1, caption));
    // Only the normal face has a caption here; a face of another kind than a number is ignored.
    if (call.arguments.size() > 2 && call.arguments[2]) {
        double face = 0;
        if (Succeeded(call.arguments[2]->GetFloatValue(face)) && face != 0)
            return TPdfError::NotImplemented;
    }
    return target.field.SetNormalCaption(target.Widgets(), caption);
}

TPdfError SetFocus(const TTarget& target, IPdfJSContext& context)
{
    CPdfVector<uint32_t> pages;
    PDF_TRY(target.field.GetWidgetPages(target.One(), pages));
    if (pages.IsEmpty())
        return TPdfError::None;
    CPdfFormField::TWidgetIds widgets;
    PDF_TRY(OnlyFatal(target.field.GetWidgets(widgets)));
    if (target.One() < widgets.Size())
        context.GetHost().EditWidget(pages[0], widgets[target.One()]);
    return TPdfError::None;
}

TPdfError SetAction(const TTarget& target, const TPdfJSHostCall& call)
{
    if (call.arguments.size() < 3)
        return TPdfError::InvalidArgument;
    // Actions belong to the field itself: a name with a widget index names none.
    CPdfStringBuffer name, script;
    CPdfAsciiStringBuffer trigger;
    PDF_TRY(call.Text(0, name));
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(target.document.Form()->GetField(name, field));
    PDF_TRY(call.Utf8Text(1, trigger));
    const auto found =
        std::ranges::find_if(kFieldTriggers, [&](const auto& entry) { return entry.name == trigger.View(); });
    if (found == std::end(kFieldTriggers))
        return TPdfError::NotImplemented;
    PDF_TRY(call.Text(2, script));
    CPdfActionPtr action;
    PDF_TRY(CPdfActionJS::Create(script, action));
    return field->SetTriggerAction(found->trigger, action.Ptr());
}

TPdfError GetChildren(CPdfFormField& field, CPdfJSValue::TPtr& result)
{
    CPdfFormField::TFields kids;
    PDF_TRY(field.GetKids(kids));
    CPdfJSValue::TPtr names, name;
    PDF_TRY(CPdfJSValue::CreateArray(names));
    for (const auto& kid : kids) {
        CPdfStringBuffer fullName;
        PDF_TRY(kid->GetFullName(fullName));
        PDF_TRY(CPdfJSValue::Create(fullName.View(), name));
        PDF_TRY(names->Add(name));
    }
    result = std::move(names);
    return TPdfError::None;
}

}  // namespace

CPdfJSFieldObject::CPdfJSFieldObject(CPdfJSAppObject& app) : m_app(PdfRetain(&app)) {}

TPdfError CPdfJSFieldObject::Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result)
{
    using TRun = TPdfError(const TTarget&, CPdfJSDocObject&, IPdfJSContext&, const TPdfJSHostCall&, CPdfJSValue::TPtr&);
    static constexpr TPdfJSMethod<TRun> kMethods[] = {
        {"getValue", [](auto& target, auto&, auto&, auto&, auto& result) { return GetValue(target.field, result); }},
        {"setValue",
         [](auto& target, auto& doc, auto& context, auto& call, auto&) {
             PDF_TRY(call.ExpectCount(2));
             CPdfJSValue* value = nullptr;
             PDF_TRY(call.Value(1, value));
             bool changed = false;
             PDF_TRY(SetValue(target.field, *value, changed));
             if (!changed)
                 return TPdfError::None;
             PDF_TRY(context.OnFieldValueSet(target.field));
             return context.RequestCalculation(doc);
         }},
        {"getChildren", [](auto& target, auto&, auto&, auto&, auto& result) { return GetChildren(target.field, result); }},
        {"getDisplay",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             int32_t flags = 0;
             PDF_TRY(target.field.GetWidgetFlags(target.One(), flags));
             const int32_t display = (flags & kHidden) ? 1
                                     : (flags & kPrint) ? ((flags & kNoView) ? 3 : 0)
                                                        : ((flags & kNoView) ? 1 : 2);
             return CPdfJSValue::Create(display, result);
         }},
        {"setDisplay",
         [](auto& target, auto&, auto&, auto& call, auto&) {
             PDF_TRY(call.ExpectCount(2));
             int32_t display = 0;
             PDF_TRY(call.Integer(1, display));
             if (display < 0 || size_t(display) >= std::size(kDisplays))
                 return TPdfError::InvalidArgument;
             return target.field.SetFlags(target.Widgets(), kDisplays[display].mask, kDisplays[display].bits);
         }},
        {"getHidden",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             int32_t flags = 0;
             PDF_TRY(target.field.GetWidgetFlags(target.One(), flags));
             return CPdfJSValue::Create((flags & (kHidden | kNoView)) != 0, result);
         }},
        {"setHidden", [](auto& target, auto&, auto&, auto& call, auto&) { return SetFlag(target, call, kHidden); }},
        {"getPrint",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             int32_t flags = 0;
             PDF_TRY(target.field.GetWidgetFlags(target.One(), flags));
             return CPdfJSValue::Create((flags & (kHidden | kPrint)) == kPrint, result);
         }},
        {"setPrint", [](auto& target, auto&, auto&, auto& call, auto&) { return SetFlag(target, call, kPrint); }},
        {"isBoxChecked",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             bool checked = false;
             PDF_TRY(target.field.IsWidgetChecked(target.One(), checked));
             return CPdfJSValue::Create(checked, result);
         }},
        {"buttonSetCaption", [](auto& target, auto&, auto&, auto& call, auto&) { return ButtonSetCaption(target, call); }},
        {"buttonGetCaption",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             CPdfStringBuffer caption;
             PDF_TRY(target.field.GetWidgetNormalCaption(target.One(), caption));
             return CPdfJSValue::Create(caption.View(), result);
         }},
        {"getBorderStyle",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             CPdfStringBuffer style;
             PDF_TRY(target.field.GetBorderStyleName(target.One(), style));
             return CPdfJSValue::Create(style.View(), result);
         }},
        {"setBorderStyle",
         [](auto& target, auto&, auto&, auto& call, auto&) {
             PDF_TRY(call.ExpectCount(2));
             CPdfStringBuffer style;
             PDF_TRY(call.Text(1, style));
             return target.field.SetBorderStyle(target.Widgets(), style);
         }},
        {"getPage",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             CPdfVector<uint32_t> pages;
             PDF_TRY(target.field.GetWidgetPages(target.Widgets(), pages));
             return MakeIntegers(pages, result);
         }},
        {"getRect",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             CPdfRect rect;
             PDF_TRY(target.field.GetWidgetRect(target.One(), rect));
             const double corners[] = {rect.left, rect.top, rect.right, rect.bottom};
             return MakeNumbers({}, corners, result);
         }},
        {"setRect", [](auto& target, auto&, auto&, auto& call, auto&) { return SetRect(target, call); }},
        {"getCurrentValueIndices",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             if (target.field.Type() != TPdfFieldType::Choice)
                 return TPdfError::Unsupported;
             CPdfChoiceField::TSelection selection;
             PDF_TRY(static_cast<CPdfChoiceField&>(target.field).GetSelectedIndices(selection));
             return MakeIntegers(selection, result);
         }},
        {"getFillColor",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             return GetColor<&CPdfFormField::GetWidgetFillColor>(target, result);
         }},
        {"setFillColor",
         [](auto& target, auto&, auto&, auto& call, auto&) {
             return SetColor<&CPdfFormField::SetFillColor>(target, call);
         }},
        {"getStrokeColor",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             return GetColor<&CPdfFormField::GetWidgetStrokeColor>(target, result);
         }},
        {"setStrokeColor",
         [](auto& target, auto&, auto&, auto& call, auto&) {
             return SetColor<&CPdfFormField::SetStrokeColor>(target, call);
         }},
        {"setFocus", [](auto& target, auto&, auto& context, auto&, auto&) { return SetFocus(target, context); }},
        {"setAction", [](auto& target, auto&, auto&, auto& call, auto&) { return SetAction(target, call); }},
        {"getType", [](auto& target, auto&, auto&, auto&, auto& result) { return GetType(target.field, result); }},
        {"getCharLimit",
         [](auto& target, auto&, auto&, auto&, auto& result) {
             if (target.field.Type() != TPdfFieldType::Text)
                 return TPdfError::Unexpected;
             return CPdfJSValue::Create(static_cast<CPdfTextFormField&>(target.field).GetMaxLen(), result);
         }},
        {"setCharLimit",
         [](auto& target, auto&, auto&, auto& call, auto&) {
             if (target.field.Type() != TPdfFieldType::Text)
                 return TPdfError::Unexpected;
             PDF_TRY(call.ExpectCount(2));
             int32_t limit = 0;
             PDF_TRY(call.Integer(1, limit));
             return static_cast<CPdfTextFormField&>(target.field).SetMaxLen(limit);
         }},
    };

    // Every call names its field first.
    CPdfStringBuffer name;
    if (call.arguments.empty())
        return TPdfError::InvalidArgument;
    PDF_TRY(call.Text(0, name));
    CPdfAutoReleasePtr<CPdfJSDocObject> doc;
    PDF_TRY(m_app->FindDocObject(call.objectId, doc));
    CPdfForm* form = doc->Document().Form();
    if (!form || form->IsEmpty())
        return TPdfError::Unexpected;
    CPdfAutoReleasePtr<CPdfFormField> field;
    int64_t index = -1;
    PDF_TRY(form->GetFieldWithIndex(name, field, index));

    std::string_view method = call.method;
    for (const auto& [alias, same] : kAliases) {
        if (method == alias)
            method = same;
    }
    TRun* run = PdfJSFindMethod(kMethods, method);
    return run ? run({doc->Document(), *field, index}, *doc, context, call, result) : TPdfError::NotImplemented;
}
