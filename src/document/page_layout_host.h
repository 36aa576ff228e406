#pragma once

#include "core/containers/vector.h"
#include "core/error.h"

class CPdfFontCache;
class CPdfPageModificationsDispatcher;

/// What a page's editable layout asks of the page: the content it regenerates, the content of the element being
/// edited, drawn over the rest, and the record of what changed. Called on the thread that edits the layout; each
/// call takes the page's lock. NoMemory when a copy of the content cannot be made.
class IPdfPageLayoutHost {
public:
    /// Replaces the page's content until the page is written.
    virtual TPdfError SetContents(TPdfBytes content) = 0;

    /// Content that is drawn over the page while an element is edited, and never written.
    virtual TPdfError SetForegroundContents(TPdfBytes content) = 0;
    virtual void ResetForegroundContents() = 0;

    /// Fonts that the content set here selects and the page's resources cannot draw yet, as an edit's new fonts
    /// until they are written: they draw it in place of what the resources name.
    virtual TPdfError SetContentFonts(const CPdfFontCache& fonts) = 0;

    /// Drops both, so that the page reads its Contents again.
    virtual void ResetContents() = 0;

    /// Null when the document keeps no record of changes.
    virtual CPdfPageModificationsDispatcher* PageModificationsDispatcher() const = 0;

protected:
    ~IPdfPageLayoutHost() = default;
};
