/*
 * Implements what all models have in common: creating nodes by tag, and the script properties and
 * methods laid over those of Node. Scripts and loaders both end in CreateNode, which looks the tag
 * up through CreateFrom.
 */
#include "xfa/model/model.h"

#include <algorithm>

namespace xfa {

namespace {

TPdfError NotImplemented(Object&, const ArgumentList&, Value&)
{
    return TPdfError::NotImplemented;
}

/// createNode(tag [, name [, name space]]): the node is made and handed to the script, attached nowhere.
TPdfError CreateNodeMethod(Object& object, const ArgumentList& arguments, Value& result)
{
    if (arguments.Length() < 1 || arguments.Length() > 3)
        return TPdfError::Unexpected;
    CPdfAsciiStringBuffer texts[3];
    for (size_t i = 0; i < arguments.Length(); ++i)
        PDF_TRY(arguments.Get(i, texts[i]));
    // An argument left out becomes null rather than an empty text, so the creator can tell the two
    // apart.
    const auto given = [&](size_t i) { return i < arguments.Length() ? texts[i].Data() : nullptr; };
    TNodePtr node;
    PDF_TRY(static_cast<Model&>(object).CreateNode(texts[0], given(1), given(2), node));
    return result.SetObject(node.Ptr());
}

// The names without an implementation are listed so that a call reports NotImplemented instead of
// going on to Node's methods.
constexpr TMethod kModelMethods[] = {
    {"clearErrorList", NotImplemented}, {"createNode", CreateNodeMethod}, {"isCompatibleNS", NotImplemented}};

}  // namespace

TPdfError Model::GetProperty(std::string_view name, Value& value)
{
    return name == "aliasNode" ? TPdfError::NotImplemented : Node::GetProperty(name, value);
}

TPdfError Model::SetProperty(std::string_view name, const Value& value)
{
    return name == "aliasNode" ? TPdfError::NotImplemented : Node::SetProperty(name, value);
}

THandler Model::FindMethod(std::string_view name) const
{
    const THandler handler = FindIn(kModelMethods, name);
    return handler ? handler : Node::FindMethod(name);
}

// With an empty table only the plain node can be made.
TPdfError Model::CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result)
{
    return CreateFrom({}, tag, name, nameSpace, result);
}

TPdfError Model::CreateFrom(std::span<const TElementClass> table, std::string_view tag, const char* name,
                            const char* nameSpace, TNodePtr& result)
{
    // The table is asked first, so a model may supply its own creator even for the plain node's
    // tag.
    const auto found = std::ranges::find(table, tag, &TElementClass::tag);
    if (found != table.end())
        return found->create(this, name, nameSpace, result);
    if (tag == Node::ClassName)
        return Node::Create(this, name, nameSpace, result);
    return TPdfError::Unsupported;
}

Model* PdfFactoryOf(Node& node)
{
    // The test of the node itself comes first, so that a model makes its own children instead of
    // asking its owner.
    return node.IsKindOf(Model::ClassName) ? static_cast<Model*>(&node) : node.GetModel();
}

}  // namespace xfa
