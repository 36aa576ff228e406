#pragma once

#include "layout/layout_block.h"

#include <array>

class CPdfLayoutRoot;
class IPdfCancellationSignal;

/// Groups a run of content elements into blocks under a root. The loader knows no operator: it hands each element to
/// the innermost of a stack of contexts (page description, path, text object), which open and close blocks through
/// it. A block that closes is attached to the block below it; with merging, it is offered to its previous sibling.
/// A context that fails is dropped with the blocks that it opened, and the element goes to the context outside it.
/// Where the content ends, the contexts still open end as their closing operators would end them there: a group
/// without its "Q" and a text object without its "ET" are blocks like any other, and written back as they stand.
///
/// An open block covers what the block above it covers: its run is brought up to date when that block closes.
class CPdfLayoutLoader {
public:
    class Context : public CPdfRefObjectBase {
    public:
        /// Takes one element. `done` asks the loader to drop the context after it. An error other than NoMemory and
        /// Canceled hands the element to the context outside.
        virtual TPdfError ProcessElement(CPdfLayoutRoot& root, CPdfContentStreamElement& element,
                                         CPdfLayoutGraphicsState& state, bool& done) = 0;

        /// The content ended before the element that closes the context. The blocks above the one that it opened
        /// are dropped already; whatever it leaves open after this is dropped too.
        virtual TPdfError EndContent(CPdfLayoutRoot& /*root*/, CPdfLayoutGraphicsState& /*state*/)
        {
            return TPdfError::None;
        }

    protected:
        explicit Context(CPdfLayoutLoader& loader) : m_loader(loader), m_depth(loader.m_blocks.Size()) {}

        CPdfLayoutLoader& Loader() const { return m_loader; }
        /// Whether the top block is one that the context opened.
        bool HasOpenBlock() const { return m_loader.m_blocks.Size() > m_depth; }

    private:
        friend class CPdfLayoutLoader;

        CPdfLayoutLoader& m_loader;
        const size_t m_depth;  ///< Open blocks when the context was made.
    };

    class PageDescriptionContext;

    /// Loads the elements from `first` to the end of the list, which must follow what the root covers already.
    /// StackOverflow for groups nested deeper than kMaxLayoutDepth, Unexpected when the outermost context fails.
    /// With `dropTrees`, a text block that is one run of loaded text keeps no rich-text tree until something
    /// needs it (CPdfVariableTextBlock::DropLoadedTree): for a page, whose blocks are read and written far more
    /// often than edited; not for content whose owner goes on to build in the blocks' trees.
    static TPdfError Load(CPdfLayoutRoot& root, bool merge, CPdfContentStreamElement* first,
                          const IPdfCancellationSignal* signal, bool dropTrees = false);

    // What contexts do

    TPdfError PushContext(Context& context);

    /// The block is not yet anybody's child.
    TPdfError OpenBlock(CPdfLayoutBlock& block);

    /// Unexpected when only the root is open.
    TPdfError CloseBlock(bool attach) { return Close(nullptr, attach); }

    /// Ends the block at `element` first, as a "Q" ends its group.
    TPdfError CloseBlockWith(CPdfContentStreamElement& element, bool attach) { return Close(&element, attach); }

    /// The block that closing blocks are attached to.
    CPdfLayoutBlock& TopBlock() const { return *m_blocks.Last(); }

    /// Inside a "BX" ... "EX" section, where an operator that nobody knows is passed over.
    bool IsInCompatibilitySection() const { return m_compatibilityDepth > 0; }

    /// The linear part of a text matrix (CPdfVariableTextBlock::MakeLinearPart), one for all the blocks that stand
    /// under the same: a page of positioned text makes a block for each place that it shows text at. NoMemory.
    TPdfError ShareLinearPart(const CPdfMatrix& matrix, CPdfAutoReleasePtr<const CPdfRefObject<CPdfMatrix>>& part);

private:
    CPdfLayoutLoader(CPdfLayoutRoot& root, bool merge, bool dropTrees)
        : m_root(root), m_merge(merge), m_dropTrees(dropTrees)
    {}

    TPdfError Run(CPdfContentStreamElement* first, const IPdfCancellationSignal* signal);
    TPdfError Close(CPdfContentStreamElement* last, bool attach);
    TPdfError Attach(CPdfLayoutBlock& block);
    /// Reads the text blocks under `top` in their order, and drops their trees where `dropTrees`.
    static TPdfError FinishLastBlocks(CPdfLayoutElement& top, bool dropTrees);

    /// Takes the top block off the stack; the one below covers what it covered.
    CPdfLayoutBlockPtr PopBlock();

    /// Brings the top block over the element, and every block below that has no content yet.
    void Extend(CPdfContentStreamElement& element);

    CPdfLayoutRoot& m_root;
    const bool m_merge;
    const bool m_dropTrees;
    CPdfVector<CPdfLayoutBlockPtr> m_blocks;
    CPdfVector<CPdfAutoReleasePtr<Context>> m_contexts;
    size_t m_compatibilityDepth = 0;  ///< Of the sections that the elements taken in so far leave open.
    /// The linear parts made so far, by their bits.
    CPdfMap<std::array<uint64_t, 4>, CPdfAutoReleasePtr<const CPdfRefObject<CPdfMatrix>>> m_linearParts;
};
