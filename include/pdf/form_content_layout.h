#pragma once

#include "pdf/layout_root.h"

class CPdfFormContentLayout;

namespace PDF {

class Document;

/// The content of a new form XObject, built with the layout model: add images and text blocks, then Commit writes it
/// into the document as a form, or Document::InsertPage makes it a page. Nothing reaches the document before that.
/// Every member throws Unexpected once the layout is disposed. Used on one thread at a time.
class PDF_API FormContentLayout final : public LayoutRoot {
public:
    /// An empty layout: box 0 0 0 0, the identity matrix, no resources.
    static std::shared_ptr<FormContentLayout> Create(const std::shared_ptr<PDF::Document>& document);

    /// The form's box, in its own space; the corners may come in any order.
    void SetBoundingBox(const Rect& box);

    /// From the form's space into the space where it is drawn.
    PDF::Matrix Matrix() const;
    void SetMatrix(const PDF::Matrix& matrix);

    /// Writes the form XObject into the document, its new fonts first, and answers its identifier: the first commit
    /// adds the object, later ones replace it. The edit waits for Document::PushState.
    ObjectId Commit();

    std::shared_ptr<PDF::Document> Document() const { return mDocument; }

    /// The library's side.
    FormContentLayout(std::shared_ptr<PDF::Document> document, CPdfFormContentLayout& layout);
    CPdfFormContentLayout& PdfLayout() const;

private:
    std::shared_ptr<PDF::Document> mDocument;
};

}  // namespace PDF
