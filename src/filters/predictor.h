#pragma once

#include "core/containers/vector.h"

class CPdfDictionary;

/// Undoes the PNG or TIFF prediction that the parameters of a Flate or LZW stream name.
class CPdfPredictor {
public:
    /// Unexpected for Colors, BitsPerComponent or Columns that describe no row.
    TPdfError Init(const CPdfDictionary* decodeParms);

    /// Takes the whole rows off the front of `input` and gives their samples, which are valid until the next call.
    /// When `isEnd`, a last PNG row that is cut short is taken as well. Unexpected for an unknown predictor, and for
    /// an unknown PNG row type once the rows before it have been given.
    TPdfError Undo(TPdfBytes& input, bool isEnd, TPdfBytes& output);

private:
    TPdfError UndoTiff(TPdfBytes& input, TPdfBytes& output);
    TPdfError UndoPng(TPdfBytes& input, bool isEnd, TPdfBytes& output);
    void UndoTiffRow(const uint8_t* differences, uint8_t* row) const;

    int32_t m_predictor = 1;
    size_t m_colors = 1;
    size_t m_bitsPerComponent = 8;
    size_t m_samplesPerRow = 1;
    size_t m_rowBytes = 1;
    size_t m_pixelBytes = 1;

    /// The rows given last. For PNG they follow the row above them.
    CPdfByteVector m_rows;
};
