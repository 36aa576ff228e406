#pragma once

#include "core/objects/object.h"

class CPdfAsciiStringBuffer;
class CPdfDocument;

/// Makes a copy of a marked-content sequence, which the content gave an MCID of its own, a part of the structure
/// element of the sequence that it copies, on the same page: the entry of the page's StructParents key in the parent
/// tree names the element for the copy too, and the element lists the copy right after the original. A document without
/// such an entry, an element that does not list the original, or a copy numbered far beyond the entry's end is left as
/// it is, and a copy already linked is not linked again. Answers the errors of loading and storing the objects, and
/// those of a parent tree that cannot be read.
TPdfError PdfLinkMarkedContentCopy(CPdfDocument& document, int32_t structParents, int32_t mcid, int32_t copy);

/// Makes the drawing of a flattened annotation the part of its structure element that the annotation was: the element
/// that the parent tree names for the annotation's StructParent key lists, in place of its reference to the
/// annotation, a marked-content sequence of the page with a new MCID, for which the page's StructParents entry names
/// the element. `mcid` answers that MCID and `tag` the element's type, to mark the drawing with; -1 and nothing
/// changed where the document has no such element, the element no reference to the annotation, or the page no entry
/// in the parent tree. Answers the errors of loading and storing the objects, and those of a parent tree that cannot
/// be read.
TPdfError PdfTagFlattenedAnnotation(CPdfDocument& document, int32_t structParents, int32_t structParent,
                                    CPdfObjectIdentifier annotation, CPdfObjectIdentifier page, int32_t& mcid,
                                    CPdfAsciiStringBuffer& tag);
