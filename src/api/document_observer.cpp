/*
 * Passes the engine's callbacks on as events of the API document, by giving Notify the weak
 * pointer and the event to raise. Arguments are converted on the way: a start and a count become a
 * first and a last page, nullable rectangles become optionals, and index paths become vectors.
 * Callbacks that must build a vector do so within Guarded and ignore its result, so that a failed
 * conversion drops the event instead of throwing into the engine. Nothing is remembered between
 * calls.
 */
#include "api/document_observer.h"

#include "api/bridge.h"
#include "core/objects/object.h"
#include "pdf/document.h"

using PDF::Document;
using PDF::Notify;

namespace {

// The last page is inclusive: position 4 with count 3 gives 4 to 6. A count of 0 gives a last page
// just before the first.
PDF::PageRangeEventArgs Range(int32_t first, int32_t count)
{
    return {first, first + count - 1};
}

std::optional<PDF::Rect> OptionalRect(const CPdfRect* rect)
{
    return rect ? std::optional(PDF::FromEngine(*rect)) : std::nullopt;
}

// The vector gets its full size first, as GetValueEx writes straight into its elements. An entry
// that cannot be read as an integer fails the Check, which is why callers wrap this in Guarded.
std::vector<int32_t> Indices(const CPdfArray& indexPath)
{
    std::vector<int32_t> indices(indexPath.Size());
    for (size_t level = 0; level < indices.size(); ++level)
        PDF::Check(indexPath.GetValueEx(level, indices[level]));
    return indices;
}

}  // namespace

void CPdfDocumentObserverImpl::OnPagesReloaded()
{
    Notify(m_document, &Document::PagesReloaded);
}

void CPdfDocumentObserverImpl::OnPagesInserted(int32_t position, int32_t count)
{
    Notify(m_document, &Document::PagesInserted, Range(position, count));
}

void CPdfDocumentObserverImpl::OnPagesRemoved(int32_t position, std::span<const CPdfObjectIdentifier> pageIds)
{
    // The ids are copied into a vector that the event arguments own, so handlers do not depend on
    // the engine's span.
    PdfIgnore(PDF::Guarded([&] {
        std::vector<PDF::ObjectId> ids;
        for (const CPdfObjectIdentifier id : pageIds)
            ids.push_back(PDF::FromEngine(id));
        Notify(m_document, &Document::PagesRemoved, {position, std::move(ids)});
    }));
}

void CPdfDocumentObserverImpl::OnPageLabelsChanged(int32_t position, int32_t count)
{
    Notify(m_document, &Document::PageLabelsChanged, Range(position, count));
}

void CPdfDocumentObserverImpl::OnPagesRestored(int32_t startPage, int32_t pagesCount, const CPdfRect* startPageRect,
                                               const CPdfRect* endPageRect)
{
    Notify(m_document, &Document::PagesRestored,
           {Range(startPage, pagesCount), OptionalRect(startPageRect), OptionalRect(endPageRect)});
}

void CPdfDocumentObserverImpl::OnOutlineReloaded()
{
    Notify(m_document, &Document::OutlineReloaded);
}

void CPdfDocumentObserverImpl::OnOutlineItemChanged(const CPdfArray& indexPath)
{
    PdfIgnore(PDF::Guarded([&] { Notify(m_document, &Document::OutlineItemChanged, {Indices(indexPath)}); }));
}

void CPdfDocumentObserverImpl::OnOutlineItemInserted(const CPdfArray& indexPath)
{
    PdfIgnore(PDF::Guarded([&] { Notify(m_document, &Document::OutlineItemInserted, {Indices(indexPath)}); }));
}

void CPdfDocumentObserverImpl::OnOutlineItemDeleted(const CPdfArray& indexPath)
{
    PdfIgnore(PDF::Guarded([&] { Notify(m_document, &Document::OutlineItemDeleted, {Indices(indexPath)}); }));
}

void CPdfDocumentObserverImpl::OnOutlineItemMoved(const CPdfArray& srcIndexPath, const CPdfArray& dstIndexPath)
{
    PdfIgnore(PDF::Guarded([&] {
        Notify(m_document, &Document::OutlineItemMoved, {Indices(srcIndexPath), Indices(dstIndexPath)});
    }));
}

void CPdfDocumentObserverImpl::OnDocumentInfoChanged()
{
    // There is no event of its own for this: listeners of PropertyChanged tell it by the name.
    Notify(m_document, &Document::PropertyChanged, {"DocumentInfo"});
}

void CPdfDocumentObserverImpl::OnSignaturesChanged()
{
    Notify(m_document, &Document::SignaturesChanged);
}

// The flag is not passed on. Either value only tells listeners that EffectivePermissions may have
// changed and should be read again.
void CPdfDocumentObserverImpl::OnUIModificationsDisabled(bool)
{
    Notify(m_document, &Document::PropertyChanged, {"EffectivePermissions"});
}

void CPdfDocumentObserverImpl::OnError(TPdfError error)
{
    Notify(m_document, &Document::ErrorOccurred, {PDF::ErrorCode(error)});
}
