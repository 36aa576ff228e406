/*
 * Counts the open marked-content sections from the outermost hidden one inward, so each counted
 * beginning needs its end before content shows again.
 */
#include "content/optional/visibility.h"

#include "content/operator_executor.h"

TPdfError CPdfOptionalContentVisibility::BeginMarkedContent(std::string_view tag, const CPdfOperand* properties)
{
    if (m_hiddenDepth > 0) {
        ++m_hiddenDepth;
        return TPdfError::None;
    }
    if (!properties || tag != "OC")
        return TPdfError::None;

    CPdfConstObjectPtr value = PdfRetain(properties->Object());
    if (const auto name = properties->Name())
        PDF_TRY(OnlyFatal(m_executor.LoadResource("Properties", *name, value)));
    if (m_executor.IsHiddenOptionalContent(value))
        m_hiddenDepth = 1;
    return TPdfError::None;
}

void CPdfOptionalContentVisibility::EndMarkedContent()
{
    // At 0 the section that ends was visible and had not been counted.
    if (m_hiddenDepth > 0)
        --m_hiddenDepth;
}
