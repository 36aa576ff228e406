#pragma once

// A small XML tree of elements and text. Every element carries one `Ext`, which is made from a reference to it.
// Parents own their children; a node that somebody else holds survives its parent as a root.
// One thread uses a tree at a time.

#include "core/ref.h"
#include "core/strings/short_text.h"
#include "richtext/dom_attributes.h"
#include "richtext/xml_text.h"

template <typename Ext>
class CPdfDOMElement;
template <typename Ext>
class CPdfDOMText;

/// For plain XML.
struct CPdfDummyDOMElementExtension {
    explicit CPdfDummyDOMElementExtension(CPdfDOMElement<CPdfDummyDOMElementExtension>&) {}
};

template <typename Ext>
class CPdfDOMNode : public CPdfRefObjectBase {
public:
    using TElement = CPdfDOMElement<Ext>;
    using TText = CPdfDOMText<Ext>;

    TElement* Parent() const { return m_parent; }
    CPdfDOMNode* PreviousSibling() const { return m_previous; }
    CPdfDOMNode* NextSibling() const { return m_next; }

    /// This node, or null when it is of the other kind.
    virtual TElement* AsElement() { return nullptr; }
    virtual TText* AsText() { return nullptr; }
    const TElement* AsElement() const { return const_cast<CPdfDOMNode*>(this)->AsElement(); }
    const TText* AsText() const { return const_cast<CPdfDOMNode*>(this)->AsText(); }

    /// The following node in document order; null after the last.
    CPdfDOMNode* Next() const
    {
        if (const TElement* element = AsElement(); element && element->ChildCount() > 0)
            return element->Child(0);
        for (const CPdfDOMNode* node = this; node; node = node->m_parent) {
            if (node->m_next)
                return node->m_next;
        }
        return nullptr;
    }

private:
    friend TElement;

    void Unlink()
    {
        m_parent = nullptr;
        m_previous = m_next = nullptr;
    }

    TElement* m_parent = nullptr;
    CPdfDOMNode* m_previous = nullptr;
    CPdfDOMNode* m_next = nullptr;
};

template <typename Ext>
class CPdfDOMText final : public CPdfDOMNode<Ext> {
public:
    static TPdfError Create(std::u16string_view text, CPdfAutoReleasePtr<CPdfDOMText>& result)
    {
        PDF_TRY(PdfCreate(result));
        return result->m_text.Set(text);
    }

    using CPdfDOMNode<Ext>::AsText;
    CPdfDOMText* AsText() override { return this; }

    CPdfStringBuffer& Text() { return m_text; }
    const CPdfStringBuffer& Text() const { return m_text; }

    /// Also true for an empty text.
    bool IsWhitespace() const { return PdfTrimXmlSpace(m_text.View()).empty(); }

private:
    CPdfStringBuffer m_text;
};

template <typename Ext>
class CPdfDOMElement final : public CPdfDOMNode<Ext>, public CPdfDOMAttributes {
public:
    using TNode = CPdfDOMNode<Ext>;
    using TText = CPdfDOMText<Ext>;

    static TPdfError Create(std::string_view name, CPdfAutoReleasePtr<CPdfDOMElement>& result)
    {
        PDF_TRY(PdfCreate(result));
        return result->m_name.Set(name);
    }

    ~CPdfDOMElement() override
    {
        for (const auto& child : m_children)
            child->Unlink();
    }

    using TNode::AsElement;
    CPdfDOMElement* AsElement() override { return this; }

    Ext& Extension() { return m_extension; }
    const Ext& Extension() const { return m_extension; }

    /// The name as written, with its prefix; and the part after the prefix.
    std::string_view Name() const { return m_name; }
    std::string_view LocalName() const { return Name().substr(Name().find(':') + 1); }

    std::span<const CPdfAutoReleasePtr<TNode>> Children() const { return m_children; }
    size_t ChildCount() const { return m_children.Size(); }

    /// Null past the end.
    TNode* Child(size_t position) const { return position < ChildCount() ? m_children[position].Ptr() : nullptr; }

    /// InvalidArgument for a node that is not a child.
    TPdfError IndexOf(const TNode& node, size_t& position) const
    {
        if (node.m_parent != this)
            return TPdfError::InvalidArgument;
        // From both ends at once: edits happen mostly at the start or the end of long lists, such as typing at the
        // end of a text of many paragraphs.
        for (size_t low = 0, high = ChildCount(); low < high; ++low) {
            if (m_children[low].Ptr() == &node || m_children[--high].Ptr() == &node) {
                position = m_children[low].Ptr() == &node ? low : high;
                return TPdfError::None;
            }
        }
        return TPdfError::Unexpected;  // A parent always lists its children.
    }

    /// The node leaves its parent first, so the position counts the other children. InvalidArgument, with nothing
    /// changed, for a position beyond them and for a node that holds this element.
    TPdfError InsertChild(size_t position, TNode& node)
    {
        if (position > ChildCount() - (node.m_parent == this) || IsWithin(node))
            return TPdfError::InvalidArgument;
        PDF_TRY(m_children.Reserve(ChildCount() + 1));
        auto held = PdfRetain(&node);
        if (node.m_parent)
            PDF_TRY(node.m_parent->RemoveChild(node));
        PDF_TRY(m_children.Insert(position, std::move(held)));
        node.m_parent = this;
        Link(position > 0 ? Child(position - 1) : nullptr, &node);
        Link(&node, Child(position + 1));
        return TPdfError::None;
    }

    /// These two make a node and insert it. `inserted` is lent.
    TPdfError InsertElement(size_t position, std::string_view name, CPdfDOMElement*& inserted)
    {
        CPdfAutoReleasePtr<CPdfDOMElement> element;
        PDF_TRY(Create(name, element));
        PDF_TRY(InsertChild(position, *element));
        inserted = element;
        return TPdfError::None;
    }

    TPdfError InsertText(size_t position, std::u16string_view text = {})
    {
        CPdfAutoReleasePtr<TText> node;
        PDF_TRY(TText::Create(text, node));
        return InsertChild(position, *node);
    }

    /// Destroys the node unless somebody else holds it. InvalidArgument when it is not a child.
    TPdfError RemoveChild(TNode& node)
    {
        size_t position = 0;
        PDF_TRY(IndexOf(node, position));
        Link(node.m_previous, node.m_next);
        node.Unlink();
        m_children.Remove(position, position + 1);
        return TPdfError::None;
    }

    /// Removes the children that `picked` chooses, in one pass however many they are. Each is destroyed unless
    /// somebody else holds it.
    template <typename Picked>
    void RemoveChildren(Picked picked)
    {
        size_t kept = 0;
        TNode* previous = nullptr;
        for (auto& child : m_children) {
            if (picked(static_cast<const TNode&>(*child))) {
                child->Unlink();
                continue;
            }
            Link(previous, child.Ptr());
            previous = child.Ptr();
            if (&m_children[kept] != &child)
                m_children[kept] = std::move(child);
            ++kept;
        }
        Link(previous, nullptr);
        m_children.Remove(kept, ChildCount());
    }

    /// Makes `nodes` the children, in their order, in one pass however many they are: each is a child already or has
    /// no parent; the children that they leave out are destroyed unless somebody else holds them. InvalidArgument,
    /// with nothing changed, for a node of another parent, one listed twice and one that holds this element.
    TPdfError ReplaceChildren(std::span<const CPdfAutoReleasePtr<TNode>> nodes)
    {
        CPdfVector<CPdfAutoReleasePtr<TNode>> children;
        PDF_TRY(children.Append(nodes));
        // The children let go of this element for a moment: a listed node that still names a parent then belongs to
        // another or is listed twice.
        for (const auto& child : m_children)
            child->m_parent = nullptr;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (!nodes[i] || nodes[i]->m_parent || IsWithin(*nodes[i])) {
                for (size_t k = 0; k < i; ++k)
                    nodes[k]->m_parent = nullptr;
                for (const auto& child : m_children)
                    child->m_parent = this;
                return TPdfError::InvalidArgument;
            }
            nodes[i]->m_parent = this;
        }
        for (const auto& child : m_children) {
            if (!child->m_parent)
                child->Unlink();
        }
        TNode* previous = nullptr;
        for (const auto& node : nodes) {
            Link(previous, node.Ptr());
            previous = node.Ptr();
        }
        Link(previous, nullptr);
        m_children = std::move(children);
        return TPdfError::None;
    }

    /// The prefix of the nearest declaration of the URI. Empty when there is none, and when that declaration makes it
    /// the default namespace; `prefixedOnly` passes over such declarations.
    std::string_view LookupNamespacePrefix(std::string_view uri, bool prefixedOnly) const
    {
        for (const CPdfDOMElement* element = this; element; element = element->Parent()) {
            if (const auto prefix = element->FindDeclaration(uri, prefixedOnly))
                return *prefix;
        }
        return {};
    }

    /// A name without a prefix is in no namespace.
    bool IsInNamespace(std::string_view uri) const
    {
        const size_t colon = Name().find(':');
        return colon != std::string_view::npos && Name().substr(0, colon) == LookupNamespacePrefix(uri, false);
    }

private:
    static void Link(TNode* previous, TNode* next)
    {
        if (previous)
            previous->m_next = next;
        if (next)
            next->m_previous = previous;
    }

    bool IsWithin(const TNode& node) const
    {
        const TNode* ancestor = this;
        while (ancestor && ancestor != &node)
            ancestor = ancestor->m_parent;
        return ancestor != nullptr;
    }

    CPdfShortText m_name;  ///< Names fit in place: a tree of a page's text holds elements by the thousand.
    CPdfVector<CPdfAutoReleasePtr<TNode>> m_children;
    Ext m_extension{*this};
};
