/*
 * Keeps one outline edit as a flat array under "Mod": the operation code, then the values of each
 * step. Open starts the array, Add and AddPathOf append to it in the order ReadStep expects, and
 * Store puts it into the state's entry. ReadSteps later turns it back into steps for replay and
 * for notifying the observer.
 */
#include "navigation/outline/outline_record.h"

namespace {

using TOperation = CPdfOutlineRecord::TOperation;
using TStep = CPdfOutlineRecord::TStep;

constexpr std::string_view kRecordKey = "Mod";

// Moves `index` past the values it reads: identifier and path for an insertion or deletion, two
// paths for a move, one for a change.
TPdfError ReadStep(const CPdfArray& record, size_t& index, TStep& step)
{
    if (step.operation == TOperation::Insertion || step.operation == TOperation::Deletion)
        PDF_TRY(record.GetValueEx(index++, step.id));
    PDF_TRY(record.GetValueEx(index++, step.path));
    return step.operation == TOperation::Move ? record.GetValueEx(index++, step.destination) : TPdfError::None;
}

// Not for a change, which would come out as an insertion; ReadSteps keeps those away.
void Invert(TStep& step)
{
    if (step.operation == TOperation::Move)
        std::swap(step.path, step.destination);
    else
        step.operation = step.operation == TOperation::Insertion ? TOperation::Deletion : TOperation::Insertion;
}

}  // namespace

TPdfError CPdfOutlineRecord::Open(TOperation operation)
{
    CPdfArrayPtr array;
    PDF_TRY(PdfCreate(array));
    PDF_TRY(array->AddValueEx(int32_t(operation)));
    // Assigned last, so a failed Open doesn't leave a record that looks open.
    m_array = std::move(array);
    return TPdfError::None;
}

// Takes the path as it is now, so the source of a move or deletion must be added before the item
// leaves its place. Open must have succeeded.
TPdfError CPdfOutlineRecord::AddPathOf(const CPdfOutlineContainer& item)
{
    CPdfIndexPath path;
    PDF_TRY(item.GetIndexPath(path));
    CPdfArrayPtr indices;
    PDF_TRY(PdfCreate(indices));
    for (const int32_t index : path)
        PDF_TRY(indices->AddValueEx(index));
    return m_array->AddValueEx(indices);
}

TPdfError CPdfOutlineRecord::Store(CPdfDictionary& entry) const
{
    return entry.SetValueEx(kRecordKey, m_array);
}

TPdfError CPdfOutlineRecord::ReadSteps(const CPdfDictionary& entry, CPdfSerializable::TDirection direction,
                                       CPdfVector<TStep>& steps)
{
    const CPdfArray* record = nullptr;
    int32_t code = 0;
    PDF_TRY(entry.GetValueEx(kRecordKey, record));
    PDF_TRY(record->GetValueEx(0, code));
    // The unsigned cast makes a negative code fail the comparison too. An unknown code is read as
    // an insertion.
    const TOperation operation =
        uint32_t(code) <= uint32_t(TOperation::Change) ? TOperation(code) : TOperation::Insertion;
    for (size_t index = 1; index < record->Size();) {
        TStep step{.operation = operation};
        PDF_TRY(ReadStep(*record, index, step));
        PDF_TRY(steps.Add(step));
    }
    // Paths hold at the moment of their step, so undoing runs backwards: insertions at [0] and
    // then [1] become deletions at [1] and then [0]. Changes shift no paths and stay as they are.
    if (direction == CPdfSerializable::TDirection::Undo && operation != TOperation::Change) {
        std::ranges::reverse(steps);
        std::ranges::for_each(steps, Invert);
    }
    return TPdfError::None;
}
