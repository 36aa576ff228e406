#pragma once

// The objects through which an annotation is drawn. Each is made for one drawing and used by the thread that draws.

#include "annotations/annotation.h"
#include "core/geometry.h"
#include "core/strings/string_buffer.h"
#include "document/document.h"
#include "fonts/font.h"
#include "layout/variable_text_layout.h"

class CPdfAnnotation;
class CPdfColorSpace;
class CPdfDocument;
class CPdfFormContentLayout;
class CPdfGraphics;
class CPdfPathLayout;

/// An appearance, placed onto the annotation's rectangle.
class CPdfAnnotationAppearanceBase : public CPdfRefObjectBase {
public:
    /// How a pressed link is shown over its appearance: its box inverted, an outline of the highlight width inside
    /// it, or bevels that make it look pushed in.
    enum class THighlightMode : int32_t { None, Invert, Outline, Push };

    THighlightMode highlightMode = THighlightMode::None;
    double highlightWidth = 0;  ///< The outline's width, and the inset of the outline and the bevels.

    /// Draws in a state of its own. Only NoMemory and Canceled of the content are answered, and leave the state saved:
    /// an appearance that cannot be drawn is passed over. NotFound, with the state restored, for a stream that the
    /// document does not hold (it may have gone to a state without it).
    TPdfError Draw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const;

    /// The matrix that maps the box, taken through `matrix`, onto the rectangle, stretched in x and y, and for a
    /// rotation of 90, 180 or 270 turned against it about the rectangle's upper-left corner. `matrix` itself is not
    /// part of the result. False, with the result untouched, when the box or its image has no area, or the result is
    /// not finite.
    static bool Transform(const CPdfRect& bbox, const CPdfMatrix& matrix, const CPdfRect& rect, int32_t rotation,
                          CPdfMatrix& result);

    /// A form XObject of the document, with its BBox and Matrix, and whether it was written for the call.
    struct TForm {
        CPdfObjectIdentifier id;
        CPdfRect box;
        CPdfMatrix matrix = CPdfMatrix::Identity();
        bool isNew = false;
    };

    /// A form XObject that draws as the appearance does, with the resources that it draws with, for content to place
    /// with `Transform`. Unsupported for an appearance that no form of the document can draw.
    virtual TPdfError GetForm(TForm& /*form*/) const { return TPdfError::Unsupported; }

protected:
    virtual TPdfError OnDraw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const = 0;

    /// The highlight over the box, taken through the matrix; drawn last. InvalidArgument for an outline of negative
    /// width, Unsupported when the graphics cannot blend.
    TPdfError DrawHighlight(CPdfGraphics& graphics, const CPdfRect& box, const CPdfMatrix& matrix) const;

    /// The document that the highlight's colour spaces are made in.
    virtual TPdfError GetDocument(CPdfDocument*& document) const = 0;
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

    /// The stream itself when it says that it is an XObject; else a copy that does, since it is drawn as a form.
    TPdfError GetForm(TForm& form) const override;

private:
    TPdfError OnDraw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const override;
    TPdfError GetDocument(CPdfDocument*& document) const override;

    const CPdfDocumentPtr m_document;
    const CPdfObjectIdentifier m_id;
};

/// An appearance held in memory: content, resources, BBox and Matrix. Made from a layout that an annotation builds
/// from its state, or from a standard icon; later edits of the layout do not reach it.
class CPdfBufferedAnnotationAppearance final : public CPdfAnnotationAppearanceBase {
public:
    /// The layout's content as it is now, with its fonts written into a copy of its resources.
    static TPdfError CreateFromLayout(CPdfFormContentLayout& layout,
                                      CPdfAutoReleasePtr<CPdfBufferedAnnotationAppearance>& result);

    /// The icon of a kind and name from the environment, its coloured parts in `fill`. Unsupported without an
    /// environment; NotFound or InvalidArgument for an icon without a BBox of four numbers.
    static TPdfError CreateFromSystemXObject(CPdfDocument& document, std::string_view kind, std::string_view name,
                                             const CPdfColorSpace& fill,
                                             CPdfAutoReleasePtr<CPdfBufferedAnnotationAppearance>& result);

    CPdfRect BoundingBox() const { return m_box; }
    std::string_view Content() const { return m_content.View(); }

    /// A new form: the commit of a layout that has no form yet, which gives the fonts that it added their objects,
    /// or else the content and resources. Unsupported for an icon, and where a font that they use has no object.
    TPdfError GetForm(TForm& form) const override;

private:
    /// A box without area draws nothing and succeeds.
    TPdfError OnDraw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const override;
    TPdfError GetDocument(CPdfDocument*& document) const override;

    CPdfDocumentPtr m_document;
    CPdfAutoReleasePtr<CPdfFormContentLayout> m_layout;  ///< Null for an icon.
    CPdfRect m_box;
    CPdfMatrix m_matrix;
    CPdfDictionaryPtr m_resources;
    CPdfFontCache m_pendingFonts;  ///< The layout's fonts that have no object yet, with their text.
    CPdfAsciiStringBuffer m_content;
};

// Appearances that an annotation generates from its state, drawn in page space over its rectangle.

/// A new, empty layout whose box is the annotation's rectangle.
TPdfError PdfCreateAppearanceLayout(const CPdfAnnotation& annotation,
                                    CPdfAutoReleasePtr<CPdfFormContentLayout>& layout);

/// Writes the layout as a new form XObject and makes that the annotation's only appearance.
TPdfError PdfCommitAppearance(CPdfAnnotation& annotation, CPdfFormContentLayout& layout);

/// The layout as an appearance to draw now, without writing anything.
TPdfError PdfBufferAppearance(CPdfFormContentLayout& layout,
                              CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance);

/// The layout's border effect for a border style: bevels and inset as such, underline, and flat for the rest.
CPdfVariableTextLayout::TBorderEffect PdfBorderEffect(CPdfAnnotation::TBorderStyle style);

/// Adds a closed subpath through the points to the path.
TPdfError PdfAddPolygon(CPdfPathLayout& path, std::span<const CPdfPoint> points);
