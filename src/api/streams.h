#pragma once

// Stream data on its way between the application and the engine.

#include "core/files/file.h"
#include "core/streams/stream.h"

#include <iosfwd>

/// Unexpected when the stream goes bad or throws.
class CPdfInputStream final : public IPdfInputStream {
public:
    explicit CPdfInputStream(std::istream& stream) : m_stream(stream) {}

    TPdfError Read(std::span<uint8_t> buffer, size_t& countRead) override;

private:
    std::istream& m_stream;
};

/// Writes the decoded data of the stream object that is loaded into it to a file, and reports the count as progress.
/// The signal and the listener may be null.
class CPdfStreamDataExtractor final : public CPdfOutputStream {
public:
    CPdfStreamDataExtractor(CPdfDocumentBase& document, CPdfFile& target, const IPdfCancellationSignal* signal,
                            IPdfProgressListener* progress);

private:
    TPdfError OnStreamData(TPdfBytes data, bool final) override;

    CPdfFile& m_target;
    const IPdfCancellationSignal* m_signal;
    IPdfProgressListener* m_progress;
    uint64_t m_written = 0;
};
