#include "xfa/script/tree.h"

#include "core/containers/map.h"
#include "core/scope.h"
#include "xfa/formcalc/interpreter.h"

#include <algorithm>
#include <array>

namespace xfa {

namespace {

// Transparent trees nest no deeper than the packets do; a hand-made chain deeper than this is not searched through.
constexpr int kMaxTransparentDepth = 256;

// A walk of fewer children than this is searched without an index.
constexpr size_t kIndexedWalk = 32;

enum class TWalk { Deeper, Over, Stop };

/// Visits the children of the tree in order, as a path step searches them: the children of a transparent child
/// right after it, unless the visit steps over them. Unexpected for a child that is no node. `cut` is set when
/// transparent children nest too deep to be searched through.
template <typename Visit>
TPdfError WalkChildren(const Tree& tree, Visit visit, bool* cut = nullptr)
{
    int depth = 0;
    bool stopped = false;
    const auto walk = [&](const auto& self, const Tree& parent) -> TPdfError {
        const CPdfNestingGuard nesting(depth, kMaxTransparentDepth);
        if (nesting.IsTooDeep()) {
            if (cut)
                *cut = true;
            return TPdfError::None;
        }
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

/// The name that a path writes with escaped dots; false when the path's name has a dot that is not escaped, and so
/// stands for no name.
TPdfError UnescapeName(std::string_view pathName, CPdfAsciiStringBuffer& name, bool& possible)
{
    name.Clear();
    possible = true;
    for (size_t at = 0; at < pathName.size(); ++at) {
        if (pathName[at] == '.') {
            possible = false;
            return TPdfError::None;
        }
        if (pathName[at] == '\\' && at + 1 < pathName.size() && pathName[at + 1] == '.')
            ++at;
        PDF_TRY(name.AppendChar(pathName[at]));
    }
    return TPdfError::None;
}

/// Whether a step of the name matches the child of the parent: by class, or by name, or a property by its class.
bool MatchesStep(const Tree& parent, const Tree& child, std::string_view name, bool byClass)
{
    if (byClass)
        return child.GetClassName() == name;
    return PdfMatchesEscapedName(name, child.Name()) || (parent.IsProperty(child) && child.GetClassName() == name);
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

/// Same-named and same-class trees met so far in a walk through the children of one ancestor. Most walks meet few
/// names, which are counted in place, since a map would allocate for each; the others go to maps.
struct Tree::TCount {
    class TCounter {
    public:
        /// The trees met so far under the key, and one more.
        TPdfError Next(std::string_view key, int64_t& before)
        {
            for (size_t i = 0; i < m_used; ++i) {
                if (m_inPlace[i].first == key) {
                    before = m_inPlace[i].second++;
                    return TPdfError::None;
                }
            }
            if (m_used < kInPlace) {
                m_inPlace[m_used++] = {key, 1};
                before = 0;
                return TPdfError::None;
            }
            int64_t* count = nullptr;
            PDF_TRY(m_others.FindOrAdd(key, count));
            before = (*count)++;
            return TPdfError::None;
        }

    private:
        static constexpr size_t kInPlace = 8;
        std::array<std::pair<std::string_view, int64_t>, kInPlace> m_inPlace;
        size_t m_used = 0;
        CPdfMap<std::string_view, int64_t> m_others;
    };

    /// The indexes of the tree that the walk meets now, counted before the tree itself.
    TPdfError Meet(const Tree& tree, int64_t& index, int64_t& classIndex)
    {
        int64_t named = 0;
        PDF_TRY(names.Next(tree.Name(), named));
        PDF_TRY(classes.Next(tree.GetClassName(), classIndex));
        index = tree.Name().empty() ? classIndex : named;
        return TPdfError::None;
    }

    TCounter names;
    TCounter classes;
};

/// The walk of a tree's children as path steps and indexes see it, with lookups sorted by key and then by place in
/// the walk, so that the first of equal keys comes first. Usable only when every child of the walk is a node listed
/// by its own parent and the walk was not cut: a stranger (a node that a script put into a list of another tree)
/// would not drop the index when it changes, and the walks answer the rest.
struct ChildIndex {
    struct TEntry {
        Tree* tree;
        int64_t index;       ///< What GetIndex answers where the walk meets it: by name, or by class when unnamed.
        int64_t classIndex;  ///< What GetClassIndex answers there.
    };
    using TPlaces = CPdfVector<uint32_t>;
    using TKey = std::pair<std::string_view, int64_t>;

    bool usable = true;
    CPdfVector<TEntry> walk;
    TPlaces trees;
    TPlaces names;       ///< Named children, by name and index.
    TPlaces classes;     ///< By class and class index.
    TPlaces properties;  ///< Property children, by class and index.

    static const Tree* TreeOf(const TEntry& entry) { return entry.tree; }
    static TKey NameOf(const TEntry& entry) { return {entry.tree->Name(), entry.index}; }
    static TKey ClassOf(const TEntry& entry) { return {entry.tree->GetClassName(), entry.classIndex}; }
    static TKey PropertyOf(const TEntry& entry) { return {entry.tree->GetClassName(), entry.index}; }

    TPdfError Build(const Tree& tree);

    /// The first entry whose key is the one sought, or null.
    template <typename Key, typename KeyOf>
    const TEntry* First(const TPlaces& places, const Key& key, KeyOf keyOf) const
    {
        const auto at =
            std::ranges::lower_bound(places, key, std::less<>(), [&](uint32_t place) { return keyOf(walk[place]); });
        return at != places.end() && keyOf(walk[*at]) == key ? &walk[*at] : nullptr;
    }

    /// Where the walk first meets the tree, or null.
    const TEntry* Find(const Tree& tree) const { return First(trees, &tree, TreeOf); }

    /// The first entries that a step "name[index]" matches by name and as a property, or by class.
    TPdfError Step(std::string_view name, bool byClass, uint64_t index, const TEntry*& named,
                   const TEntry*& property) const
    {
        named = property = nullptr;
        if (index > uint64_t(INT64_MAX))
            return TPdfError::None;
        const int64_t at = int64_t(index);
        if (byClass) {
            named = First(classes, TKey{name, at}, ClassOf);
            return TPdfError::None;
        }
        property = First(properties, TKey{name, at}, PropertyOf);
        CPdfAsciiStringBuffer unescaped;
        std::string_view plain = name;
        if (name.find_first_of("\\.") != std::string_view::npos) {
            bool possible = false;
            PDF_TRY(UnescapeName(name, unescaped, possible));
            if (!possible)
                return TPdfError::None;
            plain = unescaped.View();
        }
        named = First(names, TKey{plain, at}, NameOf);
        return TPdfError::None;
    }
};

TPdfError ChildIndex::Build(const Tree& tree)
{
    Tree::TCount count;
    bool cut = false;
    const TPdfError walked = WalkChildren(
        tree,
        [&](const Tree& parent, Tree& child, TWalk&) {
            usable = usable && child.m_parent == &parent;
            int64_t named = 0;
            int64_t classed = 0;
            PDF_TRY(count.Meet(child, named, classed));
            const auto place = uint32_t(walk.Size());
            PDF_TRY(walk.Add({&child, named, classed}));
            PDF_TRY(trees.Add(place));
            PDF_TRY(classes.Add(place));
            if (!child.Name().empty())
                PDF_TRY(names.Add(place));
            if (parent.IsProperty(child))
                PDF_TRY(properties.Add(place));
            return TPdfError::None;
        },
        &cut);
    if (walked == TPdfError::Unexpected || cut || !usable) {
        *this = {};
        usable = false;
        return TPdfError::None;
    }
    PDF_TRY(walked);
    const auto sort = [&](TPlaces& places, auto keyOf) {
        std::ranges::sort(places, [&](uint32_t a, uint32_t b) {
            return std::pair(keyOf(walk[a]), a) < std::pair(keyOf(walk[b]), b);
        });
    };
    sort(trees, TreeOf);
    sort(names, NameOf);
    sort(classes, ClassOf);
    sort(properties, PropertyOf);
    return TPdfError::None;
}

void ChildIndexDrop::operator()(ChildIndex* index) const
{
    std::default_delete<ChildIndex>()(index);
}

Tree::Tree() = default;

Tree::~Tree()
{
    if (!m_children)
        return;
    m_children->m_owner = nullptr;  // A script may keep the list.
    for (const auto& child : *m_children) {
        if (child && child->IsKindOf(ClassName) && static_cast<Tree&>(*child).m_parent == this)
            static_cast<Tree&>(*child).m_parent = nullptr;
    }
}

TPdfError Tree::Init(const char* name)
{
    m_oneOfChild = nullptr;
    return SetName(name && *name ? std::string_view(name) : std::string_view());  // Unnamed: no text kept.
}

TPdfError Tree::SetName(std::string_view name)
{
    PDF_TRY(m_name.Set(name));
    if (m_parent)
        m_parent->DropIndexes();
    return TPdfError::None;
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
    return SetName(text);
}

TPdfError Tree::Adopt(Tree& child, const Tree* anchor)
{
    PDF_TRY(MakeChildList());
    PDF_TRY(anchor ? m_children->InsertBefore(child, *anchor) : m_children->Append(child));
    if (child.m_parent && child.m_parent != this)
        child.m_parent->DropIndexes();  // Its walk may still list the child.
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

void Tree::DisownChildren()
{
    while (Nodes().Length() > 0)
        PdfIgnore(Disown(static_cast<Tree&>(*Nodes().Item(Nodes().Length() - 1))));
}

int64_t Tree::GetIndex() const
{
    return IndexAmongSiblings(m_name.IsEmpty() ? TIndexKind::Class : TIndexKind::Name);
}

int64_t Tree::GetClassIndex() const
{
    return IndexAmongSiblings(TIndexKind::Class);
}

void Tree::DropIndexes()
{
    Tree* tree = this;
    for (int depth = 0; tree && depth <= kMaxTransparentDepth; ++depth, tree = tree->m_parent) {
        if (tree->m_children) {
            tree->m_children->m_index.reset();
            tree->m_children->m_shortWalk = false;
        }
        if (!tree->IsTransparent())
            return;
    }
}

const Tree* Tree::CountingAncestor() const
{
    const Tree* ancestor = m_parent;
    for (int depth = 0; ancestor && ancestor->IsTransparent(); ++depth)
        ancestor = depth < kMaxTransparentDepth ? ancestor->m_parent : nullptr;
    return ancestor;
}

const ChildIndex* Tree::Index() const
{
    List* children = m_children.Ptr();
    if (!children || children->m_shortWalk || IsTransparent())
        return nullptr;
    if (!children->m_index) {
        size_t seen = 0;
        const TPdfError counted = WalkChildren(*this, [&](const Tree&, Tree&, TWalk& next) {
            next = ++seen < kIndexedWalk ? TWalk::Deeper : TWalk::Stop;
            return TPdfError::None;
        });
        children->m_shortWalk = Succeeded(counted) && seen < kIndexedWalk;
        if (Failed(counted) || children->m_shortWalk)
            return nullptr;
        // Without the memory for an index the walks answer.
        auto made = PdfMakeUnique<ChildIndex>();
        if (!made || Failed(made->Build(*this)))
            return nullptr;
        children->m_index.reset(made.release());
    }
    return children->m_index->usable ? children->m_index.get() : nullptr;
}

int64_t Tree::IndexAmongSiblings(TIndexKind kind) const
{
    if (!m_parent)
        return 0;
    const Tree* ancestor = CountingAncestor();
    if (!ancestor)
        return -1;
    if (const ChildIndex* index = ancestor->Index()) {
        const ChildIndex::TEntry* entry = index->Find(*this);
        return !entry ? -1 : kind == TIndexKind::Name ? entry->index : entry->classIndex;
    }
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

TPdfError Tree::GetSomExpression(CPdfAsciiStringBuffer& expression) const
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
        PDF_TRY(expression.AppendInteger(tree.GetIndex()));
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
    if (!all && !wildcard && !name.empty()) {
        Tree* found = nullptr;
        bool answered = false;
        PDF_TRY(FindIndexed(name, byClass, index, found, answered));
        if (answered)
            return found ? nodes.Add(PdfRetain(found)) : TPdfError::None;
    }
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
        if (!all)
            PDF_TRY(count.Meet(child, named, classed));
        const bool matches = wildcard || MatchesStep(parent, child, name, byClass);
        if (matches && (all || uint64_t(byClass ? classed : named) == index)) {
            PDF_TRY(nodes.Add(PdfRetain(&child)));
            next = all ? TWalk::Over : TWalk::Stop;
        }
        return TPdfError::None;
    });
}

TPdfError Tree::FindIndexed(std::string_view name, bool byClass, uint64_t index, Tree*& found, bool& answered) const
{
    const ChildIndex::TEntry* named = nullptr;
    const ChildIndex::TEntry* property = nullptr;
    if (!IsTransparent()) {
        // The walk from here counts as GetIndex does, so the first entry of the key is the first match.
        const ChildIndex* children = Index();
        if (!children)
            return TPdfError::None;
        PDF_TRY(children->Step(name, byClass, index, named, property));
        const ChildIndex::TEntry* first = named && property ? std::min(named, property) : named ? named : property;
        found = first ? first->tree : nullptr;
        answered = true;
        return TPdfError::None;
    }
    // A transparent tree's walk is a part of its counting ancestor's. Its matches are the children of that part whose
    // index (where the ancestor's walk first meets them) is the one sought, and that lie below no other match, since
    // a match is not searched through.
    const Tree* ancestor = CountingAncestor();
    const ChildIndex* walk = ancestor ? ancestor->Index() : nullptr;
    if (!walk || !walk->Find(*this))
        return TPdfError::None;
    PDF_TRY(walk->Step(name, byClass, index, named, property));
    const auto meets = [&](const ChildIndex::TEntry* entry) -> const ChildIndex::TEntry* {
        const ChildIndex::TEntry* first = walk->Find(*entry->tree);
        if ((byClass ? first->classIndex : first->index) != int64_t(index))
            return nullptr;
        int depth = 0;
        for (const Tree* above = entry->tree->m_parent; above != this; above = above->m_parent) {
            if (!above || above == ancestor || ++depth > kMaxTransparentDepth ||
                MatchesStep(*above->m_parent, *above, name, byClass))
                return nullptr;
        }
        return first;
    };
    named = named ? meets(named) : nullptr;
    if (property) {
        // Properties of one class may share an index, named and unnamed, so a later one may be the match.
        property = meets(property);
        if (!property)
            return TPdfError::None;
    }
    const ChildIndex::TEntry* first = named && property ? std::min(named, property) : named ? named : property;
    found = first ? first->tree : nullptr;
    answered = true;
    return TPdfError::None;
}

}  // namespace xfa
