#pragma once

#include "pdf/values.h"

#include <memory>

class CPdfLayoutBlock;
class CPdfLayoutElement;

namespace PDF {

class Bitmap;
class LayoutRoot;

/// One element of the editable model of a page's content: a root over the whole content, groups, images, forms,
/// paths, shadings and text blocks under it. Every call that answers an element makes a new object; two objects are
/// equal when they are of the same class and stand for the same element. Coordinates are those of the element's own
/// space. Used on the thread that edits the layout, one at a time.
class PDF_API LayoutElement : public Object, public std::enable_shared_from_this<LayoutElement> {
public:
    virtual ~LayoutElement();

    /// Releases the element; after it, ChildrenCount answers 0 and the other members throw Unexpected.
    void Dispose() noexcept;

    Rect BoundingBox() const;

    std::int32_t ChildrenCount() const;

    /// Throws InvalidArgument for a position outside 0 to ChildrenCount - 1.
    std::shared_ptr<LayoutElement> Child(std::int32_t position) const;

    /// Null for a root.
    std::shared_ptr<LayoutElement> Parent() const;

    /// The root of the element's tree; null for a root itself and for an element outside a tree.
    std::shared_ptr<PDF::LayoutRoot> LayoutRoot() const;

    /// Makes the element the one that is edited. Throws Unexpected outside a tree, and Unsupported for a root that
    /// cannot hold the focus.
    void Focus();

    /// Of the same class, over the same element.
    bool Equals(const LayoutElement& other) const;
    bool operator==(const LayoutElement& other) const { return Equals(other); }

    /// Two empty pointers are equal, an empty one and another are not.
    static bool Equal(const std::shared_ptr<const LayoutElement>& a, const std::shared_ptr<const LayoutElement>& b);

    /// The object of the class that suits the element; null for none. Roots met this way are blocks.
    static std::shared_ptr<LayoutElement> Create(CPdfLayoutElement* element);

    /// The library's side.
    explicit LayoutElement(CPdfLayoutElement& element);
    CPdfLayoutElement& PdfElement() const;

private:
    std::shared_ptr<CPdfLayoutElement> m_pElement;
};

/// An element that restructuring can move: everything but the lines of text.
class PDF_API BlockLayoutElement : public LayoutElement {
public:
    /// Draws nothing of its own, only its children: roots, groups, clips, invisible text.
    bool IsTransparent() const;

    /// The library's side.
    explicit BlockLayoutElement(CPdfLayoutBlock& block);
    CPdfLayoutBlock& PdfBlock() const;
};

/// A group between "q" and "Q".
class PDF_API QBlock final : public BlockLayoutElement {
public:
    using BlockLayoutElement::BlockLayoutElement;
};

/// A form XObject that the content draws, in the form's space.
class PDF_API FormLayout final : public BlockLayoutElement {
public:
    using BlockLayoutElement::BlockLayoutElement;
};

/// A shading painted with "sh".
class PDF_API ShadingLayout final : public BlockLayoutElement {
public:
    using BlockLayoutElement::BlockLayoutElement;
};

/// A path with its painting operator.
class PDF_API PathLayout final : public BlockLayoutElement {
public:
    using BlockLayoutElement::BlockLayoutElement;
};

/// An image XObject that the content draws, in its unit square.
class PDF_API ImageLayout final : public BlockLayoutElement {
public:
    using BlockLayoutElement::BlockLayoutElement;

    /// Draws the image XObject instead, in the old one's box with its own proportions. Throws NotFound for an object
    /// without Width or Height, InvalidArgument for one that is no image.
    void SetImage(ObjectId id);

    /// The image's pixels at its own size, top row first; null for an inline image, an image without a usable size
    /// and one whose data cannot be decoded. Throws std::bad_alloc for one too large to hold.
    std::shared_ptr<Bitmap> LoadBitmap() const;
};

}  // namespace PDF
