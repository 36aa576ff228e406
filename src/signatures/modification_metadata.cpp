// The metadata packet after signing. Every save refreshes its dates and instance, and may name another producer, as
// the document information may, and writes the packet out again in a form of its own: two packets that hold the same
// properties but for those compare equal, and so does a packet that a save added with only those. Any other change of
// the packet is not judged.

#include "signatures/modification_detector.h"

#include "core/parsing/xml_parser.h"
#include "document/document_base.h"
#include "filters/security/security_handler.h"
#include "navigation/metadata/xmp.h"
#include "richtext/dom_factory.h"
#include "richtext/xml_text.h"

#include <algorithm>

namespace {

/// What each save may set anew.
constexpr TPdfXmpName kRefreshed[] = {{kPdfXmpBasicNamespace, "ModifyDate"},
                                      {kPdfXmpBasicNamespace, "MetadataDate"},
                                      {kPdfXmpBasicNamespace, "CreatorTool"},
                                      {kPdfXmpPdfNamespace, "Producer"},
                                      {"http://ns.adobe.com/xap/1.0/mm/", "InstanceID"}};

/// The namespace that a prefix stands for at the element, declared on it or above it; the prefix itself when none
/// declares it.
std::string_view NamespaceOf(const CPdfXmpElement& element, std::string_view prefix)
{
    CPdfAsciiStringBuffer declaration;
    if (Failed(declaration.Set("xmlns:")) || Failed(declaration.Append(prefix)))
        return prefix;
    for (const CPdfXmpNode* node = &element; node; node = node->Parent())
        if (const CPdfXmpElement* ancestor = node->AsElement())
            if (const auto uri = ancestor->GetAttribute(declaration))
                return *uri;
    return prefix;
}

bool IsRefreshed(std::string_view uri, std::string_view localName)
{
    return std::ranges::any_of(kRefreshed,
                               [&](const TPdfXmpName& name) { return name.uri == uri && name.localName == localName; });
}

/// One property as "namespace name=value", whether a description holds it as an attribute or as an element: saves
/// may write one form for the other.
TPdfError AddProperty(const CPdfXmpElement& description, std::string_view qualifiedName, const CPdfXmpElement* element,
                      std::string_view attributeValue, CPdfVector<CPdfAsciiStringBuffer>& properties)
{
    const size_t colon = qualifiedName.find(':');
    const std::string_view prefix =
        colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon);
    const std::string_view localName = qualifiedName.substr(colon + 1);
    const std::string_view uri = NamespaceOf(element ? *element : description, prefix);
    if (IsRefreshed(uri, localName))
        return TPdfError::None;
    CPdfAsciiStringBuffer property;
    PDF_TRY(
        property.AppendFormatted("%.*s %.*s=", int(uri.size()), uri.data(), int(localName.size()), localName.data()));
    if (!element) {
        CPdfStringBuffer text;
        PDF_TRY(text.SetUtf8String(attributeValue));
        PDF_TRY(PdfSerializeXmlText(text, property));
    } else if (element->ChildCount() == 1 && element->Child(0)->AsText()) {
        PDF_TRY(PdfSerializeXmlText(element->Child(0)->AsText()->Text(), property));
    } else {
        for (const auto& attribute : element->Attributes())
            PDF_TRY(property.AppendFormatted(" %.*s=%.*s", int(attribute.name.Length()), attribute.name.Data(),
                                             int(attribute.value.Length()), attribute.value.Data()));
        for (const auto& child : element->Children())
            if (child->AsElement())
                PDF_TRY(PdfXmpSerializeElement(*child->AsElement(), 1, property));
    }
    return properties.Add(std::move(property));
}

/// The properties of the packet of a stream, in order, but for what saves refresh; `packet` is false when the stream
/// holds no packet.
TPdfError ReadPacket(CPdfDocumentBase& document, CPdfObjectIdentifier id, CPdfVector<CPdfAsciiStringBuffer>& properties,
                     bool& packet)
{
    packet = false;
    CPdfAutoReleasePtr<CPdfSecurityHandler> handler;
    const bool encrypted = Failed(document.GetSecurityHandler(handler)) || handler->EncryptMetaData();
    using TEncryption = CPdfIndirectObject::TEncryption;
    CPdfDOMFactory<CPdfDummyDOMElementExtension> factory;
    const TPdfError parsed =
        CPdfXmlParser::Parse(document, id, encrypted ? TEncryption::Decrypted : TEncryption::AsStored, factory);
    PDF_TRY(OnlyFatal(parsed));
    CPdfXmpElementPtr root = factory.GetRoot();
    const CPdfXmpElement* rdf = Succeeded(parsed) && root ? PdfXmpFindRdf(*root) : nullptr;
    if (!rdf)
        return TPdfError::None;
    packet = true;
    for (const auto& child : rdf->Children()) {
        const CPdfXmpElement* description = child->AsElement();
        if (!description) {
            if (child->AsText() && !child->AsText()->IsWhitespace())
                PDF_TRY(AddProperty(*rdf, "text", nullptr, "", properties));
            continue;
        }
        if (description->LocalName() != "Description") {
            PDF_TRY(AddProperty(*rdf, description->Name(), description, "", properties));
            continue;
        }
        for (const auto& attribute : description->Attributes()) {
            const std::string_view name = attribute.name.View();
            if (name != "xmlns" && !name.starts_with("xmlns:") &&
                NamespaceOf(*description, name.substr(0, name.find(':'))) != kPdfRdfNamespace)
                PDF_TRY(AddProperty(*description, name, nullptr, attribute.value.View(), properties));
        }
        for (const auto& property : description->Children())
            if (const CPdfXmpElement* element = property->AsElement())
                PDF_TRY(AddProperty(*description, element->Name(), element, "", properties));
            else if (property->AsText() && !property->AsText()->IsWhitespace())
                PDF_TRY(AddProperty(*description, "text", nullptr, "", properties));
    }
    std::ranges::sort(properties, {}, [](const CPdfAsciiStringBuffer& property) { return property.View(); });
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfModificationDetector::CompareMetadata(const CPdfObject* older, const CPdfObject* newer)
{
    PDF_TRY(CompareValues(older, newer, TMode::Plain));
    const CPdfObjectIdentifier olderId = ReferenceOf(older);
    const CPdfObjectIdentifier newerId = ReferenceOf(newer);
    if (!HasPendingChange() || (olderId.number == 0 && older) || newerId.number == 0)
        return TPdfError::None;
    // A packet that a save added to a document without one holds only what saves refresh.
    CPdfVector<CPdfAsciiStringBuffer> before;
    CPdfVector<CPdfAsciiStringBuffer> after;
    bool olderPacket = !older;
    bool newerPacket = false;
    if (older)
        PDF_TRY(ReadPacket(Older(), olderId, before, olderPacket));
    PDF_TRY(ReadPacket(Newer(), newerId, after, newerPacket));
    if (olderPacket && newerPacket && std::ranges::equal(before, after))
        m_results.RemoveLast();
    return TPdfError::None;
}
