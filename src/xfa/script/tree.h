#pragma once

// A named object with a parent and children: what SOM expressions are made of. The child list holds one reference on
// each child; a child does not keep its parent alive, and a tree clears its children's links to it when it lets them
// go, so no link ever outlives the parent.
//
// Names are UTF-8 and compare case-sensitively. An index counts the earlier siblings of the same name (the class
// index those of the same class), looking through transparent ancestors and siblings: two fields "a" in two unnamed
// subforms of one subform have indexes 0 and 1.
//
// A tree that is not transparent and has more than a few children keeps an index of them, made at the first path
// step or index asked of it, so that neither walks the earlier siblings. Every change of the children or of a child's
// name drops it, and the index of each ancestor that looks through the tree. Trees belong to the model's thread.

#include "core/containers/map.h"
#include "core/strings/short_text.h"
#include "xfa/script/object.h"

#include <utility>

namespace xfa {

class Tree;

using TNodeList = CPdfVector<CPdfAutoReleasePtr<Tree>>;

class Tree : public Object {
public:
    static constexpr const char* ClassName = "tree";

    ~Tree() override;

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Object::IsKindOf(className);
    }
    TPdfError GetProperty(std::string_view name, Value& value) override;
    TPdfError SetProperty(std::string_view name, const Value& value) override;

    /// Whether the child fills the tree's one-of slot.
    virtual bool IsOneOfChild(const Tree& child) const;
    /// Whether the child is a property of this tree rather than an ordinary child; matched by class in paths.
    virtual bool IsProperty(const Tree& child) const { return IsOneOfChild(child); }
    /// Whether SOM expressions look through this tree to its children.
    virtual bool IsTransparent() const { return false; }

    /// Names the tree (null is unnamed); it has no children yet.
    TPdfError Init(const char* name);

    std::string_view Name() const { return m_name; }
    TPdfError SetName(std::string_view name);
    Tree* Parent() const { return m_parent; }
    List& Nodes() const;
    Tree* OneOfChild() const { return m_oneOfChild; }

    /// -1 when the tree is not among its parent's children. An unnamed tree answers its class index.
    int64_t GetIndex() const;
    int64_t GetClassIndex() const;

    /// The canonical expression from the root, such as xfa.form[0].form1[0].#subform[1].a\.b[0].
    TPdfError GetSomExpression(CPdfAsciiStringBuffer& expression) const;

    /// The first node that the expression designates from here, without an added reference; null when it
    /// designates none or cannot be read.
    Tree* ResolveNode(std::string_view expression, bool childrenOnly = false);
    /// Every node found, in the order found; a failure of the expression is answered.
    TPdfError ResolveNodes(std::string_view expression, TNodeList& nodes);

    /// The children that match a path step, into `nodes`. A match without `all` ends the search when its index is
    /// `index`; transparent children are searched through. Unexpected for a child that is no node.
    TPdfError FindChildren(std::string_view name, bool byClass, bool wildcard, uint64_t index, bool all,
                           TNodeList& nodes) const;

protected:
    Tree();

    THandler FindMethod(std::string_view name) const override;

    /// Appends the child, or inserts it before the anchor, and makes this its parent.
    TPdfError Adopt(Tree& child, const Tree* anchor);
    /// Takes the child out of the list and clears its parent link.
    TPdfError Disown(Tree& child);
    /// Takes every child out, the last first.
    void DisownChildren();

private:
    friend class List;

    struct TCount;
    TPdfError MakeChildList();
    enum class TIndexKind { Name, Class };
    int64_t IndexAmongSiblings(TIndexKind kind) const;
    TPdfError Match(std::string_view name, bool byClass, bool wildcard, uint64_t index, bool all, TCount& count,
                    TNodeList& nodes) const;
    /// The nearest ancestor that is not transparent, from which indexes count; null when there is none.
    const Tree* CountingAncestor() const;
    /// The index of this tree's children, or null when they are to be walked.
    const ChildIndex* Index() const;
    /// FindChildren's first match through the indexes; `answered` stays false when they cannot tell.
    TPdfError FindIndexed(std::string_view name, bool byClass, uint64_t index, Tree*& found, bool& answered) const;
    /// Drops the index of this tree and of every ancestor that looks through it.
    void DropIndexes();

    CPdfShortText m_name;  ///< Most names fit in place, beside the links that a search reads with them.
    CPdfAutoReleasePtr<List> m_children;
    Tree* m_oneOfChild = nullptr;
    Tree* m_parent = nullptr;

    friend class Node;
    friend struct ChildIndex;
};

/// Whether a name in a path, where a dot in a name is written "\.", stands for the name.
bool PdfMatchesEscapedName(std::string_view pathName, std::string_view name);

}  // namespace xfa
