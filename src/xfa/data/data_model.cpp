/*
 * Builds the tree of data groups and values over a DOM, and carries later changes back into that
 * DOM. DataModel::SetDom() drops the old tree and starts Build(), which walks the elements
 * recursively, decides for each whether it is a group or a value, and links the new node to its
 * DOM node. DataValue::SetValue() goes the other way: DOM first, then the model's change counter,
 * then the cached text, then the observers. Serialize() reads the DOM alone, so a change that
 * skipped it would not be written.
 */
#include "xfa/data/data_model.h"

#include "core/strings/text.h"
#include "richtext/xml_text.h"

namespace xfa::data {

namespace {

constexpr std::string_view kMetaData = "metaData";

// Build() casts a new node to DataValue or DataGroup by the tag it asked for, so each tag must go
// on creating its own class.
constexpr TElementClass kDataElements[] = {
    {"dataValue", PdfCreateNode<DataValue>},
    {"dataGroup", PdfCreateNode<DataGroup>},
};

// "xfa:data" gives "xfa", and a name without a colon gives an empty view. A declaration such as
// "xmlns:xfa" gives "xmlns", by which Build() skips it.
std::string_view PrefixOf(std::string_view qualifiedName)
{
    const size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon);
}

// Looks at direct children only: in "<a> <b>x</b></a>" the element "a" has no text, since the
// blank does not count and "x" belongs to "b".
bool HasText(const TDomElement& element)
{
    for (const auto& child : element.Children()) {
        if (const TDomText* text = child->AsText(); text && !text->IsWhitespace())
            return true;
    }
    return false;
}

bool HasElement(const TDomElement& element)
{
    for (const auto& child : element.Children()) {
        if (child->AsElement())
            return true;
    }
    return false;
}

// Null when the node has no model or one of another kind; the kind is checked first because the
// cast itself checks nothing. Callers then have no change to count.
DataModel* ModelOf(const Node& node)
{
    Model* model = node.GetModel();
    return model && model->IsKindOf(DataModel::ClassName) ? static_cast<DataModel*>(model) : nullptr;
}

// Recurses once per level of the DOM. White-space text is written like other text, and a child
// that is neither element nor text is passed over.
TPdfError WriteElement(const TDomElement& element, CPdfAsciiStringBuffer& out)
{
    PDF_TRY(PdfSerializeXmlStartTag(element.Name(), element, element.ChildCount() == 0, out));
    if (element.ChildCount() == 0)
        return TPdfError::None;
    for (const auto& child : element.Children()) {
        if (const TDomElement* inner = child->AsElement())
            PDF_TRY(WriteElement(*inner, out));
        else if (const TDomText* text = child->AsText())
            PDF_TRY(PdfSerializeXmlText(text->Text(), out));
    }
    return PdfSerializeXmlEndTag(element.Name(), out);
}

}  // namespace

std::optional<std::string_view> PdfGetQualifiedAttribute(const TDomElement& element, std::string_view prefix,
                                                         std::string_view localName)
{
    if (prefix.empty())
        return element.GetAttribute(localName);
    // Matched in place: every data element is asked this, and a qualified name made for each ask is an allocation.
    for (const auto& [name, value] : element.Attributes()) {
        // The length is compared first, which also keeps the index of the colon in range. For
        // "xfa" and "dataNode" it must be 3 + 1 + 8 = 12.
        const std::string_view text = name.View();
        if (text.size() == prefix.size() + 1 + localName.size() && text.starts_with(prefix) &&
            text[prefix.size()] == ':' && text.ends_with(localName))
            return value.View();
    }
    return std::nullopt;
}

bool PdfIsRichText(const TDomElement& element, std::string_view dataPrefix)
{
    if (!dataPrefix.empty() && PdfGetQualifiedAttribute(element, dataPrefix, "contentType") == "text/html")
        return true;
    // Looked up once, at the first child that has a prefix.
    std::optional<std::string_view> xhtmlPrefix;
    // A child without a prefix counts only when it declares the XHTML name space itself; a default
    // declared further out is not looked for. A child with a prefix is compared with the one found
    // for the element.
    for (const auto& child : element.Children()) {
        const TDomElement* inner = child->AsElement();
        if (!inner)
            continue;
        const std::string_view prefix = PrefixOf(inner->Name());
        if (!prefix.empty() && !xhtmlPrefix)
            xhtmlPrefix = element.LookupNamespacePrefix(kXhtmlNameSpace, true);
        if (prefix.empty() ? inner->GetAttribute("xmlns") == kXhtmlNameSpace : prefix == *xhtmlPrefix)
            return true;
    }
    return false;
}

TPdfError DataModel::CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result)
{
    return CreateFrom(kDataElements, tag, name, nameSpace, result);
}

// The old nodes go before the new root is taken, so the two trees never mix. The change is counted
// for a null root too, and before Build(), so a failed build still counts.
TPdfError DataModel::SetDom(TDomElement* root)
{
    DisownChildren();
    m_dom = PdfRetain(root);
    NoteChange();
    return root ? Build(*this, *root) : TPdfError::None;
}

TPdfError DataModel::Build(Node& parent, TDomElement& element, std::optional<std::string_view> inherited)
{
    // The top call passes the model itself as the parent; deeper calls pass a group or a value,
    // which leads to its model.
    Model& factory = parent.IsKindOf(ClassName) ? static_cast<Model&>(parent) : *parent.GetModel();
    const bool inValue = parent.IsKindOf(DataValue::ClassName);
    // The children take the prefix from here: going through every scope at each element would make data of many
    // elements under many declarations take seconds.
    const std::string_view dataPrefix = inherited ? element.FindDeclaration(kDataNameSpace, false).value_or(*inherited)
                                                  : element.LookupNamespacePrefix(kDataNameSpace, false);
    // The name is set before the node joins the parent, and before the callers use SetDom(), which
    // for a metadata value looks its attribute up by that name.
    const auto add = [&](const char* tag, std::string_view name, TNodePtr& node) {
        PDF_TRY(factory.CreateNode(tag, nullptr, nullptr, node));
        PDF_TRY(node->SetName(name));
        return Node::AddChild(parent, node, nullptr);
    };

    for (const auto& attribute : element.Attributes()) {
        const std::string_view prefix = PrefixOf(attribute.name);
        if (prefix == "xmlns" || (!prefix.empty() && prefix == dataPrefix))
            continue;
        TNodePtr node;
        PDF_TRY(add(DataValue::ClassName, attribute.name, node));
        // Must come before SetDom(): without "contains" the value would read the element's whole
        // text and not the attribute.
        PDF_TRY(node->SetAttribute("contains", kMetaData));
        PDF_TRY(static_cast<DataValue&>(*node).SetDom(&element));
    }

    for (const auto& child : element.Children()) {
        TNodePtr node;
        TDomElement* inner = child->AsElement();
        if (!inner) {
            // Text becomes a node of its own only in a value with mixed content.
            // "<a>x<b>y</b></a>" gives the value "a" with the text "xy", and under it an unnamed
            // value "x" and a value "b". A lone text is already the text of its value.
            if (!inValue || element.ChildCount() < 2)
                continue;
            PDF_TRY(add(DataValue::ClassName, {}, node));
            PDF_TRY(static_cast<DataValue&>(*node).SetDom(child));
            continue;
        }
        bool isGroup = false;
        bool isRich = false;
        // Below a value there are no groups: the checks are skipped and each element becomes a
        // nested value.
        if (!inValue) {
            // Any text here but "dataValue" makes a group, without a look at the content.
            const auto dataNode = PdfGetQualifiedAttribute(*inner, dataPrefix, "dataNode");
            if (dataNode && *dataNode != "dataValue")
                isGroup = true;
            else if (PdfIsRichText(*inner, dataPrefix))
                isRich = true;
            else
                // The form's data element is its top group even while the form is blank.
                isGroup = (!HasText(*inner) && HasElement(*inner)) ||
                          (parent.IsKindOf(ClassName) && inner->LocalName() == "data");
        }
        if (isGroup) {
            PDF_TRY(add(DataGroup::ClassName, inner->LocalName(), node));
            static_cast<DataGroup&>(*node).SetDom(inner);
        } else {
            PDF_TRY(add(DataValue::ClassName, inner->LocalName(), node));
            PDF_TRY(static_cast<DataValue&>(*node).SetDom(inner));
        }
        // Rich text stays one value, so neither its attributes nor its inner elements get nodes.
        if (!isRich)
            PDF_TRY(Build(*node, *inner, dataPrefix));
    }
    return TPdfError::None;
}

TPdfError DataModel::Serialize(CPdfAsciiStringBuffer& out) const
{
    return m_dom ? WriteElement(*m_dom, out) : TPdfError::Unexpected;
}

bool DataValue::IsMetaData() const
{
    const char* contains = GetAttribute("contains");
    return contains && std::string_view(contains) == kMetaData;
}

// The old text is cleared first because AppendText() only adds. A null node leaves an empty,
// unlinked value, and a missing attribute reads as empty.
TPdfError DataValue::SetDom(TDomNode* node)
{
    m_value.Clear();
    m_dom = PdfRetain(node);
    if (!node)
        return TPdfError::None;
    if (const TDomElement* element = node->AsElement(); element && IsMetaData())
        return m_value.Set(element->GetAttribute(Name()).value_or(""));
    return AppendText(*node);
}

TPdfError DataValue::AppendText(const TDomNode& node)
{
    CPdfAsciiStringBuffer utf8;
    // The first text is converted straight into the value; later ones go through the shared buffer
    // and are appended.
    const auto append = [&](const TDomText& text) {
        if (m_value.IsEmpty())
            return ConvertToUTF8(text.Text(), m_value);
        PDF_TRY(ConvertToUTF8(text.Text(), utf8));
        return m_value.Append(utf8);
    };
    if (const TDomText* text = node.AsText())
        return append(*text);
    // The node that follows the subtree in document order ends the walk.
    const TDomNode* end = nullptr;
    // Climbs until some ancestor has a next sibling. For "b" in "<a><b>x</b></a><c/>" that is "c";
    // at the end of the document it stays null and the walk runs out by itself.
    for (const TDomNode* up = &node; up && !end; up = up->Parent())
        end = up->NextSibling();
    for (const TDomNode* inner = node.Next(); inner && inner != end; inner = inner->Next()) {
        if (const TDomText* text = inner->AsText())
            PDF_TRY(append(*text));
    }
    return TPdfError::None;
}

TPdfError DataValue::SetValue(Node* source, std::string_view text, bool rich)
{
    if (m_dom) {
        if (rich)
            return TPdfError::NotImplemented;
        // Only the DOM gets the empty text; the value and its observers still get the real one.
        const std::string_view written = m_secret ? std::string_view() : text;
        TDomElement* element = m_dom->AsElement();
        if (element && IsMetaData()) {
            // The value is an attribute: the element's content belongs to other values.
            PDF_TRY(element->SetAttribute(Name(), written));
        } else {
            CPdfStringBuffer utf16;
            // Converted before any child is removed, so a failure here leaves the element's
            // content as it was.
            PDF_TRY(utf16.SetUtf8String(written));
            if (element) {
                while (element->ChildCount() > 0)
                    PDF_TRY(element->RemoveChild(*element->Child(element->ChildCount() - 1)));
                PDF_TRY(element->InsertText(0, utf16));
            } else {
                PDF_TRY(m_dom->AsText()->Text().Set(utf16));
            }
        }
        if (DataModel* model = ModelOf(*this))
            model->NoteChange();
    }
    // Comes after the DOM, so a failed write leaves the old value and tells no observer.
    PDF_TRY(m_value.Set(text));
    // An observer may remove itself while it is told.
    CPdfVector<IObserver*> observers;
    for (IObserver* observer : m_observers)
        PDF_TRY(observers.Add(observer));
    // Holds the value through the loop, as an observer may drop the last other reference to it.
    // The first observer that fails ends the loop, with the value and the DOM already changed.
    const CPdfAutoReleasePtr<DataValue> keep = PdfRetain(this);
    for (IObserver* observer : observers)
        PDF_TRY(observer->OnValueChanged(source, *this));
    return TPdfError::None;
}

TPdfError DataValue::RestoreSecret(std::string_view text)
{
    // Set before the text, so that even if storing it fails, the next change stays out of the DOM.
    m_secret = true;
    return m_value.Set(text);
}

TPdfError DataGroup::AddValue(std::string_view text)
{
    if (!m_dom)
        return TPdfError::AccessDenied;
    TDomElement* element = nullptr;
    PDF_TRY(m_dom->InsertElement(m_dom->ChildCount(), "value", element));
    CPdfStringBuffer utf16;
    PDF_TRY(utf16.SetUtf8String(text));
    PDF_TRY(element->InsertText(0, utf16));
    // Counted as soon as the DOM is complete, so the change is known even if making the data node
    // fails below.
    NoteChange();
    TNodePtr node;
    PDF_TRY(GetModel()->CreateNode(DataValue::ClassName, "value", nullptr, node));
    // Reads the text back from the new element, so the value and the DOM start out equal.
    PDF_TRY(static_cast<DataValue&>(*node).SetDom(element));
    return AddChild(*this, node, nullptr);
}

// The group's element stays, with its attributes. Without an element only the data nodes go, and
// no change is counted.
void DataGroup::Clear()
{
    if (m_dom) {
        while (m_dom->ChildCount() > 0)
            PdfIgnore(m_dom->RemoveChild(*m_dom->Child(m_dom->ChildCount() - 1)));
        NoteChange();
    }
    DisownChildren();
}

void DataGroup::NoteChange() const
{
    if (DataModel* model = ModelOf(*this))
        model->NoteChange();
}

}  // namespace xfa::data
