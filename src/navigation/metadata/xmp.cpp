/*
 * Finds, reads, replaces and writes out the properties of an XMP packet held as a DOM tree.
 * Callers name a property by namespace and local name; the prefixed name is worked out at the
 * element concerned, since prefixes may differ from one description to the next. Reading goes from
 * the rdf:RDF element through its descriptions to an attribute or a property element, and from
 * there to a text or to list items. Setting a property first removes it everywhere and then
 * appends one element. Nothing is kept between calls: the tree belongs to the caller, and the
 * elements and views handed out point into it.
 */
#include "navigation/metadata/xmp.h"

namespace {

constexpr TPdfXmpName kAbout{kPdfRdfNamespace, "about"};
constexpr TPdfXmpName kDescription{kPdfRdfNamespace, "Description"};
constexpr TPdfXmpName kItem{kPdfRdfNamespace, "li"};
constexpr TPdfXmpName kParseType{kPdfRdfNamespace, "parseType"};
constexpr TPdfXmpName kValue{kPdfRdfNamespace, "value"};

// Used only for the declaration on a new description. Several unknown namespaces can share the
// fallback prefix, because a declaration reaches no further than the description that carries it.
std::string_view PdfXmpPreferredPrefix(std::string_view uri)
{
    constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
        {kPdfXmpBasicNamespace, "xmp"}, {kPdfDublinCoreNamespace, "dc"}, {kPdfXmpPdfNamespace, "pdf"}};
    for (const auto& [known, prefix] : kPrefixes) {
        if (known == uri)
            return prefix;
    }
    return "user";
}

// Compares the namespace and not the prefix, so a packet that binds other prefixes than the
// customary ones is recognised too.
bool IsNamed(const CPdfXmpElement& element, TPdfXmpName name)
{
    return element.LocalName() == name.localName && element.IsInNamespace(name.uri);
}

/// The child elements whose name is `name` with the prefix in scope at their parent.
template <typename Element>
TPdfError GetChildren(const CPdfXmpElement& parent, TPdfXmpName name, CPdfVector<Element*>& children)
{
    // The name is formed once, at the parent, and the children are then compared as plain strings.
    // A parent without a prefix for the namespace therefore fails here even if it has no children,
    // and `children` is left as it was.
    CPdfAsciiStringBuffer qualified;
    PDF_TRY(PdfXmpQualifiedName(parent, name, qualified));
    children.Clear();
    for (const auto& child : parent.Children()) {
        if (Element* element = child->AsElement(); element && element->Name() == qualified.View())
            PDF_TRY(children.Add(element));
    }
    return TPdfError::None;
}

/// Whether the child of a description is the property. The prefix is looked up at the child, because many writers
/// declare a property's namespace on the property itself; what the child does not declare is looked up once for all
/// of them, at the description, as `inherited`: going through every scope for each child would make a description of
/// many children under many declarations take seconds.
bool IsPropertyElement(const CPdfXmpNode& child, TPdfXmpName name, std::string_view inherited)
{
    const CPdfXmpElement* element = child.AsElement();
    if (!element || element->LocalName() != name.localName)
        return false;
    // A declaration on the child itself takes precedence over the inherited prefix. With neither,
    // the prefix is empty and nothing matches.
    const std::string_view prefix = element->FindDeclaration(name.uri, true).value_or(inherited);
    // The part before the colon has to be the prefix found: `dc:title` matches only if dc is what
    // the namespace is bound to here.
    return !prefix.empty() && element->Name().substr(0, element->Name().find(':')) == prefix;
}

CPdfXmpElement* FindPropertyElement(const CPdfXmpElement& description, TPdfXmpName name)
{
    const std::string_view inherited = description.LookupNamespacePrefix(name.uri, true);
    for (const auto& child : description.Children()) {
        if (IsPropertyElement(*child, name, inherited))
            return child->AsElement();
    }
    return nullptr;
}

/// NotFound without the attribute, InvalidArgument when its namespace has no prefix at the element.
TPdfError GetAttribute(const CPdfXmpElement& element, TPdfXmpName name, std::string_view& value)
{
    CPdfAsciiStringBuffer qualified;
    PDF_TRY(PdfXmpQualifiedName(element, name, qualified));
    const auto found = element.GetAttribute(qualified);
    // An absent attribute leaves an empty value, so callers that tolerate NotFound can use `value`
    // without a further test.
    value = found.value_or("");
    return found ? TPdfError::None : TPdfError::NotFound;
}

// The new element takes its prefix from the parent's scope and so needs no declaration of its own;
// the parent must already have one.
TPdfError AppendElement(CPdfXmpElement& parent, TPdfXmpName name, CPdfXmpElement*& element)
{
    CPdfAsciiStringBuffer qualified;
    PDF_TRY(PdfXmpQualifiedName(parent, name, qualified));
    return parent.InsertElement(parent.ChildCount(), qualified, element);
}

/// The first description in which the namespace has a prefix, or a new one that declares it.
TPdfError FindOrAddDescription(CPdfXmpElement& rdf, std::string_view uri, CPdfXmpElement*& description)
{
    CPdfVector<CPdfXmpElement*> descriptions;
    PDF_TRY(GetChildren(rdf, kDescription, descriptions));
    for (CPdfXmpElement* candidate : descriptions) {
        if (!candidate->LookupNamespacePrefix(uri, false).empty()) {
            description = candidate;
            return TPdfError::None;
        }
    }
    // The attribute's name is formed before the description is added, so a missing prefix is
    // reported while the tree is still unchanged.
    CPdfAsciiStringBuffer about;
    PDF_TRY(PdfXmpQualifiedName(rdf, kAbout, about));
    PDF_TRY(AppendElement(rdf, kDescription, description));
    PDF_TRY(description->SetAttribute(about, ""));
    // The declaration has to be in place before the caller appends the property, because
    // AppendElement looks the prefix up at this description.
    return description->DeclareNamespace(PdfXmpPreferredPrefix(uri), uri);
}

TPdfError AppendLineBreak(size_t depth, CPdfAsciiStringBuffer& out)
{
    // The `*` in the format reads its width as an int, hence the cast. The padding indents by one
    // column for each level.
    return out.AppendFormatted("\n%*s", int(depth), "");
}

}  // namespace

CPdfXmpElement* PdfXmpFindRdf(CPdfXmpElement& root)
{
    constexpr TPdfXmpName kRdf{kPdfRdfNamespace, "RDF"};
    if (IsNamed(root, kRdf))
        return &root;
    if (!IsNamed(root, {kPdfXmpMetaNamespace, "xmpmeta"}))
        return nullptr;
    for (const auto& child : root.Children()) {
        if (CPdfXmpElement* element = child->AsElement(); element && IsNamed(*element, kRdf))
            return element;
    }
    return nullptr;
}

// Both elements are created under literal prefixes and then declare them. The rdf declaration
// stands on rdf:RDF itself, so the descriptions added below inherit it. There is no description
// yet: the first PdfXmpSetProperty adds one.
TPdfError PdfXmpCreatePacket(CPdfXmpElementPtr& root)
{
    PDF_TRY(CPdfXmpElement::Create("x:xmpmeta", root));
    PDF_TRY(root->DeclareNamespace("x", kPdfXmpMetaNamespace));
    CPdfXmpElement* rdf = nullptr;
    PDF_TRY(root->InsertElement(0, "rdf:RDF", rdf));
    return rdf->DeclareNamespace("rdf", kPdfRdfNamespace);
}

// The result holds only for elements that share this scope. One property may be `dc:title` in one
// description and `a:title` in another, so the name must be formed again for each description.
TPdfError PdfXmpQualifiedName(const CPdfXmpElement& element, TPdfXmpName name, CPdfAsciiStringBuffer& result)
{
    const std::string_view prefix = element.LookupNamespacePrefix(name.uri, true);
    return prefix.empty() ? TPdfError::InvalidArgument : PdfQualifyXmlName(prefix, name.localName, result);
}

TPdfError PdfXmpFindProperty(const CPdfXmpElement& rdf, TPdfXmpName name, TPdfXmpProperty& property, TPdfXmpForms forms)
{
    CPdfVector<const CPdfXmpElement*> descriptions;
    PDF_TRY(GetChildren(rdf, kDescription, descriptions));
    property = {};
    for (const CPdfXmpElement* description : descriptions) {
        if (forms == TPdfXmpForms::ElementOrAttribute) {
            // A missing attribute and a namespace without a prefix both lead on to the elements,
            // since a property element may declare the namespace itself. Within one description
            // the attribute wins over the element, and an earlier description wins over a later
            // one.
            const TPdfError result = GetAttribute(*description, name, property.attributeValue);
            if (Succeeded(result) || IsFatal(result))
                return result;
        }
        property.element = FindPropertyElement(*description, name);
        if (property.element)
            return TPdfError::None;
    }
    return TPdfError::NotFound;
}

TPdfError PdfXmpRemoveProperty(CPdfXmpElement& rdf, TPdfXmpName name)
{
    CPdfVector<CPdfXmpElement*> descriptions;
    PDF_TRY(GetChildren(rdf, kDescription, descriptions));
    for (CPdfXmpElement* description : descriptions) {
        CPdfAsciiStringBuffer attribute;
        // A description that has no prefix for the namespace can still hold the property as an
        // element with its own declaration, so this failure must not end the removal.
        PDF_TRY(OnlyFatal(PdfXmpQualifiedName(*description, name, attribute)));
        PDF_TRY(description->RemoveAttribute(attribute));
        const std::string_view inherited = description->LookupNamespacePrefix(name.uri, true);
        description->RemoveChildren(
            [&](const CPdfXmpNode& child) { return IsPropertyElement(child, name, inherited); });
    }
    return TPdfError::None;
}

TPdfError PdfXmpSetProperty(CPdfXmpElement& rdf, TPdfXmpName name, CPdfXmpNode& value)
{
    // NotFound is the one answer that lets the change go on. The test comes before the removal, so
    // a refused change leaves the tree untouched.
    std::string_view parseType;
    if (const TPdfError result = GetAttribute(rdf, kParseType, parseType); result != TPdfError::NotFound)
        return Succeeded(result) ? TPdfError::NotImplemented : result;

    // Without this, a copy in an earlier description would still be the one that
    // PdfXmpFindProperty returns.
    PDF_TRY(PdfXmpRemoveProperty(rdf, name));
    CPdfXmpElement* description = nullptr;
    PDF_TRY(FindOrAddDescription(rdf, name.uri, description));
    CPdfXmpElement* property = nullptr;
    PDF_TRY(AppendElement(*description, name, property));
    return property->InsertChild(0, value);
}

TPdfError PdfXmpSetStringProperty(CPdfXmpElement& rdf, TPdfXmpName name, std::u16string_view text)
{
    CPdfAutoReleasePtr<CPdfXmpText> node;
    PDF_TRY(CPdfXmpText::Create(text, node));
    return PdfXmpSetProperty(rdf, name, *node);
}

TPdfError PdfXmpSetTextProperty(CPdfXmpElement& rdf, TPdfXmpName name, std::string_view ascii)
{
    CPdfStringBuffer text;
    PDF_TRY(text.SetPdfTextString(ascii));
    return PdfXmpSetStringProperty(rdf, name, text);
}

TPdfError PdfXmpGetPropertyValue(const CPdfXmpElement& element, const CPdfXmpNode*& value)
{
    value = nullptr;
    for (const auto& child : element.Children()) {
        if (child->AsText() && child->AsText()->IsWhitespace())
            continue;
        // The exchange stores this child and yields the one before it, so a second child that is
        // not blank fails. Blank text around a single rdf:Alt does no harm.
        if (std::exchange(value, child.Ptr()))
            return TPdfError::InvalidArgument;
    }
    // A text, or no value at all, is final; only an element can be an rdf:Description that wraps
    // the real value.
    const CPdfXmpElement* inner = value ? value->AsElement() : nullptr;
    if (!inner)
        return TPdfError::None;

    CPdfAsciiStringBuffer description;
    PDF_TRY(PdfXmpQualifiedName(element, kDescription, description));
    if (inner->Name() != description.View())
        return TPdfError::None;
    CPdfVector<const CPdfXmpElement*> values;
    PDF_TRY(GetChildren(*inner, kValue, values));
    // The description is only a wrapper and must not be returned as the value. Without an
    // rdf:value the answer stays null; otherwise the first one is read in the same way, however
    // deeply such wrappers are nested.
    value = nullptr;
    return values.IsEmpty() ? TPdfError::None : PdfXmpGetPropertyValue(*values[0], value);
}

TPdfError PdfXmpGetItemText(const CPdfXmpElement& element, CPdfStringBuffer& text)
{
    const CPdfXmpNode* value = nullptr;
    PDF_TRY(PdfXmpGetPropertyValue(element, value));
    if (value)
        return text.Set(value->AsText() ? PdfTrimXmlSpace(value->AsText()->Text().View()) : u"");

    // A property or item without content may carry its value in an rdf:value attribute. If that is
    // absent too, the text is empty and the call succeeds.
    std::string_view attribute;
    PDF_TRY(AllowMissing(GetAttribute(element, kValue, attribute)));
    return text.SetUtf8String(PdfTrimXmlSpace(attribute));
}

TPdfError PdfXmpGetText(const TPdfXmpProperty& property, CPdfStringBuffer& text)
{
    return property.element ? PdfXmpGetItemText(*property.element, text)
                            : text.SetUtf8String(PdfTrimXmlSpace(property.attributeValue));
}

TPdfError PdfXmpGetTextProperty(const CPdfXmpElement& rdf, TPdfXmpName name, CPdfStringBuffer& text)
{
    TPdfXmpProperty property;
    PDF_TRY(PdfXmpFindProperty(rdf, name, property));
    return PdfXmpGetText(property, text);
}

TPdfError PdfXmpGetListItems(const CPdfXmpElement& container, CPdfVector<const CPdfXmpElement*>& items)
{
    return GetChildren(container, kItem, items);
}

TPdfError PdfXmpPickLanguageItem(const CPdfXmpElement& container, std::optional<std::string_view> language,
                                 CPdfStringBuffer& text)
{
    CPdfVector<const CPdfXmpElement*> items;
    PDF_TRY(PdfXmpGetListItems(container, items));
    for (const CPdfXmpElement* item : items) {
        // Without a language the first item matches at once. A given language is compared as a
        // whole, so "en" does not pick an item marked "en-US".
        if (!language || item->GetAttribute("xml:lang").value_or("") == *language)
            return PdfXmpGetItemText(*item, text);
    }
    return text.Set(u"");
}

TPdfError PdfXmpSerializeElement(const CPdfXmpElement& element, size_t depth, CPdfAsciiStringBuffer& out)
{
    if (depth > 0)
        PDF_TRY(AppendLineBreak(depth, out));
    PDF_TRY(PdfSerializeXmlStartTag(element.Name(), element, element.ChildCount() == 0, out));
    if (element.ChildCount() == 0)
        return TPdfError::None;

    // A lone text goes directly between the tags, because a line break added there would become
    // part of the value when the packet is read again.
    if (element.ChildCount() == 1 && element.Child(0)->AsText()) {
        PDF_TRY(PdfSerializeXmlText(element.Child(0)->AsText()->Text(), out));
    } else {
        // Blank text between elements is not copied. The line breaks are made anew, so they do not
        // pile up when a packet is read and written repeatedly.
        for (const auto& child : element.Children()) {
            if (child->AsElement())
                PDF_TRY(PdfXmpSerializeElement(*child->AsElement(), depth + 1, out));
        }
        PDF_TRY(AppendLineBreak(depth, out));
    }
    return PdfSerializeXmlEndTag(element.Name(), out);
}
