/*
 * Walks a FreeType outline and writes its contours as path text: FreeType calls one step function
 * per segment, and each appends a letter and its points through TWriter.
 */
#include "xps/glyph_outline.h"

#include "fonts/freetype/ft_face.h"
#include "xps/numbers.h"

#include <freetype/freetype.h>
#include <freetype/ftglyph.h>
#include <freetype/ftoutln.h>

namespace {

struct TWriter {
    std::string& path;
    double scale;

    void Add(char command, std::initializer_list<const FT_Vector*> points)
    {
        path += command;
        for (const FT_Vector* point : points)
            path += " " + XpsFixed6(double(point->x) * scale) + "," + XpsFixed6(double(point->y) * scale);
        path += " ";
    }
};

template <char Command>
int Step(const FT_Vector* end, void* writer)
{
    static_cast<TWriter*>(writer)->Add(Command, {end});
    return 0;
}

}  // namespace

TPdfError XpsEncodeGlyphOutline(const FT_GlyphRec_& glyph, uint32_t unitsPerEm, std::string& path)
{
    path.clear();
    // The path is already cleared, so an Unsupported glyph leaves it empty. Past this check the
    // cast below to the outline record is valid.
    if (glyph.format != FT_GLYPH_FORMAT_OUTLINE || unitsPerEm == 0)
        return TPdfError::Unsupported;
    static constexpr FT_Outline_Funcs kSteps = {
        .move_to = Step<'M'>,
        .line_to = Step<'L'>,
        .conic_to =
            [](const FT_Vector* control, const FT_Vector* end, void* writer) {
                static_cast<TWriter*>(writer)->Add('Q', {control, end});
                return 0;
            },
        .cubic_to =
            [](const FT_Vector* first, const FT_Vector* second, const FT_Vector* end, void* writer) {
                static_cast<TWriter*>(writer)->Add('C', {first, second, end});
                return 0;
            },
        .shift = 0,
        .delta = 0,
    };
    // FreeType gives coordinates in 64ths of a pixel: with 1000 units per em, x = 32000 is 500
    // pixels and becomes 0.5.
    TWriter writer{path, 1.0 / 64 / unitsPerEm};
    // FT_Outline_Decompose takes a non-const pointer, so it gets a shallow copy that shares the
    // glyph's points.
    FT_Outline outline = reinterpret_cast<const FT_OutlineGlyphRec&>(glyph).outline;
    return CPdfFreeTypeTools::ConvertError(FT_Outline_Decompose(&outline, &kSteps, &writer));
}
