// Picture clauses: the input's first line is a picture, the rest a value. The value is formatted and parsed, and
// what each gives is fed to the other, with and without a small locale set that has its own symbols and names.

#include "core/parsing/xml_parser.h"
#include "richtext/dom_factory.h"
#include "xfa/picture/picture_clause.h"

#include <string>

namespace {

// The two locales differ on purpose-relevant points: de_DE has a decimal comma and a grouping
// point, the reverse of the signs in its own patterns, while fr_CH has a decimal comma for numbers
// but a point for currency. Neither is complete: de_DE has no day names and fr_CH no calendar
// symbols, so a picture can ask for names that its locale does not give.
constexpr std::string_view kLocaleSet = R"(<localeSet><locale name="de_DE"><calendarSymbols>
<monthNames><month>Januar</month><month>Februar</month><month>März</month><month>April</month><month>Mai</month>
<month>Juni</month><month>Juli</month><month>August</month><month>September</month><month>Oktober</month>
<month>November</month><month>Dezember</month></monthNames>
<meridiemNames><meridiem>vorm.</meridiem><meridiem>nachm.</meridiem></meridiemNames></calendarSymbols>
<datePatterns><datePattern name="long">D. MMMM YYYY</datePattern><datePattern name="short">DD.MM.YY</datePattern>
</datePatterns><numberPatterns><numberPattern name="numeric">z,zz9.zzz</numberPattern>
<numberPattern name="currency">z,zz9.99 $</numberPattern></numberPatterns><numberSymbols>
<numberSymbol name="decimal">,</numberSymbol><numberSymbol name="grouping">.</numberSymbol>
<numberSymbol name="symbol">€</numberSymbol><numberSymbol name="percent">%</numberSymbol></numberSymbols>
</locale><locale name="fr_CH"><numberSymbols><numberSymbol name="decimal">,</numberSymbol>
<numberSymbol name="grouping">'</numberSymbol></numberSymbols><currencySymbols>
<currencySymbol name="symbol">CHF</currencySymbol><currencySymbol name="decimal">.</currencySymbol></currencySymbols>
</locale></localeSet>)";

const xfa::locale::LocaleSet* Locales()
{
    // Parsed at the first call and kept until the process ends, so later inputs do not pay for it
    // and the plain pointer returned stays valid between them.
    static const CPdfAutoReleasePtr<xfa::locale::LocaleSet> set = [] {
        CPdfDOMFactory<CPdfDummyDOMElementExtension> factory;
        CPdfAutoReleasePtr<xfa::locale::LocaleSet> result;
        if (Succeeded(CPdfXmlParser::ParseBuffer(
                TPdfBytes(reinterpret_cast<const uint8_t*>(kLocaleSet.data()), kLocaleSet.size()), factory)))
            PdfIgnore(xfa::locale::LocaleSet::Create(factory.GetRoot(), result));
        return result;
    }();
    return set;
}

// Goes both ways from the same value: formats it and parses the outcome, then parses it and
// formats that. The second step of each way runs only if the first succeeded. No text is compared,
// so a picture that loses part of the value is no failure here.
void Exercise(std::string_view picture, std::string_view value, const xfa::locale::LocaleSet* locales)
{
    CPdfAutoReleasePtr<xfa::pc::PictureClause> clause;
    // Most of the work depends on the picture being accepted; one that is not ends this run, with
    // or without locales.
    if (Failed(xfa::pc::PictureClause::Create(picture, locales, clause)))
        return;
    CPdfAsciiStringBuffer formatted, parsed, again;
    if (Succeeded(clause->Format(value, formatted)))
        PdfIgnore(clause->Parse(std::string(formatted.View()), again));
    if (Succeeded(clause->Parse(value, parsed)))
        PdfIgnore(clause->Format(std::string(parsed.View()), again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find('\n');
    // For "99.9\n12.5", end is 4, so the picture is "99.9" and the value "12.5". Without a line
    // break, end is npos and substr takes the whole input as the picture.
    const std::string_view picture = input.substr(0, end);
    // The test for npos is needed because npos + 1 wraps to 0, which would make the whole input
    // the value too. A line break at the very end gives an empty value, and later ones stay in the
    // value.
    const std::string_view value = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    Exercise(picture, value, nullptr);
    Exercise(picture, value, Locales());
    return 0;
}
