#pragma once

// The protocol that every object an XFA script reaches speaks: the nodes of the XFA packets, lists of nodes, and the
// host and event objects. An object names its class, answers whether it is of a class or one of its bases, reads and
// writes named properties through xfa::fc::Value, and runs named methods.
//
// Methods live in one constant table per class, searched from the object's own class up to Object, so an object
// costs nothing for them. Names compare case-sensitively. Unknown methods and properties, and writes to read-only
// ones, answer Unsupported; named but unsupported ones NotImplemented.
//
// Objects are counted and take no lock: a model and everything in it belong to the one thread that runs its scripts.

#include "core/containers/vector.h"
#include "xfa/script/value.h"

#include <memory>
#include <span>

namespace xfa {

class Object;

using fc::ArgumentList;
using fc::Value;

/// A script method: the object it runs on (of the class whose table holds it), its arguments and its result.
using THandler = TPdfError (*)(Object& object, const ArgumentList& arguments, Value& result);

struct TMethod {
    std::string_view name;
    THandler handler;
};

class Object : public CPdfRefObjectBase {
public:
    static constexpr const char* ClassName = "object";

    virtual std::string_view GetClassName() const { return ClassName; }
    /// Whether the object is of the named class or one of its bases.
    virtual bool IsKindOf(std::string_view className) const { return className == ClassName; }

    /// Unsupported for a name the object does not know.
    virtual TPdfError GetProperty(std::string_view name, Value& value);
    virtual TPdfError SetProperty(std::string_view name, const Value& value);

    /// Through the value: the property as UTF-8 text, and UTF-8 text written as a string.
    TPdfError GetPropertyText(std::string_view name, CPdfAsciiStringBuffer& text);
    TPdfError SetPropertyText(std::string_view name, std::string_view text);

    /// Runs the named method; Unsupported when the object has none of that name. The result is passed on as it
    /// is; methods set it themselves.
    TPdfError Execute(std::string_view name, const ArgumentList& arguments, Value& result);
    bool ContainsMethod(std::string_view name) const { return FindMethod(name) != nullptr; }

protected:
    /// A class with methods answers from its table, then asks its base.
    virtual THandler FindMethod(std::string_view name) const;

    static THandler FindIn(std::span<const TMethod> table, std::string_view name);
};

/// A script-visible list of objects: a tree's children, or the nodes that an expression found. The list holds one
/// reference on each item.
/// The index that a tree keeps of its children's walk (see Tree); dropped through this, where it is complete.
struct ChildIndex;
struct ChildIndexDrop {
    void operator()(ChildIndex* index) const;
};

class List final : public Object {
public:
    static constexpr const char* ClassName = "list";

    static TPdfError Create(CPdfAutoReleasePtr<List>& result);

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Object::IsKindOf(className);
    }
    TPdfError GetProperty(std::string_view name, Value& value) override;
    TPdfError SetProperty(std::string_view name, const Value& value) override;

    size_t Length() const { return m_items.Size(); }
    /// Without an added reference; null beyond the end.
    Object* Item(size_t index) const { return index < m_items.Size() ? m_items[index].Ptr() : nullptr; }
    /// NotFound beyond the end.
    TPdfError Get(size_t index, CPdfAutoReleasePtr<Object>& item) const;
    TPdfError Append(Object& item);
    /// Before the first occurrence of the anchor; NotFound when the anchor is absent.
    TPdfError InsertBefore(Object& item, const Object& anchor);
    /// The first occurrence; NotFound when absent. A child taken from its tree's list forgets that tree.
    TPdfError Remove(const Object& item);
    void Clear();

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    friend class Tree;

    THandler FindMethod(std::string_view name) const override;
    ptrdiff_t Find(const Object& item) const;
    /// The owner's lookups must be made again.
    void OnChanged();

    CPdfVector<CPdfAutoReleasePtr<Object>> m_items;
    class Tree* m_owner = nullptr;  ///< The tree whose children these are, or null.
    // The owner's index of them, kept here rather than in every tree, most of which have no children.
    std::unique_ptr<ChildIndex, ChildIndexDrop> m_index;
    bool m_shortWalk = false;  ///< Known to be too few, with what the owner looks through, for an index.
};

}  // namespace xfa
