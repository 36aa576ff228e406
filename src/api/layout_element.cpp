/*
 * Wraps the elements of the engine's layout tree in public objects and walks the tree through
 * them. Child and Parent pass the engine's pointer to Create, which picks the wrapper class and
 * makes a new wrapper at every call, so two wrappers of one element are compared with Equals and
 * not by address. A wrapper holds its element until Dispose or its destructor lets go. Most access
 * goes through PdfElement, while ChildrenCount and Equals test the pointer themselves and still
 * answer after Dispose.
 */
#include "pdf/layout_element.h"

#include "api/bridge.h"
#include "layout/layout_root.h"
#include "layout/path_layout.h"
#include "layout/q_block.h"
#include "layout/shading_layout.h"
#include "layout/variable_text_block.h"
#include "layout/xobject_layout.h"
#include "pdf/bitmap.h"
#include "pdf/layout_root.h"
#include "pdf/variable_text_block.h"

#include <typeinfo>

namespace PDF {

LayoutElement::LayoutElement(CPdfLayoutElement& element) : m_pElement(Hold(element)) {}

LayoutElement::~LayoutElement() = default;

void LayoutElement::Dispose() noexcept
{
    // A second call, or the destructor after this one, finds an empty pointer and does nothing.
    m_pElement.reset();
}

CPdfLayoutElement& LayoutElement::PdfElement() const
{
    return Alive(m_pElement);
}

std::shared_ptr<LayoutElement> LayoutElement::Create(CPdfLayoutElement* element)
{
    // Null passes through, so Parent of an element without a parent is null and not an error.
    if (!element)
        return nullptr;
    // The first kind that the element answers to; a root met as a child or parent is a block.
    if (CPdfImageLayout* image = element->AsImageLayout())
        return std::make_shared<ImageLayout>(*image);
    if (CPdfPathLayout* path = element->AsPathLayout())
        return std::make_shared<PathLayout>(*path);
    if (CPdfVariableTextBlock* text = element->AsVariableTextBlock())
        return std::make_shared<VariableTextBlock>(*text);
    if (CPdfQBlock* group = element->AsQBlock())
        return std::make_shared<QBlock>(*group);
    if (CPdfFormLayout* form = element->AsFormLayout())
        return std::make_shared<FormLayout>(*form);
    if (CPdfShadingLayout* shading = element->AsShadingLayout())
        return std::make_shared<ShadingLayout>(*shading);
    // The general kind comes after the narrower ones: tested earlier, it would take every element
    // that also answers as a block, and the wrapper would lose its own members.
    if (CPdfLayoutBlock* block = element->AsLayoutBlock())
        return std::make_shared<BlockLayoutElement>(*block);
    // An element of no listed kind still gets a wrapper with the common members.
    return std::make_shared<LayoutElement>(*element);
}

Rect LayoutElement::BoundingBox() const
{
    return FromEngine(PdfElement().BoundingBox());
}

std::int32_t LayoutElement::ChildrenCount() const
{
    return m_pElement ? std::int32_t(m_pElement->ChildrenCount()) : 0;
}

std::shared_ptr<LayoutElement> LayoutElement::Child(std::int32_t position) const
{
    CPdfLayoutElement& element = PdfElement();
    // With 3 children the positions 0 to 2 are taken, and 3 throws with the text "child 3".
    if (position < 0 || size_t(position) >= element.ChildrenCount())
        throw Error(std::int32_t(ErrorCode::InvalidArgument), "child " + std::to_string(position));
    return Create(element.Child(size_t(position)));
}

std::shared_ptr<LayoutElement> LayoutElement::Parent() const
{
    return Create(PdfElement().Parent());
}

std::shared_ptr<PDF::LayoutRoot> LayoutElement::LayoutRoot() const
{
    CPdfLayoutElement& element = PdfElement();
    // An element without a parent, the root of a tree included, has no root to report.
    if (!element.Parent())
        return nullptr;
    // Made directly and not by Create, which would answer a root with a plain BlockLayoutElement.
    return std::make_shared<PDF::LayoutRoot>(*element.LayoutRoot());
}

void LayoutElement::Focus()
{
    Check(PdfElement().Focus());
}

bool LayoutElement::Equals(const LayoutElement& other) const
{
    // The wrapper classes must match too: a root reached through Parent is a BlockLayoutElement
    // and so differs from the LayoutRoot over the same engine element. A disposed wrapper equals
    // nothing, not even itself.
    return typeid(*this) == typeid(other) && m_pElement && m_pElement == other.m_pElement;
}

bool LayoutElement::Equal(const std::shared_ptr<const LayoutElement>& a, const std::shared_ptr<const LayoutElement>& b)
{
    return a && b ? a->Equals(*b) : !a && !b;
}

BlockLayoutElement::BlockLayoutElement(CPdfLayoutBlock& block) : LayoutElement(block) {}

CPdfLayoutBlock& BlockLayoutElement::PdfBlock() const
{
    return *PdfElement().AsLayoutBlock();
}

bool BlockLayoutElement::IsTransparent() const
{
    return PdfBlock().IsTransparent();
}

void ImageLayout::SetImage(ObjectId id)
{
    Check(PdfElement().AsImageLayout()->SetImage(ToEngine(id), true));
}

std::shared_ptr<Bitmap> ImageLayout::LoadBitmap() const
{
    const CPdfImageLayout& image = *PdfElement().AsImageLayout();
    CPdfObjectIdentifier id;
    uint64_t width = 0;
    uint64_t height = 0;
    if (Failed(image.GetImage(id)) || Failed(image.ImageSize(id, width, height)))
        return nullptr;
    // Bitmap takes 32-bit signed sizes, so a width such as 3000000000 has to be refused before the
    // casts below, which would change its value.
    if (width > uint64_t(INT32_MAX) || height > uint64_t(INT32_MAX))
        throw std::bad_alloc();
    auto bitmap = std::make_shared<Bitmap>(std::int32_t(width), std::int32_t(height));
    bitmap->LockPixels();
    // The target only points at the bitmap's own pixels, so the engine writes straight into the
    // object that is returned.
    const TPdfBitmap target{bitmap->Pixels(), size_t(width), size_t(height)};
    return Succeeded(image.LoadImage(target)) ? bitmap : nullptr;
}

}  // namespace PDF
