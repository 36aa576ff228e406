#pragma once

#include "content/xobject/soft_mask_source.h"
#include "content/xobject/xobject_form.h"
#include "raster/offscreen_group.h"

/// A form with a Group entry: it is drawn offscreen, and composited as one object as far as it was drawn.
/// One that is clipped away gets no raster.
class CPdfXObjectTransparencyGroup : public CPdfXObjectForm {
public:
    using CPdfXObjectForm::CPdfXObjectForm;

    TPdfError Finish() override;

protected:
    ~CPdfXObjectTransparencyGroup() override { EndContent(); }

    /// Reads the Group entry. The colour space is null when it names none.
    virtual TPdfError LoadOptions(const CPdfDictionary& dictionary, TPdfGroupOptions& options,
                                  CPdfColorSpacePtr& colorSpace);

    const CPdfOffscreenGroup& Raster() const { return m_raster; }

private:
    TPdfError BeginTarget(const CPdfDictionary& dictionary, CPdfGraphics*& target) final;

    CPdfOffscreenGroup m_raster;
};

/// A group that is not composited but becomes the soft mask of the state that was current before Load.
class CPdfXObjectTransparencyGroupMask final : public CPdfXObjectTransparencyGroup {
public:
    CPdfXObjectTransparencyGroupMask(CPdfOperatorExecutor& invoker, CPdfGraphics& graphics,
                                     const TPdfSoftMaskSource& source)
        : CPdfXObjectTransparencyGroup(invoker, graphics), m_source(source)
    {}

    TPdfError Finish() override;

private:
    /// Unexpected for a backdrop colour in a group without a colour space.
    TPdfError LoadOptions(const CPdfDictionary& dictionary, TPdfGroupOptions& options,
                          CPdfColorSpacePtr& colorSpace) override;
    TPdfError LoadBackdrop(CPdfColorSpace* colorSpace);
    void TabulateTransfer();
    uint8_t MaskValue(uint32_t color) const;

    TPdfSoftMaskSource m_source;
    uint32_t m_backdrop = 0;
    std::array<uint8_t, 256> m_transfer{};
};
