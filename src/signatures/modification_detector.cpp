/*
 * Keeps the state of one comparison run and turns the recorded differences into a verdict. Begin
 * clears the detector and binds the two documents. The comparing steps then record differences
 * through Report and name them through Label, and Judge weighs them against the rights of a
 * signature reference. MergeResults joins the outcome of another detector into this one. The
 * marked pairs and the loading methods serve the comparing steps: the marks keep the same two
 * objects from being compared twice, and loading goes through a shared object store when one was
 * given.
 */
#include "signatures/modification_detector.h"

#include "document/document_base.h"
#include "signatures/modification_reader.h"
#include "signatures/signature_references.h"

using TStatus = CPdfMDResult::TStatus;
using TReason = CPdfMDResult::TReason;

namespace {

using enum TPdfPermissionMask;

/// The right that permits a change of that reason, and whether the field's lock counts too. Reasons without a rule
/// need GeneralModify.
struct TRule {
    TReason reason;
    TPdfPermissionMask right;
    // When set, holding the right is not enough: with FormFillIn granted, a FieldValueChanged
    // result is still forbidden if the reference locks that field's qualified name.
    bool fieldLock = false;
    // Permits the change without looking at the right or the lock.
    bool always = false;
    bool judged = true;  ///< False for what no right can allow, because it was not compared.
};

// The first row with the reason decides, so a reason should have one row only. In rows that are
// always permitted or not judged, All just fills the column, since the right is not read for them.
constexpr TRule kRules[] = {
    {TReason::PageFromTemplate, SpawnTemplate},
    {TReason::AnnotationAdded, AnnotationsCreate},
    {TReason::AnnotationRemoved, AnnotationsDelete},
    {TReason::AnnotationChanged, AnnotationsModify},
    {TReason::AnnotationsReordered, AnnotationsModify},
    {TReason::WidgetAdded, FormAdd},
    {TReason::WidgetRemoved, FormDelete},
    {TReason::SignatureFieldAdded, SignatureSign},
    {TReason::FieldValueChanged, FormFillIn, true},
    {TReason::SignatureAdded, SignatureSign, true},
    {TReason::SignatureChanged, SignatureSign, true},
    {TReason::SignatureRemoved, SignatureClear, true},
    {TReason::Templates, All, false, true},
    {TReason::TimeStampAdded, All, false, true},
    {TReason::NotJudged, All, false, false, false},
    {TReason::UnplacedObjects, All, false, false, false},
};

TStatus JudgeResult(const CPdfMDResult& result, const CPdfSignatureReference& reference)
{
    const TPdfPermissionMask rights = reference.Permissions();
    const auto permitted = [](bool yes) { return yes ? TStatus::Permitted : TStatus::Forbidden; };
    for (const TRule& rule : kRules)
        if (rule.reason == result.reason)
            return !rule.judged
                       ? TStatus::NotJudged
                       : permitted(rule.always || (HasFlag(rights, rule.right) &&
                                                   !(rule.fieldLock && reference.IsFieldLocked(result.qualifiedName))));
    return permitted(HasFlag(rights, GeneralModify));
}

/// How much a status weighs in a verdict: a forbidden change outweighs one that was not judged, which outweighs
/// allowed ones.
int32_t Weight(TStatus status)
{
    switch (status) {
    case TStatus::NoChange: return 0;
    case TStatus::Permitted: return 1;
    case TStatus::NotJudged: return 2;
    case TStatus::Forbidden: return 3;
    }
    // Reached only by a value outside the enumeration, which then weighs as much as a forbidden
    // change.
    return 3;
}

TPdfError CopyResult(const CPdfMDResult& source, std::unique_ptr<CPdfMDResult>& copy)
{
    // Results are owned by their detector, so a merge needs copies. Setting the two names can
    // fail, hence the error result.
    PDF_TRY(PdfCreate(copy));
    copy->status = source.status;
    copy->reason = source.reason;
    copy->olderPage = source.olderPage;
    copy->newerPage = source.newerPage;
    PDF_TRY(copy->fieldName.Set(source.fieldName));
    return copy->qualifiedName.Set(source.qualifiedName);
}

}  // namespace

void CPdfModificationDetector::Reset()
{
    m_older = m_newer = nullptr;
    m_signal = nullptr;
    m_objects = nullptr;
    m_compared.Clear();
    m_partlyCompared.Clear();
    m_partial = false;
    // Until Judge runs, the verdict is NotJudged, so an interrupted run does not look like one
    // without changes.
    m_status = TStatus::NotJudged;
    m_results.Clear();
    m_olderPage = m_newerPage = CPdfMDResult::kNoPage;
    m_fieldName.Clear();
    m_qualifiedName.Clear();
    m_positioned = true;
    m_depth = 0;
    m_comparesDocuments = false;
    m_deferredPages.Clear();
    m_olderParents.Clear();
    m_newerParents.Clear();
    m_olderWidgets.Clear();
    m_newerWidgets.Clear();
    m_olderFieldParents.reset();
    m_newerFieldParents.reset();
    m_sections = CPdfXRefSections();
    m_signings.Clear();
    m_sinceSigning = false;
    m_signingLocks.reset();
}

// Only pointers are kept, so the documents, the signal and the object store must outlive the run.
// The last two may be null: then nothing cancels the run, and each load creates its own reader.
void CPdfModificationDetector::Begin(CPdfDocumentBase& older, CPdfDocumentBase& newer,
                                     const IPdfCancellationSignal* signal, CPdfComparedObjects* objects)
{
    Reset();
    m_older = &older;
    m_newer = &newer;
    m_signal = signal;
    m_objects = objects;
}

TPdfError CPdfModificationDetector::Report(TReason reason)
{
    // A change that is still pending is reused, so several reports within one step end up in one
    // record and the last one sets its reason and pages. The limit on results therefore applies
    // only when a new record is needed.
    if (!HasPendingChange()) {
        if (m_results.Size() >= kMaxResults)
            return TPdfError::StackOverflow;
        std::unique_ptr<CPdfMDResult> result;
        PDF_TRY(PdfCreate(result));
        PDF_TRY(m_results.Add(std::move(result)));
    }
    CPdfMDResult& result = *m_results.Last();
    // This status is provisional and is replaced by Judge. Until then it sets a real change apart
    // from NoChange, which Label leaves alone.
    result.status = TStatus::Permitted;
    result.reason = reason;
    result.olderPage = m_positioned ? m_olderPage : CPdfMDResult::kNoPage;
    result.newerPage = m_positioned ? m_newerPage : CPdfMDResult::kNoPage;
    PDF_TRY(result.fieldName.Set(m_fieldName));
    return result.qualifiedName.Set(m_qualifiedName);
}

void CPdfModificationDetector::Label(TReason reason)
{
    if (HasPendingChange() && m_results.Last()->status != TStatus::NoChange)
        m_results.Last()->reason = reason;
}

// The verdict is the heaviest status among the results, and an empty list gives NoChange.
// Permitted, NotJudged and Permitted weigh 1, 2 and 1, so the whole is NotJudged.
void CPdfModificationDetector::Judge(const CPdfSignatureReference& reference)
{
    SettleSignings();
    m_status = TStatus::NoChange;
    for (const auto& result : m_results) {
        result->status = JudgeResult(*result, reference);
        if (Weight(result->status) > Weight(m_status))
            m_status = result->status;
    }
}

TPdfError CPdfModificationDetector::MergeResults(const CPdfModificationDetector& other)
{
    for (const auto& result : other.m_results) {
        // The list stays ordered by the newer page, last pages first.
        size_t position = 0;
        CPdfMDResult* same = nullptr;
        // The walk passes entries of the same page too, so equal changes there are met before the
        // insert position is reached. For pages 7, 4, 2 a new result on page 4 stops at position
        // 2, giving 7, 4, 4, 2.
        for (; position < m_results.Size() && m_results[position]->newerPage >= result->newerPage; ++position)
            if (m_results[position]->SameChange(*result)) {
                same = m_results[position].get();
                break;
            }
        if (same) {
            // A change forbidden by either detector stays forbidden: Permitted here and Forbidden
            // there becomes Forbidden.
            if (result->status == TStatus::Forbidden)
                same->status = TStatus::Forbidden;
            continue;
        }
        std::unique_ptr<CPdfMDResult> copy;
        PDF_TRY(CopyResult(*result, copy));
        PDF_TRY(m_results.Insert(position, std::move(copy)));
    }
    if (Weight(other.m_status) > Weight(m_status))
        m_status = other.m_status;
    return TPdfError::None;
}

// A full comparison also covers a partial one, but not the other way round, so the partial marks
// count only while m_partial is set.
bool CPdfModificationDetector::AlreadyCompared(CPdfObjectIdentifier older, CPdfObjectIdentifier newer) const
{
    const TPair pair{older, newer};
    return older.number != 0 && newer.number != 0 &&
           (m_compared.Contains(pair) || (m_partial && m_partlyCompared.Contains(pair)));
}

TPdfError CPdfModificationDetector::MarkCompared(CPdfObjectIdentifier older, CPdfObjectIdentifier newer)
{
    // Number 0 means that the value was not a reference. Marking it would make unrelated direct
    // values look like one compared pair.
    if (older.number == 0 || newer.number == 0)
        return TPdfError::None;
    return (m_partial ? m_partlyCompared : m_compared).Insert({older, newer});
}

CPdfObjectIdentifier CPdfModificationDetector::ReferenceOf(const CPdfObject* value)
{
    CPdfObjectIdentifier id;
    if (value && value->IsReference())
        PdfIgnore(value->GetValueEx(id));
    return id;
}

bool CPdfModificationDetector::AlreadyCompared(const CPdfObject* older, const CPdfObject* newer) const
{
    return AlreadyCompared(ReferenceOf(older), ReferenceOf(newer));
}

TPdfError CPdfModificationDetector::MarkCompared(const CPdfObject* older, const CPdfObject* newer)
{
    return MarkCompared(ReferenceOf(older), ReferenceOf(newer));
}

TPdfError CPdfModificationDetector::Load(CPdfDocumentBase& document, const CPdfObject* value, TMode mode,
                                         TLoaded& holder, const CPdfObject*& result) const
{
    // A direct value is its own result and leaves the holder empty, which is how callers tell it
    // from a loaded one. For a reference the result points into the loaded object, so the holder
    // must outlive its use. If loading fails, the result is still the reference itself.
    result = value;
    if (!value || !value->IsReference())
        return TPdfError::None;
    CPdfObjectIdentifier id;
    PDF_TRY(value->GetValueEx(id));
    PDF_TRY(LoadObject(document, id, mode, holder));
    result = holder.reader->Object();
    return TPdfError::None;
}

TPdfError CPdfModificationDetector::LoadObject(CPdfDocumentBase& document, CPdfObjectIdentifier id,
                                               std::optional<TMode> mode, TLoaded& holder) const
{
    if (m_objects)
        return m_objects->Load(document, id, mode, holder.owned, holder.reader);
    PDF_TRY(PdfCreateModificationReader(document, mode, holder.owned));
    PDF_TRY(document.LoadObject(id, *holder.owned));
    // Set only after the load has succeeded, so on this path a failed load leaves the reader as it
    // was.
    holder.reader = holder.owned.get();
    return TPdfError::None;
}
