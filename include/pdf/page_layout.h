#pragma once

#include "pdf/values.h"

#include <memory>

class CPdfPageLayout;

namespace PDF {

/// The editable model of one page's content, as Page::GetLayout gives it. It keeps the page's edits until
/// SaveChanges writes them into the document as one undo step; once the page's content changes from elsewhere (an
/// undo, another page object) it is detached, and its operations throw AccessDenied. Used on one thread at a time.
class PDF_API PageLayout {
public:
    /// Writes the whole content anew and hands it to the page, which draws it and writes it when serialised.
    void UpdatePageContents();

    /// Writes the edits into the document as one undo step. Nothing when nothing changed.
    void SaveChanges();

    /// The library's side.
    explicit PageLayout(CPdfPageLayout& layout);
    CPdfPageLayout& PdfLayout() const { return *m_layout; }

private:
    std::shared_ptr<CPdfPageLayout> m_layout;
};

}  // namespace PDF
