#include "pdf/uri.h"

#include "api/platform/file_uri.h"

namespace PDF {

Uri Uri::FromPath(const std::filesystem::path& path, std::int32_t faceIndex)
{
    return Uri(PdfFontFileUri(path.native(), faceIndex));
}

std::string Uri::Scheme() const
{
    const size_t end = m_text.find_first_of(":/?#");
    std::string scheme = end != std::string::npos && m_text[end] == ':' ? m_text.substr(0, end) : "";
    for (char& letter : scheme)
        letter = letter >= 'A' && letter <= 'Z' ? char(letter - 'A' + 'a') : letter;
    return scheme;
}

std::filesystem::path Uri::LocalPath() const
{
    CPdfAsciiStringBuffer path;
    return Succeeded(PdfLocalPathOfUri(m_text, path)) ? path.View() : "";
}

std::string Uri::Fragment() const
{
    return m_text.substr(std::min(m_text.find('#'), m_text.size()));
}

}  // namespace PDF
