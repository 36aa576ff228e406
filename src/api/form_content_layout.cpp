#include "pdf/form_content_layout.h"

#include "api/bridge.h"
#include "layout/form_content_layout.h"
#include "pdf/document.h"

namespace PDF {

std::shared_ptr<FormContentLayout> FormContentLayout::Create(const std::shared_ptr<PDF::Document>& document)
{
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    Check(CPdfFormContentLayout::Create(Required(document).PdfDocument(), layout));
    return std::make_shared<FormContentLayout>(document, *layout);
}

FormContentLayout::FormContentLayout(std::shared_ptr<PDF::Document> document, CPdfFormContentLayout& layout)
    : LayoutRoot(layout), mDocument(std::move(document))
{}

CPdfFormContentLayout& FormContentLayout::PdfLayout() const
{
    // Made only over a form's layout.
    return static_cast<CPdfFormContentLayout&>(PdfRoot());
}

void FormContentLayout::SetBoundingBox(const Rect& box)
{
    // What the layout makes of its new box is its own affair; the box is stored in any case.
    PdfIgnore(PdfLayout().SetBoundingBox(ToEngine(box)));
}

Matrix FormContentLayout::Matrix() const
{
    return FromEngine(PdfLayout().Matrix());
}

void FormContentLayout::SetMatrix(const PDF::Matrix& matrix)
{
    PdfLayout().SetMatrix(ToEngine(matrix));
}

ObjectId FormContentLayout::Commit()
{
    CPdfObjectIdentifier id;
    Check(PdfLayout().Commit(std::nullopt, id));
    return FromEngine(id);
}

}  // namespace PDF
