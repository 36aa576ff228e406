/*
 * Keeps the glyph names that a Differences array gives to codes, and turns glyph names into text.
 * Load fills the map from code to name; Character and ToUnicode look a code up there and translate
 * its name on each call, so ReadDingbatsNames also affects names already loaded. PdfGlyphNameText
 * does the translation: it tries the glyph list, then the "uni" form, then a ligature named by its
 * parts. Text is handed out through PdfCopyUnits, where an empty buffer asks only for the length.
 */
#include "fonts/encoding/differences.h"

#include "core/strings/charset.h"
#include "core/strings/ligatures.h"
#include "core/trace.h"

#include <algorithm>

const CPdfCharset* PdfNamedEncoding(std::string_view name)
{
    if (name == "WinAnsiEncoding")
        return &CPdfWinANSICharset::kInstance;
    return name == "MacRomanEncoding" ? &CPdfMacRomanEncodingCharset::kInstance : nullptr;
}

TPdfError CPdfDifferences::Load(const CPdfDictionary& encoding, CPdfResolver& resolver)
{
    const CPdfObject* value = nullptr;
    PDF_TRY(AllowMissing(encoding.GetValueEx("Differences", value, resolver)));
    const CPdfArray* differences = value ? value->Array() : nullptr;
    if (!differences)
        return TPdfError::None;

    // Marks that no number has come yet, so that a name at the start of the array is refused.
    constexpr int32_t kNoCode = -1;
    int64_t code = kNoCode;
    for (size_t i = 0; i < differences->Size(); ++i) {
        CPdfName name;
        // A number sets the code, and each name takes the current code and moves it on: [65 /B /C
        // 97 /d] gives B to 65, C to 66 and d to 97. Names that come after 255 are skipped without
        // an error, and the code stops counting there. Names stored before a failure stay in the
        // map.
        if (Failed(differences->GetValueEx(i, name)))
            code = differences->GetValueOr(i, kNoCode);
        else if (code < 0)
            return TPdfError::Unexpected;
        else if (code <= UINT8_MAX)
            PDF_TRY(SetDifference(uint32_t(code++), name));
    }
    return TPdfError::None;
}

TPdfError CPdfDifferences::SetDifference(uint32_t code, std::string_view name)
{
    CPdfAsciiStringBuffer* stored = nullptr;
    // A code that is named twice keeps the later name.
    PDF_TRY(m_names.FindOrAdd(code, stored));
    return stored->Set(name);
}

std::optional<char16_t> CPdfDifferences::Character(uint32_t code) const
{
    const CPdfAsciiStringBuffer* name = Find(code);
    if (!name)
        return std::nullopt;
    // Text of several units is passed over here, since the caller wants a single character.
    if (const std::u16string_view text = PdfGlyphNameToUnicode(*name, m_glyphList); text.size() == 1)
        return text[0];
    char16_t units[kPdfMaxUniNameUnits];
    size_t count = 0;
    if (Succeeded(PdfUniNameToUnicode(*name, units, count)))
        return units[0];
    PdfTraceName("WARNING: Can't convert gliyph name '%.*s' to unicode\n", *name);
    return std::nullopt;
}

TPdfError CPdfDifferences::ToUnicode(uint32_t code, std::span<char16_t> buffer, size_t& count) const
{
    const CPdfAsciiStringBuffer* name = Find(code);
    return name ? PdfGlyphNameText(*name, m_glyphList, buffer, count) : TPdfError::NotFound;
}

namespace {

/// A ligature named by its parts, as "f_f_i" or "T_h": the text of the parts, joined. Where a character stands for the
/// ligature, as the glyph list has one for "ffi", it is that one, so that the glyph stays one character.
TPdfError LigatureText(std::string_view name, TPdfGlyphList list, std::span<char16_t> buffer, size_t& count)
{
    constexpr size_t kMaxUnits = 32;
    char16_t joined[kMaxUnits];
    size_t length = 0;
    for (size_t start = 0; start <= name.size();) {
        // The last part has no underscore after it and runs to the end of the name; `start` then
        // passes the size and ends the loop. After a trailing underscore the loop runs once more
        // with an empty part.
        const size_t end = std::min(name.find('_', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        char16_t units[kPdfMaxUniNameUnits];
        size_t n = 0;
        const std::u16string_view text = PdfGlyphNameToUnicode(part, list);
        // Each part may be a listed name or a "uni" name, and one that is neither fails the whole
        // ligature. A variant suffix on a part, as in "f_i.sc", is dropped by these lookups.
        if (!text.empty())
            PDF_TRY(PdfCopyUnits(text, units, n));
        else
            PDF_TRY(PdfUniNameToUnicode(part, units, n));
        if (length + n > kMaxUnits)
            return TPdfError::InvalidArgument;
        std::copy_n(units, n, joined + length);
        length += n;
        start = end + 1;
    }
    const std::u16string_view text(joined, length);
    if (const char16_t ligature = PdfLatinLigatureOf(text))
        return PdfCopyUnits({&ligature, 1}, buffer, count);
    return PdfCopyUnits(text, buffer, count);
}

}  // namespace

TPdfError PdfGlyphNameText(std::string_view name, TPdfGlyphList list, std::span<char16_t> buffer, size_t& count)
{
    if (const std::u16string_view text = PdfGlyphNameToUnicode(name, list); !text.empty())
        return PdfCopyUnits(text, buffer, count);
    const TPdfError error = PdfUniNameToUnicode(name, buffer, count);
    // Parts are tried only after the whole name has failed, so a listed name that contains an
    // underscore is never split. A fatal error is returned at once rather than hidden by a second
    // attempt.
    if (Succeeded(error) || name.find('_') == std::string_view::npos || OnlyFatal(error) != TPdfError::None)
        return error;
    return LigatureText(name, list, buffer, count);
}

TPdfError PdfCopyUnits(std::u16string_view text, std::span<char16_t> buffer, size_t& count)
{
    // Set before the size is checked, so a caller whose buffer is too short still learns the
    // length needed.
    count = text.size();
    if (buffer.empty())
        return TPdfError::None;
    if (buffer.size() < count)
        return TPdfError::InvalidArgument;
    std::ranges::copy(text, buffer.begin());
    return TPdfError::None;
}
