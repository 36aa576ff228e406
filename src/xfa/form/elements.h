#pragma once

// The elements of the template and form packets that the library tests by kind, that keep a text of their own, or
// that keep some children as properties. Every other template element is a plain node, or is not loaded at all (the
// form model's table decides). Their XML attributes are script properties through the node; the only default is the
// "match" of bind, "once", set before the packet's own attributes.
//
// A property child is unique under its parent by class name: a second one replaces the first in its place. A one-of
// child (the widget of a ui, the content of a value) replaces the current one, whatever its class.
//
// A container names a part of the form in SOM expressions. An unnamed one is looked through in the form model, so
// the fields of an unnamed subform are named as if they stood in its parent; in the saved form state none is.

#include "xfa/model/model.h"

#include <initializer_list>

namespace xfa {

/// Whether the child's class name is one of the names.
bool PdfIsClassIn(const Tree& child, std::initializer_list<std::string_view> classNames);

class Container : public Node {
public:
    static constexpr const char* ClassName = "container";

    using Node::Node;

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Node::IsKindOf(className);
    }
    bool IsContainer() const override { return true; }
    /// Unnamed, in the model of class "form".
    bool IsTransparent() const override;

protected:
    THandler FindMethod(std::string_view name) const override;
};

/// An element that holds one UTF-8 text as "{default}" (and as "value" when `ValueName`): a picture clause, a script's
/// source, a text or date content.
template <TTag Tag, typename Base = Node, bool ValueName = true>
class TTextElement : public TElement<Tag, Base> {
public:
    using TElement<Tag, Base>::TElement;

    TPdfError GetProperty(std::string_view name, Value& value) override
    {
        return IsTextName(name) ? value.Set(this->Text()) : Node::GetProperty(name, value);
    }
    TPdfError SetProperty(std::string_view name, const Value& value) override
    {
        if (!IsTextName(name))
            return Node::SetProperty(name, value);
        CPdfAsciiStringBuffer text;
        PDF_TRY(value.Get(text));
        return this->SetText(text);
    }

private:
    static bool IsTextName(std::string_view name) { return name == "{default}" || (ValueName && name == "value"); }
};

}  // namespace xfa

namespace xfa::form {

using Picture = TTextElement<"picture">;
using Script = TTextElement<"script">;

using BindItems = TElement<"bindItems">;
using CheckButton = TElement<"checkButton">;
using TextEdit = TElement<"textEdit">;
using NumericEdit = TElement<"numericEdit">;
using PasswordEdit = TElement<"passwordEdit">;
using ImageEdit = TElement<"imageEdit">;
using DateTimeEdit = TElement<"dateTimeEdit">;
using Button = TElement<"button">;
using DefaultUi = TElement<"defaultUi">;
using Signature = TElement<"signature">;
using Barcode = TElement<"barcode">;
using Message = TElement<"message">;

using PageArea = TElement<"pageArea", Container>;
using Draw = TElement<"draw", Container>;

class Bind final : public TElement<"bind"> {
public:
    using TElement::TElement;
    TPdfError Init(const char* name, const char* nameSpace) override;
    /// Null when the attribute is absent.
    const char* Match() const { return GetAttribute("match"); }
};

class Items final : public TElement<"items"> {
public:
    using TElement::TElement;
    /// Only save="1" counts.
    bool Save() const;
};

class ChoiceList final : public TElement<"choiceList"> {
public:
    using TElement::TElement;
    /// Only open="multiSelect", in that case.
    bool IsMultiSelect() const;
};

/// The widget of a field is the ui's one-of child; an image edit, a signature or a barcode is none.
class Ui final : public TElement<"ui"> {
public:
    using TElement::TElement;
    bool IsOneOfChild(const Tree& child) const override;
    bool IsProperty(const Tree& child) const override;
};

class Validate final : public TElement<"validate"> {
public:
    using TElement::TElement;
    bool IsProperty(const Tree& child) const override { return PdfIsClassIn(child, {"picture", "script", "message"}); }
};

class Calculate final : public TElement<"calculate"> {
public:
    using TElement::TElement;
    bool IsProperty(const Tree& child) const override { return PdfIsClassIn(child, {"script"}); }
    /// Null when the attribute is absent; "disabled" turns the calculation off.
    const char* Override() const { return GetAttribute("override"); }
};

class Event final : public TElement<"event"> {
public:
    using TElement::TElement;
    bool IsProperty(const Tree& child) const override { return PdfIsClassIn(child, {"script"}); }
};

class Format final : public TElement<"format"> {
public:
    using TElement::TElement;
    bool IsProperty(const Tree& child) const override { return PdfIsClassIn(child, {"picture"}); }
};

/// Named or not, a page set shows in SOM expressions.
class PageSet final : public TElement<"pageSet", Container> {
public:
    using TElement::TElement;
    bool IsTransparent() const override { return false; }
};

/// Looked through even when named.
class Area final : public TElement<"area", Container> {
public:
    using TElement::TElement;
    bool IsTransparent() const override { return true; }
};

/// A container that is looked through even when named, and that does not count as a container by kind.
class Variables final : public Container {
public:
    static constexpr const char* ClassName = "variables";

    using Container::Container;

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Node::IsKindOf(className);
    }
    bool IsTransparent() const override { return true; }
};

}  // namespace xfa::form

namespace xfa::form::adobe {

/// Instances are not managed: the element keeps only its place in the saved form state.
using InstanceManager = TElement<"instanceManager">;

}  // namespace xfa::form::adobe
