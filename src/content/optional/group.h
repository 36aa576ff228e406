#pragma once

#include "content/optional/intents.h"
#include "core/environment/lock.h"

class CPdfOptionalContentGroup;
using CPdfOptionalContentGroupPtr = CPdfAutoReleasePtr<CPdfOptionalContentGroup>;
using CPdfOptionalContentGroupMap = CPdfMap<CPdfObjectIdentifier, CPdfOptionalContentGroupPtr>;

/// A layer: content that is shown or hidden as a whole. Whether it is hidden is the configuration's business.
/// Undo and redo replace the object, so hold on to its identifier instead.
class CPdfOptionalContentGroup final : public CPdfRefObjectBase {
public:
    class IObserver {
    public:
        /// The name is about to change. Called under the document's object lock; a failure leaves the name as it was
        /// and reaches the caller of SetName.
        virtual TPdfError OnGroupChanged(CPdfOptionalContentGroup& group) = 0;

    protected:
        ~IObserver() = default;
    };

    /// Fails unless the object is a dictionary of type OCG whose Name is a string.
    static TPdfError Create(CPdfDocumentBase& document, CPdfObjectIdentifier id, CPdfOptionalContentGroupPtr& result);
    CPdfOptionalContentGroup(CPdfObjectIdentifier id, IPdfSyncLock* objectLock);

    CPdfObjectIdentifier Id() const { return m_id; }
    const CPdfOptionalContentIntents& Intents() const { return m_intents; }

    /// Valid until the name is changed.
    std::u16string_view Name() const;

    /// Does nothing when that is the name already.
    TPdfError SetName(std::u16string_view name);

    /// Observers are not owned.
    TPdfError AddObserver(IObserver& observer);
    void RemoveObserver(IObserver& observer);

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver);

    const CPdfObjectIdentifier m_id;

    /// The document's: a lock of the group's own would be taken before that one by a rename, and after it by a push.
    const CPdfAutoReleasePtr<IPdfSyncLock> m_lock;
    CPdfOptionalContentIntents m_intents;
    CPdfStringBuffer m_name;
    CPdfSet<IObserver*> m_observers;
};
