/*
 * Writes a layout tree back to its owner as content and manages the resources that this content
 * names. UpdateContents serializes the tree into a buffer and passes it to SetContents, while
 * m_looseText follows which text object is open so that "BT" and "ET" stay paired around blocks.
 * New images, graphics states and patterns get a free name first and are then set through the
 * owner, with the cached resources dropped in between. The foreground block goes to the owner
 * separately, behind a prefix of state and matrix taken when it was chosen. Observers are counted
 * by registration and told of blocks that leave, children before parents.
 */
#include "layout/layout_root.h"

#include "core/streams/buffered_stream.h"
#include "document/document.h"

CPdfLayoutRoot::~CPdfLayoutRoot() = default;

TPdfError CPdfLayoutRoot::UpdateContents()
{
    // The tree is written to a local buffer first, so a write that fails partway never reaches
    // SetContents and the owner is not handed half a content.
    CPdfAsciiStringBuffer content;
    PDF_TRY(Serialize(content));
    return SetContents(AsBytes(content.View()));
}

TPdfError CPdfLayoutRoot::Serialize(CPdfAsciiStringBuffer& out) const
{
    // The flags describe one pass over the content. Anything left from an earlier pass would make
    // this one drop an "ET" or add one that belongs to nothing.
    m_looseText.Restart();
    TPdfError error = CPdfLayoutBlockContainer::Serialize(out);
    // The error is held rather than returned at once, so that the flags are reset on failure too.
    if (Succeeded(error))
        error = m_looseText.EndBegunAgain(out);
    m_looseText.Restart();  // A text block written on its own nests in nothing.
    return error;
}

TPdfError CPdfLayoutRoot::Serialize(CPdfAsciiStringBuffer& out, CPdfVector<size_t>& childEnds) const
{
    childEnds.Clear();
    // NoteChildEnd adds to this vector while the children are written. The pointer is to the
    // caller's storage, so it is cleared below whether or not the write succeeds; after a failure
    // the vector may hold only the first ends.
    m_childEnds = &childEnds;
    const TPdfError error = Serialize(out);
    m_childEnds = nullptr;
    return error;
}

TPdfError CPdfLayoutRoot::CLooseTextObject::AddContinuation(CPdfContentStreamElement& first, const CPdfMatrix& matrix,
                                                            double move, TWhereOpen whereOpen,
                                                            CPdfSharedNamePtr moveFont)
{
    return m_continuations.SetEx(&first, {PdfRetain(&first), matrix, move, whereOpen, std::move(moveFont)});
}

TPdfError CPdfLayoutRoot::CLooseTextObject::AddEnd(CPdfContentStreamElement& at)
{
    // The map is keyed by address. Holding a reference keeps the element alive, so a later element
    // cannot be allocated at the same address and be mistaken for this one.
    return m_ends.SetEx(&at, PdfRetain(&at));
}

TPdfError CPdfLayoutRoot::CLooseTextObject::Write(const CPdfContentStreamElement& element, CPdfAsciiStringBuffer& out)
{
    using TType = CPdfContentStreamElement::TType;
    if (element.Type() == TType::BT) {
        // A text object begun inside another, as text that failed to load leaves it, ends the one before.
        PDF_TRY(EndBefore(out));
        m_isOpen = true;
        m_isEndedEarly = m_isBegunAgain = m_hasGoneOn = false;
    } else if (element.Type() == TType::ET) {
        m_isOpen = m_isBegunAgain = m_hasGoneOn = false;
        // EndBefore has already written the "ET" for this object. For a loose "BT", a text block
        // and then the loose "ET", the block's turn writes "ET" and sets the flag, and the
        // content's own "ET" is dropped here, leaving one for each "BT".
        if (std::exchange(m_isEndedEarly, false))
            return TPdfError::None;
    } else if (m_isOpen && m_ends.Find(&element)) {
        // Only the object ends here; the element itself is still written below.
        PDF_TRY(EndBefore(out));
    } else if (const TContinuation* continuation = m_continuations.Find(&element);
               continuation && m_isOpen && continuation->whereOpen == TWhereOpen::GoOn) {
        // Text that a change of sign parted from its block goes on in the block's object. Loaded again without that
        // change, as a block written anew before it may leave it, it is part of a block, which ends its object: so
        // that object ends at the end of the content either way.
        m_hasGoneOn = true;
    } else if (continuation) {
        // Text that failed after a block begins the object again where it was read, whether that block is written
        // anew or as it stands, and whether the object is the content's own or one begun again: loaded in another
        // state, a block kept as it stands may be written anew, which ends its object before the text.
        if (m_isOpen)
            PDF_TRY(out.Append("ET\n"));
        PDF_TRY(Begin(*continuation, out));
        m_isOpen = m_isBegunAgain = true;
        // The object begun again needs an "ET" of its own, so the next one in the content must be
        // written, even if an earlier block had ended the object before.
        m_isEndedEarly = false;
    }
    return element.Serialize(out);
}

TPdfError CPdfLayoutRoot::CLooseTextObject::EndBefore(CPdfAsciiStringBuffer& out)
{
    m_isBegunAgain = m_hasGoneOn = false;
    // With nothing open, m_isEndedEarly keeps its value. Two text blocks in a row inside one loose
    // object therefore write a single early "ET", and the object's own "ET" is still dropped
    // afterwards.
    if (!std::exchange(m_isOpen, false))
        return TPdfError::None;
    m_isEndedEarly = true;
    return out.Append("ET\n");
}

TPdfError CPdfLayoutRoot::CLooseTextObject::Begin(const CPdfMatrix& matrix, CPdfAsciiStringBuffer& out)
{
    PDF_TRY(out.Append("BT\n"));
    // "BT" itself sets the text matrix to the identity, so a "Tm" would add nothing.
    if (matrix == CPdfMatrix())
        return TPdfError::None;
    const CPdfContentElementPtr tm = CPdfContentStreamElement::CreateTm(matrix);
    return tm ? tm->Serialize(out) : TPdfError::NoMemory;
}

TPdfError CPdfLayoutRoot::CLooseTextObject::Begin(const TContinuation& continuation, CPdfAsciiStringBuffer& out)
{
    PDF_TRY(Begin(continuation.matrix, out));
    if (continuation.move == 0)
        return TPdfError::None;
    // A number in a "TJ" array shifts by thousandths of the font size, against the writing
    // direction: -250 at size 12 moves 3 units forward, at unscaled width, and at size 0 nothing
    // moves.
    const CPdfArrayPtr move = CPdfArray::Create(std::span(&continuation.move, 1));
    const CPdfObject* const operands[] = {move.Ptr()};
    const CPdfContentElementPtr tj = move ? CPdfContentStreamElement::Create("TJ", operands) : nullptr;
    if (!tj)
        return TPdfError::NoMemory;
    if (!continuation.moveFont)
        return tj->Serialize(out);
    // The sequence written is "Tf" at size 1, the "TJ", then "Tf" at size 0, so the text that
    // follows meets the size it was read in. Both operators are created before either is written,
    // so a failed allocation cannot leave size 1 in force.
    const CPdfContentElementPtr sized = CPdfContentStreamElement::CreateTf(continuation.moveFont->View(), 1);
    const CPdfContentElementPtr unsized = CPdfContentStreamElement::CreateTf(continuation.moveFont->View(), 0);
    if (!sized || !unsized)
        return TPdfError::NoMemory;
    PDF_TRY(sized->Serialize(out));
    PDF_TRY(tj->Serialize(out));
    return unsized->Serialize(out);
}

TPdfError CPdfLayoutRoot::CachedResources(CPdfDictionary*& resources)
{
    // The owner is asked once and the answer kept until DropCachedResources. The caller gets a
    // borrowed pointer, which should not be used past that call unless retained.
    if (!m_resources)
        PDF_TRY(GetResources(m_resources));
    resources = m_resources;
    return resources ? TPdfError::None : TPdfError::NotFound;
}

TPdfError CPdfLayoutRoot::GetResource(std::string_view category, std::string_view name, CPdfObjectPtr& value)
{
    CPdfDictionary* resources = nullptr;
    PDF_TRY(CachedResources(resources));
    CPdfDocument* document = nullptr;
    PDF_TRY(GetDocument(document));
    return document->LoadResource(*resources, category, name, value);
}

TPdfError CPdfLayoutRoot::GetXObjectDictionary(std::string_view name, CPdfDictionaryPtr& dictionary)
{
    CPdfObjectPtr value;
    PDF_TRY(GetResource("XObject", name, value));
    // An entry that is a reference is loaded through the document; a direct dictionary is
    // retained, not copied, so changing it changes the entry as well.
    if (CPdfObjectIdentifier id; Succeeded(value->GetValueEx(id))) {
        CPdfDocument* document = nullptr;
        PDF_TRY(GetDocument(document));
        return document->LoadDictionary(id, dictionary);
    }
    if (!value->Dictionary())
        return TPdfError::Unexpected;
    dictionary = PdfRetain(value->Dictionary());
    return TPdfError::None;
}

/// The first name of the prefix and a number that the category does not hold.
TPdfError CPdfLayoutRoot::FindFreeName(std::string_view prefix, std::string_view category, CPdfAsciiStringBuffer& name)
{
    // Numbers are tried from 0 upwards: with "Im0" and "Im1" taken, the result is "Im2". Without
    // any resources the lookup also gives NotFound, so number 0 is free. Another error ends the
    // search, since it does not show that the name is unused.
    for (int64_t n = 0;; ++n) {
        PDF_TRY(name.Set(prefix));
        PDF_TRY(name.AppendInteger(n));
        CPdfObjectPtr taken;
        const TPdfError error = GetResource(category, name, taken);
        if (error == TPdfError::NotFound)
            return TPdfError::None;
        PDF_TRY(error);
    }
}

TPdfError CPdfLayoutRoot::AddXObject(CPdfObjectIdentifier id, CPdfAsciiStringBuffer& name)
{
    CPdfDocument* document = nullptr;
    CPdfDictionaryPtr image;
    PDF_TRY(LoadDictionary(id, document, image));
    CPdfResolver resolver(*document);
    CPdfName subtype;
    PDF_TRY(image->GetValueEx("Subtype", subtype, resolver));
    if (subtype != "Image")
        return TPdfError::InvalidArgument;

    return AddReference("Im", "XObject", id, name);
}

TPdfError CPdfLayoutRoot::AddExtGState(CPdfDictionary& state, CPdfAsciiStringBuffer& name)
{
    PDF_TRY(FindFreeName("Gs", "ExtGState", name));
    // Dropped before the change, so that the next lookup asks the owner again even if SetResource
    // fails. A stale dictionary could make FindFreeName offer the same name twice.
    DropCachedResources();
    return SetResource("ExtGState", name, state);
}

TPdfError CPdfLayoutRoot::AddTransformedPattern(std::string_view pattern, const CPdfMatrix& matrix,
                                                CPdfAsciiStringBuffer& name)
{
    CPdfObjectPtr value;
    PDF_TRY(GetResource("Pattern", pattern, value));
    CPdfDocument* document = nullptr;
    PDF_TRY(GetDocument(document));
    // A tiling pattern is a stream, whose data is copied as it is stored; a shading pattern a dictionary.
    CPdfBufferedStream stream(document, CPdfIndirectObject::TEncryption::Decrypted, CPdfOutputStream::TData::Encoded);
    CPdfDictionaryPtr dictionary;
    if (CPdfObjectIdentifier id; Succeeded(value->GetValueEx(id))) {
        PDF_TRY(document->LoadObject(id, stream));
        if (!stream.Dictionary())
            return TPdfError::Unexpected;
        // The changes below go to a clone, because other content may still paint with the original
        // pattern under its old name.
        PDF_TRY(stream.Dictionary()->Clone(dictionary));
    } else if (value->Dictionary()) {
        PDF_TRY(value->Dictionary()->Clone(dictionary));
    } else {
        return TPdfError::Unexpected;
    }
    CPdfResolver resolver(*document);
    int32_t type = 0;
    PDF_TRY(dictionary->GetValueEx("PatternType", type, resolver));
    if (type != 1 && type != 2)
        return TPdfError::Unexpected;
    CPdfMatrix old;
    // Matrix is optional: when it is absent, `old` stays the identity and the copy gets `matrix`
    // alone.
    if (const TPdfError error = dictionary->GetMatrix("Matrix", old, resolver); error != TPdfError::NotFound)
        PDF_TRY(error);
    // The order matters. If the pattern's own matrix shifts by 10 and `matrix` doubles, the
    // product shifts by 20; the other way round it would shift by 10.
    const CPdfMatrix moved = old * matrix;
    const CPdfArrayPtr entries = CPdfArray::Create(std::array{moved.a, moved.b, moved.c, moved.d, moved.e, moved.f});
    if (!entries)
        return TPdfError::NoMemory;
    PDF_TRY(dictionary->SetValueEx("Matrix", entries));

    CPdfObjectIdentifier copy;
    if (type == 1) {
        // The original's Length may count encrypted bytes or refer to another object, so it is not
        // carried over. The filter entries stay, because the data is still encoded.
        PDF_TRY(dictionary->Remove("Length"));
        PDF_TRY(document->AddObject(*dictionary, stream.Data(), copy));
    } else {
        PDF_TRY(document->AddObject(*dictionary, copy));
    }
    return AddReference("P", "Pattern", copy, name);
}

TPdfError CPdfLayoutRoot::AddReference(std::string_view prefix, std::string_view category, CPdfObjectIdentifier id,
                                       CPdfAsciiStringBuffer& name)
{
    PDF_TRY(FindFreeName(prefix, category, name));
    const CPdfObjectPtr reference = CPdfSimpleObject::CreateReference(id);
    if (!reference)
        return TPdfError::NoMemory;
    DropCachedResources();
    return SetResource(category, name, *reference);
}

TPdfError CPdfLayoutRoot::SetForegroundElement(CPdfLayoutElement* element)
{
    CPdfLayoutBlock* block = element ? element->AsLayoutBlock() : nullptr;
    // The root itself is refused: it is the container of the main content, from which the
    // foreground is taken out.
    if (element && (!block || element == this || element->LayoutRoot() != this))
        return TPdfError::InvalidArgument;
    if (block == m_foreground)
        return TPdfError::None;

    // Set before UpdateContents, because the main content leaves out the block that is in the
    // foreground at that time.
    m_foreground = PdfRetain(block);
    // Built once here and reused by each UpdateForegroundContents, which does not work out the
    // state or matrix again.
    m_foregroundPrefix.Clear();
    if (block) {
        CPdfLayoutGraphicsState state;
        PDF_TRY(block->GetGraphicsState(state));
        PDF_TRY(state.Serialize(m_foregroundPrefix));
        if (const CPdfMatrix m = block->ContentMatrix(); m != CPdfMatrix())
            PDF_TRY(CPdfContentStreamElement::SerializeConcatMatrix(m, m_foregroundPrefix));
    }
    PDF_TRY(UpdateContents());
    return UpdateForegroundContents();
}

TPdfError CPdfLayoutRoot::UpdateForegroundContents()
{
    // Fonts are brought up to date even when no block is in the foreground, before the content
    // that selects them is handed over.
    PDF_TRY(UpdateFontResources());
    if (!m_foreground) {
        ResetForegroundContents();
        return TPdfError::None;
    }
    CPdfAsciiStringBuffer content;
    // The "q" and "Q" keep the prefix's state and matrix from reaching whatever is drawn after the
    // foreground.
    PDF_TRY(content.Append("q\n"));
    PDF_TRY(content.Append(m_foregroundPrefix));
    PDF_TRY(m_foreground->Serialize(content));
    PDF_TRY(content.Append("Q\n"));
    return SetForegroundContents(AsBytes(content.View()));
}

TPdfError CPdfLayoutRoot::AddObserver(IObserver& observer)
{
    uint64_t* count = nullptr;
    PDF_TRY(m_observers.FindOrAdd(&observer, count));
    // The count only balances additions with removals. An observer added twice is still told once
    // of each event, since the loops go over the map's entries.
    ++*count;
    return TPdfError::None;
}

void CPdfLayoutRoot::RemoveObserver(IObserver& observer)
{
    // An observer that was not added is ignored.
    if (uint64_t* count = m_observers.Find(&observer); count && --*count == 0)
        m_observers.Remove(&observer);
}

void CPdfLayoutRoot::NotifyElementInserted(CPdfLayoutElement& element)
{
    for (const auto& [observer, count] : m_observers)
        observer->OnElementInserted(*this, element);
}

TPdfError CPdfLayoutRoot::NotifyElementRemoved(CPdfLayoutBlock& block)
{
    for (size_t i = 0; i < block.ChildrenCount(); ++i) {
        // A child's failure is not passed on, so its siblings and the block itself are still
        // announced.
        if (CPdfLayoutBlock* child = block.Child(i)->AsLayoutBlock())
            PdfIgnore(OnlyFatal(NotifyElementRemoved(*child)));
    }
    // A copy, because an observer may remove itself while it is told.
    CPdfVector<IObserver*> observers;
    PDF_TRY(observers.Reserve(m_observers.Size()));
    for (const auto& [observer, count] : m_observers)
        PdfIgnore(observers.Add(observer));  // Reserved above.
    // An observer that another one removes during this loop is still called through the copy, so
    // it must stay alive until the loop ends.
    for (IObserver* observer : observers)
        observer->OnElementRemoved(*this, block);
    CPdfVariableTextBlock* text = block.AsVariableTextBlock();
    return text ? text->NotifyBlockRemoved(*this) : TPdfError::None;
}
