#pragma once

// The objects through which an annotation is drawn. Each is made for one drawing and used by the thread that draws.

#include "core/geometry.h"
#include "document/document.h"

class CPdfDocument;
class CPdfGraphics;

/// An appearance, placed onto the annotation's rectangle.
class CPdfAnnotationAppearanceBase : public CPdfRefObjectBase {
public:
    /// Draws in a state of its own. Only NoMemory and Canceled of the content are answered, and leave the state saved:
    /// an appearance that cannot be drawn is passed over.
    TPdfError Draw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const;

    /// The matrix that maps the box, taken through `matrix`, onto the rectangle, stretched in x and y, and for a
    /// rotation of 90, 180 or 270 turned against it about the rectangle's upper-left corner. `matrix` itself is not
    /// part of the result. False, with the result untouched, when the box or its image has no area, or the result is
    /// not finite.
    static bool Transform(const CPdfRect& bbox, const CPdfMatrix& matrix, const CPdfRect& rect, int32_t rotation,
                          CPdfMatrix& result);

protected:
    virtual TPdfError OnDraw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const = 0;
};

/// An appearance stream of the document: a form XObject, read anew at each drawing.
class CPdfAnnotationAppearance final : public CPdfAnnotationAppearanceBase {
public:
    CPdfAnnotationAppearance(CPdfDocument& document, CPdfObjectIdentifier id);

    static TPdfError Create(CPdfDocument& document, CPdfObjectIdentifier id,
                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& result);

    CPdfObjectIdentifier Id() const { return m_id; }

    /// The stream's BBox in order; NotFound without one, InvalidArgument for one that is no array of numbers.
    TPdfError GetBoundingBox(CPdfRect& box) const;

    /// The stream's Matrix; the identity when it is missing or no array.
    TPdfError GetMatrix(CPdfMatrix& matrix) const;

    static TPdfError GetBoundingBox(CPdfDocument& document, const CPdfDictionary& stream, CPdfRect& box);
    static TPdfError GetMatrix(CPdfDocument& document, const CPdfDictionary& stream, CPdfMatrix& matrix);

private:
    TPdfError OnDraw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const override;

    const CPdfDocumentPtr m_document;
    const CPdfObjectIdentifier m_id;
};
