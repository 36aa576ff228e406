#pragma once

// The PDF names of signature filters, SubFilters and digests, and the capability bits that stand for them inside the
// engine. Names compare byte for byte, letter case included. Any thread may call these.

#include "signatures/signature_capabilities.h"

#include <string_view>

/// The bit of a name; 0 for a name that the table does not hold.
uint32_t PdfFilterFromName(std::string_view name);
uint32_t PdfSubFilterFromName(std::string_view name);
uint32_t PdfDigestFromName(std::string_view name);

/// The name of a single bit; empty for a value that has none.
std::string_view PdfFilterName(uint32_t filter);
std::string_view PdfSubFilterName(uint32_t subFilter);
std::string_view PdfDigestName(uint32_t digest);
