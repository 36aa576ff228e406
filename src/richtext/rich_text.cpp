#include "richtext/rich_text.h"

#include "core/failure_note.h"
#include "richtext/dom_factory.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::string_view kStyleAttribute = "style";
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kXhtmlNamespace = "http://www.w3.org/1999/xhtml";
constexpr int32_t kBoldWeight = 700;

/// Elements that make their text bold or italic, unless their own style says otherwise.
struct TTagStyle {
    std::string_view name;
    bool isBold;
};
constexpr TTagStyle kTagStyles[] = {{"b", true}, {"strong", true}, {"i", false}, {"em", false}};

const TTagStyle* ImpliedStyle(std::string_view name)
{
    const auto found = std::ranges::find(kTagStyles, name, &TTagStyle::name);
    return found == std::end(kTagStyles) ? nullptr : found;
}

/// libxml2 reads on past a name that is not a prefix and a local name, such as "a:b:c", "a:1" or ":a", and reports a
/// local name that holds a colon. An element, which keeps only its local name, could not be written so that it reads
/// back the same, and namespace-aware readers refuse such names.
bool IsQualified(const CPdfXmlParser::TName& name)
{
    return name.localName.find(':') == std::string_view::npos;
}

/// Keeps only the namespace declarations that attributes need, each on the attribute's own element. An element that
/// would be written with more attributes than the reader takes, with those declarations and the root's namespace, is
/// refused as the reader refuses it.
class CRichTextFactory final : public CPdfDOMFactory<CPdfRichTextElementExtension> {
    TPdfError CreateElement(const TName& name, TNamespaces, TAttributes attributes, TElementPtr& element) override
    {
        if (!IsQualified(name) || !std::ranges::all_of(attributes, IsQualified, &CPdfXmlParser::TAttribute::name))
            return PdfNoteFailure(TPdfError::Unexpected, "the rich text holds a name that is not a qualified name");
        PDF_TRY(CPdfDOMFactory::CreateElement({.localName = name.localName}, {}, attributes, element));
        CPdfVector<CPdfDOMAttributes::TAttribute> declarations;
        for (const auto& attribute : attributes) {
            if (attribute.name.prefix.empty() || attribute.name.uri.empty())
                continue;
            CPdfDOMAttributes::TAttribute declaration;
            PDF_TRY(PdfNamespaceDeclarationName(attribute.name.prefix, declaration.name));
            PDF_TRY(declaration.value.Set(attribute.name.uri));
            PDF_TRY(declarations.Add(std::move(declaration)));
        }
        PDF_TRY(element->SetAttributes(std::move(declarations)));
        const bool isRoot = std::exchange(m_isFirst, false);
        if (element->GetAttributeCount() + isRoot > CPdfXmlParser::kMaxAttributes) {
            return PdfNoteFailure(TPdfError::Unsupported,
                                  "the rich text has an element with more than 1000 attributes, with the declarations "
                                  "of their namespaces");
        }
        return TPdfError::None;
    }

    bool m_isFirst = true;
};

/// The attribute of a style on the element: without what the element's name says already.
TPdfError StyleAttribute(const CPdfRichTextElement& element, const CPdfRichTextStyle& style, CPdfAsciiStringBuffer& css)
{
    CPdfRichTextStyle written;
    PDF_TRY(written.Set(style));
    if (const TTagStyle* implied = ImpliedStyle(element.LocalName())) {
        if (implied->isBold && written.GetFontWeight() == kBoldWeight)
            written.Remove(CPdfRichTextStyle::TFlags::FontWeight);
        if (!implied->isBold && written.GetFontStyle() == true)
            written.Remove(CPdfRichTextStyle::TFlags::FontStyle);
    }
    css.Clear();
    return written.Serialize(css);
}

/// Whether an element above this one, as far up as the element being written, declares the prefix for the same
/// namespace, so that the declaration is in scope here already. Nested elements whose attributes share a prefix would
/// otherwise declare it again at every depth, past what the reader allows the declarations in scope to cost.
bool IsDeclaredAbove(const CPdfRichTextElement& element, const CPdfRichTextElement& top, std::string_view name,
                     std::string_view uri)
{
    for (const CPdfRichTextElement* above = &element; above != &top;) {
        above = above->Parent();
        if (const auto declared = above->GetAttribute(name))
            return *declared == uri;
    }
    return false;
}

/// An element whose style is shared writes its attribute from the style, in the attributes' order.
TPdfError WriteOpenTag(const CPdfRichTextElement& element, const CPdfRichTextElement& top, CPdfAsciiStringBuffer& out)
{
    const bool isRoot = !element.Parent();
    if (isRoot)
        PDF_TRY(out.Set(kXmlDeclaration));
    PDF_TRY(out.AppendChar('<'));
    PDF_TRY(out.Append(element.Name()));
    if (isRoot)
        PDF_TRY(PdfSerializeXmlAttribute("xmlns", kXhtmlNamespace, out));
    CPdfAsciiStringBuffer css;
    if (element.Extension().IsStyleShared())
        PDF_TRY(element.Extension().GetStyleAttribute(css));
    for (const auto& [name, value] : element.Attributes()) {
        if (!css.IsEmpty() && name.View() > kStyleAttribute) {
            PDF_TRY(PdfSerializeXmlAttribute(kStyleAttribute, css, out));
            css.Clear();
        }
        const bool isInScope = name.View().starts_with("xmlns:") && IsDeclaredAbove(element, top, name, value);
        if ((!isRoot || name.View() != "xmlns") && !isInScope)
            PDF_TRY(PdfSerializeXmlAttribute(name, value, out));
    }
    if (!css.IsEmpty())
        PDF_TRY(PdfSerializeXmlAttribute(kStyleAttribute, css, out));
    return out.Append(element.ChildCount() > 0 ? ">" : "/>");
}

TPdfError WriteElement(const CPdfRichTextElement& element, const CPdfRichTextElement& top, CPdfAsciiStringBuffer& out)
{
    PDF_TRY(WriteOpenTag(element, top, out));
    for (const auto& child : element.Children()) {
        const CPdfRichTextElement* nested = child->AsElement();
        PDF_TRY(nested ? WriteElement(*nested, top, out)
                       : CPdfRichTextElementExtension::SerializeText(child->AsText()->Text(), out));
    }
    return element.ChildCount() > 0 ? PdfSerializeXmlEndTag(element.Name(), out) : TPdfError::None;
}

bool IsEmpty(const CPdfRichTextStyle& style)
{
    return style.Flags() == CPdfRichTextStyle::TFlags::None && style.FontFamily().Size() == 0;
}

}  // namespace

void CPdfRichTextElementExtension::KeepStyle(CPdfSharedRichTextStylePtr style)
{
    // A page's editable text holds a paragraph and a run for each place that it shows text at: most of those
    // elements have no style of their own, and the runs mostly share theirs.
    m_ownStyle = IsEmpty(*style) ? nullptr : std::move(style);
    m_isStyleKnown = true;
}

TPdfError CPdfRichTextElementExtension::EnsureStyle()
{
    if (m_isStyleKnown)
        return TPdfError::None;
    const std::string_view css = m_element.GetAttribute(kStyleAttribute).value_or("");
    const TTagStyle* implied = ImpliedStyle(m_element.LocalName());
    if (css.empty() && !implied) {
        m_isStyleKnown = true;
        return TPdfError::None;
    }
    CPdfAutoReleasePtr<CPdfSharedRichTextStyle> style = CPdfSharedRichTextStyle::Create();
    if (!style)
        return TPdfError::NoMemory;
    PDF_TRY(style->Parse(css));
    if (implied) {
        if (implied->isBold && !style->GetFontWeight())
            PDF_TRY(style->SetFontWeight(kBoldWeight));
        if (!implied->isBold && !style->GetFontStyle())
            style->SetFontStyle(true);
    }
    KeepStyle(std::move(style));
    return TPdfError::None;
}

TPdfError CPdfRichTextElementExtension::SetStyle(const CPdfRichTextStyle& style)
{
    CPdfSharedRichTextStylePtr shared;
    PDF_TRY(PdfShareRichTextStyle(style, shared));
    CPdfAsciiStringBuffer css;
    PDF_TRY(StyleAttribute(m_element, *shared, css));
    PDF_TRY(css.IsEmpty() ? m_element.RemoveAttribute(kStyleAttribute) : m_element.SetAttribute(kStyleAttribute, css));
    KeepStyle(std::move(shared));
    m_isStyleShared = false;
    return TPdfError::None;
}

TPdfError CPdfRichTextElementExtension::ShareStyle(CPdfSharedRichTextStylePtr style)
{
    PDF_TRY(m_element.RemoveAttribute(kStyleAttribute));
    KeepStyle(std::move(style));
    m_isStyleShared = true;
    return TPdfError::None;
}

TPdfError CPdfRichTextElementExtension::GetStyleAttribute(CPdfAsciiStringBuffer& css) const
{
    if (m_isStyleShared)
        return StyleAttribute(m_element, *Style(), css);
    return css.Set(m_element.GetAttribute(kStyleAttribute).value_or(""));
}

TPdfError CPdfRichTextElementExtension::MergeStyle(const CPdfRichTextStyle& style)
{
    PDF_TRY(EnsureStyle());
    CPdfRichTextStyle merged;
    PDF_TRY(merged.Set(*Style()));
    PDF_TRY(merged.Set(style, CPdfRichTextStyle::TOwnProperties::Keep));
    return SetStyle(merged);
}

TPdfError CPdfRichTextElementExtension::Clone(CPdfRichTextElementPtr& clone) const
{
    PDF_TRY(CPdfRichTextElement::Create(m_element.Name(), clone));
    CPdfVector<CPdfDOMAttributes::TAttribute> attributes;
    PDF_TRY(attributes.Reserve(m_element.GetAttributeCount()));
    for (const auto& [name, value] : m_element.Attributes()) {
        CPdfDOMAttributes::TAttribute copy;
        PDF_TRY(copy.name.Set(name.View()));
        PDF_TRY(copy.value.Set(value.View()));
        PDF_TRY(attributes.Add(std::move(copy)));
    }
    PDF_TRY(clone->SetAttributes(std::move(attributes)));
    CPdfRichTextElementExtension& extension = clone->Extension();
    extension.m_isStyleKnown = m_isStyleKnown;
    extension.m_isStyleShared = m_isStyleShared;
    extension.m_ownStyle = m_ownStyle;
    extension.ShareFontResourceName(m_fontResourceName);
    for (const auto& child : m_element.Children()) {
        CPdfAutoReleasePtr<CPdfRichTextNode> copy;
        PDF_TRY(PdfCloneRichTextNode(*child, copy));
        PDF_TRY(clone->InsertChild(clone->ChildCount(), *copy));
    }
    return TPdfError::None;
}

TPdfError PdfCloneRichTextNode(const CPdfRichTextNode& node, CPdfAutoReleasePtr<CPdfRichTextNode>& clone)
{
    if (const CPdfRichTextElement* element = node.AsElement()) {
        CPdfRichTextElementPtr copy;
        PDF_TRY(element->Extension().Clone(copy));
        clone = PdfRetain<CPdfRichTextNode>(copy.Ptr());
        return TPdfError::None;
    }
    CPdfAutoReleasePtr<CPdfRichTextText> copy;
    PDF_TRY(CPdfRichTextText::Create(node.AsText()->Text().View(), copy));
    clone = PdfRetain<CPdfRichTextNode>(copy.Ptr());
    return TPdfError::None;
}

TPdfError CPdfRichTextElementExtension::Serialize(CPdfAsciiStringBuffer& out) const
{
    return WriteElement(m_element, m_element, out);
}

TPdfError PdfParseRichText(TPdfBytes xhtml, CPdfRichTextElementPtr& root)
{
    CRichTextFactory factory;
    PDF_TRY(CPdfXmlParser::ParseBuffer(xhtml, factory, CPdfXmlParser::TEntities::Refused));
    root = factory.GetRoot();
    return root ? TPdfError::None : TPdfError::Unexpected;
}
