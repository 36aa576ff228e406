#pragma once

#include "core/strings/string_buffer.h"
#include "document/document_task.h"

class CPdfPage;
class CPdfPageModificationsDispatcher;
class IPdfTextRecognizer;

/// Recognises the text of a document's pages that hold none, and puts it on them as invisible text over their
/// pictures. The pages are rewritten one by one in the background while modifications through the user interface are
/// disabled; at the end the whole run becomes one undo step. A run that fails or is cancelled between two pages drops
/// the transaction that is open, which the document's entry leaves holding only what the run wrote: Unsupported when
/// the environment gives no recogniser.
class CPdfRecognizeTextTask final : public CPdfDocumentTask {
public:
    /// Which pages the set names.
    enum class TSelection { Include, Exclude };

    /// The languages are the recogniser's names, such as "eng", and go to the environment unchanged. The dispatcher
    /// hears of each page changed and may be null.
    static TPdfError Create(CPdfDocument& document, const CPdfSet<CPdfObjectIdentifier>& pages, TSelection selection,
                            const CPdfStringArray<char16_t>& languages, CPdfPageModificationsDispatcher* dispatcher,
                            CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                            CPdfAutoReleasePtr<CPdfRecognizeTextTask>& result);

    /// For Create.
    CPdfRecognizeTextTask(CPdfDocument& document, TSelection selection, CPdfPageModificationsDispatcher* dispatcher,
                          CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer);
    ~CPdfRecognizeTextTask() override;

private:
    TPdfError OnPreExecute() override;
    TPdfError OnExecuteAsync() override;
    TPdfError OnPostExecute(TPdfError result) override;

    bool IsChosen(CPdfObjectIdentifier id) const;
    TPdfError RecognizePage(CPdfObjectIdentifier id, IPdfTextRecognizer& recognizer);

    CPdfVector<CPdfAutoReleasePtr<CPdfPage>> m_changedPages;
    const CPdfAutoReleasePtr<CPdfPageModificationsDispatcher> m_dispatcher;
    CPdfSet<CPdfObjectIdentifier> m_pages;
    const TSelection m_selection;
    CPdfStringArray<char16_t> m_languages;
};
