/*
 * Makes the copies of styles and names that elements hold together, and keeps the last few for
 * reuse. A copy is filled before it is handed out as a pointer to const, so a failure leaves the
 * caller's pointer as it was. The cache searches what it keeps before it makes a copy.
 */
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

TPdfError PdfShareName(std::string_view name, CPdfSharedNamePtr& shared)
{
    if (name.empty()) {
        shared = nullptr;
        return TPdfError::None;
    }
    CPdfAutoReleasePtr<CPdfSharedName> made = CPdfSharedName::Create();
    if (!made)
        return TPdfError::NoMemory;
    PDF_TRY(made->Set(name));
    shared = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfRichTextStyleCache::Share(std::string_view name, CPdfSharedNamePtr& shared)
{
    if (!m_name || m_name->View() != name)
        PDF_TRY(PdfShareName(name, m_name));
    shared = m_name;
    return TPdfError::None;
}

TPdfError CPdfRichTextStyleCache::Share(const CPdfRichTextStyle& style, CPdfSharedRichTextStylePtr& shared)
{
    const auto found = std::ranges::find_if(m_kept, [&](const auto& kept) { return kept && *kept == style; });
    if (found != m_kept.end()) {
        shared = *found;
        return TPdfError::None;
    }
    PDF_TRY(PdfShareRichTextStyle(style, shared));
    // The slots form a ring: after slot 7 the index returns to 0, so the ninth new style replaces
    // the first.
    m_kept[m_next] = shared;
    m_next = (m_next + 1) % kKept;
    return TPdfError::None;
}
