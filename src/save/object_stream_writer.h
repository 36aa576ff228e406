#pragma once

#include "core/files/file_mem.h"
#include "save/writer.h"

/// Collects objects in memory and writes them as one object stream. Their strings are not encrypted one by one,
/// because the stream is encrypted as a whole.
class CPdfObjectStreamWriter {
public:
    explicit CPdfObjectStreamWriter(const CPdfWriter& writer) : m_writer(writer) {}

    /// Starts a stream, dropping whatever was collected.
    TPdfError Begin(uint32_t objectNumber);
    TPdfError AddObject(uint32_t objectNumber, const CPdfObject* value);

    /// Writes the stream at the file's current position. Nothing is collected afterwards.
    TPdfError Flush();

    uint32_t ObjectNumber() const { return m_objectNumber; }
    uint32_t Count() const { return m_count; }
    bool IsFull() const { return m_count > kFullAbove; }

private:
    static constexpr uint32_t kFullAbove = 200;

    CPdfWriter m_writer;
    uint32_t m_objectNumber = 0;
    uint32_t m_count = 0;
    CPdfAsciiStringBuffer m_offsetTable;
    std::unique_ptr<CPdfFileMem> m_values;
};
