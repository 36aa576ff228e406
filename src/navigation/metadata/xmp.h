#pragma once

// Properties of an XMP packet that is held as a tree. `rdf` is the packet's rdf:RDF element. Whatever needs a name of
// the RDF namespace answers InvalidArgument at an element where that namespace has no prefix.

#include "richtext/dom.h"

using CPdfXmpNode = CPdfDOMNode<CPdfDummyDOMElementExtension>;
using CPdfXmpText = CPdfDOMText<CPdfDummyDOMElementExtension>;
using CPdfXmpElement = CPdfDOMElement<CPdfDummyDOMElementExtension>;
using CPdfXmpElementPtr = CPdfAutoReleasePtr<CPdfXmpElement>;

inline constexpr std::string_view kPdfRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kPdfXmpMetaNamespace = "adobe:ns:meta/";
inline constexpr std::string_view kPdfDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kPdfXmpBasicNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kPdfXmpPdfNamespace = "http://ns.adobe.com/pdf/1.3/";

/// A property's name: its namespace and its local name.
struct TPdfXmpName {
    std::string_view uri;
    std::string_view localName;
};

/// A property's element, or else the text of the description's attribute that holds it. Lent by the tree.
struct TPdfXmpProperty {
    const CPdfXmpElement* element = nullptr;
    std::string_view attributeValue;
};

enum class TPdfXmpForms { ElementOrAttribute, ElementOnly };

/// The rdf:RDF element of a parsed document: the root or a child of x:xmpmeta. Null when the document is no packet.
CPdfXmpElement* PdfXmpFindRdf(CPdfXmpElement& root);

/// An x:xmpmeta element that holds an empty rdf:RDF.
TPdfError PdfXmpCreatePacket(CPdfXmpElementPtr& root);

/// The name with the prefix that its namespace has at the element; InvalidArgument when it has none.
TPdfError PdfXmpQualifiedName(const CPdfXmpElement& element, TPdfXmpName name, CPdfAsciiStringBuffer& result);

/// NotFound when no description has the property.
TPdfError PdfXmpFindProperty(const CPdfXmpElement& rdf, TPdfXmpName name, TPdfXmpProperty& property,
                             TPdfXmpForms forms = TPdfXmpForms::ElementOrAttribute);

/// Removes the property, in either form, from every description.
TPdfError PdfXmpRemoveProperty(CPdfXmpElement& rdf, TPdfXmpName name);

/// Replaces the property by an element at the end of the first description that has its namespace, or of a new one.
/// NotImplemented when `rdf` has a parse type.
TPdfError PdfXmpSetProperty(CPdfXmpElement& rdf, TPdfXmpName name, CPdfXmpNode& value);
TPdfError PdfXmpSetStringProperty(CPdfXmpElement& rdf, TPdfXmpName name, std::u16string_view text);
TPdfError PdfXmpSetTextProperty(CPdfXmpElement& rdf, TPdfXmpName name, std::string_view ascii);

/// The one child of a property or item that is not blank, seen through rdf:Description and rdf:value; null when
/// there is none, and InvalidArgument when there are several.
TPdfError PdfXmpGetPropertyValue(const CPdfXmpElement& element, const CPdfXmpNode*& value);

/// The trimmed text of a simple value; empty for a structured one.
TPdfError PdfXmpGetItemText(const CPdfXmpElement& element, CPdfStringBuffer& text);
TPdfError PdfXmpGetText(const TPdfXmpProperty& property, CPdfStringBuffer& text);
TPdfError PdfXmpGetTextProperty(const CPdfXmpElement& rdf, TPdfXmpName name, CPdfStringBuffer& text);

/// The rdf:li children of an rdf:Alt, rdf:Seq or rdf:Bag.
TPdfError PdfXmpGetListItems(const CPdfXmpElement& container, CPdfVector<const CPdfXmpElement*>& items);

/// The text of the first item in exactly that language, or without a language of the first of all; otherwise empty.
TPdfError PdfXmpPickLanguageItem(const CPdfXmpElement& container, std::optional<std::string_view> language,
                                 CPdfStringBuffer& text);

/// Appends the element with one line for each child element. Text beside elements is left out.
TPdfError PdfXmpSerializeElement(const CPdfXmpElement& element, size_t depth, CPdfAsciiStringBuffer& out);
