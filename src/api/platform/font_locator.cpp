/*
 * Turns a file URI into a loaded font, either read whole for embedding or opened by FreeType. Both
 * ways take the path from GetLocalPath and the face of a collection from the URI's fragment.
 * Create also sets the variable axes, which must follow the construction because they are set on
 * the new object.
 */
#include "api/platform/font_locator.h"

#include "api/platform/file_win.h"
#include "api/platform/paths.h"
#include "fonts/editing/embedded_font.h"
#include "fonts/freetype/ft_face.h"

#include <charconv>
#include <freetype/freetype.h>

TPdfError CPdfWindowsFontLocator::Create(TPdfFontLocation location, CPdfAutoReleasePtr<CPdfSystemFontLocator>& result)
{
    PDF_TRY(PdfCreate<CPdfWindowsFontLocator>(result, std::move(location.uri)));
    PDF_TRY(result->SetVariableAxisCoordinate(PdfVarAxisWeight, location.weight));
    PDF_TRY(result->SetVariableAxisCoordinate(PdfVarAxisWidth, location.stretch));
    return result->SetVariableAxisCoordinate(PdfVarAxisItalic, location.italic);
}

TPdfError CPdfWindowsFontLocator::LoadFontForEmbedding(CPdfEmbeddedFont& result) const
{
    CPdfAsciiStringBuffer nativePath;
    CPdfStringBuffer path;
    CPdfFilePtr file;
    // The URI yields bytes, but Open is given UTF-16; PdfPathFromNative keeps even bytes that are
    // not UTF-8.
    PDF_TRY(GetLocalPath(nativePath));
    PDF_TRY(PdfPathFromNative(nativePath, path));
    PDF_TRY(CPdfFileWin::Open(path, CPdfFile::TFlags::Read, file));
    return result.Load(*file, FaceIndex(), "NamelessFont") ? TPdfError::None : TPdfError::NoMemory;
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
    return PdfLocalPathOfUri(m_uri, path);
}

int32_t CPdfWindowsFontLocator::FaceIndex() const
{
    const size_t mark = m_uri.find('#');
    if (mark == std::string::npos)
        return 0;
    int32_t index = 0;
    const char* end = m_uri.data() + m_uri.size();
    // The whole fragment must be a number: "#2" gives 2, while "#2x", "#-1", an empty fragment and
    // a number too large for int32_t give 0.
    return std::from_chars(m_uri.data() + mark + 1, end, index).ptr == end ? std::max(index, 0) : 0;
}
