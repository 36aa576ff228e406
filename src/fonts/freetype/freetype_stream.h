#pragma once

#include "core/streams/buffered_stream.h"

/// Collects an embedded font program. A Type 1 program must state a Length3 that is not negative.
class CPdfFreeTypeStream final : public CPdfBufferedStream {
public:
    /// The descriptor's key for the program.
    enum class TKind { FontFile, FontFile2, FontFile3 };

    CPdfFreeTypeStream(CPdfDocumentBase& document, TKind kind) : CPdfBufferedStream(&document), m_kind(kind) {}

private:
    void OnStreamBegin(CPdfParser& parser) override;
    TPdfError CheckLength3() const;

    TKind m_kind;
};
