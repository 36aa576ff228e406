#pragma once

#include "core/objects/serializable.h"

#include <span>

class CPdfDocument;

/// One kind of document part: how the document makes it when it loads its structure. The document keeps the kinds in
/// a fixed order: it makes and loads the parts in that order, and a push writes them in the reverse order. So a kind
/// comes after those whose parts it reads while it loads, and after those that it changes while it is written.
///
/// A part hears the pushes, undo and redo through its CPdfSerializable side, and the document's other calls (saves,
/// replaced objects, the switch of user-interface modifications) through the same interface. Anyone may look a part up
/// by its type with CPdfDocument::Part.
struct TPdfPartKind {
    const void* key;
    TPdfError (*create)(CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part);
};

/// What tells one type of part from the others: one address for each type, in the whole program.
template <typename Part>
inline constexpr char kPdfPartKey = 0;

/// The kind of the parts that `Create` makes. It is called under the document's object lock, and finds the parts of
/// the kinds before its own in place.
template <typename Part, TPdfError (*Create)(CPdfDocument&, CPdfAutoReleasePtr<Part>&)>
constexpr TPdfPartKind PdfPartKind()
{
    return {&kPdfPartKey<Part>, [](CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part) {
                CPdfAutoReleasePtr<Part> made;
                PDF_TRY(Create(document, made));
                part = std::move(made);
                return TPdfError::None;
            }};
}

/// `owner`, with a reference added, while the part is attached to it. Unexpected once the part is detached, because
/// the document may then be on its way out.
TPdfError PdfRetainOwner(const CPdfSerializable& part, CPdfDocument& owner, CPdfAutoReleasePtr<CPdfDocument>& result);

/// The parts of every document, after its catalog, in their order.
std::span<const TPdfPartKind> PdfDocumentParts();
