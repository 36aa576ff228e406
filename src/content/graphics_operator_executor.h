#pragma once

#include "content/graphics_state.h"
#include "content/operator_executor.h"
#include "content/optional/visibility.h"
#include "raster/graphics.h"

#include <optional>

class IPdfMarkedContentCollector;

/// Draws content into a CPdfGraphics, which must be initialised and outlive it. Constructing one allocates nothing.
/// Executors on one drawing record end in the reverse order of their start.
class CPdfGraphicsOperatorExecutor : public CPdfOperatorExecutor {
public:
    /// Takes the hidden groups and the cancellation signal from `graphics`, and its present CTM as the default matrix.
    CPdfGraphicsOperatorExecutor(CPdfDocument& document, CPdfGraphics& graphics);
    ~CPdfGraphicsOperatorExecutor() override;

    CPdfGraphics& Graphics() const { return m_graphics; }
    CPdfGraphicsState& State() const { return m_graphics.State(); }

    /// Null unless the logical structure is being collected.
    IPdfMarkedContentCollector* MarkedContentCollector() const;

    /// Follow the sections that optional content hides, and keep the graphics from painting inside them.
    TPdfError BeginSection(std::string_view tag, const CPdfOperand* properties);
    void EndSection();
    bool IsContentVisible() const { return m_visibility.IsContentVisible(); }

    TPdfError PushStructParents(int32_t key) override;
    bool PopStructParents() override;
    TPdfError MarkState() override;
    void ReturnToMark() override;

protected:
    /// An unknown operator is Unexpected, except between BX and EX.
    TPdfError ExecOperator(std::string_view name, TPdfOperands operands) override;
    TPdfError OnEndImage(const CPdfInlineImageLoader& imageLoader) override;

private:
    TPdfError ExecUnknownOperator(std::string_view name);

    CPdfGraphics& m_graphics;
    CPdfOptionalContentVisibility m_visibility{*this};
    size_t m_compatibilityDepth = 0;
    std::optional<CPdfGraphics::CNestedFloor> m_mark;
    const bool m_wasClipOnly;
    const bool m_isOutermost;
};
