/*
 * Keeps page edits as a list, converts it to and from flat integer arrays, and retells it to an
 * observer. The entry stores just a page count for each operation, so Read and Write have to run
 * through the shared identifiers in the same order. Append and Read add to what the object holds,
 * so a caller that wants the entry alone starts from an empty one.
 */
#include "document/page_operations.h"

#include "document/observers.h"

#include <ranges>

namespace {

// Pair 3, for example, stands at the indexes 6 and 7.
TPdfError ReadPair(const CPdfArray& array, size_t pairIndex, int32_t& first, int32_t& second)
{
    PDF_TRY(array.GetValueEx(2 * pairIndex, first));
    return array.GetValueEx(2 * pairIndex + 1, second);
}

TPdfError AddPair(CPdfArray& array, int32_t first, int32_t second)
{
    PDF_TRY(array.AddValueEx(first));
    return array.AddValueEx(second);
}

}  // namespace

TPdfError CPdfPageOperations::Add(TKind kind, size_t position, std::span<const CPdfObjectIdentifier> pageIds)
{
    TOperation operation = {kind, int32_t(position), {}};
    PDF_TRY(operation.pageIds.Set(pageIds));
    return m_operations.Add(std::move(operation));
}

TPdfError CPdfPageOperations::Append(const CPdfPageOperations& other)
{
    for (const TOperation& operation : other.m_operations)
        PDF_TRY(Add(operation.kind, operation.position, operation.pageIds));
    return TPdfError::None;
}

TPdfError CPdfPageOperations::Read(const CPdfDictionary& entry)
{
    const CPdfArray* kinds = nullptr;
    const CPdfArray* parameters = nullptr;
    const CPdfArray* ids = nullptr;
    PDF_TRY(entry.GetValueEx("Ops", kinds));
    PDF_TRY(entry.GetValueEx("Params", parameters));
    PDF_TRY(entry.GetValueEx("Ids", ids));

    // Runs on across the operations: with counts 2 and 1, the first takes the pairs 0 and 1, and
    // the second takes pair 2.
    size_t nextId = 0;
    for (size_t i = 0; i < kinds->Size(); ++i) {
        int32_t kind = 0;
        int32_t count = 0;
        TOperation operation = {};
        PDF_TRY(kinds->GetValueEx(i, kind));
        PDF_TRY(ReadPair(*parameters, i, operation.position, count));
        // A kind other than 0 is read as a removal.
        operation.kind = kind == 0 ? TKind::Insertion : TKind::Removal;
        // A count of zero or less gives an operation without pages; one larger than the
        // identifiers left ends in ReadPair's error.
        for (; count > 0; --count) {
            int32_t number = 0;
            int32_t generation = 0;
            PDF_TRY(ReadPair(*ids, nextId++, number, generation));
            PDF_TRY(operation.pageIds.Add({uint32_t(number), uint32_t(generation)}));
        }
        PDF_TRY(m_operations.Add(std::move(operation)));
    }
    return TPdfError::None;
}

TPdfError CPdfPageOperations::Write(CPdfDictionary& entry) const
{
    CPdfArrayPtr kinds;
    CPdfArrayPtr parameters;
    CPdfArrayPtr ids;
    PDF_TRY(PdfCreate(kinds));
    PDF_TRY(PdfCreate(parameters));
    PDF_TRY(PdfCreate(ids));
    // Removing the objects 12 and 15, both of generation 0, at position 4 adds 1 to the kinds, 4
    // and 2 to the parameters, and 12, 0, 15, 0 to the identifiers.
    for (const TOperation& operation : m_operations) {
        PDF_TRY(kinds->AddValueEx(int32_t(operation.kind)));
        PDF_TRY(AddPair(*parameters, operation.position, int32_t(operation.pageIds.Size())));
        for (const CPdfObjectIdentifier id : operation.pageIds)
            PDF_TRY(AddPair(*ids, int32_t(id.number), int32_t(id.generation)));
    }
    // The entry is touched only once the three arrays are complete.
    PDF_TRY(entry.SetValueEx("Ops", kinds));
    PDF_TRY(entry.SetValueEx("Params", parameters));
    return entry.SetValueEx("Ids", ids);
}

void CPdfPageOperations::ReplayForward(IPdfDocumentObserver& observer) const
{
    for (const TOperation& operation : m_operations)
        operation.Report(observer, operation.kind == TKind::Removal);
}

// An insertion at 5 followed by a removal at 0 is reported as an insertion at 0 and then a removal
// at 5.
void CPdfPageOperations::ReplayBackward(IPdfDocumentObserver& observer) const
{
    for (const TOperation& operation : std::views::reverse(m_operations))
        operation.Report(observer, operation.kind == TKind::Insertion);
}

// A removal passes on the identifiers of its pages, an insertion only their number.
void CPdfPageOperations::TOperation::Report(IPdfDocumentObserver& observer, bool asRemoval) const
{
    if (asRemoval)
        observer.OnPagesRemoved(position, pageIds);
    else
        observer.OnPagesInserted(position, int32_t(pageIds.Size()));
}
