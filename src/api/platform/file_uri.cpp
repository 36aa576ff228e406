/*
 * Converts between local paths and file URIs. One direction percent-encodes a path and adds the
 * face index as a fragment; the other drops the fragment, checks the host and decodes the rest.
 */
#include "api/platform/file_uri.h"

#include "core/numbers.h"

namespace {

constexpr std::string_view kScheme = "file://";

}  // namespace

std::string PdfFontFileUri(std::string_view path, int faceIndex)
{
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string uri(kScheme);
    for (const uint8_t byte : AsBytes(path)) {
        // Setting bit 0x20 folds capitals onto small letters: 'A' is 0x41 and becomes 0x61.
        const bool isLetter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
        if (isLetter || std::string_view("0123456789/-._~").find(char(byte)) != std::string_view::npos)
            uri += char(byte);
        else
            uri += {'%', kDigits[byte >> 4], kDigits[byte & 15]};
    }
    return faceIndex == 0 ? uri : uri + '#' + std::to_string(faceIndex);
}

TPdfError PdfLocalPathOfUri(std::string_view uri, CPdfAsciiStringBuffer& path)
{
    constexpr std::string_view kLocalHost = "localhost";
    if (!uri.starts_with(kScheme))
        return TPdfError::NotFound;
    // The fragment is cut before decoding, so a "%23" in the path still yields a '#'.
    std::string_view encoded = uri.substr(0, uri.find('#')).substr(kScheme.size());
    if (encoded.starts_with(kLocalHost))
        encoded.remove_prefix(kLocalHost.size());
    if (!encoded.starts_with('/'))
        return TPdfError::NotFound;

    for (size_t i = 0; i < encoded.size(); ++i) {
        char byte = encoded[i];
        // A '%' without two hexadecimal digits after it stays as it is.
        if (byte == '%' && i + 2 < encoded.size()) {
            const int high = PdfHexDigitValue(encoded[i + 1]), low = PdfHexDigitValue(encoded[i + 2]);
            if (high >= 0 && low >= 0) {
                byte = char(high << 4 | low);
                i += 2;
            }
        }
        // A decoded zero would end the path early in system calls.
        PDF_TRY(byte == 0 ? TPdfError::NotFound : path.AppendChar(byte));
    }
    return TPdfError::None;
}
