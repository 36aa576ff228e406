#pragma once

#include "core/error.h"

#include <cstddef>
#include <string_view>

class CPdfOperand;
class CPdfOperatorExecutor;

/// Follows the marked-content sections of one executor, to tell whether optional content hides what comes next.
class CPdfOptionalContentVisibility {
public:
    explicit CPdfOptionalContentVisibility(CPdfOperatorExecutor& executor) : m_executor(executor) {}

    /// `properties` is null for BMC. A section whose properties cannot be found is visible.
    TPdfError BeginMarkedContent(std::string_view tag, const CPdfOperand* properties);
    void EndMarkedContent();

    bool IsContentVisible() const { return m_hiddenDepth == 0; }

private:
    CPdfOperatorExecutor& m_executor;
    size_t m_hiddenDepth = 0;  ///< The open sections, from the outermost hidden one on.
};
