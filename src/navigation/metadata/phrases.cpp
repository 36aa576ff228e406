// The text form of the lists of authors and keywords.

#include "navigation/metadata/document_info.h"

namespace {

void SkipSpace(std::u16string_view& text)
{
    while (!text.empty() && PdfIsXmlSpace(text.front()))
        text.remove_prefix(1);
}

/// Takes one phrase, which may be empty, off the text. Unexpected for a quote that is not closed.
TPdfError ParsePhrase(std::u16string_view& text, CPdfStringBuffer& phrase)
{
    SkipSpace(text);
    if (!text.starts_with(u'"')) {
        // A quote ends the run just as a separator does, so `a"b"` comes out as two phrases, a and
        // b.
        const std::u16string_view run = text.substr(0, text.find_first_of(u"\";,"));
        text.remove_prefix(run.size());
        return phrase.Set(PdfTrimXmlSpace(run));
    }
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == u'"') {
            text.remove_prefix(i + 1);
            return TPdfError::None;
        }
        // The index moves on to the escaped unit, which is then appended without being tested, so
        // `\"` does not close the phrase. A text that ends with the backslash counts as not
        // closed.
        if (text[i] == u'\\' && ++i == text.size())
            break;
        PDF_TRY(phrase.AppendChar(text[i]));
    }
    return TPdfError::Unexpected;
}

// Puts the phrase in quotes when it holds a blank, a separator, a quote or a backslash, and
// escapes the last two: `a"b` becomes `"a\"b"`, which ParsePhrase turns back into `a"b`.
TPdfError AppendPhrase(std::u16string_view phrase, CPdfStringBuffer& text)
{
    if (phrase.find_first_of(u" \t\n\r;,\"\\") == std::u16string_view::npos)
        return text.Append(phrase);
    PDF_TRY(text.AppendChar(u'"'));
    for (const char16_t unit : phrase) {
        if (unit == u'"' || unit == u'\\')
            PDF_TRY(text.AppendChar(u'\\'));
        PDF_TRY(text.AppendChar(unit));
    }
    return text.AppendChar(u'"');
}

}  // namespace

TPdfError CPdfDocumentInfo::ParsePhrases(std::u16string_view text, TPhrases& phrases)
{
    while (!text.empty()) {
        // Kept from before the phrase is taken off, because ParsePhrase has already consumed units
        // when it fails: `a; "b, c` gives a, and then the whole remainder with its comma.
        const std::u16string_view rest = text;
        CPdfStringBuffer phrase;
        if (const TPdfError result = ParsePhrase(text, phrase); Failed(result))
            return IsFatal(result) ? result : phrases.Add(rest);
        if (!phrase.IsEmpty())
            PDF_TRY(phrases.Add(phrase));
        SkipSpace(text);
        if (text.starts_with(u';') || text.starts_with(u','))
            text.remove_prefix(1);
    }
    return TPdfError::None;
}

TPdfError CPdfDocumentInfo::SerializePhrases(const TPhrases& phrases, CPdfStringBuffer& text)
{
    const size_t start = text.Length();
    for (const auto& phrase : phrases) {
        // An empty phrase adds nothing but its separator, as in `a; ; b`, and ParsePhrases skips
        // the gap.
        if (text.Length() > start)
            PDF_TRY(text.Append(u"; "));
        PDF_TRY(AppendPhrase(PdfTrimXmlSpace(phrase.View()), text));
    }
    return TPdfError::None;
}
