/*
 * Loads small XFA forms from PDFs built in memory and checks the node trees that come out of them.
 * Most tests wrap a snippet of template in the root subform form1, load it through TLoadedForm,
 * and look nodes up with SOM expressions from the root. Other tests go through the loaded root or
 * its models to make single nodes, then write and read their properties. Tables of inputs and
 * expected results drive many of the checks, so a new case is usually one more row.
 */
#include "xfa/config/config.h"
#include "xfa/form/content.h"
#include "xfa/form/field.h"
#include "xfa/form/form_model.h"
#include "xfa/xfa_form.h"

#include <gtest/gtest.h>

#include <cmath>

namespace xfa::testing {
namespace {

/// Classes and names, with the texts of nodes that hold one: "field:a(ui(textEdit))".
std::string Shape(const Tree& tree)
{
    // The call is qualified because the Shape of the unnamed namespace hides the two-argument
    // template of xfa_form.h from a plain call. The template does the recursion and the brackets;
    // this lambda only labels one node.
    return xfa::testing::Shape(tree, [](const Tree& node) {
        std::string label(node.GetClassName());
        if (!node.Name().empty())
            label += ":" + std::string(node.Name());
        // The cast is unchecked, so the trees passed in must consist of Node objects throughout.
        if (!static_cast<const Node&>(node).Text().empty())
            label += "=" + std::string(static_cast<const Node&>(node).Text());
        return label;
    });
}

// Pins down which template elements survive loading, in which order they stand, and which of
// several rivals wins. A caption is dropped together with its content, and a bind appears in a
// field or exclGroup whether or not the source writes one.
TEST(TemplateLoader, KeepsWhatTheFormModelKnows)
{
    // Each shape is what stands inside form1. Where an element may occur once, the later one
    // replaces the earlier: textEdit then numericEdit leaves numericEdit, and a second ui discards
    // the imageEdit of the first. Items may repeat, so both stay. Text broken by a child keeps
    // only its last run: "ab", caption, "d" gives "d". The bind comes first even when it is
    // written last, as in the exclGroup row.
    const struct {
        std::string_view content, shape;
    } cases[] = {
        {"<subform name='s'><caption><font/></caption><field name='f'/></subform>", "subform:s(field:f(bind))"},
        {"<field><value><text>ab<caption>c</caption>d</text></value></field>", "field(bind value(text=d))"},
        {"<field><ui><textEdit/><numericEdit/></ui></field>", "field(bind ui(numericEdit))"},
        {"<field><ui><imageEdit/></ui><ui><picture>9</picture><picture>99</picture></ui></field>",
         "field(bind ui(picture=99))"},
        {"<field><value><decimal>1</decimal><text>t</text><integer>2</integer></value></field>",
         "field(bind value(decimal integer))"},
        {"<field><validate><script>a</script><script>b</script><message/></validate></field>",
         "field(bind validate(script=b message))"},
        {"<field><value/><value><date>2024-02-29</date></value><bind/><bind match='none'/></field>",
         "field(bind value(date=2024-02-29))"},
        {"<field><items/><items/><event><script>x</script></event></field>", "field(bind items items event(script=x))"},
        {"<exclGroup><field/><field/><bind/></exclGroup>", "exclGroup(bind field(bind) field(bind))"},
        {"<variables><script name='lib'>1</script></variables><draw/><pageSet><pageArea/></pageSet>",
         "variables(script:lib=1) draw pageSet(pageArea)"},
    };
    for (const auto& [content, shape] : cases) {
        // A fresh form for each row keeps one snippet from influencing the next.
        const TLoadedForm form({{"template", Template(content)}});
        ASSERT_EQ(form.error, TPdfError::None) << content;
        // Fatal on null, since the comparison below dereferences the subform.
        const Tree* subform = form.Resolve("$form.form1");
        ASSERT_TRUE(subform) << content;
        // The wrapper added by Template is put back around the expected shape here, so the rows
        // need not repeat it.
        EXPECT_EQ(Shape(*subform), "subform:form1(" + std::string(shape) + ")") << content;
    }
}

// Checks attributes through the typed accessors of the elements, including values that are close
// to a valid one but must not count as it.
TEST(TemplateLoader, ReadsTheAttributesOfElements)
{
    // The near misses are "multiselect" without its capital S and save="01". The empty bind is
    // there to show the default that Match reports.
    const TLoadedForm form({{"template", Template(R"(<field name="f" x:access="readOnly" xmlns:x="urn:x">
        <ui><choiceList open="multiselect"/></ui><items save="01"/><items save="1"/><bind/>
        <calculate override="disabled"/></field>)")}});
    ASSERT_EQ(form.error, TPdfError::None);
    auto& field = static_cast<form::Field&>(*form.Resolve("$form.form1.f"));
    EXPECT_STREQ(field.GetAttribute("access"), "readOnly") << "attributes are known by their local names";
    const auto& ui = static_cast<form::Ui&>(*field.UiChild());
    ASSERT_TRUE(ui.OneOfChild());
    // The attribute value is compared with its case, so "multiselect" does not switch multiple
    // selection on.
    EXPECT_FALSE(static_cast<form::ChoiceList&>(*ui.OneOfChild()).IsMultiSelect());
    EXPECT_FALSE(static_cast<form::Items&>(*field.FindChild("", 0)).Save());
    // The bind is moved to the front, so the children are bind, ui, items, items, calculate, and
    // index 3 is the second items element, the one with save="1".
    EXPECT_TRUE(static_cast<form::Items&>(*field.Nodes().Item(3)).Save());
    // No match attribute was written, so "once" is the default.
    EXPECT_STREQ(static_cast<form::Bind&>(*field.FindChildOfKind("bind")).Match(), "once");
    EXPECT_STREQ(static_cast<form::Calculate&>(*field.FindChildOfKind("calculate")).Override(), "disabled");
}

// Covers three outcomes for markup inside exData: a body that becomes rich text, a root element
// that is refused, and a span that is accepted after that refusal.
TEST(TemplateLoader, ReadsXhtmlOfExDataIntoRichText)
{
    // The fields are loaded from one template on purpose: the refusal in g must not leak into h,
    // which is read after it.
    const TLoadedForm form({{"template", Template(R"(<field name="f"><value><exData contentType="text/html">)"
                                                  R"(<body xmlns="http://www.w3.org/1999/xhtml"><p>one )"
                                                  R"(<b>two</b></p>  </body></exData></value></field>)"
                                                  R"(<field name="g"><value><exData><p>lost</p>kept)"
                                                  R"(<body>lost too</body> end</exData></value></field>)"
                                                  R"(<field name="h"><value><exData><span>s</span></exData>)"
                                                  R"(</value></field>)")}});
    ASSERT_EQ(form.error, TPdfError::None);
    const auto* rich = static_cast<ExData*>(form.Resolve("$form.form1.f.value.exData"));
    // Both the node and its rich text are needed by the lines below, so either being null ends the
    // test.
    ASSERT_TRUE(rich && rich->RichText());
    EXPECT_TRUE(rich->IsRichText());
    CPdfAsciiStringBuffer xhtml;
    ASSERT_EQ(rich->RichText()->Extension().Serialize(xhtml), TPdfError::None);
    // Searches for the body instead of comparing the whole output, so whatever Serialize writes
    // around it does not matter. The two blanks between the closing p and the closing body are
    // gone, while the blank after "one" is kept.
    EXPECT_NE(xhtml.View().find(R"(<body xmlns="http://www.w3.org/1999/xhtml"><p>one <b>two</b></p></body>)"),
              std::string_view::npos)
        << xhtml.View();

    // A p directly under exData is not taken as the root of rich text, and the body that follows
    // it does not repair that.
    const auto* refused = static_cast<ExData*>(form.Resolve("$form.form1.g.value.exData"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->RichText());
    // Only the text after the last child element is left: "kept" is discarded when the body
    // begins, and " end" keeps its leading blank.
    EXPECT_EQ(refused->Text(), " end");
    const auto* span = static_cast<ExData*>(form.Resolve("$form.form1.h.value.exData"));
    ASSERT_TRUE(span && span->RichText()) << "the refusal ends with its exData";
    // A rich text node reports the tag of its XHTML element as its name.
    EXPECT_EQ(span->RichText()->Name(), "span");
}

// Transparency depends on the model that a node belongs to, so the same markup is loaded twice,
// once as the template and once as the saved state.
TEST(TemplateElements, LookThroughUnnamedContainersOfTheFormOnly)
{
    // The order of the seven children matters: the flag strings and the index 5 below count on it.
    const std::string content = "<subform><draw/><field/><exclGroup/><pageSet/><area name='a'/><variables name='v'/>"
                                "<subform name='named'/></subform>";
    const TLoadedForm form({{"template", Template(content)}, {"form", "<form>" + content + "</form>"}});
    ASSERT_EQ(form.error, TPdfError::None);
    // Writes the flag of the subform, a colon, then one flag for each child in order, with T for
    // transparent.
    const auto transparency = [](const Tree& subform) {
        std::string flags = subform.IsTransparent() ? "T:" : "-:";
        for (const auto& child : subform.Nodes())
            flags += static_cast<const Tree&>(*child).IsTransparent() ? "T" : "-";
        return flags;
    };
    const Node& unnamed = *static_cast<Node*>(form.Resolve("$form.form1"))->FindChildOfKind("subform");
    // Reading the children in turn: unnamed draw and field are transparent, exclGroup and pageSet
    // are not, area and variables are although they have names, and the named subform is not.
    EXPECT_EQ(transparency(unnamed), "T:TT--TT-");
    // In the saved state the unnamed subform, draw and field lose their transparency, while area
    // and variables keep theirs.
    EXPECT_EQ(transparency(*form.root->AdobeForm()->FindChildOfKind("subform")), "-:----TT-");
    const Tree& variables = static_cast<const Tree&>(*unnamed.Nodes().Item(5));
    // IsKindOf and IsContainer answer different questions: variables is not of the kind
    // "container" but still counts as a container, so one cannot stand in for the other.
    EXPECT_FALSE(variables.IsKindOf("container"));
    EXPECT_TRUE(static_cast<const Node&>(variables).IsContainer());
    EXPECT_TRUE(unnamed.FindChildOfKind("draw")->IsKindOf("container"));
}

// Runs createNode through FormCalc on several models, because each model accepts its own set of
// class names.
TEST(Models, CreateNodesForScripts)
{
    // The datasets and form packets are nearly empty, but without them $xfa.datasets and
    // $xfa.adobeForm would have nothing to resolve to.
    const TLoadedForm form({{"template", Template("")}, {"datasets", Datasets("")}, {"form", "<form/>"}});
    ASSERT_EQ(form.error, TPdfError::None);
    // The arguments are pasted into the call as they stand, so an empty string means a call
    // without arguments. An unknown class name gives Unsupported, a wrong number of arguments
    // gives Unexpected. instanceManager is refused by $form but made by $xfa.adobeForm.
    const struct {
        std::string_view model, arguments, className;
        TPdfError error;
    } cases[] = {
        {"$form", R"("field", "f1")", "field", TPdfError::None},
        {"$form", R"("node", "n")", "node", TPdfError::None},
        {"$form", R"("caption")", "", TPdfError::Unsupported},
        {"$form", R"("instanceManager")", "", TPdfError::Unsupported},
        {"$xfa.adobeForm", R"("instanceManager")", "instanceManager", TPdfError::None},
        {"$xfa.adobeForm", R"("exclGroup", "g")", "exclGroup", TPdfError::None},
        {"$xfa.datasets", R"("dataGroup", "g")", "dataGroup", TPdfError::None},
        {"$xfa.datasets", R"("dataNode")", "", TPdfError::Unsupported},
        {"$xfa.datasets", R"("value")", "", TPdfError::Unsupported},
        {"$xfa", R"("config", "c")", "config", TPdfError::None},
        {"$xfa", R"("template")", "", TPdfError::Unsupported},
        {"$form", "", "", TPdfError::Unexpected},
        {"$form", R"("field", "f", "urn:x", 4)", "", TPdfError::Unexpected},
    };
    for (const auto& [model, arguments, className, error] : cases) {
        const std::string script = std::string(model) + ".createNode(" + std::string(arguments) + ")";
        Value result;
        EXPECT_EQ(form.root->EvaluateFormCalc(nullptr, script, result), error) << script;
        // A failed call has no object to look at, so the remaining checks are for the successful
        // rows.
        if (error != TPdfError::None)
            continue;
        ASSERT_TRUE(result.ObjectPtr()) << script;
        const auto& node = static_cast<Node&>(*result.ObjectPtr());
        EXPECT_EQ(node.GetClassName(), className) << script;
        EXPECT_FALSE(node.Parent()) << script;
    }
    // The one child is form1 from the template; the field and the node made above through $form
    // have not joined it.
    EXPECT_EQ(form.root->Form()->Nodes().Length(), 1u) << "a made node is attached nowhere";
    // The saved state shares its XML tag with the form model but not its kind, so code that looks
    // for the kind "form" does not pick it up.
    EXPECT_FALSE(form.root->AdobeForm()->IsKindOf("form"));
    EXPECT_EQ(form.root->AdobeForm()->GetXmlTagName(), "form");
    Value value;
    EXPECT_EQ(form.root->Form()->GetProperty("aliasNode", value), TPdfError::NotImplemented);
    EXPECT_EQ(form.root->EvaluateFormCalc(nullptr, "$form.form1.getDelta()", value), TPdfError::NotImplemented);
}

// Checks what content nodes make of text and numbers written to their default property, and how
// they are written back as XML.
TEST(ContentNodes, ConvertWhatTheyAreGiven)
{
    const TLoadedForm form({{"template", Template("")}});
    ASSERT_EQ(form.error, TPdfError::None);
    // A row with empty written text sets the number instead; in the other rows NAN is only a
    // filler. Integers cut toward zero, so "-7.9" gives -7, and text with trailing letters such as
    // "12ab" gives 0. Both 3e10, which does not fit 32 bits, and NAN give -2147483648. A boolean
    // takes any nonzero number as 1, NAN included.
    const struct {
        std::string_view tag, written;
        double number;
        std::string_view read;
    } cases[] = {
        {"integer", "12ab", NAN, "0.000000"},
        {"integer", "-7.9", NAN, "-7.000000"},
        {"integer", "", 3.9, "3.000000"},
        {"integer", "", 3e10, "-2147483648.000000"},
        {"integer", "", NAN, "-2147483648.000000"},
        {"boolean", "0", NAN, "0.000000"},
        {"boolean", "yes", NAN, "0.000000"},
        {"boolean", "", 2, "1.000000"},
        {"boolean", "", NAN, "1.000000"},
        {"decimal", "1.5", NAN, "1.500000"},
        {"text", "", 2, "2.000000"},
        {"picture", "", 12, "12.000000"},
        {"date", "2024-01-02", NAN, "2024-01-02"},
    };
    for (const auto& [tag, written, number, read] : cases) {
        TNodePtr node;
        ASSERT_EQ(form.root->Form()->CreateNode(tag, nullptr, nullptr, node), TPdfError::None);
        Value value;
        if (written.empty())
            ASSERT_EQ(value.Set(number), TPdfError::None);
        else
            ASSERT_EQ(value.Set(written), TPdfError::None);
        ASSERT_EQ(node->SetProperty("{default}", value), TPdfError::None);
        CPdfAsciiStringBuffer text;
        // A picture is read back through "value" although it was written through "{default}", so
        // the row shows that both names reach the same content.
        ASSERT_EQ(node->GetPropertyText(tag == "picture" ? "value" : "{default}", text), TPdfError::None);
        EXPECT_EQ(text.View(), read) << tag << " " << written << " " << number;
    }
    TNodePtr text;
    ASSERT_EQ(form.root->Form()->CreateNode("text", nullptr, nullptr, text), TPdfError::None);
    // For a text node "value" is no built-in property, so the write ends up as an ordinary
    // attribute.
    ASSERT_EQ(text->SetPropertyText("value", "attribute"), TPdfError::None);
    EXPECT_STREQ(text->GetAttribute("value"), "attribute") << "value is a property of a date only";
    CPdfAsciiStringBuffer xml;
    // The two bytes are the UTF-8 form of U+00E9. In the XML they become one character reference,
    // and the less-than sign is escaped. The attribute set above is not part of the expected
    // output.
    ASSERT_EQ(text->SetPropertyText("{default}", "a<\xC3\xA9"), TPdfError::None);
    ASSERT_EQ(text->WriteXml(xml, false), TPdfError::None);
    EXPECT_EQ(xml.View(), "<text>a&lt;&#x00e9;</text>\n");

    TNodePtr exData;
    ASSERT_EQ(form.root->Form()->CreateNode("exData", nullptr, nullptr, exData), TPdfError::None);
    ASSERT_EQ(exData->SetAttribute("contentType", "text/html"), TPdfError::None);
    EXPECT_TRUE(static_cast<ExData&>(*exData).IsRichText());
    // Writing plain text ends the rich state that the content type had switched on.
    ASSERT_EQ(exData->SetPropertyText("{default}", "plain"), TPdfError::None);
    EXPECT_FALSE(static_cast<ExData&>(*exData).IsRichText());
}

// Covers the config model: which tags have a class of their own, which children may repeat, and
// how typed elements read their settings.
TEST(ConfigModel, MakesItsElementsByTag)
{
    const TLoadedForm form({{"template", Template("")}});
    ASSERT_EQ(form.error, TPdfError::None);
    TNodePtr model;
    // The model is made by hand from the root, since the form is loaded from a template packet
    // alone.
    ASSERT_EQ(form.root->CreateNode("config", "config", nullptr, model), TPdfError::None);
    Model& config = static_cast<Model&>(*model);
    // Tags are matched with their case, so "Acrobat" falls back to the plain class "node", as
    // "whatever" does. "agent" and "present" are not given that fallback but fail with
    // Unsupported.
    const struct {
        std::string_view tag, className;
        TPdfError error;
    } cases[] = {{"acrobat", "acrobat", TPdfError::None}, {"Acrobat", "node", TPdfError::None},
                 {"area", "area", TPdfError::None},       {"pdf", "pdf", TPdfError::None},
                 {"agent", "", TPdfError::Unsupported},   {"present", "", TPdfError::Unsupported},
                 {"whatever", "node", TPdfError::None}};
    for (const auto& [tag, className, error] : cases) {
        TNodePtr node;
        EXPECT_EQ(config.CreateNode(tag, nullptr, nullptr, node), error) << tag;
        // The pointer is new for each row, so it stays null when the tag is refused.
        if (node) {
            EXPECT_EQ(node->GetClassName(), className) << tag;
            EXPECT_TRUE(node->IsKindOf(className) && node->IsKindOf("node")) << tag;
        }
    }

    // Returns a reference although its own pointer ends here: the parent holds the child from
    // AddChild on.
    const auto child = [&](std::string_view tag, Node& parent) -> Node& {
        TNodePtr node;
        EXPECT_EQ(config.CreateNode(tag, nullptr, nullptr, node), TPdfError::None);
        EXPECT_EQ(Node::AddChild(parent, node, nullptr), TPdfError::None);
        return *node;
    };
    Node& encryption = child("encryption", config);
    Node& first = child("permissions", encryption);
    // A second permissions element takes the place of the first. It is created before the first is
    // released, so the two addresses differ, and the check below uses no more than the address of
    // the first.
    child("permissions", encryption);
    EXPECT_EQ(encryption.Nodes().Length(), 1u);
    EXPECT_NE(encryption.Nodes().Item(0), &first);
    Node& trace = child("trace", config);
    // In contrast to permissions, area elements may repeat under trace.
    child("area", trace);
    child("area", trace);
    EXPECT_EQ(trace.Nodes().Length(), 2u);

    auto& messaging = static_cast<config::ValidationMessaging&>(child("validationMessaging", config));
    ASSERT_EQ(messaging.SetPropertyText("{default}", "noMessages"), TPdfError::None);
    ASSERT_EQ(messaging.SetPropertyText("{default}", "none"), TPdfError::None);
    // After writing "noMessages" and then "none", the mode is NoMessages while the text reads back
    // as the last one written.
    EXPECT_EQ(messaging.Mode(), config::ValidationMessaging::TMode::NoMessages);
    CPdfAsciiStringBuffer text;
    ASSERT_EQ(messaging.GetPropertyText("{default}", text), TPdfError::None);
    EXPECT_EQ(text.View(), "none");

    auto& output = static_cast<config::BatchOutput&>(child("batchOutput", config));
    // Without a format attribute the format is "none"; a later change of the attribute shows up in
    // the next call.
    EXPECT_EQ(output.Format(), "none");
    ASSERT_EQ(output.SetAttribute("format", "pdf"), TPdfError::None);
    EXPECT_EQ(output.Format(), "pdf");
    auto& render = static_cast<config::DynamicRender&>(child("dynamicRender", config));
    ASSERT_EQ(render.SetPropertyText("{default}", "required"), TPdfError::None);
    // IsRequired returns an error code and hands its answer out through the argument, so starting
    // from false proves that the call set it.
    bool required = false;
    ASSERT_EQ(render.IsRequired(required), TPdfError::None);
    EXPECT_TRUE(required);
}

}  // namespace
}  // namespace xfa::testing
