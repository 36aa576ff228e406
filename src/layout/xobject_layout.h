#pragma once

#include "core/environment/bitmap.h"
#include "layout/layout_block.h"

#include <optional>

/// What content draws through an XObject: one "Do", or one inline image. Where it is placed comes from the "cm"
/// operators in front of it; the block answers in the object's own space.
class CPdfXObjectLayout : public CPdfLayoutBlock {
public:
    /// The object that the block's "Do" names in the root's resources. Unexpected without content, operand or root,
    /// InvalidArgument for an operand that is no name or an entry that is no reference; an inline image has no
    /// name, so its lookup fails.
    TPdfError GetXObjectId(CPdfObjectIdentifier& id) const;

protected:
    CPdfXObjectLayout() = default;
};

/// An image, in its unit square.
class CPdfImageLayout final : public CPdfXObjectLayout {
public:
    static TPdfError Create(CPdfAutoReleasePtr<CPdfImageLayout>& block) { return PdfCreate(block); }

    CPdfRect BoundingBox() const override { return {0, 0, 1, 1}; }
    CPdfMatrix Matrix() const override { return {}; }
    CPdfImageLayout* AsImageLayout() override { return this; }

    TPdfError GetImage(CPdfObjectIdentifier& id) const { return GetXObjectId(id); }

    /// The pixel size of an image XObject. NotFound without Width or Height, InvalidArgument for a value that is no
    /// whole number, Unexpected for a negative one.
    TPdfError ImageSize(CPdfObjectIdentifier id, uint64_t& width, uint64_t& height) const;

    /// Draws the image, whose unit square fills the bitmap, over the bitmap's pixels in the engine's format.
    /// Unexpected outside a tree; a failure of the image's data passes through.
    TPdfError LoadImage(const TPdfBitmap& bitmap) const;

    /// Draws another image XObject in place of this one's. With `keepAspect` the new image keeps its proportions,
    /// centred in the old one's box. What was done before a failure stays done.
    TPdfError SetImage(CPdfObjectIdentifier id, bool keepAspect);
};

/// A form XObject, in its own space: the box is its BBox, the matrix its Matrix.
class CPdfFormLayout final : public CPdfXObjectLayout {
public:
    /// Reads BBox (NotFound without one, InvalidArgument when it is no array), Matrix (the identity when it cannot
    /// be had) and StructParents (absent when it is no whole number).
    static TPdfError Create(CPdfDocument& document, CPdfObjectIdentifier id, const CPdfDictionary& form,
                            CPdfAutoReleasePtr<CPdfFormLayout>& block);

    CPdfRect BoundingBox() const override { return m_box; }
    CPdfMatrix Matrix() const override { return m_matrix; }
    CPdfFormLayout* AsFormLayout() override { return this; }

    CPdfObjectIdentifier FormId() const { return m_id; }
    std::optional<int32_t> StructParents() const { return m_structParents; }

private:
    CPdfObjectIdentifier m_id;
    CPdfRect m_box;
    CPdfMatrix m_matrix;
    std::optional<int32_t> m_structParents;
};
