#pragma once

// Tasks that take annotations off their pages. Flattening draws each chosen annotation's normal appearance into its
// page's content as a form XObject and removes the annotation; applying redactions would remove the content under
// redaction annotations, which this library does not do, so that task ends at the first one with NotImplemented and
// never reports success while one remains.
//
// Each runs once, with the user-interface modifications of the document held off from its first step to its last.
// Only a task that succeeds tells the page-modification records which annotations left which page; one that fails
// half-way leaves the pages that it finished as they are, and the document's recovery states are the way back.

#include "annotations/annotation_structure.h"
#include "core/containers/map.h"
#include "document/document_task.h"
#include "save/page_modifications.h"

class CPdfRemoveAnnotationsTask : public CPdfDocumentTask {
protected:
    using TIds = CPdfPageModificationsDispatcher::TIds;

    CPdfRemoveAnnotationsTask(CPdfDocument& document, CPdfPageModificationsDispatcher* dispatcher,
                              CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer);
    ~CPdfRemoveAnnotationsTask() override;

    TPdfError OnPreExecute() override;
    TPdfError OnPostExecute(TPdfError result) override;

    /// A page that the task has taken up, with what it took off it.
    struct TPageRecord {
        CPdfAutoReleasePtr<CPdfPage> page;
        TIds removed;
    };

    /// Loads the page and enters its record; null, with success, for a page that has one already.
    TPdfError TakeUpPage(CPdfObjectIdentifier id, TPageRecord*& record);

private:
    CPdfAutoReleasePtr<CPdfPageModificationsDispatcher> m_dispatcher;
    CPdfMap<CPdfObjectIdentifier, TPageRecord> m_pages;
};

class CPdfEmbedAnnotationsTask final : public CPdfRemoveAnnotationsTask {
public:
    /// With `included`, the annotations of `ids` are flattened; without, every annotation but those. An annotation
    /// must also have every flag of `requiredFlags` and none of `excludedFlags`. Hidden annotations and those without
    /// a normal appearance stay on their pages.
    static TPdfError Create(CPdfDocument& document, CPdfPageModificationsDispatcher* dispatcher, const TIds& ids,
                            bool included, uint32_t requiredFlags, uint32_t excludedFlags,
                            CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                            CPdfAutoReleasePtr<CPdfEmbedAnnotationsTask>& task);

    /// Flattens the annotations that are marked as quick-sign ones at the time of the call.
    static TPdfError CreateForQuickSign(CPdfDocument& document, CPdfPageModificationsDispatcher* dispatcher,
                                        CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                        CPdfAutoReleasePtr<CPdfEmbedAnnotationsTask>& task);

    CPdfEmbedAnnotationsTask(CPdfDocument& document, CPdfPageModificationsDispatcher* dispatcher, bool included,
                             uint32_t requiredFlags, uint32_t excludedFlags, CPdfCancellationSignal* signal,
                             CPdfAsyncTaskObserver* observer);

private:
    TPdfError OnExecuteAsync() override;
    TPdfError EmbedListed();
    TPdfError EmbedEveryPage();
    TPdfError EmbedPage(TPageRecord& record);
    bool Qualifies(const CPdfAnnotation& annotation) const;

    TIds m_selection;
    const bool m_included;
    const uint32_t m_requiredFlags;
    const uint32_t m_excludedFlags;
    CPdfAnnotationStructure m_structure{Document()};
};

class CPdfApplyRedactTask final : public CPdfRemoveAnnotationsTask {
public:
    CPdfApplyRedactTask(CPdfDocument& document, CPdfPageModificationsDispatcher* dispatcher,
                        CPdfAsyncTaskObserver* observer)
        : CPdfRemoveAnnotationsTask(document, dispatcher, nullptr, observer)
    {}

private:
    /// Writes back each page up to the first that holds a redaction annotation, and answers NotImplemented there.
    TPdfError OnExecuteAsync() override;
};
