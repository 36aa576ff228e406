#pragma once

#include "content/shading/shading.h"
#include "content/shading/tensor_patch.h"

/// Type 7: a mesh of bicubic patches. It is painted only as a whole, so as a pattern it shows nothing.
/// Painting answers Unexpected, and paints nothing, when the data end inside a patch.
class CPdfTensorProductShading final : public CPdfShading, private IPdfParameterColors {
public:
    uint32_t ColorAt(double, double) override { return 0; }

private:
    class CReader;

    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;
    TPdfError SetData(CPdfByteVector data) override;
    TPdfError Paint(CPdfGraphics& graphics) override;

    size_t ValuesPerColor() const { return m_functions.IsEmpty() ? m_colorSpace->Components() : 1; }
    TPdfError ReadPatch(CReader& reader, const CPdfMatrix& toRaster, TPdfTensorPatch& patch);
    void ReadCorner(CReader& reader, TPdfTensorPatch& patch, size_t corner);

    /// Black when the functions do not fit the colour space, or fail.
    uint32_t ColorOf(double parameter) override;

    int32_t m_bitsPerCoordinate = 0;
    int32_t m_bitsPerComponent = 0;
    int32_t m_bitsPerFlag = 0;
    bool m_isFunctionFit = false;  ///< One function of the parameter for the colour, or one for each component.
    CPdfVector<double> m_decode;   ///< A pair for x, one for y, and one for each value of a colour.
    CPdfByteVector m_data;
};
