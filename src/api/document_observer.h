/*
 * Declares the observer through which the engine reports changes of pages, labels, outline,
 * signatures and errors for one document. Its only state is the weak pointer given at
 * construction.
 */
#pragma once

#include "document/observers.h"

namespace PDF {
class Document;
}

/// Turns the engine's notifications into the events of a document, which it does not keep alive.
class CPdfDocumentObserverImpl final : public IPdfDocumentObserver {
public:
    explicit CPdfDocumentObserverImpl(std::weak_ptr<PDF::Document> document) : m_document(std::move(document)) {}

    void OnPagesReloaded() override;
    void OnPagesInserted(int32_t position, int32_t count) override;
    void OnPagesRemoved(int32_t position, std::span<const CPdfObjectIdentifier> pageIds) override;
    void OnPageLabelsChanged(int32_t position, int32_t count) override;
    // Either rectangle may be null, which reaches the event as an empty optional.
    void OnPagesRestored(int32_t startPage, int32_t pagesCount, const CPdfRect* startPageRect,
                         const CPdfRect* endPageRect) override;
    void OnOutlineReloaded() override;
    void OnOutlineItemChanged(const CPdfArray& indexPath) override;
    void OnOutlineItemInserted(const CPdfArray& indexPath) override;
    void OnOutlineItemDeleted(const CPdfArray& indexPath) override;
    void OnOutlineItemMoved(const CPdfArray& srcIndexPath, const CPdfArray& dstIndexPath) override;
    void OnDocumentInfoChanged() override;
    void OnSignaturesChanged() override;
    void OnUIModificationsDisabled(bool disabled) override;
    void OnError(TPdfError error) override;

private:
    // Weak, because a shared pointer here would keep the document alive for as long as the
    // observer exists. Each callback therefore has to allow for a document that is already gone.
    std::weak_ptr<PDF::Document> m_document;
};
