#pragma once

#include "core/containers/map.h"
#include "core/objects/object.h"
#include "core/objects/serializable.h"

class CPdfCatalog;

/// Edits the name trees under the catalog's "Names", one for each category (such as "EmbeddedFiles"), whose keys are
/// text. Changes wait for the next push; until then reads do not see them. The push puts each name in its place in
/// the tree, writing only the nodes on its way there, where the tree is sound; it rewrites any other tree as one leaf,
/// which is sound from then on. Any thread may use it.
class CPdfNameDictionary final : public CPdfSerializable {
public:
    /// Ordered by the UTF-16 units of the names.
    using TItems = CPdfMap<CPdfStringBuffer, CPdfObjectPtr>;

    /// Hears what a push, an undo or a redo has changed, on the thread that makes it.
    class IObserver {
    public:
        virtual void OnItemInserted(std::string_view category, std::u16string_view name) = 0;
        virtual void OnItemRemoved(std::string_view category, std::u16string_view name) = 0;
        virtual void OnItemModified(std::string_view category, std::u16string_view name) = 0;

    protected:
        ~IObserver() = default;
    };

    CPdfNameDictionary(IPdfSyncLock* lock, CPdfCatalog& catalog);

    /// Copies of the stored values; LoadItem also finds a change that waits for the commit, and LoadItems too with
    /// `withChanges`. NotFound for an absent category or name, InvalidArgument for a tree that is none, Corrupted for a
    /// key without a value. Of entries with one name, LoadItems keeps the last.
    TPdfError LoadItems(std::string_view category, TItems& items, bool withChanges = false) const;
    TPdfError LoadItem(std::string_view category, std::u16string_view name, CPdfObjectPtr& value) const;

    /// The value is shared, not copied. These two record nothing when they fail.
    TPdfError SetItem(std::string_view category, std::u16string_view name, CPdfObject& value);
    TPdfError RemoveItem(std::string_view category, std::u16string_view name);

    /// Pushes a state when there are changes.
    TPdfError CommitModifications();

    /// The observer is not owned.
    TPdfError AddObserver(IObserver& observer);
    void RemoveObserver(IObserver& observer);

    std::string_view PrivateDataName() const override { return "__Names"; }
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;
    TPdfError NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection direction) override;

private:
    using TNotification = void (IObserver::*)(std::string_view, std::u16string_view);

    struct TChange {
        enum class TKind { Removed, Inserted, Modified } kind;
        CPdfObjectPtr value;
    };
    using CModifications = CPdfMap<CPdfStringBuffer, TChange>;

    ~CPdfNameDictionary() override;

    template <typename Reader>
    TPdfError ReadTree(std::string_view category, Reader read) const;
    TPdfError Record(std::string_view category, std::u16string_view name, TChange change);
    TPdfError IsSound(std::string_view category, bool& result);
    TPdfError Contains(std::string_view category, std::u16string_view name, bool& result);
    TPdfError RewriteCategory(CPdfDocumentBase& document, std::string_view category, const CModifications& changes);
    TPdfError SerializeCategory(CPdfDocumentBase& document, std::string_view category, const CModifications& changes,
                                CPdfDictionary& record);
    TPdfError WriteRoot(CPdfDocumentBase& document, std::string_view category, const CPdfDictionary& root);
    TPdfError Notify(std::string_view category, const CPdfObject* names, TNotification notification);
    IObserver* NextObserver(IObserver* previous) const;

    const CPdfAutoReleasePtr<CPdfCatalog> m_catalog;

    /// Null when the catalog has no such dictionary; the identifier also when it holds it directly.
    CPdfDictionaryPtr m_names;
    CPdfObjectIdentifier m_namesId;
    CPdfSet<IObserver*> m_observers;
    CPdfMap<CPdfAsciiStringBuffer, CModifications> m_modifications;

    /// The categories whose trees have been found sound, or were written sound. Undoing a change keeps a tree
    /// sound, unless the change was what made it so.
    CPdfSet<CPdfAsciiStringBuffer> m_soundCategories;
    CPdfSet<CPdfAsciiStringBuffer> m_rewrittenCategories;
};
