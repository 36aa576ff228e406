#pragma once

#include "layout/layout_loader.h"
#include "layout/path_layout.h"

class CPdfPathLayout::LoadingContext final : public CPdfLayoutLoader::Context {
public:
    explicit LoadingContext(CPdfLayoutLoader& loader) : Context(loader) {}

    /// Whether the "m" or "re" has the coordinates that begin a path.
    static bool BeginsPath(const CPdfContentStreamElement& element);

    /// Unexpected for a group or text object that begins or ends inside a path, InvalidArgument for coordinates that
    /// are no numbers. Another operator that cannot stand inside a path leaves the path as it stands up to its
    /// painting: readers keep the path open across it, so no block may begin there.
    TPdfError ProcessElement(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state,
                             bool& done) override;

private:
    /// Moves the "cm" operators among the path's construction in front of it, where they keep their effect on the
    /// path and on what follows.
    void HoistMatrices(CPdfLayoutBlock& parent);

    /// An element after an operator that has no place in the path, up to the painting.
    TPdfError PassOver(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state,
                       bool& done);

    CPdfAutoReleasePtr<CPdfPathLayout> m_path;
    bool m_hasMatrix = false;
    bool m_isFailed = false;
};
