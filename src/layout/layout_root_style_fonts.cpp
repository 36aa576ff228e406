// The fonts that new text of each style uses, made once for every style and fallback level.

#include "core/environment/document_environment.h"
#include "document/document.h"
#include "fonts/font.h"
#include "fonts/font_descriptor.h"
#include "fonts/system_font_locator.h"
#include "layout/layout_root.h"
#include "richtext/style.h"

namespace {

// Styles that serialize alike share a font. The level and direction are part of the key, so a
// vertical font at level 0 ends in "0|vertical" and is never mistaken for the horizontal one.
TPdfError MakeFontKey(const CPdfRichTextStyle& style, size_t level, CPdfCMap::TWritingMode mode,
                      CPdfAsciiStringBuffer& key)
{
    PDF_TRY(style.Serialize(key));
    PDF_TRY(key.AppendInteger(int64_t(level)));
    return mode == CPdfCMap::TWritingMode::Vertical ? key.Append("|vertical") : TPdfError::None;
}

}  // namespace

// Copies the style and adds to the copy the families that the names of loaded fonts suggest. The
// loop reads the list of the style while the list of the copy grows, so the two must be different
// objects.
TPdfError CPdfLayoutRoot::AddFontNameFamilies(const CPdfRichTextStyle& style, CPdfRichTextStyle& asked) const
{
    PDF_TRY(asked.Set(style));
    for (const std::string_view family : style.FontFamily()) {
        // The family of a loaded font may be one that no installed face names, such as an embedded program's
        // "Computer Modern", where its name ("CMR10") finds one.
        for (const auto& [name, entry] : m_fonts) {
            const std::string_view named = PdfFamilyOfFontName(entry.font->GetFontDescriptor().FontName());
            // A name is added only if it tells the search something new: not when it is empty or
            // equals the family already asked for.
            if (entry.font->FamilyName() == family && named != family && !named.empty())
                PDF_TRY(asked.FontFamily().Add(named));
        }
    }
    return TPdfError::None;
}

// A remembered font that is read-only or no longer in the table counts as not found. The caller
// then looks for another and stores it under the same key.
bool CPdfLayoutRoot::FindEditableStyleFont(const CPdfAsciiStringBuffer& key, std::string_view& name) const
{
    const CPdfAsciiStringBuffer* known = m_styleFonts.Find(key.View());
    const CPdfLayoutFont* font = known ? FindFont(known->View()) : nullptr;
    if (!font || font->IsReadOnly())
        return false;
    name = known->View();
    return true;
}

// The table stores its own copy of the name, while the caller gets the view it passed in.
TPdfError CPdfLayoutRoot::RememberStyleFont(CPdfAsciiStringBuffer key, std::string_view added, std::string_view& name)
{
    CPdfAsciiStringBuffer value;
    PDF_TRY(value.Set(added));
    PDF_TRY(m_styleFonts.SetEx(std::move(key), std::move(value)));
    name = added;
    return TPdfError::None;
}

TPdfError CPdfLayoutRoot::GetStyleFont(const CPdfRichTextStyle& style, size_t level, CPdfCMap::TWritingMode mode,
                                       std::string_view& name)
{
    CPdfAsciiStringBuffer key;
    // The key comes from the style as given, not from the extended copy, so it does not depend on
    // which fonts are loaded and FindStyleFont can build it again.
    PDF_TRY(MakeFontKey(style, level, mode, key));
    if (FindEditableStyleFont(key, name))
        return TPdfError::None;
    // A style without a family, such as that of Type 3 text, takes the environment's default face.
    CPdfRichTextStyle asked;
    PDF_TRY(AddFontNameFamilies(style, asked));
    std::string_view added;
    // The descriptor is empty, so the request is carried by the extended style, the level and the
    // mode.
    PDF_TRY(AddFontResource(CPdfFontDescriptor(), level, &asked, added, mode));
    return RememberStyleFont(std::move(key), added, name);
}

// Like GetStyleFont, but for a single character that the environment must find a face for. The
// level is fixed at 0 and the character is added in decimal: U+4E2D gives a horizontal key ending
// in "0|U+20013".
TPdfError CPdfLayoutRoot::GetCharacterFont(const CPdfRichTextStyle& style, char32_t codePoint,
                                           CPdfCMap::TWritingMode mode, std::string_view& name)
{
    CPdfAsciiStringBuffer key;
    PDF_TRY(MakeFontKey(style, 0, mode, key));
    PDF_TRY(key.Append("|U+"));
    PDF_TRY(key.AppendInteger(int64_t(codePoint)));
    if (FindEditableStyleFont(key, name))
        return TPdfError::None;
    CPdfDocument* document = nullptr;
    CPdfDocumentEnvironment* environment = nullptr;
    PDF_TRY(GetEnvironment(document, environment));
    CPdfAutoReleasePtr<CPdfSystemFontLocator> locator;
    PDF_TRY(environment->FindSystemFontForCharacter(codePoint, &style, locator));
    std::string_view added;
    PDF_TRY(AddLocatedFont(*locator, added, mode));
    return RememberStyleFont(std::move(key), added, name);
}

TPdfError CPdfLayoutRoot::CanShowCharacter(char32_t codePoint, bool& canShow)
{
    canShow = true;
    for (const auto& [name, entry] : m_fonts) {
        uint16_t code = 0;
        CPdfByteVector bytes;
        // A font that fails to encode the character is passed over, and code 0 does not count as
        // showing it.
        if (Succeeded(entry.font->FromUnicode(codePoint, code, bytes)) && code != 0)
            return TPdfError::None;
    }
    CPdfDocument* document = nullptr;
    CPdfDocumentEnvironment* environment = nullptr;
    PDF_TRY(GetEnvironment(document, environment));
    CPdfAutoReleasePtr<CPdfSystemFontLocator> locator;
    const TPdfError error = environment->FindSystemFontForCharacter(codePoint, nullptr, locator);
    // NotFound is an answer here and not an error: it gives false and None. Any other failure is
    // returned and leaves canShow true.
    canShow = error != TPdfError::NotFound;
    return canShow ? error : TPdfError::None;
}

// Only looks up what GetStyleFont has remembered for horizontal text and never adds a font. Unlike
// there, a read-only font is returned too.
TPdfError CPdfLayoutRoot::FindStyleFont(const CPdfRichTextStyle& style, size_t level, std::string_view& name) const
{
    CPdfAsciiStringBuffer key;
    PDF_TRY(MakeFontKey(style, level, CPdfCMap::TWritingMode::Horizontal, key));
    const CPdfAsciiStringBuffer* known = m_styleFonts.Find(key.View());
    if (!known)
        return TPdfError::NotFound;
    name = known->View();
    return TPdfError::None;
}
