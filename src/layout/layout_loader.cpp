/*
 * Turns a run of content elements into a tree of blocks with two stacks, one of contexts and one
 * of open blocks. Run offers each element to the innermost context; success moves on to the next
 * element, while most failures drop that context with its blocks and offer the same element
 * further out. Extend and PopBlock keep the runs of the open blocks up to date, and Attach hangs a
 * closed block under the one below it. A context must be made before its own block is opened,
 * because the block count at that moment marks what a failure takes away.
 */
#include "layout/layout_loader.h"

#include "core/environment/cancellation.h"
#include "core/failure_note.h"
#include "document/document.h"
#include "layout/layout_root.h"
#include "layout/page_description_context.h"
#include "layout/path_loading_context.h"
#include "layout/q_block.h"
#include "layout/shading_layout.h"
#include "layout/text_loading_context.h"
#include "layout/variable_text_block.h"
#include "layout/xobject_layout.h"

#include <algorithm>
#include <bit>

namespace {

using CElement = CPdfContentStreamElement;
using TType = CElement::TType;

constexpr uint32_t kAllCategories = 0xFFFFFF00;

bool IsCancelled(const IPdfCancellationSignal* signal)
{
    return signal && signal->IsCancelled();
}

}  // namespace

// The loader

TPdfError CPdfLayoutLoader::Load(CPdfLayoutRoot& root, bool merge, CElement* first,
                                 const IPdfCancellationSignal* signal, bool dropTrees)
{
    if (IsCancelled(signal))
        return TPdfError::Canceled;
    CPdfLayoutLoader loader(root, merge, dropTrees);
    // The error is held back instead of returned at once, because the clean-up below must run
    // either way. Should finishing the text blocks fail too, that error is the one returned.
    const TPdfError error = loader.Run(first, signal);
    // Blocks left open after a failure are dropped; their content stays below.
    while (loader.m_blocks.Size() > 1)
        loader.PopBlock();
    // Attaching read in order, and dropped the trees of, all blocks but the last of each parent, which the next
    // block could still join.
    if (merge || dropTrees)
        PDF_TRY(FinishLastBlocks(root, !Failed(error) && dropTrees));
    return error;
}

TPdfError CPdfLayoutLoader::FinishLastBlocks(CPdfLayoutElement& top, bool dropTrees)
{
    // A stack of its own instead of recursion, so that deeply nested groups cost no call stack.
    CPdfVector<CPdfLayoutElement*> stack;
    PDF_TRY(stack.Add(&top));
    while (!stack.IsEmpty()) {
        CPdfLayoutElement* element = stack.Last();
        stack.RemoveLast();
        if (CPdfVariableTextBlock* text = element->AsVariableTextBlock()) {
            PDF_TRY(text->ReadInOrder());
            bool dropped = false;
            if (dropTrees)
                PDF_TRY(text->DropLoadedTree(dropped));
        }
        if (element->AsFormLayout())
            continue;  // A form's content loads on its own.
        for (size_t i = 0; i < element->ChildrenCount(); ++i)
            PDF_TRY(stack.Add(element->Child(i)));
    }
    return TPdfError::None;
}

namespace {

/// Unexpected, with the operator that the content could not be taken in at, its operands (which name a resource that
/// is missing, say), and why.
TPdfError NoteRefusal(const CElement* element, TPdfError error)
{
    CPdfAsciiStringBuffer written;
    if (!element || Failed(element->Serialize(written, ' ')) || written.View().size() > 200)
        return TPdfError::Unexpected;
    const std::string_view why = error == TPdfError::NotFound          ? "a resource that it names is missing"
                                 : error == TPdfError::InvalidArgument ? "an operand is of the wrong kind"
                                 : error == TPdfError::Unsupported || error == TPdfError::NotImplemented
                                     ? "it is not supported"
                                     : "it is damaged";
    std::string reason = "the content cannot be edited at \"";
    // Takes off the separator asked for above, so that "/Im1 Do " is quoted without its last
    // space.
    reason += written.View().substr(0, written.View().size() - 1);
    reason += "\": ";
    reason += why;
    return PdfNoteFailure(TPdfError::Unexpected, reason);
}

}  // namespace

TPdfError CPdfLayoutLoader::Run(CElement* first, const IPdfCancellationSignal* signal)
{
    CPdfLayoutGraphicsState state;
    PDF_TRY(m_root.GetGraphicsState(state));
    PDF_TRY(m_root.CalcGraphicsState(state));
    // The root goes on before the outermost context is made, so that this context's depth is 1 and
    // the root does not count as a block that it opened.
    PDF_TRY(m_blocks.Add(PdfRetain<CPdfLayoutBlock>(&m_root)));
    CPdfAutoReleasePtr<PageDescriptionContext> outermost;
    PDF_TRY(PageDescriptionContext::Create(*this, state, outermost));
    PDF_TRY(PushContext(*outermost));

    const CElement* failed = nullptr;  // The element that the outermost context could not take in, and why.
    TPdfError failure = TPdfError::None;
    // The element moves on only after a success. A failure takes at least one context away, so an
    // element that nobody accepts ends at the empty stack.
    for (CElement* element = first; element;) {
        if (IsCancelled(signal))
            return TPdfError::Canceled;
        if (m_contexts.IsEmpty())
            return NoteRefusal(failed, failure);
        // Holds its own reference: the context may push others, which can move the stack's
        // storage, and its depth is still read after a failure.
        const CPdfAutoReleasePtr<Context> context = m_contexts.Last();
        bool done = false;
        const TPdfError result = context->ProcessElement(m_root, *element, state, done);
        if (result == TPdfError::None) {
            if (done)
                m_contexts.RemoveLast();
            // Counted once the element is taken in. An "EX" without its "BX" is passed over, since
            // the unsigned count would wrap below zero.
            if (element->Type() == CElement::TType::BX)
                ++m_compatibilityDepth;
            else if (element->Type() == CElement::TType::EX && m_compatibilityDepth > 0)
                --m_compatibilityDepth;
            Extend(*element);
            element = element->Next();
            continue;
        }
        if (OnlyFatal(result) != TPdfError::None || result == TPdfError::StackOverflow)
            return result;
        failed = element;
        failure = result;

        // The context and the blocks it opened go; the element goes to the context outside.
        while (m_blocks.Size() > context->m_depth) {
            if (IsCancelled(signal))
                return TPdfError::Canceled;
            if (m_blocks.Size() < 2)
                return TPdfError::Unexpected;
            PopBlock();
        }
        // Contexts that the failing one pushed lie above it and go first: when a path fails on its
        // very first operator, the path context goes and then the page description that started
        // it.
        while (!m_contexts.IsEmpty()) {
            const bool isFailed = m_contexts.Last() == context;
            m_contexts.RemoveLast();
            if (isFailed)
                break;
        }
    }
    // The contexts still open end, innermost first, as the operators that close them would end them there. A block
    // above the one a context opened belongs to a context that ended before it without closing it: a path.
    for (size_t i = m_contexts.Size(); i-- > 0;) {
        // The floor of 1 keeps the root on the stack. A group directly under the root has depth 1:
        // with a path left open above it there are three blocks, the path goes, EndContent closes
        // the group, and the root remains.
        const size_t depth = std::max<size_t>(m_contexts[i]->m_depth, 1);
        while (m_blocks.Size() > depth + 1)
            PopBlock();
        PDF_TRY(m_contexts[i]->EndContent(m_root, state));
        while (m_blocks.Size() > depth)
            PopBlock();
    }
    return TPdfError::None;
}

void CPdfLayoutLoader::Extend(CElement& element)
{
    CPdfLayoutBlock& top = TopBlock();
    // A block's first element sets both ends of its run; later ones move the end alone. An element
    // that Close has already taken in is the last one here and changes nothing.
    if (top.Last() != &element)
        top.First() ? top.ExtendTo(element) : top.SetRange(&element, &element);
    // Starts just below the top and stops at the first block that has content. For "q q" in an
    // empty root, the first "q" starts both the outer group and the root; the second touches the
    // inner group alone, and the outer one catches up when that closes.
    for (size_t i = m_blocks.Size() - 1; i-- > 0 && !m_blocks[i]->First();)
        m_blocks[i]->SetRange(&element, &element);
}

CPdfLayoutBlockPtr CPdfLayoutLoader::PopBlock()
{
    // The block must be off the stack before Extend, which works on the top, now the block below.
    // There has to be one below, which the callers check first.
    CPdfLayoutBlockPtr block = std::move(m_blocks.Last());
    m_blocks.RemoveLast();
    if (CElement* last = block->Last())
        Extend(*last);
    return block;
}

TPdfError CPdfLayoutLoader::PushContext(Context& context)
{
    return m_contexts.Add(PdfRetain(&context));
}

TPdfError CPdfLayoutLoader::ShareLinearPart(const CPdfMatrix& matrix,
                                            CPdfAutoReleasePtr<const CPdfRefObject<CPdfMatrix>>& part)
{
    // The bits are compared, not the values, and the translation is left out: 12 0 0 12 at 72 700
    // and at 72 680 share one part, while 0 and -0 make two keys.
    const std::array<uint64_t, 4> bits{std::bit_cast<uint64_t>(matrix.a), std::bit_cast<uint64_t>(matrix.b),
                                       std::bit_cast<uint64_t>(matrix.c), std::bit_cast<uint64_t>(matrix.d)};
    if (const auto* known = m_linearParts.Find(bits)) {
        part = *known;
        return TPdfError::None;
    }
    CPdfAutoReleasePtr<const CPdfRefObject<CPdfMatrix>> made;
    PDF_TRY(CPdfVariableTextBlock::MakeLinearPart(matrix, made));
    // A null part is handed on but not kept, so the same matrix asks again.
    if (made)
        PDF_TRY(m_linearParts.SetEx(bits, made));
    part = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfLayoutLoader::OpenBlock(CPdfLayoutBlock& block)
{
    // The size includes the root: 1000 blocks fit above it, and with 1001 on the stack the next is
    // refused.
    if (m_blocks.Size() > size_t(kMaxLayoutDepth))
        return TPdfError::StackOverflow;
    return m_blocks.Add(PdfRetain(&block));
}

TPdfError CPdfLayoutLoader::Close(CElement* last, bool attach)
{
    if (m_blocks.Size() < 2)
        return TPdfError::Unexpected;
    // Before the pop, so that the closing operator belongs to the block itself; PopBlock then
    // brings the parent up to it.
    if (last)
        Extend(*last);
    const CPdfLayoutBlockPtr block = PopBlock();
    return attach ? Attach(*block) : TPdfError::None;
}

TPdfError CPdfLayoutLoader::Attach(CPdfLayoutBlock& block)
{
    block.Invalidate(kAllCategories);
    CPdfLayoutBlock& parent = TopBlock();
    PDF_TRY(parent.AppendChild(block));
    // Without merging nothing can join the new block, so its text is read at once; with merging it
    // waits until its neighbour is settled.
    if (CPdfVariableTextBlock* text = m_merge ? nullptr : block.AsVariableTextBlock())
        PDF_TRY(text->ReadInOrder());
    // A join can make another possible: of A, B and C, B with C gives BC, which is then offered to
    // A. The first null answer ends it.
    while (m_merge && parent.ChildrenCount() > 1) {
        const size_t count = parent.ChildrenCount();
        CPdfLayoutElementPtr merged;
        PDF_TRY(parent.Child(count - 2)->MergeWith(*parent.Child(count - 1), merged));
        if (!merged)
            break;
        // Both leave before the joined block goes in at the end, which takes their place;
        // InsertChild refuses a block that still has a parent.
        PDF_TRY(parent.RemoveChildren(count - 2, 2));
        PDF_TRY(parent.AppendChild(*merged));
    }
    // The block before the new one is joined by nothing more.
    const size_t count = parent.ChildrenCount();
    CPdfVariableTextBlock* text = count > 1 ? parent.Child(count - 2)->AsVariableTextBlock() : nullptr;
    if (!text)
        return TPdfError::None;
    PDF_TRY(text->ReadInOrder());
    bool dropped = false;
    return m_dropTrees ? text->DropLoadedTree(dropped) : TPdfError::None;
}

// The page description

TPdfError CPdfLayoutLoader::PageDescriptionContext::Create(CPdfLayoutLoader& loader,
                                                           const CPdfLayoutGraphicsState& state,
                                                           CPdfAutoReleasePtr<PageDescriptionContext>& context)
{
    CPdfAutoReleasePtr<PageDescriptionContext> made = PdfMake<PageDescriptionContext>(loader);
    if (!made)
        return TPdfError::NoMemory;
    // A copy, since the state passed along changes while the group's content loads; a "Q" or the
    // end of the content puts it back.
    PDF_TRY(made->m_saved.Assign(state));
    context = std::move(made);
    return TPdfError::None;
}

template <typename TBlock>
TPdfError CPdfLayoutLoader::PageDescriptionContext::AddSingle(CPdfAutoReleasePtr<TBlock> block, CElement& element)
{
    if (!block)
        return TPdfError::NoMemory;
    PDF_TRY(Loader().OpenBlock(*block));
    return Loader().CloseBlockWith(element, true);
}

TPdfError CPdfLayoutLoader::PageDescriptionContext::ProcessElement(CPdfLayoutRoot& root, CElement& element,
                                                                   CPdfLayoutGraphicsState& state, bool& done)
{
    switch (element.Type()) {
    case TType::q: {
        CPdfAutoReleasePtr<PageDescriptionContext> nested;
        // The context comes before the block, so its depth leaves the group out: under a bare root
        // the depth is 1 and the stack then holds 2, which marks the group as this context's own.
        PDF_TRY(Create(Loader(), state, nested));
        PDF_TRY(Loader().PushContext(*nested));
        CPdfAutoReleasePtr<CPdfQBlock> group;
        PDF_TRY(CPdfQBlock::Create(group));
        return Loader().OpenBlock(*group);
    }
    case TType::Q:
        // Readers ignore a "Q" that restores nothing; it stays in the content as it stands.
        if (&Loader().TopBlock() == &root)
            return TPdfError::None;
        // The group takes the "Q" as its last element; the operators after it then see the state
        // from before the "q".
        PDF_TRY(Loader().CloseBlockWith(element, true));
        PDF_TRY(state.Assign(m_saved));
        done = true;
        return TPdfError::None;
    case TType::m:
    case TType::re: {
        // Without its coordinates the operator begins no path: it stays in the content as it stands.
        if (!CPdfPathLayout::LoadingContext::BeginsPath(element))
            return TPdfError::None;
        const auto path = PdfMake<CPdfPathLayout::LoadingContext>(Loader());
        if (!path)
            return TPdfError::NoMemory;
        PDF_TRY(Loader().PushContext(*path));
        bool ignored = false;
        return path->ProcessElement(root, element, state, ignored);
    }
    case TType::BT: {
        // Text that failed to load before may have left a text object open, which the root ends before this one,
        // and here still once an edit has taken this one away.
        if (element.Previous()) {
            const CPdfContentElementPtr end = CElement::CreateEmpty();
            if (!end)
                return TPdfError::NoMemory;
            // Goes in before the element in hand, so that Run, which moves on by Next, does not
            // come upon it.
            CElement::InsertBefore(*end, element);
            PDF_TRY(root.LooseTextObject().AddEnd(*end));
        }
        CPdfAutoReleasePtr<CPdfTextLoadingContext> text;
        PDF_TRY(CPdfTextLoadingContext::Create(Loader(), text));
        return Loader().PushContext(*text);
    }
    case TType::sh: {
        CPdfAutoReleasePtr<CPdfShadingLayout> shading;
        PDF_TRY(CPdfShadingLayout::Create(shading));
        return AddSingle(std::move(shading), element);
    }
    case TType::InlineImage: {
        CPdfAutoReleasePtr<CPdfImageLayout> image;
        PDF_TRY(CPdfImageLayout::Create(image));
        return AddSingle(std::move(image), element);
    }
    case TType::Do: return ProcessXObject(root, element);
    default: {
        bool handled = false;
        return state.Process(root, element, CPdfLayoutGraphicsState::kAll, handled);
    }
    }
}

TPdfError CPdfLayoutLoader::PageDescriptionContext::EndContent(CPdfLayoutRoot& /*root*/, CPdfLayoutGraphicsState& state)
{
    if (!HasOpenBlock())
        return TPdfError::None;  // The outermost context, or a group whose block a failure took.
    // Marked before the close, while the group is still the top block.
    if (CPdfQBlock* group = Loader().TopBlock().AsQBlock())
        group->SetLeftOpen();
    PDF_TRY(Loader().CloseBlock(true));
    return state.Assign(m_saved);
}

TPdfError CPdfLayoutLoader::PageDescriptionContext::ProcessXObject(CPdfLayoutRoot& root, CElement& element)
{
    CPdfName name;
    const CPdfObject* operand = element.Operand(0);
    if (!operand || Failed(operand->GetValueEx(name)))
        return TPdfError::Unexpected;
    CPdfObjectPtr value;
    PDF_TRY(root.GetResource("XObject", name, value));
    CPdfObjectIdentifier id;
    if (!value || value->Dictionary() || value->Array())
        return TPdfError::Unexpected;
    if (Failed(value->GetValueEx(id)))
        return TPdfError::InvalidArgument;
    CPdfDocument* document = nullptr;
    PDF_TRY(root.GetDocument(document));
    CPdfDictionaryPtr dictionary;
    PDF_TRY(document->LoadDictionary(id, dictionary));

    CPdfResolver resolver(*document);
    CPdfName subtype;
    // A missing entry stays NotFound, a fatal error must reach Run unchanged to end the load, and
    // the rest becomes InvalidArgument, which NoteRefusal words as an operand of the wrong kind.
    if (const TPdfError error = dictionary->GetValueEx("Subtype", subtype, resolver); Failed(error))
        return error == TPdfError::NotFound          ? error
               : OnlyFatal(error) != TPdfError::None ? error
                                                     : TPdfError::InvalidArgument;
    if (subtype == "Image") {
        CPdfAutoReleasePtr<CPdfImageLayout> image;
        PDF_TRY(CPdfImageLayout::Create(image));
        return AddSingle(std::move(image), element);
    }
    if (subtype == "Form") {
        // A form marked as PostScript gets no block; its "Do" stays in the content as a gap.
        if (CPdfName second; Succeeded(dictionary->GetValueEx("Subtype2", second, resolver)) && second == "PS")
            return TPdfError::None;
        CPdfAutoReleasePtr<CPdfFormLayout> form;
        PDF_TRY(CPdfFormLayout::Create(*document, id, *dictionary, form));
        return AddSingle(std::move(form), element);
    }
    // PostScript draws nothing here.
    return subtype == "PS" ? TPdfError::None : TPdfError::Unexpected;
}
