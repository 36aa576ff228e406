#pragma once

#include "pdf/signal.h"
#include "pdf/task.h"

#include <array>
#include <span>

class CPdfOutline;
class CPdfOutlineItem;

namespace PDF {

class Action;
class ActionSequence;
class Document;

/// A document's bookmarks, as a tree that a user interface can bind to.
///
/// The lists of items follow an edit when it is pushed, undone or redone, and the events are raised then, on that
/// thread; a handler's exception is dropped. Between two pushes the outline takes either changes to the properties of
/// items, or one insertion, deletion or move; whatever more throws Unsupported. Colours are 0xRRGGBB.
class PDF_API Outline : public Object {
public:
    class Item;
    using Items = std::vector<std::shared_ptr<Item>>;
    using ChangedEventArgs = CollectionChangedEventArgs<std::shared_ptr<Item>>;

    ~Outline();
    void Dispose() noexcept;

    std::shared_ptr<PDF::Document> Document() const;

    /// The top-level items. The count includes an edit that is not pushed yet; the list does not.
    Items::const_iterator begin() const { return mChildren.begin(); }
    Items::const_iterator end() const { return mChildren.end(); }
    std::int32_t ChildCount() const;

    /// Whether an edit waits for the next push.
    bool IsModified() const;

    /// Adds a top-level item; the action may be empty. Throws InvalidArgument for an index beyond the count.
    void InsertItem(std::int32_t index, std::u16string_view text, const std::shared_ptr<Action>& action, bool bold,
                    bool italic, std::uint32_t color);

    /// Adds the item, with its descendants, to those that the next deletion or move takes.
    /// Throws NotFound for one that is not in the tree.
    void SelectItem(const std::shared_ptr<Item>& item);
    void DeleteSelectedItems();

    /// Puts them before the child of `parent`, or without one the top-level item, that is now at the index.
    /// Throws InvalidArgument for a parent that is one of them or lies below one.
    void MoveSelectedItems(const std::shared_ptr<Item>& parent, std::int32_t index);

    /// Takes back the changes to properties that are not pushed yet, and empties the selection.
    void RevertChanges();

    /// The top-level list has changed. A move to another parent is a Remove there and an Add here, of the same item;
    /// a reload is a Reset and an Add of new items.
    Signal<Outline, ChangedEventArgs> CollectionChanged;

    /// The library's side. After Close the lists no longer follow the document.
    explicit Outline(PDF::Document& document);
    void Close() noexcept;

private:
    using IndexPath = std::span<const std::int32_t>;

    template <typename Function>
    void WithParentOf(IndexPath path, Function function);
    void BuildTree();
    void Reload();
    void Refresh(IndexPath path);
    void Insert(IndexPath path, std::shared_ptr<Item> item);
    std::shared_ptr<Item> Remove(IndexPath path);
    void Move(IndexPath source, IndexPath destination);

    PDF::Document& mDocument;
    std::weak_ptr<Outline> mSelf;
    std::shared_ptr<CPdfOutline> m_pOutline;
    Items mChildren;
    std::array<std::uint64_t, 5> mConnections{};
};

/// A bookmark. It does not keep its document alive. Once it has left the tree it can still be read, but its setters
/// throw AccessDenied; undoing a deletion, and reloading, make new items.
class PDF_API Outline::Item : public Object {
public:
    void Dispose() noexcept { m_pItem.reset(); }

    /// Empty once the document is gone; the members that need it then throw Unexpected.
    std::shared_ptr<PDF::Outline> Outline() const { return mOutline.lock(); }

    /// The getters show a change at once, the event at the next push.
    std::u16string Text() const;
    void SetText(std::u16string_view text);
    bool Bold() const;
    void SetBold(bool bold);
    bool Italic() const;
    void SetItalic(bool italic);
    std::uint32_t Color() const;
    void SetColor(std::uint32_t color);

    /// What a click does; empty for nothing, and for an action that cannot be read.
    /// The setters throw NotImplemented for one that cannot be stored.
    std::shared_ptr<PDF::Action> Action() const;
    void SetAction(const std::shared_ptr<PDF::Action>& action);
    void SetActionSequence(const std::shared_ptr<ActionSequence>& sequence);

    /// Queues a click for the document's scripts, which then run the item's action: its JavaScript with the event name
    /// "Mouse Up", any other kind through Host::Exec. The task completes once the action has run, as a widget's click
    /// does. Throws AccessDenied while the interactive features are off.
    Task<> Click();

    /// Whether the document wants the children shown.
    bool IsExpanded() const;

    /// Throws NotFound for an item that has left the tree.
    std::int32_t IndexInParent() const;

    /// The children, as the outline has its top-level items.
    Items::const_iterator begin() const { return mChildren.begin(); }
    Items::const_iterator end() const { return mChildren.end(); }
    std::int32_t ChildCount() const;
    void InsertChild(std::int32_t index, std::u16string_view text, const std::shared_ptr<PDF::Action>& action,
                     bool bold, bool italic, std::uint32_t color);

    Signal<Item, PropertyChangedEventArgs> PropertyChanged;  ///< Always for all properties.
    Signal<Item, ChangedEventArgs> CollectionChanged;

    /// The library's side.
    Item(std::weak_ptr<PDF::Outline> outline, CPdfOutlineItem& item);

private:
    friend class PDF::Outline;

    std::weak_ptr<PDF::Outline> mOutline;
    std::shared_ptr<CPdfOutlineItem> m_pItem;
    Items mChildren;
};

}  // namespace PDF
