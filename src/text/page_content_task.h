#pragma once

#include "document/document_task.h"
#include "document/page.h"
#include "raster/graphics.h"

#include <memory>

class CPdfLogicalStructure;
class CPdfText;
class CPdfTextLoader;

/// Runs a page's content into a bitmap, or only collects what it paints. With LoadText it gathers the shown text into
/// a CPdfText, with CollectImages the regions of the graphics beside it, and with ReorderText it puts the text into
/// reading order; without it the text keeps the order it was shown in, with a line feed where it leaves a line and a
/// space where it skips along one. With ProcessTags the structure tree of a tagged document gives that order, and a
/// page that the tree does not account for is read by its geometry. Damaged content is drawn and collected as far as it
/// goes, and is no error. A page of a closed document answers Unexpected, and a task whose document is closed while it
/// draws stops as it would for its signal, and ends Canceled.
class CPdfLoadPageContentTask final : public CPdfDocumentTask {
public:
    /// `matrix` takes page space to the pixels of `bitmap`, which may be null and is kept until the task is released.
    /// `excluded` names the optional-content groups to leave out, and is copied; null stands for those hidden now.
    static TPdfError Create(CPdfPage& page, const CPdfMatrix& matrix, IPdfBitmap* bitmap, TPdfPixelFormat format,
                            CPdfPage::TLoadContentFlags flags, const CPdfSet<CPdfObjectIdentifier>* excluded,
                            CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                            CPdfAutoReleasePtr<CPdfDocumentTask>& result);

    /// Starts collecting the page's text in the background, with the options and LoadText, and hands out the text at
    /// once. It is complete when the task has ended. AccessDenied without an environment.
    static TPdfError StartLoadingText(CPdfPage& page, CPdfPage::TLoadContentFlags flags,
                                      CPdfAutoReleasePtr<CPdfText>& text, CPdfCancellationSignal* signal,
                                      CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle);

    /// For Create.
    CPdfLoadPageContentTask(CPdfPage& page, const CPdfMatrix& matrix, IPdfBitmap* bitmap, TPdfPixelFormat format,
                            CPdfPage::TLoadContentFlags flags, CPdfCancellationSignal* signal,
                            CPdfAsyncTaskObserver* observer);
    ~CPdfLoadPageContentTask() override;

    /// Before the task runs: draws only into this rectangle of the bitmap's pixels.
    void SetClipRect(const TPdfPixelBox& box);

    /// With LoadText: the page's text, complete once the task has ended. Null otherwise.
    CPdfText* Text() const { return m_text; }

private:
    TPdfError Init(const CPdfSet<CPdfObjectIdentifier>* excluded);
    TPdfError OnPreExecute() override;
    TPdfError OnExecuteAsync() override;
    TPdfError OnPostExecute(TPdfError result) override;
    TPdfError Draw();
    TPdfError DrawContent();
    TPdfError ProcessText();

    /// The crop box in device space.
    CPdfRect DevicePageBox() const;
    TPdfError DrawAnnotations();

    /// Whether the flags ask for the annotation, and it reaches into the clip.
    bool IsAnnotationDrawn(const CPdfAnnotation& annotation) const;

    /// Between the host's channel order and the engine's, in either direction.
    void ConvertPixels() const;

    bool Has(CPdfPage::TLoadContentFlags flag) const { return HasFlag(m_flags, flag); }

    const CPdfAutoReleasePtr<CPdfPage> m_page;
    const CPdfMatrix m_matrix;
    const CPdfAutoReleasePtr<IPdfBitmap> m_bitmap;
    const TPdfPixelFormat m_format;
    const CPdfPage::TLoadContentFlags m_flags;
    CPdfSet<CPdfObjectIdentifier> m_excluded;
    CPdfAutoReleasePtr<CPdfText> m_text;
    std::unique_ptr<CPdfTextLoader> m_loader;
    std::unique_ptr<CPdfLogicalStructure> m_structure;  ///< With ProcessTags, while the content is processed.
    CPdfGraphics m_graphics;
    CPdfPage::TAnnotations m_annotations;  ///< To be drawn over the content, in this order.
};
