#include "layout/xobject_layout.h"

#include "content/graphics_operator_executor.h"
#include "document/document.h"
#include "layout/layout_root.h"
#include "layout/q_block.h"
#include "raster/graphics.h"

#include <cmath>

namespace {

/// A whole number of a dictionary, a reference followed.
TPdfError GetWholeNumber(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver, double& value)
{
    const CPdfObject* object = dictionary.Find(key);
    PDF_TRY(resolver.Resolve(object));
    if (!object)
        return TPdfError::NotFound;
    if (Failed(object->GetValueEx(value)) || value != std::floor(value))
        return TPdfError::InvalidArgument;
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfXObjectLayout::GetXObjectId(CPdfObjectIdentifier& id) const
{
    const CPdfObject* operand = First() ? First()->Operand(0) : nullptr;
    if (!operand || operand->Dictionary() || operand->Array())
        return TPdfError::Unexpected;
    CPdfName name;
    if (Failed(operand->GetValueEx(name)))
        return TPdfError::InvalidArgument;
    CPdfLayoutRoot* root = const_cast<CPdfXObjectLayout*>(this)->LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;
    CPdfObjectPtr value;
    PDF_TRY(root->GetResource("XObject", name, value));
    if (!value || value->Dictionary() || value->Array())
        return TPdfError::Unexpected;
    return Succeeded(value->GetValueEx(id)) ? TPdfError::None : TPdfError::InvalidArgument;
}

TPdfError CPdfImageLayout::ImageSize(CPdfObjectIdentifier id, uint64_t& width, uint64_t& height) const
{
    CPdfDocument* document = nullptr;
    CPdfDictionaryPtr image;
    PDF_TRY(LoadDictionary(id, document, image));
    CPdfResolver resolver(*document);
    double w = 0;
    double h = 0;
    PDF_TRY(GetWholeNumber(*image, "Width", resolver, w));
    PDF_TRY(GetWholeNumber(*image, "Height", resolver, h));
    if (w < 0 || h < 0)
        return TPdfError::Unexpected;
    width = uint64_t(w);
    height = uint64_t(h);
    return TPdfError::None;
}

TPdfError CPdfImageLayout::LoadImage(const TPdfBitmap& bitmap) const
{
    const CPdfLayoutRoot* root = LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;
    CPdfDocument* document = nullptr;
    PDF_TRY(GetDocument(document));
    CPdfDictionaryPtr resources;
    PDF_TRY(root->GetResources(resources));
    // The block's own "Do", or inline image, run in the root's resources.
    CPdfAsciiStringBuffer content;
    PDF_TRY(Serialize(content));
    CPdfGraphics graphics;
    const double width = double(bitmap.width);
    const double height = double(bitmap.height);
    PDF_TRY(graphics.Init({width, 0, 0, -height, 0, height}, &bitmap));
    CPdfGraphicsOperatorExecutor executor(*document, graphics);
    executor.SetResources(resources);
    return executor.Exec(AsBytes(content.View()), true);
}

TPdfError CPdfImageLayout::SetImage(CPdfObjectIdentifier id, bool keepAspect)
{
    CPdfLayoutRoot* root = LayoutRoot();
    if (!root || !First())
        return TPdfError::Unexpected;
    CPdfAsciiStringBuffer name;
    PDF_TRY(root->AddXObject(id, name));
    const CPdfContentElementPtr draw = CPdfContentStreamElement::CreateWithName("Do", name);
    if (!draw)
        return TPdfError::NoMemory;
    const CPdfContentElementPtr old = PdfRetain(First());
    CPdfContentStreamElement::InsertAfter(*draw, *old);
    CPdfContentStreamElement::Unlink(*old);
    ReplaceContentRange(old, old, draw, draw);
    if (!keepAspect)
        return TPdfError::None;

    uint64_t width = 0;
    uint64_t height = 0;
    PDF_TRY(ImageSize(id, width, height));
    const CPdfMatrix m = Matrix() * ContentMatrix();
    const CPdfPoint origin = m.Transform({0, 0});
    const double boxWidth = std::hypot(m.Transform({1, 0}).x - origin.x, m.Transform({1, 0}).y - origin.y);
    const double boxHeight = std::hypot(m.Transform({0, 1}).x - origin.x, m.Transform({0, 1}).y - origin.y);
    if (!Parent())
        return TPdfError::Unexpected;
    // An empty image or box has no proportions to keep.
    if (width == 0 || height == 0 || !(boxWidth > 0) || !(boxHeight > 0))
        return TPdfError::None;
    const double scale = std::min(boxWidth / double(width), boxHeight / double(height));
    const double sx = double(width) * scale / boxWidth;
    const double sy = double(height) * scale / boxHeight;
    const CPdfMatrix fit{sx, 0, 0, sy, (1 - sx) / 2, (1 - sy) / 2};
    if (fit == CPdfMatrix())
        return TPdfError::None;

    if (!Parent()->AsQBlock() || Parent()->ChildrenCount() != 1)
        PDF_TRY(WrapInQBlock());
    const CPdfContentElementPtr cm = CPdfContentStreamElement::CreateConcatMatrix(fit);
    if (!cm)
        return TPdfError::NoMemory;
    Parent()->AsLayoutBlock()->InsertBefore(*cm, *First());
    return root->MergeMatrices(*this);
}

TPdfError CPdfFormLayout::Create(CPdfDocument& document, CPdfObjectIdentifier id, const CPdfDictionary& form,
                                 CPdfAutoReleasePtr<CPdfFormLayout>& result)
{
    CPdfAutoReleasePtr<CPdfFormLayout> block;
    PDF_TRY(PdfCreate(block));
    block->m_id = id;
    CPdfResolver resolver(document);

    const CPdfObject* box = form.Find("BBox");
    PDF_TRY(resolver.Resolve(box));
    if (!box)
        return TPdfError::NotFound;
    if (!box->Array())
        return TPdfError::InvalidArgument;
    double e[4] = {};
    PDF_TRY(box->Array()->GetNumbers(e, resolver));
    block->m_box = CPdfRect::FromCorners({e[0], e[1]}, {e[2], e[3]});

    if (const TPdfError error = form.GetMatrix("Matrix", block->m_matrix, resolver); Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        block->m_matrix = {};
    }
    double parents = 0;
    if (const TPdfError error = GetWholeNumber(form, "StructParents", resolver, parents); Failed(error))
        PDF_TRY(OnlyFatal(error));
    else if (parents >= INT32_MIN && parents <= INT32_MAX)
        block->m_structParents = int32_t(parents);
    result = std::move(block);
    return TPdfError::None;
}
