/*
 * Implements the FormCalc functions on text and lists them in a table of names and function
 * pointers. The functions defined here clear the result, read their arguments into local buffers,
 * work on these and set the result last, so a null answer is simply an early return without an
 * error. Positions and lengths count UTF-16 units, and scripts count positions from 1. Integer
 * makes any number a 64-bit value, which callers must still clamp before using it as a size.
 * Functions that build longer text ask CheckTextRoom first.
 */
#include "core/numbers.h"
#include "xfa/formcalc/builtins.h"
#include "xfa/picture/picture_clause.h"

#include <algorithm>

namespace xfa::fc {

namespace {

using TType = Value::TType;

// Space answers NoMemory beyond this many spaces rather than try to make them.
constexpr int64_t kMaxSpaces = 16'777'216;
constexpr int kMaxStrPrecision = 100;

bool IsNull(const ArgumentList& arguments, size_t index)
{
    // A missing argument is not null by this test, so callers must check the count themselves
    // where it matters.
    return index < arguments.Length() && arguments[index].ValueType() == TType::Null;
}

/// A count or position: truncated toward zero, NaN is 0, and values beyond 64 bits saturate.
TPdfError Integer(const ArgumentList& arguments, size_t index, int64_t& value)
{
    double number = 0;
    PDF_TRY(arguments.GetNumber(index, number));
    value = PdfSaturate<int64_t>(number);
    return TPdfError::None;
}

TPdfError SetUnits(Value& result, std::u16string_view text)
{
    return result.Set(text);
}

TPdfError At(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    CPdfStringBuffer text;
    CPdfStringBuffer sought;
    PDF_TRY(arguments.Get(0, text));
    PDF_TRY(arguments.Get(1, sought));
    const size_t found = text.View().find(sought.View());
    // Positions count from 1 and 0 means not found: "BC" in "ABC" gives 2. An empty sought text is
    // found at once and gives 1.
    return result.Set(found == std::u16string_view::npos ? 0.0 : double(found + 1));
}

TPdfError Concat(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    if (arguments.Length() == 0)
        return TPdfError::None;
    CPdfStringBuffer joined;
    CPdfStringBuffer text;
    for (size_t i = 0; i < arguments.Length(); ++i) {
        PDF_TRY(arguments.Get(i, text));
        // Checked before appending, so a joined text that is too long is refused before the buffer
        // grows.
        PDF_TRY(CheckTextRoom(joined.Length() + text.Length()));
        PDF_TRY(joined.Append(text));
    }
    return SetUnits(result, joined);
}

// Format and Parse differ only in the direction of the conversion, so one template serves both.
// The picture comes first and the value second, and exactly two arguments are accepted.
template <bool kParse>
TPdfError Picture(const locale::LocaleSet* localeSet, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    if (arguments.Length() != 2)
        return TPdfError::Unexpected;
    CPdfAsciiStringBuffer picture;
    CPdfAsciiStringBuffer value;
    PDF_TRY(arguments.Get(0, picture));
    PDF_TRY(arguments.Get(1, value));
    CPdfAutoReleasePtr<pc::PictureClause> clause;
    PDF_TRY(pc::PictureClause::Create(picture, localeSet, clause));
    CPdfAsciiStringBuffer text;
    PDF_TRY(kParse ? clause->Parse(value, text) : clause->Format(value, text));
    return result.Set(text.View());
}

TPdfError Left(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    CPdfStringBuffer text;
    int64_t n = 0;
    PDF_TRY(arguments.Get(0, text));
    PDF_TRY(Integer(arguments, 1, n));
    if (n <= 0)
        return TPdfError::None;
    // The minimum is taken in 64 bits, so a count beyond the text means the whole text and the
    // cast to size_t loses nothing.
    return SetUnits(result, text.View().substr(0, size_t(std::min<uint64_t>(uint64_t(n), text.Length()))));
}

TPdfError Right(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    CPdfStringBuffer text;
    int64_t n = 0;
    PDF_TRY(arguments.Get(0, text));
    PDF_TRY(Integer(arguments, 1, n));
    // Negative counts become 0 before the unsigned cast; otherwise they would turn huge and select
    // the whole text. Right of "ABCDE" with 2 starts at 5 - 2 = 3 and gives "DE".
    const size_t count = std::min<uint64_t>(uint64_t(std::max<int64_t>(n, 0)), text.Length());
    return SetUnits(result, text.View().substr(text.Length() - count));
}

TPdfError Len(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    CPdfStringBuffer text;
    PDF_TRY(arguments.Get(0, text));
    // Tells null from empty: null stays null, while an empty text has length 0.
    return IsNull(arguments, 0) ? TPdfError::None : result.Set(double(text.Length()));
}

/// Lower, Upper, Ltrim and Rtrim: null stays null; the text is changed in place.
template <typename Change>
TPdfError Transform(const ArgumentList& arguments, Value& result, Change change)
{
    result.Clear();
    CPdfStringBuffer text;
    PDF_TRY(arguments.Get(0, text));
    if (IsNull(arguments, 0))
        return TPdfError::None;
    // The view refers to text, which must stay unchanged until change has written its output to
    // the separate buffer.
    std::u16string_view view = text;
    CPdfStringBuffer changed;
    PDF_TRY(change(view, changed));
    return SetUnits(result, changed);
}

template <char16_t kFrom, char16_t kShift>
TPdfError ChangeCase(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    return Transform(arguments, result, [](std::u16string_view text, CPdfStringBuffer& changed) {
        // Only the 26 ASCII letters from kFrom change; accented letters pass through. Flipping bit
        // 0x20 works both ways: "A" is 0x41 and becomes 0x61, and for Upper 0x61 becomes 0x41.
        for (const char16_t unit : text)
            PDF_TRY(changed.AppendChar(unit >= kFrom && unit < kFrom + 26 ? char16_t(unit ^ kShift) : unit));
        return TPdfError::None;
    });
}

bool IsTrimmed(char16_t unit)
{
    // Narrower than the lexer's blanks: the controls 11 and 12 are kept.
    return unit == 9 || unit == 10 || unit == 13 || unit == 32;
}

template <bool kLeft>
TPdfError Trim(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    return Transform(arguments, result, [](std::u16string_view text, CPdfStringBuffer& changed) {
        // Only the view shrinks here; the units are copied once, after the loop. A text of nothing
        // but blanks ends up empty.
        while (!text.empty() && IsTrimmed(kLeft ? text.front() : text.back()))
            kLeft ? text.remove_prefix(1) : text.remove_suffix(1);
        return changed.Set(text);
    });
}

/// The length of the text with each occurrence of the find text replaced by this many units.
size_t ReplacedLength(std::u16string_view text, std::u16string_view find, size_t replacementLength)
{
    size_t matches = 0;
    // The find text must not be empty, or the position would never advance. Matches do not
    // overlap, as in Replace: "aa" occurs once in "aaa".
    for (size_t at = 0; (at = text.find(find, at)) != std::u16string_view::npos; at += find.size())
        ++matches;
    size_t inserted = 0;
    size_t length = 0;
    // For "aXbX" with "X" replaced by two units, 2 * 2 inserted units plus the 4 - 2 kept ones
    // make 6. Matched units cannot outnumber the text, so the subtraction does not wrap; an
    // overflow elsewhere is reported as SIZE_MAX.
    if (!PdfCheckedMultiply(inserted, matches, replacementLength) ||
        !PdfCheckedAdd(length, inserted, text.size() - matches * find.size()))
        return SIZE_MAX;
    return length;
}

TPdfError Replace(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    CPdfStringBuffer text;
    CPdfStringBuffer find;
    CPdfStringBuffer replacement;
    PDF_TRY(arguments.Get(0, text));
    PDF_TRY(arguments.Get(1, find));
    if (IsNull(arguments, 0) || IsNull(arguments, 1))
        return TPdfError::None;
    // Without a third argument each match becomes one space.
    if (arguments.Length() == 3)
        PDF_TRY(arguments.Get(2, replacement));
    else
        PDF_TRY(replacement.Set(u" "));
    if (find.IsEmpty())
        return SetUnits(result, text);  // An empty find would match everywhere.
    // Must come after the check for an empty find text, since ReplacedLength would loop forever on
    // one.
    PDF_TRY(CheckTextRoom(ReplacedLength(text, find, replacement.Length())));
    CPdfStringBuffer replaced;
    std::u16string_view rest = text;
    // The search goes on behind the match in the original text, so a replacement that contains the
    // find text is not replaced again.
    for (size_t at; (at = rest.find(find.View())) != std::u16string_view::npos;
         rest.remove_prefix(at + find.Length())) {
        PDF_TRY(replaced.Append(rest.substr(0, at)));
        PDF_TRY(replaced.Append(replacement));
    }
    PDF_TRY(replaced.Append(rest));
    return SetUnits(result, replaced);
}

TPdfError Space(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    if (arguments.Length() == 0 || IsNull(arguments, 0))
        return TPdfError::None;
    int64_t n = 0;
    PDF_TRY(Integer(arguments, 0, n));
    // Integer saturates, so even 1e30 arrives as the largest int64_t and is refused here before
    // the loop. A negative count gives an empty text.
    if (n > kMaxSpaces)
        return TPdfError::NoMemory;
    PDF_TRY(CheckTextRoom(size_t(std::max<int64_t>(n, 0))));
    CPdfStringBuffer spaces;
    for (int64_t i = 0; i < n; ++i)
        PDF_TRY(spaces.AppendChar(u' '));
    return SetUnits(result, spaces);
}

TPdfError Str(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    double number = 0;
    PDF_TRY(arguments.GetNumber(0, number));
    int64_t width = 0x7FFF;
    int64_t precision = 0;
    if (arguments.Length() >= 2)
        PDF_TRY(Integer(arguments, 1, width));
    if (arguments.Length() == 3)
        PDF_TRY(Integer(arguments, 2, precision));
    // The precision is clamped before the cast, so a huge value cannot wrap when it becomes an
    // int.
    const CPdfNumberText text(number, int(std::clamp<int64_t>(precision, 0, kMaxStrPrecision)));
    // A number that does not fit is shown as stars, not cut off: a text of 6 units at width 3
    // gives "***", and width 0 gives an empty text. A negative width sets no limit.
    if (width >= 0 && text.View().size() > uint64_t(width)) {
        CPdfAsciiStringBuffer stars;
        for (int64_t i = 0; i < width; ++i)
            PDF_TRY(stars.AppendChar('*'));
        return result.Set(stars.View());
    }
    return result.Set(text.View());
}

/// The start of Stuff and Substr as an offset: below 1 is the first unit, beyond the end is the end.
TPdfError Start(const ArgumentList& arguments, size_t length, size_t& offset)
{
    int64_t start = 0;
    PDF_TRY(Integer(arguments, 1, start));
    // For a text of 5 units, start 0 gives offset 0, 3 gives 2, and 9 gives 5. The offset is at
    // most the length, which Stuff needs for its subtraction and Substr for a valid substr call.
    offset = size_t(std::clamp<int64_t>(start, 1, int64_t(length) + 1) - 1);
    return TPdfError::None;
}

TPdfError Stuff(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    CPdfStringBuffer text;
    CPdfStringBuffer insert;
    size_t start = 0;
    int64_t count = 0;
    PDF_TRY(arguments.Get(0, text));
    PDF_TRY(Start(arguments, text.Length(), start));
    PDF_TRY(Integer(arguments, 2, count));
    if (arguments.Length() == 4)
        PDF_TRY(arguments.Get(3, insert));
    // Limits the removal to what follows the start. Stuff of "ABCDE" at 2 with count 3 and "x"
    // removes "BCD" and gives "AxE"; without a fourth argument it only removes.
    const size_t removed = std::min<uint64_t>(uint64_t(std::max<int64_t>(count, 0)), text.Length() - start);
    PDF_TRY(CheckTextRoom(text.Length() - removed + insert.Length()));
    PDF_TRY(text.Replace(start, start + removed, insert));
    return SetUnits(result, text);
}

TPdfError Substr(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    CPdfStringBuffer text;
    size_t start = 0;
    int64_t count = 0;
    PDF_TRY(arguments.Get(0, text));
    PDF_TRY(Start(arguments, text.Length(), start));
    PDF_TRY(Integer(arguments, 2, count));
    if (count <= 0)
        return SetUnits(result, text);
    // substr itself cuts the count at the end of the text: "ABCDE" from 4 with count 10 starts at
    // offset 3 and gives "DE".
    return SetUnits(result, text.View().substr(start, size_t(std::min<uint64_t>(uint64_t(count), text.Length()))));
}

}  // namespace

// Declared outside the unnamed namespace, since there they would be separate functions local to
// this file and the table could not refer to the shared ones.
TPdfError PdfEncode(const locale::LocaleSet*, const ArgumentList& arguments, Value& result);
TPdfError PdfDecode(const locale::LocaleSet*, const ArgumentList& arguments, Value& result);

namespace {

// Paired functions are instances of one template: Ltrim and Rtrim, Lower and Upper, Format and
// Parse. Optional arguments, such as the third of Replace and the fourth of Stuff, are handled in
// the function bodies by the argument count.
constexpr TBuiltinEntry kBuiltins[] = {
    {"At", At, 2},
    {"Concat", Concat},
    {"Decode", PdfDecode, 1},
    {"Encode", PdfEncode, 1},
    {"Format", Picture<false>, 2, 2},
    {"Left", Left, 2},
    {"Len", Len, 1},
    {"Lower", ChangeCase<u'A', 0x20>, 1},
    {"Ltrim", Trim<true>, 1},
    {"Parse", Picture<true>, 2, 2},
    {"Replace", Replace, 2},
    {"Right", Right, 2},
    {"Rtrim", Trim<false>, 1},
    {"Space", Space},
    {"Str", Str, 1},
    {"Stuff", Stuff, 3},
    {"Substr", Substr, 3},
    {"Upper", ChangeCase<u'a', 0x20>, 1},
};

}  // namespace

std::span<const TBuiltinEntry> PdfStringBuiltins()
{
    // The table has static storage, so the span stays valid for the whole run.
    return kBuiltins;
}

}  // namespace xfa::fc
