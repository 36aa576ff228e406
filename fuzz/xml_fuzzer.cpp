// The XML reader's own handling of entities, attributes and early stops.

#include "core/parsing/xml_parser.h"

#include <string>

namespace {

/// Copies all that it is given, so that the sanitizer checks it, and fails at the element "x".
class CReader final : public CPdfXmlParser::ICallback {
    TPdfError StartElement(const CPdfXmlParser::TName& name, std::span<const CPdfXmlParser::TNamespace> namespaces,
                           std::span<const CPdfXmlParser::TAttribute> attributes) override
    {
        for (const CPdfXmlParser::TNamespace& declared : namespaces)
            m_last = declared.uri;
        for (const CPdfXmlParser::TAttribute& attribute : attributes)
            m_last = attribute.value;
        return name.localName == "x" ? TPdfError::NotFound : TPdfError::None;
    }

    TPdfError EndElement(const CPdfXmlParser::TName& name) override { return Characters(name.localName); }

    TPdfError Characters(std::string_view text) override
    {
        m_last = text;
        return TPdfError::None;
    }

    std::string m_last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CReader reader;
    PdfIgnore(CPdfXmlParser::ParseBuffer({data, size}, reader));
    return 0;
}
