#pragma once

// How large the images of a document are drawn, so that an optimised save keeps no more pixels than the largest
// drawing needs at the resolution it was asked for.

#include "core/containers/map.h"
#include "core/objects/object_identifier.h"

class CPdfDocument;
class IPdfCancellationSignal;

/// The largest width and the largest height, in inches, at which each image XObject is drawn by the pages' content
/// and the forms it draws. The two maxima may come from different drawings. Belongs to one thread.
class CPdfImageSurvey {
public:
    /// The lengths of the image's edges: a skewed or rotated drawing is measured along its sides, not by its box.
    struct TScale {
        double width = 0;
        double height = 0;
    };

    /// Walks every page once. Only NoMemory and Canceled end it early; a page, form or image that cannot be read
    /// only leaves its images out. Images inside patterns and soft masks are not visited.
    TPdfError Run(CPdfDocument& document, const IPdfCancellationSignal* signal);

    bool IsDone() const { return m_isDone; }

    /// NotFound for an image that no page draws.
    TPdfError Find(CPdfObjectIdentifier id, TScale& scale) const;

private:
    CPdfMap<CPdfObjectIdentifier, TScale> m_scales;
    bool m_isDone = false;
};
