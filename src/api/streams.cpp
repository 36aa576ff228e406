#include "api/streams.h"

#include "api/bridge.h"

#include <istream>

TPdfError CPdfInputStream::Read(std::span<uint8_t> buffer, size_t& countRead)
{
    // The state tells, not the exception: a stream that is set to throw does so at its plain end too.
    PdfIgnore(PDF::Guarded([&] { m_stream.read(reinterpret_cast<char*>(buffer.data()), std::ssize(buffer)); }));
    countRead = size_t(m_stream.gcount());
    return m_stream.bad() || (m_stream.fail() && !m_stream.eof()) ? TPdfError::Unexpected : TPdfError::None;
}

CPdfStreamDataExtractor::CPdfStreamDataExtractor(CPdfDocumentBase& document, CPdfFile& target,
                                                 const IPdfCancellationSignal* signal, IPdfProgressListener* progress)
    : CPdfOutputStream(&document), m_target(target), m_signal(signal), m_progress(progress)
{}

TPdfError CPdfStreamDataExtractor::OnStreamData(TPdfBytes data, bool)
{
    PDF_TRY(PdfCheckCancelled(m_signal));
    PDF_TRY(m_target.Write(data));
    m_written += data.size();
    if (m_progress)
        m_progress->SetProgress(m_written);
    return TPdfError::None;
}
