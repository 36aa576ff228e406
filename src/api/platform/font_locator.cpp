#include "api/platform/font_locator.h"

#include "core/numbers.h"
#include "fonts/freetype/ft_face.h"

#include <charconv>
#include <freetype/freetype.h>

namespace {

constexpr std::string_view kScheme = "file://";

}  // namespace

std::string PdfFontFileUri(std::string_view path, int faceIndex)
{
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string uri(kScheme);
    for (const uint8_t byte : AsBytes(path)) {
        const bool isLetter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
        if (isLetter || std::string_view("0123456789/-._~").find(char(byte)) != std::string_view::npos)
            uri += char(byte);
        else
            uri += {'%', kDigits[byte >> 4], kDigits[byte & 15]};
    }
    return faceIndex == 0 ? uri : uri + '#' + std::to_string(faceIndex);
}

TPdfError CPdfWindowsFontLocator::Create(TPdfFontLocation location, CPdfAutoReleasePtr<CPdfSystemFontLocator>& result)
{
    PDF_TRY(PdfCreate<CPdfWindowsFontLocator>(result, std::move(location.uri)));
    PDF_TRY(result->SetVariableAxisCoordinate(PdfVarAxisWeight, location.weight));
    PDF_TRY(result->SetVariableAxisCoordinate(PdfVarAxisWidth, location.stretch));
    return result->SetVariableAxisCoordinate(PdfVarAxisItalic, location.italic);
}

TPdfError CPdfWindowsFontLocator::LoadFont(FT_Library library, CPdfAutoReleasePtr<CPdfFTFace>& result) const
{
    CPdfAsciiStringBuffer path;
    PDF_TRY(GetLocalPath(path));
    FT_Face face = nullptr;
    PDF_TRY(CPdfFreeTypeTools::ConvertError(FT_New_Face(library, path.Data(), FaceIndex(), &face)));
    return CPdfFTFaceWrapper::Create(face, result);
}

TPdfError CPdfWindowsFontLocator::GetLocalPath(CPdfAsciiStringBuffer& path) const
{
    constexpr std::string_view kLocalHost = "localhost";
    if (!m_uri.starts_with(kScheme))
        return TPdfError::NotFound;
    std::string_view encoded = std::string_view(m_uri).substr(0, m_uri.find('#')).substr(kScheme.size());
    if (encoded.starts_with(kLocalHost))
        encoded.remove_prefix(kLocalHost.size());
    if (!encoded.starts_with('/'))
        return TPdfError::NotFound;

    for (size_t i = 0; i < encoded.size(); ++i) {
        char byte = encoded[i];
        if (byte == '%' && i + 2 < encoded.size()) {
            const int high = PdfHexDigitValue(encoded[i + 1]), low = PdfHexDigitValue(encoded[i + 2]);
            if (high >= 0 && low >= 0) {
                byte = char(high << 4 | low);
                i += 2;
            }
        }
        PDF_TRY(byte == 0 ? TPdfError::NotFound : path.AppendChar(byte));
    }
    return TPdfError::None;
}

int32_t CPdfWindowsFontLocator::FaceIndex() const
{
    const size_t mark = m_uri.find('#');
    if (mark == std::string::npos)
        return 0;
    int32_t index = 0;
    const char* end = m_uri.data() + m_uri.size();
    return std::from_chars(m_uri.data() + mark + 1, end, index).ptr == end ? std::max(index, 0) : 0;
}
