// Cutting the text of pages at their marked content, and arranging the pieces under the structure tree.

#include "document/document.h"
#include "document/page.h"
#include "layout/form_content_layout.h"
#include "layout/page_layout.h"
#include "richtext/bidi.h"
#include "structure/struct_element.h"
#include "structure/structure_fragment.h"
#include "structure/structure_reader.h"
#include "text/text_run.h"

#include <optional>
#include <utility>

namespace {

using TElement = CPdfLogicalStructureFragment::TElement;
using TElementPtr = CPdfLogicalStructureFragment::TElementPtr;
using TType = CPdfContentStreamElement::TType;

/// Structure elements nested deeper are not built; what they hold joins the unstructured text.
constexpr int kMaxStructureDepth = 256;

/// The forms of one page whose content is loaded: each load reads and parses a stream, so forms that each paint the
/// next several times must not multiply without end.
constexpr size_t kMaxFormsPerPage = 4096;

/// The MCID of a "BDC": NotFound without one, InvalidArgument for properties or a value of the wrong kind.
TPdfError ReadMcid(const CPdfContentStreamElement& element, CPdfLayoutRoot& root, int32_t& mcid)
{
    const CPdfObject* properties = element.Operand(1);
    if (!properties)
        return TPdfError::InvalidArgument;
    CPdfObjectPtr named;
    if (CPdfName name; Succeeded(properties->GetValueEx(name))) {
        PDF_TRY(root.GetResource("Properties", name, named));
        properties = named;
    }
    const CPdfDictionary* dictionary = properties->Dictionary();
    if (!dictionary)
        return TPdfError::InvalidArgument;
    CPdfDocument* document = nullptr;
    PDF_TRY(root.GetDocument(document));
    CPdfResolver resolver(*document);
    return dictionary->GetValueEx("MCID", mcid, resolver);
}

bool IsArtifactTag(const CPdfContentStreamElement& element)
{
    CPdfName tag;
    return element.Operand(0) && Succeeded(element.Operand(0)->GetValueEx(tag)) && tag == "Artifact";
}

/// Runs of paragraphs hold so many blocks at most, so that deleting one moves few others.
constexpr size_t kMaxRunBlocks = 64;

/// Untagged text that goes on along a line further than this from the text before, in the text's height, stands
/// apart from it, as in another column or cell: about the em at which the layout begins a block of its own.
constexpr double kColumnGap = 1.0;

/// The map from the second block's space to that of the first, which must be of the same root.
std::optional<CPdfMatrix> SpaceOfFirst(CPdfVariableTextBlock& first, CPdfVariableTextBlock& second)
{
    CPdfMatrix toRoot;
    CPdfMatrix nextToRoot;
    CPdfMatrix fromRoot;
    if (first.LayoutRoot() != second.LayoutRoot() || Failed(CPdfLayoutRoot::CalcCTM(first, toRoot)) ||
        Failed(CPdfLayoutRoot::CalcCTM(second, nextToRoot)) || !toRoot.Inverse(fromRoot))
        return std::nullopt;
    return nextToRoot * fromRoot;
}

/// The corners of the block's box, bottom left, bottom right and top left, mapped by `toSpace`.
std::array<CPdfPoint, 3> CornersIn(const CPdfVariableTextBlock& block, const CPdfMatrix& toSpace)
{
    const CPdfRect box = block.BoundingBox();
    return {toSpace.Transform({box.left, box.bottom}), toSpace.Transform({box.right, box.bottom}),
            toSpace.Transform({box.left, box.top})};
}

/// The height of the text at the offset, its font's extent at its size as the caret there spans it, mapped by
/// `toSpace`: the unit in which extraction measures the gaps between words. None where there is no caret.
std::optional<double> TextHeightAt(CPdfVariableTextBlock& block, size_t offset, bool keep, const CPdfMatrix& toSpace)
{
    CPdfPoint top;
    CPdfPoint bottom;
    if (Failed(block.CaretPosition(offset, keep, top, bottom)))
        return std::nullopt;
    const double height = std::sqrt((toSpace.Transform(top) - toSpace.Transform(bottom)).LenSq());
    return height > 0 ? std::optional(height) : std::nullopt;
}

/// Where the next block begins from the previous one's end in the line's reading direction, as a share of the height
/// of the text on either side of the gap, the smaller one: both single lines of one root, on the same baseline
/// direction and sharing their height. None otherwise.
std::optional<double> GapAlongLine(CPdfVariableTextBlock* first, CPdfVariableTextBlock* second)
{
    if (!first || !second)
        return std::nullopt;
    const auto lines = [](const CPdfVariableTextBlock& block) {
        size_t count = 0;
        for (size_t k = 0; k < block.ParagraphCount(); ++k)
            count += std::max<size_t>(block.Paragraph(k).Lines().Size(), 1);
        return count;
    };
    const std::optional<CPdfMatrix> toFirst = SpaceOfFirst(*first, *second);
    if (!toFirst || lines(*first) > 1 || lines(*second) > 1)
        return std::nullopt;
    const auto [bottomLeft, bottomRight, topLeft] = CornersIn(*second, *toFirst);
    const CPdfRect box = first->BoundingBox();
    const double tolerance = 1e-6 * std::max(1.0, std::abs(bottomLeft.y));
    if (std::abs(bottomLeft.y - bottomRight.y) > tolerance || bottomRight.x < bottomLeft.x)
        return std::nullopt;
    if (bottomLeft.y > box.top || box.bottom > topLeft.y || !(box.top > box.bottom))
        return std::nullopt;
    // The line's reading direction: that of the text before the gap (its paragraph's, else its first strong
    // character's), else of the text after it, as a number inside a right-to-left line has none of its own.
    const auto direction = [](const CPdfVariableTextBlock& block) -> std::optional<bool> {
        if (block.ParagraphCount() == 0)
            return std::nullopt;
        const CPdfVariableParagraph& paragraph = block.Paragraph(0);
        const std::optional<bool> strong = PdfStartsRightToLeft(paragraph.Text());
        return strong && paragraph.BaseDirection() ? paragraph.BaseDirection() : strong;
    };
    const bool isRightToLeft = direction(*first).value_or(
        direction(*second).value_or(first->ParagraphCount() > 0 && first->Paragraph(0).IsRightToLeft()));
    // Measured in that direction: a right-to-left line goes on at the previous one's left end.
    const double gap = isRightToLeft ? box.left - bottomRight.x : bottomLeft.x - box.right;
    // The box spans the line's leading as well, which the text's own height leaves out.
    const std::optional<double> before = TextHeightAt(*first, first->ContentLength(), true, {});
    const std::optional<double> after = TextHeightAt(*second, 0, false, *toFirst);
    const double height =
        before && after ? std::min(*before, *after) : before.value_or(after.value_or(box.top - box.bottom));
    return gap / height;
}

/// Whether the next block's text goes on the line of the previous one, beginning at its right end or a word gap on,
/// nearer than the gap at which a line's text goes on in a block of its own, as in another column or cell.
bool ContinuesLine(CPdfVariableTextBlock* first, CPdfVariableTextBlock* second)
{
    const std::optional<double> gap = GapAlongLine(first, second);
    return gap && *gap >= -kPdfWordGap && *gap <= kColumnGap;
}

/// Whether the next block's text stands on the line of the previous one a word gap after its right end.
bool StandsApartOnLine(CPdfVariableTextBlock& first, CPdfVariableTextBlock& second)
{
    const std::optional<double> gap = GapAlongLine(&first, &second);
    return gap && *gap > kPdfWordGap;
}

/// Whether the next block stands above or below the previous one, on a line of its own: the two share less than half
/// the height of the lower one, as lines set closer than their fonts' extents do.
bool StartsOwnLine(CPdfVariableTextBlock& first, CPdfVariableTextBlock& second)
{
    const std::optional<CPdfMatrix> toFirst = SpaceOfFirst(first, second);
    if (!toFirst)
        return false;
    const std::array<CPdfPoint, 3> corners = CornersIn(second, *toFirst);
    const CPdfRect box = first.BoundingBox();
    const double low = std::min({corners[0].y, corners[1].y, corners[2].y});
    const double high = std::max({corners[0].y, corners[1].y, corners[2].y});
    const double shared = std::min(high, box.top) - std::max(low, box.bottom);
    return shared < std::min(high - low, box.top - box.bottom) / 2;
}

}  // namespace

struct CPdfLogicalStructureFactory::TStructData {
    CPdfStructElement::TPtr element;
    /// The pieces of each MCID in the order of the pages: a paragraph may go on over several.
    CPdfMap<int32_t, CPdfVector<TElementPtr>> mcids;
};

CPdfLogicalStructureFactory::CPdfLogicalStructureFactory(CPdfDocument& document, bool pageOwner, bool ignoreArtifacts)
    : m_document(document), m_pageOwner(pageOwner), m_ignoreArtifacts(ignoreArtifacts)
{}

CPdfLogicalStructureFactory::~CPdfLogicalStructureFactory() = default;

TPdfError CPdfLogicalStructureFactory::AddUnstructured(TElementPtr element)
{
    return m_unstructured.Add({std::move(element), nullptr});
}

TPdfError CPdfLogicalStructureFactory::AddUnclaimed(const TElement& piece)
{
    // Each block on its own, so that the blocks are set in lines and paragraphs as untagged text is.
    const auto& extension = piece.Extension();
    for (size_t i = 0; i < extension.Blocks().size(); ++i) {
        CPdfVariableTextBlock* block = extension.Blocks()[i]->AsVariableTextBlock();
        if (!block)
            continue;
        const uint64_t start = extension.CoveredStart(i), length = extension.CoveredLength(i);
        if (start == 0 && length == block->ContentLength()) {
            PDF_TRY(m_unstructured.Add({nullptr, PdfRetain(block)}));
            continue;
        }
        TElementPtr part;
        PDF_TRY(TElement::Create("", part));
        PDF_TRY(part->Extension().AddBlock(*block, start, length));
        PDF_TRY(AddUnstructured(std::move(part)));
    }
    return TPdfError::None;
}

// Untagged content: each text block with text is a piece without a role, which becomes an element of its own only
// where it shares its line with another; the others are paragraphs of a run.

TPdfError CPdfLogicalStructureFactory::WalkUntagged(CPdfLayoutRoot& root)
{
    CPdfVector<CPdfLayoutElement*> stack;
    PDF_TRY(stack.Add(&root));
    while (!stack.IsEmpty()) {
        CPdfLayoutElement* element = stack.Last();
        stack.RemoveLast();
        if (CPdfFormLayout* form = element->AsFormLayout()) {
            PDF_TRY(WalkForm(*form, true));
            continue;
        }
        if (CPdfVariableTextBlock* block = element->AsVariableTextBlock()) {
            if (block->ContentLength() > 0)
                PDF_TRY(m_unstructured.Add({nullptr, PdfRetain(block)}));
            continue;
        }
        for (size_t i = element->ChildrenCount(); i-- > 0;)
            PDF_TRY(stack.Add(element->Child(i)));
    }
    return TPdfError::None;
}

// Tagged content: the content elements in order, the layout elements alongside them.

class CPdfLogicalStructureFactory::CTaggedWalk {
public:
    CTaggedWalk(CPdfLogicalStructureFactory& factory, CPdfLayoutRoot& root, CPdfLogicalStructureV2& reader,
                const CPdfStructParents& parents)
        : m_factory(factory), m_root(root), m_reader(reader), m_parents(parents)
    {}

    TPdfError Run()
    {
        PDF_TRY(ListInPreOrder());
        size_t next = 0;
        for (CPdfContentStreamElement* element = m_root.First(); element; element = element->Next()) {
            for (; next < m_order.Size() && m_order[next]->First() == element; ++next)
                PDF_TRY(Enter(*m_order[next]));
            PDF_TRY(Process(*element));
            while (!m_open.IsEmpty() && m_open.Last()->Last() == element)
                PDF_TRY(Leave());
            if (element == m_root.Last())
                break;
        }
        while (!m_open.IsEmpty())
            PDF_TRY(Leave());
        return Close(true);
    }

private:
    TPdfError ListInPreOrder()
    {
        CPdfVector<CPdfLayoutElement*> stack;
        PDF_TRY(stack.Add(&m_root));
        while (!stack.IsEmpty()) {
            CPdfLayoutElement* element = stack.Last();
            stack.RemoveLast();
            if (element != &m_root && element->First())
                PDF_TRY(m_order.Add(element));
            if (element->AsVariableTextBlock())
                continue;
            for (size_t i = element->ChildrenCount(); i-- > 0;)
                PDF_TRY(stack.Add(element->Child(i)));
        }
        return TPdfError::None;
    }

    TPdfError Enter(CPdfLayoutElement& element)
    {
        PDF_TRY(m_open.Add(&element));
        if (CPdfFormLayout* form = element.AsFormLayout())
            return m_factory.WalkForm(*form, false);
        if (CPdfVariableTextBlock* block = element.AsVariableTextBlock()) {
            // A marked sequence that goes on to a line of its own, as a paragraph's next line in a block of its own,
            // or a word gap further along the line, goes on in a piece of its own, which ends the line before it or
            // is parted from it by a space.
            if (m_current && m_depth > 0 && !m_current->Extension().Blocks().empty()) {
                CPdfVariableTextBlock* last = m_current->Extension().Blocks().back()->AsVariableTextBlock();
                if (last && last != block && (StartsOwnLine(*last, *block) || StandsApartOnLine(*last, *block)))
                    PDF_TRY(SplitPiece());
            }
            m_block = block;
            m_cut = 0;
        }
        return TPdfError::None;
    }

    /// Attaches the current piece and opens the next one of the same marked sequence, a grouping without a role of
    /// its own: it goes on where the one before ends, unless that ends its line.
    TPdfError SplitPiece()
    {
        CPdfStructElement::TPtr owner = m_structElement;
        const int32_t mcid = m_mcid;
        const bool isArtifact = m_isArtifact;
        PDF_TRY(Close(true));
        PDF_TRY(TElement::Create("", m_current));
        m_structElement = std::move(owner);
        m_mcid = mcid;
        m_isArtifact = isArtifact;
        return TPdfError::None;
    }

    TPdfError Leave()
    {
        CPdfLayoutElement* element = m_open.Last();
        m_open.RemoveLast();
        if (element != m_block)
            return TPdfError::None;
        PDF_TRY(Cut(m_block->ContentLength()));
        m_block = nullptr;
        return TPdfError::None;
    }

    /// The text of the current block from the last cut to the position joins the current piece. A break between
    /// paragraphs at the cut belongs to neither piece: the structure puts its own line feed there, after the piece
    /// that it ends.
    TPdfError Cut(size_t position)
    {
        if (!m_block || position <= m_cut)
            return TPdfError::None;
        size_t end = position;
        size_t next = position;
        size_t k = 0;
        size_t inParagraph = 0;
        if (Succeeded(m_block->LocateOffset(position, k, &inParagraph))) {
            if (inParagraph == 0 && k > 0)
                --end;
            else if (k + 1 < m_block->ParagraphCount() && inParagraph == m_block->Paragraph(k).ContentLength())
                next = m_block->ParagraphStart(k + 1);
        }
        if (end > m_cut) {
            // The text that the elements showed, where the block reads it: a line put in reading order holds the
            // strings of a sequence elsewhere than their order in the content tells, and maybe apart.
            CPdfVector<std::pair<size_t, size_t>> ranges;
            PDF_TRY(m_block->ReadRangesOfShown(m_cut, end, ranges));
            for (const auto& [start, length] : ranges)
                PDF_TRY(Cover(start, length));
            if (m_current && !ranges.IsEmpty())
                m_current->Extension().m_endsLine =
                    (end < position || next > position) && ranges.Last().first + ranges.Last().second == end;
        }
        m_cut = next;
        return TPdfError::None;
    }

    /// The current piece goes on over the range of the current block: where the piece ends in it, else from the
    /// block's start; any other range goes on in a piece of its own.
    TPdfError Cover(size_t start, size_t length)
    {
        if (!m_current)
            PDF_TRY(TElement::Create("", m_current));
        const auto& blocks = m_current->Extension().Blocks();
        if (!blocks.empty() && blocks.back() == m_block) {
            const auto& extension = m_current->Extension();
            const size_t last = blocks.size() - 1;
            if (extension.CoveredStart(last) + extension.CoveredLength(last) == start) {
                m_current->Extension().ExtendLastBlock(length);  // The piece goes on in the same block.
                return TPdfError::None;
            }
            PDF_TRY(SplitPiece());
        } else if (!blocks.empty() && start > 0) {
            PDF_TRY(SplitPiece());
        }
        return m_current->Extension().AddBlock(*m_block, start, length);
    }

    TPdfError Flush(const CPdfContentStreamElement& element)
    {
        return m_block ? Cut(m_block->OffsetOfElement(element)) : TPdfError::None;
    }

    /// Ends the current piece: attached to its structure element, and listed as unstructured when nothing claims
    /// it or when a claimed piece must survive an element that does not place it. Leaving artifacts out leaves out
    /// what the content marks as one; text that no element claims is still the page's, as it is on a page whose
    /// structure claims none of its text.
    TPdfError Close(bool attach)
    {
        TElementPtr piece = std::move(m_current);
        const CPdfStructElement::TPtr owner = std::move(m_structElement);
        const bool isArtifact = std::exchange(m_isArtifact, false);
        if (!piece || piece->Extension().Blocks().empty())
            return TPdfError::None;
        if (attach && owner) {
            PDF_TRY(m_factory.Attach(owner->id, *piece, m_mcid));
            return m_factory.AddUnstructured(std::move(piece));
        }
        return isArtifact && m_factory.m_ignoreArtifacts ? TPdfError::None : m_factory.AddUnclaimed(*piece);
    }

    TPdfError Open(const CPdfContentStreamElement& element)
    {
        m_mcid = -1;
        if (element.Type() == TType::BDC) {
            int32_t mcid = -1;
            const TPdfError error = ReadMcid(element, m_root, mcid);
            if (IsFatal(error))
                return error;
            if (Succeeded(error)) {
                if (mcid < 0 || size_t(mcid) >= m_parents.Elements().size())
                    return TPdfError::None;
                CPdfStructElement::TPtr owner;
                const TPdfError found = m_reader.GetStructElement(m_parents.Elements()[mcid], owner);
                if (IsFatal(found))
                    return found;
                if (Failed(found))
                    return TPdfError::None;
                CPdfAsciiStringBuffer role;
                PDF_TRY(m_reader.MapRole(owner->Type(), role));
                PDF_TRY(TElement::Create(role, m_current));
                m_structElement = std::move(owner);
                m_mcid = mcid;
                m_depth = 1;
                return TPdfError::None;
            }
        }
        if (IsArtifactTag(element)) {
            m_depth = 1;
            m_isArtifact = true;
            return TElement::Create("", m_current);
        }
        return TPdfError::None;
    }

    TPdfError Process(const CPdfContentStreamElement& element)
    {
        const TType type = element.Type();
        if (type == TType::BDC || type == TType::BMC) {
            if (m_depth > 0) {
                ++m_depth;  // Nested sequences belong to the outer one.
                return TPdfError::None;
            }
            PDF_TRY(Flush(element));
            PDF_TRY(Close(false));
            return Open(element);
        }
        if (type == TType::EMC && m_depth > 0 && --m_depth == 0) {
            PDF_TRY(Flush(element));
            return Close(true);
        }
        return TPdfError::None;
    }

    CPdfLogicalStructureFactory& m_factory;
    CPdfLayoutRoot& m_root;
    CPdfLogicalStructureV2& m_reader;
    const CPdfStructParents& m_parents;
    CPdfVector<CPdfLayoutElement*> m_order;
    CPdfVector<CPdfLayoutElement*> m_open;
    CPdfVariableTextBlock* m_block = nullptr;
    size_t m_cut = 0;
    TElementPtr m_current;
    CPdfStructElement::TPtr m_structElement;
    int32_t m_mcid = -1;
    int m_depth = 0;
    bool m_isArtifact = false;  ///< The current piece is a sequence marked as an artifact.
};

TPdfError CPdfLogicalStructureFactory::WalkForm(CPdfFormLayout& form, bool isUntagged)
{
    if (m_formsLeft == 0)
        return TPdfError::None;
    --m_formsLeft;
    const CPdfNestingScope nesting(m_nesting, form.FormId());
    if (nesting.IsRefused())
        return TPdfError::None;  // A form that paints itself, or one nested too deeply, adds nothing.
    CPdfAutoReleasePtr<CPdfFormContentLayout> content;
    if (const TPdfError error = CPdfFormContentLayout::Load(m_document, form.FormId(), nullptr, content); Failed(error))
        return IsFatal(error) ? error : TPdfError::None;
    PDF_TRY(m_layoutRoots.Add(PdfRetain<CPdfLayoutRoot>(content.Ptr())));
    PDF_TRY(m_forms.SetEx(content.Ptr(), PdfRetain(&form)));

    CPdfLogicalStructureV2* reader = m_document.Part<CPdfLogicalStructureV2>();
    CPdfStructParents::TPtr parents;
    if (!isUntagged && reader && form.StructParents()) {
        const TPdfError error = reader->GetStructParents(*form.StructParents(), parents);
        if (IsFatal(error))
            return error;
    }
    if (!parents)
        return WalkUntagged(*content);
    CTaggedWalk walk(*this, *content, *reader, *parents);
    return walk.Run();
}

TPdfError CPdfLogicalStructureFactory::AddPage(CPdfPage& page, CPdfPageLayout& layout)
{
    if (&page.Document() != &m_document)
        return TPdfError::InvalidArgument;
    m_nesting = {};
    m_formsLeft = kMaxFormsPerPage;
    if (m_pageOwner)
        PDF_TRY(m_pages.Add(PdfRetain(&page)));
    PDF_TRY(m_layoutRoots.Add(PdfRetain<CPdfLayoutRoot>(&layout)));
    CPdfLogicalStructureV2* reader = m_document.Part<CPdfLogicalStructureV2>();
    const std::optional<int32_t> key = page.StructParents();
    if (!key || !reader)
        return WalkUntagged(layout);
    CPdfStructParents::TPtr parents;
    const TPdfError error = reader->GetStructParents(*key, parents);
    if (IsFatal(error))
        return error;
    if (Failed(error))
        return WalkUntagged(layout);
    CTaggedWalk walk(*this, layout, *reader, *parents);
    return walk.Run();
}

/// Registers the element and its ancestors up to the tree's root, then the piece under its MCID. A loop among the
/// parents ends where it meets an element registered already.
TPdfError CPdfLogicalStructureFactory::Attach(CPdfObjectIdentifier id, TElement& element, int32_t mcid)
{
    CPdfLogicalStructureV2& reader = *m_document.Part<CPdfLogicalStructureV2>();
    CPdfObjectIdentifier root;
    PDF_TRY(reader.GetRootIdentifier(root));
    TStructData* data = nullptr;
    for (CPdfObjectIdentifier at = id; at != CPdfObjectIdentifier() && at != root;) {
        CPdfStructElement::TPtr structElement;
        PDF_TRY(reader.GetStructElement(at, structElement));
        TStructData* entry = m_structData.Find(at);
        const bool isKnown = entry != nullptr;
        if (!entry) {
            PDF_TRY(m_structData.FindOrAdd(at, entry));
            entry->element = structElement;
        }
        if (!data)
            data = entry;
        if (isKnown)
            break;
        at = structElement->parent;
    }
    if (!data)
        return TPdfError::None;
    CPdfVector<TElementPtr>* pieces = nullptr;
    PDF_TRY(data->mcids.FindOrAdd(mcid, pieces));
    return pieces->Add(PdfRetain(&element));
}

TPdfError CPdfLogicalStructureFactory::BuildElement(TElement& parent, CPdfObjectIdentifier id, int depth)
{
    const TStructData* data = m_structData.Find(id);
    if (!data || depth > kMaxStructureDepth || m_built.Contains(id))
        return TPdfError::None;
    PDF_TRY(m_built.SetEx(id, true));
    CPdfAsciiStringBuffer role;
    PDF_TRY(m_document.Part<CPdfLogicalStructureV2>()->MapRole(data->element->Type(), role));
    TElement* made = nullptr;
    PDF_TRY(parent.InsertElement(parent.ChildCount(), role, made));
    for (const CPdfObjectPtr& kid : data->element->Kids()) {
        if (!kid)
            continue;
        if (CPdfObjectIdentifier child; Succeeded(kid->GetValueEx(child))) {
            PDF_TRY(BuildElement(*made, child, depth + 1));
            continue;
        }
        int32_t mcid = 0;
        if (Failed(kid->GetValueEx(mcid)))
            continue;
        const CPdfVector<TElementPtr>* pieces = data->mcids.Find(mcid);
        if (!pieces)
            continue;
        // Where the element first names the MCID, in whichever form, come all of its pieces.
        for (const TElementPtr& piece : *pieces) {
            if (m_placed.Contains(piece.Ptr()))
                continue;
            PDF_TRY(made->InsertChild(made->ChildCount(), *piece));
            PDF_TRY(m_placed.SetEx(piece.Ptr(), true));
        }
    }
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFactory::OpenParagraph(TElement& piece)
{
    TElement& root = *piece.Parent();
    size_t position = 0;
    PDF_TRY(root.IndexOf(piece, position));
    TElement* paragraph = nullptr;
    PDF_TRY(root.InsertElement(position, "P", paragraph));
    PDF_TRY(paragraph->InsertChild(0, piece));
    piece.Extension().m_isOwnParagraph = false;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFactory::MakePiece(TUnstructured& entry)
{
    if (entry.element)
        return TPdfError::None;
    TElementPtr piece;
    PDF_TRY(TElement::Create("", piece));
    PDF_TRY(piece->Extension().AddBlock(*entry.block, 0, entry.block->ContentLength()));
    entry.element = std::move(piece);
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFactory::AppendToRun(TElement& root, CPdfVariableTextBlock& block, TElement*& run)
{
    if (!run || run->Extension().Blocks().size() >= kMaxRunBlocks) {
        TElementPtr made;
        PDF_TRY(TElement::Create("", made));
        made->Extension().m_isOwnParagraph = true;
        made->Extension().m_isParagraphRun = true;
        PDF_TRY(root.InsertChild(root.ChildCount(), *made));
        run = made;
    }
    return run->Extension().AddBlock(block, 0, block.ContentLength());
}

TPdfError CPdfLogicalStructureFactory::AppendUnstructured(TElement& root)
{
    const auto isPlaced = [&](const TUnstructured& entry) {
        return entry.element && m_placed.Contains(entry.element.Ptr());
    };
    const auto blockOf = [](const TUnstructured& entry) -> CPdfVariableTextBlock* {
        if (entry.block)
            return entry.block;
        const std::span<const CPdfLayoutElementPtr> blocks = entry.element->Extension().Blocks();
        return blocks.size() == 1 ? blocks[0]->AsVariableTextBlock() : nullptr;
    };
    TElement* previous = nullptr;
    TElement* run = nullptr;  // The run of paragraphs at the root's end
    bool continues = false;   // Whether the entry goes on the line of the one before it
    for (size_t i = 0; i < m_unstructured.Size(); ++i) {
        TUnstructured& entry = m_unstructured[i];
        if (isPlaced(entry))
            continue;
        size_t next = i + 1;
        while (next < m_unstructured.Size() && isPlaced(m_unstructured[next]))
            ++next;
        const bool isContinued =
            next < m_unstructured.Size() && ContinuesLine(blockOf(entry), blockOf(m_unstructured[next]));
        if (continues) {
            PDF_TRY(MakePiece(entry));
            if (previous->Extension().IsOwnParagraph())
                PDF_TRY(OpenParagraph(*previous));
            TElement& paragraph = *previous->Parent();
            PDF_TRY(paragraph.InsertChild(paragraph.ChildCount(), *entry.element));
            run = nullptr;
        } else if (entry.block && !isContinued) {
            // An untagged block alone on its line is a paragraph of a run.
            PDF_TRY(AppendToRun(root, *entry.block, run));
        } else {
            // A piece alone on its line is its paragraph, until another goes on after it.
            PDF_TRY(MakePiece(entry));
            PDF_TRY(root.InsertChild(root.ChildCount(), *entry.element));
            entry.element->Extension().m_isOwnParagraph = true;
            run = nullptr;
        }
        previous = entry.element;
        continues = isContinued;
    }
    return TPdfError::None;
}

namespace {

bool IsSpaceAt(const CPdfVariableTextBlock& block, uint64_t offset)
{
    CPdfStringBuffer text;
    if (Failed(block.GetText(offset, 1, text)) || text.View().empty())
        return false;
    const char16_t c = text.View()[0];
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\xA0' || (c >= u'\x2000' && c <= u'\x200B') ||
           c == u'\x3000';
}

bool EndsWithSpace(const CPdfLogicalStructureFragment::ElementExtension& extension)
{
    const size_t last = extension.Blocks().size() - 1;
    const CPdfVariableTextBlock* block = extension.Blocks()[last]->AsVariableTextBlock();
    const uint64_t length = extension.CoveredLength(last);
    return !block || length == 0 || IsSpaceAt(*block, extension.CoveredStart(last) + length - 1);
}

bool BeginsWithSpace(const CPdfLogicalStructureFragment::ElementExtension& extension)
{
    const CPdfVariableTextBlock* block = extension.Blocks().front()->AsVariableTextBlock();
    return !block || extension.CoveredLength(0) == 0 || IsSpaceAt(*block, extension.CoveredStart(0));
}

/// Whether the next piece's text goes on the line where the previous one's ends, after it in its block or along the
/// line, touching it or a word gap on, rather than behind it or on another line.
bool GoesOnAfter(const CPdfLogicalStructureFragment::ElementExtension& previous,
                 const CPdfLogicalStructureFragment::ElementExtension& next)
{
    const size_t last = previous.Blocks().size() - 1;
    CPdfVariableTextBlock* end = previous.Blocks()[last]->AsVariableTextBlock();
    CPdfVariableTextBlock* start = next.Blocks().front()->AsVariableTextBlock();
    if (end == start) {
        const size_t ends = previous.CoveredStart(last) + previous.CoveredLength(last);
        const size_t begins = next.CoveredStart(0);
        size_t endLine = 0;
        size_t beginLine = 0;
        return begins >= ends && Succeeded(end->GetLineNumber(ends, true, endLine)) &&
               Succeeded(start->GetLineNumber(begins, false, beginLine)) && endLine == beginLine;
    }
    const std::optional<double> gap = GapAlongLine(end, start);
    return gap && *gap >= -kPdfWordGap;
}

}  // namespace

// Elements whose roles run their text together still end a line where the next text is shown on another one, as in
// a paragraph of spans or a link at a line's end, and are parted by a space where the next stands a word gap on.
void CPdfLogicalStructureFactory::EndLinesBetweenBlocks(TElement& root)
{
    using TExtension = CPdfLogicalStructureFragment::ElementExtension;
    TExtension* previous = nullptr;
    for (CPdfDOMNode<TExtension>* node = &root; node; node = node->Next()) {
        TElement* element = node->AsElement();
        if (!element || element->ChildCount() > 0 || element->Extension().Blocks().empty())
            continue;
        TExtension& extension = element->Extension();
        CPdfVariableTextBlock* first = extension.Blocks().front()->AsVariableTextBlock();
        CPdfVariableTextBlock* last = previous ? previous->Blocks().back()->AsVariableTextBlock() : nullptr;
        if (first && last && !previous->IsParagraphRun()) {
            if (first != last && StartsOwnLine(*last, *first))
                previous->m_endsLine = true;
            else if (first != last && StandsApartOnLine(*last, *first) && !EndsWithSpace(*previous) &&
                     !BeginsWithSpace(extension))
                previous->m_spaceAfter = true;
            previous->m_continuesLine = GoesOnAfter(*previous, extension);
        }
        previous = &extension;
    }
}

TPdfError CPdfLogicalStructureFactory::CreateFragment(CPdfLogicalStructureFragmentPtr& fragment)
{
    CPdfLogicalStructureFragmentPtr made;
    PDF_TRY(PdfCreate(made));
    PDF_TRY(TElement::Create("", made->m_root));
    m_placed = {};
    m_built = {};
    CPdfVector<CPdfObjectIdentifier> kids;
    if (CPdfLogicalStructureV2* reader = m_document.Part<CPdfLogicalStructureV2>(); reader && !m_structData.IsEmpty())
        PDF_TRY(reader->GetRootKids(kids));
    for (const CPdfObjectIdentifier& kid : kids)
        PDF_TRY(BuildElement(*made->m_root, kid, 0));
    PDF_TRY(AppendUnstructured(*made->m_root));
    EndLinesBetweenBlocks(*made->m_root);

    PDF_TRY(made->m_root->Extension().SetFragment(*made));
    for (size_t i = 0; i < m_layoutRoots.Size(); ++i) {
        if (const TPdfError error = m_layoutRoots[i]->AddObserver(*made); Failed(error)) {
            while (i-- > 0)
                m_layoutRoots[i]->RemoveObserver(*made);
            return error;
        }
    }
    made->m_layoutRoots = std::move(m_layoutRoots);
    made->m_forms = std::move(m_forms);
    made->m_pages = std::move(m_pages);
    fragment = std::move(made);

    m_layoutRoots = {};
    m_forms = {};
    m_pages = {};
    m_unstructured = {};
    m_structData = {};
    m_placed = {};
    m_built = {};
    return TPdfError::None;
}
