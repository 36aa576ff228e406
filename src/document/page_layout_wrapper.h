#pragma once

#include "document/page.h"

#include <atomic>
#include <memory>

class CPdfLogicalStructureFactory;
class CPdfLogicalStructureFragment;

/// Holds the layout of a page with the structure fragment built over it, and hears when its load ends. A load in the
/// background may outlive the page's interest in it: the page is then forgotten, and the layout that it brings is
/// detached at once.
class CPdfPage::CPageLayoutWrapper final : public CPdfAsyncTaskObserver {
public:
    /// NoMemory when the factory of the page's structure cannot be made.
    static TPdfError Create(CPdfPage& page, CPdfAutoReleasePtr<CPageLayoutWrapper>& wrapper);

    explicit CPageLayoutWrapper(CPdfPage& page);

    TPdfError OnTaskCreated(const CPdfAsyncTask&) override { return TPdfError::None; }
    void SetProgressMax(uint64_t) override {}
    void SetProgress(uint64_t) override {}

    void OnTaskCompleted(const CPdfAsyncTask& task, TPdfError error) override;

    /// Detaches the layout; a load still running is stopped.
    void Forget();

    CPdfAutoReleasePtr<CPdfPageLayout> Layout() const;

    /// The page's text, which keeps the page alive; null until the load has succeeded.
    TPdfError GetText(CPdfPage& page, CPdfAutoReleasePtr<CPdfPageRichText>& text) const;
    bool IsCompleted() const { return m_isCompleted; }

    CPdfAutoReleasePtr<CPdfCancellationFlag> signal;  ///< Stops the load, for a layout that nobody will take.
    /// Collects the page's structure while the load runs; the fragment is built from it when the load ends.
    std::unique_ptr<CPdfLogicalStructureFactory> factory;

private:
    ~CPageLayoutWrapper() override;

    const CPdfAutoReleasePtr<IPdfSyncLock> m_lock;  ///< The page's
    CPdfPage* m_page;
    CPdfAutoReleasePtr<CPdfPageLayout> m_layout;
    CPdfAutoReleasePtr<CPdfLogicalStructureFragment> m_fragment;
    std::atomic<bool> m_isCompleted = false;
};
