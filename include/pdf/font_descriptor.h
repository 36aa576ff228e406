#pragma once

#include "pdf/base.h"

#include <optional>

class CPdfFontDescriptor;

namespace PDF {

enum class FontDescriptorFlags : std::int32_t {
    Empty = 0,
    FixedPitch = 1,
    Serif = 2,
    Symbolic = 4,
    Script = 8,
    Nonsymbolic = 32,
    Italic = 64,
    AllCaps = 65536,
    SmallCaps = 131072,
    ForceBold = 262144,
};

template <>
inline constexpr bool kIsFlags<FontDescriptorFlags> = true;

/// What a document says of a font that it does not embed; see Environment::GetFont. What it does not say is absent.
class PDF_API FontDescriptor : public Object {
public:
    /// The PostScript name as it stands, and without the prefix of a subset.
    std::optional<std::u16string> FontName() const;
    std::optional<std::u16string> BaseFont() const;
    std::optional<std::u16string> FontFamily() const;

    /// 400 is normal and 700 bold.
    std::optional<double> FontWeight() const;

    /// The width as a percentage of the normal one.
    std::optional<double> FontStretch() const;
    FontDescriptorFlags Flags() const;

    /// The library's side.
    explicit FontDescriptor(const CPdfFontDescriptor& descriptor);
    ~FontDescriptor();
    const CPdfFontDescriptor& PdfFontDescriptor() const { return *m_pDescriptor; }

private:
    std::unique_ptr<CPdfFontDescriptor> m_pDescriptor;
};

}  // namespace PDF
