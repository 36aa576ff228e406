#pragma once

#include "core/strings/string_buffer.h"

#include <optional>

/// The attributes of an element, in the byte order of their qualified names. Names and values are UTF-8.
class CPdfDOMAttributes {
public:
    struct TAttribute {
        CPdfAsciiStringBuffer name;
        CPdfAsciiStringBuffer value;
    };

    std::span<const TAttribute> Attributes() const { return m_attributes; }
    size_t GetAttributeCount() const { return m_attributes.Size(); }

    /// Lent until the attribute changes.
    std::optional<std::string_view> GetAttribute(std::string_view name) const;
    TPdfError SetAttribute(std::string_view name, std::string_view value);

    /// NotFound when there is no such attribute.
    TPdfError RemoveAttribute(std::string_view name);

    /// Sets "xmlns:prefix", or "xmlns" for an empty prefix.
    TPdfError DeclareNamespace(std::string_view prefix, std::string_view uri);

protected:
    /// The first prefix that these attributes declare for the URI; an empty one stands for the default namespace.
    std::optional<std::string_view> FindDeclaration(std::string_view uri, bool prefixedOnly) const;

private:
    size_t LowerBound(std::string_view name) const;
    bool IsAt(size_t index, std::string_view name) const;

    CPdfVector<TAttribute> m_attributes;
};

/// "prefix:localName", or the local name alone for an empty prefix.
TPdfError PdfQualifyXmlName(std::string_view prefix, std::string_view localName, CPdfAsciiStringBuffer& result);

/// "<name", the attributes, and "/>" for an empty element or ">" before its content.
TPdfError PdfSerializeXmlStartTag(std::string_view name, const CPdfDOMAttributes& attributes, bool empty,
                                  CPdfAsciiStringBuffer& out);
