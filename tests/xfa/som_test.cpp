/*
 * Checks that tree nodes and SOM expressions lead to each other: GetSomExpression writes a path
 * for a node, and ResolveNode and ResolveNodes find nodes from a path. Later tests compare lookups
 * in a small tree, which walks the nodes, with those in a padded twin, which uses an index, and
 * then change a large tree step by step to see that its lookups follow. Expression turns a node
 * into text, so nodes of different trees can be compared.
 */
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
    // An unnamed node is written as its class behind #. The item's index is counted from order
    // through the unnamed subforms, which is why the item in the second subform is item[1] and not
    // item[0].
    EXPECT_EQ(Expression(*tree.items[1]), "xfa.form[0].order[0].#subform[1].item[1]");
    // The dot inside the name is escaped with a backslash so that it does not start a new step.
    EXPECT_EQ(Expression(*tree.dotted), "xfa.form[0].order[0].a\\.b[0]");
    size_t count = 0;
    const auto visit = [&](const auto& self, Tree& node) -> void {
        ++count;
        EXPECT_EQ(tree.root->ResolveNode(Expression(node)), &node) << Expression(node);
        for (const auto& child : node.Nodes())
            self(self, static_cast<Tree&>(*child));
    };
    visit(visit, *tree.root);
    // Guards against a walk that ends early and so checks too little.
    EXPECT_EQ(count, 12u);
}

TEST(Som, ResolvesRelativeAndSpecialSteps)
{
    TTree tree;
    // A name without an index means index 0, so order.#subform[1].item finds nothing where item[1]
    // does. Names are also looked for among the start node's siblings: x finds total. A step for
    // many matches gives null here, even $form.order..x, which ResolveNodes answers with one node.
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
    // A bare * takes only the first child, and [*] takes them all: one against five under order.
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
    // No match is an error here, not success with an empty list.
    EXPECT_EQ(tree.order->ResolveNodes("nothing", nodes), TPdfError::Unexpected);
}

}  // namespace

/// A subform whose "value" children are properties, found by their class as well as by their name.
class ValuedSubform final : public xfa::testing::TestNode {
public:
    ValuedSubform() : TestNode("subform", true) {}
    // Goes by class alone, so a field named value is an ordinary child.
    bool IsProperty(const Tree& child) const override { return child.GetClassName() == "value"; }
};

/// Same-named fields and properties, unnamed subforms within unnamed subforms, an escaped name and children listed
/// twice. Its walk is short enough to be searched without an index; padded, it has one, and the padding comes last.
CPdfAutoReleasePtr<ValuedSubform> StepTree(bool padded)
{
    using xfa::testing::Add;
    auto top = PdfMake<ValuedSubform>();
    PdfIgnore(top->Init("top", nullptr));
    auto* inner = &Add(top, "subform", nullptr, true, true);
    auto& first = Add(inner, "field", "item", true);
    Add(inner, "value", nullptr);
    // Lists the same node a second time, so one node sits at two positions.
    PdfIgnore(inner->Nodes().Append(first));
    Add(top, "field", "item", true);
    Add(top, "value", nullptr);
    // Has the class value's name as its own, so a lookup by name must not be mixed up with one by
    // class.
    Add(top, "field", "value", true);
    auto* deeper = &Add(inner, "subform", nullptr, true, true);
    Add(deeper, "field", "item", true);
    Add(&Add(deeper, "subform", nullptr, true, true), "field", "item", true);
    Add(top, "value", "v");
    Add(&Add(top, "subform", nullptr, true, true), "field", "x", true);
    auto& twice = Add(top, "field", "a.b", true);
    PdfIgnore(top->Nodes().Append(twice));
    Add(top, "field", "item", true);
    for (int i = 0; padded && i < 40; ++i)
        Add(top, "pad", "pad");
    return top;
}

TEST(Som, IndexedStepsAnswerWhatTheWalkAnswers)
{
    const auto walked = StepTree(false);
    const auto indexed = StepTree(true);
    // Expected and found nodes belong to different trees, so they are compared by expression and
    // not by pointer.
    const auto describe = [](const TNodeList& nodes) { return nodes.IsEmpty() ? "none" : Expression(*nodes[0]); };
    // Both trees side by side: every step from every node, and every node's indexes and expression.
    const auto visit = [&](const auto& self, const Tree& plain, const Tree& fast) -> void {
        for (const char* name : {"item", "value", "v", "x", "subform", "field", "a\\.b", "a.b", "none"}) {
            for (const bool byClass : {false, true}) {
                for (uint64_t index = 0; index < 5; ++index) {
                    TNodeList expected, found;
                    ASSERT_EQ(plain.FindChildren(name, byClass, false, index, false, expected), TPdfError::None);
                    ASSERT_EQ(fast.FindChildren(name, byClass, false, index, false, found), TPdfError::None);
                    EXPECT_EQ(describe(found), describe(expected))
                        << Expression(plain) << (byClass ? " #" : " ") << name << "[" << index << "]";
                }
            }
        }
        EXPECT_EQ(fast.GetIndex(), plain.GetIndex()) << Expression(plain);
        EXPECT_EQ(fast.GetClassIndex(), plain.GetClassIndex()) << Expression(plain);
        EXPECT_EQ(Expression(fast), Expression(plain));
        // The indexed tree has to find its own node exactly when the walked tree finds one at all.
        EXPECT_EQ(indexed->ResolveNode(Expression(fast)), walked->ResolveNode(Expression(plain)) ? &fast : nullptr);
        // Bounded by the plain tree, so the padding at the end of the other one, which has no
        // partner, is left out.
        for (size_t i = 0; i < plain.Nodes().Length(); ++i)
            self(self, static_cast<const Tree&>(*plain.Nodes().Item(i)),
                 static_cast<const Tree&>(*fast.Nodes().Item(i)));
    };
    visit(visit, *walked, *indexed);
}

TEST(Som, IndexesFollowEveryChangeOfTheTree)
{
    using xfa::testing::Add;
    TTree tree;
    auto* top = &Add(tree.form, "subform", "top", true);
    std::vector<Tree*> fields;
    // Forty children, as many as StepTree pads with, so that lookups go through an index.
    for (int i = 0; i < 40; ++i)
        fields.push_back(&Add(top, "field", ("f" + std::to_string(i)).c_str(), true));
    const auto find = [&](std::string_view expression) { return top->ResolveNode(expression); };
    // Looks up once before the first change, so that a stale index would show in the lines that
    // follow.
    ASSERT_EQ(find("f6"), fields[6]);

    // A rename, through the script property.
    xfa::Value name;
    ASSERT_EQ(name.Set("f6"), TPdfError::None);
    ASSERT_EQ(fields[5]->SetProperty("name", name), TPdfError::None);
    EXPECT_EQ(find("f5"), nullptr);
    // Two fields are now named f6 and count in list order, so the renamed one comes first.
    EXPECT_EQ(find("f6[0]"), fields[5]);
    EXPECT_EQ(find("f6[1]"), fields[6]);
    EXPECT_EQ(fields[6]->GetIndex(), 1);

    // The child list changed as a script's "nodes" changes it.
    const CPdfAutoReleasePtr<Tree> removed = PdfRetain(fields[2]);
    ASSERT_EQ(top->Nodes().Remove(*removed), TPdfError::None);
    EXPECT_EQ(find("f2"), nullptr);
    ASSERT_EQ(top->Nodes().InsertBefore(*removed, *fields[0]), TPdfError::None);
    EXPECT_EQ(find("f2"), removed.Ptr());
    // The field now stands at the front, which moves f0 from class index 0 to 1.
    EXPECT_EQ(find("#field[0]"), removed.Ptr());
    EXPECT_EQ(fields[0]->GetClassIndex(), 1);

    // A child added inside an unnamed subform is counted through it, until the subform gets a name.
    auto& group = Add(top, "subform", nullptr, true, true);
    auto& inside = Add(&group, "field", "f0", true);
    // The f0 directly under top has index 0, so this one gets 1.
    EXPECT_EQ(inside.GetIndex(), 1);
    EXPECT_EQ(find("f0[1]"), &inside);
    EXPECT_EQ(Expression(inside), "xfa.form[0].top[0].#subform[0].f0[1]");
    ASSERT_EQ(group.SetName("group"), TPdfError::None);
    EXPECT_EQ(find("f0[1]"), nullptr);
    EXPECT_EQ(inside.GetIndex(), 0);
    EXPECT_EQ(find("group.f0"), &inside);

    // A child that replaces another of its name takes its place.
    auto replacement = PdfMake<xfa::testing::TestNode>("field", true);
    ASSERT_EQ(replacement->Init("f9", nullptr), TPdfError::None);
    ASSERT_EQ(xfa::Node::AddChild(*top, replacement, "f9"), TPdfError::None);
    EXPECT_EQ(find("f9"), replacement.Ptr());
    // The old f9 is gone, not pushed back to index 1.
    EXPECT_EQ(find("f9[1]"), nullptr);
}

TEST(Som, AChildListThatAScriptKeepsOutlivesItsTree)
{
    CPdfAutoReleasePtr<xfa::List> nodes;
    {
        TTree tree;
        // Taken while the tree exists; both calls after the block have to work without the node
        // that owned the list.
        nodes = PdfRetain(&tree.order->Nodes());
    }
    const auto node = PdfMake<xfa::testing::TestNode>("field");
    EXPECT_EQ(nodes->Append(*node), TPdfError::None);
    EXPECT_EQ(nodes->Remove(*node), TPdfError::None);
}
