/*
 * Mirrors the engine's outline as a tree of shared Item objects and announces changes to it. Edits
 * are sent to the engine; the mirror follows when the document raises its outline events, which
 * the constructor connects to Reload, Refresh, Remove, Insert and Move. These find their place by
 * a path of child indices, so the mirror must keep the same order as the engine's tree. Properties
 * such as text and color are not copied but read from the engine each time. Trees are built and
 * freed with loops, so depth does not use up the stack.
 */
#include "pdf/outline.h"

#include "api/background.h"
#include "api/bridge.h"
#include "document/document.h"
#include "navigation/outline/outline.h"
#include "pdf/actions.h"
#include "pdf/document.h"

#include <algorithm>

namespace PDF {

namespace {

using enum CollectionChangedAction;

// The pointer is borrowed, so the caller's shared_ptr must outlive the engine call. A null action
// is passed on as null.
CPdfAction* EngineAction(const std::shared_ptr<Action>& action)
{
    return action ? &action->PdfAction() : nullptr;
}

uint32_t StyleFlags(bool bold, bool italic)
{
    return (bold ? CPdfOutlineItem::kBold : 0) | (italic ? CPdfOutlineItem::kItalic : 0);
}

/// Set while an item wraps its subtree, so that the items made for it wrap nothing of their own.
thread_local bool tIsWrapping = false;

// Makes one level of items. Whether they also wrap what lies below them depends on tIsWrapping:
// from BuildTree each new item wraps its whole subtree, while from the constructor of Item it
// wraps nothing.
Outline::Items WrapChildren(const std::weak_ptr<Outline>& outline, const CPdfOutlineContainer& parent)
{
    Outline::Items items;
    items.reserve(parent.ChildCount());
    for (const CPdfOutlineItemPtr& child : parent.Children())
        items.push_back(std::make_shared<Outline::Item>(outline, *child));
    return items;
}

// The checked access comes first, so a bad index throws before the list changes. A negative index
// becomes a huge unsigned number and is refused too.
std::shared_ptr<Outline::Item> TakeOut(Outline::Items& items, std::int32_t index)
{
    std::shared_ptr<Outline::Item> item = std::move(items.at(size_t(index)));
    items.erase(items.begin() + index);
    return item;
}

// An index equal to the size appends: a list of 3 accepts 0 to 3 and refuses 4. A value of -1
// turns into a huge number in the cast and is refused.
void PutIn(Outline::Items& items, std::int32_t index, const std::shared_ptr<Outline::Item>& item)
{
    if (size_t(index) > items.size())
        throw std::out_of_range("no such place in the outline");
    items.insert(items.begin() + index, item);
}

/// Frees a tree of items one after the other rather than by recursion, since it may be as deep as its file makes it.
/// An item that someone else holds keeps its children.
template <typename ChildrenOf>
void ReleaseTree(Outline::Items items, ChildrenOf childrenOf)
{
    while (!items.empty()) {
        std::shared_ptr<Outline::Item> last = std::move(items.back());
        items.pop_back();
        // The item has left the list by now, so a count of 1 means that nobody else holds it. Its
        // children move to the work list before it dies. With A over B over C, A goes first with
        // an empty list, then B, then C, and no destructor reaches down a level.
        if (last.use_count() == 1) {
            Outline::Items& children = childrenOf(*last);
            std::ranges::move(children, std::back_inserter(items));
            children.clear();
        }
    }
}

/// A handler that throws must not leave a move or a reload half done.
template <typename Node>
void Announce(Node& node, Outline::ChangedEventArgs change)
{
    PdfIgnore(Guarded([&] { node.CollectionChanged.Raise(node, change); }));
}

}  // namespace

// mSelf is made from a pointer that shares the document's ownership, so the document must already
// be held by a shared_ptr. The tree is built before the events are connected, so that their paths
// find a complete mirror.
Outline::Outline(PDF::Document& document)
    : mDocument(document), mSelf(std::shared_ptr<Outline>(document.shared_from_this(), this))
{
    CPdfOutline* const engine = document.PdfDocument().Outline();
    if (!engine)
        throw Error(ErrorCode::AccessDenied);
    m_pOutline = Hold(*engine);
    BuildTree();
    mConnections = {
        document.OutlineReloaded.Connect([this](auto&, auto&) { Reload(); }),
        document.OutlineItemChanged.Connect([this](auto&, auto& args) { Refresh(args.IndexPath); }),
        document.OutlineItemDeleted.Connect([this](auto&, auto& args) { Remove(args.IndexPath); }),
        document.OutlineItemInserted.Connect([this](auto&, auto& args) { Insert(args.IndexPath, nullptr); }),
        document.OutlineItemMoved.Connect([this](auto&, auto& args) { Move(args.Source, args.Destination); }),
    };
}

Outline::~Outline()
{
    ReleaseTree(std::move(mChildren), [](Item& item) -> Items& { return item.mChildren; });
}

void Outline::Close() noexcept
{
    // The names are bound by position and must keep the order in which the constructor fills
    // mConnections, or an event would be given the connection of another.
    const auto [reloaded, changed, deleted, inserted, moved] = mConnections;
    mDocument.OutlineReloaded.Disconnect(reloaded);
    mDocument.OutlineItemChanged.Disconnect(changed);
    mDocument.OutlineItemDeleted.Disconnect(deleted);
    mDocument.OutlineItemInserted.Disconnect(inserted);
    mDocument.OutlineItemMoved.Disconnect(moved);
}

// The events are disconnected first because Insert and Reload need the engine outline that is
// released next. Calls that go through Alive fail afterwards.
void Outline::Dispose() noexcept
{
    Close();
    m_pOutline.reset();
}

std::shared_ptr<Document> Outline::Document() const
{
    return mDocument.shared_from_this();
}

std::int32_t Outline::ChildCount() const
{
    return std::int32_t(Alive(m_pOutline).ChildCount());
}

bool Outline::IsModified() const
{
    return Alive(m_pOutline).IsModified();
}

// The null parent places the item at the top level. The mirror is not touched here; its item is
// made when OutlineItemInserted arrives.
void Outline::InsertItem(std::int32_t index, std::u16string_view text, const std::shared_ptr<Action>& action, bool bold,
                         bool italic, std::uint32_t color)
{
    Check(Alive(m_pOutline)
              .InsertItem(nullptr, size_t(index), text, EngineAction(action), StyleFlags(bold, italic), color));
}

void Outline::SelectItem(const std::shared_ptr<Item>& item)
{
    Check(Alive(m_pOutline).SelectItem(Alive(Required(item).m_pItem)));
}

void Outline::DeleteSelectedItems()
{
    Check(Alive(m_pOutline).DeleteSelectedItems());
}

void Outline::MoveSelectedItems(const std::shared_ptr<Item>& parent, std::int32_t index)
{
    Check(Alive(m_pOutline).MoveSelectedItems(parent ? &Alive(parent->m_pItem) : nullptr, size_t(index)));
}

void Outline::RevertChanges()
{
    Check(Alive(m_pOutline).RevertChanges());
}

/// Calls the function with the outline or the item that has the path's item in its list, and the index there.
template <typename Function>
void Outline::WithParentOf(IndexPath path, Function function)
{
    // An empty path would mean the outline itself, which lies in no list. For the path 2, 0, 1 the
    // walk takes top-level item 2, then its child 0, and calls the function with that child and 1.
    // For the path 4 it passes the outline and 4.
    if (path.empty())
        throw Error(ErrorCode::InvalidArgument);
    std::shared_ptr<Item> parent;
    for (const std::int32_t index : path.first(path.size() - 1))
        parent = (parent ? parent->mChildren : mChildren).at(size_t(index));
    if (parent)
        function(*parent, path.back());
    else
        function(*this, path.back());
}

void Outline::BuildTree()
{
    mChildren = WrapChildren(mSelf, Alive(m_pOutline).Root());
    Announce(*this, {Add, mChildren, 0});
}

void Outline::Reload()
{
    // The exchange empties the list before anything is freed or announced, so handlers of the
    // first change see no items. BuildTree then announces the new ones as one addition.
    ReleaseTree(std::exchange(mChildren, {}), [](Item& item) -> Items& { return item.mChildren; });
    Announce(*this, {});
    BuildTree();
}

// Only the event is raised; there is nothing to update, since the item reads its properties from
// the engine.
void Outline::Refresh(IndexPath path)
{
    WithParentOf(path, [](auto& parent, std::int32_t index) {
        Notify(std::weak_ptr(parent.mChildren.at(size_t(index))), &Item::PropertyChanged);
    });
}

/// Without an item, one is made for what the engine has at the path.
void Outline::Insert(IndexPath path, std::shared_ptr<Item> item)
{
    if (!item) {
        const CPdfOutlineContainer* container = &Alive(m_pOutline).Root();
        CPdfOutlineItemPtr inserted;
        // Each step goes one level down, so after the last index the variable holds the item
        // itself. The engine must therefore already have it in place. With an empty path nothing
        // is found, and Alive throws below.
        for (const std::int32_t index : path) {
            Check(container->GetChild(size_t(index), inserted));
            container = inserted;
        }
        item = std::make_shared<Item>(mSelf, Alive(inserted));
    }
    WithParentOf(path, [&](auto& parent, std::int32_t index) {
        PutIn(parent.mChildren, index, item);
        Announce(parent, {Add, {item}, index});
    });
}

// The new index is -1 because the item has no place any more; the old one comes last. Returning
// the item lets Move put the same object back elsewhere.
std::shared_ptr<Outline::Item> Outline::Remove(IndexPath path)
{
    std::shared_ptr<Item> item;
    WithParentOf(path, [&](auto& parent, std::int32_t index) {
        item = TakeOut(parent.mChildren, index);
        Announce(parent, {CollectionChangedAction::Remove, {item}, -1, index});
    });
    return item;
}

void Outline::Move(IndexPath source, IndexPath destination)
{
    // The parent stays the same if the paths are equally long and differ at most in the last
    // index: 0, 2 to 0, 5 keeps it, 0, 2 to 1, 2 does not. The test for an empty source guards the
    // step back from its end.
    const bool keepsParent = !source.empty() && source.size() == destination.size() &&
                             std::equal(source.begin(), source.end() - 1, destination.begin());
    // The item is removed before the destination is walked, so that path counts without it. Moving
    // item 0 to 1, 0 puts it under the item that was number 2 before. Handlers see a removal and
    // an addition.
    if (!keepsParent)
        return Insert(destination, Remove(source));
    WithParentOf(source, [&](auto& parent, std::int32_t index) {
        const std::shared_ptr<Item> item = TakeOut(parent.mChildren, index);
        // This index also counts after the removal: in A, B, C, moving 0 to 2 gives B, C, A.
        PutIn(parent.mChildren, destination.back(), item);
        Announce(parent, {CollectionChangedAction::Move, {item}, destination.back(), index});
    });
}

/// The subtree is wrapped level by level rather than by recursion, since it may be as deep as its file makes it.
Outline::Item::Item(std::weak_ptr<PDF::Outline> outline, CPdfOutlineItem& item)
    : mOutline(std::move(outline)), m_pItem(Hold(item))
{
    if (tIsWrapping)
        return;
    tIsWrapping = true;
    try {
        // The raw pointers stay valid because each child is owned by its parent's list, which is
        // filled before the child is queued. The reference taken from the back survives the pop
        // since it refers to the item, not to the slot.
        std::vector<Item*> pending{this};
        while (!pending.empty()) {
            Item& next = *pending.back();
            pending.pop_back();
            next.mChildren = WrapChildren(mOutline, *next.m_pItem);
            for (const std::shared_ptr<Item>& child : next.mChildren)
                pending.push_back(child.get());
        }
    } catch (...) {
        // If the flag stayed set, later items made on this thread would be left without children.
        tIsWrapping = false;
        throw;
    }
    tIsWrapping = false;
}

std::u16string Outline::Item::Text() const
{
    return std::u16string(Alive(m_pItem).Title());
}

void Outline::Item::SetText(std::u16string_view text)
{
    Check(Alive(m_pItem).SetTitle(text));
}

bool Outline::Item::Bold() const
{
    return Alive(m_pItem).IsBold();
}

void Outline::Item::SetBold(bool bold)
{
    Check(Alive(m_pItem).SetBold(bold));
}

bool Outline::Item::Italic() const
{
    return Alive(m_pItem).IsItalic();
}

void Outline::Item::SetItalic(bool italic)
{
    Check(Alive(m_pItem).SetItalic(italic));
}

std::uint32_t Outline::Item::Color() const
{
    return Alive(m_pItem).RGB();
}

void Outline::Item::SetColor(std::uint32_t color)
{
    Check(Alive(m_pItem).SetRGB(color));
}

std::shared_ptr<Action> Outline::Item::Action() const
{
    CPdfAction* const action = Alive(m_pItem).Action();
    if (!action)
        return nullptr;
    // Outside the try block, so an outline that is gone still throws. Only an action that cannot
    // be wrapped is reported as none.
    const auto outline = Outline();
    CPdfDocument& document = Alive(outline).mDocument.PdfDocument();
    try {
        return PDF::Action::Create(&document, action);
    } catch (const Error&) {
        return nullptr;
    }
}

void Outline::Item::SetAction(const std::shared_ptr<PDF::Action>& action)
{
    Check(Alive(m_pItem).SetAction(EngineAction(action)));
}

// The composite action is created in the outline's document, so the outline must still exist,
// except for a null sequence, which just passes a null action.
void Outline::Item::SetActionSequence(const std::shared_ptr<ActionSequence>& sequence)
{
    SetAction(sequence ? sequence->CreateCompositeAction(Alive(Outline()).Document()) : nullptr);
}

Task<> Outline::Item::Click()
{
    // The callback and the task share the state, so it lives as long as either needs it. If the
    // click cannot be started, Check throws and no task is returned.
    const auto state = std::make_shared<TaskState>();
    Check(Alive(m_pItem).Click([state](TPdfError result) { CompleteTask(*state, result); }));
    return Task<>(state);
}

bool Outline::Item::IsExpanded() const
{
    return Alive(m_pItem).IsExpanded();
}

// The engine is asked, not the mirror, and an item without a parent throws NotFound.
std::int32_t Outline::Item::IndexInParent() const
{
    const CPdfOutlineContainer* const parent = Alive(m_pItem).Parent();
    size_t index = 0;
    Check(parent ? parent->FindChild(*m_pItem, index) : TPdfError::NotFound);
    return std::int32_t(index);
}

std::int32_t Outline::Item::ChildCount() const
{
    return std::int32_t(Alive(m_pItem).ChildCount());
}

void Outline::Item::InsertChild(std::int32_t index, std::u16string_view text,
                                const std::shared_ptr<PDF::Action>& action, bool bold, bool italic, std::uint32_t color)
{
    // Two checks are needed: the outline object must still exist, and it must not have been
    // disposed. As with Outline::InsertItem, the mirror follows through the event.
    const auto outline = Outline();
    CPdfOutline& engine = Alive(Alive(outline).m_pOutline);
    Check(
        engine.InsertItem(&Alive(m_pItem), size_t(index), text, EngineAction(action), StyleFlags(bold, italic), color));
}

}  // namespace PDF
