/*
 * Turns picture text such as num{zz9} 'kg' into a tree and runs values through it in both
 * directions. The tokenizer feeds a recursive parser that builds alternatives, each a sequence of
 * clauses with a category, a locale and one or more pictures. Formatting and parsing share
 * FirstMatch, which tries the alternatives in order; within one, every clause must match, and
 * within a clause the first matching picture wins. A mismatch travels as a false flag and lets the
 * search go on, while an error ends it. Create must succeed before either direction can be used.
 */
#include "xfa/picture/picture_clause.h"

namespace xfa::pc {

namespace {

enum class TToken { End, Delimiter, Word, Quoted };

bool IsDelimiter(char character)
{
    // The apostrophe is listed so that it ends a word; Next deals with one that opens a literal
    // before it asks here.
    constexpr std::string_view kDelimiters = " '(){}|,-:/.";
    return kDelimiters.find(character) != std::string_view::npos;
}

/// Cuts picture text into delimiters, words and quoted literals, one token ahead.
class CTokenizer {
public:
    explicit CTokenizer(std::string_view text) : m_text(text) {}

    TToken Kind() const { return m_kind; }
    // A view of the source text, so it stays valid after the tokenizer moves on.
    // ParseCategoryClause keeps a keyword and a locale name this way while it reads ahead.
    std::string_view Text() const { return m_text.substr(m_start, m_end - m_start); }
    size_t Start() const { return m_start; }
    bool Is(std::string_view delimiter) const { return m_kind == TToken::Delimiter && Text() == delimiter; }
    bool IsEnd() const { return m_kind == TToken::End; }

    /// Unexpected for a quoted literal that the text ends inside.
    TPdfError Next()
    {
        m_start = m_end;
        if (m_start == m_text.size()) {
            m_kind = TToken::End;
            return TPdfError::None;
        }
        if (m_text[m_start] == '\'') {
            for (size_t i = m_start + 1; i < m_text.size(); ++i) {
                if (m_text[i] != '\'')
                    continue;
                if (i + 1 < m_text.size() && m_text[i + 1] == '\'') {
                    ++i;  // A doubled apostrophe stands for one inside the literal.
                    continue;
                }
                m_end = i + 1;
                m_kind = TToken::Quoted;
                return TPdfError::None;
            }
            return TPdfError::Unexpected;
        }
        // A delimiter is a token of one character, so two spaces are two tokens, while a run of
        // other characters is one word: MM/DD gives MM, / and DD.
        m_end = m_start + 1;
        m_kind = TToken::Delimiter;
        if (IsDelimiter(m_text[m_start]))
            return TPdfError::None;
        while (m_end < m_text.size() && !IsDelimiter(m_text[m_end]))
            ++m_end;
        m_kind = TToken::Word;
        return TPdfError::None;
    }

    // The position must be the start of a token, or reading could begin inside a quoted literal.
    TPdfError Reset(size_t position)
    {
        m_end = position;
        return Next();
    }

private:
    std::string_view m_text;
    size_t m_start = 0;
    size_t m_end = 0;
    TToken m_kind = TToken::End;
};

/// The text of a quoted literal, without its apostrophes and with each doubled one made single.
TPdfError Unquote(std::string_view quoted, CPdfAsciiStringBuffer& result)
{
    PDF_TRY(result.Set(""));
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    // The step skips the second apostrophe of a pair: 'o''clock' gives o'clock.
    for (size_t i = 0; i < inner.size(); i += 1 + (inner[i] == '\'')) {
        PDF_TRY(result.AppendChar(inner[i]));
    }
    return TPdfError::None;
}

bool IsSpace(const TPair& pair)
{
    return pair.isLiteral && pair.text == std::string_view(" ");
}

using TPatternGetter = locale::Locale::TEntry;

struct TSubcategory {
    std::string_view name;
    TPatternGetter pattern;
};

using TEntry = locale::Locale::TEntry;

constexpr TSubcategory kNumberPatterns[] = {{"integer", TEntry::NumericPattern},
                                            {"decimal", TEntry::NumericPattern},
                                            {"currency", TEntry::CurrencyPattern},
                                            {"percent", TEntry::PercentPattern}};
constexpr TSubcategory kTimePatterns[] = {{"short", TEntry::ShortTimePattern},
                                          {"medium", TEntry::MedTimePattern},
                                          {"long", TEntry::LongTimePattern},
                                          {"full", TEntry::FullTimePattern}};
constexpr TSubcategory kDatePatterns[] = {{"short", TEntry::ShortDatePattern},
                                          {"medium", TEntry::MedDatePattern},
                                          {"long", TEntry::LongDatePattern},
                                          {"full", TEntry::FullDatePattern}};
constexpr TSubcategory kDateTimePatterns[] = {{"short", TEntry::ShortDateTimePattern},
                                              {"medium", TEntry::MedDateTimePattern},
                                              {"long", TEntry::LongDateTimePattern},
                                              {"full", TEntry::FullDateTimePattern}};

struct TCategoryKeyword {
    std::string_view name;
    const Category& (*category)();
    std::span<const TSubcategory> subcategories;
    // When this is false, a subcategory written after the name is ignored rather than refused.
    bool takesSubcategory;
};

constexpr TCategoryKeyword kKeywords[] = {
    {"null", &Category::Null, {}, false},
    {"num", &Category::Numeric, kNumberPatterns, true},
    {"zero", &Category::Zero, {}, false},
    {"time", &Category::Time, kTimePatterns, true},
    {"text", &Category::Text, {}, false},
    {"date", &Category::Date, kDatePatterns, true},
    {"datetime", &Category::DateTime, kDateTimePatterns, true},
};

// Tried in this order for a clause without a keyword, so 999 is text and MM/DD/YYYY a date.
constexpr const Category& (*kInferred[])() = {&Category::Text, &Category::Numeric, &Category::Date, &Category::Time,
                                              &Category::DateTime};

}  // namespace

/// Reads picture text into the clause tree, left to right.
class CPictureParser {
public:
    CPictureParser(std::string_view text, const locale::LocaleSet* localeSet) : m_tokens(text), m_localeSet(localeSet)
    {}

    TPdfError Parse(PictureClause& clause)
    {
        PDF_TRY(m_tokens.Next());
        // A bar at the very start adds nothing, but a doubled or trailing one leaves an empty
        // alternative, which never matches. Empty text yields no alternatives at all.
        while (!m_tokens.IsEnd()) {
            if (m_tokens.Is("|"))
                PDF_TRY(m_tokens.Next());
            TAlternative alternative;
            PDF_TRY(ParseAlternative(alternative));
            PDF_TRY(clause.m_alternatives.Add(std::move(alternative)));
        }
        return TPdfError::None;
    }

private:
    TPdfError ParseAlternative(TAlternative& alternative)
    {
        while (!m_tokens.IsEnd() && !m_tokens.Is("|")) {
            // An opening brace's partner is consumed by ParseCategoryClause, so a closing brace
            // met here has none.
            if (m_tokens.Is("}"))
                return TPdfError::Unexpected;
            TCategoryClause clause;
            // A space or quoted text between clauses becomes a clause of its own: num{zz9} 'kg'
            // has three, for the number, the space and kg.
            if (m_tokens.Kind() == TToken::Quoted || m_tokens.Is(" "))
                PDF_TRY(MakeLiteral(clause));
            else
                PDF_TRY(ParseCategoryClause(clause));
            PDF_TRY(alternative.Add(std::move(clause)));
        }
        return TPdfError::None;
    }

    TPdfError MakeLiteral(TCategoryClause& clause)
    {
        TSimpleClause picture;
        PDF_TRY(picture.SetSize(1));
        picture[0].isLiteral = true;
        PDF_TRY(m_tokens.Kind() == TToken::Quoted ? Unquote(m_tokens.Text(), picture[0].text)
                                                  : picture[0].text.Set(m_tokens.Text()));
        PDF_TRY(clause.pictures.Add(std::move(picture)));
        clause.category = &Category::Text();
        clause.isLiteral = true;
        // Formatting and parsing dereference the locale of each clause, so a literal needs one as
        // well.
        PDF_TRY(locale::Locale::Create(nullptr, clause.locale));
        return m_tokens.Next();
    }

    TPdfError ParseCategoryClause(TCategoryClause& clause)
    {
        // Only an opening brace proves that the words before it were a keyword. MM.DD.YY begins
        // like a keyword with a subcategory, finds no brace and is read again from here.
        const size_t start = m_tokens.Start();
        std::string_view name, subcategory, localeName;
        if (m_tokens.Kind() == TToken::Word) {
            name = m_tokens.Text();
            PDF_TRY(m_tokens.Next());
            if (m_tokens.Is(".")) {
                PDF_TRY(m_tokens.Next());
                subcategory = m_tokens.Text();
                PDF_TRY(m_tokens.Next());
            }
        }
        PDF_TRY(SkipSpaces());
        if (m_tokens.Is("(")) {
            PDF_TRY(m_tokens.Next());
            localeName = m_tokens.Text();
            PDF_TRY(m_tokens.Next());
            if (!m_tokens.Is(")"))
                return TPdfError::Unexpected;
            PDF_TRY(m_tokens.Next());
            PDF_TRY(SkipSpaces());
        }
        // Without a locale name or a set, or when the name is not found, the clause gets the
        // built-in locale. It must exist before SetCategory, which takes a subcategory's pattern
        // from it.
        locale::TElement* element = m_localeSet && !localeName.empty() ? m_localeSet->FindLocale(localeName) : nullptr;
        PDF_TRY(locale::Locale::Create(element, clause.locale));

        // A body without braces runs on to the end of the text or a closing brace, so a bar inside
        // it separates pictures of this one clause, not alternatives.
        if (!m_tokens.Is("{")) {
            // Without braces, whatever looked like a keyword or a locale is picture text too.
            PDF_TRY(m_tokens.Reset(start));
            return ParseBody(m_tokens, clause);
        }
        PDF_TRY(SetCategory(name, subcategory, clause));
        PDF_TRY(m_tokens.Next());
        PDF_TRY(ParseBody(m_tokens, clause));
        if (!m_tokens.Is("}"))
            return TPdfError::Unexpected;
        return m_tokens.Next();
    }

    TPdfError SkipSpaces()
    {
        while (m_tokens.Is(" "))
            PDF_TRY(m_tokens.Next());
        return TPdfError::None;
    }

    /// A subcategory's pattern comes first, so that the pictures between the braces are its further alternatives.
    static TPdfError SetCategory(std::string_view name, std::string_view subcategory, TCategoryClause& clause)
    {
        const auto keyword = std::ranges::find(kKeywords, name, &TCategoryKeyword::name);
        // An unknown or absent keyword is no error: the category stays null and ParseBody infers
        // it from the pictures.
        if (keyword == std::end(kKeywords))
            return TPdfError::None;
        clause.category = &keyword->category();
        if (subcategory.empty() || !keyword->takesSubcategory)
            return TPdfError::None;
        const auto entry = std::ranges::find(keyword->subcategories, subcategory, &TSubcategory::name);
        if (entry == keyword->subcategories.end())
            return TPdfError::Unexpected;
        CPdfAsciiStringBuffer pattern;
        // A pattern that the locale lacks fails the whole picture text, even if the braces hold
        // further pictures.
        PDF_TRY(clause.locale->Get(entry->pattern, pattern));
        CTokenizer tokens(pattern);
        PDF_TRY(tokens.Next());
        PDF_TRY(ParseBody(tokens, clause));
        // ParseBody also stops at a closing brace, so tokens left here mean that the pattern holds
        // an unquoted one.
        return tokens.IsEnd() ? TPdfError::None : TPdfError::Unexpected;
    }

    static TPdfError ParseBody(CTokenizer& tokens, TCategoryClause& clause)
    {
        while (!tokens.IsEnd() && !tokens.Is("}")) {
            if (tokens.Is("|")) {
                PDF_TRY(tokens.Next());
                continue;
            }
            TSimpleClause picture;
            PDF_TRY(ParseSimpleClause(tokens, picture));
            // A picture of nothing but spaces is trimmed to nothing and dropped.
            if (!picture.IsEmpty())
                PDF_TRY(clause.pictures.Add(std::move(picture)));
        }
        if (clause.category)
            return TPdfError::None;
        // One category must accept all the pictures, and the first that does is taken. With no
        // pictures, as in {}, the test holds at once and the clause becomes text.
        for (const auto category : kInferred) {
            if (std::ranges::all_of(clause.pictures, [&](const TSimpleClause& p) { return category().Accepts(p); })) {
                clause.category = &category();
                return TPdfError::None;
            }
        }
        return TPdfError::Unexpected;
    }

    static TPdfError ParseSimpleClause(CTokenizer& tokens, TSimpleClause& picture)
    {
        while (!tokens.IsEnd() && !tokens.Is("|") && !tokens.Is("}")) {
            TPair pair;
            // Unquoted delimiters count as literals too, so 9,999 becomes three pairs with the
            // comma as a literal in the middle. A category that gives such characters a meaning
            // has to look at literal pairs as well.
            pair.isLiteral = tokens.Kind() != TToken::Word;
            PDF_TRY(tokens.Kind() == TToken::Quoted ? Unquote(tokens.Text(), pair.text) : pair.text.Set(tokens.Text()));
            PDF_TRY(picture.Add(std::move(pair)));
            PDF_TRY(tokens.Next());
        }
        // Spaces at either end do not count, so num{ zz9 } equals num{zz9}. The tail is removed
        // first, because removing the head would shift the index in last.
        size_t first = 0, last = picture.Size();
        while (first < last && IsSpace(picture[first]))
            ++first;
        while (last > first && IsSpace(picture[last - 1]))
            --last;
        picture.Remove(last, picture.Size());
        picture.Remove(0, first);
        return TPdfError::None;
    }

    CTokenizer m_tokens;
    const locale::LocaleSet* m_localeSet;
};

namespace {

// Pictures are tried in order: for 1234 in num{zz9|z,zz9} the first has room for three digits
// only, so the second is used. The buffer is emptied before each try because a category may append
// to it.
TPdfError FormatClause(const TCategoryClause& clause, std::string_view value, bool& matched,
                       CPdfAsciiStringBuffer& result)
{
    matched = false;
    for (const TSimpleClause& picture : clause.pictures) {
        PDF_TRY(result.Set(""));
        PDF_TRY(clause.category->Format(picture, *clause.locale, value, matched, result));
        if (matched)
            return TPdfError::None;
    }
    return TPdfError::None;
}

TPdfError FormatAlternative(const TAlternative& alternative, std::string_view value, bool& matched,
                            CPdfAsciiStringBuffer& result)
{
    matched = false;
    CPdfAsciiStringBuffer piece;
    for (const TCategoryClause& clause : alternative) {
        // Each clause is given the whole value, not a share of it. A mismatch leaves the earlier
        // pieces in the result, which FirstMatch clears before its next attempt.
        PDF_TRY(FormatClause(clause, value, matched, piece));
        if (!matched)
            return TPdfError::None;
        PDF_TRY(result.Append(piece));
    }
    return TPdfError::None;
}

// Settles on the first picture that matches. If a later clause then fails, the search does not
// come back for another picture here, so the order of the pictures matters.
TPdfError ParseClause(const TCategoryClause& clause, std::string_view text, bool& matched, size_t& position,
                      CPdfAsciiStringBuffer& value)
{
    matched = false;
    for (const TSimpleClause& picture : clause.pictures) {
        // Each picture reads from the same place with an empty value; only a match moves the
        // shared position.
        size_t end = position;
        value.Clear();
        PDF_TRY(clause.category->Parse(&picture, *clause.locale, text, matched, end, value));
        if (matched) {
            position = end;
            return TPdfError::None;
        }
    }
    value.Clear();
    // The last resort is the category's own reading without a picture; the numeric category
    // answers it with no match.
    return clause.category->Parse(nullptr, *clause.locale, text, matched, position, value);
}

TPdfError ParseAlternative(const TAlternative& alternative, std::string_view text, bool& matched,
                           CPdfAsciiStringBuffer& result)
{
    matched = false;
    size_t position = 0;
    CPdfAsciiStringBuffer value;
    for (const TCategoryClause& clause : alternative) {
        // The position carries over, so each clause starts reading where the one before it
        // stopped.
        PDF_TRY(ParseClause(clause, text, matched, position, value));
        if (!matched)
            return TPdfError::None;
        // A literal between two clauses keeps the value that the clause before it read: num{zz9} 'kg'.
        if (!clause.isLiteral)
            PDF_TRY(result.Set(value));
    }
    // Text left over after the last clause means no match.
    matched = !alternative.IsEmpty() && position == text.size();
    return TPdfError::None;
}

/// The first alternative that matches decides; Unexpected when none does.
TPdfError FirstMatch(std::span<const TAlternative> alternatives,
                     TPdfError (*attempt)(const TAlternative&, std::string_view, bool&, CPdfAsciiStringBuffer&),
                     std::string_view text, CPdfAsciiStringBuffer& result)
{
    // An error from an attempt ends the search at once. When no alternative matches, the buffer
    // may still hold part of a failed attempt, so its text counts only on success.
    for (const TAlternative& alternative : alternatives) {
        bool matched = false;
        PDF_TRY(result.Set(""));
        PDF_TRY(attempt(alternative, text, matched, result));
        if (matched)
            return TPdfError::None;
    }
    return TPdfError::Unexpected;
}

}  // namespace

// The result is replaced only after the whole text has been read, so a failure leaves it as it
// was. The parser uses the locale set only during this call. Empty picture text succeeds here, but
// Format and Parse then answer Unexpected for any input.
TPdfError PictureClause::Create(std::string_view picture, const locale::LocaleSet* localeSet,
                                CPdfAutoReleasePtr<PictureClause>& result)
{
    CPdfAutoReleasePtr<PictureClause> clause;
    PDF_TRY(PdfCreate(clause));
    PDF_TRY(CPictureParser(picture, localeSet).Parse(*clause));
    result = std::move(clause);
    return TPdfError::None;
}

TPdfError PictureClause::Format(std::string_view value, CPdfAsciiStringBuffer& result) const
{
    return FirstMatch(m_alternatives, FormatAlternative, value, result);
}

TPdfError PictureClause::Parse(std::string_view text, CPdfAsciiStringBuffer& result) const
{
    return FirstMatch(m_alternatives, ParseAlternative, text, result);
}

}  // namespace xfa::pc
