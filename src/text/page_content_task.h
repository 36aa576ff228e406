#pragma once

#include "document/document_task.h"
#include "document/page.h"
#include "raster/graphics.h"

/// Runs a page's content into a bitmap. Damaged content is drawn as far as it goes, and is no error. A page of a closed
/// document answers Unexpected, and a task whose document is closed while it draws ends Canceled.
class CPdfLoadPageContentTask final : public CPdfDocumentTask {
public:
    /// `matrix` takes page space to the pixels of `bitmap`, which may be null and is kept until the task is released.
    /// `excluded` names the optional-content groups to leave out, and is copied; null stands for those hidden now.
    static TPdfError Create(CPdfPage& page, const CPdfMatrix& matrix, IPdfBitmap* bitmap, TPdfPixelFormat format,
                            CPdfPage::TLoadContentFlags flags, const CPdfSet<CPdfObjectIdentifier>* excluded,
                            CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                            CPdfAutoReleasePtr<CPdfDocumentTask>& result);

    /// For Create.
    CPdfLoadPageContentTask(CPdfPage& page, const CPdfMatrix& matrix, IPdfBitmap* bitmap, TPdfPixelFormat format,
                            CPdfPage::TLoadContentFlags flags, CPdfCancellationSignal* signal,
                            CPdfAsyncTaskObserver* observer);

private:
    TPdfError Init(const CPdfSet<CPdfObjectIdentifier>* excluded);
    TPdfError OnExecuteAsync() override;
    TPdfError DrawContent();

    /// Between the host's channel order and the engine's, in either direction.
    void ConvertPixels() const;

    const CPdfAutoReleasePtr<CPdfPage> m_page;
    const CPdfMatrix m_matrix;
    const CPdfAutoReleasePtr<IPdfBitmap> m_bitmap;
    const TPdfPixelFormat m_format;
    const CPdfPage::TLoadContentFlags m_flags;
    CPdfSet<CPdfObjectIdentifier> m_excluded;
    CPdfGraphics m_graphics;
};
