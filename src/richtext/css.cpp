// A style as a list of CSS declarations. The writer emits some properties and units that the reader passes over.

#include "core/strings/text.h"
#include "richtext/css_scanner.h"

namespace {

using Unit = CPdfRichTextStyle::Unit;
using length_t = CPdfRichTextStyle::length_t;

constexpr std::string_view kAlignments[] = {"left", "center", "right", "justify"};

bool IsKeyword(std::string_view word, std::string_view keyword)
{
    return CompareCaseInsensitive(word, keyword) == 0;
}

// A plain identifier goes out bare, and any other name between double quotes, with a backslash
// before each quote or backslash in it.
TPdfError WriteFamily(std::string_view name, CPdfAsciiStringBuffer& css)
{
    if (CPdfCssScanner::IsPlainIdentifier(name))
        return css.Append(name);
    PDF_TRY(css.AppendChar('"'));
    for (const char character : name) {
        if (character == '"' || character == '\\')
            PDF_TRY(css.AppendChar('\\'));
        // The space after the hex code ends the escape. Without it a line feed followed by `b`
        // would be written as `\ab` and read back as one character; with it, `\a b` gives both, as
        // ReadEscape swallows one space after the digits.
        PDF_TRY(CPdfCssScanner::IsNewline(character) ? css.AppendFormatted("\\%x ", character)
                                                     : css.AppendChar(character));
    }
    return css.AppendChar('"');
}

// An empty list writes nothing, not even the property name.
TPdfError WriteFamilies(const CPdfStringArray<char>& families, CPdfAsciiStringBuffer& css)
{
    for (size_t i = 0; i < families.Size(); ++i) {
        PDF_TRY(css.Append(i == 0 ? "font-family:" : ","));
        PDF_TRY(WriteFamily(families[i], css));
    }
    return css.Append(families.Size() > 0 ? ";" : "");
}

TPdfError WriteWeight(int32_t weight, CPdfAsciiStringBuffer& css)
{
    if (weight == CPdfRichTextStyle::kNormalWeight)
        return css.Append("font-weight:normal;");
    if (weight == CPdfRichTextStyle::kBoldWeight)
        return css.Append("font-weight:bold;");
    return css.AppendFormatted("font-weight:%d;", weight);
}

// Writes nothing for a length that is not set. A unit without a suffix in the table, such as Pc or
// In, which the scanner does read, ends in NotImplemented.
TPdfError WriteLength(const char* property, std::optional<length_t> length, CPdfAsciiStringBuffer& css)
{
    constexpr std::pair<Unit, const char*> kSuffixes[] = {
        {Unit::None, ""}, {Unit::Percent, "%"}, {Unit::Pt, "pt"}, {Unit::Em, "em"}};
    if (!length)
        return TPdfError::None;
    for (const auto& [unit, suffix] : kSuffixes) {
        if (unit != length->unit)
            continue;
        // A whole number is written without decimals, so 12 pt gives `font-size: 12pt;`. A value
        // with a fraction, or one beyond the int32_t range, differs from its saturated form and
        // takes the `%f` branch.
        const int32_t whole = PdfSaturate(length->value);
        return whole == length->value ? css.AppendFormatted("%s: %d%s;", property, whole, suffix)
                                      : css.AppendFormatted("%s: %f%s;", property, length->value, suffix);
    }
    return TPdfError::NotImplemented;
}

}  // namespace

/// Stores values as they stand, without the range checks of the setters. A value reader takes only what it
/// understands, and keeps what it stored before a failure.
class CPdfRichTextStyle::CReader {
public:
    CReader(CPdfRichTextStyle& style, std::string_view css) : m_style(style), m_scanner(css) {}

    // Reads declarations until the text ends. One that fails is passed over and the next is tried;
    // only the errors that OnlyFatal lets through end the reading.
    TPdfError ReadList()
    {
        for (m_scanner.SkipSpace(); !m_scanner.AtEnd(); m_scanner.SkipSpace()) {
            if (m_scanner.Skip(";"))
                continue;
            // A copy of the scanner is a bookmark: a failed reader may have stopped anywhere in
            // the value, so the skip starts again from the declaration's first character. That
            // character is not a semicolon, so the skip always moves on and the loop ends.
            const CPdfCssScanner start = m_scanner;
            if (const TPdfError result = ReadDeclaration(); Failed(result)) {
                PDF_TRY(OnlyFatal(result));
                m_scanner = start;
                m_scanner.SkipTo(':');
                m_scanner.SkipTo(';');
            }
        }
        return TPdfError::None;
    }

private:
    // Looks the property up without regard to case and hands the value to its reader, with the
    // scanner on the first character after the colon and any white space. An unknown property is
    // no error: its value is skipped up to the semicolon, which ReadList takes.
    TPdfError ReadDeclaration()
    {
        static constexpr std::pair<std::string_view, TPdfError (CReader::*)()> kProperties[] = {
            {"color", &CReader::ReadColor},
            {"font", &CReader::ReadFont},
            {"font-family", &CReader::ReadFamilies},
            {"font-size", &CReader::ReadLength<TFlags::FontSize, &CPdfRichTextStyle::m_fontSize>},
            {"font-stretch", &CReader::ReadStretch},
            {"font-style", &CReader::ReadFontStyle},
            {"font-weight", &CReader::ReadWeight},
            {"letter-spacing", &CReader::ReadLength<TFlags::LetterSpacing, &CPdfRichTextStyle::m_letterSpacing>},
            {"line-height", &CReader::ReadLength<TFlags::LineHeight, &CPdfRichTextStyle::m_lineHeight>},
            {"text-align", &CReader::ReadAlignment},
            {"word-spacing", &CReader::ReadLength<TFlags::WordSpacing, &CPdfRichTextStyle::m_wordSpacing>},
        };
        CPdfAsciiStringBuffer name;
        PDF_TRY(m_scanner.ReadIdentifier(name));
        PDF_TRY(m_scanner.Expect(":"));
        for (const auto& [property, read] : kProperties) {
            if (IsKeyword(name, property))
                return (this->*read)();
        }
        m_scanner.SkipTo(';');
        return TPdfError::None;
    }

    // One reader for all properties that are a single length; the flag and the field must name the
    // same property. The style changes only once number and unit are both read.
    template <TFlags property, length_t CPdfRichTextStyle::*field>
    TPdfError ReadLength()
    {
        length_t length;
        PDF_TRY(m_scanner.ReadLength(length));
        m_style.Put(property, m_style.*field, length);
        return TPdfError::None;
    }

    // Reads into a local, because the scanner's ReadColor can change its argument before it fails;
    // the style keeps its former colour then.
    TPdfError ReadColor()
    {
        uint32_t rgb = 0;
        PDF_TRY(m_scanner.ReadColor(rgb));
        m_style.SetColor(rgb);
        return TPdfError::None;
    }

    TPdfError ReadFontStyle()
    {
        const std::string_view token = m_scanner.ReadToken();
        if (!IsKeyword(token, "normal") && !IsKeyword(token, "italic"))
            return TPdfError::Unexpected;
        m_style.SetFontStyle(IsKeyword(token, "italic"));
        return TPdfError::None;
    }

    TPdfError ReadAlignment()
    {
        const std::string_view token = m_scanner.ReadToken();
        // A word that is not in the table gives index 4, one past the last alignment, and what
        // SetTextAlign returns for it is the result. The table's order must therefore be that of
        // TAlign, here and in Serialize.
        const auto found = std::ranges::find_if(kAlignments, [&](auto name) { return IsKeyword(token, name); });
        return m_style.SetTextAlign(TAlign(found - kAlignments));
    }

    // Takes a number or one of two words. A number that is not positive, or another word such as
    // `bolder`, leaves the weight as it was and is no failure.
    TPdfError ReadWeight()
    {
        const CPdfCssScanner start = m_scanner;
        if (double weight = 0; Succeeded(m_scanner.ReadNumber(weight))) {
            if (weight > 0)
                m_style.Put(TFlags::FontWeight, m_style.m_fontWeight, PdfSaturate(weight));
            return TPdfError::None;
        }
        // ReadNumber may have taken a minus sign before it failed, so the word is read from the
        // bookmark.
        m_scanner = start;
        const std::string_view token = m_scanner.ReadToken();
        if (IsKeyword(token, "normal"))
            return m_style.SetFontWeight(kNormalWeight);
        return IsKeyword(token, "bold") ? m_style.SetFontWeight(kBoldWeight) : TPdfError::None;
    }

    // Takes a percentage or a keyword that stands for one: `semi-condensed` is stored as 87.5
    // percent.
    TPdfError ReadStretch()
    {
        constexpr std::pair<std::string_view, double> kKeywords[] = {
            {"ultra-condensed", 50},  {"extra-condensed", 62.5}, {"condensed", 75},
            {"semi-condensed", 87.5}, {"normal", 100},           {"semi-expanded", 112.5},
            {"expanded", 125},        {"extra-expanded", 150},   {"ultra-expanded", 200},
        };
        const CPdfCssScanner start = m_scanner;
        if (length_t length; Succeeded(m_scanner.ReadLength(length)) && length.unit == Unit::Percent) {
            m_style.Put(TFlags::FontStretch, m_style.m_fontStretch, length);
            return TPdfError::None;
        }
        // A length in another unit comes here too. For `75pt` the scanner goes back to the `7`,
        // which starts no identifier, so the value fails.
        m_scanner = start;
        CPdfAsciiStringBuffer word;
        PDF_TRY(m_scanner.ReadIdentifier(word));
        for (const auto& [keyword, percent] : kKeywords) {
            if (word == keyword)
                return m_style.SetFontStretch(percent, Unit::Percent);
        }
        return TPdfError::Unexpected;
    }

    // Takes one leading `bold` or `italic` if there is one. It reads on a copy and moves the real
    // scanner only after a match, so that `12pt` or any other word is still there for the caller.
    TPdfError ReadFontKeyword()
    {
        CPdfCssScanner ahead = m_scanner;
        CPdfAsciiStringBuffer word;
        PDF_TRY(OnlyFatal(ahead.ReadIdentifier(word)));
        if (IsKeyword(word, "bold"))
            PDF_TRY(m_style.SetFontWeight(kBoldWeight));
        else if (IsKeyword(word, "italic"))
            m_style.SetFontStyle(true);
        else
            return TPdfError::None;
        m_scanner = ahead;
        m_scanner.SkipSpace();
        return TPdfError::None;
    }

    // The order is fixed: keywords, size, optional line height, families. `bold 12pt/14pt Arial`
    // sets the weight, a size of 12 pt, a line height of 14 pt and the family Arial.
    TPdfError ReadFont()
    {
        // Called twice so that `bold` and `italic` are taken in either order. A second call that
        // finds no keyword changes nothing.
        PDF_TRY(ReadFontKeyword());
        PDF_TRY(ReadFontKeyword());
        length_t size;
        PDF_TRY(m_scanner.ReadLength(size));
        // Unlike `font-size`, the shorthand refuses a size without a unit.
        if (size.unit == Unit::None)
            return TPdfError::Unexpected;
        m_style.Put(TFlags::FontSize, m_style.m_fontSize, size);
        m_scanner.SkipSpace();
        if (m_scanner.Skip("/"))
            PDF_TRY(ReadLength<TFlags::LineHeight, &CPdfRichTextStyle::m_lineHeight>());
        return ReadFamilies();
    }

    // Skips white space even when the answer is no, so that callers find the scanner on the first
    // character of the next word.
    bool AtEndOfName()
    {
        m_scanner.SkipSpace();
        return m_scanner.AtEnd() || m_scanner.IsAt(';') || m_scanner.IsAt(',');
    }

    // An unquoted name may be several words; they are joined by one space each, however far apart
    // they stand in the text. Expects leading space to be skipped already, else an opening quote
    // would not be seen.
    TPdfError ReadFamily(CPdfAsciiStringBuffer& name)
    {
        if (m_scanner.IsAt('"') || m_scanner.IsAt('\''))
            return m_scanner.ReadString(name);
        PDF_TRY(m_scanner.ReadIdentifier(name));
        while (!AtEndOfName()) {
            PDF_TRY(name.AppendChar(' '));
            PDF_TRY(m_scanner.ReadIdentifier(name));
        }
        return TPdfError::None;
    }

    // Adds each name as it is read. An empty entry ends the list: after the first comma in
    // `Arial,,Courier` the scanner stands on the second, and the rest up to the semicolon is
    // dropped.
    TPdfError ReadFamilies()
    {
        while (!AtEndOfName()) {
            CPdfAsciiStringBuffer name;
            PDF_TRY(ReadFamily(name));
            PDF_TRY(m_style.m_fontFamily.Add(name));
            m_scanner.SkipSpace();
            m_scanner.Skip(",");
        }
        m_scanner.SkipTo(';');
        return TPdfError::None;
    }

    CPdfRichTextStyle& m_style;
    CPdfCssScanner m_scanner;
};

// Reads on top of what the style already holds; a property that the text does not mention stays as
// it is.
TPdfError CPdfRichTextStyle::Parse(std::string_view css)
{
    return CReader(*this, css).ReadList();
}

TPdfError CPdfRichTextStyle::Parse(std::u16string_view css)
{
    CPdfAsciiStringBuffer utf8;
    PDF_TRY(ConvertToUTF8(css, utf8));
    return Parse(utf8);
}

// Appends the properties that are set to what `css` already holds. After a failure, the
// declarations written so far remain there.
TPdfError CPdfRichTextStyle::Serialize(CPdfAsciiStringBuffer& css) const
{
    // In the order of `m_margins`, as one index serves both.
    constexpr const char* kMargins[] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};

    PDF_TRY(WriteFamilies(m_fontFamily, css));
    if (Has(TFlags::FontWeight))
        PDF_TRY(WriteWeight(m_fontWeight, css));
    if (Has(TFlags::Color))
        PDF_TRY(css.AppendFormatted("color: #%06x;", m_color));
    if (Has(TFlags::FontStyle))
        PDF_TRY(css.Append(m_isItalic ? "font-style:italic;" : "font-style:normal;"));
    PDF_TRY(WriteLength("line-height", GetLineHeight(), css));
    PDF_TRY(WriteLength("font-size", GetFontSize(), css));
    PDF_TRY(WriteLength("letter-spacing", GetLetterSpacing(), css));
    PDF_TRY(WriteLength("word-spacing", GetWordSpacing(), css));
    PDF_TRY(WriteLength("font-stretch", GetFontStretch(), css));
    if (Has(TFlags::XfaFontHorizontalScale))
        PDF_TRY(css.AppendFormatted("xfa-font-horizontal-scale:%f%%;", m_scale.value));
    for (size_t side = 0; side < m_margins.size(); ++side) {
        // A margin of zero is left out, whatever its unit.
        if (m_margins[side].value != 0)
            PDF_TRY(WriteLength(kMargins[side], m_margins[side], css));
    }
    if (Has(TFlags::TextAlign))
        PDF_TRY(css.AppendFormatted("text-align:%s;", kAlignments[size_t(m_textAlign)].data()));
    return TPdfError::None;
}
