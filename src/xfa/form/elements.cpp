/*
 * Answers which children an element keeps as properties or as its one-of child, which containers
 * SOM expressions look through, and what a few attributes switch on. PdfIsClassIn compares the
 * class name exactly, while the widget test of a ui goes through IsKindOf.
 */
#include "xfa/form/elements.h"

#include <algorithm>

namespace xfa {

namespace {

TPdfError NotImplemented(Object&, const ArgumentList&, Value&)
{
    return TPdfError::NotImplemented;
}

constexpr TMethod kContainerMethods[] = {{"getDelta", NotImplemented}, {"getDeltas", NotImplemented}};

constexpr std::string_view kWidgets[] = {"choiceList",   "button",      "checkButton",  "textEdit",
                                         "passwordEdit", "numericEdit", "dateTimeEdit", "defaultUi"};

}  // namespace

bool PdfIsClassIn(const Tree& child, std::initializer_list<std::string_view> classNames)
{
    // Only the child's own class name is compared, so naming a base class such as "container" does
    // not match a subform.
    return std::ranges::find(classNames, child.GetClassName()) != classNames.end();
}

bool Container::IsTransparent() const
{
    // Without a model the answer is false, so such a container is not looked through.
    return Name().empty() && GetModel() && GetModel()->GetClassName() == "form";
}

THandler Container::FindMethod(std::string_view name) const
{
    const THandler handler = FindIn(kContainerMethods, name);
    return handler ? handler : Node::FindMethod(name);
}

}  // namespace xfa

namespace xfa::form {

TPdfError Bind::Init(const char* name, const char* nameSpace)
{
    PDF_TRY(Node::Init(name, nameSpace));
    return SetAttribute("match", "once");
}

bool Items::Save() const
{
    const char* save = GetAttribute("save");
    return save && std::string_view(save) == "1";
}

bool ChoiceList::IsMultiSelect() const
{
    const char* open = GetAttribute("open");
    return open && std::string_view(open) == "multiSelect";
}

bool Ui::IsOneOfChild(const Tree& child) const
{
    return std::ranges::any_of(kWidgets, [&](std::string_view widget) { return child.IsKindOf(widget); });
}

bool Ui::IsProperty(const Tree& child) const
{
    return PdfIsClassIn(child, {"picture"}) || IsOneOfChild(child);
}

}  // namespace xfa::form
