#pragma once

// Reading PDF syntax into forms that tests can compare.

#include "core/objects/object.h"

#include <map>
#include <string>

/// One word for each of the tokenizer's callbacks, and last its error, if any, with the source fed in pieces whose
/// sizes repeat. Names and strings appear decoded, between "/" or "(" and ")"; reals end in "f".
std::string TokenTrace(std::string_view source, std::initializer_list<size_t> pieceSizes = {SIZE_MAX});

/// Reads the source as the value of an indirect object.
TPdfError TryParseObject(std::string_view source, CPdfObjectPtr& object);
CPdfObjectPtr ParseObject(std::string_view source);

/// In PDF syntax; "null" for null.
std::string Formatted(const CPdfObject* object);

/// Every object of the cross-reference, by number: its text, followed by its decoded stream data or its error.
std::map<uint32_t, std::string> AllObjects(CPdfDocumentBase& document);
