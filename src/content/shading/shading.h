#pragma once

#include "content/color/color_space.h"
#include "content/function/function.h"

#include <optional>

class CPdfGraphics;
class CPdfShading;

using CPdfShadingPtr = CPdfAutoReleasePtr<CPdfShading>;

/// Colours that vary with position, for the `sh` operator and for shading patterns. One thread uses it at a time.
class CPdfShading : public CPdfRefObjectBase {
public:
    /// From a shading dictionary, or a reference to a dictionary or a stream. NotImplemented for the triangle and
    /// Coons meshes, Unexpected for an object of another kind, or the error of the entry that is wrong.
    static TPdfError Create(CPdfDocument& document, const CPdfObject& object, CPdfShadingPtr& result);

    /// Paints the current clip, as far as it lies within the BBox.
    TPdfError Fill(CPdfGraphics& graphics);

    /// The 0xAARRGGBB colour of a point in shading space; 0 where nothing is painted.
    virtual uint32_t ColorAt(double x, double y) = 0;

    /// The colours of `start` and of the points that follow it, each one addition of `step` further.
    virtual void ColorRow(CPdfPoint start, CPdfPoint step, std::span<uint32_t> colors)
    {
        for (uint32_t& color : colors) {
            color = ColorAt(start.x, start.y);
            start = start + step;
        }
    }

    /// Whether the point lies within the BBox, edges included. Without a BBox every point does.
    bool Contains(double x, double y) const
    {
        return !m_box || (x >= m_box->left && x <= m_box->right && y >= m_box->bottom && y <= m_box->top);
    }

    /// 0 when the shading has no Background.
    uint32_t Background() const { return m_background; }

    /// The bytes that keeping the shading costs.
    size_t CachedDataLen() const { return m_cachedDataLen; }

protected:
    /// Reads the entries of this type, once the common ones are loaded.
    virtual TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) = 0;

    /// Takes the data of a shading that is a stream. Unexpected for the types that have none.
    virtual TPdfError SetData(CPdfByteVector) { return TPdfError::Unexpected; }

    /// Paints the whole clip; by default point by point, through ColorRow.
    virtual TPdfError Paint(CPdfGraphics& graphics);

    /// The Function entry: one function for all components, or an array with one for each.
    TPdfError LoadFunctions(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError AddFunction(CPdfDocumentBase& document, const CPdfObject* object);

    /// The colour that the functions give. InvalidArgument when one takes fewer inputs.
    TPdfError EvaluateColor(std::span<const double> inputs, uint32_t& color);

    /// An array of exactly so many numbers; Unexpected for another count.
    static TPdfError ReadExactly(const CPdfArray& array, std::span<double> numbers, CPdfResolver& resolver);

    CPdfColorSpacePtr m_colorSpace;
    CPdfVector<CPdfFunctionPtr> m_functions;
    std::optional<CPdfRect> m_box;  ///< As the file has it, not put in order.
    uint32_t m_background = 0;

private:
    static constexpr size_t kTypicalSize = 2048;

    static TPdfError Create(CPdfDocument& document, const CPdfDictionary& dictionary, CPdfShadingPtr& result);
    TPdfError LoadCommonEntries(CPdfDocument& document, const CPdfDictionary& dictionary, CPdfResolver& resolver);

    size_t m_cachedDataLen = kTypicalSize;
};
