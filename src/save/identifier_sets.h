#pragma once

// Sets of identifiers as the records of a recovery state keep them: arrays of references, left out when empty.

#include "core/containers/map.h"
#include "core/objects/object.h"

/// To and from an array of references. Reading adds to `ids`, and fails at the first element that is no reference.
TPdfError PdfCreateReferences(const CPdfSet<CPdfObjectIdentifier>& ids, CPdfArrayPtr& references);
TPdfError PdfReadReferences(const CPdfArray& references, CPdfSet<CPdfObjectIdentifier>& ids);

TPdfError PdfWriteIdentifiers(CPdfDictionary& record, std::string_view key, const CPdfSet<CPdfObjectIdentifier>& ids);

/// Adds to `ids`. InvalidArgument when the entry is there and is not an array of references.
TPdfError PdfReadIdentifiers(const CPdfDictionary& record, std::string_view key, CPdfSet<CPdfObjectIdentifier>& ids);

TPdfError PdfInsertIdentifiers(CPdfSet<CPdfObjectIdentifier>& ids, const CPdfSet<CPdfObjectIdentifier>& added);
void PdfRemoveIdentifiers(CPdfSet<CPdfObjectIdentifier>& ids, const CPdfSet<CPdfObjectIdentifier>& removed);
