/*
 * Presents a document's optional content as a tree of items that can be renamed, locked, shown and
 * hidden. OptionalContent builds the tree on demand from the engine's order, and its items reach
 * the engine through their container. Setters raise their events themselves, while an observer
 * raises them for changes that the engine reports. Closing the container cuts off the items handed
 * out, those of earlier trees included.
 */
#include "pdf/optional_content.h"

#include "api/bridge.h"
#include "content/optional/optional_content.h"
#include "pdf/document.h"

/// Turns what undo and redo report into the events of the items.
class CPdfOptionalContentObserver final : public CPdfOptionalContent::IObserver {
public:
    explicit CPdfOptionalContentObserver(std::weak_ptr<PDF::OptionalContent> content) : m_content(std::move(content)) {}

    void OnOCGroupChanged(CPdfObjectIdentifier id) override
    {
        ForEachItem([id](TItem& item) {
            // The walk goes on after a match, so each item that stands for this group raises the
            // event.
            if (item.Id() == PDF::FromEngine(id))
                item.PropertyChanged.Raise(item, {"Name"});
        });
    }

    void OnConfigurationChanged() override
    {
        ForEachItem([](TItem& item) {
            // The notification does not say what changed, so both properties are raised for each
            // item. Each has its own guard, so a handler that throws on IsLocked does not hold
            // back InitialState.
            for (const char* property : {"IsLocked", "InitialState"})
                PdfIgnore(PDF::Guarded([&] { item.PropertyChanged.Raise(item, {property}); }));
        });
    }

private:
    using TItem = PDF::OptionalContent::Item;
    using TVisit = std::function<void(TItem&)>;

    /// A handler may dispose of the content, and of this observer with it.
    void ForEachItem(const TVisit& visit) const
    {
        // Shares ownership of the document until the walk is over, even if a handler drops the
        // last other pointer to it.
        const auto content = m_content.lock();
        PdfIgnore(PDF::Guarded([&] {
            // Items() rebuilds the tree if the order has changed, so the walk covers the current
            // items and not those of former trees.
            if (const auto root = content ? content->Items() : nullptr)
                VisitDescendants(*root, visit);
        }));
    }

    static void VisitDescendants(const TItem& parent, const TVisit& visit)
    {
        for (const auto& item : parent) {
            // Guarded item by item, so an exception from one handler does not stop the rest of the
            // walk. The root itself is not visited, only what lies below it.
            PdfIgnore(PDF::Guarded([&] { visit(*item); }));
            VisitDescendants(*item, visit);
        }
    }

    std::weak_ptr<PDF::OptionalContent> m_content;
};

namespace PDF {

// The observer receives an aliasing pointer: it points to this object but shares ownership of the
// document. Kept as a weak pointer, it expires with the document and does not prolong its life.
OptionalContent::OptionalContent(Document& document, CPdfOptionalContent& optionalContent)
    : mDocument(document),
      m_pOptionalContent(Hold(optionalContent)),
      m_pObserver(std::make_unique<CPdfOptionalContentObserver>(
          std::shared_ptr<OptionalContent>(document.shared_from_this(), this)))
{
    Check(optionalContent.AddObserver(*m_pObserver));
}

OptionalContent::~OptionalContent()
{
    // Applications may still hold items, so these must disconnect while VisibilityChanged exists.
    Close();
    Dispose();
}

void OptionalContent::Close() noexcept
{
    if (mRoot)
        mRoot->Close();
    for (const auto& root : mFormerRoots)
        root->Close();
}

void OptionalContent::Dispose() noexcept
{
    // Unregistered before it is destroyed, as the engine was given a reference to it. A second
    // call finds the pointer null and skips this.
    if (m_pOptionalContent)
        m_pOptionalContent->RemoveObserver(*m_pObserver);
    m_pObserver.reset();
    m_pOptionalContent.reset();
    m_pOrder.reset();
}

CPdfOptionalContent& OptionalContent::PdfOptionalContent() const
{
    return Alive(m_pOptionalContent);
}

std::shared_ptr<OptionalContent::Item> OptionalContent::Items()
{
    const CPdfOCGTreePtr order = PdfOptionalContent().GetOrder();
    // The address of the order decides whether the tree is still current. Keeping hold of that
    // order in m_pOrder prevents a later one from reusing its address and passing for it. With no
    // order, both sides are null and so is mRoot.
    if (order.Ptr() == m_pOrder.get())
        return mRoot;
    // Items handed out before stay usable until the container closes.
    if (mRoot)
        mFormerRoots.push_back(std::move(mRoot));
    m_pOrder = order ? Hold(*order) : nullptr;
    mRoot = order ? std::make_shared<Item>(*this, *order) : nullptr;
    return mRoot;
}

std::set<ObjectId> OptionalContent::GetHiddenGroups() const
{
    CPdfOptionalContent::TIds hidden;
    Check(PdfOptionalContent().GetHiddenGroups(hidden));
    std::set<ObjectId> ids;
    for (const CPdfObjectIdentifier id : hidden)
        ids.insert(FromEngine(id));
    return ids;
}

void OptionalContent::Toggle(const std::shared_ptr<Item>& item)
{
    Check(PdfOptionalContent().Toggle(ToEngine(Required(item).Id())));
    // Every open item listens to this and raises its own IsTurnedOn, not just the one that was
    // toggled.
    VisibilityChanged.Raise(*this);
}

void OptionalContent::Reset()
{
    Check(PdfOptionalContent().Reset());
    VisibilityChanged.Raise(*this);
}

void OptionalContent::SaveChanges()
{
    // An unmodified configuration pushes no state onto the document.
    if (PdfOptionalContent().IsModified())
        mDocument.PushState();
}

OptionalContent::Item::Item(OptionalContent& container, CPdfOCGTree& node) : mContainer(&container), m_pNode(Hold(node))
{
    // Builds the whole subtree at once, since each kid makes its own kids in the same way.
    for (const CPdfOCGTreePtr& child : node.Children())
        mKids.push_back(std::make_shared<Item>(container, *child));
    // The handler captures a raw this, so it must be disconnected before the item goes; the
    // destructor does so through Close.
    mVisibilityHandler = container.VisibilityChanged.Connect(
        [this](OptionalContent&, EventArgs&) { PropertyChanged.Raise(*this, {"IsTurnedOn"}); });
}

OptionalContent::Item::~Item()
{
    Close();
}

void OptionalContent::Item::Close() noexcept
{
    if (!mContainer)
        return;
    // Cleared along with the disconnect, so a later Close, such as the one from the destructor,
    // returns early and does not touch a container that may be gone.
    std::exchange(mContainer, nullptr)->VisibilityChanged.Disconnect(mVisibilityHandler);
    for (const auto& kid : mKids)
        kid->Close();
}

CPdfOptionalContent& OptionalContent::Item::PdfOptionalContent() const
{
    if (!mContainer)
        throw Error(ErrorCode::AccessDenied);
    return mContainer->PdfOptionalContent();
}

ObjectId OptionalContent::Item::Id() const
{
    return FromEngine(Alive(m_pNode).Id());
}

std::u16string OptionalContent::Item::Name() const
{
    // Fetched before the id is tested, so a closed item throws even where the name would come from
    // its node.
    const CPdfOptionalContent& content = PdfOptionalContent();
    if (!Id().IsValid())
        return std::u16string(m_pNode->Name());
    CPdfOptionalContentGroupPtr group;
    Check(content.GetGroup(ToEngine(Id()), group));
    return std::u16string(group->Name());
}

void OptionalContent::Item::SetName(std::u16string_view name)
{
    const CPdfOptionalContent& content = PdfOptionalContent();
    // Without a valid id there is no group to rename; the name shown comes from the tree node.
    if (!Id().IsValid())
        throw Error(ErrorCode::Unexpected);
    CPdfOptionalContentGroupPtr group;
    Check(content.GetGroup(ToEngine(Id()), group));
    Check(group->SetName(name));
    PropertyChanged.Raise(*this, {"Name"});
}

bool OptionalContent::Item::IsTurnedOn() const
{
    // An item without a valid id counts as turned off, whatever the engine answers for it.
    return PdfOptionalContent().IsVisibleGroup(ToEngine(Id())) && Id().IsValid();
}

bool OptionalContent::Item::IsEnabled() const
{
    return PdfOptionalContent().IsEnabled(ToEngine(Id()));
}

bool OptionalContent::Item::IsLocked() const
{
    return PdfOptionalContent().IsLocked(ToEngine(Id()));
}

void OptionalContent::Item::SetIsLocked(bool isLocked)
{
    // Setting the present value changes nothing and raises no event.
    if (isLocked == IsLocked())
        return;
    Check(PdfOptionalContent().SetLocked(ToEngine(Id()), isLocked));
    PropertyChanged.Raise(*this, {"IsLocked"});
}

OptionalContentState OptionalContent::Item::InitialState() const
{
    // A plain cast, as in SetInitialState, so the two enumerations must keep the same values.
    return OptionalContentState(PdfOptionalContent().InitialState(ToEngine(Id())));
}

void OptionalContent::Item::SetInitialState(OptionalContentState state)
{
    Check(PdfOptionalContent().SetInitialState(ToEngine(Id()), CPdfOptionalContent::TState(state)));
    PropertyChanged.Raise(*this, {"InitialState"});
}

}  // namespace PDF
