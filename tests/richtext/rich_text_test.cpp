/*
 * Checks the rich text tree from reading to writing: Parsed turns XHTML into nodes, the tests move
 * nodes or change attributes and styles, and Walk or Xhtml shows the outcome as a string to
 * compare. Walk follows the links between nodes and so proves the structure, while Xhtml proves
 * the serialised form. Many tests feed written text back into the parser, since output that reads
 * back differently would lose data on the next save. Refused calls are followed by a second look
 * at the tree, which must not have changed.
 */
#include "core/failure_note.h"
#include "richtext/rich_text.h"
#include "support/check.h"
#include "support/command.h"
#include "support/temp_dir.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Left open after the namespace, so that an expected string goes on with either more attributes or
// the closing bracket of the root.
const std::string kStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<body xmlns=\"http://www.w3.org/1999/xhtml\"";

// A document that is refused fails the test here, which is why the tests of refusals call
// PdfParseRichText themselves.
CPdfRichTextElementPtr Parsed(std::string_view xhtml)
{
    CPdfRichTextElementPtr root;
    REQUIRE_OK(PdfParseRichText(AsBytes(xhtml), root));
    return root;
}

// An element without a parent is written as a document, with the XML declaration and the
// namespace; one inside a tree comes out bare, as "<br/>" does below. The view points into the
// local buffer, hence the copy.
std::string Xhtml(const CPdfRichTextElement& element)
{
    CPdfAsciiStringBuffer out;
    REQUIRE_OK(element.Extension().Serialize(out));
    return std::string(out.View());
}

/// The names in document order, by the links between the nodes.
std::string Walk(const CPdfRichTextNode& root)
{
    std::string names;
    for (const CPdfRichTextNode* node = &root; node; node = node->Next()) {
        // Next alone would not reveal a stale backward link, so each step also checks that the
        // following sibling points back here.
        EXPECT_TRUE(!node->NextSibling() || node->NextSibling()->PreviousSibling() == node);
        // Text nodes have no name and show as "#".
        names += node->AsElement() ? node->AsElement()->Name() : "#";
    }
    return names;
}

TEST(Dom, KeepsItsLinksThroughMoves)
{
    auto root = Parsed("<r><a><x/>text</a><b/><c/></r>");
    CPdfRichTextElement& a = *root->Child(0)->AsElement();
    EXPECT_EQ(Walk(*root), "rax#bc");
    // The index counts the children without the one being moved. With a taken out, b and c remain
    // and 2 is the end; counted with a still in place, 2 would have put it before c.
    ASSERT_OK(root->InsertChild(2, a));
    EXPECT_EQ(Walk(*root), "rbcax#");
    ASSERT_OK(a.InsertChild(1, *root->Child(0)));
    EXPECT_EQ(Walk(*root), "rcaxb#");

    // Both are already children of the root, so without a only index 0 or 1 is left.
    EXPECT_EQ(root->InsertChild(2, a), TPdfError::InvalidArgument);
    // Accepting an ancestor as a child would close a cycle, and Walk would never end.
    EXPECT_EQ(a.InsertChild(0, *root), TPdfError::InvalidArgument);
    // x is a grandchild of the root, and only a direct child can be removed.
    EXPECT_EQ(root->RemoveChild(*a.Child(0)), TPdfError::InvalidArgument);
    EXPECT_EQ(Walk(*root), "rcaxb#");

    // Releasing the root frees the tree except for what is held elsewhere. The node c lives on
    // with its links cleared, so Walk stops after it; the reference a must not be used from here
    // on.
    const auto survivor = PdfRetain(root->Child(0));
    root = nullptr;
    EXPECT_EQ(Walk(*survivor), "c");

    // Picked children leave in one pass, the first, the last and those between alike; one that somebody holds
    // survives without links.
    const auto picked = Parsed("<r><a/><b/><a/><a/><c/><a/></r>");
    const auto held = PdfRetain(picked->Child(2));
    // The predicate takes the name without a null check, which works because this document has no
    // text nodes.
    picked->RemoveChildren([](const CPdfRichTextNode& node) { return node.AsElement()->Name() == "a"; });
    EXPECT_EQ(Walk(*picked), "rbc");
    EXPECT_FALSE(held->Parent() || held->PreviousSibling() || held->NextSibling());

    // The children replaced at once: kept ones in a new order beside a new one, and one left out survives where held.
    // A node of another parent, one listed twice and an ancestor change nothing.
    const auto replaced = Parsed("<r><a/><b/><c/></r>");
    const auto left = PdfRetain(replaced->Child(1));
    CPdfRichTextElementPtr made;
    ASSERT_OK(CPdfRichTextElement::Create("d", made));
    // Two old children change places around the new d, and b is missing from the list and so
    // leaves the tree.
    const CPdfAutoReleasePtr<CPdfRichTextNode> order[] = {PdfRetain(replaced->Child(2)), made,
                                                          PdfRetain(replaced->Child(0))};
    ASSERT_OK(replaced->ReplaceChildren(order));
    EXPECT_EQ(Walk(*replaced), "rcda");
    EXPECT_FALSE(left->Parent() || left->PreviousSibling() || left->NextSibling());
    // The first node belongs to the other tree; the second is the one already listed in front of
    // it.
    for (const CPdfAutoReleasePtr<CPdfRichTextNode>& wrong :
         {PdfRetain<CPdfRichTextNode>(picked->Child(0)), PdfRetain<CPdfRichTextNode>(replaced->Child(0))}) {
        // The valid node comes first, so a check made while moving nodes would leave the tree half
        // changed.
        const CPdfAutoReleasePtr<CPdfRichTextNode> nodes[] = {PdfRetain(replaced->Child(0)), wrong};
        EXPECT_EQ(replaced->ReplaceChildren(nodes), TPdfError::InvalidArgument);
        EXPECT_EQ(Walk(*replaced), "rcda");
    }
    // The element made sits inside replaced, so this would again close a cycle.
    const CPdfAutoReleasePtr<CPdfRichTextNode> ancestor[] = {replaced};
    EXPECT_EQ(made->AsElement()->ReplaceChildren(ancestor), TPdfError::InvalidArgument);
    EXPECT_EQ(Walk(*replaced), "rcda");
    // The foreign node that was refused is still with its own parent.
    EXPECT_EQ(Walk(*picked), "rbc");
}

TEST(Dom, SetsManyAttributesAtOnceAsIfOneByOne)
{
    // Attributes of one element, as many as the XML reader takes, read in no order of their names; 7919 is prime, so
    // every name comes once. The root would be written with its namespace besides.
    constexpr int kCount = 1000;
    std::string xhtml = "<body><p";
    for (int i = 0; i < kCount; ++i)
        xhtml += " a" + std::to_string(int64_t(i) * 7919 % kCount) + "='" + std::to_string(i) + "'";
    const auto body = Parsed(xhtml + "/></body>");
    const CPdfRichTextElement* root = body->Child(0)->AsElement();
    ASSERT_EQ(root->GetAttributeCount(), size_t(kCount));
    // For i = 1 the name is 7919 % 1000 = 919.
    EXPECT_EQ(root->GetAttribute("a919"), "1");
    EXPECT_EQ(root->GetAttribute("a0"), "0");
    const auto attributes = root->Attributes();
    // Names are ordered as text, not by their number: a10 stands before a2.
    EXPECT_TRUE(std::ranges::is_sorted(attributes, {}, [](const auto& attribute) { return attribute.name.View(); }));

    // Of equal names the last wins, over what the element held before too.
    CPdfRichTextElementPtr element;
    ASSERT_OK(CPdfRichTextElement::Create("p", element));
    ASSERT_OK(element->SetAttribute("b", "1"));
    ASSERT_OK(element->SetAttribute("d", "2"));
    CPdfVector<CPdfDOMAttributes::TAttribute> added;
    // The list holds d twice and the element holds it already: 2 gives way to 3 and 3 to 5, while
    // b is not in the list and keeps its 1.
    for (const auto& [name, value] : {std::pair{"d", "3"}, {"a", "4"}, {"d", "5"}}) {
        CPdfDOMAttributes::TAttribute attribute;
        ASSERT_OK(attribute.name.Set(name));
        ASSERT_OK(attribute.value.Set(value));
        ASSERT_OK(added.Add(std::move(attribute)));
    }
    // The list is handed over, so it must not be read after this call.
    ASSERT_OK(element->SetAttributes(std::move(added)));
    EXPECT_EQ(Xhtml(*element), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               R"(<p xmlns="http://www.w3.org/1999/xhtml" a="4" b="1" d="5"/>)");

    // Removing a name that is not there, before, between or after the others, leaves the rest as they were.
    for (const std::string_view missing : {"0", "c", "z"})
        EXPECT_OK(element->RemoveAttribute(missing));
    ASSERT_OK(element->RemoveAttribute("b"));
    // Removing the same name twice is no error either.
    EXPECT_OK(element->RemoveAttribute("b"));
    EXPECT_EQ(Xhtml(*element), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               R"(<p xmlns="http://www.w3.org/1999/xhtml" a="4" d="5"/>)");
    // Here there is no attribute at all to search through.
    CPdfRichTextElementPtr bare;
    ASSERT_OK(CPdfRichTextElement::Create("span", bare));
    EXPECT_OK(bare->RemoveAttribute("style"));
}

TEST(RichText, KeepsStyleAndAttributeInStep)
{
    // Of the two colours the later one counts, and the merge then replaces it.
    const auto root = Parsed("<p style='color:red;font-size:9pt;color:#000001'/>");
    CPdfRichTextStyle style;
    style.SetColor(0xAB000002);
    ASSERT_OK(root->Extension().MergeStyle(style));
    // The attribute is written anew from the merged style: one colour without the alpha of 0xAB,
    // and the font size that the merged style did not mention.
    EXPECT_EQ(root->GetAttribute("style"), "color: #000002;font-size: 9pt;");

    ASSERT_OK(style.SetFontSize(1, CPdfRichTextStyle::Unit::In));
    // The style object accepts inches but the attribute cannot be written with them. The refusal
    // must come before either is touched, or style and attribute would disagree; the old 9 is
    // still there.
    EXPECT_EQ(root->Extension().SetStyle(style), TPdfError::NotImplemented);
    EXPECT_EQ(root->Extension().Style()->GetFontSize()->value, 9);
    // An empty style removes the attribute altogether instead of leaving it blank.
    ASSERT_OK(root->Extension().SetStyle({}));
    EXPECT_EQ(root->GetAttributeCount(), 0u);
}

TEST(RichText, SharedStyleWritesAndCopiesTheAttributeThatSettingItWould)
{
    CPdfRichTextStyle style;
    style.SetColor(0xFF0000);
    style.SetFontStyle(true);
    ASSERT_OK(style.SetFontWeight(700));
    // An old style between two other attributes, an element without attributes, and a declaration
    // that means nothing as a style.
    const std::string_view cases[] = {"<body><b a='1' z='2' style='color:blue'>x</b></body>", "<body><i/></body>",
                                      "<body><span style='x:y'/></body>"};
    for (const std::string_view xhtml : cases) {
        // The same input is parsed twice: one tree takes the style by SetStyle and serves as the
        // measure for the other, which shares it.
        const auto set = Parsed(xhtml);
        const auto shared = Parsed(xhtml);
        CPdfRichTextElement& setChild = *set->Child(0)->AsElement();
        CPdfRichTextElement& sharedChild = *shared->Child(0)->AsElement();
        ASSERT_OK(setChild.Extension().SetStyle(style));
        CPdfSharedRichTextStylePtr sharedStyle;
        ASSERT_OK(PdfShareRichTextStyle(style, sharedStyle));
        ASSERT_OK(sharedChild.Extension().ShareStyle(sharedStyle));
        EXPECT_EQ(Xhtml(*shared), Xhtml(*set)) << xhtml;
        // The copy is made from the tree with the shared style, so cloning has to carry that style
        // along.
        CPdfRichTextElementPtr copy;
        ASSERT_OK(shared->Extension().Clone(copy));
        EXPECT_EQ(Xhtml(*copy), Xhtml(*set)) << xhtml;
        CPdfAsciiStringBuffer css;
        ASSERT_OK(sharedChild.Extension().GetStyleAttribute(css));
        // A missing attribute counts as empty, so the two ways also agree where nothing is to be
        // written.
        EXPECT_EQ(css.View(), setChild.GetAttribute("style").value_or("")) << xhtml;
    }
    // An empty style writes no attribute.
    const auto empty = Parsed("<p style='color:red'/>");
    CPdfSharedRichTextStylePtr none;
    ASSERT_OK(PdfShareRichTextStyle({}, none));
    ASSERT_OK(empty->Extension().ShareStyle(none));
    EXPECT_EQ(Xhtml(*empty), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p xmlns=\"http://www.w3.org/1999/xhtml\"/>");
}

TEST(RichText, BoldAndItalicElementsStyleTheirTextUnlessTheirAttributeSaysOtherwise)
{
    // An empty optional means that the style leaves the property unset, which differs from normal:
    // "<span/>" has no weight, while "font-weight:normal" gives 400.
    const struct {
        std::string_view xhtml;
        std::optional<int32_t> weight;
        std::optional<bool> italic;
    } cases[] = {
        {"<b/>", 700, {}},
        {"<strong style='font-style:italic'/>", 700, true},
        {"<i/>", {}, true},
        {"<em style='font-style:normal'/>", {}, false},
        {"<b style='font-weight:normal'/>", 400, {}},
        {"<span/>", {}, {}},
    };
    for (const auto& [xhtml, weight, italic] : cases) {
        const auto root = Parsed(xhtml);
        // Style is read through a pointer below, so it has to be built first.
        ASSERT_OK(root->Extension().EnsureStyle());
        EXPECT_EQ(root->Extension().Style()->GetFontWeight(), weight) << xhtml;
        EXPECT_EQ(root->Extension().Style()->GetFontStyle(), italic) << xhtml;
    }

    // What the name says is not written into the attribute as well.
    const auto bold = Parsed("<b/>");
    CPdfRichTextStyle red;
    red.SetColor(0xFF0000);
    ASSERT_OK(bold->Extension().MergeStyle(red));
    EXPECT_EQ(bold->GetAttribute("style"), "color: #ff0000;");
    // The weight is still part of the style although the attribute does not mention it.
    EXPECT_EQ(bold->Extension().Style()->GetFontWeight(), 700);
}

TEST(Xhtml, DropsPrefixesOfElementsAndJoinsText)
{
    const auto root =
        Parsed("<h:body xmlns:h='urn:h' xmlns:x='urn:x'><!--c--><p x:y='1' b='&amp;'>a&amp;amp;<![CDATA[<]]> "
               "</p><br/></h:body>");
    // One "#" stands for the text and the CDATA section together, and the comment leaves no node.
    EXPECT_EQ(Walk(*root), "bodyp#br");
    // Prefixes go from element names but stay on attributes, whose declaration is written on the
    // element that needs it; the unused one for h is gone. The text is decoded once and encoded
    // once, so "&amp;amp;" comes back as it was.
    EXPECT_EQ(Xhtml(*root), kStart + R"(><p b="&amp;" x:y="1" xmlns:x="urn:x">a&amp;amp;&lt; </p><br/></body>)");
    EXPECT_EQ(Xhtml(*root->Child(1)->AsElement()), "<br/>");
}

TEST(Xhtml, WritesTheNamesThatItReadsSoThatTheyReadBack)
{
    // Expected strings continue kStart, so the root always has the XHTML namespace, even where the
    // input names another. In the last case the declaration of a moves from the body to p, is not
    // repeated on i, and appears again on b, where a means something else.
    const std::pair<std::string, std::string> cases[] = {
        // Prefixes that no namespace is declared for, or an empty or reserved one.
        {"<a:body b:c='1'/>", R"( b:c="1"/>)"},
        {"<body xmlns:b='' b:c='1'/>", R"( b:c="1"/>)"},
        {"<body xmlns:b='http://www.w3.org/2000/xmlns/' b:c='1'/>", R"( b:c="1"/>)"},
        {"<body xml:lang='en'/>", R"( xml:lang="en" xmlns:xml="http://www.w3.org/XML/1998/namespace"/>)"},
        // A declaration in an ancestor, and local names that look like declarations.
        {"<body xmlns:a='u' xmlns='urn:x'><xmlns a:xmlns='1'/></body>", R"(><xmlns a:xmlns="1" xmlns:a="u"/></body>)"},
        // Declared once where the same declaration is in scope, again where another one is.
        {"<body xmlns:a='u'><p a:x='1'><i a:y='2'><b xmlns:a='v' a:z='3'><i a:z='4'/></b></i></p></body>",
         R"(><p a:x="1" xmlns:a="u"><i a:y="2"><b a:z="3" xmlns:a="v"><i a:z="4"/></b></i></p></body>)"},
    };
    for (const auto& [input, written] : cases) {
        const std::string xhtml = Xhtml(*Parsed(input));
        EXPECT_EQ(xhtml, kStart + written) << input;
        // What was written must be a fixed point: reading and writing it again changes nothing.
        EXPECT_EQ(Xhtml(*Parsed(xhtml)), xhtml) << input;
    }
    // An element written apart from its parent declares what it needs itself.
    const auto nested = Parsed(cases[std::size(cases) - 1].first);
    // The prefix a was declared on the body, which is not written here, so i has to repeat it.
    EXPECT_EQ(Xhtml(*nested->Child(0)->AsElement()->Child(0)->AsElement()),
              R"(<i a:y="2" xmlns:a="u"><b a:z="3" xmlns:a="v"><i a:z="4"/></b></i>)");
}

TEST(Xhtml, WritesAnyTextSoThatItReadsBack)
{
    CPdfRichTextElementPtr root;
    ASSERT_OK(CPdfRichTextElement::Create("body", root));
    // The root writes its own namespace, and this attribute must not appear beside it, since XML
    // forbids the same attribute twice.
    ASSERT_OK(root->SetAttribute("xmlns", "urn:other"));
    ASSERT_OK(root->SetAttribute("title", "&<>\"'\t\n\r\x01\xFF\xEF\xBF\xBF\U0001F600"));
    std::u16string text = u"<'\u00E9\U0001F600\r\n\x01\xFFFE]]>";
    // A literal would end at the NUL, so it is appended as a character. The surrogates follow in
    // the wrong order, low before high, so that they form no pair.
    ASSERT_OK(root->InsertText(0, text + char16_t(0) + char16_t(0xDC00) + char16_t(0xD800)));

    const std::string written = Xhtml(*root);
    // An XML reader turns a bare tab or line break in an attribute into a space, and a bare
    // carriage return in text into a line feed, so these are written as references. Characters
    // that XML does not allow are dropped, and each lone surrogate becomes U+FFFD. The bracket
    // after "]]" must be escaped in text but not in an attribute.
    EXPECT_EQ(written, kStart + " title=\"&amp;&lt;>&quot;'&#x0009;&#x000a;&#x000d;\uFFFD\U0001F600\">"
                                "&lt;&apos;&#x00e9;&#x1f600;&#x000d;\n]]&gt;&#xfffd;&#xfffd;</body>");
    // A second parser judges the output, so xmllint has to be installed where this test runs.
    const TCommandResult lint = RunCommand({"xmllint", "--noout", "-"}, written);
    EXPECT_EQ(lint.exitCode, 0) << lint.errors;
    EXPECT_EQ(Xhtml(*Parsed(written)), written);
}

TEST(Xhtml, RefusesBrokenDocumentsAndEntitiesWithoutOpeningAFile)
{
    const CTempDir dir;
    const std::string path = dir.Write("secret", "secret");
    // Without IN_NONBLOCK the read at the end would wait forever in the good case, where there is
    // no event.
    const int watcher = inotify_init1(IN_NONBLOCK);
    // The watch starts after the file was written, so opening it for writing is not counted.
    ASSERT_GE(inotify_add_watch(watcher, path.c_str(), IN_OPEN), 0);

    // Deep nesting must end in an error, not in an exhausted stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<p>";
    const std::string documents[] = {
        "",
        "<body><p></body>",
        deep,
        "<!DOCTYPE body [<!ENTITY e 'text'>]><body>&e;</body>",
        "<!DOCTYPE body [<!ENTITY e SYSTEM 'file://" + path + "'>]><body>&e;</body>",
        "<!DOCTYPE body [<!ENTITY % e SYSTEM 'file://" + path + "'>%e;]><body>&e;</body>",
        // Names that are not qualified names, which the reader would take for local names with colons.
        "<e:e4e:e4444444444444:444444444444:X/>",
        "<body><a:b:c/></body>",
        "<:body/>",
        "<a:1 xmlns:a='u'/>",
        "<a: xmlns:a='u'/>",
        "<body xmlns:x='u' x:y:z='1'/>",
        "<body :x='1'/>",
        "<body x:='1'/>",
    };
    for (const std::string& document : documents) {
        CPdfRichTextElementPtr root;
        // The output pointer stays null after a failure, so no partial tree gets out.
        EXPECT_EQ(PdfParseRichText(AsBytes(document), root), TPdfError::Unexpected) << document.substr(0, 100);
        EXPECT_FALSE(root);
    }
    // The note comes from the last document of the list, so a new entry at the end may change the
    // expected text.
    EXPECT_EQ(PdfTakeFailureNote(TPdfError::Unexpected), "the rich text holds a name that is not a qualified name");

    // Elements that would be written with more attributes than the reader takes: the root with its namespace, and one
    // with the declarations that its attributes need.
    std::string root = "<body";
    for (int i = 0; i < 1000; ++i)
        root += " a" + std::to_string(i) + "=''";
    // Reading p takes 600 attributes, but written alone it would need 600 declarations more. The
    // root above has 1000 and gains its namespace as one more. Both are well formed, hence
    // Unsupported and not Unexpected.
    std::string declared = "<body";
    std::string used = "><p";
    for (int i = 0; i < 600; ++i) {
        declared += " xmlns:p" + std::to_string(i) + "='u'";
        used += " p" + std::to_string(i) + ":a=''";
    }
    for (const std::string& document : {root + "/>", declared + used + "/></body>"}) {
        CPdfRichTextElementPtr parsed;
        EXPECT_EQ(PdfParseRichText(AsBytes(document), parsed), TPdfError::Unsupported) << document.substr(0, 100);
    }
    char events[256];
    // With no event waiting, read returns -1; a positive count would mean that one of the
    // documents above made the parser open the file.
    EXPECT_LT(read(watcher, events, sizeof events), 0);
    close(watcher);
}

}  // namespace
