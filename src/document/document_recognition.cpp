#include "document/document.h"
#include "text/recognize_text_task.h"

TPdfError CPdfDocument::RecognizeTextAsync(const CPdfStringArray<char16_t>& languages,
                                           const CPdfSet<CPdfObjectIdentifier>* pages, CPdfCancellationSignal* signal,
                                           CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle)
{
    PDF_TRY(CheckWritable());
    // A run that fails is rolled back on its own transaction, so what was changed before it goes into a state first.
    PDF_TRY(PushState());
    if (HasUnpushedChanges())
        return TPdfError::InUse;  // A script event holds the push back.
    using TSelection = CPdfRecognizeTextTask::TSelection;
    const CPdfSet<CPdfObjectIdentifier> none;
    CPdfAutoReleasePtr<CPdfRecognizeTextTask> task;
    PDF_TRY(CPdfRecognizeTextTask::Create(*this, pages ? *pages : none,
                                          pages ? TSelection::Include : TSelection::Exclude, languages,
                                          PageModifications(), signal, observer, task));
    return task->ExecuteAsync(taskHandle);
}
