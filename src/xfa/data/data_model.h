#pragma once

// The form's data, in two layers: the datasets packet as a DOM, which keeps prefixes, name-space declarations,
// attributes and white space as they were read; and over it a tree of data groups and data values, each holding the
// DOM node that it stands for. Every change of a value goes into its DOM node at once, so the DOM always holds the
// current data (but for passwords, which only the values hold), and the writer writes the DOM, not the tree:
//
//   <xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">    the model "datasets"
//     <xfa:data>                                                          group "data"
//       <order id="7"><item>a</item><item>b</item></order>                group "order": values "id" (an attribute,
//     </xfa:data>                                                         "contains" = "metaData"), "item", "item"
//   </xfa:datasets>
//
// An element is a group when its data-namespace "dataNode" attribute says "dataGroup", or when it holds elements and
// no text but white space; otherwise it is a value, and a value's element children are nested values. An element
// whose content is XHTML is one value, its plain text.
//
// The DOM comes from the packet loader, which bounds its depth, so building and writing may recurse over it. The
// model and everything in it belong to the XFA root's one thread.

#include "core/containers/map.h"

#include "richtext/dom.h"
#include "xfa/model/model.h"
#include <optional>

namespace xfa::data {

using TDomNode = CPdfDOMNode<CPdfDummyDOMElementExtension>;
using TDomElement = CPdfDOMElement<CPdfDummyDOMElementExtension>;
using TDomText = CPdfDOMText<CPdfDummyDOMElementExtension>;

constexpr std::string_view kDataNameSpace = "http://www.xfa.org/schema/xfa-data/1.0/";
constexpr std::string_view kXhtmlNameSpace = "http://www.w3.org/1999/xhtml";

class DataValue;

class DataModel final : public Model {
public:
    static constexpr const char* ClassName = "dataModel";

    using Model::Model;

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Model::IsKindOf(className);
    }
    /// "dataValue", "dataGroup" and "node".
    TPdfError CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result) override;

    /// Keeps the root, and builds the data nodes of its attributes and children under the model in place of those it
    /// had. Null drops the DOM.
    TPdfError SetDom(TDomElement* root);
    TDomElement* Dom() const { return m_dom.Ptr(); }

    /// Adds the data nodes of the element's attributes and children under the parent. What was added before a
    /// failure stays. `dataPrefix` is the prefix of the data namespace in scope at the element's parent, when the
    /// caller knows it.
    TPdfError Build(Node& parent, TDomElement& element, std::optional<std::string_view> dataPrefix = std::nullopt);

    /// Appends the DOM as XML: no declaration, no added white space, attributes in the byte order of their names,
    /// elements without children as empty-element tags. Unexpected without a DOM.
    TPdfError Serialize(CPdfAsciiStringBuffer& out) const;

    /// Counts the changes made to the DOM, so that a writer can tell whether there is anything new to write.
    uint64_t ChangeCount() const { return m_changes; }
    void NoteChange() { ++m_changes; }

private:
    CPdfAutoReleasePtr<TDomElement> m_dom;
    uint64_t m_changes = 0;
};

class DataValue final : public TElement<"dataValue"> {
public:
    /// Told of every change of a value that it observes. Observers are not held: each removes itself.
    class IObserver {
    public:
        /// The source is the node that made the change, which may be the observer itself.
        virtual TPdfError OnValueChanged(Node* source, DataValue& value) = 0;

    protected:
        ~IObserver() = default;
    };

    using TElement::TElement;

    /// The value text, UTF-8.
    std::string_view Value() const { return m_value; }
    /// Whether the value stands for an attribute of its DOM element.
    bool IsMetaData() const;

    /// Links the value to its node and reads it: an attribute's text, a text node's text, or all the text below an
    /// element.
    TPdfError SetDom(TDomNode* node);
    TDomNode* Dom() const { return m_dom.Ptr(); }

    /// Writes the text into the DOM (the attribute of a metadata value, leaving the element's children alone; the
    /// only text child of an element otherwise), then tells the observers in the order of their addresses. A secret
    /// leaves the DOM empty. NotImplemented, with nothing changed, for rich text on a value with a DOM node.
    TPdfError SetValue(Node* source, std::string_view text, bool rich = false);

    /// A password field shows the value: from its next change on, the value is held for the session alone, and the
    /// DOM, which the packet is written from, keeps none of it.
    void KeepSecret() { m_secret = true; }
    /// The secret that the session held before the packet was read again, which kept none of it: nothing is written,
    /// and no observer is told.
    TPdfError RestoreSecret(std::string_view text);

    /// Appends the text of a text node, or of all text nodes below an element in document order.
    TPdfError AppendText(const TDomNode& node);

    TPdfError AddObserver(IObserver& observer) { return m_observers.Insert(&observer); }
    void RemoveObserver(IObserver& observer) { m_observers.Remove(&observer); }

private:
    CPdfAsciiStringBuffer m_value;
    CPdfSet<IObserver*> m_observers;
    CPdfAutoReleasePtr<TDomNode> m_dom;
    bool m_secret = false;
};

class DataGroup final : public TElement<"dataGroup"> {
public:
    using TElement::TElement;

    TDomElement* Dom() const { return m_dom.Ptr(); }
    void SetDom(TDomElement* element) { m_dom = PdfRetain(element); }

    /// A new element "value" holding the text, as the last child of the group's element, and a data value for it.
    /// AccessDenied for a group without an element.
    TPdfError AddValue(std::string_view text);
    /// Removes every child of the element and every data node of the group.
    void Clear();

    /// Set by the binder: the group holds the lines of a multiple-selection list; and the container bound to it.
    bool IsList() const { return m_isList; }
    void SetListFlag(bool isList) { m_isList = isList; }
    Node* BoundContainer() const { return m_boundContainer; }
    void SetBoundContainer(Node* container) { m_boundContainer = container; }

private:
    void NoteChange() const;

    CPdfAutoReleasePtr<TDomElement> m_dom;
    bool m_isList = false;
    Node* m_boundContainer = nullptr;
};

/// The attribute "localName" in the data name space: under the prefix, or unprefixed without one.
std::optional<std::string_view> PdfGetQualifiedAttribute(const TDomElement& element, std::string_view prefix,
                                                         std::string_view localName);

/// Whether the element's content is XHTML: its data-namespace "contentType" is "text/html", or a child element is in
/// the XHTML name space.
bool PdfIsRichText(const TDomElement& element, std::string_view dataPrefix);

}  // namespace xfa::data
