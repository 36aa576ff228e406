/*
 * Exposes form widgets to callers of the public interface by forwarding calls to the engine's
 * CPdfWidgetAnnotation, and adds the Page methods that measure, scroll or expand a widget as it
 * lies on a page. No state is kept here: a call fetches the engine object through Widget(),
 * converts its arguments, and converts the result back. Engine errors normally go to Check; where
 * having no answer is an ordinary outcome, they become an empty optional, false or -1 instead.
 * Signed offsets and option numbers pass through ToIndex on the way in, and engine sizes through
 * ToInt on the way out. Text box queries are shared with other code through the static helpers of
 * TextBox.
 */
#include "pdf/form.h"

#include "api/background.h"
#include "api/bridge.h"
#include "api/text_box.h"
#include "core/strings/text.h"
#include "document/page.h"
#include "forms/form_field.h"
#include "forms/widget_annotation.h"
#include "pdf/actions.h"
#include "pdf/page.h"
#include "pdf/rich_text_style.h"
#include "richtext/style.h"

namespace PDF {

namespace {

// Runs one of the engine's yes-or-no getters, chosen by member pointer. The error is checked
// before the value is returned, so a failed read is not mistaken for a plain false.
bool Answer(TPdfError (CPdfWidgetAnnotation::*get)(bool&) const, const CPdfWidgetAnnotation& widget)
{
    bool value = false;
    Check((widget.*get)(value));
    return value;
}

// A failed read gives nullopt, while a successful read of empty text gives an empty string, so
// callers can tell the two apart. The text is copied out because the buffer that View() looks into
// ends with this function.
std::optional<std::u16string> TextOrNothing(TPdfError (CPdfWidgetAnnotation::*get)(CPdfStringBuffer&) const,
                                            const CPdfWidgetAnnotation& widget)
{
    CPdfStringBuffer text;
    if (Failed((widget.*get)(text)))
        return std::nullopt;
    return std::u16string(text.View());
}

// The flag decides, not the number: an argb of 0 is a value like others and must not be taken to
// mean that there is no colour.
std::optional<Rgb> Unpacked(bool found, std::uint32_t argb)
{
    return found ? std::optional<Rgb>(Rgb(argb)) : std::nullopt;
}

// The engine counts in size_t and the public interface in 32-bit signed numbers. Values up to
// 2,147,483,647 come through unchanged.
std::int32_t ToInt(size_t value)
{
    return std::int32_t(value);
}

}  // namespace

// The cast is not checked at run time, so a WidgetAnnotation must only ever wrap an engine object
// that is a widget. The reference is not const even though the method is, which lets const
// methods, and Page methods that take a const widget, call engine functions that modify it.
CPdfWidgetAnnotation& WidgetAnnotation::Widget() const
{
    return static_cast<CPdfWidgetAnnotation&>(PdfAnnotation());
}

// The field

std::shared_ptr<FormField> WidgetAnnotation::Field() const
{
    // The local pointer keeps hold of the engine's field until Wrap has returned. A widget without
    // a field gives a null result, not an error.
    const CPdfAutoReleasePtr<CPdfFormField> field = Widget().GetField();
    return field ? FormField::Wrap(*field) : nullptr;
}

void WidgetAnnotation::SetField(const std::shared_ptr<FormField>& field)
{
    // An empty pointer is passed on to the engine as null instead of being dereferenced, so
    // callers may pass one.
    Check(Widget().SetField(field ? &field->PdfFormField() : nullptr));
}

// This and the following type tests ask the engine on each call; the answer is not stored here.
// They return it directly, as there is no error code to check.
bool WidgetAnnotation::IsButtonWidget() const
{
    return Widget().IsButton();
}

bool WidgetAnnotation::IsTextWidget() const
{
    return Widget().IsText();
}

bool WidgetAnnotation::IsSignatureWidget() const
{
    return Widget().IsSignature();
}

bool WidgetAnnotation::IsListWidget() const
{
    return Widget().IsListBox();
}

bool WidgetAnnotation::IsComboWidget() const
{
    return Widget().IsComboBox();
}

bool WidgetAnnotation::IsRadioButtonWidget() const
{
    return Widget().IsRadioButton();
}

bool WidgetAnnotation::IsCheckBoxWidget() const
{
    return Widget().IsCheckBox();
}

// Properties of the field

bool WidgetAnnotation::IsRequired() const
{
    // The getters of field flags in this section share this form: Answer picks up the value and
    // reports an error through Check.
    return Answer(&CPdfWidgetAnnotation::GetRequired, Widget());
}

void WidgetAnnotation::SetRequired(bool value)
{
    Check(Widget().SetRequired(value));
}

bool WidgetAnnotation::FieldReadOnly() const
{
    return Answer(&CPdfWidgetAnnotation::GetFieldReadOnly, Widget());
}

void WidgetAnnotation::SetFieldReadOnly(bool value)
{
    Check(Widget().SetFieldReadOnly(value));
}

bool WidgetAnnotation::Password() const
{
    return Answer(&CPdfWidgetAnnotation::GetPassword, Widget());
}

void WidgetAnnotation::SetPassword(bool value)
{
    Check(Widget().SetPassword(value));
}

bool WidgetAnnotation::Multiline() const
{
    return Answer(&CPdfWidgetAnnotation::GetMultiline, Widget());
}

void WidgetAnnotation::SetMultiline(bool value)
{
    Check(Widget().SetMultiline(value));
}

bool WidgetAnnotation::DoNotScroll() const
{
    return Answer(&CPdfWidgetAnnotation::GetDoNotScroll, Widget());
}

void WidgetAnnotation::SetDoNotScroll(bool value)
{
    Check(Widget().SetDoNotScroll(value));
}

bool WidgetAnnotation::RichText() const
{
    return Answer(&CPdfWidgetAnnotation::GetRichText, Widget());
}

void WidgetAnnotation::SetRichText(bool value)
{
    Check(Widget().SetRichText(value));
}

bool WidgetAnnotation::Comb() const
{
    return Answer(&CPdfWidgetAnnotation::GetComb, Widget());
}

void WidgetAnnotation::SetComb(bool value)
{
    Check(Widget().SetComb(value));
}

std::int32_t WidgetAnnotation::MaxLength() const
{
    // The same pattern as Answer, for a number: the initial 0 is returned only if the engine
    // reports success and leaves or sets it so.
    std::int32_t length = 0;
    Check(Widget().GetMaxLength(length));
    return length;
}

void WidgetAnnotation::SetMaxLength(std::int32_t length)
{
    Check(Widget().SetMaxLength(length));
}

bool WidgetAnnotation::IsRadiosInUnison() const
{
    return Answer(&CPdfWidgetAnnotation::GetRadiosInUnison, Widget());
}

void WidgetAnnotation::SetRadiosInUnison(bool value)
{
    Check(Widget().SetRadiosInUnison(value));
}

bool WidgetAnnotation::IsChecked() const
{
    bool checked = false;
    // Unlike the flags above, a failed read is not reported but counts as unchecked, so this can
    // be asked of a widget that has no checked state.
    return Succeeded(Widget().GetIsChecked(checked)) && checked;
}

void WidgetAnnotation::SetIsChecked(bool checked)
{
    // The widget takes the new state first and the field posts its value afterwards; in the
    // opposite order the value posted to XFA would be the one from before the change. A widget
    // without a field has nothing to post.
    Check(Widget().SetIsChecked(checked));
    if (const CPdfAutoReleasePtr<CPdfFormField> field = Widget().GetField())
        Check(field->PostValueToXfa());
}

std::int32_t WidgetAnnotation::TextAlignment() const
{
    // The engine's TextAlignment() returns a bare number and cannot signal an error, so a missing
    // field has to be detected beforehand and reported as Unsupported.
    if (!Widget().GetField())
        Check(TPdfError::Unsupported);
    return Widget().TextAlignment();
}

void WidgetAnnotation::SetTextAlignment(std::int32_t alignment)
{
    Check(Widget().SetTextAlignment(alignment));
}

std::optional<std::u16string> WidgetAnnotation::PartialName() const
{
    // Names, captions and default values are read through TextOrNothing, so an engine failure
    // shows up as nullopt and never reaches Check.
    return TextOrNothing(&CPdfWidgetAnnotation::GetPartialName, Widget());
}

void WidgetAnnotation::SetPartialName(const std::u16string& name)
{
    Check(Widget().SetPartialName(name));
}

std::optional<std::u16string> WidgetAnnotation::FullName() const
{
    return TextOrNothing(&CPdfWidgetAnnotation::GetFullName, Widget());
}

std::optional<std::u16string> WidgetAnnotation::NormalCaption() const
{
    return TextOrNothing(&CPdfWidgetAnnotation::GetNormalCaption, Widget());
}

void WidgetAnnotation::SetNormalCaption(const std::u16string& caption)
{
    Check(Widget().SetNormalCaption(caption));
}

std::optional<std::u16string> WidgetAnnotation::DefaultValue() const
{
    return TextOrNothing(&CPdfWidgetAnnotation::GetDefaultValue, Widget());
}

void WidgetAnnotation::SetDefaultValue(const std::u16string& value)
{
    Check(Widget().SetDefaultValue(value));
}

std::string WidgetAnnotation::AppearanceStateOn() const
{
    // Here a failure does go to Check, in contrast to the captions and names above. The result is
    // a plain ASCII string although the setter accepts UTF-16.
    CPdfAsciiStringBuffer name;
    Check(Widget().GetAppearanceStateOn(name));
    return std::string(name.View());
}

void WidgetAnnotation::SetAppearanceStateOn(const std::u16string& name)
{
    // The name is converted and the conversion checked before the widget is touched. The buffer
    // has to stay a named local, since View() refers to its contents during the engine call.
    CPdfAsciiStringBuffer ascii;
    Check(ConvertToAscii(name, ascii));
    Check(Widget().SetAppearanceStateOn(ascii.View()));
}

std::shared_ptr<RichTextStyle> WidgetAnnotation::GetDefaultStyle() const
{
    // The engine fills a newly made style in place, so two calls return two different objects.
    auto style = std::make_shared<RichTextStyle>();
    Check(Widget().GetDefaultStyle(style->PdfRichTextStyle()));
    return style;
}

void WidgetAnnotation::SetDefaultStyle(const std::shared_ptr<RichTextStyle>& style)
{
    // A style must be given: Required turns the pointer into a reference, and there is no null
    // form as in SetField and SetAction.
    Check(Widget().SetDefaultStyle(Required(style).PdfRichTextStyle()));
}

PDF::Rect WidgetAnnotation::CollapsedRect() const
{
    return FromEngine(Widget().CollapsedRect());
}

// Text box

std::int32_t WidgetAnnotation::ContentLength() const
{
    return ToInt(Widget().ContentLength());
}

std::pair<Point, Point> WidgetAnnotation::GetCaretPosition(std::int32_t offset, bool keepAtLine) const
{
    // The widget is passed as an argument because the TextBox helpers are static and work on
    // whatever engine object they are handed.
    return TextBox::GetCaretPosition(Widget(), offset, keepAtLine);
}

std::vector<Quadrilateral> WidgetAnnotation::GetTextBoxes(std::int32_t offset, std::int32_t length) const
{
    return TextBox::GetTextBoxes(Widget(), offset, length);
}

// Finding no offset at the point is a normal outcome here and gives nullopt. ContentOffset below
// is told the line as well and returns a plain number. In both, atLineEnd is a second result,
// written through the reference.
std::optional<std::int32_t> WidgetAnnotation::GetContentOffset(const Point& point, bool aproximate,
                                                               bool& atLineEnd) const
{
    return TextBox::GetContentOffset(Widget(), point, aproximate, atLineEnd);
}

std::int32_t WidgetAnnotation::ContentOffset(const Point& point, std::int32_t line, bool& atLineEnd) const
{
    return TextBox::ContentOffset(Widget(), point, line, atLineEnd);
}

std::int32_t WidgetAnnotation::GetLineNumber(std::int32_t offset, bool keepAtLineEnd) const
{
    return TextBox::GetLineNumber(Widget(), offset, keepAtLineEnd);
}

std::int32_t WidgetAnnotation::GetLineStart(std::int32_t line) const
{
    // LineMeasure receives the engine method to call as a member pointer, so the start and the
    // length of a line differ only in that argument. Boundaries does the same for words and
    // paragraphs.
    return TextBox::LineMeasure(Widget(), &CPdfWidgetAnnotation::GetLineStart, line);
}

std::int32_t WidgetAnnotation::GetLineLength(std::int32_t line) const
{
    return TextBox::LineMeasure(Widget(), &CPdfWidgetAnnotation::GetLineLength, line);
}

std::optional<ContentRange> WidgetAnnotation::GetWordBoundaries(std::int32_t offset) const
{
    return TextBox::Boundaries(Widget(), &CPdfWidgetAnnotation::GetWordBoundaries, offset);
}

std::optional<ContentRange> WidgetAnnotation::GetParagraphBoundaries(std::int32_t offset) const
{
    return TextBox::Boundaries(Widget(), &CPdfWidgetAnnotation::GetParagraphBoundaries, offset);
}

std::int32_t WidgetAnnotation::Replace(std::int32_t offset, std::int32_t length, const std::u16string& replacement)
{
    // The returned number is the caret position reported by the engine, not a count of replaced
    // characters.
    size_t caret = 0;
    Check(Widget().Replace(ToIndex(offset), ToIndex(length), replacement, caret));
    return ToInt(caret);
}

bool WidgetAnnotation::CanReplace(std::int32_t offset, std::int32_t length, const std::u16string& replacement) const
{
    bool fits = false;
    // This test must come before the casts: as a size_t, an offset of -1 would become the largest
    // possible value. Negative input is answered with false here, whereas Replace passes it to
    // ToIndex.
    if (offset < 0 || length < 0)
        return false;
    // Both conditions are needed: the call has to succeed, and the engine has to say that the text
    // fits. An error therefore reads as a refusal.
    return Succeeded(Widget().CanReplace(size_t(offset), size_t(length), replacement, fits)) && fits;
}

std::u16string WidgetAnnotation::Extract(std::int32_t offset, std::int32_t length) const
{
    CPdfStringBuffer text;
    Check(Widget().Extract(ToIndex(offset), ToIndex(length), text));
    return std::u16string(text.View());
}

std::string WidgetAnnotation::ExtractClipboardHtml(std::int32_t offset, std::int32_t length) const
{
    return TextBox::ExtractClipboardHtml(Widget(), offset, length);
}

void WidgetAnnotation::ScrollToMakeCaretVisible(std::int32_t offset, bool keepAtCurrentLine)
{
    Check(Widget().ScrollToMakeCaretVisible(ToIndex(offset), keepAtCurrentLine));
}

double WidgetAnnotation::TextBoxContentWidth() const
{
    return Widget().TextBoxContentWidth();
}

double WidgetAnnotation::TextBoxContentHeight() const
{
    return Widget().TextBoxContentHeight();
}

// List box and combo box

std::int32_t WidgetAnnotation::OptionsCount() const
{
    return ToInt(Widget().OptionsCount());
}

bool WidgetAnnotation::Expanded() const
{
    return Widget().IsExpanded();
}

std::int32_t WidgetAnnotation::GetOption(const Point& point) const
{
    size_t option = 0;
    // A failed lookup, such as for a point that hits no option, becomes -1. That cannot be
    // confused with an option number, since those start out as unsigned values.
    return Succeeded(Widget().GetOptionNumber(ToEngine(point), option)) ? ToInt(option) : -1;
}

Quadrilateral WidgetAnnotation::OptionBox(std::int32_t option) const
{
    CPdfQuadrilateral box;
    // An option number that the engine rejects is reported through Check, because an empty box
    // would look like a real answer.
    Check(Widget().GetOptionBox(ToIndex(option), box));
    return FromEngine(box);
}

void WidgetAnnotation::SelectOption(std::int32_t option)
{
    Check(Widget().SelectOption(ToIndex(option)));
}

void WidgetAnnotation::DeselectOption(std::int32_t option)
{
    Check(Widget().DeselectOption(ToIndex(option)));
}

bool WidgetAnnotation::IsOptionSelected(std::int32_t option) const
{
    // Negative numbers are answered before the cast to size_t, so the -1 from GetOption or
    // HighlightedOption can be passed in directly and gives false.
    return option >= 0 && Widget().IsOptionSelected(size_t(option));
}

std::int32_t WidgetAnnotation::HighlightedOption() const
{
    size_t option = 0;
    // The engine answers with a bool instead of an error code, so having no highlighted option is
    // not a failure; it is returned as -1.
    return Widget().GetHighlightedOption(option) ? ToInt(option) : -1;
}

void WidgetAnnotation::SetHighlightedOption(std::int32_t option)
{
    Check(Widget().SetHighlightedOption(ToIndex(option)));
}

void WidgetAnnotation::ScrollToMakeOptionVisible(std::int32_t option)
{
    Check(Widget().ScrollToMakeOptionVisible(ToIndex(option)));
}

std::int32_t WidgetAnnotation::TopOption() const
{
    return ToInt(Widget().TopOption());
}

std::int32_t WidgetAnnotation::BottomOption() const
{
    return ToInt(Widget().BottomOption());
}

// Clicks and actions

Task<> WidgetAnnotation::Click()
{
    // The state is created before the click starts and is owned jointly by the callback and the
    // returned Task. It therefore outlives whichever ends first, and completion may come before or
    // after this method returns.
    const auto state = std::make_shared<TaskState>();
    // Two results are involved: Check handles a click that could not be started, in which case
    // there is no Task to wait for, while the callback hands the final outcome to CompleteTask.
    Check(Widget().Click([state](TPdfError result) { CompleteTask(*state, result); }));
    return Task<>(state);
}

std::shared_ptr<PDF::Action> WidgetAnnotation::Action() const
{
    // The local pointer holds the action while Create builds the wrapper from the bare pointer.
    const CPdfActionPtr action = Widget().GetAction();
    return PDF::Action::Create(&Widget().Document(), action.Ptr());
}

void WidgetAnnotation::SetAction(const std::shared_ptr<PDF::Action>& action)
{
    Check(Widget().SetAction(action ? &action->PdfAction() : nullptr));
}

std::shared_ptr<PDF::Action> WidgetAnnotation::AdditionalAction(WidgetEvent event) const
{
    // The unsigned conversion lets one comparison reject both ends: an event of -1 turns into
    // 4,294,967,295 and fails like one that is too large.
    if (std::uint32_t(event) >= CPdfWidgetAnnotation::kEventCount)
        Check(TPdfError::InvalidArgument);
    // The event is converted by its number, so the values of WidgetEvent and of the engine's
    // TEvent must stay in step.
    return PDF::Action::Create(&Widget().Document(),
                               Widget().AdditionalAction(CPdfWidgetAnnotation::TEvent(std::int32_t(event))));
}

// Colours and appearance

std::optional<Rgb> WidgetAnnotation::GetBorderColor() const
{
    std::uint32_t argb = 0;
    // The getter runs in a statement of its own because it writes argb. Placed inside the call to
    // Unpacked, it could be evaluated after argb had already been copied, as C++ leaves the order
    // of arguments open.
    const bool found = Widget().GetBorderColorRGB(argb);
    return Unpacked(found, argb);
}

std::optional<Rgb> WidgetAnnotation::GetBackgroundColor() const
{
    std::uint32_t argb = 0;
    const bool found = Widget().GetBackgroundColorRGB(argb);
    return Unpacked(found, argb);
}

void WidgetAnnotation::SetBorderColor(const Rgb& color)
{
    Check(Widget().SetBorderColorRGB(std::uint32_t(color)));
}

void WidgetAnnotation::SetBackgroundColor(const Rgb& color)
{
    Check(Widget().SetBackgroundColorRGB(std::uint32_t(color)));
}

// Removing a colour needs its own method, as the setters take an Rgb and have no way to express
// none.
void WidgetAnnotation::ClearBorderColor()
{
    Check(Widget().ClearBorderColor());
}

void WidgetAnnotation::ClearBackgroundColor()
{
    Check(Widget().ClearBackgroundColor());
}

void WidgetAnnotation::SetAppearanceStream(ObjectId id)
{
    // The new appearance is set first and the widget serialized after it, so that the serialized
    // state includes the change.
    Check(Widget().SetNormalAppearance(ToEngine(id)));
    Check(Widget().Serialize());
}

// Widget geometry on the page

void Page::TextBoxSize(const WidgetAnnotation& widget, double& width, double& height) const
{
    // The engine writes both results straight through the references and returns no error to
    // check.
    PdfPage().TextBoxSize(widget.Widget(), width, height);
}

void Page::TextBoxContentSize(const WidgetAnnotation& widget, double& width, double& height) const
{
    PdfPage().TextBoxContentSize(widget.Widget(), width, height);
}

void Page::TextBoxContentOffset(const WidgetAnnotation& widget, double& dx, double& dy) const
{
    const CPdfPoint offset = PdfPage().TextBoxContentOffset(widget.Widget());
    dx = offset.x;
    dy = offset.y;
}

void Page::TextBoxScrollTo(const WidgetAnnotation& widget, double x, double y)
{
    // The x and y are handed on as the content offset itself, in the form TextBoxContentOffset
    // returns; they are not added to the current offset here. To scroll by a distance, read the
    // offset first and add to it.
    Check(PdfPage().SetTextBoxContentOffset(widget.Widget(), {x, y}));
}

double Page::TextBoxBorderWidth(const WidgetAnnotation& widget) const
{
    return PdfPage().TextBoxBorderWidth(widget.Widget());
}

std::int32_t Page::WidgetContentRotation(const WidgetAnnotation& widget) const
{
    return PdfPage().WidgetContentRotation(widget.Widget());
}

void Page::ListBoxSize(const WidgetAnnotation& widget, double& width, double& height) const
{
    PdfPage().ListBoxSize(widget.Widget(), width, height);
}

void Page::ListBoxContentSize(const WidgetAnnotation& widget, double& width, double& height) const
{
    PdfPage().ListBoxContentSize(widget.Widget(), width, height);
}

void Page::ListBoxContentOffset(const WidgetAnnotation& widget, double& dx, double& dy) const
{
    // List boxes have their own engine calls, separate from those for text boxes, though the
    // offset is split into dx and dy in the same way.
    const CPdfPoint offset = PdfPage().ListBoxContentOffset(widget.Widget());
    dx = offset.x;
    dy = offset.y;
}

void Page::ListBoxScrollTo(const WidgetAnnotation& widget, double x, double y)
{
    Check(PdfPage().SetListBoxContentOffset(widget.Widget(), {x, y}));
}

void Page::ComboBoxExpand(const WidgetAnnotation& widget, const std::optional<Rect>& pageViewport)
{
    // The converted rectangle needs a named local because the engine takes its address; the
    // pointer is valid only for the duration of the call. Without a viewport the engine receives
    // null.
    const std::optional<CPdfRect> area = pageViewport ? std::optional(ToEngine(*pageViewport)) : std::nullopt;
    Check(PdfPage().ComboBoxExpand(widget.Widget(), area ? &*area : nullptr));
}

void Page::ComboBoxCollapse(const WidgetAnnotation& widget)
{
    Check(PdfPage().ComboBoxCollapse(widget.Widget()));
}

}  // namespace PDF
