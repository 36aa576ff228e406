#pragma once

#include "core/geometry.h"
#include "core/objects/object_identifier.h"
#include "core/ref.h"

#include <span>

class CPdfAnnotation;
class CPdfArray;

/// Hears of changes to a document, on the thread that makes them and outside the object lock. Pages count from 0.
class IPdfDocumentObserver {
public:
    virtual void OnPagesReloaded() {}
    virtual void OnPagesInserted(int32_t /*position*/, int32_t /*count*/) {}
    virtual void OnPagesRemoved(int32_t /*position*/, std::span<const CPdfObjectIdentifier> /*pageIds*/) {}
    virtual void OnPageLabelsChanged(int32_t /*position*/, int32_t /*count*/) {}

    /// An undo or redo changed these pages; the rectangles, when known, are the changed areas of the first and last.
    virtual void OnPagesRestored(int32_t /*startPage*/, int32_t /*pagesCount*/, const CPdfRect* /*startPageRect*/,
                                 const CPdfRect* /*endPageRect*/)
    {}

    /// A path is an array of the child indices from the root to the item, at the moment of that step.
    virtual void OnOutlineReloaded() {}
    virtual void OnOutlineItemChanged(const CPdfArray& /*indexPath*/) {}
    virtual void OnOutlineItemInserted(const CPdfArray& /*indexPath*/) {}
    virtual void OnOutlineItemDeleted(const CPdfArray& /*indexPath*/) {}
    virtual void OnOutlineItemMoved(const CPdfArray& /*srcIndexPath*/, const CPdfArray& /*dstIndexPath*/) {}

    virtual void OnDocumentInfoChanged() {}

    /// The signature fields, or what they sign, may have changed.
    virtual void OnSignaturesChanged() {}
    virtual void OnStatePushed() {}
    virtual void OnUIModificationsDisabled(bool /*disabled*/) {}

    /// An edit failed where no caller could be told.
    virtual void OnError(TPdfError /*error*/) {}

protected:
    ~IPdfDocumentObserver() = default;
};

/// Hears of changes to one page, whichever page object they were made through.
class IPdfPageObserver {
public:
    /// `area` is where the annotation lies on the page, before and after the change.
    virtual void OnAnnotationChanged(CPdfAnnotation* /*annotation*/, CPdfRect /*area*/) {}
    virtual void OnAnnotationDeleted(CPdfAnnotation* /*annotation*/) {}
    virtual void OnAnnotationInserted(CPdfAnnotation* /*annotation*/) {}
    virtual void OnPageContentChanged(bool /*layoutInvalidated*/, bool /*foregroundElementChanged*/) {}
    virtual void OnPageMetricsChanged() {}
    virtual void OnOptionalContentChanged() {}

protected:
    ~IPdfPageObserver() = default;
};

/// Gets the outcome of loading an object in the background: exactly one of the two calls.
template <typename T>
class CPdfLoadObjectObserver : public CPdfRefObjectBase {
public:
    virtual void OnLoad(T& object) = 0;
    virtual void OnError(TPdfError error) = 0;
};
