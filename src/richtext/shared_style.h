#pragma once

#include "core/ref.h"
#include "core/strings/short_text.h"
#include "richtext/style.h"

#include <array>

/// A style that elements and blocks hold together. Nobody changes it: a new style takes its place. Its count may
/// change on any thread.
using CPdfSharedRichTextStyle = CPdfRefObject<CPdfRichTextStyle>;
using CPdfSharedRichTextStylePtr = CPdfAutoReleasePtr<const CPdfSharedRichTextStyle>;

/// A shared copy of the style. The copy is checked as Set checks it.
TPdfError PdfShareRichTextStyle(const CPdfRichTextStyle& style, CPdfSharedRichTextStylePtr& shared);

/// A name that elements hold together, such as the font resource of loaded text. Nobody changes it.
using CPdfSharedName = CPdfRefObject<CPdfShortText>;
using CPdfSharedNamePtr = CPdfAutoReleasePtr<const CPdfSharedName>;

/// A shared copy of the name; null for an empty one.
TPdfError PdfShareName(std::string_view name, CPdfSharedNamePtr& shared);

/// The style that elements without one of their own share.
const CPdfRichTextStyle& PdfEmptyRichTextStyle();

/// The styles, and the font resource name, shared last. A page's text shows a run, and makes a block, at each place
/// that it moves to: their styles mostly repeat, and one copy then serves them all. Used by one thread at a time, like
/// the layout that owns it.
class CPdfRichTextStyleCache {
public:
    /// A shared style equal to `style`: one of those kept, or a new one, which is then kept in place of the oldest.
    TPdfError Share(const CPdfRichTextStyle& style, CPdfSharedRichTextStylePtr& shared);
    /// The same for a font resource name, of which the last is kept; null for an empty one.
    TPdfError Share(std::string_view name, CPdfSharedNamePtr& shared);

private:
    static constexpr size_t kKept = 8;
    std::array<CPdfSharedRichTextStylePtr, kKept> m_kept;
    size_t m_next = 0;
    CPdfSharedNamePtr m_name;
};
