/*
 * Runs script methods and properties by name and keeps the items of a list. Execute asks the
 * virtual FindMethod, which searches the table of the object's own class before its base's, and
 * calls the handler found; the list handlers unpack their arguments and pass them to the List
 * methods below. A list that a tree owns tells that tree of each successful change, since the tree
 * caches lookups over its children.
 */
#include "xfa/script/object.h"

#include "core/numbers.h"
#include "xfa/script/tree.h"

#include <algorithm>

namespace xfa {

namespace {

TPdfError ContainsMethod(Object& object, const ArgumentList& arguments, Value& result)
{
    CPdfAsciiStringBuffer name;
    PDF_TRY(arguments.Get(0, name));
    return result.Set(object.ContainsMethod(name) ? 1.0 : 0.0);
}

constexpr TMethod kObjectMethods[] = {{"ovContainsMethod", ContainsMethod}};

/// The object of a reference argument; Unexpected when the argument is missing or no reference.
TPdfError ObjectArgument(const ArgumentList& arguments, size_t index, Object*& object)
{
    if (index >= arguments.Length() || arguments[index].ValueType() != Value::TType::Reference ||
        !arguments[index].ObjectPtr())
        return TPdfError::Unexpected;
    // Borrowed from the argument list: no reference is added here, so a callee that keeps the
    // object retains it itself.
    object = arguments[index].ObjectPtr();
    return TPdfError::None;
}

TPdfError ListItem(Object& object, const ArgumentList& arguments, Value& result)
{
    double index = 0;
    PDF_TRY(arguments.GetNumber(0, index));
    const int64_t position = PdfSaturate<int64_t>(index);
    // A negative index gives a null pointer, as does one at or beyond the length: with two items,
    // -1 and 2 both do.
    return result.SetObject(position < 0 ? nullptr : static_cast<List&>(object).Item(size_t(position)));
}

TPdfError ListAppend(Object& object, const ArgumentList& arguments, Value& result)
{
    Object* item = nullptr;
    PDF_TRY(ObjectArgument(arguments, 0, item));
    result.Clear();
    return static_cast<List&>(object).Append(*item);
}

TPdfError ListInsert(Object& object, const ArgumentList& arguments, Value& result)
{
    Object* item = nullptr;
    Object* anchor = nullptr;
    PDF_TRY(ObjectArgument(arguments, 0, item));
    // Both arguments are read before the list is touched, so a bad anchor changes nothing.
    PDF_TRY(ObjectArgument(arguments, 1, anchor));
    result.Clear();
    return static_cast<List&>(object).InsertBefore(*item, *anchor);
}

TPdfError ListRemove(Object& object, const ArgumentList& arguments, Value& result)
{
    Object* item = nullptr;
    PDF_TRY(ObjectArgument(arguments, 0, item));
    result.Clear();
    return static_cast<List&>(object).Remove(*item);
}

// The handlers cast the object to List unchecked, which holds because only List::FindMethod
// searches this table.
constexpr TMethod kListMethods[] = {
    {"append", ListAppend}, {"insert", ListInsert}, {"item", ListItem}, {"remove", ListRemove}};

}  // namespace

TPdfError Object::GetProperty(std::string_view name, Value& value)
{
    if (name == "className")
        return value.Set(GetClassName());
    return TPdfError::Unsupported;
}

TPdfError Object::SetProperty(std::string_view, const Value&)
{
    return TPdfError::Unsupported;
}

TPdfError Object::GetPropertyText(std::string_view name, CPdfAsciiStringBuffer& text)
{
    Value value;
    PDF_TRY(GetProperty(name, value));
    return value.Get(text);
}

TPdfError Object::SetPropertyText(std::string_view name, std::string_view text)
{
    Value value;
    PDF_TRY(value.Set(text));
    return SetProperty(name, value);
}

TPdfError Object::Execute(std::string_view name, const ArgumentList& arguments, Value& result)
{
    const THandler handler = FindMethod(name);
    if (!handler)
        return TPdfError::Unsupported;
    const CPdfAutoReleasePtr<Object> keep = PdfRetain(this);  // A method may take the object out of its tree.
    return handler(*this, arguments, result);
}

THandler Object::FindMethod(std::string_view name) const
{
    return FindIn(kObjectMethods, name);
}

THandler Object::FindIn(std::span<const TMethod> table, std::string_view name)
{
    const auto found = std::ranges::find(table, name, &TMethod::name);
    return found == table.end() ? nullptr : found->handler;
}

TPdfError List::Create(CPdfAutoReleasePtr<List>& result)
{
    return PdfCreate(result);
}

TPdfError List::GetProperty(std::string_view name, Value& value)
{
    if (name == "length")
        return value.Set(double(Length()));
    return Object::GetProperty(name, value);
}

TPdfError List::SetProperty(std::string_view name, const Value& value)
{
    return Object::SetProperty(name, value);
}

THandler List::FindMethod(std::string_view name) const
{
    const THandler handler = FindIn(kListMethods, name);
    return handler ? handler : Object::FindMethod(name);
}

TPdfError List::Get(size_t index, CPdfAutoReleasePtr<Object>& item) const
{
    // An empty slot counts as absent too.
    if (index >= Length() || !m_items[index])
        return TPdfError::NotFound;
    item = m_items[index];
    return TPdfError::None;
}

// Compares addresses, not contents, and gives the first occurrence or -1.
ptrdiff_t List::Find(const Object& item) const
{
    const auto found = std::ranges::find(m_items, &item, &CPdfAutoReleasePtr<Object>::Ptr);
    return found == m_items.end() ? -1 : found - m_items.begin();
}

void List::OnChanged()
{
    // Null for a list outside a tree, and for one that outlived its tree, whose destructor clears
    // the pointer.
    if (m_owner)
        m_owner->DropIndexes();
}

TPdfError List::Append(Object& item)
{
    // Duplicates are allowed, and the item's parent is left alone: Tree::Adopt sets it.
    PDF_TRY(m_items.Add(PdfRetain(&item)));
    OnChanged();
    return TPdfError::None;
}

TPdfError List::InsertBefore(Object& item, const Object& anchor)
{
    const ptrdiff_t position = Find(anchor);
    if (position < 0)
        return TPdfError::NotFound;
    // In [a, b], inserting x before b finds position 1 and gives [a, x, b].
    PDF_TRY(m_items.Insert(size_t(position), PdfRetain(&item)));
    OnChanged();
    return TPdfError::None;
}

void List::Clear()
{
    m_items.Clear();
    OnChanged();
}

TPdfError List::Remove(const Object& item)
{
    const ptrdiff_t position = Find(item);
    if (position < 0)
        return TPdfError::NotFound;
    // The list may hold the last reference, and the item is still examined after it leaves.
    const CPdfAutoReleasePtr<Object> removed = m_items[size_t(position)];
    m_items.Remove(size_t(position), size_t(position) + 1);
    OnChanged();
    if (m_owner && removed->IsKindOf(Tree::ClassName)) {
        Tree& child = static_cast<Tree&>(*removed);
        // The child forgets the tree only if no occurrence is left and it has not moved to another
        // parent. From [a, b, a], removing a leaves [b, a] and keeps the parent; removing a again
        // clears it.
        if (child.m_parent == m_owner && Find(child) < 0)
            child.m_parent = nullptr;
    }
    return TPdfError::None;
}

}  // namespace xfa
