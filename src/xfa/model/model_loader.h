#pragma once

// The readers of the XFA packets. The template and the saved form state become trees of nodes, made by their model's
// factory as the XML reader reports each element; the datasets and the locale set become DOM trees (the datasets
// loader is the DOM factory itself, which keeps prefixes and declarations).
//
// A node loader knows elements by their local name. An element that the model refuses is dropped with its whole
// subtree, and so is the text gathered in it; an attribute that cannot be set is left out. Character data is kept
// only for the typed contents, pictures and scripts, and becomes their "{default}" at the end tag. XHTML inside an
// exData becomes one rich-text tree rooted at its body or span; any other first element there refuses the rich text,
// and every element of that exData is dropped. Elements deeper than kMaxDepth fail the packet with Unexpected, as
// the DOM factory does, since the trees are written, searched and destroyed by recursion.
//
// A loader lives on the stack for one parse. What it built before a failure stays attached to the root.

#include "core/parsing/xml_parser.h"
#include "richtext/dom_factory.h"
#include "richtext/rich_text.h"
#include "xfa/model/model.h"

namespace xfa {

class ModelLoader : public CPdfXmlParser::ICallback {
public:
    static constexpr int kMaxDepth = CPdfDOMFactory<CPdfDummyDOMElementExtension>::kMaxDepth;

    using TName = CPdfXmlParser::TName;
    using TNamespaces = std::span<const CPdfXmlParser::TNamespace>;
    using TAttributes = std::span<const CPdfXmlParser::TAttribute>;

    /// The packet's model goes under the root.
    explicit ModelLoader(Model& root) : m_root(root) {}

    TPdfError StartElement(const TName& name, TNamespaces namespaces, TAttributes attributes) final;
    TPdfError EndElement(const TName& name) final;
    TPdfError Characters(std::string_view text) final;

protected:
    ~ModelLoader() = default;

    virtual bool AcceptsText(const Node& node) const = 0;
    /// The packet's model, for the tag of its root element.
    virtual TPdfError CreateRoot(std::string_view tag, Model& root, TNodePtr& model) = 0;
    /// Hooks that may take an element over; `handled` is false on entry.
    virtual TPdfError BeforeStartElement(const TName& name, TNamespaces namespaces, TAttributes attributes,
                                         bool& handled);
    virtual TPdfError BeforeEndElement(bool& handled);

    Node* Current() const { return m_current; }
    CPdfAsciiStringBuffer& PendingText() { return m_text; }
    /// Drops the element whose start tag is being read, with its subtree.
    void SkipElement() { m_skipDepth = 1; }

private:
    Model& m_root;
    Node* m_current = nullptr;
    int m_skipDepth = 0;
    int m_depth = 0;
    CPdfAsciiStringBuffer m_text;
};

}  // namespace xfa

namespace xfa::form {

/// The template packet, whose root must be "template"; it loads into the form model "form".
class Loader : public ModelLoader {
public:
    using ModelLoader::ModelLoader;

protected:
    bool AcceptsText(const Node& node) const override;
    TPdfError CreateRoot(std::string_view tag, Model& root, TNodePtr& model) override;
    TPdfError BeforeStartElement(const TName& name, TNamespaces namespaces, TAttributes attributes,
                                 bool& handled) override;
    TPdfError BeforeEndElement(bool& handled) override;

private:
    TPdfError FlushRichText();

    CPdfRichTextElement* m_richCurrent = nullptr;
    CPdfRichTextElementPtr m_richRoot;
    bool m_richRefused = false;
};

}  // namespace xfa::form

namespace xfa::form::adobe {

/// The saved form state, whose root must be "form"; it loads into the model "adobeForm".
class AdobeLoader final : public Loader {
public:
    using Loader::Loader;

protected:
    TPdfError CreateRoot(std::string_view tag, Model& root, TNodePtr& model) override;
};

}  // namespace xfa::form::adobe

namespace xfa::locale {

/// The localeSet packet as a DOM of local names: prefixes and name-space declarations are dropped.
class Loader final : public CPdfDOMFactory<CPdfDummyDOMElementExtension> {
protected:
    TPdfError CreateElement(const TName& name, TNamespaces namespaces, TAttributes attributes,
                            TElementPtr& element) override;
};

}  // namespace xfa::locale
