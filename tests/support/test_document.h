#pragma once

#include "document/document.h"
#include "document/page.h"

#include <string>
#include <string_view>

/// Opens a PDF held in memory, read-only. These throw when they fail, apart from TryOpenDocument.
CPdfDocumentPtr OpenDocument(std::string_view bytes);
TPdfError TryOpenDocument(std::string_view bytes, CPdfDocumentPtr& document);

/// The same with a cache directory of its own, which goes with the document: it can be changed, undone and saved.
CPdfDocumentPtr OpenEditableDocument(std::string_view bytes);

/// A new, editable document without pages.
CPdfDocumentPtr CreateDocument();

/// Pushes a state and gives the bytes that a save would write. The document does not count as saved.
std::string SavedBytes(CPdfDocument& document, const TPdfSaveOptions& options = {});

CPdfAutoReleasePtr<CPdfPage> LoadPage(CPdfDocument& document, size_t index = 0);
