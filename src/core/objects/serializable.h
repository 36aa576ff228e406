#pragma once

#include "core/containers/map.h"
#include "core/environment/lock.h"
#include "core/objects/object_identifier.h"

#include <string_view>

class CPdfDictionary;
class CPdfDocumentBase;

/// A part of a document that lives as an object of its own (the page tree, the outline, the form). The revision writer
/// has it write itself back when a state is pushed, and read itself again after undo and redo.
///
/// A part with a private name has an `entry` of its own in each recovery state, for records of what changed.
/// For other parts, and for a state without private data, the entry is null.
class CPdfSerializable : public CPdfRefObjectBase {
public:
    enum class TDirection { Forward, Undo };

    virtual bool IsModified() const { return m_isModified; }
    void SetModified(bool isModified) { m_isModified = isModified; }

    /// Empty for a part that keeps no records.
    virtual std::string_view PrivateDataName() const { return {}; }

    /// Writes the pending changes into the document's objects, and their records into the entry.
    virtual TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) = 0;

    /// Whether the part can write again, at the next push, what it wrote for one that was refused. Only if every part
    /// that wrote can, are their versions taken back, with their bytes; OnWritesTakenBack then tells them.
    virtual bool CanWriteAgain() const { return false; }
    virtual void OnWritesTakenBack() {}

    /// Drops what was loaded and reads the part from the document again.
    virtual TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) = 0;

    /// Follows a push or a reload, with the document's lock free, so that the part can tell its observers.
    virtual TPdfError NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary* /*entry*/, TDirection)
    {
        return TPdfError::None;
    }

    // What the document tells its parts besides pushes and reloads, in the order in which they were registered.

    /// Before a save pushes the last changes. Identifiers added to `ids` limit the save to those objects.
    virtual TPdfError PrepareSave(CPdfSet<CPdfObjectIdentifier>& /*ids*/) { return TPdfError::None; }

    /// A save has ended; nothing was saved unless the result is success.
    virtual void OnSaveCompleted(TPdfError /*result*/) {}

    /// The document now reads the file that it saved, where a number that was in use may be free again.
    virtual void OnSwitchedToSavedFile() {}

    /// The object has been written again or removed.
    virtual void OnObjectReplaced(CPdfObjectIdentifier /*id*/) {}

    /// Modifications through the user interface have been disabled, or allowed again.
    virtual void OnUIModificationsChanged(bool /*disabled*/) {}

    /// The document lets go of its parts: drop what refers back to it.
    virtual void Detach() {}

    /// Set by the revision writer for the length of a Serialize call.
    bool IsSerializing() const { return m_isSerializing; }
    void SetSerializing(bool isSerializing) { m_isSerializing = isSerializing; }

    /// Takes no reference, since the document owns its parts; it passes null before it goes.
    void SetDocument(CPdfDocumentBase* document);

    /// Unexpected for a part that is not attached.
    TPdfError GetDocument(CPdfAutoReleasePtr<CPdfDocumentBase>& document) const;

    /// Asked before each edit: Unexpected for a part that is not attached or whose document is closed, AccessDenied
    /// when the document cannot keep changes, so that a read-only document refuses an edit at once.
    TPdfError CheckWritable() const;

    /// Asked before an edit that a save of this part writes: Unsupported, with the reason, when a save of the document
    /// would drop `edit`, named for the person who made it ("new page labels"), as that of a form drawn from its XFA
    /// does. Unexpected for a part that is not attached.
    TPdfError CheckSaveKeeps(std::string_view edit) const;

protected:
    /// The document's object lock, which may be null.
    explicit CPdfSerializable(IPdfSyncLock* lock) : m_lock(PdfRetain(lock)) {}

    IPdfSyncLock* SyncLock() const { return m_lock; }

private:
    CPdfAutoReleasePtr<IPdfSyncLock> m_lock;
    CPdfDocumentBase* m_document = nullptr;
    std::atomic<bool> m_isModified = false;
    std::atomic<bool> m_isSerializing = false;
};
