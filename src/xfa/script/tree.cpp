#include "xfa/script/tree.h"

#include "core/containers/map.h"
#include "core/scope.h"
#include "xfa/formcalc/interpreter.h"

namespace xfa {

namespace {

// Transparent trees nest no deeper than the packets do; a hand-made chain deeper than this is not searched through.
constexpr int kMaxTransparentDepth = 256;

enum class TWalk { Deeper, Over, Stop };

/// Visits the children of the tree in order, as a path step searches them: the children of a transparent child
/// right after it, unless the visit steps over them. Unexpected for a child that is no node.
template <typename Visit>
TPdfError WalkChildren(const Tree& tree, Visit visit)
{
    int depth = 0;
    bool stopped = false;
    const auto walk = [&](const auto& self, const Tree& parent) -> TPdfError {
        const CPdfNestingGuard nesting(depth, kMaxTransparentDepth);
        if (nesting.IsTooDeep())
            return TPdfError::None;
        for (const auto& item : parent.Nodes()) {
            if (!item || !item->IsKindOf("node"))
                return TPdfError::Unexpected;
            auto& child = static_cast<Tree&>(*item);
            TWalk next = TWalk::Deeper;
            PDF_TRY(visit(parent, child, next));
            stopped = next == TWalk::Stop;
            if (!stopped && next == TWalk::Deeper && child.IsTransparent())
                PDF_TRY(self(self, child));
            if (stopped)
                return TPdfError::None;
        }
        return TPdfError::None;
    };
    return walk(walk, tree);
}

TPdfError ResolveNodeMethod(Object& object, const ArgumentList& arguments, Value& result)
{
    CPdfAsciiStringBuffer expression;
    PDF_TRY(arguments.Get(0, expression));
    return result.SetObject(static_cast<Tree&>(object).ResolveNode(expression));
}

constexpr TMethod kTreeMethods[] = {{"resolveNode", ResolveNodeMethod}};

TPdfError AppendEscapedName(std::string_view name, CPdfAsciiStringBuffer& out)
{
    for (const char c : name) {
        if (c == '.')
            PDF_TRY(out.AppendChar('\\'));
        PDF_TRY(out.AppendChar(c));
    }
    return TPdfError::None;
}

}  // namespace

bool PdfMatchesEscapedName(std::string_view pathName, std::string_view name)
{
    size_t at = 0;
    for (const char c : name) {
        if (c == '.') {
            if (at >= pathName.size() || pathName[at] != '\\')
                return false;
            ++at;
        }
        if (at >= pathName.size() || pathName[at] != c)
            return false;
        ++at;
    }
    return at == pathName.size();
}

/// Same-named and same-class trees met so far in a walk through the children of one ancestor.
struct Tree::TCount {
    CPdfMap<std::string_view, int64_t> names;
    CPdfMap<std::string_view, int64_t> classes;

    /// The index of the tree that the walk meets now, counted before the tree itself.
    TPdfError Meet(const Tree& tree, int64_t& index)
    {
        int64_t* names = nullptr;
        int64_t* classes = nullptr;
        PDF_TRY(this->names.FindOrAdd(tree.Name(), names));
        PDF_TRY(this->classes.FindOrAdd(tree.GetClassName(), classes));
        index = tree.Name().empty() ? *classes : *names;
        ++*names;
        ++*classes;
        return TPdfError::None;
    }
};

Tree::~Tree()
{
    if (!m_children)
        return;
    for (const auto& child : *m_children) {
        if (child && child->IsKindOf(ClassName) && static_cast<Tree&>(*child).m_parent == this)
            static_cast<Tree&>(*child).m_parent = nullptr;
    }
}

TPdfError Tree::Init(const char* name)
{
    m_oneOfChild = nullptr;
    return m_name.Set(name && *name ? std::string_view(name) : std::string_view());  // Unnamed: no text kept.
}

List& Tree::Nodes() const
{
    // Most trees are leaves, so a list is made only for the first child, or for a script that asks for it. The
    // empty one that stands in for the others is never changed nor handed out.
    static List* const kNoChildren = new List;
    return m_children ? *m_children : *kNoChildren;
}

TPdfError Tree::MakeChildList()
{
    if (m_children)
        return TPdfError::None;
    CPdfAutoReleasePtr<List> children;
    PDF_TRY(List::Create(children));
    children->m_owner = this;
    m_children = std::move(children);
    return TPdfError::None;
}

bool Tree::IsOneOfChild(const Tree&) const
{
    return false;
}

THandler Tree::FindMethod(std::string_view name) const
{
    const THandler handler = FindIn(kTreeMethods, name);
    return handler ? handler : Object::FindMethod(name);
}

TPdfError Tree::GetProperty(std::string_view name, Value& value)
{
    if (name == "name")
        return value.Set(m_name.View());
    if (name == "nodes") {
        PDF_TRY(MakeChildList());
        return value.SetObject(m_children.Ptr());
    }
    if (name == "parent")
        return value.SetObject(m_parent);
    if (name == "index")
        return value.Set(double(GetIndex()));
    if (name == "classIndex")
        return value.Set(double(GetClassIndex()));
    if (name == "somExpression") {
        CPdfAsciiStringBuffer expression;
        PDF_TRY(GetSomExpression(expression));
        return value.Set(expression.View());
    }
    if (name == "all" || name == "classAll")
        return TPdfError::NotImplemented;
    return Object::GetProperty(name, value);
}

TPdfError Tree::SetProperty(std::string_view name, const Value& value)
{
    if (name != "name")
        return Object::SetProperty(name, value);
    CPdfAsciiStringBuffer text;
    PDF_TRY(value.Get(text));
    return m_name.Set(text);
}

TPdfError Tree::Adopt(Tree& child, const Tree* anchor)
{
    PDF_TRY(MakeChildList());
    PDF_TRY(anchor ? m_children->InsertBefore(child, *anchor) : m_children->Append(child));
    child.m_parent = this;
    if (IsOneOfChild(child))
        m_oneOfChild = &child;
    return TPdfError::None;
}

TPdfError Tree::Disown(Tree& child)
{
    const CPdfAutoReleasePtr<Tree> keep = PdfRetain(&child);
    if (!m_children)
        return TPdfError::NotFound;
    if (m_oneOfChild == &child)
        m_oneOfChild = nullptr;
    PDF_TRY(m_children->Remove(child));
    child.m_parent = nullptr;
    return TPdfError::None;
}

int64_t Tree::GetIndex() const
{
    return IndexAmongSiblings(m_name.IsEmpty() ? TIndexKind::Class : TIndexKind::Name);
}

int64_t Tree::GetClassIndex() const
{
    return IndexAmongSiblings(TIndexKind::Class);
}

int64_t Tree::IndexAmongSiblings(TIndexKind kind) const
{
    if (!m_parent)
        return 0;
    const Tree* ancestor = m_parent;
    for (int depth = 0; ancestor && ancestor->IsTransparent(); ++depth)
        ancestor = depth < kMaxTransparentDepth ? ancestor->m_parent : nullptr;
    if (!ancestor)
        return -1;
    const std::string_view key = kind == TIndexKind::Name ? Name() : GetClassName();
    int64_t count = 0;
    int depth = 0;
    // Depth first through transparent children; answers whether the walk reached this tree.
    const auto walk = [&](const auto& self, const Tree& parent) -> bool {
        const CPdfNestingGuard nesting(depth, kMaxTransparentDepth);
        if (nesting.IsTooDeep())
            return false;
        for (const auto& item : parent.Nodes()) {
            if (item.Ptr() == this)
                return true;
            if (!item || !item->IsKindOf(ClassName))
                continue;
            const Tree& sibling = static_cast<const Tree&>(*item);
            count += (kind == TIndexKind::Name ? sibling.Name() : sibling.GetClassName()) == key;
            if (sibling.IsKindOf("node") && sibling.IsTransparent() && self(self, sibling))
                return true;
        }
        return false;
    };
    return walk(walk, *ancestor) ? count : -1;
}

TPdfError Tree::GetSomExpression(CPdfAsciiStringBuffer& expression, TreeSteps* steps) const
{
    CPdfVector<const Tree*> chain;
    for (const Tree* tree = this; tree; tree = tree->m_parent)
        PDF_TRY(chain.Add(tree));
    expression.Clear();
    const Tree& root = *chain.Last();
    if (root.m_name.IsEmpty()) {
        PDF_TRY(expression.Append("#"));
        PDF_TRY(expression.Append(root.GetClassName()));
    } else {
        PDF_TRY(AppendEscapedName(root.m_name, expression));
    }
    for (size_t i = chain.Size() - 1; i-- > 0;) {
        const Tree& tree = *chain[i];
        if (tree.m_name.IsEmpty()) {
            PDF_TRY(expression.Append(".#"));
            PDF_TRY(expression.Append(tree.GetClassName()));
        } else {
            PDF_TRY(expression.Append("."));
            PDF_TRY(AppendEscapedName(tree.m_name, expression));
        }
        PDF_TRY(expression.Append("["));
        PDF_TRY(expression.AppendInteger(steps ? steps->IndexOf(tree) : tree.GetIndex()));
        PDF_TRY(expression.Append("]"));
    }
    return TPdfError::None;
}

Tree* Tree::ResolveNode(std::string_view expression, bool childrenOnly)
{
    TNodeList nodes;
    if (Failed(fc::Interpreter::ResolvePath(this, expression, true, childrenOnly, nodes)) || nodes.IsEmpty())
        return nullptr;
    return nodes[0].Ptr();  // The tree that holds it keeps it alive once the list is gone.
}

TPdfError Tree::ResolveNodes(std::string_view expression, TNodeList& nodes)
{
    return fc::Interpreter::ResolvePath(this, expression, false, false, nodes);
}

TPdfError Tree::FindChildren(std::string_view name, bool byClass, bool wildcard, uint64_t index, bool all,
                             TNodeList& nodes) const
{
    // Counting siblings as the walk goes keeps a search linear; the count is that of GetIndex when the walk starts
    // at the ancestor from which GetIndex counts, that is at a tree that is not itself transparent.
    TCount count;
    if (!all && IsTransparent()) {
        TNodeList candidates;
        PDF_TRY(Match(name, byClass, wildcard, 0, true, count, candidates));
        for (auto& candidate : candidates) {
            const int64_t position = byClass ? candidate->GetClassIndex() : candidate->GetIndex();
            if (position >= 0 && uint64_t(position) == index)
                return nodes.Add(std::move(candidate));
        }
        return TPdfError::None;
    }
    return Match(name, byClass, wildcard, index, all, count, nodes);
}

TPdfError Tree::Match(std::string_view name, bool byClass, bool wildcard, uint64_t index, bool all, TCount& count,
                      TNodeList& nodes) const
{
    return WalkChildren(*this, [&](const Tree& parent, Tree& child, TWalk& next) {
        int64_t named = 0;
        int64_t classed = 0;
        if (!all) {
            PDF_TRY(count.Meet(child, named));
            classed = *count.classes.Find(child.GetClassName()) - 1;
        }
        const bool matches = wildcard || (byClass ? child.GetClassName() == name
                                                  : PdfMatchesEscapedName(name, child.Name()) ||
                                                        (parent.IsProperty(child) && child.GetClassName() == name));
        if (matches && (all || uint64_t(byClass ? classed : named) == index)) {
            PDF_TRY(nodes.Add(PdfRetain(&child)));
            next = all ? TWalk::Over : TWalk::Stop;
        }
        return TPdfError::None;
    });
}

TPdfError TreeSteps::TableOf(const Tree& tree, TTable*& table)
{
    table = m_tables.Find(&tree);
    if (table)
        return TPdfError::None;
    // The walk of a path step, with every child counted and none ending it.
    PDF_TRY(m_tables.FindOrAdd(&tree, table));
    Tree::TCount count;
    size_t place = 0;
    const TPdfError walked = WalkChildren(tree, [&](const Tree& parent, Tree& child, TWalk&) {
        int64_t named = 0;
        PDF_TRY(count.Meet(child, named));
        PDF_TRY(table->indexes.SetEx(&child, named));
        const TFound found{place++, &child};
        TFound* slot = nullptr;
        if (!child.Name().empty()) {
            PDF_TRY(table->byName.FindOrAdd({child.Name(), named}, slot));
            if (!slot->second)
                *slot = found;
        }
        if (parent.IsProperty(child)) {
            PDF_TRY(table->byPropertyClass.FindOrAdd({child.GetClassName(), named}, slot));
            if (!slot->second)
                *slot = found;
        }
        return TPdfError::None;
    });
    if (Failed(walked))
        m_tables.Remove(&tree);
    return walked;
}

TPdfError TreeSteps::Find(const Tree& tree, std::string_view name, uint64_t index, Tree*& child)
{
    child = nullptr;
    if (tree.IsTransparent()) {
        TNodeList nodes;
        PDF_TRY(tree.FindChildren(name, false, false, index, false, nodes));
        child = nodes.IsEmpty() ? nullptr : nodes[0].Ptr();
        return TPdfError::None;
    }
    TTable* table = nullptr;
    PDF_TRY(TableOf(tree, table));
    if (index > uint64_t(INT64_MAX))
        return TPdfError::None;
    const TKey key{name, int64_t(index)};
    const TFound* byName = table->byName.Find(key);
    const TFound* byClass = table->byPropertyClass.Find(key);
    const TFound* first = byName && byClass ? (byName->first < byClass->first ? byName : byClass)
                          : byName          ? byName
                                            : byClass;
    child = first ? first->second : nullptr;
    return TPdfError::None;
}

int64_t TreeSteps::IndexOf(const Tree& tree)
{
    // GetIndex counts from the nearest ancestor that is not transparent.
    const Tree* ancestor = tree.m_parent;
    for (int depth = 0; ancestor && ancestor->IsTransparent(); ++depth)
        ancestor = depth < kMaxTransparentDepth ? ancestor->m_parent : nullptr;
    TTable* table = nullptr;
    if (!ancestor || Failed(TableOf(*ancestor, table)))
        return tree.GetIndex();
    const int64_t* index = table->indexes.Find(&tree);
    return index ? *index : tree.GetIndex();
}

}  // namespace xfa
