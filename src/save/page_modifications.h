#pragma once

#include "core/containers/map.h"
#include "core/environment/lock.h"
#include "core/geometry.h"
#include "core/objects/object_identifier.h"
#include "core/objects/serializable.h"
#include "save/focusable.h"

#include <optional>

class CPdfDocument;
class CPdfPage;

/// Remembers, page by page, what the current edit step changed, and tells the pages' observers about it: at once, when
/// the step is pushed, and again when it is undone or redone. It also keeps the editing focus.
///
/// Observers may be added and removed on any thread, and are called on the recording thread without any lock of the
/// dispatcher. Recording is an edit, which the callers keep apart.
class CPdfPageModificationsDispatcher final : public CPdfSerializable {
public:
    using TIds = CPdfSet<CPdfObjectIdentifier>;

    /// A sender lets an observer recognise its own changes; it is null for deferred and replayed ones.
    /// A failed code ends the notification and reaches the caller that caused it.
    class IPageStateObserver : public virtual IPdfRefObject {
    public:
        virtual TPdfError OnAnnotationModified(IPdfPageAnnotation* sender, const TIds& annotations) = 0;
        virtual TPdfError OnAnnotationsChanged(CPdfPage* sender, const TIds& inserted, const TIds& removed) = 0;
        virtual TPdfError OnContentChanged(CPdfPage* sender, bool flag) = 0;
        virtual TPdfError OnMetricsChanged(CPdfPage* sender) = 0;
        virtual TPdfError OnOptionalContentChanged(const TIds& groups) = 0;

    protected:
        ~IPageStateObserver() = default;
    };

    /// What one step did to one page.
    class CPageModifications {
    public:
        void AddModifiedRect(const CPdfRect& rect);

        /// Null while no area was added.
        const CPdfRect* GetModifiedRect() const { return m_area ? &*m_area : nullptr; }

    private:
        friend class CPdfPageModificationsDispatcher;

        TPdfError Write(CPdfDictionary& record) const;
        TPdfError Read(const CPdfDictionary& record);

        std::optional<CPdfRect> m_area;
        TIds m_deletedAnnotations;
        TIds m_insertedAnnotations;
        TIds m_modifiedAnnotations;
        bool m_listRewritten = false;
        bool m_contentChanged = false;
        bool m_metricsChanged = false;
    };

    enum class TDelivery { Immediate, AfterPush };

    static TPdfError Create(CPdfDocument& document, IPdfSyncLock* objectLock,
                            CPdfAutoReleasePtr<CPdfPageModificationsDispatcher>& result);

    CPdfPageModificationsDispatcher(CPdfDocument& document, IPdfSyncLock* objectLock);

    // Recording. A change stays recorded when an observer fails.

    /// The page's record, made when it has none. It is lent until the next push or reload.
    TPdfError GetPageModifications(CPdfObjectIdentifier pageId, CPageModifications*& result);

    /// Marks nothing as modified and notifies nobody.
    TPdfError AddModifiedRect(const CPdfPage& page, const CPdfRect& rect);

    /// Does nothing for an annotation that was removed in this step.
    TPdfError OnAnnotationModified(IPdfPageAnnotation& annotation, TDelivery delivery);
    TPdfError RecordAnnotationChanges(CPdfPage& page, const TIds& inserted, const TIds& removed);
    /// For a list of annotations changed where it holds them directly, which no identifier names: the page objects
    /// read such a list again, now and when the step is undone or redone.
    TPdfError RecordAnnotationListRewritten(CPdfObjectIdentifier pageId);
    TPdfError OnContentChanged(CPdfPage& page, TDelivery delivery);
    TPdfError OnMetricsChanged(CPdfPage& page);

    /// Whether this step inserted or changed the annotation.
    bool IsAnnotationModified(const IPdfPageAnnotation& annotation) const;

    // Observers.

    /// The observer is not kept alive, and removes itself at the latest in its destructor. Until then it is called
    /// only while its count is above 0.
    template <typename Observer>
    TPdfError AddPageStateObserver(CPdfObjectIdentifier pageId, Observer& observer)
    {
        return Register(pageId, observer, observer);
    }

    void RemovePageStateObserver(CPdfObjectIdentifier pageId, IPageStateObserver& observer);

    /// The null page identifier stands for every page.
    TPdfError NotifyAnnotationModified(IPdfPageAnnotation* sender, CPdfObjectIdentifier pageId,
                                       const TIds& annotations);
    TPdfError NotifyAnnotationsChanged(CPdfPage* sender, CPdfObjectIdentifier pageId, const TIds& inserted,
                                       const TIds& removed);
    TPdfError NotifyContentChanged(CPdfPage* sender, CPdfObjectIdentifier pageId, bool flag);
    TPdfError NotifyMetricsChanged(CPdfPage* sender, CPdfObjectIdentifier pageId);
    TPdfError NotifyOptionalContentChanged(const TIds& groups);

    // The editing focus.

    /// The holder is kept until it loses the focus; null takes the focus away.
    void SetFocus(IPdfFocusable* holder);

    /// Lets go of the holder without telling it, for a document that closes: nothing is left to commit into.
    void DropFocus();

    /// The null identifier unless a widget holds the focus.
    CPdfObjectIdentifier GetFocusedWidgetId() const { return m_focusedWidgetId; }

    /// Has the focused annotation write its changes, so that they belong to the state about to be pushed.
    TPdfError CommitFocusedAnnotation();

    /// For an edit that failed with no caller to answer: tells the document's observer and drops the open changes.
    void ReportErrorAndRestore(TPdfError error);

    std::string_view PrivateDataName() const override { return "__PageObserver"; }
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;
    TPdfError NotifyStateChanged(CPdfDocumentBase& document, const CPdfDictionary* entry,
                                 TDirection direction) override;

private:
    struct UnsentNotifications {
        bool contentChanged = false;
        TIds modifiedAnnotations;
    };

    using TObservers = CPdfMap<IPageStateObserver*, const CPdfRefObjectBase*>;

    TPdfError Register(CPdfObjectIdentifier pageId, IPageStateObserver& observer, const CPdfRefObjectBase& count);
    template <typename Call>
    TPdfError Notify(std::optional<CPdfObjectIdentifier> pageId, Call call);
    TPdfError SendUnsentNotifications();
    TPdfError Replay(const CPdfDictionary& entry, TDirection direction);
    TPdfError ReplayRecord(CPdfObjectIdentifier pageId, const CPageModifications& record, TDirection direction);
    IPdfPageAnnotation* FocusedAnnotation() const { return m_focus ? m_focus->AsAnnotation() : nullptr; }
    void RememberFocusedWidget();

    CPdfDocument& m_owner;
    CPdfMap<CPdfObjectIdentifier, TObservers> m_observers;
    CPdfMap<CPdfObjectIdentifier, CPageModifications> m_records;
    CPdfMap<CPdfObjectIdentifier, UnsentNotifications> m_unsent;
    bool m_replayPending = false;
    CPdfAutoReleasePtr<IPdfFocusable> m_focus;
    CPdfObjectIdentifier m_focusedWidgetId;
};
