/*
 * Wraps FreeType faces so that they are released with their owner, turns FreeType errors into the
 * library's own, and loads a system font with the variable axis values its locator asks for.
 */
#include "fonts/freetype/ft_face.h"

#include "core/numbers.h"
#include "core/scope.h"
#include "fonts/system_font_locator.h"

#include <cmath>
#include <freetype/freetype.h>
#include <freetype/ftmm.h>

namespace {

TPdfError ApplyAxisCoordinates(FT_Library library, FT_Face face, const CPdfMap<uint32_t, double>& wanted)
{
    FT_MM_Var* variations = nullptr;
    if (wanted.IsEmpty() || !FT_HAS_MULTIPLE_MASTERS(face) || FT_Get_MM_Var(face, &variations) != 0)
        return TPdfError::None;
    const CPdfScopeExit release([&] { FT_Done_MM_Var(library, variations); });

    CPdfVector<FT_Fixed> coordinates;
    // FreeType takes one coordinate per axis, in the order of the axes, so an axis nobody asked
    // for gets its default.
    for (const FT_Var_Axis& axis : std::span(variations->axis, variations->num_axis)) {
        const double* value = wanted.Find(uint32_t(axis.tag));
        // Coordinates are 16.16 fixed point: 1.5 becomes 98304. The default is in that form
        // already.
        PDF_TRY(coordinates.Add(value ? PdfSaturate(std::round(*value * 65536)) : axis.def));
    }
    FT_Set_Var_Design_Coordinates(face, variations->num_axis, coordinates.Data());
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfFreeTypeTools::ConvertError(int error)
{
    if (error == FT_Err_Ok)
        return TPdfError::None;
    return error == FT_Err_Out_Of_Memory ? TPdfError::NoMemory : TPdfError::Unexpected;
}

TPdfError CPdfFTFaceWrapper::Create(FT_Face face, CPdfAutoReleasePtr<CPdfFTFace>& result)
{
    const TPdfError error = PdfCreate<CPdfFTFaceWrapper>(result, face);
    // Create owns the face from the moment it is called, so it releases the face when no wrapper
    // could be made.
    if (Failed(error))
        FT_Done_Face(face);
    return error;
}

CPdfFTFaceWrapper::~CPdfFTFaceWrapper()
{
    FT_Done_Face(m_face);
}

TPdfError PdfFontDelegateCall(const CPdfSystemFontLocator& locator, FT_Library library,
                              CPdfAutoReleasePtr<CPdfFTFace>& result)
{
    PDF_TRY(locator.LoadFont(library, result));
    return ApplyAxisCoordinates(library, result->Face(), locator.VariableAxisCoordinates());
}
