#include "xfa/formcalc/interpreter.h"
#include "xfa_tree.h"

#include <gtest/gtest.h>

namespace {

using xfa::TNodeList;
using xfa::Tree;
using xfa::testing::TTree;

std::string Expression(const Tree& tree)
{
    CPdfAsciiStringBuffer expression;
    EXPECT_EQ(tree.GetSomExpression(expression), TPdfError::None);
    return std::string(expression.View());
}

TEST(Som, EveryNodeResolvesFromItsExpression)
{
    TTree tree;
    EXPECT_EQ(Expression(*tree.items[1]), "xfa.form[0].order[0].#subform[1].item[1]");
    EXPECT_EQ(Expression(*tree.dotted), "xfa.form[0].order[0].a\\.b[0]");
    size_t count = 0;
    const auto visit = [&](const auto& self, Tree& node) -> void {
        ++count;
        EXPECT_EQ(tree.root->ResolveNode(Expression(node)), &node) << Expression(node);
        for (const auto& child : node.Nodes())
            self(self, static_cast<Tree&>(*child));
    };
    visit(visit, *tree.root);
    EXPECT_EQ(count, 12u);
}

TEST(Som, ResolvesRelativeAndSpecialSteps)
{
    TTree tree;
    const struct {
        Tree* start;
        std::string_view expression;
        Tree* found;
    } cases[] = {
        {tree.x, "$", tree.x},
        {tree.x, "$.parent", tree.order},
        {tree.x, "parent.total", tree.total},
        {tree.x, "total", tree.total},
        {tree.x, "x", tree.x},
        {tree.x, "order.#subform[1].item[1]", tree.items[1]},
        {tree.x, "order.#subform[1].item", nullptr},
        {tree.order, "item[1]", tree.items[1]},
        {tree.order, "$form.order.a\\.b", tree.dotted},
        {tree.order, "*", tree.order->Nodes().Item(0) ? static_cast<Tree*>(tree.order->Nodes().Item(0)) : nullptr},
        {tree.total, "$data", tree.data},
        {tree.total, "!data", tree.data},
        {tree.total, "$form.order.x", tree.x},
        {tree.x, "parent[1]", nullptr},
        {tree.x, "item[*]", nullptr},
        {tree.x, "$form.order..x", nullptr},
        {tree.x, "", nullptr},
        {tree.x, "total junk", nullptr},
        {tree.x, "nothing", nullptr},
    };
    for (const auto& [start, expression, found] : cases)
        EXPECT_EQ(start->ResolveNode(expression), found) << expression;
}

TEST(Som, ResolvesEveryMatch)
{
    TTree tree;
    const struct {
        std::string_view expression;
        size_t count;
    } cases[] = {{"$form.order.*", 1}, {"$form.order.*[*]", 5}, {"item[*]", 2},
                 {"#subform[*]", 2},   {"$form.order..x", 1},   {"$xfa.*[*]", 2}};
    for (const auto& [expression, count] : cases) {
        TNodeList nodes;
        EXPECT_EQ(tree.order->ResolveNodes(expression, nodes), TPdfError::None) << expression;
        EXPECT_EQ(nodes.Size(), count) << expression;
    }
    TNodeList nodes;
    EXPECT_EQ(tree.order->ResolveNodes("nothing", nodes), TPdfError::Unexpected);
}

}  // namespace

/// A subform whose "value" children are properties, found by their class as well as by their name.
class ValuedSubform final : public xfa::testing::TestNode {
public:
    ValuedSubform() : TestNode("subform", true) {}
    bool IsProperty(const Tree& child) const override { return child.GetClassName() == "value"; }
};

TEST(Som, StepTablesFindWhatTheSearchFinds)
{
    using xfa::testing::Add;
    auto top = PdfMake<ValuedSubform>();
    ASSERT_EQ(top->Init("top", nullptr), TPdfError::None);
    auto* inner = &Add(top, "subform", nullptr, true, true);
    Add(inner, "field", "item", true);
    Add(inner, "value", nullptr);
    Add(top, "field", "item", true);
    Add(top, "value", nullptr);
    Add(top, "field", "value", true);
    Add(&Add(inner, "subform", nullptr, true, true), "field", "item", true);
    Add(top, "value", "v");
    Add(&Add(top, "subform", nullptr, true, true), "field", "x", true);

    xfa::TreeSteps steps;
    for (const char* name : {"item", "value", "v", "x", "subform", "none"}) {
        for (uint64_t index = 0; index < 4; ++index) {
            TNodeList expected;
            ASSERT_EQ(top->FindChildren(name, false, false, index, false, expected), TPdfError::None);
            Tree* found = nullptr;
            ASSERT_EQ(steps.Find(*top, name, index, found), TPdfError::None);
            EXPECT_EQ(found, expected.IsEmpty() ? nullptr : expected[0].Ptr()) << name << "[" << index << "]";
        }
    }
    const auto visit = [&](const auto& self, const Tree& node) -> void {
        CPdfAsciiStringBuffer counted;
        ASSERT_EQ(node.GetSomExpression(counted, &steps), TPdfError::None);
        EXPECT_EQ(counted.View(), Expression(node));
        for (const auto& child : node.Nodes())
            self(self, static_cast<const Tree&>(*child));
    };
    visit(visit, *top);
}
