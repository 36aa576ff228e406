/*
 * Reads a tensor-product mesh from packed bits and paints it patch by patch. Load checks the bit
 * widths and the Decode array, SetData keeps the stream's bytes, and Paint runs a CReader over
 * them. One patch object is reused for the whole mesh, because a patch with a flag takes an edge
 * and two corner colours from the one before it. Where the mesh has functions, the corners carry
 * parameters, and the patch calls back into ColorOf for each cell.
 */
#include "content/shading/tensor_shading.h"

#include "content/graphics_state.h"
#include "content/packed_bits.h"
#include "content/shading/tensor_patch.h"
#include "raster/graphics.h"

#include <algorithm>

namespace {

constexpr size_t kOutlinePoints = 12;
constexpr size_t kEdgePoints = 4;
constexpr size_t kEdgeColors = 2;

/// Flags 1 to 3 make that edge of the previous patch the first of the next.
void TakeEdge(TPdfTensorPatch& patch, uint32_t flag)
{
    // The copy is needed because source and destination overlap: with flag 3, points 0 to 3 take
    // 9, 10, 11 and 0, and point 0 has been overwritten by then.
    const TPdfTensorPatch previous = patch;
    for (size_t i = 0; i < kEdgePoints; ++i)
        patch.points[i] = previous.points[(3 * flag + i) % kOutlinePoints];
    for (size_t i = 0; i < kEdgeColors; ++i) {
        patch.colors[i] = previous.colors[(flag + i) % previous.colors.size()];
        patch.parameters[i] = previous.parameters[(flag + i) % previous.parameters.size()];
    }
}

}  // namespace

class CPdfTensorProductShading::CReader {
public:
    explicit CReader(TPdfBytes data) : m_data(data) {}

    bool IsAtEnd() const { return m_position >= 8 * m_data.size(); }
    bool HasOverrun() const { return m_position > 8 * m_data.size(); }

    // The position moves on even past the end of the data, which is how HasOverrun notices a patch
    // cut short.
    uint32_t Bits(int32_t width) { return PdfReadBits(m_data, std::exchange(m_position, m_position + width), width); }
    double Decoded(int32_t width, const double* pair) { return PdfDecodeBits(Bits(width), width, pair); }

private:
    TPdfBytes m_data;
    uint64_t m_position = 0;
};

TPdfError CPdfTensorProductShading::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    PDF_TRY(dictionary.GetValueEx("BitsPerCoordinate", m_bitsPerCoordinate));
    PDF_TRY(dictionary.GetValueEx("BitsPerComponent", m_bitsPerComponent));
    PDF_TRY(dictionary.GetValueEx("BitsPerFlag", m_bitsPerFlag));
    if (!PdfIsBitWidth(m_bitsPerCoordinate) || !PdfIsBitWidth(m_bitsPerComponent) || !PdfIsBitWidth(m_bitsPerFlag))
        return TPdfError::Unexpected;

    if (dictionary.Find("Function")) {
        PDF_TRY(LoadFunctions(dictionary, resolver));
        const size_t components = m_colorSpace->Components();
        m_isFunctionFit =
            std::ranges::all_of(m_functions,
                                [](const CPdfFunctionPtr& function) { return function->InputCount() == 1; }) &&
            (m_functions.Size() == 1 ? m_functions[0]->OutputCount() == components : m_functions.Size() == components);
    }

    PDF_TRY(dictionary.GetAllNumbers("Decode", m_decode, resolver));
    // ValuesPerColor depends on m_functions, so the functions must be loaded by now. Three
    // components without a function need 4 + 2 * 3 = 10 numbers, a mesh with a function 4 + 2 = 6.
    // The exact count keeps the indices used in ReadPatch and ReadCorner within the array.
    return m_decode.Size() == 4 + 2 * ValuesPerColor() ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfTensorProductShading::SetData(CPdfByteVector data)
{
    m_data = std::move(data);
    return TPdfError::None;
}

void CPdfTensorProductShading::ReadCorner(CReader& reader, TPdfTensorPatch& patch, size_t corner)
{
    if (!m_functions.IsEmpty()) {
        patch.parameters[corner] = reader.Decoded(m_bitsPerComponent, &m_decode[4]);
        return;
    }
    // A component that is refused is passed over, but its bits have been read, so the next value
    // still starts at the right bit.
    for (size_t i = 0; i < ValuesPerColor(); ++i)
        PdfIgnore(m_colorSpace->SetComponentF(i, reader.Decoded(m_bitsPerComponent, &m_decode[4 + 2 * i])));
    patch.colors[corner] = m_colorSpace->RGB();
}

uint32_t CPdfTensorProductShading::ColorOf(double parameter)
{
    uint32_t color = 0;
    if (m_isFunctionFit)
        PdfIgnore(EvaluateColor({&parameter, 1}, color));
    return color;
}

TPdfError CPdfTensorProductShading::ReadPatch(CReader& reader, const CPdfMatrix& toRaster, TPdfTensorPatch& patch)
{
    // Only the low two bits count: a flag of 5 acts as 1.
    const uint32_t flag = reader.Bits(m_bitsPerFlag) & 3;
    if (flag != 0)
        TakeEdge(patch, flag);
    for (CPdfPoint& point : std::span(patch.points).subspan(flag != 0 ? kEdgePoints : 0)) {
        // The braces guarantee that x is read before y. Points are stored in raster pixels, so an
        // edge taken from the previous patch must not be transformed again.
        point = toRaster.Transform(
            {reader.Decoded(m_bitsPerCoordinate, &m_decode[0]), reader.Decoded(m_bitsPerCoordinate, &m_decode[2])});
    }
    for (size_t corner = flag != 0 ? kEdgeColors : 0; corner < patch.colors.size(); ++corner)
        ReadCorner(reader, patch, corner);
    return reader.HasOverrun() ? TPdfError::Unexpected : TPdfError::None;
}

TPdfError CPdfTensorProductShading::Paint(CPdfGraphics& graphics)
{
    // The patches overlap at their edges, so they meet in a raster of their own and are blended once.
    const TPdfPixelBox area = graphics.State().clipBox;
    if (graphics.IsClipOnly() || !graphics.HasTarget() || area.IsEmpty())
        return TPdfError::None;
    CPdfVector<uint32_t> pixels;
    PDF_TRY(pixels.SetSize(size_t(area.Width()) * area.Height()));
    const TPdfBitmap raster{pixels.Data(), size_t(area.Width()), size_t(area.Height())};
    CPdfGraphics offscreen;
    PDF_TRY(offscreen.InitNested(CPdfMatrix::Identity(), raster, graphics));

    // Moves the corner of the clip box to the raster's origin: with a box that starts at (100,
    // 40), the device point (130, 45) lands on (30, 5).
    const CPdfMatrix toRaster = graphics.State().ctm * CPdfMatrix::Translation(-area.x0, -area.y0);
    TPdfTensorPatch patch;
    // If the very first patch has a flag other than 0, it takes its edge from these points, all at
    // the origin of shading space.
    patch.points.fill(toRaster.Transform({}));
    for (CReader reader(m_data); !reader.IsAtEnd();) {
        PDF_TRY(ReadPatch(reader, toRaster, patch));
        PDF_TRY(patch.Paint(offscreen, m_functions.IsEmpty() ? nullptr : this));
    }
    return graphics.CompositeBitmap(area.x0, area.y0, raster);
}
