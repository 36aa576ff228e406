#pragma once

#include "document/document.h"
#include "document/page_layout_host.h"
#include "fonts/font.h"
#include "save/page_modifications.h"

#include <optional>

class CPdfAnnotation;
class CPdfAnnotationEdits;
class CPdfFreeTextAnnotation;
class CPdfGraphics;
class CPdfOperatorExecutor;
class CPdfText;
class CPdfPageLayout;
class CPdfPageRichText;
class CPdfWidgetAnnotation;

/// The angle as 0, 90, 180 or 270; nothing when it is no multiple of 90.
constexpr std::optional<int32_t> PdfNormalizeRotation(int64_t degrees)
{
    return degrees % 90 == 0 ? std::optional(int32_t((degrees % 360 + 360) % 360)) : std::nullopt;
}

/// One page of an open document. Edits stay on this object until Serialize writes them into the document. Several
/// objects may stand for one page; each follows what the others and the form write, and undo and redo, and tells its
/// observer.
///
/// The geometry belongs to the thread that owns the page. Any thread may read its resources and run its content.
class CPdfPage final : public CPdfRefObjectBase,
                       public CPdfPageModificationsDispatcher::IPageStateObserver,
                       public IPdfPageLayoutHost {
public:
    enum class TLoadContentFlags : int32_t {
        None = 0,
        DrawContent = 0x001,
        DrawAnnotations = 0x002,
        ResetBackground = 0x004,
        ReorderText = 0x008,
        CollectImages = 0x010,
        Print = 0x020,
        ProcessTags = 0x040,
        DrawForegroundContent = 0x080,
        LoadText = 0x100,
        SkipFocusedAnnotation = 0x200,
    };

    /// Unexpected when the object is no dictionary. Unreadable boxes and other entries get their defaults.
    static TPdfError Create(CPdfDocument& document, CPdfObjectIdentifier id,
                            CPdfPageModificationsDispatcher* dispatcher, CPdfAutoReleasePtr<CPdfPage>& page);
    static TPdfError OpenAsync(CPdfDocument& document, CPdfObjectIdentifier id,
                               CPdfPageModificationsDispatcher* dispatcher, CPdfCancellationSignal* signal,
                               CPdfLoadObjectObserver<CPdfPage>& observer, CPdfTaskHandlePtr* taskHandle);

    /// An object that is not loaded yet.
    CPdfPage(CPdfDocument& document, CPdfObjectIdentifier id, IPdfSyncLock* lock,
             CPdfPageModificationsDispatcher* dispatcher);

    CPdfObjectIdentifier Id() const { return m_id; }
    CPdfDocument& Document() const { return *m_document; }
    std::optional<int32_t> StructParents() const { return m_structParents; }

    /// The observer is not owned, and may be null. Always None.
    TPdfError SetObserver(IPdfPageObserver* observer, IPdfPageObserver** previous = nullptr);

    // Geometry

    const CPdfRect& MediaBox() const { return m_metrics.mediaBox; }
    const CPdfRect& CropBox() const { return m_metrics.cropBox; }
    double UserUnit() const { return m_userUnit; }

    /// The page's own rotation plus the document's: 0, 90, 180 or 270.
    int32_t Rotation() const { return (m_document->Rotation() + m_metrics.rotation) % 360; }

    /// That rotation as a transform; the identity for 0.
    CPdfMatrix GetRotationMatrix() const;

    /// InvalidArgument unless the angle is a multiple of 90.
    TPdfError Rotate(int32_t angle);

    /// InvalidArgument for a box that reaches outside the media box.
    TPdfError SetCropBox(const CPdfRect& box);

    /// Sets the crop box too.
    TPdfError SetMediaBox(const CPdfRect& box);

    /// The size in points at which a box is shown, after the user unit and the rotation.
    void GetContentSize(const CPdfRect& box, double& width, double& height) const;
    void GetContentSize(double& width, double& height) const { GetContentSize(CropBox(), width, height); }

    /// Maps the box, as it is shown, onto a device rectangle whose y axis points down from its corner (x, y).
    /// InvalidArgument, with the matrix untouched, for a box without width or height.
    TPdfError MakeTransformMappingContentToRect(const CPdfRect& box, CPdfMatrix& transform, double x, double y,
                                                double width, double height) const;

    TPdfError MakeTransformMappingContentToRect(CPdfMatrix& transform, double x, double y, double width,
                                                double height) const
    {
        return MakeTransformMappingContentToRect(CropBox(), transform, x, y, width, height);
    }

    /// Makes the crop box, turned as it is shown, fill the device rectangle at (x, y), as the transform above does;
    /// answers whether the page is turned. A crop box without width or height leaves the matrix as it was.
    bool FitBoxMatrix(CPdfMatrix& matrix, double x, double y, double width, double height) const
    {
        PdfIgnore(MakeTransformMappingContentToRect(matrix, x, y, width, height));
        return Rotation() != 0;
    }

    TPdfError MakeTransformMappingMediaToRect(CPdfMatrix& transform, double x, double y, double width,
                                              double height) const
    {
        return MakeTransformMappingContentToRect(MediaBox(), transform, x, y, width, height);
    }

    // Resources

    /// The entry as it is stored in the page or in its nearest ancestor that has it; NotFound when none has.
    TPdfError GetInheritedValue(std::string_view name, CPdfAutoReleasePtr<const CPdfObject>& value) const;

    /// A copy that the caller may change; empty when the page has no resources.
    TPdfError GetResources(CPdfDictionaryPtr& resources) const;
    TPdfError SetResource(std::string_view category, std::string_view name, CPdfObject* object);

    /// Replaces a whole category of the resources, such as "XObject", with the entries.
    TPdfError SetResourceCategory(std::string_view category, CPdfDictionary& entries);

    // Content

    /// Runs the content and the foreground contents, as the flags select, through the executor, and answers the error
    /// at which the content stopped. A failing element of a Contents array is skipped instead, and a stream whose data
    /// could be decoded only in part runs as far as it goes: whoever writes the content back must ask for
    /// `skippedStreams`, which counts both.
    TPdfError ProcessContents(CPdfOperatorExecutor& executor, TLoadContentFlags flags,
                              size_t* skippedStreams = nullptr) const;

    /// Runs the content, as the flags select, into the graphics at their current state, which is the same afterwards.
    /// Damaged content is drawn as far as it goes; the answer is NoMemory or Canceled.
    TPdfError DrawContents(CPdfGraphics& graphics, TLoadContentFlags flags) const;

    /// Draws the page, without the excluded objects, or in the background without the hidden ones.
    TPdfError LoadBitmap(const CPdfMatrix& matrix, IPdfBitmap* bitmap, TPdfPixelFormat format,
                         const CPdfSet<CPdfObjectIdentifier>& excluded, TLoadContentFlags flags);
    TPdfError LoadBitmapAsync(const CPdfMatrix& matrix, IPdfBitmap* bitmap, TPdfPixelFormat format,
                              TLoadContentFlags flags, CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                              CPdfTaskHandlePtr* taskHandle);

    /// Starts collecting the page's text in the background, and hands it out at once: it is complete when the task
    /// has ended. The flags add ReorderText, CollectImages and the like. AccessDenied without an environment.
    TPdfError LoadTextAsync(TLoadContentFlags flags, CPdfAutoReleasePtr<CPdfText>& text, CPdfCancellationSignal* signal,
                            CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle);

    /// Content that replaces the page's.
    TPdfError SetContents(TPdfBytes data) override;

    /// Content that is drawn over the page while it is being edited, and never written.
    TPdfError SetForegroundContents(TPdfBytes data) override;
    void ResetForegroundContents() override;
    TPdfError SetContentFonts(const CPdfFontCache& fonts) override;
    bool DrawForegroundContents() const;
    void ResetContents() override;

    CPdfPageModificationsDispatcher* PageModificationsDispatcher() const override { return m_dispatcher; }

    // The editable layout

    /// The layout of the page's content, loading it first when the page has none: with `wait` on this thread,
    /// otherwise in the background, when the layout is null until the observer hears of a changed content. A load
    /// that failed leaves null until ReleaseLayout. AccessDenied for a load in the background without environment.
    TPdfError GetLayout(bool wait, CPdfAutoReleasePtr<CPdfPageLayout>& layout);

    /// Detaches the layout from the page and stops a load that is running.
    void ReleaseLayout();

    /// The text of the page's layout, in the order of its structure, starting the load as GetLayout does. Null while
    /// the load runs, and after it failed.
    TPdfError GetText(bool wait, CPdfAutoReleasePtr<CPdfPageRichText>& text);

    /// Whether a load of the layout has ended, well or not.
    bool TextLoaded() const;

    // Annotations, in the order of "Annots". New ones and removals reach the document at Serialize.

    using TAnnotations = CPdfVector<CPdfAutoReleasePtr<CPdfAnnotation>>;
    TPdfError GetAnnotations(TAnnotations& annotations) const;

    /// How many annotations GetAnnotations gives, counted without making them while the page has not made them yet:
    /// then every object that "Annots" names counts once, and every dictionary it holds, even one that is no
    /// annotation that can be read.
    TPdfError GetAnnotationCount(size_t& count) const;

    /// The topmost one that is shown, of the type (Count for any but pop-ups), that contains the point.
    TPdfError GetAnnotation(const CPdfPoint& point, double tolerance, TPdfAnnotationType type,
                            CPdfAutoReleasePtr<CPdfAnnotation>& annotation) const;

    /// NotFound when none has the identifier.
    TPdfError GetAnnotation(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfAnnotation>& annotation) const;

    /// Whether this very object is in the list.
    bool FindAnnotation(const CPdfAnnotation& annotation) const;

    /// A new annotation spanned by two corners, modified and with its appearance to be made.
    TPdfError AddAnnotation(TPdfAnnotationType type, CPdfPoint point1, CPdfPoint point2, bool reserveId,
                            CPdfAutoReleasePtr<CPdfAnnotation>* annotation);

    /// NotFound, with nothing changed, for an annotation that is not on this page. Its thread goes with it: the
    /// annotations of the page that answer it or are grouped with it ("IRT"), those that answer them in turn, and the
    /// pop-ups of all of them. With `pushState` the page is written and a state pushed.
    TPdfError RemoveAnnotation(CPdfAnnotation& annotation, bool pushState);

    /// Removes each of the annotations in one pass over the list, without writing the page; NotFound, with nothing
    /// changed, when one of them is not on this page. The pop-ups of those removed go with them, and an annotation
    /// that stays while its pop-up goes no longer names it.
    TPdfError RemoveAnnotations(const TAnnotations& annotations);

    /// The bytes of a small PDF file that carries the annotation, written first, and all that it reaches except
    /// pages. Unexpected without an environment.
    TPdfError CopyAnnotation(CPdfAnnotation& annotation, CPdfByteVector& bytes) const;

    /// Adds a copy of what CopyAnnotation made, centred on the point, scaled by the two pages' user units and turned
    /// by the difference of their rotations, so that it looks as it was seen. NotFound for bytes of another kind.
    TPdfError PasteAnnotation(TPdfBytes bytes, CPdfPoint point, CPdfAutoReleasePtr<CPdfAnnotation>* annotation);

    /// Not Hidden, and Print when printing, or not NoView on the screen.
    static bool IsAnnotationVisible(const CPdfAnnotation& annotation, bool print);

    // Annotations and widgets as the page shows them: turned by its rotation and, for the sizes and scroll offsets of
    // text and list boxes, scaled by its user unit (page_widgets.cpp).

    /// The identity, or for a NoRotate annotation on a turned page the turn about its rectangle's upper-left corner.
    CPdfMatrix AnnotationToPageTransformation(const CPdfAnnotation& annotation) const;

    /// The annotation's bounding box on the page.
    CPdfRect AnnotationRect(const CPdfAnnotation& annotation) const;

    /// Stores a bounding box on the page as the annotation's rectangle.
    TPdfError SetAnnotationRect(CPdfAnnotation& annotation, const CPdfRect& rect);

    /// Where the first line of a free-text annotation's text starts, inside its border; the rectangle's upper-left
    /// corner while the annotation has no layout.
    CPdfPoint TextOrigin(const CPdfFreeTextAnnotation& annotation) const;

    /// The page's rotation, or 0 for a NoRotate widget.
    int32_t GetViewRotation(const CPdfWidgetAnnotation& widget) const;

    /// The turn in which the widget's content shows, in 0..359: its view rotation less its own.
    int32_t WidgetContentRotation(const CPdfWidgetAnnotation& widget) const;

    // The boxes of the widget's live layout, 0 without one; width and height are exchanged on a page shown turned by
    // a quarter.

    void TextBoxSize(const CPdfWidgetAnnotation& widget, double& width, double& height) const;
    void TextBoxContentSize(const CPdfWidgetAnnotation& widget, double& width, double& height) const;
    void ListBoxSize(const CPdfWidgetAnnotation& widget, double& width, double& height) const;
    void ListBoxContentSize(const CPdfWidgetAnnotation& widget, double& width, double& height) const;

    /// Twice the border width: the band that the border and its padding take on each side.
    double TextBoxBorderWidth(const CPdfWidgetAnnotation& widget) const;

    /// The scroll offset of the text or of the option list, as a move of the content on the page. Without a live
    /// layout the getters answer (0, 0) and the setters change nothing and succeed.
    CPdfPoint TextBoxContentOffset(const CPdfWidgetAnnotation& widget) const;
    TPdfError SetTextBoxContentOffset(CPdfWidgetAnnotation& widget, CPdfPoint offset);
    CPdfPoint ListBoxContentOffset(const CPdfWidgetAnnotation& widget) const;
    TPdfError SetListBoxContentOffset(CPdfWidgetAnnotation& widget, CPdfPoint offset);

    /// Opens a combo box's list within the crop box, limited to `area` (in page space) when given.
    TPdfError ComboBoxExpand(CPdfWidgetAnnotation& widget, const CPdfRect* area);
    TPdfError ComboBoxCollapse(CPdfWidgetAnnotation& widget);

    // Writing

    bool HasPendingChanges() const;

    /// Unexpected, with nothing written, while there are foreground contents. After a failure the rest stays pending.
    /// Annotations that were edited without being focused and left are written too, the page itself only when it
    /// changed.
    TPdfError Serialize();

private:
    class CLoadTask;
    class CPageLayoutWrapper;
    using CContent = CPdfRefObject<CPdfByteVector>;
    using CContentPtr = CPdfAutoReleasePtr<const CContent>;

    struct TMetrics {
        CPdfRect mediaBox;
        CPdfRect cropBox;
        int32_t rotation = 0;
        bool hasCropBox = false;
    };

    ~CPdfPage() override;

    TPdfError Load();
    TPdfError LoadMetrics(const CPdfDictionary& page, TMetrics& metrics) const;
    TPdfError LoadBox(const CPdfDictionary& page, std::string_view name, std::span<double, 4> corners) const;
    TPdfError FindResources(const CPdfDictionary& page, CPdfAutoReleasePtr<const CPdfDictionary>& resources) const;
    TPdfError ReplaceContents(CContentPtr& contents, TPdfBytes data);

    using TIds = CPdfPageModificationsDispatcher::TIds;

    /// What a write tells the dispatcher once the lock is let go: the dispatcher's observers include the other
    /// objects of this page, which take their own locks.
    struct TWritten {
        TAnnotations annotations;  ///< Those whose change was written.
        /// Those whose write failed. They stay pending, and the others are written all the same: the first failure
        /// is what the write answers once it has written the rest.
        TAnnotations unwritten;
        TPdfError failure = TPdfError::None;
        TIds inserted;
        TIds removed;
        bool contents = false;
        bool metrics = false;
    };

    TPdfError WriteChanges(TWritten& written);
    TPdfError Announce(const TWritten& written);
    TPdfError WriteModifiedAnnotations(TWritten& written) const;
    static TPdfError WriteChangesOf(const CPdfAutoReleasePtr<CPdfAnnotation>& annotation, TWritten& written);
    bool HasDirectAnnotationToName() const;
    TPdfError WriteContents(CPdfDictionary& page, bool& edited) const;
    TPdfError WriteMetrics(CPdfDictionary& page, bool& edited) const;
    TPdfError WriteResources(CPdfDictionary& page, bool& edited) const;

    /// An entry of "Annots": an annotation, or an entry that no annotation could be made of, which is written back
    /// as it was.
    struct TAnnotsEntry {
        CPdfAutoReleasePtr<CPdfAnnotation> annotation;
        CPdfObjectPtr kept;
        bool direct = false;           ///< "Annots" holds the annotation's dictionary itself, not a reference.
        CPdfObjectIdentifier written;  ///< What the page wrote into "Annots" for it, while it is unchanged since.
        CPdfObjectIdentifier id;       ///< Its object, where the page knows that without asking the annotation.
    };

    TPdfError LoadAnnotationsOnce() const;
    TPdfError LoadAnnotations(const CPdfDictionary& page, CPdfVector<TAnnotsEntry>& annotations,
                              bool& needsRewrite) const;
    bool AreAnnotationsLoaded() const;

    /// Drops the entries that list these annotations again, which loading kept without an annotation.
    size_t RemoveRepeatsOf(const TIds& ids);
    TPdfError WriteAnnotations(CPdfDictionary& page, bool& edited, TWritten& written);
    TPdfError TakeAnnotationChanges(TWritten& written);
    TPdfError InsertNewEntries(const CPdfDictionary& page, TAnnotations& inserted);
    bool PutBackUndone(const TIds& ids, TAnnotations& inserted);
    CPdfRect AnnotationArea(const CPdfAnnotation& annotation) const;
    /// Adds the pop-ups of the annotations and, with `replies`, the annotations that answer them, and theirs in turn.
    TPdfError AddDependents(TAnnotations& annotations, bool replies) const;
    /// Makes the annotations that stay name none of the pop-ups among `removed` as theirs.
    TPdfError ForgetRemovedPopups(const TAnnotations& removed) const;

    TPdfError OnAnnotationModified(IPdfPageAnnotation* sender, const TIds& annotations) override;
    TPdfError OnAnnotationsChanged(CPdfPage* sender, const TIds& inserted, const TIds& removed) override;
    TPdfError OnContentChanged(CPdfPage* sender, bool flag) override;
    TPdfError OnMetricsChanged(CPdfPage* sender) override;
    TPdfError OnOptionalContentChanged(const TIds& groups) override;

    const CPdfObjectIdentifier m_id;
    const CPdfDocumentPtr m_document;
    const CPdfAutoReleasePtr<CPdfPageModificationsDispatcher> m_dispatcher;
    const CPdfAutoReleasePtr<IPdfSyncLock> m_lock;
    IPdfPageObserver* m_observer = nullptr;

    TMetrics m_metrics;
    bool m_metricsChanged = false;
    double m_userUnit = 1.0;
    std::optional<int32_t> m_structParents;

    // Under the page's lock.
    CContentPtr m_contents;
    CContentPtr m_foregroundContents;
    CPdfFontCache m_contentFonts;  ///< What draws those contents in place of the resources' fonts.
    CPdfDictionaryPtr m_resourcesOverride;
    // Made when first asked for.
    mutable CPdfVector<TAnnotsEntry> m_annotations;
    mutable bool m_annotationsLoaded = false;
    mutable uint64_t m_annotationsGeneration = 0;  ///< Counts the changes that other page objects made to the list.
    mutable bool m_annotsNeedRewrite = false;      ///< "Annots" cannot be matched to the list by position.
    TAnnotations m_insertedAnnotations;
    TIds m_removedAnnotationIds;
    /// What undoing took off the list, with its place and the length that the list had without it: redoing puts it
    /// back there, without reading "Annots" again, while the list is as the undo left it.
    struct TUndoneEntry {
        CPdfAutoReleasePtr<CPdfAnnotation> annotation;
        size_t index = 0;
        size_t sizeWithout = 0;
    };
    mutable CPdfMap<CPdfObjectIdentifier, TUndoneEntry> m_undoneAnnotations;
    CPdfArrayPtr m_writtenAnnots;  ///< What this object last wrote as "Annots", rewritten where the list differs.
    CPdfVector<CPdfObjectIdentifier> m_writtenIds;  ///< What each element of that list refers to.
    /// Counts the edits of the annotations that this object wrote; while it stays at what it was when they were last
    /// written, none of them has anything to write.
    CPdfAutoReleasePtr<CPdfAnnotationEdits> m_annotationEdits;
    uint64_t m_annotationEditsWritten = UINT64_MAX;
    CPdfAutoReleasePtr<CPageLayoutWrapper> m_layoutWrapper;
};

PDF_FLAG_OPERATORS(CPdfPage::TLoadContentFlags)
