#pragma once

// Texts that the engine leaves empty when the document does not state them.

#include "pdf/base.h"

#include <optional>

namespace PDF {

inline std::optional<std::u16string> TextIfAny(std::u16string_view text)
{
    return text.empty() ? std::nullopt : std::optional(std::u16string(text));
}

inline std::optional<std::u16string> TextIfAny(std::string_view bytes)
{
    return TextIfAny(FromUtf8(bytes));
}

}  // namespace PDF
