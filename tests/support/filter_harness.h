#pragma once

// Runs stream filters on their own, without a document.

#include "core/objects/object.h"
#include "filters/filter.h"

#include <string>
#include <variant>
#include <vector>

/// The entries of a DecodeParms dictionary.
using TDecodeParms = std::vector<std::pair<std::string_view, std::variant<int, bool, CPdfName>>>;

CPdfDictionaryPtr ToDictionary(const TDecodeParms& parameters);

/// Throws when the filter cannot be made.
CPdfFilterPtr MakeFilter(std::string_view name, const TDecodeParms& parameters = {},
                         CPdfFilter::TOutput output = CPdfFilter::TOutput::BytesOnly);

struct TFilterResult {
    std::string bytes;
    TPdfError error = TPdfError::None;

    bool operator==(const TFilterResult&) const = default;
};

void PrintTo(const TFilterResult& result, std::ostream* out);

/// Writes the input in pieces, the last one final, and collects the output up to the first error or `maxOutput` bytes.
TFilterResult RunFilter(CPdfFilter& filter, std::string_view input, size_t pieceSize = SIZE_MAX,
                        size_t maxOutput = SIZE_MAX);

/// The same bytes for the same seed.
std::string RandomBytes(size_t count, unsigned seed = 1);

std::string FromHex(std::string_view digits);
std::string ToHex(std::string_view bytes);

/// Bytes from binary digits. "E" is an EOL, "|" pads to the next byte, and spaces are for the reader.
std::string Bits(std::string_view digits);

/// The zlib form of the bytes, at a zlib level: 0 stores them, 9 packs them best and -1 is zlib's default.
std::string Deflated(std::string_view bytes, int level = -1);

/// A binary PBM file as libtiff codes it: `scheme` is "g3:1d", "g3:2d" or "g4", the first two also with ":fill".
std::string FaxCoded(std::string_view pbm, const std::string& scheme);
