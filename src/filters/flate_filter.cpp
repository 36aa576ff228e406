#include "filters/flate_filter.h"

#include <climits>

#define ZLIB_CONST
#include <zlib.h>

namespace {

/// Room for the output of most inputs at the first try, without a large buffer for every small stream.
size_t LikelyOutputSize(size_t inputSize)
{
    return 1024 + 8 * inputSize;
}

}  // namespace

CPdfFlateFilter::CPdfFlateFilter() = default;

CPdfFlateFilter::~CPdfFlateFilter()
{
    if (m_stream)
        inflateEnd(m_stream.get());
}

TPdfError CPdfFlateFilter::Init(const CPdfDictionary* decodeParms)
{
    PDF_TRY(PdfCreate(m_stream));
    if (const int status = inflateInit(m_stream.get()); status != Z_OK)
        return status == Z_MEM_ERROR ? TPdfError::NoMemory : TPdfError::Corrupted;
    // A wrong checksum would change nothing, so it is not computed.
    inflateValidate(m_stream.get(), 0);
    return CPdfFlateFilterBase::Init(decodeParms);
}

TPdfError CPdfFlateFilter::Decompress(TPdfBytes& input, CPdfByteVector& output, size_t limit)
{
    z_stream& stream = *m_stream;
    do {
        const size_t start = output.Size();
        const size_t end = std::min(limit, std::max(output.Capacity(), start + LikelyOutputSize(input.size())));
        PDF_TRY(output.SetSizeUninitialized(end));
        stream.next_in = input.data();
        stream.avail_in = uInt(std::min<size_t>(input.size(), UINT_MAX));
        stream.next_out = output.Data() + start;
        stream.avail_out = uInt(end - start);

        int status = inflate(&stream, Z_NO_FLUSH);
        output.Truncate(end - stream.avail_out);
        // Z_BUF_ERROR from inflate itself only says that it held back no output after all.
        if (status == Z_BUF_ERROR && input.empty())
            break;
        if (status == Z_DATA_ERROR) {
            m_damaged = true;
            status = inflateSync(&stream);
        }
        if (status == Z_MEM_ERROR)
            return TPdfError::NoMemory;
        input = input.subspan(stream.next_in - input.data());
        m_finished = status != Z_OK;
    } while (!m_finished && output.Size() < limit && (!input.empty() || stream.avail_out == 0));
    return TPdfError::None;
}
