#pragma once

#include "layout/layout_loader.h"

/// Content outside paths and text objects: the outermost context of a load, and one for each "q" ... "Q" group. It
/// starts paths and text objects, makes the blocks of one element ("Do", inline images, "sh"), and lets every other
/// operator change the state.
class CPdfLayoutLoader::PageDescriptionContext final : public CPdfLayoutLoader::Context {
public:
    /// `state` is what the group's "Q" restores.
    static TPdfError Create(CPdfLayoutLoader& loader, const CPdfLayoutGraphicsState& state,
                            CPdfAutoReleasePtr<PageDescriptionContext>& context);

    explicit PageDescriptionContext(CPdfLayoutLoader& loader) : Context(loader) {}

    TPdfError ProcessElement(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state,
                             bool& done) override;
    /// A group that the content does not end ends there, as its "Q" would.
    TPdfError EndContent(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state) override;

private:
    /// An image or form block for a "Do"; nothing for PostScript. Unexpected for a name that the resources lack.
    TPdfError ProcessXObject(CPdfLayoutRoot& root, CPdfContentStreamElement& element);

    template <typename TBlock>
    TPdfError AddSingle(CPdfAutoReleasePtr<TBlock> block, CPdfContentStreamElement& element);

    CPdfLayoutGraphicsState m_saved;
};
