#pragma once

#include "core/files/file.h"
#include "core/xref/object_stream.h"

#include <mutex>

/// The file that a document reads, with what is kept from one load to the next: readers whose buffers still hold the
/// neighbourhood of the last object, and decoded object streams. A load holds on to its source, so the document may
/// change to another file at any time. Safe to use from several threads.
class CPdfDocumentSource final : public CPdfRefObjectBase {
public:
    /// The file's header has been read.
    explicit CPdfDocumentSource(CPdfFilePtr file) : m_file(std::move(file)) {}

    const CPdfFile& File() const { return *m_file; }
    CPdfObjectStreamCache& ObjectStreams() { return m_objectStreams; }

    /// Parses the object at an offset from the file's header.
    TPdfError Parse(uint64_t offset, CPdfIndirectObject& handler, const IPdfCancellationSignal* signal);

private:
    TPdfError TakeReader(CPdfFilePtr& reader);
    void ReturnReader(CPdfFilePtr reader);

    const CPdfFilePtr m_file;
    CPdfObjectStreamCache m_objectStreams;

    std::mutex m_mutex;
    CPdfVector<CPdfFilePtr> m_idleReaders;
};
