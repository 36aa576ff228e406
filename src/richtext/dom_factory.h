#pragma once

#include "core/parsing/xml_parser.h"
#include "richtext/dom.h"

/// Builds a tree from what the XML reader reports. Names keep their prefixes, and namespace declarations become
/// attributes. Elements that nest deeper than kMaxDepth are Unexpected.
template <typename Ext>
class CPdfDOMFactory : public CPdfXmlParser::ICallback {
public:
    using TElement = CPdfDOMElement<Ext>;
    using TElementPtr = CPdfAutoReleasePtr<TElement>;
    using TName = CPdfXmlParser::TName;
    using TNamespaces = std::span<const CPdfXmlParser::TNamespace>;
    using TAttributes = std::span<const CPdfXmlParser::TAttribute>;

    /// Trees are written and destroyed by recursion.
    static constexpr int kMaxDepth = 256;

    virtual ~CPdfDOMFactory() = default;

    /// Null until the root element has been closed.
    TElementPtr GetRoot() const { return m_open ? nullptr : m_root; }

    TPdfError StartElement(const TName& name, TNamespaces namespaces, TAttributes attributes) final
    {
        if (m_depth == kMaxDepth || (m_root && !m_open))
            return TPdfError::Unexpected;
        PDF_TRY(FlushText());
        TElementPtr element;
        PDF_TRY(CreateElement(name, namespaces, attributes, element));
        if (m_open)
            PDF_TRY(m_open->InsertChild(m_open->ChildCount(), *element));
        else
            m_root = element;
        m_open = element;
        ++m_depth;
        return TPdfError::None;
    }

    TPdfError EndElement(const TName&) final
    {
        if (!m_open)
            return TPdfError::Unexpected;
        PDF_TRY(FlushText());
        m_open = m_open->Parent();
        --m_depth;
        return TPdfError::None;
    }

    TPdfError Characters(std::string_view text) final { return m_open ? m_pendingText.Append(text) : TPdfError::None; }

protected:
    virtual TPdfError CreateElement(const TName& name, TNamespaces namespaces, TAttributes attributes,
                                    TElementPtr& element)
    {
        CPdfAsciiStringBuffer qualified;
        PDF_TRY(PdfQualifyXmlName(name.prefix, name.localName, qualified));
        PDF_TRY(TElement::Create(qualified, element));
        for (const auto& [prefix, uri] : namespaces)
            PDF_TRY(element->DeclareNamespace(prefix, uri));
        for (const auto& attribute : attributes) {
            PDF_TRY(PdfQualifyXmlName(attribute.name.prefix, attribute.name.localName, qualified));
            PDF_TRY(element->SetAttribute(qualified, attribute.value));
        }
        return TPdfError::None;
    }

private:
    TPdfError FlushText()
    {
        if (m_pendingText.IsEmpty())
            return TPdfError::None;
        CPdfStringBuffer text;
        PDF_TRY(text.SetUtf8String(m_pendingText));
        m_pendingText.Clear();
        return m_open->InsertText(m_open->ChildCount(), text);
    }

    TElementPtr m_root;
    TElement* m_open = nullptr;
    int m_depth = 0;
    CPdfAsciiStringBuffer m_pendingText;
};
