#include "content/color/cie_spaces.h"

#include "core/environment/bitmap.h"
#include "core/numbers.h"
#include "core/objects/object.h"
#include "document/document.h"

#include <cmath>

namespace {

enum class TLength { Exact, AtLeast };

TPdfError ReadNumbers(const CPdfDictionary& dictionary, std::string_view key, std::span<double> numbers, TLength length,
                      CPdfResolver& resolver)
{
    const CPdfArray* array = nullptr;
    PDF_TRY(dictionary.GetValueEx(key, array, resolver));
    if (length == TLength::Exact && array->Size() != numbers.size())
        return TPdfError::Unexpected;
    return array->GetNumbers(numbers, resolver);
}

/// An entry that is no array leaves the numbers as they are.
TPdfError ReadOptionalNumbers(const CPdfDictionary& dictionary, std::string_view key, std::span<double> numbers,
                              TLength length, CPdfResolver& resolver)
{
    const CPdfArray* array = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx(key, array, resolver)));
    return array ? ReadNumbers(dictionary, key, numbers, length, resolver) : TPdfError::None;
}

uint8_t TruncateToByte(double value)
{
    return PdfSaturate<uint8_t>(value * 255);
}

/// The transfer function of IEC 61966-2-1, for a value from 0 to 1.
uint8_t ComputeSRGB(double linear)
{
    return TruncateToByte(linear > 0.0031308 ? 1.055 * std::pow(linear, 1 / 2.4) - 0.055 : 12.92 * linear);
}

/// The power is taken only in the few intervals within which the result changes.
uint8_t EncodeSRGB(double linear)
{
    constexpr size_t kIntervals = 8192;
    static const auto kAtStart = [] {
        std::array<uint8_t, kIntervals + 1> table;
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = ComputeSRGB(double(i) / kIntervals);
        return table;
    }();

    if (!(linear > 0))
        return 0;
    if (linear >= 1)
        return kAtStart.back();
    const int interval = int(linear * kIntervals);
    return kAtStart[interval] == kAtStart[interval + 1] ? kAtStart[interval] : ComputeSRGB(linear);
}

/// Undoes the compression of the Lab axes.
double Expand(double t)
{
    return t >= 6.0 / 29 ? t * t * t : (t - 4.0 / 29) * 108 / 841;
}

}  // namespace

template <typename Formula, size_t Count>
TPdfError CPdfCIEColorSpace<Formula, Count>::Load(CPdfDocument* document, const CPdfArray& array, int)
{
    if (array.Size() != 2)
        return TPdfError::Unexpected;
    CPdfResolver resolver(document);
    const CPdfDictionary* dictionary = nullptr;
    PDF_TRY(array.GetValueEx(1, dictionary, resolver));

    CPdfAutoReleasePtr<CPdfRefObject<Formula>> formula;
    PDF_TRY(PdfCreate(formula));
    PDF_TRY(formula->Load(*dictionary, resolver));
    m_formula = std::move(formula);
    Reset();
    return TPdfError::None;
}

template <typename Formula, size_t Count>
uint32_t CPdfCIEColorSpace<Formula, Count>::RGB() const
{
    if (!m_color)
        m_color = m_formula->Convert(m_components);
    return *m_color;
}

template <typename Formula, size_t Count>
TPdfError CPdfCIEColorSpace<Formula, Count>::SetComponentF(size_t component, double value)
{
    if (component >= Count)
        return TPdfError::Unexpected;
    const auto [min, max] = m_formula->Range(component);
    value = std::min(max, std::max(min, value));
    if (std::exchange(m_components[component], value) != value)
        m_color.reset();
    return TPdfError::None;
}

template <typename Formula, size_t Count>
void CPdfCIEColorSpace<Formula, Count>::Reset()
{
    for (size_t i = 0; i < Count; ++i)
        PdfIgnore(SetComponentF(i, 0));
}

template class CPdfCIEColorSpace<TPdfCalGrayFormula, 1>;
template class CPdfCIEColorSpace<TPdfCalRGBFormula, 3>;
template class CPdfCIEColorSpace<TPdfLabFormula, 3>;

TPdfError TPdfCalFormula::LoadBlackPoint(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    PDF_TRY(ReadOptionalNumbers(dictionary, "BlackPoint", blackPoint, TLength::AtLeast, resolver));
    for (size_t i = 0; i < blackPoint.size(); ++i) {
        if (blackPoint[i] == whitePoint[i])
            blackPoint[i] = 0;
    }
    return TPdfError::None;
}

TPdfTriple TPdfCalFormula::Normalize(const TPdfTriple& xyz) const
{
    const auto axis = [&](size_t i) { return (xyz[i] - blackPoint[i]) / (whitePoint[i] - blackPoint[i]); };
    return {axis(0), axis(1), axis(2)};
}

TPdfError TPdfCalGrayFormula::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("Gamma", gamma, resolver)));
    PDF_TRY(ReadNumbers(dictionary, "WhitePoint", whitePoint, TLength::AtLeast, resolver));
    return LoadBlackPoint(dictionary, resolver);
}

uint32_t TPdfCalGrayFormula::Convert(std::array<double, 1> gray) const
{
    const double level = std::pow(gray[0], gamma);
    const auto [x, y, z] = Normalize({whitePoint[0] * level, whitePoint[1] * level, whitePoint[2] * level});
    return PdfMakeARGB(255, TruncateToByte(2.5623 * x - 1.1661 * y - 0.3962 * z),
                       TruncateToByte(1.9778 * y - 1.0215 * x + 0.0437 * z),
                       TruncateToByte(0.0752 * x - 0.2562 * y + 1.181 * z));
}

TPdfError TPdfCalRGBFormula::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    PDF_TRY(ReadOptionalNumbers(dictionary, "Gamma", gamma, TLength::Exact, resolver));
    PDF_TRY(ReadOptionalNumbers(dictionary, "Matrix", matrix, TLength::Exact, resolver));
    PDF_TRY(ReadOptionalNumbers(dictionary, "WhitePoint", whitePoint, TLength::AtLeast, resolver));
    for (size_t component = 0; component < gamma.size(); ++component) {
        for (int byte = 0; byte < 256; ++byte)
            linear[component][byte] = std::pow(byte / 255.0, gamma[component]);
    }
    return LoadBlackPoint(dictionary, resolver);
}

uint32_t TPdfCalRGBFormula::Convert(const TPdfTriple& abc) const
{
    return ConvertLinear(std::pow(abc[0], gamma[0]), std::pow(abc[1], gamma[1]), std::pow(abc[2], gamma[2]));
}

/// Through the primaries of CIE RGB, whose white is the illuminant E.
uint32_t TPdfCalRGBFormula::ConvertLinear(double a, double b, double c) const
{
    const auto axis = [&](size_t i) { return a * matrix[i] + b * matrix[3 + i] + c * matrix[6 + i]; };
    const auto [x, y, z] = Normalize({axis(0), axis(1), axis(2)});
    return PdfMakeARGB(255, EncodeSRGB(2.3706743 * x - 0.9000405 * y - 0.4706338 * z),
                       EncodeSRGB(1.4253036 * y - 0.513885 * x + 0.0885814 * z),
                       EncodeSRGB(0.0052982 * x - 0.0146949 * y + 1.0093968 * z));
}

void CPdfCalRGBColorSpace::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    const TPdfCalRGBFormula& formula = *m_formula;
    const auto& [a, b, c] = formula.linear;
    for (size_t pixel = 0; pixel < colors.size(); ++pixel, components += 3) {
        const bool repeats = pixel > 0 && std::equal(components, components + 3, components - 3);
        colors[pixel] =
            repeats ? colors[pixel - 1] : formula.ConvertLinear(a[components[0]], b[components[1]], c[components[2]]);
    }
}

TPdfError TPdfLabFormula::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    PDF_TRY(ReadNumbers(dictionary, "WhitePoint", whitePoint, TLength::Exact, resolver));
    return ReadOptionalNumbers(dictionary, "Range", range, TLength::Exact, resolver);
}

TPdfComponentRange TPdfLabFormula::Range(size_t component) const
{
    if (component == 0)
        return {0, 100};
    return {range[2 * component - 2], range[2 * component - 1]};
}

/// Through the primaries of Adobe RGB (1998).
uint32_t TPdfLabFormula::Convert(const TPdfTriple& lab) const
{
    const double lightness = (lab[0] + 16) / 116;
    const double x = whitePoint[0] * Expand(lightness + lab[1] / 500);
    const double y = whitePoint[1] * Expand(lightness);
    const double z = whitePoint[2] * Expand(lightness - lab[2] / 200);
    return PdfMakeARGB(255, EncodeSRGB(2.041369 * x - 0.5649464 * y - 0.3446944 * z),
                       EncodeSRGB(0.041556 * z + (1.8760108 * y - 0.969266 * x)),
                       EncodeSRGB(0.0134474 * x - 0.1183897 * y + 1.0154096 * z));
}

TPdfError CPdfLabColorSpace::ComponentRangeI(size_t component, uint32_t, int32_t& min, int32_t& max) const
{
    if (component >= Components())
        return TPdfError::Unexpected;
    const TPdfComponentRange range = m_formula->Range(component);
    min = PdfSaturate(range.min);
    max = PdfSaturate(range.max);
    return TPdfError::None;
}
