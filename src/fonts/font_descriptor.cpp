/*
 * Moves a font's names, flags and metrics between a FontDescriptor dictionary and memory, and
 * works out a family name from whatever the font offers. Load and Serialize walk the same two
 * tables of keys and fields, so a number added to a table is both read and written. The tables
 * differ in what absence means: one group keeps its present value and is written every time, the
 * other becomes 0 and is left out when 0. The family functions work on plain names and fall back
 * from one source to the next.
 */
#include "fonts/font_descriptor.h"

#include "core/strings/text.h"

#include <algorithm>

namespace {

using TMetrics = CPdfFontDescriptor::TMetrics;

// Pairs a dictionary key with the member it fills; the member pointer lets one loop serve every
// number of a group.
struct TNumberEntry {
    std::string_view key;
    double TMetrics::*field;
};

constexpr TNumberEntry kAlwaysWritten[] = {
    {"ItalicAngle", &TMetrics::italicAngle}, {"StemV", &TMetrics::stemV},         {"Descent", &TMetrics::descent},
    {"Ascent", &TMetrics::ascent},           {"CapHeight", &TMetrics::capHeight},
};

constexpr TNumberEntry kZeroWhenAbsent[] = {
    {"AvgWidth", &TMetrics::avgWidth}, {"MaxWidth", &TMetrics::maxWidth}, {"MissingWidth", &TMetrics::missingWidth}};

/// In the order of the OpenType width classes.
constexpr std::pair<std::string_view, double> kStretches[] = {
    {"UltraCondensed", 50},  {"ExtraCondensed", 62.5}, {"Condensed", 75},      {"SemiCondensed", 87.5}, {"Normal", 100},
    {"SemiExpanded", 112.5}, {"Expanded", 125},        {"ExtraExpanded", 150}, {"UltraExpanded", 200},
};

/// Copies an optional name or string.
template <typename Text>
TPdfError ReadText(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver,
                   CPdfAsciiStringBuffer& result)
{
    // A missing or unreadable entry counts as success and leaves `result` as it was; only a fatal
    // error is passed on.
    Text text;
    const TPdfError error = dictionary.GetValueEx(key, text, resolver);
    return Succeeded(error) ? result.Set(text) : OnlyFatal(error);
}

/// Families whose fonts are named without the spaces of the family.
constexpr std::pair<std::string_view, std::string_view> kSpacedFamilies[] = {
    {"TimesNewRoman", "Times New Roman"},
    {"CourierNew", "Courier New"},
    {"ArialNarrow", "Arial Narrow"},
};

/// What writers append to the family in a PostScript name ("ArialMT", "TimesNewRomanPSMT").
constexpr std::string_view kWriterSuffixes[] = {"PSMT", "MT", "PS"};

}  // namespace

// Each step narrows the view, and the order matters: "ABCDEF+TimesNewRomanPS-BoldMT" loses its
// tag, then "-BoldMT", then "PS", and the remaining "TimesNewRoman" is found in the table as
// "Times New Roman". A family that is not in the table is returned as a view into `name`, so it
// lives no longer than that.
std::string_view PdfFamilyOfFontName(std::string_view name)
{
    // The weight and slant follow a hyphen or a comma, and "Times-Roman" is of the Times family.
    name = PdfWithoutSubsetPrefix(name);
    name = name.substr(0, name.find_first_of("-,"));
    // Only the first match is removed, so "PSMT" has to come before "MT"; otherwise
    // "TimesNewRomanPSMT" would keep its "PS" and miss the table. The size test keeps a name that
    // is nothing but a suffix from becoming empty.
    for (const std::string_view suffix : kWriterSuffixes) {
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            name.remove_suffix(suffix.size());
            break;
        }
    }
    const auto spaced = std::ranges::find(kSpacedFamilies, name, &std::pair<std::string_view, std::string_view>::first);
    return spaced != std::end(kSpacedFamilies) ? spaced->second : name;
}

std::string_view PdfWithoutSubsetPrefix(std::string_view name)
{
    constexpr size_t kPrefixLength = 7;  // "ABCDEF+"
    // Only the plus sign in seventh place is tested, not the six characters before it. A name that
    // is just the tag stays whole, so the result is empty only for an empty name.
    return name.size() > kPrefixLength && name[kPrefixLength - 1] == '+' ? name.substr(kPrefixLength) : name;
}

TPdfError PdfFontFamily(const CPdfFontDescriptor& descriptor, std::string_view programFamily, std::string_view fontName,
                        CPdfAsciiStringBuffer& family)
{
    family.Clear();
    if (fontName.empty())
        fontName = descriptor.FontName();
    // Some programs name their family as the font is named, weight and all ("Calibri-Bold").
    programFamily = PdfWithoutSubsetPrefix(programFamily);
    // A program family equal to the font's name says nothing about the family, so the search goes
    // on: with "Calibri-Bold" for both and no FontFamily, the last step gives "Calibri".
    if (!programFamily.empty() && programFamily != PdfWithoutSubsetPrefix(fontName))
        return family.Set(programFamily);
    CPdfStringBuffer decoded;
    // The descriptor holds raw bytes, which are decoded before they become UTF-8. Bytes that
    // cannot be decoded are no failure; the font's name decides instead.
    const TPdfError error = decoded.SetPdfTextString(descriptor.FontFamily());
    PDF_TRY(OnlyFatal(error));
    if (Succeeded(error))
        PDF_TRY(ConvertToUTF8(decoded, family));
    if (!family.IsEmpty())
        return TPdfError::None;
    return family.Set(PdfFamilyOfFontName(fontName));
}

TPdfError CPdfFontDescriptor::Load(CPdfDocumentBase& document, const CPdfDictionary& dictionary)
{
    CPdfResolver resolver(document);
    PDF_TRY(ReadText<CPdfName>(dictionary, "FontName", resolver, m_fontName));

    // Readers draw with a descriptor that lacks these, so the font does too; one of the wrong kind fails it.
    int32_t flags = 0;
    PDF_TRY(AllowMissing(dictionary.GetValueEx("Flags", flags, resolver)));
    m_flags = EFlags(flags);
    PDF_TRY(AllowMissing(dictionary.GetRect("FontBBox", m_metrics.fontBBox, resolver)));

    m_metrics.fontWeight = dictionary.GetValueOr("FontWeight", -1.0);
    for (const auto& [key, field] : kAlwaysWritten)
        PDF_TRY(OnlyFatal(dictionary.GetValueEx(key, m_metrics.*field, resolver)));
    // The descent is kept at or below zero, so a file that states 217 is read as -217.
    if (m_metrics.descent > 0)
        m_metrics.descent = -m_metrics.descent;
    for (const auto& [key, field] : kZeroWhenAbsent) {
        // Reset first, so that a descriptor loaded a second time does not keep the earlier number
        // when the entry is missing.
        m_metrics.*field = 0;
        PDF_TRY(OnlyFatal(dictionary.GetValueEx(key, m_metrics.*field, resolver)));
    }

    PDF_TRY(ReadText<CPdfName>(dictionary, "FontStretch", resolver, m_fontStretch));
    // ReadText leaves its target alone when the entry is missing, so an earlier family would
    // otherwise survive.
    m_fontFamily.Clear();
    return ReadText<CPdfByteString>(dictionary, "FontFamily", resolver, m_fontFamily);
}

TPdfError CPdfFontDescriptor::Serialize(CPdfDictionaryPtr& result) const
{
    const CPdfDictionaryPtr dictionary = CPdfDictionary::Create();
    const CPdfArrayPtr box = CPdfArray::Create(m_metrics.fontBBox);
    if (!dictionary || !box)
        return TPdfError::NoMemory;

    PDF_TRY(dictionary->SetValueEx("Type", CPdfName("FontDescriptor")));
    PDF_TRY(dictionary->SetValueEx("FontName", CPdfName(m_fontName)));
    PDF_TRY(dictionary->SetValueEx("Flags", int32_t(m_flags)));
    PDF_TRY(dictionary->SetValueEx("FontBBox", box));
    for (const auto& [key, field] : kAlwaysWritten)
        PDF_TRY(dictionary->SetValueEx(key, m_metrics.*field));
    for (const auto& [key, field] : kZeroWhenAbsent) {
        if (m_metrics.*field != 0)
            PDF_TRY(dictionary->SetValueEx(key, m_metrics.*field));
    }
    // A weight of 0 is written; only a negative one counts as not given.
    if (const std::optional<double> weight = GetWeight())
        PDF_TRY(dictionary->SetValueEx("FontWeight", *weight));
    if (!m_fontStretch.IsEmpty())
        PDF_TRY(dictionary->SetValueEx("FontStretch", CPdfName(m_fontStretch)));
    if (!m_fontFamily.IsEmpty())
        PDF_TRY(dictionary->SetValueEx("FontFamily", CPdfByteString(m_fontFamily)));
    // Assigned last, so a failure on the way leaves the caller's `result` untouched.
    result = dictionary;
    return TPdfError::None;
}

TPdfError CPdfFontDescriptor::Copy(CPdfFontDescriptor& target) const
{
    // The metrics and flags are copied before the strings, which can fail; after an error the
    // target may hold a mixture of old and new values.
    target.m_metrics = m_metrics;
    target.m_flags = m_flags;
    PDF_TRY(target.SetFontName(m_fontName));
    PDF_TRY(target.SetFontStretch(m_fontStretch));
    return target.SetFontFamily(m_fontFamily);
}

std::optional<double> CPdfFontDescriptor::GetWeight() const
{
    return m_metrics.fontWeight < 0 ? std::nullopt : std::optional(m_metrics.fontWeight);
}

std::string_view CPdfFontDescriptor::FontNameWithoutSubsetPrefix() const
{
    return PdfWithoutSubsetPrefix(m_fontName);
}

TPdfError CPdfFontDescriptor::SetWidthClass(int32_t widthClass)
{
    // Class 1 is the first entry, so class 3 takes index 2, "Condensed". The check keeps 0 and 10
    // from indexing outside the table.
    const bool isKnown = widthClass >= 1 && widthClass <= std::ssize(kStretches);
    return SetFontStretch(isKnown ? kStretches[widthClass - 1].first : "");
}

std::optional<double> CPdfFontDescriptor::GetStretchPercentage() const
{
    for (const auto& [name, percentage] : kStretches) {
        if (m_fontStretch == name)
            return percentage;
    }
    return std::nullopt;
}
