#pragma once

// A model is the node at the top of one XFA packet's tree, and the factory of its elements: the loaders ask it for a
// node of each tag they read, and a script asks it through "createNode". A tag outside the model's table is
// Unsupported, and the loader then drops the element with its subtree, so the table decides which parts of a packet
// exist for the rest of the library. Every table knows "node", a plain node.
//
// Elements record the model that made them, and ask it for their own children. Used by the model's one thread.

#include "xfa/script/node.h"

#include <span>

namespace xfa {

class Model;

using TNodePtr = CPdfAutoReleasePtr<Node>;

/// Makes a node of one element class for a model: the name and the name space may be null.
using TNodeCreator = TPdfError (*)(Model* model, const char* name, const char* nameSpace, TNodePtr& result);

struct TElementClass {
    std::string_view tag;
    TNodeCreator create;
};

/// The creator of every element class: the node is made, initialised, and handed out only when Init succeeds.
template <typename T>
TPdfError PdfCreateNode(Model* model, const char* name, const char* nameSpace, TNodePtr& result)
{
    CPdfAutoReleasePtr<T> node;
    PDF_TRY(PdfCreate(node, model));
    PDF_TRY(node->Init(name, nameSpace));
    result = std::move(node);
    return TPdfError::None;
}

/// A text that can stand as a template argument: the tags of the element classes.
template <size_t N>
struct TTag {
    consteval TTag(const char (&tag)[N])
    {
        for (size_t i = 0; i < N; ++i)
            text[i] = tag[i];
    }
    char text[N] = {};
};

/// An element class whose only behaviour of its own is its tag, which is also its class name.
template <TTag Tag, typename Base = Node>
class TElement : public Base {
public:
    static constexpr const char* ClassName = Tag.text;

    using Base::Base;

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Base::IsKindOf(className);
    }
};

class Model : public Node {
public:
    static constexpr const char* ClassName = "model";

    /// The owning model of the root is the root itself.
    explicit Model(Model* owner) : Node(owner) {}

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Node::IsKindOf(className);
    }
    /// "aliasNode" is NotImplemented both ways; everything else is the node's.
    TPdfError GetProperty(std::string_view name, Value& value) override;
    TPdfError SetProperty(std::string_view name, const Value& value) override;

    /// A new node of this model for the tag, not yet attached anywhere. Unsupported for a tag outside the table.
    virtual TPdfError CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result);

protected:
    THandler FindMethod(std::string_view name) const override;

    /// The creator of the tag in the table, else the model's own default ("node" only).
    TPdfError CreateFrom(std::span<const TElementClass> table, std::string_view tag, const char* name,
                         const char* nameSpace, TNodePtr& result);
};

/// The model that makes the children of a node: the node itself when it is a model, else the node's owning model.
/// Null for a node without one.
Model* PdfFactoryOf(Node& node);

}  // namespace xfa
