/*
 * Gives a form tree node its attributes, its child handling and its XML output, and opens them to
 * scripts. Attributes live in one list sorted by name, which lookups search by halving, so each
 * change must leave it sorted and without duplicates. The name is the exception: it is kept by the
 * tree base class, and the attribute methods redirect "name" there. Script properties go to Tree
 * first and fall back to attributes. WriteXml walks the subtree recursively and appends to one
 * buffer, which keeps the part already written when a step fails.
 */
#include "xfa/script/node.h"

#include "core/numbers.h"
#include "richtext/dom_attributes.h"

#include <algorithm>
#include <functional>

namespace xfa {

namespace {

// Written by WriteStartTag as the default namespace of an adobeForm element.
constexpr std::string_view kFormNameSpace = "http://www.xfa.org/schema/xfa-form/2.8/";

TPdfError GetElement(Object& object, const ArgumentList& arguments, Value& result)
{
    CPdfAsciiStringBuffer name;
    PDF_TRY(arguments.Get(0, name));
    double occurrence = 0;
    if (arguments.Length() > 1)
        PDF_TRY(arguments.GetNumber(1, occurrence));
    // Occurrences count from 0, so getElement("a", 1) gives the second match. A negative one gives
    // a null object before the cast to unsigned could turn it into a huge count; a search without
    // a match gives null as well, not an error.
    const int64_t n = PdfSaturate<int64_t>(occurrence);
    return result.SetObject(n < 0 ? nullptr : static_cast<Node&>(object).FindChild(name, uint64_t(n)));
}

TPdfError NotImplemented(Object&, const ArgumentList&, Value&)
{
    return TPdfError::NotImplemented;
}

constexpr TMethod kNodeMethods[] = {
    {"applyXSL", NotImplemented},     {"assignNode", NotImplemented},      {"clone", NotImplemented},
    {"getAttribute", NotImplemented}, {"getElement", GetElement},          {"isPropertySpecified", NotImplemented},
    {"loadXML", NotImplemented},      {"saveFilteredXML", NotImplemented}, {"saveXML", NotImplemented},
    {"setAttribute", NotImplemented}, {"setElement", NotImplemented},
};

/// A name in double quotes, with the four characters that could end or confuse it as references.
TPdfError AppendQuoted(std::string_view text, CPdfAsciiStringBuffer& out)
{
    PDF_TRY(out.AppendChar('"'));
    // Each ampersand is replaced, even one that already begins a reference, so that a reader gets
    // back exactly the text given here.
    for (const char c : text) {
        switch (c) {
        case '&': PDF_TRY(out.Append("&amp;")); break;
        case '<': PDF_TRY(out.Append("&lt;")); break;
        case '>': PDF_TRY(out.Append("&gt;")); break;
        case '"': PDF_TRY(out.Append("&quot;")); break;
        default: PDF_TRY(out.AppendChar(c));
        }
    }
    return out.AppendChar('"');
}

}  // namespace

TPdfError Node::Create(Model* model, const char* name, const char* nameSpace, CPdfAutoReleasePtr<Node>& result)
{
    CPdfAutoReleasePtr<Node> node;
    // Construction and Init are separate steps because Init can fail. The caller's pointer is
    // assigned after both succeed and stays untouched otherwise.
    PDF_TRY(PdfCreate(node, model));
    PDF_TRY(node->Init(name, nameSpace));
    result = std::move(node);
    return TPdfError::None;
}

TPdfError Node::Init(const char* name, const char* nameSpace)
{
    PDF_TRY(Tree::Init(name));
    // A null and an empty namespace are both stored as empty; the test for null comes first
    // because a string_view must not be built from a null pointer.
    return m_nameSpace.Set(nameSpace && *nameSpace ? std::string_view(nameSpace) : std::string_view());
}

THandler Node::FindMethod(std::string_view name) const
{
    const THandler handler = FindIn(kNodeMethods, name);
    return handler ? handler : Tree::FindMethod(name);
}

TPdfError Node::GetProperty(std::string_view name, Value& value)
{
    if (name == "oneOfChild")
        return TPdfError::NotImplemented;
    // Tree goes first, so its own properties hide attributes of the same name. A fatal error is
    // returned at once rather than taken for an unknown name.
    const TPdfError error = Tree::GetProperty(name, value);
    if (Succeeded(error) || IsFatal(error))
        return error;
    // Any other name is an attribute, so an unknown property reads as null and never fails.
    const char* attribute = GetAttribute(name);
    // A missing attribute clears the value, while one that is present but empty gives an empty
    // string.
    if (!attribute) {
        value.Clear();
        return TPdfError::None;
    }
    return value.Set(std::string_view(attribute));
}

TPdfError Node::SetProperty(std::string_view name, const Value& value)
{
    if (name == "oneOfChild")
        return TPdfError::NotImplemented;
    // Any failure of Tree that is not fatal, whatever its reason, leads to the attribute being
    // written.
    const TPdfError error = Tree::SetProperty(name, value);
    if (Succeeded(error) || IsFatal(error))
        return error;
    CPdfAsciiStringBuffer text;
    PDF_TRY(value.Get(text));
    return SetAttribute(name, text);
}

// Gives the first entry whose name is not less than the one sought, which may be the end or
// another attribute: with "h" and "w" stored, "m" finds "w". Callers must check for both.
const Node::TAttribute* Node::FindAttribute(std::string_view name) const
{
    return std::ranges::lower_bound(m_attributes, name, std::less<>(), &TAttribute::Name);
}

// Name and value share one buffer, split by a null character: "w" and "10mm" take 1 + 1 + 4 = 6
// characters, with nameLength 1. A failure can leave the attribute half made, so callers store it
// only after success.
TPdfError Node::MakeAttribute(std::string_view name, std::string_view value, TAttribute& attribute)
{
    attribute.nameLength = name.size();
    PDF_TRY(attribute.text.Reserve(name.size() + 1 + value.size()));
    PDF_TRY(attribute.text.Set(name));
    PDF_TRY(attribute.text.AppendChar('\0'));
    return attribute.text.Append(value);
}

TPdfError Node::SetAttribute(std::string_view name, std::string_view value)
{
    if (name == "name")
        return SetName(value);
    // Made whole before the list changes, since the value may be that of an attribute of this node.
    TAttribute attribute;
    PDF_TRY(MakeAttribute(name, value, attribute));
    // An index, not a pointer, since it serves both the replacement and the insertion. Inserting
    // at the lower bound keeps the order: "m" goes to index 1 between "h" and "w".
    const size_t at = size_t(FindAttribute(name) - m_attributes.begin());
    if (at < m_attributes.Size() && m_attributes[at].Name() == name) {
        m_attributes[at] = std::move(attribute);
        return TPdfError::None;
    }
    return m_attributes.Insert(at, std::move(attribute));
}

TPdfError Node::SetAttributes(std::span<const CPdfXmlParser::TAttribute> attributes)
{
    // Appends everything first and sorts once at the end, instead of searching for each attribute.
    // Until that sort the list is out of order, so nothing in the loop may call FindAttribute.
    PDF_TRY(m_attributes.Reserve(m_attributes.Size() + attributes.size()));
    for (const auto& attribute : attributes) {
        // The prefix is dropped, so two attributes that differ only in their prefix count as the
        // same one.
        const std::string_view name = attribute.name.localName;
        if (name == "name") {
            PDF_TRY(SetName(attribute.value));
            continue;
        }
        TAttribute added;
        PDF_TRY(MakeAttribute(name, attribute.value, added));
        PDF_TRY(m_attributes.Add(std::move(added)));
    }
    // New entries stand behind the old ones, so keeping the last of each name lets them win: a
    // stored w of 1 followed by a parsed w of 2 leaves 2.
    PdfSortKeepingLastOfEachName(m_attributes, [](const TAttribute& attribute) { return attribute.Name(); });
    return TPdfError::None;
}

// The result points into the node's own storage, so it must not be held across a change of that
// attribute or of the list. Null means that the attribute is absent.
const char* Node::GetAttribute(std::string_view name) const
{
    if (name == "name")
        return Name().data();
    const TAttribute* found = FindAttribute(name);
    return found != m_attributes.end() && found->Name() == name ? found->Value().data() : nullptr;
}

// Absent and empty attributes both give empty text here; the pointer form tells them apart.
TPdfError Node::GetAttribute(std::string_view name, CPdfAsciiStringBuffer& value) const
{
    const char* text = GetAttribute(name);
    return value.Set(text ? text : "");
}

TPdfError Node::CopyAttributes(Node& other) const
{
    // Attributes that only the other node has stay there, and the name is not copied because it is
    // not in this list. A failure that is not fatal skips one attribute and lets the rest go on.
    for (const TAttribute& attribute : m_attributes)
        PDF_TRY(OnlyFatal(other.SetAttribute(attribute.Name(), attribute.Value())));
    return TPdfError::None;
}

// Replaces, removes or appends, depending on the arguments. With a match name or a child that is a
// property of the parent, the first matching node gives way to the child, or is just removed when
// the child is null. Without a match the child is appended, and a null child changes nothing.
TPdfError Node::AddChild(Node& parent, Tree* child, const char* matchName)
{
    std::string_view match = matchName ? matchName : "";
    const bool hasMatch = matchName || (child && parent.IsProperty(*child));
    if (child && parent.IsProperty(*child)) {
        const bool replacesOneOf = parent.IsOneOfChild(*child) && parent.OneOfChild();
        // For a property the class name overrides the caller's match name. Where the parent allows
        // one of several classes, the class now present is sought: if a "textEdit" is there and a
        // "checkButton" comes, "textEdit" is matched and makes room.
        match = replacesOneOf ? parent.OneOfChild()->GetClassName() : child->GetClassName();
    }
    if (hasMatch) {
        // A class name is static text, and the caller's name is not read once a child has been removed.
        for (size_t i = 0; i < parent.Nodes().Length(); ++i) {
            // The extra reference keeps the old node alive while the parent adopts the new one and
            // lets go of this one.
            const CPdfAutoReleasePtr<Object> item = PdfRetain(parent.Nodes().Item(i));
            if (!item || !item->IsKindOf(ClassName))
                return TPdfError::Unexpected;
            Tree& existing = static_cast<Tree&>(*item);
            if (existing.Name() != match && !(parent.IsProperty(existing) && existing.GetClassName() == match))
                continue;
            // Adopting comes before disowning, so a failure here returns with the old child not
            // yet removed.
            if (child)
                PDF_TRY(parent.Adopt(*child, &existing));
            return parent.Disown(existing);
        }
    }
    return child ? parent.Adopt(*child, nullptr) : TPdfError::None;
}

Node* Node::FindChild(std::string_view name, uint64_t occurrence) const
{
    for (const auto& item : Nodes()) {
        if (!item || !item->IsKindOf(ClassName))
            continue;
        Node& child = static_cast<Node&>(*item);
        // The order of the tests matters: the count drops only for a child that is no container
        // and has the name. With children a, b, a and occurrence 1, the first a lowers it to 0, b
        // leaves it alone and the last a is returned.
        if (!child.IsContainer() && child.Name() == name && occurrence-- == 0)
            return &child;
    }
    return nullptr;
}

Node* Node::FindChildOfKind(std::string_view className) const
{
    for (const auto& item : Nodes()) {
        // The first kind test makes the cast to Node valid; the second picks the class sought.
        if (item && item->IsKindOf(ClassName) && item->IsKindOf(className))
            return static_cast<Node*>(item.Ptr());
    }
    return nullptr;
}

TPdfError Node::WriteXml(CPdfAsciiStringBuffer& out, bool flag) const
{
    PDF_TRY(WriteStartTag(out, flag));
    PDF_TRY(WriteContent(out, flag));
    for (const auto& item : Nodes()) {
        if (item && item->IsKindOf(ClassName))
            PDF_TRY(static_cast<const Node&>(*item).WriteXml(out, flag));
    }
    return WriteEndTag(out, flag);
}

// Of the attributes only the name is written, and for an adobeForm element fixed checksum and
// namespace entries take its place. No line break follows the tag, so none gets in front of the
// content.
TPdfError Node::WriteStartTag(CPdfAsciiStringBuffer& out, bool) const
{
    PDF_TRY(out.AppendChar('<'));
    PDF_TRY(out.Append(GetXmlTagName()));
    if (IsKindOf("adobeForm")) {
        PDF_TRY(out.Append(" checksum=\"none\" xmlns="));
        PDF_TRY(AppendQuoted(kFormNameSpace, out));
    } else if (!Name().empty()) {
        PDF_TRY(out.Append(" name="));
        PDF_TRY(AppendQuoted(Name(), out));
    }
    return out.AppendChar('>');
}

// A plain node has no content of its own, so WriteXml gives its tags and its children.
TPdfError Node::WriteContent(CPdfAsciiStringBuffer&, bool) const
{
    return TPdfError::None;
}

TPdfError Node::WriteEndTag(CPdfAsciiStringBuffer& out, bool) const
{
    PDF_TRY(out.Append("</"));
    PDF_TRY(out.Append(GetXmlTagName()));
    return out.Append(">\n");
}

}  // namespace xfa
