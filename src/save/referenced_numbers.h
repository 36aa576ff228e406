#pragma once

#include "core/containers/vector.h"
#include "core/environment/cancellation.h"
#include "core/objects/object_identifier.h"

#include <span>

class CPdfDocumentBase;
class CPdfObject;

/// A reference of an object of the file to a number from the file's end of numbers on, which names no object of the
/// file and reads as null.
struct TPdfDanglingReference {
    uint32_t number = 0;
    CPdfObjectIdentifier holder;

    auto operator<=>(const TPdfDanglingReference&) const = default;
};

/// The references of the objects that the document's file holds to numbers from `first` on, by number and holder,
/// each once. Each object is read once as the file stores it, the members of one object stream together, and only
/// stream dictionaries, not their data. An object that cannot be read is passed over; only NoMemory and Canceled fail.
TPdfError PdfFindDanglingReferences(CPdfDocumentBase& document, uint32_t first, const IPdfCancellationSignal* signal,
                                    CPdfVector<TPdfDanglingReference>& references);

/// The numbers from `first` on that one value refers to, ascending and each once.
TPdfError PdfFindReferencedNumbers(const CPdfObject* value, uint32_t first, CPdfVector<uint32_t>& numbers);

/// The lowest number from `number` on that is not among the ascending `taken`.
uint32_t PdfSkipTakenNumbers(std::span<const uint32_t> taken, uint32_t number);
