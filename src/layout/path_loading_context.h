#pragma once

#include "layout/layout_loader.h"
#include "layout/path_layout.h"

class CPdfPathLayout::LoadingContext final : public CPdfLayoutLoader::Context {
public:
    explicit LoadingContext(CPdfLayoutLoader& loader) : Context(loader) {}

    /// Unexpected for an operator that cannot stand inside a path, InvalidArgument for coordinates that are no
    /// numbers.
    TPdfError ProcessElement(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state,
                             bool& done) override;

private:
    /// Moves the "cm" operators among the path's construction in front of it, where they keep their effect on the
    /// path and on what follows.
    void HoistMatrices(CPdfLayoutBlock& parent);

    CPdfAutoReleasePtr<CPdfPathLayout> m_path;
    bool m_hasMatrix = false;
};
