#pragma once

// A small hand-built XFA tree for the script tests: an "xfa" root with a form and a data packet, subforms that look
// through when unnamed, fields that hold a raw value, and a host object that counts its beeps.

#include "xfa/script/node.h"

#include <string>

namespace xfa::testing {

class TestNode : public Node {
public:
    TestNode(std::string_view className, bool container = false, bool transparent = false)
        : Node(nullptr), m_className(className), m_container(container), m_transparent(transparent)
    {}

    std::string_view GetClassName() const override { return m_className; }
    bool IsKindOf(std::string_view name) const override { return name == m_className || Node::IsKindOf(name); }
    bool IsContainer() const override { return m_container; }
    bool IsTransparent() const override { return m_transparent && Name().empty(); }

    TPdfError GetProperty(std::string_view name, Value& value) override
    {
        if (name == "{default}" && m_container)
            name = "rawValue";
        if (name == "host" && m_host)
            return value.SetObject(m_host);
        return Node::GetProperty(name, value);
    }
    TPdfError SetProperty(std::string_view name, const Value& value) override
    {
        return Node::SetProperty(name == "{default}" && m_container ? "rawValue" : name, value);
    }

    Object* m_host = nullptr;

private:
    std::string m_className;
    bool m_container;
    bool m_transparent;
};

class TestHost final : public Object {
public:
    std::string_view GetClassName() const override { return "hostPseudoModel"; }
    bool IsKindOf(std::string_view name) const override { return name == "hostPseudoModel" || Object::IsKindOf(name); }

    int m_beeps = 0;

protected:
    THandler FindMethod(std::string_view name) const override
    {
        static constexpr TMethod kMethods[] = {{"beep", [](Object& host, const ArgumentList&, Value& result) {
                                                    result.Clear();
                                                    ++static_cast<TestHost&>(host).m_beeps;
                                                    return result.Set(1.0);
                                                }}};
        const THandler handler = FindIn(kMethods, name);
        return handler ? handler : Object::FindMethod(name);
    }
};

/// Makes a node of the class under the parent (or a root without one) and answers it; the parent's list owns it.
inline TestNode& Add(TestNode* parent, std::string_view className, const char* name, bool container = false,
                     bool transparent = false)
{
    auto node = PdfMake<TestNode>(className, container, transparent);
    PdfIgnore(node->Init(name, nullptr));
    TestNode& result = *node;
    if (parent)
        PdfIgnore(Node::AddChild(*parent, node, nullptr));
    else
        static_cast<void>(node.Detach());  // The caller takes the root's reference.
    return result;
}

/// xfa
///   form
///     order: #subform{item}, #subform{item}, a.b, total, x
///   datasets
///     data
struct TTree {
    CPdfAutoReleasePtr<TestNode> root;
    CPdfAutoReleasePtr<TestHost> host = PdfMake<TestHost>();
    TestNode* form = nullptr;
    TestNode* order = nullptr;
    TestNode* items[2] = {};
    TestNode* dotted = nullptr;
    TestNode* total = nullptr;
    TestNode* x = nullptr;
    TestNode* data = nullptr;

    TTree() : root(&Add(nullptr, "xfa", "xfa"))
    {
        root->m_host = host;
        form = &Add(root, "form", "form");
        order = &Add(form, "subform", "order", true);
        for (TestNode*& item : items)
            item = &Add(&Add(order, "subform", nullptr, true, true), "field", "item", true);
        dotted = &Add(order, "field", "a.b", true);
        total = &Add(order, "field", "total", true);
        x = &Add(order, "field", "x", true);
        data = &Add(&Add(root, "datasets", "datasets"), "data", "data");
    }
};

}  // namespace xfa::testing
