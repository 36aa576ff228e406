/*
 * Makes a URI from a font file's path and face index, and reads scheme, local path and fragment
 * back from the stored text, each empty when it can't be found.
 */
#include "pdf/uri.h"

#include "api/platform/file_uri.h"

namespace PDF {

Uri Uri::FromPath(const std::filesystem::path& path, std::int32_t faceIndex)
{
    return Uri(PdfFontFileUri(path.native(), faceIndex));
}

std::string Uri::Scheme() const
{
    const size_t end = mText.find_first_of(":/?#");
    std::string scheme = end != std::string::npos && mText[end] == ':' ? mText.substr(0, end) : "";
    for (char& letter : scheme)
        letter = letter >= 'A' && letter <= 'Z' ? char(letter - 'A' + 'a') : letter;
    return scheme;
}

std::filesystem::path Uri::LocalPath() const
{
    CPdfAsciiStringBuffer path;
    return Succeeded(PdfLocalPathOfUri(mText, path)) ? path.View() : "";
}

std::string Uri::Fragment() const
{
    // The result keeps its '#'. Without one, min turns npos into the size and substr returns an
    // empty string.
    return mText.substr(std::min(mText.find('#'), mText.size()));
}

}  // namespace PDF
