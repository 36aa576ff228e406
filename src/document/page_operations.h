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

    /// Calls `visit(isInsertion, position, pageIds)` for each operation, or for the opposite of each from the last to
    /// the first.
    template <typename Visit>
    TPdfError Walk(bool backward, Visit visit) const
    {
        for (size_t i = 0; i < m_operations.Size(); ++i) {
            const TOperation& operation = m_operations[backward ? m_operations.Size() - 1 - i : i];
            const bool isInsertion = (operation.kind == TKind::Insertion) != backward;
            PDF_TRY(visit(isInsertion, size_t(operation.position), std::span(operation.pageIds)));
        }
        return TPdfError::None;
    }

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
