/*
 * Converts paths between native bytes and UTF-16 without loss. A byte that is not valid UTF-8
 * becomes a lone low surrogate, and PdfPathToNative turns it back into that byte.
 */
#include "api/platform/paths.h"

#include "core/strings/text.h"

#include <unicode/utf8.h>

namespace {

constexpr char32_t kEscapeBase = 0xDC00;

}  // namespace

TPdfError PdfPathFromNative(std::string_view native, CPdfStringBuffer& path)
{
    PDF_TRY(path.Set(u""));
    for (TPdfBytes rest = AsBytes(native); !rest.empty();) {
        size_t length = 0;
        UChar32 codePoint = 0;
        U8_NEXT(rest.data(), length, rest.size(), codePoint);
        // A stray byte 0xE9 becomes U+DCE9. Only that byte is skipped, so decoding resumes at the
        // next one.
        PDF_TRY(path.AppendCodePoint(codePoint < 0 ? kEscapeBase + rest[0] : char32_t(codePoint)));
        rest = rest.subspan(codePoint < 0 ? 1 : length);
    }
    return TPdfError::None;
}

TPdfError PdfPathToNative(std::u16string_view path, CPdfAsciiStringBuffer& native)
{
    PDF_TRY(native.Set(""));
    for (CPdfAsciiStringBuffer utf8; !path.empty();) {
        const char16_t* start = path.data();
        const char32_t codePoint = GetUtf32Char(path);
        // A zero would end the native path early and name another file.
        if (codePoint == 0)
            return TPdfError::AccessDenied;
        PDF_TRY(ConvertToUTF8({start, path.data()}, utf8));
        // Escapes start at 0x80, because ASCII bytes always decode.
        const bool isEscape = codePoint >= kEscapeBase + 0x80 && codePoint <= kEscapeBase + 0xFF;
        PDF_TRY(isEscape ? native.AppendChar(char(codePoint - kEscapeBase)) : native.Append(utf8));
    }
    return TPdfError::None;
}
