#pragma once

#include "core/objects/indirect_object.h"
#include "core/streams/stream.h"

/// Reads a stream object and measures its data. That ends at the first "endstream" that either begins a line or is
/// followed by "endobj". It serves where the dictionary's Length is missing or wrong. It lives in repair.cpp, beside
/// the scan that it shares its keyword helpers with.
class CPdfIndirectObjectScanByEndStream final : public CPdfIndirectObject {
public:
    CPdfIndirectObjectScanByEndStream() : CPdfIndirectObject(nullptr) {}

    /// Without the line end before "endstream", and with it.
    uint64_t Length() const { return m_length; }
    uint64_t LengthWithLineEnd() const { return m_lengthWithLineEnd; }

private:
    /// So many bytes after "endstream" decide whether "endobj" follows.
    static constexpr size_t kLookAhead = 16;
    static constexpr size_t kLineEndLength = 2;

    void OnStreamBegin(CPdfParser& parser) override { parser.SetPassThrough(CPdfParser::kUntilEnded); }
    void OnStreamChunk(CPdfParser& parser, TPdfBytes data, bool) override;
    void Measure(std::string_view lastData);

    CPdfStreamLineEnd m_lineEnd;
    CPdfByteVector m_window;
    uint64_t m_length = 0;
    uint64_t m_lengthWithLineEnd = 0;
};
