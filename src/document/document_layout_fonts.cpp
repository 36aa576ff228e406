// The fonts that text editing asks of a document.

#include "document/document.h"
#include "fonts/editing/editable_font_set.h"

TPdfError CPdfDocument::GetLayoutFont(CPdfDictionary* resources, std::string_view name, CPdfLayoutFontPtr& font)
{
    if (!resources)
        return TPdfError::InvalidArgument;
    CPdfObjectPtr resource;
    PDF_TRY(LoadResource(*resources, "Font", name, resource));

    CPdfAutoReleasePtr<IPdfSyncLock> lock;
    CPdfLayoutFontPtr loaded;
    PDF_TRY(TryCreateLock(lock));
    PDF_TRY(PdfCreate(loaded, lock));
    PDF_TRY(loaded->Load(*this, *resource));
    font = std::move(loaded);
    return TPdfError::None;
}

TPdfError CPdfDocument::FindOrAddFont(const CPdfSystemFontLocator& locator, CPdfLayoutFontPtr& font,
                                      CPdfCMap::TWritingMode mode)
{
    auto* const fonts = Part<CPdfEditableFontSet>();
    return fonts ? fonts->FindOrAddFont(locator, mode, font) : TPdfError::Unexpected;
}
