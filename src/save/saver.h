#pragma once

#include "save/update.h"

/// Writes one revision of a document; see CPdfUpdate::Save. `updateFile` may be null when nothing is pending.
TPdfError PdfSaveRevision(CPdfDocumentBase& document, const CPdfUpdate::TRevision& revision,
                          const CPdfUpdateFile* updateFile, CPdfFile& target, const TPdfSaveOptions& options);

/// Whether a save writes the trailer entry anew, or leaves it behind with the section that it described. Every other
/// entry of the document's trailer is carried into the saved file's.
bool PdfIsRewrittenTrailerEntry(std::string_view key);
