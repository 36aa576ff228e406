#pragma once

#include "core/objects/object_identifier.h"

#include <array>
#include <cstddef>

class CPdfGraphics;
class CPdfResourceCache;

/// The forms, patterns, masks and Type 3 glyphs that are now being drawn, and what is left of the page's budgets for
/// work. One record serves a page's CPdfGraphics and every offscreen and cell context under it.
struct TPdfDrawingRecord {
    static constexpr size_t kMaxOpenObjects = 64;

    std::array<CPdfObjectIdentifier, kMaxOpenObjects> openObjects;
    size_t openCount = 0;

    /// Objects that each draw the next several times take time exponential in their number. So an object inside
    /// another costs the square of its depth, which leaves room for millions of them at the usual depths.
    size_t nestingBudget = size_t(1) << 24;

    /// The pixels of the pattern cells that are being painted, which nested cells must leave to them.
    size_t paintingCellPixels = 0;

    /// The dashes that strokes may still draw. Ten times what one path may have leaves room for any real page.
    double dashesLeft = 10'000'000;

    /// Glyph procedures in execution; count them with a CPdfNestingGuard.
    int glyphDepth = 0;

    /// The cache of the outermost executor, which the executors under it share.
    CPdfResourceCache* resourceCache = nullptr;
};

/// Keeps an object in the drawing record to the end of the scope. Scopes end in the reverse order of their start.
class [[nodiscard]] CPdfNestingScope {
public:
    /// A null identifier counts towards the depth only.
    CPdfNestingScope(CPdfGraphics& graphics, CPdfObjectIdentifier id);
    CPdfNestingScope(TPdfDrawingRecord& record, CPdfObjectIdentifier id);
    CPdfNestingScope(const CPdfNestingScope&) = delete;
    CPdfNestingScope& operator=(const CPdfNestingScope&) = delete;
    ~CPdfNestingScope();

    /// The object is being drawn already, is nested too deeply, or exceeds the nesting budget: skip it.
    bool IsRefused() const { return m_isRefused; }

private:
    TPdfDrawingRecord& m_record;
    bool m_isRefused;
};
