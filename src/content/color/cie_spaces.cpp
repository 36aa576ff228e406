/*
 * Converts colours given in the CIE-based spaces CalGray, CalRGB and Lab to packed sRGB. A colour
 * space loads a formula from its dictionary, clamps components to the formula's ranges and caches
 * the converted colour until a component changes. Each formula turns components into the input of
 * TPdfCIEWhite::Encode, which applies one combined matrix and then the sRGB transfer function.
 * Adapt builds that matrix from the white point, so it has to run after the white point is read
 * and before any conversion.
 */
#include "content/color/cie_spaces.h"

#include "core/environment/bitmap.h"
#include "core/numbers.h"
#include "core/objects/object.h"
#include "document/document.h"

#include <algorithm>
#include <cmath>

namespace {

enum class TLength { Exact, AtLeast };

TPdfError ReadNumbers(const CPdfDictionary& dictionary, std::string_view key, std::span<double> numbers, TLength length,
                      CPdfResolver& resolver)
{
    const CPdfArray* array = nullptr;
    PDF_TRY(dictionary.GetValueEx(key, array, resolver));
    // Only Exact compares sizes here; with AtLeast, an array of another size goes on to
    // GetNumbers, which gets a span of the wanted length.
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
    // Leniency ends once an array is found, since errors of ReadNumbers are returned unfiltered. A
    // Gamma of two numbers thus fails for CalRGB, while a Gamma that is no array is skipped.
    return array ? ReadNumbers(dictionary, key, numbers, length, resolver) : TPdfError::None;
}

uint8_t RoundToByte(double value)
{
    return PdfSaturate<uint8_t>(value * 255 + 0.5);
}

/// The transfer function of IEC 61966-2-1, for a value from 0 to 1.
uint8_t ComputeSRGB(double linear)
{
    // Small values take the straight segment. A linear 0.5 takes the power branch: about 0.7354,
    // which times 255 is 187.5 and ends up as 188.
    return RoundToByte(linear > 0.0031308 ? 1.055 * std::pow(linear, 1 / 2.4) - 0.055 : 12.92 * linear);
}

/// The power is taken only in the few intervals within which the result changes.
uint8_t EncodeSRGB(double linear)
{
    constexpr size_t kIntervals = 8192;
    // Filled once, on the first call. The extra entry at the end stands for exactly 1, so every
    // interval has both a start and an end.
    static const auto kAtStart = [] {
        std::array<uint8_t, kIntervals + 1> table;
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = ComputeSRGB(double(i) / kIntervals);
        return table;
    }();

    // Written as a negation so that NaN also gives 0 and never reaches the conversion to int
    // below.
    if (!(linear > 0))
        return 0;
    if (linear >= 1)
        return kAtStart.back();
    const int interval = int(linear * kIntervals);
    // The function never decreases, so equal bytes at both ends hold for the whole interval. For
    // 0.5 the interval is 4096, both ends are 188, and no power is computed.
    return kAtStart[interval] == kAtStart[interval + 1] ? kAtStart[interval] : ComputeSRGB(linear);
}

constexpr TPdfTriple kDisplayWhite{0.95047, 1, 1.08883};  // D65

constexpr TPdfMatrix3 kXYZToLinearSRGB{3.2404542, -1.5371385, -0.4985314, -0.969266, 1.8760108,
                                       0.041556,  0.0556434,  -0.2040259, 1.0572252};

/// From XYZ to the cone responses of the Bradford transform, and back.
constexpr TPdfMatrix3 kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
constexpr TPdfMatrix3 kBradfordInverse{0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                       0.0492912, -0.0085287, 0.0400428, 0.9684867};

// Matrices are stored row by row, and the vector is multiplied as a column from the right.
TPdfTriple Apply(const TPdfMatrix3& m, const TPdfTriple& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Applying the product equals applying b first and then a, so chains of calls read from the
// innermost matrix outwards.
TPdfMatrix3 Multiply(const TPdfMatrix3& a, const TPdfMatrix3& b)
{
    TPdfMatrix3 product{};
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 3; ++column) {
            for (size_t k = 0; k < 3; ++k)
                product[3 * row + column] += a[3 * row + k] * b[3 * k + column];
        }
    }
    return product;
}

/// Reads a BlackPoint for its errors alone: like the other renderers, the conversion maps black to black.
TPdfError CheckBlackPoint(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    TPdfTriple blackPoint{};
    return ReadOptionalNumbers(dictionary, "BlackPoint", blackPoint, TLength::AtLeast, resolver);
}

/// Undoes the compression of the Lab axes.
double Expand(double t)
{
    // Both branches meet at 6/29, where each gives 216/24389, so there is no jump. At 4/29, which
    // is lightness 0, the result is 0.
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
    // The formula is loaded before it replaces m_formula, so a failed load leaves the previous one
    // in place. Reset must follow the replacement because it asks the new formula for its ranges.
    PDF_TRY(formula->Load(*dictionary, resolver));
    m_formula = std::move(formula);
    Reset();
    return TPdfError::None;
}

template <typename Formula, size_t Count>
uint32_t CPdfCIEColorSpace<Formula, Count>::RGB() const
{
    // Conversion is put off until a colour is asked for, so setting three components costs one
    // conversion, not three.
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
    // With this argument order NaN becomes the minimum, since comparisons with it are false.
    value = std::min(max, std::max(min, value));
    // The cached colour is dropped only if the clamped value differs from the stored one.
    if (std::exchange(m_components[component], value) != value)
        m_color.reset();
    return TPdfError::None;
}

template <typename Formula, size_t Count>
void CPdfCIEColorSpace<Formula, Count>::Reset()
{
    // Zero is clamped as well, so a component whose range is 10 to 50 starts at 10.
    for (size_t i = 0; i < Count; ++i)
        PdfIgnore(SetComponentF(i, 0));
}

// The template's members are defined in this source file, so each combination used elsewhere has
// to be instantiated here.
template class CPdfCIEColorSpace<TPdfCalGrayFormula, 1>;
template class CPdfCIEColorSpace<TPdfCalRGBFormula, 3>;
template class CPdfCIEColorSpace<TPdfLabFormula, 3>;

void TPdfCIEWhite::Adapt()
{
    const TPdfTriple source = Apply(kBradford, whitePoint), target = Apply(kBradford, kDisplayWhite);
    TPdfMatrix3 scale{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A cone response that is tiny, negative or not finite would make the division below
    // meaningless. The scale then stays the identity and the white point is not adapted.
    if (std::ranges::all_of(source, [](double cone) { return cone > 1e-6 && std::isfinite(cone); })) {
        for (size_t i = 0; i < 3; ++i)
            scale[4 * i] = target[i] / source[i];
    }
    // Read from the right: to cone responses, scale to the display white, back to XYZ, then to
    // linear sRGB.
    toLinearSRGB = Multiply(kXYZToLinearSRGB, Multiply(kBradfordInverse, Multiply(scale, kBradford)));
}

uint32_t TPdfCIEWhite::Encode(const TPdfTriple& values) const
{
    const auto [r, g, b] = Apply(toLinearSRGB, values);
    return PdfMakeARGB(255, EncodeSRGB(r), EncodeSRGB(g), EncodeSRGB(b));
}

TPdfError TPdfCalGrayFormula::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    // Gamma may be absent, in which case the member keeps its initial value, but WhitePoint is
    // required.
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("Gamma", gamma, resolver)));
    PDF_TRY(ReadNumbers(dictionary, "WhitePoint", whitePoint, TLength::AtLeast, resolver));
    Adapt();
    return CheckBlackPoint(dictionary, resolver);
}

uint32_t TPdfCalGrayFormula::Convert(std::array<double, 1> gray) const
{
    const double level = std::pow(gray[0], gamma);
    // Gray moves along the line from black to the white point, so 1 gives the white point itself,
    // which Adapt maps to display white.
    return Encode({whitePoint[0] * level, whitePoint[1] * level, whitePoint[2] * level});
}

TPdfError TPdfCalRGBFormula::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    TPdfMatrix3 matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    PDF_TRY(ReadOptionalNumbers(dictionary, "Gamma", gamma, TLength::Exact, resolver));
    PDF_TRY(ReadOptionalNumbers(dictionary, "Matrix", matrix, TLength::Exact, resolver));
    PDF_TRY(ReadOptionalNumbers(dictionary, "WhitePoint", whitePoint, TLength::AtLeast, resolver));
    for (size_t component = 0; component < gamma.size(); ++component) {
        // Tabulates the power for every byte so that ConvertPixels needs none. With a gamma of
        // 2.2, byte 128 becomes about 0.22.
        for (int byte = 0; byte < 256; ++byte)
            linear[component][byte] = std::pow(byte / 255.0, gamma[component]);
    }
    // The file gives the XYZ of each component by columns.
    Adapt();
    // Adapt assigns toLinearSRGB afresh, so Matrix can only be folded in afterwards. Encode then
    // takes linear components directly, without a separate step through XYZ.
    toLinearSRGB = Multiply(toLinearSRGB, {matrix[0], matrix[3], matrix[6], matrix[1], matrix[4], matrix[7], matrix[2],
                                           matrix[5], matrix[8]});
    return CheckBlackPoint(dictionary, resolver);
}

uint32_t TPdfCalRGBFormula::Convert(const TPdfTriple& abc) const
{
    return ConvertLinear(std::pow(abc[0], gamma[0]), std::pow(abc[1], gamma[1]), std::pow(abc[2], gamma[2]));
}

uint32_t TPdfCalRGBFormula::ConvertLinear(double a, double b, double c) const
{
    return Encode({a, b, c});
}

void CPdfCalRGBColorSpace::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    const TPdfCalRGBFormula& formula = *m_formula;
    const auto& [a, b, c] = formula.linear;
    for (size_t pixel = 0; pixel < colors.size(); ++pixel, components += 3) {
        // Runs of equal pixels, common in images, reuse the previous result. The test for pixel >
        // 0 keeps the comparison from reading before the buffer, which must hold three bytes per
        // colour.
        const bool repeats = pixel > 0 && std::equal(components, components + 3, components - 3);
        colors[pixel] =
            repeats ? colors[pixel - 1] : formula.ConvertLinear(a[components[0]], b[components[1]], c[components[2]]);
    }
}

TPdfError TPdfLabFormula::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    PDF_TRY(ReadNumbers(dictionary, "WhitePoint", whitePoint, TLength::Exact, resolver));
    Adapt();
    return ReadOptionalNumbers(dictionary, "Range", range, TLength::Exact, resolver);
}

TPdfComponentRange TPdfLabFormula::Range(size_t component) const
{
    if (component == 0)
        return {0, 100};
    // The array holds pairs for the second and third components: component 1 uses entries 0 and 1,
    // component 2 entries 2 and 3.
    return {range[2 * component - 2], range[2 * component - 1]};
}

uint32_t TPdfLabFormula::Convert(const TPdfTriple& lab) const
{
    // A lightness of 100 gives 1 and 0 gives 4/29, which Expand turns into 1 and 0. With both
    // other components at 0, the colour is therefore a scaled white point, a neutral gray.
    const double lightness = (lab[0] + 16) / 116;
    return Encode({whitePoint[0] * Expand(lightness + lab[1] / 500), whitePoint[1] * Expand(lightness),
                   whitePoint[2] * Expand(lightness - lab[2] / 200)});
}

TPdfError CPdfLabColorSpace::ComponentRangeI(size_t component, uint32_t, int32_t& min, int32_t& max) const
{
    if (component >= Components())
        return TPdfError::Unexpected;
    const TPdfComponentRange range = m_formula->Range(component);
    // The bounds come from the file as doubles and are saturated to fit the integer results.
    min = PdfSaturate(range.min);
    max = PdfSaturate(range.max);
    return TPdfError::None;
}
