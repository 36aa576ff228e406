/*
 * Builds model trees from the events of an XML parser. ModelLoader keeps the node being filled in
 * m_current: a start tag adds a child and steps down, an end tag sets the collected text and steps
 * up. Derived loaders choose the root and may take over single elements through BeforeStartElement
 * and BeforeEndElement, as the form loader does to read rich text inside exData. Elements with an
 * unsupported tag are skipped with all they contain.
 */
#include "xfa/model/model_loader.h"

#include "core/scope.h"
#include "core/trace.h"
#include "xfa/form/content.h"
#include "xfa/form/form_model.h"

#include <initializer_list>

namespace xfa {

namespace {

// Joins the pieces into one line, so a message can include a name without the caller building a
// text.
TPdfError Trace(std::initializer_list<std::string_view> pieces)
{
    CPdfAsciiStringBuffer text;
    PDF_TRY(text.Set("[XFA] "));
    for (const std::string_view piece : pieces)
        PDF_TRY(text.Append(piece));
    PDF_TRY(text.AppendChar('\n'));
    PdfTrace(text);
    return TPdfError::None;
}

/// The attributes under their local names, after what the list holds.
TPdfError AddLocalNames(ModelLoader::TAttributes attributes, CPdfVector<CPdfDOMAttributes::TAttribute>& list)
{
    // The list may already hold entries, such as namespace declarations, so room is made for both.
    // Prefixes are dropped.
    PDF_TRY(list.Reserve(list.Size() + attributes.size()));
    for (const auto& attribute : attributes) {
        CPdfDOMAttributes::TAttribute added;
        PDF_TRY(added.name.Set(attribute.name.localName));
        PDF_TRY(added.value.Set(attribute.value));
        PDF_TRY(list.Add(std::move(added)));
    }
    return TPdfError::None;
}

}  // namespace

TPdfError ModelLoader::StartElement(const TName& name, TNamespaces namespaces, TAttributes attributes)
{
    // Counted before anything else, so that skipped and rich elements are bounded too.
    if (++m_depth > kMaxDepth)
        return TPdfError::Unexpected;
    // The first element is the root: CreateRoot decides whether its tag is accepted and which
    // model stands for it. Its attributes are not set on the model.
    if (!m_current) {
        TNodePtr model;
        PDF_TRY(CreateRoot(name.localName, m_root, model));
        PDF_TRY(Node::AddChild(m_root, model, nullptr));
        m_current = model;
        return TPdfError::None;
    }
    // Counts the elements nested in a skipped one; EndElement counts them down again, and building
    // resumes after the end tag of the skipped element.
    if (m_skipDepth > 0) {
        ++m_skipDepth;
        return TPdfError::None;
    }
    // A derived loader that sets handled has dealt with the element itself. No node is made then
    // and m_current stays, so its BeforeEndElement must claim the matching end tag too.
    bool handled = false;
    PDF_TRY(BeforeStartElement(name, namespaces, attributes, handled));
    if (handled)
        return TPdfError::None;

    Model* factory = PdfFactoryOf(*m_current);
    if (!factory)
        return TPdfError::Unexpected;
    TNodePtr node;
    const TPdfError created = factory->CreateNode(name.localName, nullptr, nullptr, node);
    // The one failure that does not end the load: the element is dropped and a trace line names
    // it.
    if (created == TPdfError::Unsupported) {
        SkipElement();
        return Trace({"Unsupported node '", name.localName, "'"});
    }
    PDF_TRY(created);
    PDF_TRY(node->SetAttributes(attributes));
    PDF_TRY(Node::AddChild(*m_current, node, nullptr));
    m_current = node;
    return TPdfError::None;
}

TPdfError ModelLoader::EndElement(const TName&)
{
    --m_depth;
    if (!m_current)
        return TPdfError::Unexpected;
    // Runs on every way out below, so no text is carried past an end tag, whether the element was
    // built, skipped or handled.
    const CPdfScopeExit clear([&] { m_text.Clear(); });
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return TPdfError::None;
    }
    bool handled = false;
    PDF_TRY(BeforeEndElement(handled));
    if (handled)
        return TPdfError::None;
    // Set before OnLoaded, so the node has its text by then. An element without text keeps its
    // default property untouched.
    if (!m_text.IsEmpty())
        PDF_TRY(m_current->SetPropertyText("{default}", m_text));
    PdfIgnore(m_current->OnLoaded());
    m_current = static_cast<Node*>(m_current->Parent());
    return TPdfError::None;
}

TPdfError ModelLoader::Characters(std::string_view text)
{
    // Only appends, since a parser may deliver one text in several pieces. Text in other nodes,
    // such as the white space between elements, is dropped.
    return m_current && AcceptsText(*m_current) ? m_text.Append(text) : TPdfError::None;
}

TPdfError ModelLoader::BeforeStartElement(const TName&, TNamespaces, TAttributes, bool&)
{
    return TPdfError::None;
}

TPdfError ModelLoader::BeforeEndElement(bool&)
{
    return TPdfError::None;
}

}  // namespace xfa

namespace xfa::form {

namespace {

TPdfError CopyRichAttributes(ModelLoader::TNamespaces namespaces, ModelLoader::TAttributes attributes,
                             CPdfRichTextElement& element)
{
    CPdfVector<CPdfDOMAttributes::TAttribute> all;
    PDF_TRY(all.Reserve(namespaces.size() + attributes.size()));
    // Declarations go in as ordinary attributes ahead of the element's own; those with an empty
    // URI are left out.
    for (const auto& [prefix, uri] : namespaces) {
        if (uri.empty())
            continue;
        CPdfDOMAttributes::TAttribute declaration;
        PDF_TRY(PdfNamespaceDeclarationName(prefix, declaration.name));
        PDF_TRY(declaration.value.Set(uri));
        PDF_TRY(all.Add(std::move(declaration)));
    }
    PDF_TRY(AddLocalNames(attributes, all));
    return element.SetAttributes(std::move(all));
}

}  // namespace

bool Loader::AcceptsText(const Node& node) const
{
    return node.IsKindOf(Content::ClassName) || node.IsKindOf(Picture::ClassName) || node.IsKindOf(Script::ClassName);
}

TPdfError Loader::CreateRoot(std::string_view tag, Model& root, TNodePtr& model)
{
    if (tag != "template")
        return TPdfError::Unexpected;
    // A template packet becomes the form itself, so the node gets the form's class name as both
    // tag and name.
    return root.CreateNode(Form::ClassName, Form::ClassName, nullptr, model);
}

// Moves the text gathered so far to the end of the open rich element. It has to run before a child
// is inserted and before the element closes, or text and children would change their order. In a
// paragraph with "a", a bold "b" and "c", "a" goes in when the bold element starts.
TPdfError Loader::FlushRichText()
{
    if (PendingText().IsEmpty() || !m_richCurrent)
        return TPdfError::None;
    CPdfStringBuffer text;
    PDF_TRY(text.SetUtf8String(PendingText()));
    PendingText().Clear();
    return m_richCurrent->InsertText(m_richCurrent->ChildCount(), text);
}

TPdfError Loader::BeforeStartElement(const TName& name, TNamespaces namespaces, TAttributes attributes, bool& handled)
{
    // Outside exData the common path applies; inside it, no element becomes a node of the model.
    if (!Current()->IsKindOf(ExData::ClassName))
        return TPdfError::None;
    handled = true;
    if (!m_richRoot) {
        const bool opensRichText = name.localName == "body" || name.localName == "span";
        // Only body or span can open rich text. Once another element has come first, those after
        // it are refused as well, until the exData ends.
        if (m_richRefused || !opensRichText) {
            m_richRefused = true;
            SkipElement();
            return TPdfError::None;
        }
        m_richRefused = true;
        PDF_TRY(CPdfRichTextElement::Create(name.localName, m_richRoot));
        m_richCurrent = m_richRoot;
        return CopyRichAttributes(namespaces, attributes, *m_richRoot);
    }
    if (!m_richCurrent)
        return TPdfError::None;
    PDF_TRY(FlushRichText());
    CPdfRichTextElement* element = nullptr;
    PDF_TRY(m_richCurrent->InsertElement(m_richCurrent->ChildCount(), name.localName, element));
    m_richCurrent = element;
    return CopyRichAttributes(namespaces, attributes, *element);
}

TPdfError Loader::BeforeEndElement(bool& handled)
{
    if (!Current()->IsKindOf(ExData::ClassName))
        return TPdfError::None;
    if (!m_richRoot) {
        m_richRefused = false;  // The exData's own end tag.
        return TPdfError::None;
    }
    handled = true;
    // White space alone before an end tag is dropped, while before a start tag it is kept, because
    // BeforeStartElement flushes without this test.
    if (PdfTrimXmlSpace(PendingText().View()).empty())
        PendingText().Clear();
    PDF_TRY(FlushRichText());
    // Going up from the rich root gives null, which means that the whole rich text has been read
    // and can be handed to the exData.
    m_richCurrent = m_richCurrent ? m_richCurrent->Parent() : nullptr;
    if (m_richCurrent)
        return TPdfError::None;
    static_cast<ExData*>(Current())->SetRichText(m_richRoot);
    m_richRefused = false;
    m_richRoot = nullptr;
    return TPdfError::None;
}

}  // namespace xfa::form

namespace xfa::form::adobe {

TPdfError AdobeLoader::CreateRoot(std::string_view tag, Model& root, TNodePtr& model)
{
    if (tag != Form::ClassName)
        return TPdfError::Unexpected;
    // The saved form is named after its own class, not after the tag it was read from.
    return root.CreateNode(AdobeForm::ClassName, AdobeForm::ClassName, nullptr, model);
}

}  // namespace xfa::form::adobe

namespace xfa::locale {

TPdfError Loader::CreateElement(const TName& name, TNamespaces, TAttributes attributes, TElementPtr& element)
{
    // Elements are known by local name alone here; the namespaces are not used.
    PDF_TRY(TElement::Create(name.localName, element));
    CPdfVector<CPdfDOMAttributes::TAttribute> all;
    PDF_TRY(AddLocalNames(attributes, all));
    return element->SetAttributes(std::move(all));
}

}  // namespace xfa::locale
