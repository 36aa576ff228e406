#pragma once

#include "core/containers/vector.h"
#include "core/geometry.h"
#include "core/ref.h"

class CPdfGraphics;
class CPdfOperatorExecutor;
class CPdfRecordedForm;
class CPdfXObjectImage;
class IPdfImageData;

/// What an XObject is drawn for. As a mask, a stencil narrows the clip and any other image becomes the soft mask.
enum class TPdfXObjectUse { Paint, Mask };

/// Takes the data of one XObject stream. A cachable handler paints only when asked to, and once its data is complete
/// any number of threads may ask at once; any other handler paints while the data arrives.
class CPdfXObjectDataHandler : public CPdfRefObjectBase {
public:
    /// Pixels from an image filter, to be decoded as finely as `ctm` needs.
    virtual TPdfError SetData(IPdfImageData&, const CPdfMatrix& /*ctm*/) { return TPdfError::Unexpected; }
    virtual TPdfError AppendData(TPdfBytes data, bool last) = 0;

    virtual bool IsCachable() const { return false; }
    virtual size_t CachedDataLen() const { return 0; }

    virtual TPdfError DoCached(CPdfOperatorExecutor&, CPdfGraphics&, TPdfXObjectUse) const
    {
        return TPdfError::NotImplemented;
    }

    /// Whether what was kept is too coarse for this matrix.
    virtual bool NeedReload(const CPdfMatrix& /*ctm*/) const { return false; }

    virtual const CPdfXObjectImage* ToImage() const { return nullptr; }
    virtual const CPdfRecordedForm* ToRecordedForm() const { return nullptr; }
};

using CPdfXObjectDataHandlerPtr = CPdfAutoReleasePtr<CPdfXObjectDataHandler>;
