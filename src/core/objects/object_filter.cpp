#include "core/objects/object_filter.h"

#include "core/environment/document_environment.h"
#include "core/files/file_mem.h"
#include "core/files/temp_file.h"
#include "core/parsing/signature_loader.h"
#include "core/streams/stream.h"
#include "document/document_base.h"

namespace {

/// So many bytes of a file, from its position on.
class CLimitedInput final : public IPdfInputStream {
public:
    CLimitedInput(CPdfFile& file, uint64_t length) : m_file(file), m_remaining(length) {}

    TPdfError Read(std::span<uint8_t> buffer, size_t& countRead) override
    {
        PDF_TRY(m_file.Read(buffer.first(std::min<uint64_t>(buffer.size(), m_remaining)), countRead));
        m_remaining -= countRead;
        return TPdfError::None;
    }

private:
    CPdfFile& m_file;
    uint64_t m_remaining;
};

/// The data of the streams on the copier's stack, as a stack of its own: in memory while it is small, and beyond that
/// in one temporary file, so that a long chain needs one descriptor. Opening and closing a file costs more than
/// copying a page, and most copies are that small.
class CSpool {
public:
    explicit CSpool(const IPdfEnvironment* environment) : m_environment(environment) {}

    uint64_t Top() const { return m_top; }

    TPdfError Push(TPdfBytes data)
    {
        if (!m_file && !m_memory)
            return TPdfError::NoMemory;
        if (!m_file && m_top + data.size() > kMemoryLimit)
            PDF_TRY(MoveToFile());
        CPdfFile& file = m_file ? *m_file : *m_memory;
        PDF_TRY(file.Seek(m_top));
        PDF_TRY(file.Write(data));
        m_top += data.size();
        return TPdfError::None;
    }

    /// Takes so many bytes off the top, and gives them to read.
    TPdfError Pop(uint64_t length, CPdfFile*& data)
    {
        m_top -= length;
        data = m_file ? m_file.get() : m_memory.get();
        PDF_TRY(data->Flush());
        return data->Seek(m_top);
    }

private:
    static constexpr uint64_t kMemoryLimit = 4 << 20;

    TPdfError MoveToFile()
    {
        PDF_TRY(PdfOpenTempFile(m_environment, m_file));
        PDF_TRY(m_file->Write(m_memory->Contents().first(m_top)));
        m_memory.reset();
        return TPdfError::None;
    }

    const IPdfEnvironment* m_environment;
    std::unique_ptr<CPdfFileMem> m_memory = CPdfFileMem::Create();
    CPdfFilePtr m_file;
    uint64_t m_top = 0;
};

/// Hands a stream's encoded data on as it is read.
class CEncodedDataReader final : public CPdfOutputStream {
public:
    CEncodedDataReader(CPdfDocumentBase& source, const std::function<TPdfError(TPdfBytes)>& write)
        : CPdfOutputStream(&source, TEncryption::Decrypted, TData::Encoded), m_write(write)
    {}

    uint64_t Length() const { return m_length; }

private:
    TPdfError OnStreamData(TPdfBytes data, bool) override
    {
        m_length += data.size();
        return m_write(data);
    }

    const std::function<TPdfError(TPdfBytes)>& m_write;
    uint64_t m_length = 0;
};

/// A depth-first copy on a stack of its own: a valid file may chain any number of objects.
class CObjectCopier {
public:
    CObjectCopier(CPdfDocumentBase& source, CPdfDocumentBase& destination, CPdfIdentifierMap& map,
                  const TPdfRemapOptions& options)
        : m_source(source),
          m_destination(destination),
          m_map(map),
          m_options(options),
          m_spool(destination.Environment())
    {}

    TPdfError Run(CPdfObject& root);

private:
    /// A value whose elements are being visited. That of an indirect object is written once they all have been.
    struct TFrame {
        CPdfObjectPtr value;
        size_t nextIndex = 0;
        std::optional<CPdfObjectIdentifier> destinationId;

        /// A stream's data: what the filter gave, so many bytes at the top of the spool, or, from another document,
        /// the source's stream, read as it is written.
        CPdfFilePtr filteredData;
        std::optional<uint64_t> spooledLength;
        std::optional<CPdfObjectIdentifier> sourceStream;
        int32_t statedLength = 0;  ///< Read before the references in the dictionary are those of the destination.
    };

    TPdfError NextElement(TFrame& frame, CPdfObject*& element) const;
    TPdfError Visit(CPdfObject& object);
    TPdfError BeginObject(CPdfObjectIdentifier id, CPdfObjectIdentifier& mapped);
    TPdfError FetchStream(CPdfObjectIdentifier id, TFrame& frame);
    TPdfError SpoolStream(CPdfObjectIdentifier id, TFrame& frame);
    TPdfError ReadStream(CPdfObjectIdentifier id, TFrame& frame,
                         const std::function<TPdfError(TPdfBytes)>& write) const;
    TPdfError Write(TFrame& frame);

    CPdfDocumentBase& m_source;
    CPdfDocumentBase& m_destination;
    CPdfIdentifierMap& m_map;
    const TPdfRemapOptions& m_options;
    CPdfVector<TFrame> m_frames;
    CSpool m_spool;
};

TPdfError CObjectCopier::Run(CPdfObject& root)
{
    PDF_TRY(Visit(root));
    while (!m_frames.IsEmpty()) {
        CPdfObject* element = nullptr;
        PDF_TRY(NextElement(m_frames.Last(), element));
        if (element) {
            PDF_TRY(Visit(*element));
        } else {
            PDF_TRY(Write(m_frames.Last()));
            m_frames.RemoveLast();
        }
    }
    return TPdfError::None;
}

/// Leaves `element` null when there are no more.
TPdfError CObjectCopier::NextElement(TFrame& frame, CPdfObject*& element) const
{
    if (CPdfArray* const array = frame.value->Array()) {
        while (!element && frame.nextIndex < array->Size())
            element = array->Find(frame.nextIndex++);
    } else if (const CPdfDictionary* const dictionary = frame.value->Dictionary()) {
        while (!element && frame.nextIndex < dictionary->Size()) {
            const auto& [key, value] = dictionary->begin()[frame.nextIndex++];
            bool skip = false;
            if (value && m_options.filter)
                PDF_TRY(m_options.filter->ShouldSkipEntry(*dictionary, key, *value, skip));
            element = skip ? nullptr : value.Ptr();
        }
    }
    return TPdfError::None;
}

TPdfError CObjectCopier::Visit(CPdfObject& object)
{
    if (!object.IsSimple())
        return m_frames.Add({PdfRetain(&object)});
    CPdfObjectIdentifier id, mapped;
    if (Failed(object.GetValueEx(id)))
        return TPdfError::None;

    PDF_TRY(PdfCheckCancelled(m_options.signal));
    if (const CPdfObjectIdentifier* const known = m_map.Find(id)) {
        mapped = *known;
    } else {
        PDF_TRY(BeginObject(id, mapped));
        PDF_TRY(m_map.SetEx(id, mapped));
    }
    object.SimpleObject()->SetReference(mapped);
    return TPdfError::None;
}

/// Decides what the object becomes in the destination, and puts it on the stack when it is to be copied.
TPdfError CObjectCopier::BeginObject(CPdfObjectIdentifier id, CPdfObjectIdentifier& mapped)
{
    CPdfIndirectObject reader(&m_source, CPdfIndirectObject::TEncryption::AsStored);
    const TPdfError error = m_source.LoadObject(id, reader, m_options.signal);
    if (Failed(error) || !reader.Object())
        return OnlyFatal(error);
    if (!reader.IsInObjectStream())
        PDF_TRY(PdfDecryptStringsBesideSignatureValues(reader.Object(), {.document = &m_source, .id = id}));

    std::optional<CPdfObjectIdentifier> replacement;
    if (m_options.filter)
        PDF_TRY(m_options.filter->FilterObject(*reader.Object(), id, replacement));
    mapped = replacement.value_or(id);
    if (replacement)
        return TPdfError::None;
    if (!m_options.keepIdentifiers)
        PDF_TRY(m_destination.NewObjectId(mapped));

    TFrame frame{.value = reader.DetachObject(), .destinationId = mapped};
    if (reader.IsStream())
        PDF_TRY(FetchStream(id, frame));
    return m_frames.Add(std::move(frame));
}

TPdfError CObjectCopier::FetchStream(CPdfObjectIdentifier id, TFrame& frame)
{
    if (!m_options.filter)
        return SpoolStream(id, frame);

    CPdfDictionaryPtr dictionary;
    CPdfFilePtr data;
    const TPdfError error =
        m_options.filter->FilterStream(*frame.value->Dictionary(), id, m_options.signal, dictionary, data);
    PDF_TRY(OnlyFatal(error));
    if (Failed(error) || !dictionary || !data)
        return SpoolStream(id, frame);
    frame.value = std::move(dictionary);
    frame.filteredData = std::move(data);
    return TPdfError::None;
}

/// The data goes into the destination as it is read, unless it would be read while the destination writes into the
/// same document: it waits on the spool then, while the objects that the stream refers to are copied.
TPdfError CObjectCopier::SpoolStream(CPdfObjectIdentifier id, TFrame& frame)
{
    CPdfResolver resolver(m_source);
    if (const TPdfError error = frame.value->Dictionary()->GetValueEx("Length", frame.statedLength, resolver);
        IsFatal(error))
        return error;
    if (&m_source != &m_destination) {
        frame.sourceStream = id;
        return TPdfError::None;
    }
    const uint64_t start = m_spool.Top();
    PDF_TRY(ReadStream(id, frame, [this](TPdfBytes data) { return m_spool.Push(data); }));
    frame.spooledLength = m_spool.Top() - start;
    return TPdfError::None;
}

TPdfError CObjectCopier::ReadStream(CPdfObjectIdentifier id, TFrame& frame,
                                    const std::function<TPdfError(TPdfBytes)>& write) const
{
    CEncodedDataReader reader(m_source, write);
    const TPdfError error = m_source.LoadObject(id, reader, m_options.signal);
    if (error != TPdfError::Unexpected || reader.Length() == 0)
        return error;

    // Of a stream that the end of the file cuts short, what there is gets copied.
    return int64_t(reader.Length()) < frame.statedLength
               ? frame.value->Dictionary()->SetValueEx("Length", int32_t(reader.Length()))
               : error;
}

TPdfError CObjectCopier::Write(TFrame& frame)
{
    if (!frame.destinationId)
        return TPdfError::None;
    if (frame.filteredData) {
        PDF_TRY(frame.filteredData->Seek(0));
        return m_destination.SetObject(*frame.destinationId, *frame.value->Dictionary(), *frame.filteredData);
    }
    if (frame.sourceStream && m_options.drawsStreams) {
        return m_destination.SetDrawnStream(*frame.destinationId, {.source = PdfRetain(&m_source),
                                                                   .sourceId = *frame.sourceStream,
                                                                   .dictionary = PdfRetain(frame.value->Dictionary()),
                                                                   .statedLength = frame.statedLength});
    }
    if (frame.sourceStream) {
        return m_destination.SetObject(*frame.destinationId, *frame.value->Dictionary(), [&](const auto& write) {
            return ReadStream(*frame.sourceStream, frame, write);
        });
    }
    if (frame.spooledLength) {
        CPdfFile* spooled = nullptr;
        PDF_TRY(m_spool.Pop(*frame.spooledLength, spooled));
        CLimitedInput data(*spooled, *frame.spooledLength);
        return m_destination.SetObject(*frame.destinationId, *frame.value->Dictionary(), data);
    }
    return m_destination.SetObject(*frame.destinationId, *frame.value);
}

}  // namespace

TPdfError RemapReferences(CPdfObject& object, CPdfDocumentBase& source, CPdfDocumentBase& destination,
                          CPdfIdentifierMap& map, const TPdfRemapOptions& options)
{
    return CObjectCopier(source, destination, map, options).Run(object);
}
