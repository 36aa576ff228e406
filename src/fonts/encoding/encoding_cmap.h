#pragma once

// The Unicode map of a simple font that has no ToUnicode stream, made from its encoding.

#include "core/objects/object.h"
#include "fonts/cmap/cmap.h"

#include <optional>

/// The map of WinAnsiEncoding or MacRomanEncoding or, without a name, of the standard encoding.
/// NotImplemented for any other name.
TPdfError PdfLoadBaseEncoding(std::optional<std::string_view> name, CPdfAutoReleasePtr<CPdfGenericCMap>& result);

/// Maps the codes of a Differences array to the text of their glyph names; a code with an unknown name stays as it
/// was. Unexpected unless the array starts with a code and all its codes fit in a byte.
TPdfError PdfApplyDifferences(CPdfDocumentBase& document, CPdfGenericCMap& cmap, const CPdfArray& differences);
