#pragma once

// The base of every element of an XFA packet. The packet loaders create nodes through their model, set the XML
// attributes read from the packet and hang each node under its parent; the element classes derive from it and
// override the hooks below. The attribute "name" is never stored with the others: it is the tree's name.
//
// Written XML, drawn for a node named n with a child named m:
//
//     <node name="n"><node name="m"></node>
//     </node>
//
// A node is usable once Init has run. Like every script object it belongs to the model's one thread.

#include "core/containers/block_arena.h"
#include "core/parsing/xml_parser.h"
#include "xfa/script/tree.h"

#include <new>

namespace xfa {

class Model;

class Node : public Tree {
public:
    static constexpr const char* ClassName = "node";

    explicit Node(Model* model) : m_model(model) {}

    /// Nodes are carved from the block arena in use on their thread, such as the one that a packet is read with.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return CPdfBlockArena::Allocate(size); }
    static void operator delete(void* node, size_t size) noexcept { CPdfBlockArena::Free(node, size); }

    /// A plain node of the model, initialised with the name and name space (either may be null).
    static TPdfError Create(Model* model, const char* name, const char* nameSpace, CPdfAutoReleasePtr<Node>& result);

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Tree::IsKindOf(className);
    }
    /// The tree's properties, then any other name as the XML attribute of that name (null when absent).
    TPdfError GetProperty(std::string_view name, Value& value) override;
    TPdfError SetProperty(std::string_view name, const Value& value) override;

    /// Every element class runs this first from its own override.
    virtual TPdfError Init(const char* name, const char* nameSpace);
    /// Called when the loader has read the element's end tag.
    virtual TPdfError OnLoaded() { return TPdfError::None; }
    virtual bool IsContainer() const { return false; }
    virtual bool IsElementNode() const { return true; }

    /// Appends the element and its subtree. The flag is passed on to the parts and not read here.
    virtual TPdfError WriteXml(CPdfAsciiStringBuffer& out, bool flag) const;
    virtual TPdfError WriteStartTag(CPdfAsciiStringBuffer& out, bool flag) const;
    virtual TPdfError WriteEndTag(CPdfAsciiStringBuffer& out, bool flag) const;
    /// What stands between the tags besides child elements; nothing here.
    virtual TPdfError WriteContent(CPdfAsciiStringBuffer& out, bool flag) const;
    /// The XML tag; the class name unless a class writes itself under another tag.
    virtual std::string_view GetXmlTagName() const { return GetClassName(); }

    /// "name" sets the tree name; any other name is stored, replacing an earlier value.
    TPdfError SetAttribute(std::string_view name, std::string_view value);
    /// Sets the attributes read from XML under their local names, in one pass, as if one by one in their order.
    TPdfError SetAttributes(std::span<const CPdfXmlParser::TAttribute> attributes);
    /// The value, or null when absent. The text stays owned by the node.
    const char* GetAttribute(std::string_view name) const;
    /// The value, or the empty text when absent.
    TPdfError GetAttribute(std::string_view name, CPdfAsciiStringBuffer& value) const;
    /// Sets each of this node's attributes on the other node, in name order.
    TPdfError CopyAttributes(Node& other) const;

    /// Adds, replaces or removes a child. With a match name (or when the child is a property of the parent, whose
    /// class is then the match), the first child of that name, or a property child of that class, is replaced by
    /// the child (removed when the child is null); without one, or when nothing matches, the child is appended.
    /// Unexpected when a child met on the way is no node.
    static TPdfError AddChild(Node& parent, Tree* child, const char* matchName);

    /// Occurrence n (from 0) among the children that are nodes, not containers, and of that name; null when none.
    Node* FindChild(std::string_view name, uint64_t occurrence) const;

    /// The first child of the kind, without an added reference; null when there is none. Fields and their values
    /// find their parts through these.
    Node* FindChildOfKind(std::string_view className) const;
    Node* ExDataChild() const { return FindChildOfKind("exData"); }
    Node* PictureChild() const { return FindChildOfKind("picture"); }
    Node* UiChild() const { return FindChildOfKind("ui"); }
    Node* ValueChild() const { return FindChildOfKind("value"); }

    TPdfError GetText(CPdfAsciiStringBuffer& text) const { return text.Set(m_text); }
    TPdfError SetText(std::string_view text) { return m_text.Set(text); }
    std::string_view Text() const { return m_text; }

    Model* GetModel() const { return m_model; }
    std::string_view NameSpace() const { return m_nameSpace; }

protected:
    THandler FindMethod(std::string_view name) const override;

private:
    CPdfAsciiStringBuffer m_text;
    Model* m_model;
    CPdfAsciiStringBuffer m_nameSpace;
    /// An attribute in one block: its name, a zero byte and its value.
    struct TAttribute {
        size_t nameLength = 0;
        CPdfAsciiStringBuffer text;

        std::string_view Name() const { return text.View().substr(0, nameLength); }
        std::string_view Value() const { return text.View().substr(nameLength + 1); }
    };
    const TAttribute* FindAttribute(std::string_view name) const;
    static TPdfError MakeAttribute(std::string_view name, std::string_view value, TAttribute& attribute);

    CPdfVector<TAttribute> m_attributes;  ///< In the byte order of their names.
};

}  // namespace xfa
