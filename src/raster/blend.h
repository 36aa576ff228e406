#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

/// The blend modes of ISO 32000, the separable ones first.
enum class TPdfBlendMode : uint8_t {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
};

/// The mode that a BM name stands for; "Compatible" is Normal. Nothing for an unknown name.
std::optional<TPdfBlendMode> PdfBlendModeFromName(std::string_view name);

/// Red, green and blue.
using TPdfChannels = std::array<int32_t, 3>;

/// The integer arithmetic of one blend mode. Channels, alphas and the shape are 0 to 255.
struct TPdfBlendFunctions {
    /// The colour that results from painting `source` over `backdrop`. `resultAlpha` is at least 1.
    TPdfChannels (*blend)(TPdfChannels source, int32_t alpha, TPdfChannels backdrop, int32_t backdropAlpha,
                          int32_t resultAlpha);

    /// What `source` and the group's initial backdrop contribute to a pixel of a knockout group, on the scale
    /// channel * alpha * 255.
    TPdfChannels (*knockoutBlend)(TPdfChannels source, int32_t alpha, TPdfChannels backdrop, int32_t backdropAlpha,
                                  int32_t shape);
};

const TPdfBlendFunctions& PdfBlendFunctions(TPdfBlendMode mode);
