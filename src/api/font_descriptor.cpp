/*
 * Gives the application a font descriptor that owns its copy of the engine's, so it stays valid
 * after the original is gone; texts that are empty come out as null.
 */
#include "pdf/font_descriptor.h"

#include "api/bridge.h"
#include "fonts/font_descriptor.h"

namespace PDF {

namespace {

std::optional<std::u16string> UnlessEmpty(std::u16string_view text)
{
    return text.empty() ? std::nullopt : std::optional(std::u16string(text));
}

}  // namespace

FontDescriptor::FontDescriptor(const CPdfFontDescriptor& descriptor)
    : m_pDescriptor(std::make_unique<CPdfFontDescriptor>())
{
    Check(descriptor.Copy(*m_pDescriptor));
}

FontDescriptor::~FontDescriptor() = default;

std::optional<std::u16string> FontDescriptor::FontName() const
{
    return UnlessEmpty(FromUtf8(m_pDescriptor->FontName()));
}

std::optional<std::u16string> FontDescriptor::BaseFont() const
{
    // A subset font carries a tag before its name: "ABCDEF+Serif" gives "Serif" here, while
    // FontName keeps the tag.
    return UnlessEmpty(FromUtf8(m_pDescriptor->FontNameWithoutSubsetPrefix()));
}

std::optional<std::u16string> FontDescriptor::FontFamily() const
{
    CPdfStringBuffer family;
    // The family is stored as a PDF text string and has to be decoded first; a failure that is not
    // fatal does not throw.
    Check(OnlyFatal(family.SetPdfTextString(m_pDescriptor->FontFamily())));
    return UnlessEmpty(family);
}

std::optional<double> FontDescriptor::FontWeight() const
{
    return m_pDescriptor->GetWeight();
}

std::optional<double> FontDescriptor::FontStretch() const
{
    return m_pDescriptor->GetStretchPercentage();
}

FontDescriptorFlags FontDescriptor::Flags() const
{
    return FontDescriptorFlags(m_pDescriptor->Flags());
}

}  // namespace PDF
