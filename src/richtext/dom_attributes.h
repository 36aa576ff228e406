#pragma once

#include "core/strings/string_buffer.h"

#include <algorithm>
#include <memory>
#include <optional>

/// The attributes of an element, in the byte order of their qualified names. Names and values are UTF-8.
class CPdfDOMAttributes {
public:
    struct TAttribute {
        CPdfAsciiStringBuffer name;
        CPdfAsciiStringBuffer value;
    };

    std::span<const TAttribute> Attributes() const
    {
        return m_attributes ? std::span<const TAttribute>(*m_attributes) : std::span<const TAttribute>();
    }
    size_t GetAttributeCount() const { return Attributes().size(); }

    /// Lent until the attribute changes.
    std::optional<std::string_view> GetAttribute(std::string_view name) const;
    TPdfError SetAttribute(std::string_view name, std::string_view value);
    /// Sets them all in one pass, as if one by one in their order: of equal names the last wins.
    TPdfError SetAttributes(CPdfVector<TAttribute> attributes);

    /// Removing an attribute that the element does not have succeeds and changes nothing.
    TPdfError RemoveAttribute(std::string_view name);

    /// Sets "xmlns:prefix", or "xmlns" for an empty prefix.
    TPdfError DeclareNamespace(std::string_view prefix, std::string_view uri);

    /// The first prefix that these attributes declare for the URI; an empty one stands for the default namespace.
    std::optional<std::string_view> FindDeclaration(std::string_view uri, bool prefixedOnly) const;

private:
    size_t LowerBound(std::string_view name) const;
    bool IsAt(size_t index, std::string_view name) const;

    /// The list, made when it first gets an attribute, or NoMemory.
    TPdfError List(CPdfVector<TAttribute>*& list);

    /// Made with the first attribute: most elements of a page's text have none, and a page holds them by the thousand.
    std::unique_ptr<CPdfVector<TAttribute>> m_attributes;
};

/// Sorts the items by name and keeps, of each name, only the last: what setting them one by one in a sorted list
/// would leave, in n log n rather than n squared.
template <typename T, typename Name>
void PdfSortKeepingLastOfEachName(CPdfVector<T>& items, Name name)
{
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return name(a) < name(b); });
    size_t kept = 0;
    for (size_t i = 0; i < items.Size(); ++i) {
        if (i + 1 < items.Size() && name(items[i]) == name(items[i + 1]))
            continue;
        if (kept != i)
            items[kept] = std::move(items[i]);
        ++kept;
    }
    items.Truncate(kept);
}

/// "xmlns:prefix", or "xmlns" for an empty prefix.
TPdfError PdfNamespaceDeclarationName(std::string_view prefix, CPdfAsciiStringBuffer& result);

/// "prefix:localName", or the local name alone for an empty prefix.
TPdfError PdfQualifyXmlName(std::string_view prefix, std::string_view localName, CPdfAsciiStringBuffer& result);

/// "<name", the attributes, and "/>" for an empty element or ">" before its content.
TPdfError PdfSerializeXmlStartTag(std::string_view name, const CPdfDOMAttributes& attributes, bool empty,
                                  CPdfAsciiStringBuffer& out);
