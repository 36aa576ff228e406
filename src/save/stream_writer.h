#pragma once

#include "core/containers/vector.h"

#include <optional>

class CPdfDictionary;

/// The parameters of a predictor. A number that is not above 0 is left at its default.
struct CPdfFlateDecodeParams {
    int32_t predictor = 1;
    int32_t colors = 0;
    int32_t bitsPerComponent = 0;
    int32_t columns = 0;
};

/// How a stream writer treats the data it is given.
struct TPdfStreamWriterOptions {
    /// Flate-compresses the data, unless the dictionary names a filter other than the two ASCII ones.
    bool compress = false;

    /// The data are given decoded, so the dictionary's Filter and DecodeParms are not written.
    bool dropFilters = false;

    /// Leaves the data in clear.
    bool unencrypted = false;

    /// Writes the strings of the dictionary in hexadecimal and in clear: those of a cross-reference stream, which a
    /// reader takes before it can decrypt anything.
    bool clearDictionary = false;

    /// A predictor that the caller has already applied. Unexpected together with a Filter.
    std::optional<CPdfFlateDecodeParams> predictor = std::nullopt;
};

/// Writes one stream object without ever holding its data: WriteDictionary, any number of Write, then Close.
/// Nothing else may write to the file meanwhile. Made by CPdfWriter::CreateStreamWriter.
class IPdfStreamWriter {
public:
    virtual ~IPdfStreamWriter() = default;

    /// Length is replaced, and Filter and DecodeParms follow the compression.
    virtual TPdfError WriteDictionary(const CPdfDictionary& dictionary) = 0;
    virtual TPdfError Write(TPdfBytes data) = 0;

    /// Ends the data, goes back to fill in Length, and ends the object.
    virtual TPdfError Close() = 0;
};
