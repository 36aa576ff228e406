#pragma once

#include <optional>

#include "layout/layout_root.h"
#include "raster/graphics.h"

class IPdfCancellationSignal;

/// The editable content of a form XObject: a new one being built (appearances, the API's form layouts), or one loaded
/// from the document. Edits change only the tree and the resources in memory; the content is written when the layout
/// is committed as a form XObject or exported as a page, and on every change while a content sink is attached.
///
/// Used by one thread at a time, like the tree. Errors of the document and the loader pass through unchanged.
class CPdfFormContentLayout : public CPdfLayoutRoot {
public:
    /// An empty layout: box 0 0 0 0, identity matrix, no resources, no object yet.
    static TPdfError Create(CPdfDocument& document, CPdfAutoReleasePtr<CPdfFormContentLayout>& layout);

    /// The content of the form XObject, with its box and matrix; a commit replaces that object.
    static TPdfError Load(CPdfDocument& document, CPdfObjectIdentifier id, const IPdfCancellationSignal* signal,
                          CPdfAutoReleasePtr<CPdfFormContentLayout>& layout);

    /// Stores the box, then answers what OnBoundingBoxChanged does.
    TPdfError SetBoundingBox(const CPdfRect& box);
    void SetMatrix(const CPdfMatrix& matrix) { m_matrix = matrix; }

    /// The object that commits write; the null identifier until the first commit of a new layout.
    CPdfObjectIdentifier FormId() const { return m_id; }

    /// Names the stream that the next commit replaces, such as an appearance stream already in the document.
    void SetFormId(CPdfObjectIdentifier id) { m_id = id; }

    /// Writes the content into `content` through SetContents, whatever sink is attached.
    TPdfError WriteContent(CPdfAsciiStringBuffer& content);

    /// Writes the layout into the document as a form XObject stream: the first commit of a new layout adds an
    /// object, later ones replace it. New fonts get their objects first. With piece information, "PieceInfo" is a
    /// copy of the dictionary, or null without one.
    TPdfError Commit(std::optional<const CPdfDictionary*> pieceInfo, CPdfObjectIdentifier& id);

    /// Writes the content as a new stream and answers a page dictionary that draws it, for the caller to insert.
    /// Unsupported, with nothing written, unless the matrix is the identity.
    TPdfError ExportToPage(CPdfDictionaryPtr& page);

    /// The form's stream dictionary without content: a loaded form keeps its other entries. The resources are the
    /// layout's own, not a copy.
    TPdfError BuildFormDictionary(CPdfDictionaryPtr& form);

    // The tree's root

    CPdfRect BoundingBox() const override { return m_box; }
    CPdfMatrix Matrix() const override { return m_matrix; }
    TPdfError GetDocument(CPdfDocument*& document) const override;

    /// Sets the entry in the resources' category, which becomes a direct dictionary.
    TPdfError SetResource(std::string_view category, std::string_view name, CPdfObject& value) override;

    /// A copy of the resources: a loaded form's at first, else empty.
    TPdfError GetResources(CPdfDictionaryPtr& resources) const override;

    /// Writes only while a sink is attached.
    TPdfError UpdateContents() override;

    /// Fills the sink; AccessDenied without one.
    TPdfError SetContents(TPdfBytes content) override;

    /// The content has no foreground drawn apart.
    TPdfError SetForegroundContents(TPdfBytes) override { return TPdfError::NotImplemented; }
    void ResetForegroundContents() override {}
    int32_t GetRotation() const override { return 0; }
    bool DefersFontCommit() const override { return true; }

    /// `sink`, which may be null, receives the content on every change.
    CPdfFormContentLayout(CPdfDocument& document, CPdfAsciiStringBuffer* sink);

protected:
    ~CPdfFormContentLayout() override;

    /// Called after SetBoundingBox, for layouts that place their content in the box.
    virtual TPdfError OnBoundingBoxChanged() { return TPdfError::None; }

    CPdfAsciiStringBuffer* ContentSink() const { return m_sink; }

private:
    TPdfError EnsureResources() const;
    TPdfError PrepareContent(CPdfAsciiStringBuffer& content);

    const CPdfAutoReleasePtr<CPdfDocument> m_document;
    CPdfRect m_box;
    CPdfMatrix m_matrix;
    mutable CPdfDictionaryPtr m_resources;
    CPdfDictionaryPtr m_loadedForm;  ///< The loaded form's dictionary, whose other entries commits keep.
    CPdfObjectIdentifier m_id;
    CPdfAsciiStringBuffer* m_sink;
};

/// Makes a stream dictionary a form XObject's, with the box, the matrix and, when not null, the resources; the
/// entries that described its data go.
TPdfError PdfMakeFormDictionary(CPdfDictionary& form, const CPdfRect& box, const CPdfMatrix& matrix,
                                CPdfDictionary* resources);

/// Writes a form XObject that draws `content` with a copy of `resources`, in `box`: a new object when `id` is none,
/// else in place of that one. A form's content ends where its stream does, so that what is drawn after the form is
/// drawn, whatever the content leaves unfinished or wherever its drawing stops.
TPdfError PdfWriteContentForm(CPdfDocument& document, const CPdfRect& box, const CPdfDictionary& resources,
                              TPdfBytes content, CPdfObjectIdentifier& id);

/// Graphics that draw onto one pixel that nothing keeps, with the document's hidden layers: content run through
/// them stops where the drawing of its page stops.
class CPdfPixelGraphics {
public:
    CPdfPixelGraphics() = default;
    CPdfPixelGraphics(const CPdfPixelGraphics&) = delete;
    CPdfPixelGraphics& operator=(const CPdfPixelGraphics&) = delete;

    TPdfError Init(const CPdfDocument& document, const IPdfCancellationSignal* signal);
    CPdfGraphics& Graphics() { return m_graphics; }

private:
    uint32_t m_pixel = 0;
    const TPdfBitmap m_bitmap{&m_pixel, 1, 1};
    CPdfSet<CPdfObjectIdentifier> m_hidden;
    CPdfGraphics m_graphics;
};
