/*
 * Checks a node's script properties, child list, attributes and XML output on small trees. Nodes
 * are made with PdfMake, initialised with Init before use and joined with Add, which returns a
 * reference to the new child. Scripts and C++ see the same state: a property set by name can be
 * read through Name or GetAttribute, and a list changed through Execute shows the change in Nodes.
 */
#include "xfa_tree.h"

#include <gtest/gtest.h>

namespace {

using xfa::Node;
using xfa::Value;
using xfa::testing::Add;
using xfa::testing::TestNode;

/// A field whose "value" children are properties: a second one replaces the first.
class ValuedField final : public TestNode {
public:
    ValuedField() : TestNode("field", true) {}
    bool IsProperty(const Tree& child) const override { return child.GetClassName() == "value"; }
};

TEST(Node, PropertiesFallBackToAttributes)
{
    auto root = PdfMake<TestNode>("subform");
    ASSERT_EQ(root->Init("x", nullptr), TPdfError::None);
    Value value;
    // An unknown property is not an error: it reads as null.
    EXPECT_EQ(root->GetProperty("foo", value), TPdfError::None);
    EXPECT_TRUE(value.IsNull());
    ASSERT_EQ(value.Set(12.0), TPdfError::None);
    EXPECT_EQ(root->SetProperty("name", value), TPdfError::None);
    // A number assigned to the name becomes text with six decimals, so 12.0 reads back as
    // 12.000000.
    EXPECT_EQ(root->Name(), "12.000000");
    EXPECT_EQ(root->SetPropertyText("foo", "a"), TPdfError::None);
    EXPECT_EQ(root->SetPropertyText("foo", "b"), TPdfError::None);
    EXPECT_STREQ(root->GetAttribute("foo"), "b");
    EXPECT_EQ(root->Nodes().SetProperty("className", value), TPdfError::Unsupported);
    CPdfAsciiStringBuffer text;
    EXPECT_EQ(root->GetPropertyText("className", text), TPdfError::None);
    EXPECT_EQ(text.View(), "subform");
    // NotImplemented marks a name that is recognised but has nothing behind it; an unknown method
    // such as nothing gives Unsupported instead.
    EXPECT_EQ(root->GetProperty("oneOfChild", value), TPdfError::NotImplemented);
    xfa::fc::ArgumentList arguments;
    EXPECT_EQ(root->Execute("saveXML", arguments, value), TPdfError::NotImplemented);
    EXPECT_EQ(root->Execute("nothing", arguments, value), TPdfError::Unsupported);
    ASSERT_EQ(arguments.PushText("resolveNode"), TPdfError::None);
    EXPECT_EQ(root->Execute("ovContainsMethod", arguments, value), TPdfError::None);
    EXPECT_EQ(value.Number(), 1);
}

TEST(Node, PropertyChildrenReplaceTheirClass)
{
    auto field = PdfMake<ValuedField>();
    ASSERT_EQ(field->Init("f", nullptr), TPdfError::None);
    TestNode& first = Add(field, "value", nullptr);
    // The second Add drops the first child from the list, so this reference keeps it alive until
    // its parent has been checked.
    const CPdfAutoReleasePtr<TestNode> kept = PdfRetain(&first);
    Add(field, "value", nullptr);
    EXPECT_EQ(field->Nodes().Length(), 1u);
    EXPECT_EQ(first.Parent(), nullptr);
    Add(field, "caption", "c");
    // A null child under a name removes the child of that name: value and caption make two, and
    // only value is left.
    EXPECT_EQ(Node::AddChild(*field, nullptr, "c"), TPdfError::None);
    EXPECT_EQ(field->Nodes().Length(), 1u);
}

TEST(Node, WritesItsSubtree)
{
    auto root = PdfMake<TestNode>("node");
    ASSERT_EQ(root->Init("n&\"", nullptr), TPdfError::None);
    Add(root, "node", "m");
    CPdfAsciiStringBuffer xml;
    ASSERT_EQ(root->WriteXml(xml, false), TPdfError::None);
    // The name is escaped, and a line break follows each closing tag but no opening tag.
    EXPECT_EQ(xml.View(), "<node name=\"n&amp;&quot;\"><node name=\"m\"></node>\n</node>\n");
}

TEST(Node, ChildrenForgetAParentThatLetsThemGo)
{
    // Declared outside the block so that it outlives root, whose destruction has to clear the
    // child's parent pointer.
    CPdfAutoReleasePtr<TestNode> child;
    {
        auto root = PdfMake<TestNode>("subform");
        ASSERT_EQ(root->Init("r", nullptr), TPdfError::None);
        child = PdfRetain(&Add(root, "field", "f", true));
        EXPECT_EQ(child->GetIndex(), 0);
    }
    EXPECT_EQ(child->Parent(), nullptr);
    EXPECT_EQ(child->GetIndex(), 0);
}

}  // namespace

TEST(Node, AttributesAreFoundByTheirWholeName)
{
    auto node = PdfMake<TestNode>("bind");
    auto copy = PdfMake<TestNode>("bind");
    ASSERT_EQ(node->Init(nullptr, nullptr), TPdfError::None);
    ASSERT_EQ(copy->Init(nullptr, nullptr), TPdfError::None);
    for (const auto& [name, value] : {std::pair{"ref", "$.a"}, {"match", "once"}, {"r", "1"}, {"refs", ""}})
        ASSERT_EQ(node->SetAttribute(name, value), TPdfError::None);
    // A value taken from the node itself, written over another attribute of it.
    ASSERT_EQ(node->SetAttribute("r", node->GetAttribute("ref")), TPdfError::None);
    EXPECT_STREQ(node->GetAttribute("r"), "$.a");
    EXPECT_STREQ(node->GetAttribute("refs"), "");
    // Neither a prefix of ref nor a longer name matches it. A missing attribute gives null, an
    // empty one such as refs gives an empty string.
    EXPECT_EQ(node->GetAttribute("re"), nullptr);
    EXPECT_EQ(node->GetAttribute("references"), nullptr);
    ASSERT_EQ(node->CopyAttributes(*copy), TPdfError::None);
    for (const char* name : {"match", "r", "ref", "refs"})
        EXPECT_STREQ(copy->GetAttribute(name), node->GetAttribute(name)) << name;
}

TEST(Node, ALeafHandsOutAListOfItsOwn)
{
    auto first = PdfMake<TestNode>("node");
    auto second = PdfMake<TestNode>("node");
    ASSERT_EQ(first->Init("a", nullptr), TPdfError::None);
    ASSERT_EQ(second->Init("b", nullptr), TPdfError::None);
    EXPECT_EQ(first->Nodes().Length(), 0u);
    Value nodes;
    ASSERT_EQ(first->GetProperty("nodes", nodes), TPdfError::None);
    ASSERT_NE(nodes.ObjectPtr(), nullptr);
    // The script value holds the very list that Nodes returns, so the append below shows up in
    // first and not in second.
    EXPECT_EQ(nodes.ObjectPtr(), &first->Nodes());
    xfa::fc::ArgumentList arguments;
    Value item;
    ASSERT_EQ(item.SetObject(second.Ptr()), TPdfError::None);
    ASSERT_EQ(arguments.Push(item), TPdfError::None);
    Value result;
    ASSERT_EQ(nodes.ObjectPtr()->Execute("append", arguments, result), TPdfError::None);
    EXPECT_EQ(first->Nodes().Length(), 1u);
    EXPECT_EQ(second->Nodes().Length(), 0u);
    Add(second, "node", "c");
    EXPECT_EQ(second->Nodes().Length(), 1u);
}
