#pragma once

#include "core/environment/document_environment.h"
#include "filters/flate_filter_base.h"

#include <array>

class CPdfDocumentBase;

/// LZWDecode. The end-of-data code may be missing. Unexpected when damage has tied the table into a loop, which is
/// also written to the log of the document's environment; the document may be null.
class CPdfLZWFilter final : public CPdfFlateFilterBase {
public:
    using CPdfFlateFilterBase::Init;
    TPdfError Init(CPdfDocumentBase* document, const CPdfDictionary* decodeParms);

private:
    static constexpr int kMinWidth = 9;
    static constexpr int kMaxWidth = 12;
    static constexpr unsigned kClearCode = 256;
    static constexpr unsigned kEndCode = 257;
    static constexpr unsigned kFirstTableCode = 258;
    static constexpr unsigned kNoCode = ~0u;

    /// Every code of the greatest width has an entry, so none can lead outside the table.
    static constexpr unsigned kTableSize = 1 << kMaxWidth;

    struct TEntry {
        uint16_t prefix;
        uint8_t character;
    };

    TPdfError Decompress(TPdfBytes& input, CPdfByteVector& output, size_t limit) override;
    TPdfError TakeCode(unsigned code, CPdfByteVector& output);
    TPdfError Expand(unsigned code, CPdfByteVector& output);
    void AddEntry();

    CPdfAutoReleasePtr<CPdfDocumentEnvironment> m_environment;
    bool m_earlyChange = true;
    int m_width = kMinWidth;
    uint32_t m_accumulator = 0;
    int m_bits = 0;
    unsigned m_previous = kNoCode;
    uint8_t m_firstCharacter = 0;
    unsigned m_nextCode = kFirstTableCode;
    std::array<TEntry, kTableSize> m_table{};
};
