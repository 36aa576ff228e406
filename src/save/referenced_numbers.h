#pragma once

#include "core/containers/vector.h"
#include "core/environment/cancellation.h"
#include "core/objects/object_identifier.h"

#include <span>

class CPdfDocumentBase;

/// The numbers from `first` on that the trailer and the objects of the document refer to, ascending and each once.
/// Where the file lacks such an object, a reader takes the reference as null, and so must every later reader: no new
/// object may take the number. Each object is read once, the members of one object stream together, and only stream
/// dictionaries, not their data. An object that cannot be read is passed over; only NoMemory and Canceled fail.
TPdfError PdfFindReferencedNumbers(CPdfDocumentBase& document, uint32_t first, const IPdfCancellationSignal* signal,
                                   CPdfVector<uint32_t>& numbers);

/// The lowest number from `number` on that is not among the ascending `taken`.
uint32_t PdfSkipTakenNumbers(std::span<const uint32_t> taken, uint32_t number);
