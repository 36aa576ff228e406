#pragma once

#include "save/update.h"

/// Writes one revision of a document; see CPdfUpdate::Save. `updateFile` may be null when nothing is pending.
TPdfError PdfSaveRevision(CPdfDocumentBase& document, const CPdfUpdate::TRevision& revision,
                          const CPdfUpdateFile* updateFile, CPdfFile& target, const TPdfSaveOptions& options);
