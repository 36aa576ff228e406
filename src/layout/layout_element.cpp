/*
 * Supplies what layout elements share unless a kind overrides it: the covered run of content, the
 * way up to the root, hit testing, writing and the focus. The parent pointer carries requests
 * upwards, to the root for the focus and along the ancestors for the document, while the focus
 * check goes down through the children. The defaults suit a childless element over one content
 * element. The run holds references to its two ends; the parent pointer holds none.
 */
#include "layout/layout_element.h"

#include "document/document.h"
#include "layout/layout_root.h"

CPdfLayoutElement::~CPdfLayoutElement()
{
    // The last first: releasing the head of a list takes the list apart.
    m_range.last = nullptr;
    m_range.first = nullptr;
}

void CPdfLayoutElement::SetRange(CPdfContentStreamElement* first, CPdfContentStreamElement* last)
{
    m_range.first = PdfRetain(first);
    m_range.last = PdfRetain(last);
}

CPdfLayoutRoot* CPdfLayoutElement::LayoutRoot()
{
    for (CPdfLayoutElement* element = this; element; element = element->m_parent) {
        if (CPdfLayoutRoot* root = element->AsLayoutRoot())
            return root;
    }
    return nullptr;
}

const CPdfLayoutRoot* CPdfLayoutElement::LayoutRoot() const
{
    return const_cast<CPdfLayoutElement*>(this)->LayoutRoot();
}

bool CPdfLayoutElement::IndexOfChild(const CPdfLayoutElement& child, size_t& index) const
{
    if (child.m_parent != this)
        return false;
    index = child.m_index;
    return true;
}

TPdfError CPdfLayoutElement::InsertChild(size_t, CPdfLayoutElement&)
{
    return TPdfError::Unsupported;
}

TPdfError CPdfLayoutElement::RemoveChild(CPdfLayoutElement&)
{
    return TPdfError::Unsupported;
}

TPdfError CPdfLayoutElement::RemoveChildren(size_t, size_t)
{
    return TPdfError::Unsupported;
}

TPdfError CPdfLayoutElement::MergeWith(CPdfLayoutElement&, CPdfLayoutElementPtr& merged)
{
    merged = nullptr;
    return TPdfError::None;
}

bool CPdfLayoutElement::HitTest(const CPdfMatrix& toPoint, CPdfPoint point, double) const
{
    CPdfMatrix fromPoint;
    // A matrix that flattens the plane, such as one with a zero scale, has no inverse, and nothing
    // under it can be hit.
    if (!toPoint.Inverse(fromPoint))
        return false;
    const CPdfPoint local = fromPoint.Transform(point);
    const CPdfRect box = BoundingBox();
    // A point on an edge is a miss: in a box from 0 to 10, x = 10 fails and x = 9.9 passes. A box
    // without width or height cannot be hit.
    return box.left < local.x && local.x < box.right && box.bottom < local.y && local.y < box.top;
}

TPdfError CPdfLayoutElement::Serialize(CPdfAsciiStringBuffer& out) const
{
    if (!First())
        return TPdfError::Unexpected;
    return First() == Last() ? First()->Serialize(out) : TPdfError::Unsupported;
}

TPdfError CPdfLayoutElement::CopyClip(CPdfLayoutBlockPtr& clip) const
{
    clip = nullptr;
    return TPdfError::None;
}

TPdfError CPdfLayoutElement::GetDocument(CPdfDocument*& document) const
{
    return m_parent ? m_parent->GetDocument(document) : TPdfError::Unsupported;
}

TPdfError CPdfLayoutElement::LoadDictionary(CPdfObjectIdentifier id, CPdfDocument*& document,
                                            CPdfDictionaryPtr& dictionary) const
{
    PDF_TRY(GetDocument(document));
    const TPdfError loaded = document->LoadDictionary(id, dictionary);
    // An object that is no dictionary counts as a bad argument here; success and other errors pass
    // through.
    return loaded == TPdfError::Unexpected ? TPdfError::InvalidArgument : loaded;
}

void CPdfLayoutElement::NotifyChanged(CPdfLayoutElement&, uint32_t&) {}

TPdfError CPdfLayoutElement::Focus()
{
    CPdfLayoutRoot* root = LayoutRoot();
    return root ? root->SetFocusedElement(this) : TPdfError::Unexpected;
}

bool CPdfLayoutElement::ContainsFocus() const
{
    if (m_isFocused)
        return true;
    for (size_t i = 0; i < ChildrenCount(); ++i) {
        if (Child(i)->ContainsFocus())
            return true;
    }
    return false;
}

void CPdfLayoutElement::OnLostFocus(IPdfFocusable*)
{
    m_isFocused = false;
    if (CPdfLayoutRoot* root = LayoutRoot())
        root->InvalidateArea(*this);
}

CPdfObjectIdentifier CPdfLayoutElement::GetObjectId() const
{
    const CPdfLayoutRoot* root = LayoutRoot();
    // A root that reached this would otherwise call itself without end; it gets the empty
    // identifier, as does an element outside a tree.
    return root && root != this ? root->GetObjectId() : CPdfObjectIdentifier();
}
