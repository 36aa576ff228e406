#include "richtext/shared_style.h"

#include <algorithm>

TPdfError PdfShareRichTextStyle(const CPdfRichTextStyle& style, CPdfSharedRichTextStylePtr& shared)
{
    CPdfAutoReleasePtr<CPdfSharedRichTextStyle> made = CPdfSharedRichTextStyle::Create();
    if (!made)
        return TPdfError::NoMemory;
    PDF_TRY(made->Set(style));
    shared = std::move(made);
    return TPdfError::None;
}

const CPdfRichTextStyle& PdfEmptyRichTextStyle()
{
    static const CPdfRichTextStyle empty;
    return empty;
}

TPdfError CPdfRichTextStyleCache::Share(const CPdfRichTextStyle& style, CPdfSharedRichTextStylePtr& shared)
{
    const auto found = std::ranges::find_if(m_kept, [&](const auto& kept) { return kept && *kept == style; });
    if (found != m_kept.end()) {
        shared = *found;
        return TPdfError::None;
    }
    PDF_TRY(PdfShareRichTextStyle(style, shared));
    m_kept[m_next] = shared;
    m_next = (m_next + 1) % kKept;
    return TPdfError::None;
}
