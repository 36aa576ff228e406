#pragma once

#include "core/objects/object.h"

#include <string_view>

class CPdfDocument;

/// Removes the attachment under the key of the document's "EmbeddedFiles" names, and lets every other holder of its
/// file specification go of it, so that no save keeps the file: the associated files ("AF") of the document, of its
/// pages and of their annotations, of the structure elements and of the XObjects that the pages draw, forms in forms
/// too, the file attachment annotations, which stay as notes without a file ("FS"), and the remote go-to and launch
/// actions of the document, its pages, their annotations, the form's fields and the bookmarks, which keep the name of
/// the file to open. A holder of another specification of the same embedded file lets go too. What an
/// attachment that stays carries stays: under another name, the specification keeps every holder; another
/// specification, its embedded file. The changes wait for the next push, which makes them one step. NotFound for an
/// unknown key.
TPdfError PdfRemoveAttachment(CPdfDocument& document, std::u16string_view key);
