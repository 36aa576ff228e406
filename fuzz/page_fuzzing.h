#pragma once

#include "support/render.h"
#include "text/page_content_task.h"
#include "text/page_text.h"

#include <cstdlib>

/// Ends content that is valid but takes long, such as forms that draw each other many times.
class CFuzzWorkLimit final : public CPdfCancellationSignal {
public:
    bool IsCancelled() const override { return ++m_polls > 20'000; }

private:
    mutable int m_polls = 0;
};

/// An image, a cell or a size that is too large to allocate is an error to report, not a finding.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

/// Fontconfig loses a little of the configuration that it reads once, when a face is first searched for: its own, not
/// a finding. The fast unwinder stops in the library, so the frame that names it is the only one there to match.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

inline void FuzzRequire(bool condition)
{
    if (!condition)
        std::abort();
}

/// Runs the page's content through a drawing task into a small picture, as the flags ask, within the work limit.
/// `hidden` names optional-content groups to leave out; `text` gets what LoadText collected.
inline TPdfError RunPageTask(CPdfPage& page, CPdfPage::TLoadContentFlags flags,
                             const CPdfSet<CPdfObjectIdentifier>* hidden = nullptr,
                             CPdfAutoReleasePtr<CPdfText>* text = nullptr)
{
    constexpr int kSide = 32;
    CPicture picture(kSide, kSide);
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    CPdfMatrix matrix;
    PDF_TRY(page.MakeTransformMappingContentToRect(matrix, 0, 0, kSide, kSide));
    PDF_TRY(CPdfLoadPageContentTask::Create(page, matrix, PdfMake<CPictureBitmap>(picture), TPdfPixelFormat::Argb,
                                            flags, hidden, PdfMake<CFuzzWorkLimit>(), nullptr, task));
    const TPdfError error = task->Execute();
    if (text)
        *text = PdfRetain(static_cast<CPdfLoadPageContentTask&>(*task).Text());
    return error;
}
