/*
 * Binds the containers of a form tree to the nodes of a data tree in a fixed series of passes over
 * one TRun. Run walks both trees once, drops old links when binding again, then matches by name
 * and ancestry, by bound sibling groups, by values nested in values and by item references. It
 * repeats the first two passes with used data allowed, and ends with saved state and password
 * values. The passes share two sets, bound containers and used data nodes, and later passes read
 * links that earlier ones made, so their order matters.
 */
#include "xfa/model/binder.h"

#include "core/trace.h"
#include "xfa/data/data_model.h"
#include "xfa/form/field.h"
#include "xfa/form/form_model.h"
#include "xfa/model/xfa.h"
#include "xfa/script/event_model.h"

#include <bit>
#include <functional>

namespace xfa {

namespace {

using data::DataGroup;
using data::DataValue;
using form::ExclGroup;
using form::Field;
using form::Subform;

using TNodes = CPdfVector<Node*>;

/// Keys numbered from 0 in the order they were first added, found through an open-addressed table of their hashes,
/// so that adding and finding cost the same however many keys there are.
template <typename Key>
class TKeyNumbers {
public:
    // Marks both an empty slot and a key that was not found, so no key may get this number; Add
    // stops short of it.
    static constexpr uint32_t kNone = UINT32_MAX;

    // Linear probing: starts at the key's own slot and steps on until it meets the key or an empty
    // slot. The loop ends because Add keeps at least half of the slots empty.
    uint32_t Find(const Key& key) const
    {
        if (m_slots.IsEmpty())
            return kNone;
        // The mask wraps the index only because the slot count is a power of two: with 16 slots,
        // 15 + 1 goes back to 0.
        for (size_t slot = SlotOf(key);; slot = (slot + 1) & (m_slots.Size() - 1)) {
            const uint32_t number = m_slots[slot];
            if (number == kNone || m_keys[number] == key)
                return number;
        }
    }

    /// The key's number, and whether the key is new.
    TPdfError Add(const Key& key, uint32_t& number, bool& added)
    {
        number = Find(key);
        added = number == kNone;
        if (!added)
            return TPdfError::None;
        if (m_keys.Size() >= kNone - 1)
            return TPdfError::NoMemory;
        // Grows before the key goes in, so the table is at most half full: the first key makes 16
        // slots, the ninth (2 * 9 > 16) makes 32.
        if (2 * (m_keys.Size() + 1) > m_slots.Size())
            PDF_TRY(Rehash(std::max<size_t>(16, 2 * m_slots.Size())));
        number = uint32_t(m_keys.Size());
        PDF_TRY(m_keys.Add(key));
        // Place reads the key back by its number, so the key has to be in m_keys first.
        Place(number);
        return TPdfError::None;
    }

private:
    size_t SlotOf(const Key& key) const
    {
        // The multiplication spreads hashes that differ only in their low bits, such as those of pointers.
        return size_t((uint64_t(std::hash<Key>{}(key)) * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    // Takes the first empty slot from the key's own onwards; the caller has made sure that the key
    // is not in the table yet.
    void Place(uint32_t number)
    {
        size_t slot = SlotOf(m_keys[number]);
        while (m_slots[slot] != kNone)
            slot = (slot + 1) & (m_slots.Size() - 1);
        m_slots[slot] = number;
    }

    // Places the keys anew, since a key's slot depends on the size of the table; their numbers do
    // not change. The slot count must be a power of two. When the new table cannot be allocated,
    // the old one stays as it was.
    TPdfError Rehash(size_t slotCount)
    {
        CPdfVector<uint32_t> slots;
        PDF_TRY(slots.SetSize(slotCount));
        std::fill(slots.begin(), slots.end(), kNone);
        m_slots = std::move(slots);
        // Leaves as many top bits of the product as a slot index needs: 16 slots give a shift of
        // 60 and indexes from 0 to 15.
        m_shift = 64 - std::countr_zero(slotCount);
        for (uint32_t number = 0; number < m_keys.Size(); ++number)
            Place(number);
        return TPdfError::None;
    }

    CPdfVector<Key> m_keys;
    CPdfVector<uint32_t> m_slots;
    // Shifting a 64-bit value by 64 is undefined, but this value is never used for it: Find
    // returns early while there are no slots, and Rehash sets the shift before Place needs it.
    int m_shift = 64;
};

// Nodes are told apart by address, not by name; inserting one again changes nothing.
class TNodeSet {
public:
    bool Contains(const Node* node) const { return m_nodes.Find(node) != m_nodes.kNone; }
    TPdfError Insert(const Node* node)
    {
        uint32_t number = 0;
        bool added = false;
        return m_nodes.Add(node, number, added);
    }

private:
    TKeyNumbers<const Node*> m_nodes;
};

/// Nodes by name, those of one name in the order they were added.
class TByName {
public:
    // Holds a position rather than a pointer into the vectors, and follows m_next until it reaches
    // kEnd.
    class TIterator {
    public:
        Node* operator*() const { return m_index->m_nodes[m_at]; }
        TIterator& operator++()
        {
            m_at = m_index->m_next[m_at];
            return *this;
        }
        bool operator==(const TIterator& other) const { return m_at == other.m_at; }

    private:
        friend class TByName;
        TIterator(const TByName* index, uint32_t at) : m_index(index), m_at(at) {}

        const TByName* m_index;
        uint32_t m_at;
    };

    struct TRange {
        TIterator first, last;
        TIterator begin() const { return first; }
        TIterator end() const { return last; }
    };

    // Appends the node and hooks it to the end of its name's chain. Adding a, b and another a
    // gives the positions 0, 1 and 2: m_next[0] becomes 2, the chain of a runs from 0 to 2, and
    // that of b starts and ends at 1.
    TPdfError Add(Node& node)
    {
        uint32_t name = 0;
        bool added = false;
        PDF_TRY(m_names.Add(node.Name(), name, added));
        const auto at = uint32_t(m_nodes.Size());
        PDF_TRY(m_nodes.Add(&node));
        PDF_TRY(m_next.Add(kEnd));
        if (added)
            return m_chains.Add({at, at});
        m_next[m_chains[name].last] = at;
        m_chains[name].last = at;
        return TPdfError::None;
    }

    // An unknown name gives an empty range, as its first position is then kEnd, the same as its
    // last.
    TRange Find(std::string_view name) const
    {
        const uint32_t number = m_names.Find(name);
        const uint32_t first = number == m_names.kNone ? kEnd : m_chains[number].first;
        return {{this, first}, {this, kEnd}};
    }

private:
    static constexpr uint32_t kEnd = UINT32_MAX;

    struct TChain {
        uint32_t first, last;
    };

    // The keys are views, not copies, so the names of the nodes must stay in place for as long as
    // the index is used.
    TKeyNumbers<std::string_view> m_names;
    CPdfVector<TChain> m_chains;  ///< By the number of the name.
    CPdfVector<Node*> m_nodes;
    CPdfVector<uint32_t> m_next;  ///< The next node of the same name.
};

/// A name index for each of a set of keys, made when first asked for.
template <typename Key>
class TByNameFor {
public:
    // Sets added when the index is new and still empty, which tells the caller to fill it. The
    // pointer leads into m_indexes, so it is to be used before the next call that may add a key.
    TPdfError FindOrAdd(const Key& key, TByName*& index, bool& added)
    {
        uint32_t number = 0;
        PDF_TRY(m_keys.Add(key, number, added));
        if (added)
            PDF_TRY(m_indexes.Add({}));
        index = &m_indexes[number];
        return TPdfError::None;
    }

private:
    TKeyNumbers<Key> m_keys;
    CPdfVector<TByName> m_indexes;
};

// Null for a child that is not a Node; the walks pass over such children.
Node* NodeAt(const Tree& tree, size_t index)
{
    Object* child = tree.Nodes().Item(index);
    return child && child->IsKindOf(Node::ClassName) ? static_cast<Node*>(child) : nullptr;
}

/// The tree below the top, breadth-first, children in their order, the top left out.
TPdfError BreadthFirst(Node& top, TNodes& nodes)
{
    // The list serves as its own queue: step 0 reads the top, step n reads nodes[n - 1]. With
    // children a and b, and c below a, the list grows from a, b to a, b, c while a is read, and
    // the loop ends once c has been read.
    nodes.Clear();
    for (size_t next = 0, end = 1; next < end; ++next, end = nodes.Size() + 1) {
        const Node& node = next == 0 ? top : *nodes[next - 1];
        for (size_t i = 0; i < node.Nodes().Length(); ++i) {
            if (Node* child = NodeAt(node, i))
                PDF_TRY(nodes.Add(child));
        }
    }
    return TPdfError::None;
}

// Accepts null, so that IsListEntry can pass on the parent of a node that has none.
bool IsListGroup(const Tree* tree)
{
    return tree && tree->IsKindOf(DataGroup::ClassName) && static_cast<const DataGroup*>(tree)->IsList();
}

/// An entry of a multiple-selection list, which no pass binds on its own.
bool IsListEntry(const Node& node)
{
    return node.Name() == "value" && IsListGroup(node.Parent());
}

}  // namespace

bool XfaBinder::IsMetadata(const Node& node)
{
    // A value without this attribute, or with another text in it, counts as ordinary data.
    const char* contains = node.GetAttribute("contains");
    return node.IsKindOf(DataValue::ClassName) && contains && std::string_view(contains) == "metaData";
}

// The state of one run. A container enters bound, and a data node used, when a pass links them;
// the sets are what keeps a later pass from binding the same container or, in the first round, the
// same data again.
struct XfaBinder::TRun {
    Xfa& root;
    Node& dataRoot;
    form::Form& form;
    TBinding binding;
    TNodeSet bound;
    TNodeSet used;
    // The passes change links, never the trees, so each tree is walked and the data indexed once.
    TNodes containers;
    TNodes data;
    TByName dataByName;

    // Has to come before everything else, since Unbind and the name pass read these lists. The
    // tops are not in them, so the name pass never binds the form or the data root themselves.
    TPdfError Walk()
    {
        PDF_TRY(BreadthFirst(form, containers));
        PDF_TRY(BreadthFirst(dataRoot, data));
        // Added in breadth-first order, so among data nodes of one name a shallower one is tried
        // before a deeper one.
        for (Node* node : data)
            PDF_TRY(dataByName.Add(*node));
        return TPdfError::None;
    }

    /// The values of the password fields, which the packet does not keep.
    CPdfVector<std::pair<Field*, CPdfAsciiStringBuffer>> secrets;

    // Takes the links off the fields, exclusion groups and subforms. Only a repeated binding needs
    // it, so on the first one secrets stays empty and KeepSecrets has nothing to do.
    TPdfError Unbind()
    {
        for (Node* node : containers) {
            // The text is read while the field still has its old link, and put back by KeepSecrets
            // after the last pass.
            if (node->IsKindOf(Field::ClassName) && static_cast<Field&>(*node).IsSecret()) {
                CPdfAsciiStringBuffer text;
                PDF_TRY(static_cast<Field&>(*node).ValueText(text));
                if (!text.IsEmpty())
                    PDF_TRY(secrets.Add({static_cast<Field*>(node), std::move(text)}));
            }
            if (node->IsKindOf(Field::ClassName))
                static_cast<Field&>(*node).UnbindData();
            else if (node->IsKindOf(ExclGroup::ClassName))
                static_cast<ExclGroup&>(*node).UnbindData();
            else if (node->IsKindOf(Subform::ClassName))
                static_cast<Subform&>(*node).UnbindData();
        }
        return TPdfError::None;
    }

    TPdfError KeepSecrets()
    {
        for (const auto& [field, value] : secrets)
            PDF_TRY(field->KeepSecretBeside(value));
        return TPdfError::None;
    }

    // Only records the pair; the caller has already made the link through BindData. One data node
    // may be recorded for several containers.
    TPdfError Bind(Node& container, Node& data)
    {
        PDF_TRY(used.Insert(&data));
        return bound.Insert(&container);
    }

    // Climbs from both parents, the form side at every step and the data side only after a match,
    // so the form may have extra levels. For a value under group s and a field under s and then x,
    // s is compared with x (no match), then with s (match), and the data side reaches its root.
    // The answer is that of the last names compared, and true when none were.
    bool AncestryMatches(const Node& container, const Node& data) const
    {
        const Tree* d = data.Parent();
        bool matches = true;
        for (const Tree* f = container.Parent(); d && f; f = f->Parent()) {
            if (d == &dataRoot || f == &form)
                break;
            matches = d->Name() == f->Name();
            if (matches)
                d = d->Parent();
        }
        return matches;
    }

    // Does nothing, without an error, when the two do not fit. The caller can therefore offer each
    // candidate in turn: once one is bound, the others fall out at the test of bound.
    TPdfError BindNode(Node& container, Node& data, bool first)
    {
        if (container.Name().empty() || bound.Contains(&container))
            return TPdfError::None;
        const bool isSubform = container.IsKindOf(Subform::ClassName);
        const bool isGroup = !isSubform && container.IsKindOf(ExclGroup::ClassName);
        const bool isField = !isSubform && !isGroup && container.IsKindOf(Field::ClassName);
        const bool isList = isField && static_cast<Field&>(container).IsMultiSelectList();
        if (data.Name() != container.Name() || !(isSubform || isGroup || isField))
            return TPdfError::None;
        // Single values have no test of used here. NamePass leaves used ones out in its first
        // round and lets them through in its second, which is how two fields come to share one
        // value.
        if (!isSubform && !isList) {
            if (!data.IsKindOf(DataValue::ClassName) || !AncestryMatches(container, data))
                return TPdfError::None;
            PDF_TRY(isGroup ? static_cast<ExclGroup&>(container).BindData(static_cast<DataValue&>(data))
                            : static_cast<Field&>(container).BindData(data));
            return Bind(container, data);
        }
        // Groups are stricter than values: they bind only in the first round and only while
        // unused, so in this pass two subforms never share a group.
        if (!first || !data.IsKindOf(DataGroup::ClassName) || used.Contains(&data) || !AncestryMatches(container, data))
            return TPdfError::None;
        auto& group = static_cast<DataGroup&>(data);
        if (isSubform) {
            static_cast<Subform&>(container).BindData(group);
            // The link back from the data is what BindToSiblingSubforms follows to find the
            // subform of a group.
            group.SetBoundContainer(&container);
        } else {
            PDF_TRY(static_cast<Field&>(container).BindData(group));
            // From here on IsListEntry recognises the group's "value" children, and the name and
            // sibling passes leave them to the list.
            group.SetListFlag(true);
        }
        return Bind(container, data);
    }

    /// Every form node against the data nodes of its name, both in breadth-first order.
    TPdfError NamePass(bool first)
    {
        for (Node* container : containers) {
            // Unnamed nodes are many (the parts of each field) and bind nothing: no data is looked up for them.
            const bool binds = !container->Name().empty() && !bound.Contains(container);
            if (binds) {
                // A value used up in the first round is offered again in the second. With two
                // fields a and one value a, the first field takes it now and the other gets it in
                // the second round, unless a pass in between has bound that field.
                for (Node* node : dataByName.Find(container->Name())) {
                    if ((first && used.Contains(node)) || IsListEntry(*node))
                        continue;
                    PDF_TRY(BindNode(*container, *node, first));
                }
            }
            // A field that no data reaches keeps its template value.
            if (container->IsKindOf(Field::ClassName) && !data.IsEmpty() && binding == TBinding::First) {
                // Reached in both rounds, and by unnamed fields too. A field that was given item
                // nodes between the rounds is left out in the second.
                auto& field = static_cast<Field&>(*container);
                if (!field.BoundData() && field.BindItemsNodes().IsEmpty())
                    PDF_TRY(field.ComputeValue());
            }
        }
        return TPdfError::None;
    }

    /// Data next to a group that is bound to a subform binds to that subform's children of its name.
    TPdfError SiblingGroupPass(bool first)
    {
        // Local to one call, so the second round gathers the children again and sees the subforms
        // that were bound in between.
        TByNameFor<const Tree*> byParent;
        for (Node* node : data) {
            if ((first && used.Contains(node)) || IsListEntry(*node) || IsMetadata(*node))
                continue;
            const Tree* parent = node->Parent();
            if (!parent || !parent->IsKindOf(DataGroup::ClassName))
                continue;
            PDF_TRY(BindToSiblingSubforms(*node, *parent, byParent));
        }
        return TPdfError::None;
    }

    /// The children of the subforms bound to the groups under the parent, by name, in the order of the groups and
    /// then of the children.
    TPdfError BindToSiblingSubforms(Node& node, const Tree& parent, TByNameFor<const Tree*>& byParent)
    {
        // Ancestry is not tested here; being next to a bound group and having the right name and
        // kind is enough. If group s is bound to a subform that holds a field b, a value b lying
        // beside s binds to that field.
        TByName* candidates = nullptr;
        bool added = false;
        PDF_TRY(byParent.FindOrAdd(&parent, candidates, added));
        // Filled once for each parent and then shared by all data nodes under it, so that the
        // siblings are not gone through again for every node.
        if (added) {
            for (const auto& sibling : parent.Nodes()) {
                Node* subform = sibling->IsKindOf(DataGroup::ClassName)
                                    ? static_cast<DataGroup&>(*sibling).BoundContainer()
                                    : nullptr;
                if (!subform || !subform->IsKindOf(Subform::ClassName))
                    continue;
                for (size_t i = 0; i < subform->Nodes().Length(); ++i) {
                    if (Node* child = NodeAt(*subform, i))
                        PDF_TRY(candidates->Add(*child));
                }
            }
        }
        const bool isValue = node.IsKindOf(DataValue::ClassName);
        // Takes the first candidate that is unbound and of a fitting kind, then returns: values go
        // to fields and exclusion groups, groups to subforms. One call binds at most one
        // container.
        for (Node* child : candidates->Find(node.Name())) {
            if (bound.Contains(child))
                continue;
            if (isValue && child->IsKindOf(Field::ClassName)) {
                PDF_TRY(static_cast<Field&>(*child).BindData(node));
            } else if (isValue && child->IsKindOf(ExclGroup::ClassName)) {
                PDF_TRY(static_cast<ExclGroup&>(*child).BindData(static_cast<DataValue&>(node)));
            } else if (!isValue && child->IsKindOf(Subform::ClassName) && node.IsKindOf(DataGroup::ClassName)) {
                static_cast<Subform&>(*child).BindData(static_cast<DataGroup&>(node));
                static_cast<DataGroup&>(node).SetBoundContainer(child);
            } else {
                continue;
            }
            return Bind(*child, node);
        }
        return TPdfError::None;
    }

    /// Fields find data values held inside the data values of their subform's group; the last one wins.
    TPdfError NestedValuePass(Node& top, TByNameFor<const Node*>& nestedByName)
    {
        // Goes down through subforms, other nodes and unnamed fields, but not into a named field
        // or exclusion group.
        for (size_t i = 0; i < top.Nodes().Length(); ++i) {
            Node* child = NodeAt(top, i);
            if (!child)
                continue;
            const bool isField = child->IsKindOf(Field::ClassName);
            if (!(isField || child->IsKindOf(ExclGroup::ClassName)) || child->Name().empty()) {
                PDF_TRY(NestedValuePass(*child, nestedByName));
                continue;
            }
            // The nearest enclosing subform that has a group counts; subforms without data are
            // passed over on the way up.
            DataGroup* group = nullptr;
            for (Tree* up = child->Parent(); up && !group; up = up->Parent()) {
                if (up->IsKindOf(Subform::ClassName))
                    group = static_cast<Subform*>(up)->BoundData();
            }
            if (!group)
                continue;
            TByName* nested = nullptr;
            bool added = false;
            PDF_TRY(nestedByName.FindOrAdd(group, nested, added));
            // Indexes the values exactly two levels below the group, skipping outer values that
            // stand for attributes. The index is kept by group, so fields of the same subform
            // share it.
            if (added) {
                for (const auto& x : group->Nodes()) {
                    if (!x->IsKindOf(DataValue::ClassName) || IsMetadata(static_cast<Node&>(*x)))
                        continue;
                    for (const auto& y : static_cast<Node&>(*x).Nodes()) {
                        if (y->IsKindOf(DataValue::ClassName))
                            PDF_TRY(nested->Add(static_cast<Node&>(*y)));
                    }
                }
            }
            // Does not ask whether the container is bound already, so one that an earlier pass has
            // bound is given the nested value as well.
            for (Node* value : nested->Find(child->Name())) {
                PDF_TRY(isField ? static_cast<Field&>(*child).BindData(*value)
                                : static_cast<ExclGroup&>(*child).BindData(static_cast<DataValue&>(*value)));
                PDF_TRY(Bind(*child, *value));
            }
        }
        return TPdfError::None;
    }

    // Looks for named fields with item references, whether or not they are bound by name already;
    // having both is possible.
    TPdfError BindItemsPass(Node& top)
    {
        for (size_t i = 0; i < top.Nodes().Length(); ++i) {
            Node* child = NodeAt(top, i);
            if (!child)
                continue;
            if (!child->IsKindOf(Field::ClassName) || child->Name().empty()) {
                PDF_TRY(BindItemsPass(*child));
                continue;
            }
            TNodeList items;
            PDF_TRY(ResolveBindItems(static_cast<Field&>(*child), items));
            if (items.IsEmpty())
                continue;
            PDF_TRY(static_cast<Field&>(*child).SetBindItemsNodes(items));
            for (const auto& item : items) {
                PDF_TRY(used.Insert(static_cast<Node*>(item.Ptr())));
                for (const auto& inner : item->Nodes())
                    PDF_TRY(used.Insert(static_cast<Node*>(inner.Ptr())));
            }
            // Keeps the second round from binding the field by name, and SavedStatePass from
            // giving it a saved state.
            PDF_TRY(bound.Insert(child));
        }
        return TPdfError::None;
    }

    // Leaves the list empty, without an error, for a field that has no bindItems or whose widget
    // is neither a choice list nor a check button.
    TPdfError ResolveBindItems(Field& field, TNodeList& items)
    {
        const Node* ui = field.UiChild();
        const Tree* widget = ui ? ui->OneOfChild() : nullptr;
        const Node* bindItems = field.FindChildOfKind(form::BindItems::ClassName);
        if (!bindItems || !widget ||
            !(widget->IsKindOf(form::ChoiceList::ClassName) || widget->IsKindOf(form::CheckButton::ClassName)))
            return TPdfError::None;
        CPdfAsciiStringBuffer ref;
        PDF_TRY(bindItems->GetAttribute("ref", ref));
        TNodeList found;
        // A reference that fails costs this field its items but does not stop the binding of the
        // rest.
        if (Failed(root.ResolveNodes(ref, found))) {
            PdfTrace("[XFA] A bindItems reference could not be resolved\n");
            return TPdfError::None;
        }
        for (const auto& node : found) {
            if (node && node->IsKindOf(DataValue::ClassName))
                PDF_TRY(items.Add(PdfRetain(node.Ptr())));
        }
        return TPdfError::None;
    }

    /// Containers that found no data take the state of the same path in the saved form.
    TPdfError SavedStatePass()
    {
        form::adobe::AdobeForm* saved = root.AdobeForm();
        if (!saved)
            return TPdfError::None;
        TNodes savedNodes;
        PDF_TRY(BreadthFirst(*saved, savedNodes));
        CPdfMap<CPdfAsciiStringBuffer, Node*> byExpression;
        CPdfAsciiStringBuffer expression;
        for (Node* node : savedNodes) {
            PDF_TRY(node->GetSomExpression(expression));
            // Turns a saved path into the path of the same node in the live form by swapping the
            // first "adobeForm", nine characters long, for "form": x.adobeForm.y becomes x.form.y.
            const size_t at = expression.View().find("adobeForm");
            if (at == std::string_view::npos)
                continue;
            CPdfAsciiStringBuffer key;
            PDF_TRY(key.Set(expression.View().substr(0, at)));
            PDF_TRY(key.Append("form"));
            PDF_TRY(key.Append(expression.View().substr(at + 9)));
            Node** slot = nullptr;
            PDF_TRY(byExpression.FindOrAdd(std::move(key), slot));
            // A slot that is still null is new. When two saved nodes have the same path, the first
            // in breadth-first order is kept.
            if (!*slot)
                *slot = node;
        }
        // Relies on bound being complete, so this pass must follow all those that bind data.
        for (Node* node : containers) {
            if (bound.Contains(node) || !(node->IsKindOf(Field::ClassName) || node->IsKindOf(ExclGroup::ClassName)))
                continue;
            PDF_TRY(node->GetSomExpression(expression));
            Node** match = byExpression.Find(expression.View());
            // The casts below take the saved node to be of the same class as the live one; equal
            // class names ensure that.
            if (!match || (*match)->GetClassName() != node->GetClassName())
                continue;
            if (node->IsKindOf(Field::ClassName))
                PDF_TRY(static_cast<Field&>(*node).SetSavedState(static_cast<Field&>(**match)));
            else
                static_cast<ExclGroup&>(*node).SetSavedState(static_cast<ExclGroup&>(**match));
        }
        return TPdfError::None;
    }
};

TPdfError XfaBinder::Run(TBinding binding)
{
    data::DataModel* datasets = m_root.Datasets();
    // Without datasets the run ends here with success, and the AcroForm fields are not mapped
    // either.
    if (!datasets)
        return TPdfError::None;
    Tree* dataRoot = datasets->ResolveNode("#dataGroup");
    if (!dataRoot || !m_root.Form())
        return TPdfError::Unexpected;
    TRun run{m_root, static_cast<Node&>(*dataRoot), *m_root.Form(), binding};
    // Walk must precede Unbind, which goes through the containers it collects.
    PDF_TRY(run.Walk());
    if (binding != TBinding::First)
        PDF_TRY(run.Unbind());
    // The sibling and nested passes need the subform links made here. The second round comes after
    // all the stricter matches, so data is shared only by containers that found none of their own.
    PDF_TRY(run.NamePass(true));
    PDF_TRY(run.SiblingGroupPass(true));
    TByNameFor<const Node*> nested;
    PDF_TRY(run.NestedValuePass(*m_root.Form(), nested));
    PDF_TRY(run.BindItemsPass(*m_root.Form()));
    PDF_TRY(run.NamePass(false));
    PDF_TRY(run.SiblingGroupPass(false));
    PDF_TRY(run.SavedStatePass());
    PDF_TRY(run.KeepSecrets());
    // Mapped last, when links, saved states and passwords are in place. Only AgainBesideEdits asks
    // for edited field values to be kept.
    return m_root.Event()->MapFormFields(binding == TBinding::AgainBesideEdits ? event::TEdits::Kept
                                                                               : event::TEdits::Replaced);
}

}  // namespace xfa
