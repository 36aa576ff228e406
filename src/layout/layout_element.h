#pragma once

// Editable content is a tree of layout elements over one list of content elements. Each layout element covers a run
// of that list, from its first to its last content element; a parent's run encloses its children's runs in drawing
// order, and the content elements of the run that belong to no child (state operators, a group's own "q" and "Q")
// are its gaps. The root of the tree is a CPdfLayoutRoot, which covers the whole list.
//
// A tree belongs to one thread at a time. Reference counts may move on any thread.

#include "layout/content_element.h"
#include "save/focusable.h"

class CPdfDocument;
class CPdfFormLayout;
class CPdfImageLayout;
class CPdfLayoutBlock;
class CPdfLayoutRoot;
class CPdfPathLayout;
class CPdfQBlock;
class CPdfShadingLayout;
class CPdfVariableTextBlock;

class CPdfLayoutElement;
using CPdfLayoutElementPtr = CPdfAutoReleasePtr<CPdfLayoutElement>;
using CPdfLayoutBlockPtr = CPdfAutoReleasePtr<CPdfLayoutBlock>;

/// The deepest nesting of groups that a tree may have; content nested deeper does not load.
constexpr int kMaxLayoutDepth = 1000;

/// The most children that an element may have, as many as its index in the parent can count.
constexpr size_t kMaxLayoutChildren = UINT32_MAX;

class CPdfLayoutElement : public CPdfRefObjectBase, public IPdfFocusable {
public:
    /// First and last content element covered; both null for an element that covers nothing.
    struct TContentRange {
        CPdfContentElementPtr first;
        CPdfContentElementPtr last;
    };

    CPdfContentStreamElement* First() const { return m_range.first; }
    CPdfContentStreamElement* Last() const { return m_range.last; }
    void SetRange(CPdfContentStreamElement* first, CPdfContentStreamElement* last);

    /// The run grows to end at `last`, as the loader reads on.
    void ExtendTo(CPdfContentStreamElement& last) { m_range.last = PdfRetain(&last); }

    // The tree

    /// Not counted; null for a root and for an element outside a tree.
    CPdfLayoutElement* Parent() const { return m_parent; }

    /// The nearest element, this one included, that is a root.
    CPdfLayoutRoot* LayoutRoot();
    const CPdfLayoutRoot* LayoutRoot() const;

    virtual const CPdfLayoutElement* Child(size_t) const { return nullptr; }
    virtual CPdfLayoutElement* Child(size_t) { return nullptr; }
    virtual size_t ChildrenCount() const { return 0; }

    /// The child's position, which the child keeps; false when it is not a child of this element.
    bool IndexOfChild(const CPdfLayoutElement& child, size_t& index) const;

    /// The position in the parent; meaningful only while there is a parent.
    size_t IndexInParent() const { return m_index; }

    /// Unsupported unless the element is a container; see CPdfLayoutBlockContainer.
    virtual TPdfError InsertChild(size_t index, CPdfLayoutElement& element);
    virtual TPdfError RemoveChild(CPdfLayoutElement& element);
    virtual TPdfError RemoveChildren(size_t first, size_t count);
    TPdfError AppendChild(CPdfLayoutElement& element) { return InsertChild(ChildrenCount(), element); }
    TPdfError RemoveAllChildren() { return RemoveChildren(0, ChildrenCount()); }

    /// Text blocks join adjacent text; every other element answers null.
    virtual TPdfError MergeWith(CPdfLayoutElement& next, CPdfLayoutElementPtr& merged);

    // Geometry and content

    /// In the element's own space.
    virtual CPdfRect BoundingBox() const = 0;

    /// From the element's own space into the space in force at its first content element: the identity for most
    /// blocks, an image's or form's placement otherwise.
    virtual CPdfMatrix Matrix() const = 0;

    /// Whether the point, mapped by the inverse of `toPoint`, lies strictly inside the box. `tolerance` is in the
    /// point's space, for elements that look at their outline.
    virtual bool HitTest(const CPdfMatrix& toPoint, CPdfPoint point, double tolerance) const;

    /// Appends the element's content. A plain element writes its single content element: Unsupported when it covers
    /// more, Unexpected when it covers none.
    virtual TPdfError Serialize(CPdfAsciiStringBuffer& out) const;

    virtual bool SavesGraphicsState() const { return false; }
    virtual bool IsClipping() const { return false; }

    /// A new block that clips as this element does; null for an element that does not clip.
    virtual TPdfError CopyClip(CPdfLayoutBlockPtr& clip) const;

    /// Unsupported without a parent; a root answers its own.
    virtual TPdfError GetDocument(CPdfDocument*& document) const;

    /// An object's dictionary, through the document; InvalidArgument for an object that is none.
    TPdfError LoadDictionary(CPdfObjectIdentifier id, CPdfDocument*& document, CPdfDictionaryPtr& dictionary) const;

    /// Told by ReplaceContentRange, for this element and each ancestor, which categories of operators changed
    /// (the OR of CPdfContentStreamElement::Category). An element may clear the mask for those above it.
    virtual void NotifyChanged(CPdfLayoutElement& source, uint32_t& mask);

    // Kinds: each answers this element when it is of that kind, else null.

    virtual CPdfVariableTextBlock* AsVariableTextBlock() { return nullptr; }
    virtual CPdfLayoutBlock* AsLayoutBlock() { return nullptr; }
    virtual CPdfImageLayout* AsImageLayout() { return nullptr; }
    virtual CPdfPathLayout* AsPathLayout() { return nullptr; }
    virtual CPdfQBlock* AsQBlock() { return nullptr; }
    virtual CPdfFormLayout* AsFormLayout() { return nullptr; }
    virtual CPdfShadingLayout* AsShadingLayout() { return nullptr; }
    virtual CPdfLayoutRoot* AsLayoutRoot() { return nullptr; }
    const CPdfLayoutBlock* AsLayoutBlock() const { return const_cast<CPdfLayoutElement*>(this)->AsLayoutBlock(); }
    const CPdfLayoutRoot* AsLayoutRoot() const { return const_cast<CPdfLayoutElement*>(this)->AsLayoutRoot(); }

    // Focus

    /// Asks the root to make this element the focused one; Unexpected outside a tree.
    TPdfError Focus();
    bool IsFocused() const { return m_isFocused; }

    /// The element or one of its descendants holds the focus.
    bool ContainsFocus() const;

    /// The page layout overrides these two: the focus changes through it, and it records what must be redrawn.
    virtual TPdfError SetFocusedElement(CPdfLayoutElement*) { return TPdfError::Unsupported; }
    virtual void InvalidateArea(CPdfLayoutElement&) {}

    void OnGotFocus() override { m_isFocused = true; }
    void OnLostFocus(IPdfFocusable* successor) override;
    CPdfObjectIdentifier GetObjectId() const override;
    IPdfPageAnnotation* AsAnnotation() override { return nullptr; }

protected:
    CPdfLayoutElement() = default;
    ~CPdfLayoutElement() override;

private:
    friend class CPdfLayoutBlockContainer;
    friend class CPdfVariableTextBlock;  // Its paragraphs are elements of the tree, but no blocks.

    TContentRange m_range;
    CPdfLayoutElement* m_parent = nullptr;
    /// 32 bits, so that the flag and those of a block fill the rest of the word: a page holds many elements.
    uint32_t m_index = 0;
    bool m_isFocused = false;
};
