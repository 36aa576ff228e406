#pragma once

#include "layout/layout_block_container.h"

/// A "q" ... "Q" group: a container whose children are the blocks between the two operators. It isolates its content
/// from what follows, for the graphics state and for change notifications, which it does not pass upwards.
class CPdfQBlock final : public CPdfLayoutBlockContainer {
public:
    static TPdfError Create(CPdfAutoReleasePtr<CPdfQBlock>& block) { return PdfCreate(block); }

    /// The group's extent is that of its children, asked one by one.
    CPdfRect BoundingBox() const override { return {}; }
    CPdfMatrix Matrix() const override { return {}; }
    CPdfQBlock* AsQBlock() override { return this; }
    bool SavesGraphicsState() const override { return true; }
    bool IsTransparent() const override { return true; }

    /// What the group does ends at its "Q"; in a group that the content leaves open, it goes on after it.
    TPdfError CalcGraphicsState(CPdfLayoutGraphicsState& state) override
    {
        return m_isLeftOpen ? CPdfLayoutBlockContainer::CalcGraphicsState(state) : TPdfError::None;
    }

    void NotifyChanged(CPdfLayoutElement& source, uint32_t& mask) override;

    /// The content ends inside the group, which is written as it stands: what an edit puts after it lies inside it.
    void SetLeftOpen() { m_isLeftOpen = true; }
    bool IsLeftOpen() const { return m_isLeftOpen; }

private:
    bool m_isLeftOpen = false;
};
