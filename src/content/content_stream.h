#pragma once

#include "core/streams/stream.h"

class CPdfOperatorExecutor;

/// Runs a content stream through an executor while the document's LoadObject decodes it. No token continues from
/// one stream into the next, but operands do.
class CPdfContentStream : public CPdfStream {
public:
    /// `isLast` marks the stream that ends the content.
    CPdfContentStream(CPdfOperatorExecutor& executor, bool isLast);

protected:
    TPdfError OnStreamData(TPdfBytes data, bool final) override;
    bool ShouldProvideImageDataIfAvailable() const override { return false; }

private:
    CPdfOperatorExecutor& m_executor;
    bool m_isLast;
};
