/*
 * Converts identifier sets to and from arrays of references and merges or subtracts whole sets.
 * The record functions wrap the array functions and add the handling of absent entries. Functions
 * that can fail stop at the first error and keep what was already added.
 */
#include "save/identifier_sets.h"

TPdfError PdfCreateReferences(const CPdfSet<CPdfObjectIdentifier>& ids, CPdfArrayPtr& references)
{
    PDF_TRY(PdfCreate(references));
    for (const CPdfObjectIdentifier id : ids)
        PDF_TRY(references->AddValueEx(id));
    return TPdfError::None;
}

TPdfError PdfReadReferences(const CPdfArray& references, CPdfSet<CPdfObjectIdentifier>& ids)
{
    for (size_t i = 0; i < references.Size(); ++i) {
        CPdfObjectIdentifier id;
        PDF_TRY(references.GetValueEx(i, id));
        PDF_TRY(ids.Insert(id));
    }
    return TPdfError::None;
}

TPdfError PdfWriteIdentifiers(CPdfDictionary& record, std::string_view key, const CPdfSet<CPdfObjectIdentifier>& ids)
{
    // Nothing is written for an empty set, so an entry already under `key` stays as it was.
    if (ids.IsEmpty())
        return TPdfError::None;
    CPdfArrayPtr references;
    PDF_TRY(PdfCreateReferences(ids, references));
    return record.SetValueEx(key, references);
}

TPdfError PdfReadIdentifiers(const CPdfDictionary& record, std::string_view key, CPdfSet<CPdfObjectIdentifier>& ids)
{
    const CPdfArray* references = nullptr;
    // A missing entry leaves `references` null and `ids` unchanged, which counts as success.
    PDF_TRY(AllowMissing(record.GetValueEx(key, references)));
    return references ? PdfReadReferences(*references, ids) : TPdfError::None;
}

TPdfError PdfInsertIdentifiers(CPdfSet<CPdfObjectIdentifier>& ids, const CPdfSet<CPdfObjectIdentifier>& added)
{
    for (const CPdfObjectIdentifier id : added)
        PDF_TRY(ids.Insert(id));
    return TPdfError::None;
}

void PdfRemoveIdentifiers(CPdfSet<CPdfObjectIdentifier>& ids, const CPdfSet<CPdfObjectIdentifier>& removed)
{
    for (const CPdfObjectIdentifier id : removed)
        ids.Remove(id);
}
