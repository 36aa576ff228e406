#include "content/shading/shading.h"

#include "raster/graphics.h"

TPdfError CPdfShading::Fill(CPdfGraphics& graphics)
{
    CPdfGraphics::CNestedFloor floor(graphics);
    if (m_box) {
        PDF_TRY(floor.Enter());
        PDF_TRY(graphics.ClipRectangle(*m_box));
    }
    return Paint(graphics);
}

TPdfError CPdfShading::Paint(CPdfGraphics& graphics)
{
    return graphics.FillShading(*this);
}
