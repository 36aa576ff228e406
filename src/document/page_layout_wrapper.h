#pragma once

#include "document/page.h"

#include <atomic>

/// Holds the layout of a page and hears when its load ends. A load in the background may outlive the page's
/// interest in it: the page is then forgotten, and the layout that it brings is detached at once.
class CPdfPage::CPageLayoutWrapper final : public CPdfAsyncTaskObserver {
public:
    /// Stops the load, for a layout that nobody will take.
    class CSignal final : public CPdfCancellationSignal {
    public:
        bool IsCancelled() const override { return m_isCancelled; }
        void Cancel() { m_isCancelled = true; }

    private:
        std::atomic<bool> m_isCancelled = false;
    };

    explicit CPageLayoutWrapper(CPdfPage& page);

    TPdfError OnTaskCreated(const CPdfAsyncTask&) override { return TPdfError::None; }
    void SetProgressMax(uint64_t) override {}
    void SetProgress(uint64_t) override {}

    void OnTaskCompleted(const CPdfAsyncTask& task, TPdfError error) override;

    /// Detaches the layout; a load still running is stopped.
    void Forget();

    CPdfAutoReleasePtr<CPdfPageLayout> Layout() const;

    CPdfAutoReleasePtr<CSignal> signal;

private:
    ~CPageLayoutWrapper() override;

    const CPdfAutoReleasePtr<IPdfSyncLock> m_lock;  ///< The page's
    CPdfPage* m_page;
    CPdfAutoReleasePtr<CPdfPageLayout> m_layout;
};
