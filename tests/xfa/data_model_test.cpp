/*
 * Loads datasets packets into a data tree and checks the way from XML to nodes, from changed nodes
 * back to XML, and from changed values to their observers. Trees are compared as short text forms
 * and packets as serialized strings, so spacing, attribute order and escapes are part of what is
 * expected.
 */
#include "xfa/data/data_model.h"
#include "xfa/form/form_model.h"
#include "xfa/xfa_form.h"

#include "support/command.h"

#include <gtest/gtest.h>

namespace xfa::testing {
namespace {

using data::DataGroup;
using data::DataValue;

/// "G:name(...)" for a group, "V:name=value(...)" for a value, "M:" for a value of an attribute.
std::string Shape(const Tree& tree)
{
    // The qualified name picks the general helper, which also takes the labelling function; a bare
    // Shape would find this function and stop there.
    return xfa::testing::Shape(tree, [](const Tree& node) {
        if (node.IsKindOf("dataGroup"))
            return "G:" + std::string(node.Name());
        const auto& value = static_cast<const DataValue&>(node);
        return (value.IsMetaData() ? "M:" : "V:") + std::string(node.Name()) + "=" + std::string(value.Value());
    });
}

TEST(DataModel, BuildsGroupsAndValuesFromTheData)
{
    // Loose text beside an element turns the parent into a value: "x" and "y" join to "xy", and
    // the text gets a nameless node of its own. Rich text collapses to plain text without
    // children. An attribute becomes metadata, as does a default xmlns, while the xfa attributes
    // and the prefix declarations do not appear.
    const struct {
        std::string_view data, shape;
    } cases[] = {
        {"<a>1</a>", "V:a=1"},
        {"<a> </a><b/>", "V:a=  V:b="},
        {"<a><b>2</b></a>", "G:a(V:b=2)"},
        {"<a>x<b>y</b></a>", "V:a=xy(V:=x V:b=y)"},
        {"<a xfa:dataNode=\"dataGroup\">text</a>", "G:a"},
        {"<a xfa:dataNode=\"dataValue\"><b/></a>", "G:a(V:b=)"},
        {"<a id=\"7\" xfa:contentType=\"text/plain\">v</a>", "V:a=v(M:id=7)"},
        {"<a xfa:contentType=\"text/html\"><p>r<b>ich</b></p></a>", "V:a=rich"},
        {"<a><p xmlns=\"http://www.w3.org/1999/xhtml\">x<b>y</b></p></a>", "V:a=xy"},
        {"<a xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:p>x</h:p></a>", "V:a=x"},
        {"<a xmlns=\"urn:other\" n:b=\"1\" xmlns:n=\"urn:n\"><c>2</c></a>", "G:a(M:n:b=1 M:xmlns=urn:other V:c=2)"},
    };
    for (const auto& [content, shape] : cases) {
        const TLoadedForm form({{"template", Template("")}, {"datasets", Datasets(content)}});
        ASSERT_EQ(form.error, TPdfError::None) << content;
        const Tree* data = form.Resolve("$data");
        ASSERT_TRUE(data) << content;
        // The content may have several top elements, so their shapes are joined with a space. In
        // the second row one space is the value of "a" and the next is this separator.
        std::string children;
        for (const auto& child : data->Nodes())
            children += (children.empty() ? "" : " ") + Shape(static_cast<const Tree&>(*child));
        EXPECT_EQ(children, shape) << content;
    }
}

std::string Written(const TLoadedForm& form)
{
    CPdfAsciiStringBuffer xml;
    EXPECT_EQ(form.root->Datasets()->Serialize(xml), TPdfError::None);
    return std::string(xml.View());
}

TEST(DataModel, WritesThePacketAsItWasRead)
{
    // The markup comes back normalized, not byte for byte: the declaration and the comment go, the
    // attributes are sorted by name, the empty pair is shortened, and characters beyond ASCII
    // become hexadecimal references. Whitespace between elements stays.
    const TLoadedForm form({{"template", Template("")},
                            {"datasets", "<?xml version=\"1.0\"?><xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/"
                                         "xfa-data/1.0/\">\n  <xfa:data><!-- note --><e   z='a&amp;b'  a='&quot;'>"
                                         "1 &lt; 2 \xC3\xA9\xF0\x9F\x98\x80</e><empty></empty>\n  </xfa:data>\n"
                                         "</xfa:datasets>"}});
    ASSERT_EQ(form.error, TPdfError::None);
    EXPECT_EQ(Written(form), "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">\n  <xfa:data>"
                             "<e a=\"&quot;\" z=\"a&amp;b\">1 &lt; 2 &#x00e9;&#x1f600;</e><empty/>\n  </xfa:data>\n"
                             "</xfa:datasets>");
    EXPECT_EQ(RunCommand({"xmllint", "--noout", "-"}, Written(form)).exitCode, 0);
}

TEST(DataModel, ValuesWriteIntoTheirDom)
{
    const TLoadedForm form(
        {{"template", Template("")}, {"datasets", Datasets("<a id=\"1\">x<b>y</b>z<c/></a><g><v>1</v></g>")}});
    ASSERT_EQ(form.error, TPdfError::None);
    auto& a = static_cast<DataValue&>(*form.Resolve("$data.a"));
    auto& id = static_cast<DataValue&>(*form.Resolve("$data.a.id"));

    // An attribute's value changes the attribute and leaves the element's content alone.
    ASSERT_EQ(id.SetValue(nullptr, "<2&\""), TPdfError::None);
    EXPECT_EQ(Written(form), Datasets("<a id=\"&lt;2&amp;&quot;\">x<b>y</b>z<c/></a><g><v>1</v></g>"));
    EXPECT_EQ(id.Value(), "<2&\"");

    // A new element value replaces the text and the child elements together, but keeps the
    // attributes.
    ASSERT_EQ(a.SetValue(nullptr, "new"), TPdfError::None);
    EXPECT_EQ(Written(form), Datasets("<a id=\"&lt;2&amp;&quot;\">new</a><g><v>1</v></g>"));
    EXPECT_EQ(a.SetValue(nullptr, "rich", true), TPdfError::NotImplemented);
    EXPECT_EQ(a.Value(), "new");

    auto& group = static_cast<DataGroup&>(*form.Resolve("$data.g"));
    group.Clear();
    ASSERT_EQ(group.AddValue("one"), TPdfError::None);
    ASSERT_EQ(group.AddValue("two"), TPdfError::None);
    EXPECT_EQ(Shape(group), "G:g(V:value=one V:value=two)");
    EXPECT_EQ(Written(form), Datasets("<a id=\"&lt;2&amp;&quot;\">new</a><g><value>one</value><value>two</value></g>"));

    // A group fresh from CreateNode has been added to no parent, and AddValue refuses it.
    TNodePtr loose;
    ASSERT_EQ(form.root->Datasets()->CreateNode("dataGroup", "loose", nullptr, loose), TPdfError::None);
    EXPECT_EQ(static_cast<DataGroup&>(*loose).AddValue("x"), TPdfError::AccessDenied);
}

TEST(DataModel, TellsObserversOfEveryChange)
{
    // Records the source, or "-" for null, with the value already in force, and returns a settable
    // error so that a test can make an observer fail.
    struct TObserver final : DataValue::IObserver {
        TPdfError OnValueChanged(Node* source, DataValue& value) override
        {
            seen += std::string(source ? source->Name() : "-") + "=" + std::string(value.Value()) + ";";
            return error;
        }
        std::string seen;
        TPdfError error = TPdfError::None;
    };
    const TLoadedForm form({{"template", Template("")}, {"datasets", Datasets("<a>1</a>")}});
    ASSERT_EQ(form.error, TPdfError::None);
    auto& a = static_cast<DataValue&>(*form.Resolve("$data.a"));
    TObserver first, second;
    // Adding an observer twice must register it once, or first would record "form=2;" twice.
    ASSERT_EQ(a.AddObserver(first), TPdfError::None);
    ASSERT_EQ(a.AddObserver(first), TPdfError::None);
    ASSERT_EQ(a.AddObserver(second), TPdfError::None);
    ASSERT_EQ(a.SetValue(form.root->Form(), "2"), TPdfError::None);
    EXPECT_EQ(first.seen, "form=2;");
    EXPECT_EQ(second.seen, "form=2;");
    a.RemoveObserver(first);
    // An observer's error comes back to the caller of SetValue; first, removed by now, must record
    // nothing more.
    second.error = TPdfError::Canceled;
    EXPECT_EQ(a.SetValue(nullptr, "3"), TPdfError::Canceled);
    EXPECT_EQ(first.seen, "form=2;");
}

}  // namespace
}  // namespace xfa::testing
