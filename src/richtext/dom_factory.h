/*
 * Turns the reader's start, end and character reports into a tree, with a cursor on the innermost
 * open element. Text gathers in a buffer until the next start or end tag, which flushes it into
 * the open element before moving the cursor. One factory builds one tree, and subclasses can
 * change how an element is made but not where it goes.
 */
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
        // Depth 256 is still accepted and the 257th nested element refused. The second test
        // refuses another root after the first has closed.
        if (m_depth == kMaxDepth || (m_root && !m_open))
            return TPdfError::Unexpected;
        // Text read so far precedes the new element, so it has to become a child first.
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
        // The root has no parent, so closing it leaves null here, which is what lets GetRoot
        // answer.
        m_open = m_open->Parent();
        --m_depth;
        return TPdfError::None;
    }

    // Pieces are joined so that a run of text makes one node. Text outside the root is dropped, so
    // pending text always has an open element to go to.
    TPdfError Characters(std::string_view text) final { return m_open ? m_pendingText.Append(text) : TPdfError::None; }

protected:
    // Runs before the element is inserted: it has no parent yet, and a failure leaves the tree
    // without it.
    virtual TPdfError CreateElement(const TName& name, TNamespaces namespaces, TAttributes attributes,
                                    TElementPtr& element)
    {
        CPdfAsciiStringBuffer qualified;
        PDF_TRY(PdfQualifyXmlName(name.prefix, name.localName, qualified));
        PDF_TRY(TElement::Create(qualified, element));
        CPdfVector<CPdfDOMAttributes::TAttribute> all;
        PDF_TRY(all.Reserve(namespaces.size() + attributes.size()));
        for (const auto& [prefix, uri] : namespaces) {
            CPdfDOMAttributes::TAttribute declaration;
            PDF_TRY(PdfNamespaceDeclarationName(prefix, declaration.name));
            PDF_TRY(declaration.value.Set(uri));
            PDF_TRY(all.Add(std::move(declaration)));
        }
        for (const auto& attribute : attributes) {
            CPdfDOMAttributes::TAttribute added;
            PDF_TRY(PdfQualifyXmlName(attribute.name.prefix, attribute.name.localName, added.name));
            PDF_TRY(added.value.Set(attribute.value));
            PDF_TRY(all.Add(std::move(added)));
        }
        return element->SetAttributes(std::move(all));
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
    // Lent: the tree under m_root keeps the open element alive.
    TElement* m_open = nullptr;
    int m_depth = 0;
    CPdfAsciiStringBuffer m_pendingText;
};
