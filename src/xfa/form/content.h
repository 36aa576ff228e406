#pragma once

// A field's default value as the template writes it: a value element holding one typed content element. Each content
// class keeps its content natively and offers it as "{default}", which the loader fills from the element's text and
// the writer writes back as that text. A date stays the text that the packet gave, and also answers to "value";
// time and dateTime keep nothing.

#include "richtext/rich_text.h"
#include "xfa/form/elements.h"

namespace xfa::form {

/// The one-of child is the first of exData, text, integer, date, time or boolean; decimal, float and dateTime are
/// ordinary children.
class Value final : public TElement<"value"> {
public:
    using TElement::TElement;
    bool IsOneOfChild(const Tree& child) const override;
};

}  // namespace xfa::form

namespace xfa {

class Content : public Node {
public:
    static constexpr const char* ClassName = "content";

    using Node::Node;

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Node::IsKindOf(className);
    }
    /// "{default}" as the element's text.
    TPdfError WriteContent(CPdfAsciiStringBuffer& out, bool flag) const override;
};

using Text = TTextElement<"text", Content, false>;
using Date = TTextElement<"date", Content>;
using Time = TElement<"time", Content>;
using DateTime = TElement<"dateTime", Content>;

class Integer final : public TElement<"integer", Content> {
public:
    using TElement::TElement;
    TPdfError GetProperty(std::string_view name, Value& value) override;
    /// Toward zero; NaN and numbers beyond 32 bits give the least integer.
    TPdfError SetProperty(std::string_view name, const Value& value) override;

    int32_t Number() const { return m_number; }
    TPdfError Text(CPdfAsciiStringBuffer& text) const;

private:
    int32_t m_number = 0;
};

/// Decimal and float keep a double.
template <TTag Tag>
class TNumberContent final : public TElement<Tag, Content> {
public:
    using TElement<Tag, Content>::TElement;

    TPdfError GetProperty(std::string_view name, Value& value) override
    {
        return name == "{default}" ? value.Set(m_number) : Node::GetProperty(name, value);
    }
    TPdfError SetProperty(std::string_view name, const Value& value) override
    {
        if (name != "{default}")
            return Node::SetProperty(name, value);
        m_number = value.Number();
        return TPdfError::None;
    }

    double Number() const { return m_number; }

private:
    double m_number = 0;
};

using Decimal = TNumberContent<"decimal">;
using Float = TNumberContent<"float">;

class Boolean final : public TElement<"boolean", Content> {
public:
    using TElement::TElement;
    TPdfError GetProperty(std::string_view name, Value& value) override;
    /// 1 for a number that is not 0, NaN included; a text that is no number reads as 0.
    TPdfError SetProperty(std::string_view name, const Value& value) override;

    bool IsSet() const { return m_set; }

private:
    bool m_set = false;
};

/// Plain text, or XHTML that the loader read into a rich-text tree. Its type is the "contentType" attribute.
class ExData final : public TTextElement<"exData", Content, false> {
public:
    using TTextElement::TTextElement;

    /// With a tree; without one, an empty text of type "text/html".
    bool IsRichText() const;
    CPdfRichTextElement* RichText() const { return m_richText.Ptr(); }
    void SetRichText(CPdfRichTextElement* element) { m_richText = PdfRetain(element); }

private:
    CPdfRichTextElementPtr m_richText;
};

}  // namespace xfa
