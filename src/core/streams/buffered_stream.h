#pragma once

#include "core/streams/stream.h"

/// Keeps a stream's whole data in memory. After a failed load it holds what arrived before the failure; an object
/// that is no stream leaves it empty.
class CPdfBufferedStream : public CPdfOutputStream {
public:
    using CPdfOutputStream::CPdfOutputStream;

    TPdfBytes Data() const { return m_bytes; }
    /// Without the room that was left for more, since whoever takes the bytes keeps them.
    CPdfByteVector DetachData()
    {
        m_bytes.Compact();
        return std::move(m_bytes);
    }

    void Reset() override
    {
        m_bytes.Clear();
        CPdfOutputStream::Reset();
    }

protected:
    /// A few kilobytes of stream can inflate without end. More data than this is Unsupported.
    virtual size_t MaxSize() const { return 256 << 20; }

    TPdfError OnStreamData(TPdfBytes data, bool) override
    {
        return m_bytes.Size() + data.size() > MaxSize() ? TPdfError::Unsupported : m_bytes.Append(data);
    }

private:
    CPdfByteVector m_bytes;
};
