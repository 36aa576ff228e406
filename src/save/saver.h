#pragma once

#include "save/update.h"

/// Writes one revision of a document; see CPdfUpdate::Save. `updateFile` may be null when nothing is pending.
TPdfError PdfSaveRevision(CPdfDocumentBase& document, const CPdfUpdate::TRevision& revision,
                          const CPdfUpdateFile* updateFile, CPdfFile& target, const TPdfSaveOptions& options);

/// Corrupted, with the reason, when the catalog at `root` or a node of its page tree is missing, as a whole save of
/// the document would refuse it. A copy that rebuilds the document checks this first, since it would replace what it
/// cannot load with null and write a file without pages.
TPdfError PdfCheckEssentialObjects(CPdfDocumentBase& document, CPdfObjectIdentifier root,
                                   const IPdfCancellationSignal* signal);

/// Whether a save writes the trailer entry anew, or leaves it behind with the section that it described. Every other
/// entry of the document's trailer is carried into the saved file's.
bool PdfIsRewrittenTrailerEntry(std::string_view key);
