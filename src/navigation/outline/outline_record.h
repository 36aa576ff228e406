#pragma once

#include "core/objects/serializable.h"
#include "navigation/outline/outline_container.h"

/// What one edit did to the outline, as it is kept in a recovery state: an array of the operation and its steps.
class CPdfOutlineRecord {
public:
    enum class TOperation : int32_t { Insertion, Deletion, Move, Change };

    /// What one item underwent, seen in the direction of the walk. Each path holds at the moment of its step.
    struct TStep {
        TOperation operation = TOperation::Change;
        CPdfObjectIdentifier id;                 ///< Of an inserted or deleted item.
        const CPdfArray* path = nullptr;         ///< For a move, the source.
        const CPdfArray* destination = nullptr;  ///< Read after the item has left the source.
    };

    bool IsOpen() const { return m_array != nullptr; }
    TPdfError Open(TOperation operation);
    void Drop() { m_array = nullptr; }

    /// An insertion or deletion adds an identifier and a path for each item, a move two paths, a change one.
    TPdfError Add(CPdfObjectIdentifier id) { return m_array->AddValueEx(id); }
    TPdfError AddPathOf(const CPdfOutlineContainer& item);
    TPdfError Store(CPdfDictionary& entry) const;

    /// The steps that redo, or that undo, the record of a state. Their paths are lent by the entry.
    /// NotFound or InvalidArgument for a malformed record.
    static TPdfError ReadSteps(const CPdfDictionary& entry, CPdfSerializable::TDirection direction,
                               CPdfVector<TStep>& steps);

private:
    CPdfArrayPtr m_array;
};
