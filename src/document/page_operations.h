#pragma once

#include "core/objects/object.h"

class IPdfDocumentObserver;

/// The page insertions and removals of one step, in the order in which they were applied. A recovery state holds them
/// as three arrays of integers: "Ops" with the kinds, "Params" with position and count, "Ids" with the pages.
class CPdfPageOperations {
public:
    enum class TKind : int32_t { Insertion = 0, Removal = 1 };

    TPdfError Add(TKind kind, size_t position, std::span<const CPdfObjectIdentifier> pageIds);
    TPdfError Append(const CPdfPageOperations& other);

    /// Appends the entry's operations. NotFound when an array is missing or too short, InvalidArgument for a value
    /// of the wrong kind.
    TPdfError Read(const CPdfDictionary& entry);
    TPdfError Write(CPdfDictionary& entry) const;

    void ReplayForward(IPdfDocumentObserver& observer) const;

    /// Reports the opposite of each operation, from the last to the first.
    void ReplayBackward(IPdfDocumentObserver& observer) const;

private:
    struct TOperation {
        TKind kind;
        int32_t position;
        CPdfVector<CPdfObjectIdentifier> pageIds;

        void Report(IPdfDocumentObserver& observer, bool asRemoval) const;
    };

    CPdfVector<TOperation> m_operations;
};
