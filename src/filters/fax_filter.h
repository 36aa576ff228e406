#pragma once

#include "filters/fax_coding.h"
#include "filters/filter.h"

/// CCITTFaxDecode: Group 3 in one or two dimensions, and Group 4. Rows come after the final Write.
/// Damage is no error: the image ends after its last good row.
class CPdfFaxFilter final : public CPdfFilter {
public:
    /// InvalidArgument for a parameter of the wrong kind, other than Columns and Rows. Unexpected for an absurd width.
    TPdfError Init(CPdfDocumentBase* document, const CPdfDictionary* decodeParms);

    TPdfError Write(TPdfBytes data, bool final) override;
    TPdfError Read(TPdfBytes& data) override;

private:
    using TResult = CPdfFaxRowDecoder::TResult;

    bool HasMoreRows() const;
    bool DecodeRow();
    bool DecodeGroup4Row();
    bool DecodeGroup3Row();
    TResult DecodeGroup3Codes(CPdfFaxBitReader& reader);
    bool TryAlignedRow();
    void AlignRow(CPdfFaxBitReader& reader);
    bool IsAtReturnToControl() const;

    int32_t m_k = 0;
    bool m_endOfLine = false;
    bool m_encodedByteAlign = false;
    int32_t m_columns = 1728;
    int32_t m_rows = 0;
    bool m_endOfBlock = true;
    bool m_blackIs1 = false;
    int32_t m_damagedRowsBeforeError = 0;

    CPdfByteVector m_data;
    CPdfFaxBitReader m_reader;
    CPdfFaxRowDecoder m_decoder;
    CPdfByteVector m_output;
    int64_t m_rowsDone = 0;
    bool m_startsWithEndOfLine = false;
    bool m_alignProbe = true;
};
