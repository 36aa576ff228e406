// New blocks at the end of a root's content: paths, images and text.

#include "layout/layout_loader.h"
#include "layout/layout_root.h"
#include "layout/path_layout.h"
#include "layout/variable_text_block.h"
#include "layout/xobject_layout.h"
#include "richtext/rich_text.h"
#include "richtext/style.h"

using CElement = CPdfContentStreamElement;

// Takes a snapshot of the root's range and child count that DropAppended can return to. It must be
// taken before any element is linked or child added. The two ends are retained, so they stay alive
// until the append is settled.
CPdfLayoutRoot::TAppendPoint CPdfLayoutRoot::AppendPoint() const
{
    return {PdfRetain(First()), PdfRetain(Last()), ChildrenCount()};
}

// Undoes a failed append, whether or not the new child was already made. With 3 children in the
// point and 5 now, the 2 from index 3 on are removed.
void CPdfLayoutRoot::DropAppended(const TAppendPoint& point, CElement& first, CElement& last)
{
    // Elements left behind the root's last would be adopted by the next append.
    const CPdfContentElementPtr keep = PdfRetain(&first);
    // The result is ignored because the caller is already returning the error that led here.
    PdfIgnore(RemoveChildren(point.children, ChildrenCount() - point.children));
    SetRange(point.first, point.last);
    // A root that was empty at the point had no element to link the new range behind, so there is
    // nothing to cut it from.
    if (point.last)
        CElement::UnlinkRange(first, last);
}

TPdfError CPdfLayoutRoot::AppendBlock(CElement& first, CElement& last, CPdfLayoutBlock& block)
{
    block.SetRange(&first, &last);
    PDF_TRY(AppendChild(block));  // Before linking, so that a failure leaves nothing behind.
    if (CElement* end = Last())
        InsertRangeAfter(first, last, *end);
    else
        SetRange(&first, &last);
    return TPdfError::None;
}

// Links the elements first and then lets the loader turn them into a child, whereas AppendBlock
// takes a ready block. The pointer handed back is not retained for the caller.
TPdfError CPdfLayoutRoot::LoadAppended(CElement& first, CElement& last, CPdfLayoutElement*& child)
{
    const TAppendPoint point = AppendPoint();
    if (point.last)
        CElement::InsertRangeAfter(first, last, *point.last);
    TPdfError error = CPdfLayoutLoader::Load(*this, false, &first, nullptr);
    // The range has to become exactly one child. With 4 children before, 5 are expected and the
    // new one is at index 4; none or two count as a failure and are dropped.
    if (Succeeded(error) && ChildrenCount() != point.children + 1)
        error = TPdfError::Unexpected;
    if (Failed(error)) {
        DropAppended(point, first, last);
        return error;
    }
    child = Child(point.children);
    OnAppended(*child);
    return TPdfError::None;
}

// Called once the block is in place and will no longer be rolled back, so DropAppended never
// follows these notifications.
void CPdfLayoutRoot::OnAppended(CPdfLayoutElement& child)
{
    NotifyElementInserted(child);
    uint32_t mask = 0;  // Nothing before the new block changed, yet the content did.
    NotifyChanged(child, mask);
}

// The new path is a single move followed by "n", which ends a path without filling or stroking it,
// so nothing is visible until the caller gives it segments and a paint operator.
TPdfError CPdfLayoutRoot::AddPath(CPdfAutoReleasePtr<CPdfPathLayout>& path)
{
    const CPdfContentElementPtr moveTo = CElement::CreateMoveTo({});
    const CPdfContentElementPtr paint = CElement::Create("n", {});
    if (!moveTo || !paint)
        return TPdfError::NoMemory;
    CElement::InsertAfter(*paint, *moveTo);
    CPdfAutoReleasePtr<CPdfPathLayout> made;
    PDF_TRY(CPdfPathLayout::Create(made));
    PDF_TRY(AppendBlock(*moveTo, *paint, *made));
    OnAppended(*made);
    path = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfLayoutRoot::AddImage(std::string_view name, CPdfAutoReleasePtr<CPdfImageLayout>& image)
{
    CPdfDictionaryPtr dictionary;
    PDF_TRY(GetXObjectDictionary(name, dictionary));
    CPdfDocument* document = nullptr;
    PDF_TRY(GetDocument(document));
    CPdfName subtype;
    // A missing entry is reported as NotFound, and any other failure to read the subtype as
    // InvalidArgument. Both come before the content is touched.
    if (const TPdfError error = dictionary->GetValueEx("Subtype", subtype); Failed(error))
        return error == TPdfError::NotFound ? error : TPdfError::InvalidArgument;
    if (subtype != "Image")
        return TPdfError::InvalidArgument;

    return AppendImage(CElement::CreateWithName("Do", name), image);
}

TPdfError CPdfLayoutRoot::AddInlineImage(const CPdfDictionary& dictionary, TPdfBytes data,
                                         CPdfAutoReleasePtr<CPdfImageLayout>& image)
{
    return AppendImage(CElement::CreateInlineImage(dictionary, data), image);
}

// The one draw element is both ends of the range. A null element stands for a failed creation, so
// the callers pass their result on unchecked.
TPdfError CPdfLayoutRoot::AppendImage(const CPdfContentElementPtr& draw, CPdfAutoReleasePtr<CPdfImageLayout>& image)
{
    if (!draw)
        return TPdfError::NoMemory;
    CPdfLayoutElement* child = nullptr;
    PDF_TRY(LoadAppended(*draw, *draw, child));
    image = PdfRetain(child->AsImageLayout());
    return image ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfLayoutRoot::AddImage(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfImageLayout>& image)
{
    CPdfAsciiStringBuffer name;
    PDF_TRY(AddXObject(id, name));
    return AddImage(name.View(), image);
}

TPdfError CPdfLayoutRoot::AddTextBlock(const CPdfRichTextStyle* style, CPdfAutoReleasePtr<CPdfVariableTextBlock>& block)
{
    // The size is checked before anything is created, so a style without one, or with one in
    // another unit than points, leaves the root as it was.
    if (style) {
        const std::optional<CPdfRichTextStyle::length_t> size = style->GetFontSize();
        if (!size)
            return TPdfError::Unexpected;
        if (size->unit != CPdfRichTextStyle::Unit::Pt)
            return TPdfError::NotImplemented;
    }
    const CPdfContentElementPtr begin = CElement::Create(CElement::TType::BT, "BT", {});
    const CPdfContentElementPtr end = CElement::Create(CElement::TType::ET, "ET", {});
    if (!begin || !end)
        return TPdfError::NoMemory;
    CElement::InsertAfter(*end, *begin);

    // The block writes the font and colour of its style itself, in front of its text.
    CPdfVariableTextBlockPtr made;
    PDF_TRY(CPdfVariableTextBlock::Create(made));
    CPdfRichTextElementPtr text;
    PDF_TRY(CPdfRichTextElement::Create("div", text));
    // The rendering mode outlives "BT", and the content before the block may leave one that paints nothing, as
    // invisible text over a scan does: the block's text is filled unless its own runs say otherwise.
    text->Extension().SetRenderingMode(0);
    const TAppendPoint point = AppendPoint();
    PDF_TRY(AppendBlock(*begin, *end, *made));
    // In a lambda, PDF_TRY returns to the check below and not to the caller, so a failure in any
    // of the three steps reaches the rollback.
    const auto prepare = [&] {
        if (style)
            PDF_TRY(made->SetDefaultStyle(*style));
        PDF_TRY(made->SetRichText(*text));
        return made->ReformatParagraphs(made->ParagraphWidth());
    };
    if (const TPdfError error = prepare(); Failed(error)) {
        // The ends are asked of the block, whose range may have changed while it wrote its text,
        // and not taken from begin and end.
        DropAppended(point, *made->First(), *made->Last());
        return error;
    }
    OnAppended(*made);
    block = std::move(made);
    return TPdfError::None;
}
