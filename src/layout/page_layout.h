#pragma once

#include "layout/layout_root.h"

class CPdfPage;
class CPdfImageLayout;
class CPdfVariableTextBlock;
class IPdfCancellationSignal;
class IPdfPageLayoutHost;

/// The editable layout of one page's content. It reaches the page through the page's host interface: the content it
/// regenerates replaces the page's, the block being edited is drawn over it, and SaveChanges writes the page and
/// pushes one undo step. The page detaches its layout when its content changes from elsewhere; from then on every
/// operation that needs the page answers AccessDenied.
///
/// Edited by one thread at a time. The layout's lock guards only its page and host pointers, which Detach clears.
class CPdfPageLayout final : public CPdfLayoutRoot {
public:
    /// Loads the elements into a new layout of the page. `host` may be null for a layout that is only read.
    static TPdfError Create(CPdfPage& page, IPdfPageLayoutHost* host, CPdfContentStreamElement* elements,
                            const IPdfCancellationSignal* signal, CPdfAutoReleasePtr<CPdfPageLayout>& layout);

    bool IsModified() const { return m_isModified; }

    /// The null identifier once detached.
    CPdfObjectIdentifier PageId() const;

    /// Draws the image at the point, upright on the rotated page, at the scale (0 shrinks it into a square of half
    /// the page's smaller side). NotFound without Width or Height, InvalidArgument for a value that is no number.
    TPdfError InsertImage(CPdfPoint point, CPdfObjectIdentifier image, double scale,
                          CPdfAutoReleasePtr<CPdfImageLayout>& block);

    /// Draws the image's unit square through the matrix, in a group of its own at the end of the content.
    TPdfError InsertImage(const CPdfMatrix& matrix, CPdfObjectIdentifier image,
                          CPdfAutoReleasePtr<CPdfImageLayout>& block);

    /// An empty text block at the point in the font in force at the end of the content, or in the style's. Until
    /// something else changes, a block left empty is dropped again by SaveChanges, and adds no undo step.
    TPdfError InsertTextBlock(CPdfPoint point, const CPdfRichTextStyle& style,
                              CPdfAutoReleasePtr<CPdfVariableTextBlock>& block);

    /// Writes the current content into the document as the page's and pushes an undo step. Nothing when not
    /// modified. After a failure the layout stays modified.
    TPdfError SaveChanges();

    /// Forgets the page and its host, and drops the focus if an element of this layout holds it.
    void Detach();

    // The tree's root

    CPdfRect BoundingBox() const override { return m_pageBox; }
    CPdfMatrix Matrix() const override { return {}; }
    TPdfError GetDocument(CPdfDocument*& document) const override;
    void NotifyChanged(CPdfLayoutElement& source, uint32_t& mask) override;
    TPdfError SetFocusedElement(CPdfLayoutElement* element) override;
    void InvalidateArea(CPdfLayoutElement& element) override;

    TPdfError SetResource(std::string_view category, std::string_view name, CPdfObject& value) override;
    TPdfError GetResources(CPdfDictionaryPtr& resources) const override;
    TPdfError SetContents(TPdfBytes content) override;
    TPdfError UpdateContents() override;
    TPdfError SetForegroundContents(TPdfBytes content) override;
    void ResetForegroundContents() override;
    int32_t GetRotation() const override;
    bool DefersFontCommit() const override { return true; }
    bool IsXObjectContent() const override { return false; }
    TPdfError GetAnnotationTextBoxes(CPdfVector<CPdfRect>& boxes) const override;

    CPdfPageLayout(CPdfPage& page, IPdfPageLayoutHost* host, CPdfAutoReleasePtr<IPdfSyncLock> lock);

private:
    ~CPdfPageLayout() override = default;

    /// The page and host; false once detached.
    bool FindPage(CPdfPage*& page, IPdfPageLayoutHost** host = nullptr) const;
    /// The same, with AccessDenied and its reason once detached.
    TPdfError Attached(CPdfPage*& page, IPdfPageLayoutHost** host = nullptr) const;
    TPdfError LinkMarkedContentCopies(const CPdfPage& page);
    TPdfError DropPendingTextBlock();

    const CPdfAutoReleasePtr<IPdfSyncLock> m_lock;
    CPdfPage* m_page;
    IPdfPageLayoutHost* m_host;
    const CPdfRect m_pageBox;
    CPdfLayoutBlock* m_pendingTextBlock = nullptr;
    bool m_isModified = false;
    /// The leading groups of the content checked last; the length of the shortest run of them in which our drawing
    /// stops, 0 when it does not; and the form that draws that run, with its content and resource name. Checked and
    /// written again only when they change.
    struct {
        CPdfAsciiStringBuffer checked;
        size_t length = 0;
        CPdfObjectIdentifier id;
        CPdfAsciiStringBuffer content, name;
    } m_stopped;
};
