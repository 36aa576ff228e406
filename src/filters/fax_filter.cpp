/*
 * Collects a fax-coded stream until the final Write, then decodes it row by row as Read asks for
 * output. DecodeRow picks the path by the sign of m_k: negative takes the Group 4 path, anything
 * else the Group 3 path, which decodes on copies of m_reader and keeps a copy only if its row is
 * good. Accept must follow a good row before the next is decoded, because two-dimensional codes
 * refer to the row above.
 */
#include "filters/fax_filter.h"

#include "core/objects/object.h"

namespace {

/// One bit can stand for a whole row, so the width is all that limits how far the data expands.
constexpr int32_t kMaxColumns = 1 << 20;

constexpr size_t kBatchSize = 64 * 1024;
constexpr int kReturnToControlLines = 6;

// A zero or negative value leaves `result` at the member's default: 1728 columns, or 0 rows for an
// unknown height.
TPdfError ReadPositive(const CPdfDictionary& parameters, std::string_view key, int32_t& result, CPdfResolver& resolver)
{
    int32_t value = 0;
    PDF_TRY(OnlyFatal(parameters.GetValueEx(key, value, resolver)));
    if (value > 0)
        result = value;
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfFaxFilter::Init(CPdfDocumentBase* document, const CPdfDictionary* decodeParms)
{
    if (!decodeParms)
        return TPdfError::None;
    CPdfResolver resolver(document);
    const auto read = [&](std::string_view key, auto& value) {
        return AllowMissing(decodeParms->GetValueEx(key, value, resolver));
    };
    PDF_TRY(read("K", m_k));
    PDF_TRY(read("EndOfLine", m_endOfLine));
    PDF_TRY(read("EncodedByteAlign", m_encodedByteAlign));
    PDF_TRY(ReadPositive(*decodeParms, "Columns", m_columns, resolver));
    PDF_TRY(ReadPositive(*decodeParms, "Rows", m_rows, resolver));
    PDF_TRY(read("EndOfBlock", m_endOfBlock));
    PDF_TRY(read("BlackIs1", m_blackIs1));
    PDF_TRY(read("DamagedRowsBeforeError", m_damagedRowsBeforeError));
    return m_columns <= kMaxColumns ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfFaxFilter::Write(TPdfBytes data, bool final)
{
    // The reader does not own its bytes and Append may move them, so it is emptied first. Until
    // the final block sets it again, HasMoreRows is false and Read gives nothing.
    m_reader = {};
    PDF_TRY(m_data.Append(data));
    if (!final)
        return TPdfError::None;
    PDF_TRY(m_decoder.Init(m_columns, m_data.Size()));
    m_reader = CPdfFaxBitReader(m_data);
    m_startsWithEndOfLine = CPdfFaxBitReader(m_data).SkipEndOfLine();
    return TPdfError::None;
}

TPdfError CPdfFaxFilter::Read(TPdfBytes& data)
{
    using TBlack = CPdfFaxRowDecoder::TBlack;
    m_output.Clear();
    // The size is checked before a row is added, so a batch can pass the limit: at 1728 columns a
    // row takes 216 bytes, and the loop stops after 304 rows with 65,664 bytes.
    while (m_output.Size() < kBatchSize && HasMoreRows()) {
        if (!DecodeRow()) {
            // With no bits left HasMoreRows stays false: the rows already gathered go out now, and
            // the next Read is empty.
            m_reader.SkipToEnd();
            break;
        }
        PDF_TRY(m_output.SetSizeUninitialized(m_output.Size() + m_decoder.RowBytes()));
        m_decoder.Accept(m_output.end() - m_decoder.RowBytes(), m_blackIs1 ? TBlack::Is1 : TBlack::Is0);
        ++m_rowsDone;
    }
    data = m_output;
    return TPdfError::None;
}

bool CPdfFaxFilter::HasMoreRows() const
{
    return m_reader.BitsLeft() > 0 && (m_endOfBlock || m_rows == 0 || m_rowsDone < m_rows);
}

bool CPdfFaxFilter::DecodeRow()
{
    if (m_k < 0)
        return DecodeGroup4Row();
    while (!DecodeGroup3Row()) {
        // Only one-dimensional coding resumes, as its rows do not depend on a lost one. The search
        // starts past the bad row's own EOL and so finds a later one; the bad row gives no output.
        // The allowance covers the whole image.
        if (m_k != 0 || !m_endOfLine || m_damagedRowsBeforeError <= 0 || !m_reader.FindEndOfLine())
            return false;
        --m_damagedRowsBeforeError;
    }
    return true;
}

bool CPdfFaxFilter::DecodeGroup4Row()
{
    if (m_reader.SkipEndOfBlock())
        return false;
    AlignRow(m_reader);
    return m_decoder.DecodeTwoDimensional(m_reader) == TResult::Complete;
}

/// Starts before the row's EOL, if it has one. A failure leaves the reader at the row's first code.
bool CPdfFaxFilter::DecodeGroup3Row()
{
    // The zeros that pad a row, with those that begin the next, can look like an EOL.
    if (m_encodedByteAlign && !m_startsWithEndOfLine && !m_endOfLine && TryAlignedRow())
        return true;
    if (IsAtReturnToControl()) {
        m_reader.SkipToEnd();
        return false;
    }
    m_reader.SkipEndOfLine();
    AlignRow(m_reader);

    CPdfFaxBitReader reader = m_reader;
    const TResult result = DecodeGroup3Codes(reader);
    // A short row counts only if an EOL follows. That EOL is tested on a copy and left in place,
    // since it may be the first of the six that IsAtReturnToControl counts.
    const bool isGood =
        result == TResult::Complete || (result == TResult::Short && CPdfFaxBitReader(reader).SkipEndOfLine());
    if (isGood)
        m_reader = reader;
    return isGood;
}

CPdfFaxFilter::TResult CPdfFaxFilter::DecodeGroup3Codes(CPdfFaxBitReader& reader)
{
    if (m_k == 0)
        return m_decoder.DecodeOneDimensional(reader);
    const bool isOneDimensional = reader.Peek(1) != 0;
    reader.Skip(1);
    return isOneDimensional ? m_decoder.DecodeOneDimensional(reader) : m_decoder.DecodeTwoDimensional(reader);
}

bool CPdfFaxFilter::TryAlignedRow()
{
    CPdfFaxBitReader reader = m_reader;
    AlignRow(reader);
    if (DecodeGroup3Codes(reader) != TResult::Complete)
        return false;
    m_reader = reader;
    return true;
}

void CPdfFaxFilter::AlignRow(CPdfFaxBitReader& reader)
{
    if (!m_encodedByteAlign || reader.IsAtByte())
        return;
    // Some writers claim an alignment that their data does not have.
    if (m_k == 0 && std::exchange(m_alignProbe, false)) {
        // This runs once, at the first row that starts off a byte boundary. If a complete row
        // decodes without alignment, the claim is dropped for the rest of the image. The probe
        // overwrites the decoder's current row, which is harmless because the callers decode again
        // before Accept.
        CPdfFaxBitReader probe = reader;
        m_encodedByteAlign = m_decoder.DecodeOneDimensional(probe) != TResult::Complete;
    }
    if (m_encodedByteAlign)
        reader.SkipToByte();
}

bool CPdfFaxFilter::IsAtReturnToControl() const
{
    CPdfFaxBitReader reader = m_reader;
    for (int i = 0; i < kReturnToControlLines; ++i) {
        if (!reader.SkipEndOfLine())
            return false;
        if (m_k > 0 && reader.Peek(1) != 0)
            reader.Skip(1);
    }
    return true;
}
