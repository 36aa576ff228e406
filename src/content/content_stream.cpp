#include "content/content_stream.h"

#include "content/operator_executor.h"
#include "document/document.h"

CPdfContentStream::CPdfContentStream(CPdfOperatorExecutor& executor, bool isLast)
    : CPdfStream(&executor.Document()), m_executor(executor), m_isLast(isLast)
{}

TPdfError CPdfContentStream::OnStreamData(TPdfBytes data, bool final)
{
    PDF_TRY(m_executor.Exec(data, false));

    // A line end, so that a comment at the end of this stream does not swallow the start of the next.
    return final ? m_executor.EndStream(m_isLast) : TPdfError::None;
}
