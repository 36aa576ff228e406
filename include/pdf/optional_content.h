#pragma once

#include "pdf/signal.h"
#include "pdf/values.h"

#include <set>

class CPdfOCGTree;
class CPdfOptionalContent;
class CPdfOptionalContentObserver;

namespace PDF {

class Document;

/// How a layer starts out when the document is opened. Unchanged shows it.
enum class OptionalContentState : std::int32_t { On, Off, Unchanged };

/// The layers of a document, from Document::OptionalContent.
///
/// Showing and hiding layers changes how pages are drawn, and not the document. Names, locks and initial states are
/// edits, which SaveChanges or the document's next PushState commits.
class PDF_API OptionalContent : public Object {
public:
    class Item;

    ~OptionalContent();
    void Dispose() noexcept;

    /// The root of the list that a user interface shows, or null when the document gives none. Pages imported with
    /// layers, and the undo and redo of that, give a new root.
    std::shared_ptr<Item> Items();

    std::set<ObjectId> GetHiddenGroups() const;

    /// Hides a layer that is shown, or shows it and hides those that it excludes. A lock does not prevent it.
    /// An item that is not enabled stays as it is.
    void Toggle(const std::shared_ptr<Item>& item);

    /// Returns every layer to its initial state.
    void Reset();

    /// Pushes a state on the document if a layer was edited.
    void SaveChanges();

    /// Raised by Toggle and Reset, to whose caller a handler's exception is passed on.
    Signal<OptionalContent> VisibilityChanged;

    /// The library's side.
    OptionalContent(Document& document, CPdfOptionalContent& optionalContent);
    CPdfOptionalContent& PdfOptionalContent() const;
    void Close() noexcept;

private:
    Document& mDocument;
    std::shared_ptr<CPdfOptionalContent> m_pOptionalContent;
    std::unique_ptr<CPdfOptionalContentObserver> m_pObserver;
    std::shared_ptr<CPdfOCGTree> m_pOrder;  ///< What the root was made from.
    std::shared_ptr<Item> mRoot;
    std::vector<std::shared_ptr<Item>> mFormerRoots;
};

/// An entry in the list of layers: a layer, or a label over further entries. A layer may be listed more than once.
///
/// An item does not keep its document open. Once that is closed or released, only Id and the children remain, and the
/// other members throw AccessDenied.
class PDF_API OptionalContent::Item : public Object {
public:
    using Iterator = std::vector<std::shared_ptr<Item>>::const_iterator;

    ~Item();
    void Dispose() noexcept { m_pNode.reset(); }

    /// The layer's object; not valid for a label.
    ObjectId Id() const;

    /// Renaming a label throws Unexpected.
    std::u16string Name() const;
    void SetName(std::u16string_view name);

    /// Whether the layer is shown, and whether it can be toggled. Both are false for a label.
    bool IsTurnedOn() const;
    bool IsEnabled() const;

    /// Whether the user should be kept from toggling it. Locking a label throws InvalidArgument.
    bool IsLocked() const;
    void SetIsLocked(bool isLocked);

    /// Setting it leaves the layer shown or hidden as it is. That throws InvalidArgument for Unchanged and for a label,
    /// and NotImplemented unless the document's layers start out shown by default.
    OptionalContentState InitialState() const;
    void SetInitialState(OptionalContentState state);

    /// The entries under this one.
    Iterator begin() const { return mKids.begin(); }
    Iterator end() const { return mKids.end(); }

    /// "Name", "IsLocked" and "InitialState" from their setters and from undo and redo, which drop a handler's
    /// exception; "IsTurnedOn", on every item, from Toggle and Reset.
    Signal<Item, PropertyChangedEventArgs> PropertyChanged;

    /// The library's side.
    Item(OptionalContent& container, CPdfOCGTree& node);
    void Close() noexcept;

private:
    CPdfOptionalContent& PdfOptionalContent() const;

    OptionalContent* mContainer;
    std::shared_ptr<CPdfOCGTree> m_pNode;
    std::vector<std::shared_ptr<Item>> mKids;
    Signal<OptionalContent>::Identifier mVisibilityHandler = 0;
};

}  // namespace PDF
