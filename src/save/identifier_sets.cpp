#include "save/identifier_sets.h"

TPdfError PdfWriteIdentifiers(CPdfDictionary& record, std::string_view key, const CPdfSet<CPdfObjectIdentifier>& ids)
{
    if (ids.IsEmpty())
        return TPdfError::None;
    CPdfArrayPtr references;
    PDF_TRY(PdfCreate(references));
    for (const CPdfObjectIdentifier id : ids)
        PDF_TRY(references->AddValueEx(id));
    return record.SetValueEx(key, references);
}

TPdfError PdfReadIdentifiers(const CPdfDictionary& record, std::string_view key, CPdfSet<CPdfObjectIdentifier>& ids)
{
    const CPdfArray* references = nullptr;
    PDF_TRY(AllowMissing(record.GetValueEx(key, references)));
    for (size_t i = 0; references && i < references->Size(); ++i) {
        CPdfObjectIdentifier id;
        PDF_TRY(references->GetValueEx(i, id));
        PDF_TRY(ids.Insert(id));
    }
    return TPdfError::None;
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
