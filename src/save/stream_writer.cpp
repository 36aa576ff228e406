/*
 * Writes a stream object piece by piece, so that its data never have to be in memory at once.
 * WriteDictionary settles the compression and encryption first and writes the dictionary with a
 * placeholder for Length. Each piece given to Write then passes through Compress, when that is on,
 * Encrypt and Store, which counts what reaches the file. Close flushes the two stages in that same
 * order and goes back to overwrite the placeholder with the count. The calls must come in that
 * order, since the later ones use the stages and the file position that WriteDictionary sets up.
 */
#include "save/stream_writer.h"

#include "filters/security/security_handler.h"
#include "save/writer.h"

#include <cinttypes>

#define ZLIB_CONST
#include <zlib.h>

namespace {

constexpr size_t kChunkSize = 16384;

// These two only spell bytes as text, hexadecimal at two characters a byte, so Flate can win that
// space back. Data under another filter are left as they are.
bool IsAsciiFilter(std::string_view name)
{
    return name == "ASCIIHexDecode" || name == "ASCII85Decode";
}

/// Whether Flate is of use on top of the filters that the data already have.
TPdfError IsCompressible(const CPdfObject& filter, bool& result)
{
    CPdfName name;
    // A single filter that is no name gives false without an error, whereas in an array such an
    // element is refused.
    if (!filter.Array()) {
        result = Succeeded(filter.GetValueEx(name)) && IsAsciiFilter(name);
        return TPdfError::None;
    }
    result = false;
    for (const CPdfObject* element : *filter.Array()) {
        // There is no resolver here to follow a reference, so the chain counts as not compressible
        // and is kept as it stands.
        if (element && element->IsReference())
            return TPdfError::None;
        if (!element || Failed(element->GetValueEx(name)))
            return TPdfError::InvalidArgument;
        if (!IsAsciiFilter(name))
            return TPdfError::None;
    }
    // Also reached by an empty array, which says the data have no filter yet.
    result = true;
    return TPdfError::None;
}

// Owns one zlib compression state. It cannot be copied, because two owners would free the same
// internal buffers.
class CDeflater {
public:
    CDeflater() = default;
    CDeflater(const CDeflater&) = delete;
    CDeflater& operator=(const CDeflater&) = delete;
    // Also runs when Init was never called: on the zeroed state zlib returns an error and frees
    // nothing.
    ~CDeflater() { deflateEnd(&m_state); }

    TPdfError Init()
    {
        const int result = deflateInit(&m_state, Z_DEFAULT_COMPRESSION);
        return result == Z_OK ? TPdfError::None : result == Z_MEM_ERROR ? TPdfError::NoMemory : TPdfError::Corrupted;
    }

    // Takes all of `chunk` and hands whatever output is ready to `sink`, which may be nothing, as
    // zlib holds data back until Z_FINISH. The output given to `sink` lives only for that call.
    template <typename Sink>
    TPdfError Compress(TPdfBytes chunk, int flush, Sink sink)
    {
        m_state.next_in = chunk.data();
        m_state.avail_in = uInt(chunk.size());
        do {
            uint8_t output[kChunkSize];
            m_state.next_out = output;
            m_state.avail_out = kChunkSize;
            // Z_BUF_ERROR is let through because it only means that there was nothing to do. If
            // the output ends exactly at 16384 bytes, avail_out is 0 and the loop runs once more;
            // that pass produces nothing, leaves avail_out at 16384 and ends the loop.
            if (deflate(&m_state, flush) == Z_STREAM_ERROR)
                return TPdfError::Corrupted;
            if (m_state.avail_out < kChunkSize)
                PDF_TRY(sink(TPdfBytes(output, kChunkSize - m_state.avail_out)));
        } while (m_state.avail_out == 0);
        return TPdfError::None;
    }

private:
    z_stream m_state{};
};

class CPdfStreamWriter final : public IPdfStreamWriter {
public:
    CPdfStreamWriter(const CPdfWriter& writer, CPdfObjectIdentifier id, const TPdfStreamWriterOptions& options)
        : m_writer(writer), m_file(writer.File()), m_id(id), m_options(options)
    {}

    TPdfError WriteDictionary(const CPdfDictionary& dictionary) override
    {
        const CPdfObject* filter = m_options.dropFilters ? nullptr : dictionary.Find("Filter");
        // May turn compression off for this stream; the steps below and the later calls go by the
        // changed option.
        if (m_options.compress && filter)
            PDF_TRY(IsCompressible(*filter, m_options.compress));
        // The predictor is written as one parameter dictionary, which would not line up with a
        // chain of several filters.
        if (m_options.compress && filter && m_options.predictor)
            return TPdfError::Unexpected;
        if (m_options.compress)
            PDF_TRY(m_deflater.Init());
        // Everything that can be refused is settled above the first write of the object.
        PDF_TRY(CreateCryptFilter());

        PDF_TRY(m_writer.WriteObjectBegin(m_id));
        PDF_TRY(m_file.Write("<<"));
        PDF_TRY(WriteEntries(dictionary, filter));
        if (m_options.compress && !filter)
            PDF_TRY(m_file.Write(" /Filter /FlateDecode"));
        PDF_TRY(WriteDecodeParms(dictionary));
        PDF_TRY(m_file.Write(" /Length"));
        // Taken after the key and before the space that WriteLength puts first, so that Close
        // overwrites exactly the same bytes.
        PDF_TRY(m_file.Tell(m_lengthPosition));
        // Nothing is stored yet, so this writes 0 and only reserves the room.
        PDF_TRY(WriteLength());
        return m_file.Write(">>\r\nstream\r\n");
    }

    TPdfError Write(TPdfBytes data) override
    {
        while (!data.empty()) {
            // Bounded pieces keep the size within zlib's uInt. For example, 40000 bytes go through
            // as 16384, 16384 and 7232.
            const TPdfBytes chunk = data.first(std::min(data.size(), kChunkSize));
            PDF_TRY(m_options.compress ? Compress(chunk, Z_NO_FLUSH) : Encrypt(chunk));
            data = data.subspan(chunk.size());
        }
        return TPdfError::None;
    }

    TPdfError Close() override
    {
        // The compressor must end before the cipher, since its last output still has to be
        // encrypted.
        if (m_options.compress)
            PDF_TRY(Compress({}, Z_FINISH));
        if (m_cryptFilter) {
            // Tells the cipher that no more data follow, so that it can release what it held back
            // for its last block.
            PDF_TRY(m_cryptFilter->Write({}, true));
            PDF_TRY(DrainCryptFilter());
        }

        uint64_t end = 0;
        PDF_TRY(m_file.Tell(end));
        PDF_TRY(m_file.Seek(m_lengthPosition));
        PDF_TRY(WriteLength());
        // Without the return to the end, the closing keyword would overwrite the start of the
        // dictionary's tail and the data. The line break before the keyword is not counted in
        // Length.
        PDF_TRY(m_file.Seek(end));
        PDF_TRY(m_file.Write("\r\nendstream"));
        return m_writer.WriteObjectEnd();
    }

private:
    TPdfError CreateCryptFilter()
    {
        CPdfSecurityHandlerPtr handler;
        PDF_TRY(m_writer.GetSecurityHandler(handler));
        if (!handler || m_options.unencrypted)
            return TPdfError::None;
        // The filter is made for this object's identifier. When none is made, m_cryptFilter stays
        // empty and Encrypt passes the data straight to Store.
        return handler->CreateCryptFilter(CPdfSecurityHandler::TCryptFilter::Stream,
                                          CPdfSecurityHandler::TCryptDirection::Encrypt, m_id, m_cryptFilter);
    }

    TPdfError WriteEntries(const CPdfDictionary& dictionary, const CPdfObject* filter)
    {
        constexpr TPdfStringStyle kClear{.syntax = TPdfStringSyntax::Hexadecimal, .encrypt = false};
        std::string_view separator;
        for (const auto& [key, value] : dictionary) {
            // These keys are written elsewhere or dropped. `filter` is null here although the key
            // exists when the caller asked to drop the filters.
            if (key == "Length" || key == "DecodeParms" || (key == "Filter" && !filter))
                continue;
            if (key == "Filter" && m_options.compress) {
                PDF_TRY(WriteFiltersAfterFlate(*filter));
                continue;
            }
            // Empty before the first entry and a space before each later one.
            PDF_TRY(m_file.Write(std::exchange(separator, " ")));
            PDF_TRY(m_writer.WriteName(key));
            PDF_TRY(m_file.Write(" "));
            PDF_TRY(m_writer.WriteValue(m_id, value, m_options.clearDictionary ? kClear : TPdfStringStyle()));
        }
        return TPdfError::None;
    }

    // Puts Flate in front, because a reader undoes the filters from left to right and Flate was
    // applied last. /ASCIIHexDecode becomes [/FlateDecode /ASCIIHexDecode].
    TPdfError WriteFiltersAfterFlate(const CPdfObject& filter)
    {
        const CPdfArray* chain = filter.Array();
        if (chain && chain->Size() == 0)
            return m_file.Write(" /Filter /FlateDecode");
        PDF_TRY(m_file.Write(" /Filter [/FlateDecode"));
        for (size_t i = 0; i < (chain ? chain->Size() : 1); ++i) {
            PDF_TRY(m_file.Write(" "));
            PDF_TRY(m_writer.WriteValue(m_id, chain ? chain->Find(i) : &filter));
        }
        return m_file.Write("]");
    }

    TPdfError WriteDecodeParms(const CPdfDictionary& dictionary)
    {
        // The only filters that stay beside Flate take no parameters.
        if (m_options.compress)
            return m_options.predictor ? WritePredictor(*m_options.predictor) : TPdfError::None;
        const CPdfObject* parameters = m_options.dropFilters ? nullptr : dictionary.Find("DecodeParms");
        if (!parameters)
            return TPdfError::None;
        PDF_TRY(m_file.Write(" /DecodeParms "));
        return m_writer.WriteValue(m_id, parameters);
    }

    // Leaves out numbers that are not above 0, so that a reader uses its defaults. Predictor 12
    // with 5 columns and nothing else gives << /Predictor 12 /Columns 5>>.
    TPdfError WritePredictor(const CPdfFlateDecodeParams& parameters)
    {
        const std::pair<const char*, int32_t> optionalEntries[] = {
            {"Colors", parameters.colors},
            {"BitsPerComponent", parameters.bitsPerComponent},
            {"Columns", parameters.columns},
        };
        PDF_TRY(m_file.Printf(" /DecodeParms << /Predictor %d", parameters.predictor));
        for (const auto& [key, value] : optionalEntries) {
            if (value > 0)
                PDF_TRY(m_file.Printf(" /%s %d", key, value));
        }
        return m_file.Write(">>");
    }

    /// Of one width for every value, so that it can be overwritten.
    TPdfError WriteLength() { return m_file.Printf(" %20" PRIu64, m_length); }

    TPdfError Compress(TPdfBytes chunk, int flush)
    {
        return m_deflater.Compress(chunk, flush, [&](TPdfBytes compressed) { return Encrypt(compressed); });
    }

    TPdfError Encrypt(TPdfBytes chunk)
    {
        if (!m_cryptFilter)
            return Store(chunk);
        PDF_TRY(m_cryptFilter->Write(chunk, false));
        return DrainCryptFilter();
    }

    // Must follow each write to the cipher; an empty read means that it has nothing more to give
    // for now.
    TPdfError DrainCryptFilter()
    {
        for (;;) {
            TPdfBytes encrypted;
            PDF_TRY(m_cryptFilter->Read(encrypted));
            if (encrypted.empty())
                return TPdfError::None;
            PDF_TRY(Store(encrypted));
        }
    }

    TPdfError Store(TPdfBytes chunk)
    {
        // Counted here, behind both stages, because Length is the size of the data as they lie in
        // the file.
        m_length += chunk.size();
        return m_file.Write(chunk);
    }

    CPdfWriter m_writer;
    CPdfFile& m_file;
    CPdfObjectIdentifier m_id;
    TPdfStreamWriterOptions m_options;
    CDeflater m_deflater;
    CPdfFilterPtr m_cryptFilter;
    uint64_t m_lengthPosition = 0;
    uint64_t m_length = 0;
};

}  // namespace

TPdfError CPdfWriter::CreateStreamWriter(CPdfObjectIdentifier id, const TPdfStreamWriterOptions& options,
                                         std::unique_ptr<IPdfStreamWriter>& result) const
{
    return PdfCreate<CPdfStreamWriter>(result, *this, id, options);
}
