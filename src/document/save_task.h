#pragma once

#include "core/files/file_replacement.h"
#include "document/document_base.h"

/// What all saves share. The first step pushes a state and disables modifications. The work writes a file beside the
/// target and moves it onto the target. The last step cleans up and lets the document adopt what was saved.
class CPdfDocumentBase::CSaveTask : public CPdfAsyncTask {
public:
    /// What a successful save means to the document.
    enum class TOutcome { Nothing, MarkedAsSaved, ContinuesOnSavedFile };

    /// The password is that of `encryption` when there is one, otherwise the document's own.
    TPdfError Init(std::u16string_view path, TOutcome outcome, const CPdfSecurityHandler* encryption = nullptr);

protected:
    CSaveTask(CPdfDocumentBase& document, CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer)
        : CPdfAsyncTask(signal, observer), m_document(PdfRetain(&document))
    {}

    /// Writes the whole output through WriteOutput, under the state-store lock. `ids`, when given, limits the objects.
    virtual TPdfError Write(const CPdfSet<CPdfObjectIdentifier>* ids) = 0;

    /// Saves a document, which need not be the task's own, into the temporary file.
    TPdfError WriteOutput(CPdfDocumentBase& document, TPdfSaveOptions options);

    /// Unsupported, with the reason, for a save that writes every object anew where `ids` limits them, as for a form
    /// drawn from its XFA; `copy` names what could not be written, such as "an optimised copy".
    static TPdfError RefuseLimitedSave(std::string_view copy);

    CPdfDocumentBase& Document() const { return *m_document; }
    std::u16string_view Password() const { return m_saved.password; }

    /// Makes the document read from its working copy, before a save that may replace its file.
    TPdfError CacheFile();

private:
    TPdfError OnPreExecute() final;
    TPdfError OnExecuteAsync() final;
    TPdfError OnPostExecute(TPdfError result) final;

    TPdfError WriteAndMove();
    TPdfError MakeTemporaryCopy(std::u16string_view written);
    TPdfError MoveIntoPlace(std::u16string_view target, std::u16string_view written);
    void DeleteTemporaryFiles();
    TPdfError AdoptResult();
    TPdfError AnswerAfterClose(TPdfError result);

    const CPdfAutoReleasePtr<CPdfDocumentBase> m_document;
    TOutcome m_outcome = TOutcome::Nothing;
    CPdfStringBuffer m_targetPath;
    CPdfFileReplacement m_output;
    TSavedFile m_saved;
    CPdfSet<CPdfObjectIdentifier> m_ids;
    int32_t m_writtenStateId = 0;
    bool m_replacedTarget = false;
    bool m_overtakenByClose = false;  ///< The work failed with the document closed.
};
