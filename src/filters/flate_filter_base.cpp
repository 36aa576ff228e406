/*
 * Decompresses in batches and passes them through the predictor as Read asks. Write decodes the
 * first batch straight from the caller's bytes; only input left by a full batch is copied to
 * m_input, where Read continues with it.
 */
#include "filters/flate_filter_base.h"

namespace {

constexpr size_t kBatchSize = 256 * 1024;

}  // namespace

TPdfError CPdfFlateFilterBase::Write(TPdfBytes data, bool /*final*/)
{
    if (m_finished || data.empty())
        return TPdfError::None;
    m_input.Remove(0, std::exchange(m_inputUsed, 0));
    // While older input waits, new bytes must queue behind it to keep their order.
    if (!m_hasMore)
        PDF_TRY(DecompressBatch(data));
    return m_hasMore ? m_input.Append(data) : TPdfError::None;
}

TPdfError CPdfFlateFilterBase::Read(TPdfBytes& data)
{
    for (;;) {
        TPdfBytes decoded = TPdfBytes(m_decoded).subspan(m_consumed);
        PDF_TRY(m_predictor.Undo(decoded, m_finished, data));
        m_consumed = m_decoded.Size() - decoded.size();
        if (!data.empty() || !m_hasMore)
            return TPdfError::None;

        TPdfBytes input = TPdfBytes(m_input).subspan(m_inputUsed);
        PDF_TRY(DecompressBatch(input));
        m_inputUsed = m_input.Size() - input.size();
    }
}

TPdfError CPdfFlateFilterBase::DecompressBatch(TPdfBytes& input)
{
    m_decoded.Remove(0, std::exchange(m_consumed, 0));
    // Bytes the predictor has not taken come on top: with 100 left over, the limit is 262,244.
    const size_t limit = m_decoded.Size() + kBatchSize;
    PDF_TRY(Decompress(input, m_decoded, limit));
    m_hasMore = !m_finished && m_decoded.Size() >= limit;
    return TPdfError::None;
}
