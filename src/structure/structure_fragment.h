#pragma once

// The text of edited pages as a tree of structure elements over their layout. Each leaf element covers a stretch of
// one or more text blocks: from `start` in its first block to `tail` characters into its last. The text is never
// copied: it is read from the blocks, which tell the elements of every edit. Taken in document order, the leaves give
// one numbering of the pages' characters, the content offsets, with a line feed after a leaf that a paragraph-level
// element ("P", "H", "Table", "TR", "TD") follows.
//
// A fragment belongs to one thread at a time, the thread that edits the layout; it takes no locks of its own.

#include "core/containers/map.h"
#include "core/containers/vector.h"
#include "core/geometry.h"
#include "core/strings/string_buffer.h"
#include "layout/layout_root.h"
#include "layout/load_page_layout_task.h"
#include "layout/variable_text_block.h"
#include "layout/xobject_layout.h"
#include "raster/nesting.h"
#include "richtext/dom.h"
#include "richtext/rich_text.h"

class CPdfFormLayout;
class CPdfPageLayout;
class CPdfLogicalStructureFactory;

class CPdfLogicalStructureFragment final : public CPdfRefObjectBase, public CPdfLayoutRoot::IObserver {
public:
    class ElementExtension;
    using TElement = CPdfDOMElement<ElementExtension>;
    using TElementPtr = CPdfAutoReleasePtr<TElement>;
    using Factory = CPdfLogicalStructureFactory;

    /// One occurrence that FindAll found, in content offsets.
    struct Range {
        uint64_t offset = 0;
        uint64_t length = 0;
        bool operator==(const Range&) const = default;
    };

    /// What an element covers and how it follows the edits of its blocks. An element hears only of the blocks that
    /// it covers, so that an edit costs the same however many blocks the page holds.
    class ElementExtension final : public CPdfVariableTextBlock::IDataLengthObserver {
    public:
        explicit ElementExtension(TElement& owner) : m_owner(owner) {}
        ~ElementExtension();
        ElementExtension(const ElementExtension&) = delete;
        ElementExtension& operator=(const ElementExtension&) = delete;

        /// Covers `length` characters of the block from `start` when it is the first block, from its beginning
        /// otherwise. InvalidArgument for a block outside a tree, NoMemory when a registration cannot be made.
        TPdfError AddBlock(CPdfVariableTextBlock& block, uint64_t start, uint64_t length);

        /// The element goes on over `count` more characters of its last block.
        void ExtendLastBlock(uint64_t count) { m_tail += count; }

        std::span<const CPdfLayoutElementPtr> Blocks() const
        {
            if (m_block)
                return {&m_block, 1};
            return m_rare ? std::span<const CPdfLayoutElementPtr>(m_rare->blocks)
                          : std::span<const CPdfLayoutElementPtr>();
        }
        uint64_t Start() const { return m_start; }

        /// The characters that the element covers in its block `index`: where they begin, and how many.
        uint64_t CoveredStart(size_t index) const { return index == 0 ? m_start : 0; }
        uint64_t CoveredLength(size_t index) const;

        /// The covered characters, and one more when a paragraph-level element follows; 0 with children.
        uint64_t ContentLength() const;
        bool IsFollowedBySeparator() const;
        /// Whether that separator is a line feed; otherwise it is the space between words that stand apart on one
        /// line with nothing between them.
        bool IsFollowedByLineFeed() const;

        /// Whether the element is a piece that stands for the paragraph ("P") around it too, as a line of untagged
        /// text alone does: its level is the paragraph's, and as rich text it is that paragraph with the piece in it.
        /// A page of many short lines so holds one element for each rather than two.
        bool IsOwnParagraph() const { return m_isOwnParagraph; }

        /// Whether each of the element's blocks is untagged text that is a paragraph of its own, covered whole, as if
        /// each were a piece that stands for its paragraph: a page of many positioned strings so holds one element
        /// for a run of them rather than one for each. Such an element is a leaf for each of its blocks.
        bool IsParagraphRun() const { return m_isParagraphRun; }

        /// Whether the element's text ends where its block ends a paragraph, whose break belongs to no element: the
        /// text after it starts a line of its own, whatever its role.
        bool EndsLine() const { return m_endsLine; }

        void OnDataInserted(CPdfVariableTextBlock& block, size_t offset, size_t count) override;
        void OnDataRemoved(CPdfVariableTextBlock& block, size_t offset, size_t count) override;
        /// The block is no longer covered; an element left without blocks leaves the tree, with the ancestors that
        /// held nothing else.
        void OnBlockRemoved(CPdfLayoutRoot& root, CPdfVariableTextBlock& block) override;

    private:
        friend class CPdfLogicalStructureFragment;
        friend class CPdfLogicalStructureFactory;

        /// What few elements hold: the blocks of one that covers more than one, and the root's fragment.
        struct TRare {
            CPdfVector<CPdfLayoutElementPtr> blocks;
            CPdfLogicalStructureFragment* fragment = nullptr;
        };

        TPdfError AppendBlock(CPdfVariableTextBlock& block);
        void RemoveBlock(size_t index);
        TPdfError SetFragment(CPdfLogicalStructureFragment& fragment);
        void InvalidateFragment() const;

        TElement& m_owner;
        uint64_t m_start = 0;
        uint64_t m_tail = 0;
        /// The one block, held in place as nearly every element covers just one; null once the blocks are in m_rare.
        CPdfLayoutElementPtr m_block;
        std::unique_ptr<TRare> m_rare;
        bool m_isOwnParagraph = false;
        bool m_isParagraphRun = false;
        bool m_endsLine = false;
        bool m_spaceAfter = false;     ///< The next text stands a word gap on along the line.
        bool m_continuesLine = false;  ///< The next text goes on after this one's end, in its block or on its line.
    };

    CPdfLogicalStructureFragment() = default;

    TElement& Root() const { return *m_root; }

    // Text

    uint64_t ContentLength() const;

    /// Appends `count` characters from `start`, and with `starts` the unit of `text` at which each begins: a
    /// ligature of loaded text counts once, as a surrogate pair does. InvalidArgument beyond the text, with what was
    /// found appended.
    TPdfError ExtractText(uint64_t start, uint64_t count, CPdfStringBuffer& text,
                          CPdfVector<size_t>* starts = nullptr) const;

    /// The range as the smallest subtree of elements, named by their roles, that holds it, with the text of each
    /// leaf as its text node; separators give no text. An empty range is an empty body, of a fragment without text
    /// too. InvalidArgument beyond the text, NotImplemented for an element that covers something other than text.
    TPdfError ExtractText(uint64_t start, uint64_t count, CPdfRichTextElementPtr& result) const;

    // Navigation, in the space of the page layout. Offsets beyond the text are InvalidArgument.

    /// The offset under the point; NotFound when the point touches no text, unless approximately, when the nearest
    /// text answers (the later one of two at the same distance). 0 without text.
    TPdfError GetContentOffset(CPdfPageLayout& layout, CPdfPoint point, bool approximately, uint64_t& offset) const;
    TPdfError GetCaretPosition(CPdfPageLayout& layout, uint64_t offset, bool atLineEnd, CPdfPoint& top,
                               CPdfPoint& bottom) const;
    /// The shapes of the range's characters in text order; the list is emptied first.
    TPdfError GetQuadrilaterals(CPdfPageLayout& layout, uint64_t offset, uint64_t length,
                                CPdfVector<CPdfQuadrilateral>& quadrilaterals) const;

    /// The table of the offsets at which the second and later lines begin, built once until the text changes.
    TPdfError LoadLines() const;
    TPdfError GetLinesCount(uint64_t& count) const;
    /// A line at or beyond the end of the text is the last.
    TPdfError GetLineNumber(uint64_t offset, uint64_t& line) const;
    TPdfError GetLineStart(uint64_t line, uint64_t& offset) const;
    /// Not answered: NotImplemented once the table could be built.
    TPdfError GetLineLength(uint64_t line, uint64_t& length) const;

    /// The paragraph of a text block around the offset, when the element covers all of it.
    bool GetParagraphBoundaries(uint64_t offset, uint64_t& start, uint64_t& length) const;
    /// The word around the offset as FindAll bounds whole words, also across blocks; false on a character that is
    /// in no word (white space, punctuation).
    bool GetWordBoundaries(uint64_t offset, uint64_t& start, uint64_t& length) const;

    /// Appends every occurrence, none overlapping another; across blocks and elements too. A whole word has a
    /// word break (PdfIsWordBreak) before and after it: "whale," holds the word "whale". An empty text finds nothing.
    TPdfError FindAll(std::u16string_view text, bool caseSensitive, bool wholeWord, CPdfVector<Range>& ranges) const;

    /// The offsets and the line table answer again from the tree.
    void Invalidate() const;

    // The roots it observes: a text block inserted there is covered by a "NonStruct" element at the end.

    void OnElementInserted(CPdfLayoutRoot& root, CPdfLayoutElement& element) override;
    void OnElementRemoved(CPdfLayoutRoot&, CPdfLayoutElement&) override {}

private:
    friend class CPdfLogicalStructureFactory;

    /// A leaf element, or one block of a run of paragraphs, and where its text begins; it ends where the next one
    /// begins.
    struct TLeaf {
        TElement* element = nullptr;
        uint64_t offset = 0;
        /// The element's blocks that the leaf covers: all of them, or the one of a run.
        uint32_t first = 0;
        uint32_t end = 0;

        bool IsFollowedBySeparator() const;
        /// The separator's character: a line feed, or a space within a line.
        char16_t Separator() const;
    };
    /// A place in a block: the element's block index and the offset in that block.
    struct TBlockPlace {
        const TLeaf* leaf = nullptr;
        size_t block = 0;
        uint64_t offset = 0;
    };

    ~CPdfLogicalStructureFragment() override;

    TPdfError EnsureLeaves() const;
    uint64_t LeafLength(const TLeaf& leaf) const;
    /// The leaf that holds the offset; with `atLineEnd`, the end of a leaf that no separator follows too.
    const TLeaf* LeafAt(uint64_t offset, bool atLineEnd) const;
    /// The block and offset in it of the leaf's local offset; false when the offset lies beyond its blocks.
    static bool FindBlock(const TLeaf& leaf, uint64_t local, bool atLineEnd, TBlockPlace& place);
    bool FindPlace(uint64_t offset, bool atLineEnd, TBlockPlace& place) const;

    /// Visits each covered piece of the range (leaf, block index, offset in the block, count) and each separator
    /// (with a null block). InvalidArgument when the range reaches beyond the text, after the pieces before it.
    template <typename Visit>
    TPdfError ForEachPiece(uint64_t offset, uint64_t length, Visit&& visit) const;

    /// From the space of a root of the fragment's text to the page layout's: through the forms that paint it.
    /// InvalidArgument when the chain does not end at that layout.
    TPdfError RootToPage(CPdfLayoutRoot& root, const CPdfPageLayout& layout, CPdfMatrix& matrix) const;
    /// The shapes of the block's characters on the page, appended.
    TPdfError PageTextBoxes(CPdfPageLayout& layout, CPdfVariableTextBlock& block, uint64_t offset, uint64_t count,
                            CPdfVector<CPdfQuadrilateral>& boxes) const;

    template <bool (CPdfVariableTextBlock::*Boundaries)(size_t, size_t&, size_t&) const>
    bool GetBlockBoundaries(uint64_t offset, uint64_t& start, uint64_t& length) const;

    TElementPtr m_root;
    CPdfVector<CPdfAutoReleasePtr<CPdfPage>> m_pages;
    CPdfVector<CPdfAutoReleasePtr<CPdfLayoutRoot>> m_layoutRoots;
    CPdfMap<const CPdfLayoutRoot*, CPdfAutoReleasePtr<CPdfFormLayout>> m_forms;  ///< Form content to its painter
    mutable CPdfVector<TLeaf> m_leaves;  ///< Empty until asked, and after every change.
    mutable uint64_t m_leavesEnd = 0;    ///< Where the last leaf ends
    mutable bool m_hasLeaves = false;
    mutable CPdfAutoReleasePtr<CPdfRefObject<CPdfVector<uint64_t>>> m_lines;
};

using CPdfLogicalStructureFragmentPtr = CPdfAutoReleasePtr<CPdfLogicalStructureFragment>;

/// Collects the pages of one document with their new layouts and builds their structure fragment. The text of
/// each page is cut at its marked content: a piece whose MCID names a structure element through the parent tree is
/// named by that element's role and placed under it as the structure tree orders it; other text is grouped into
/// paragraphs ("P") by its place on the page, after the structured part. With `ignoreArtifacts`, content that a tagged
/// page marks as an artifact is left out.
///
/// Used by one thread at a time. Fails only for lack of memory, cancellation, a page of another document and
/// failures of the role map; structure that cannot be read makes the page read as untagged.
class CPdfLogicalStructureFactory final : public IPdfLogicalStructureFactory {
public:
    CPdfLogicalStructureFactory(CPdfDocument& document, bool pageOwner, bool ignoreArtifacts);
    ~CPdfLogicalStructureFactory() override;

    TPdfError AddPage(CPdfPage& page, CPdfPageLayout& layout) override;

    /// The fragment of every page added since the last success, after which the factory is empty again.
    TPdfError CreateFragment(CPdfLogicalStructureFragmentPtr& fragment);

private:
    using TElement = CPdfLogicalStructureFragment::TElement;
    using TElementPtr = CPdfLogicalStructureFragment::TElementPtr;
    struct TStructData;
    class CTaggedWalk;

    TPdfError WalkUntagged(CPdfLayoutRoot& root);
    /// Loads the content of a form that the page paints and walks it; a form that paints itself, one nested too
    /// deeply and those beyond the page's budget are left out.
    TPdfError WalkForm(CPdfFormLayout& form, bool isUntagged);
    /// A piece, or with a block an untagged block covered whole, that is made an element only where it is placed.
    struct TUnstructured {
        TElementPtr element;
        CPdfVariableTextBlockPtr block;
    };

    TPdfError AddUnstructured(TElementPtr element);
    /// Lists the text of a piece that no structure element claims block by block, as untagged text is listed.
    TPdfError AddUnclaimed(const TElement& piece);
    TPdfError Attach(CPdfObjectIdentifier id, TElement& element, int32_t mcid);
    TPdfError BuildElement(TElement& parent, CPdfObjectIdentifier id, int depth);
    TPdfError AppendUnstructured(TElement& root);
    static void EndLinesBetweenBlocks(TElement& root);
    /// Puts a piece that stood for its own paragraph into a paragraph element, so that another can follow it there.
    static TPdfError OpenParagraph(TElement& piece);
    /// The element of an unstructured entry, made for a block.
    static TPdfError MakePiece(TUnstructured& entry);
    /// Appends the block to the run of paragraphs at the root's end, or to a new one.
    static TPdfError AppendToRun(TElement& root, CPdfVariableTextBlock& block, TElement*& run);

    CPdfDocument& m_document;
    const bool m_pageOwner;
    const bool m_ignoreArtifacts;
    CPdfVector<CPdfAutoReleasePtr<CPdfPage>> m_pages;
    CPdfMap<CPdfObjectIdentifier, TStructData> m_structData;
    CPdfVector<TUnstructured> m_unstructured;
    CPdfVector<CPdfAutoReleasePtr<CPdfLayoutRoot>> m_layoutRoots;
    CPdfMap<const CPdfLayoutRoot*, CPdfAutoReleasePtr<CPdfFormLayout>> m_forms;
    TPdfDrawingRecord m_nesting;  ///< Of the page being added
    size_t m_formsLeft = 0;
    // What CreateFragment places: each element once, each structure element once.
    CPdfMap<const TElement*, bool> m_placed;
    CPdfMap<CPdfObjectIdentifier, bool> m_built;
};
