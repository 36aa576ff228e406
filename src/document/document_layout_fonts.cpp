// The fonts that text editing asks of a document.

#include "document/document.h"
#include "fonts/editing/editable_font_set.h"

TPdfError CPdfDocument::GetLayoutFont(CPdfDictionary* resources, std::string_view name, CPdfLayoutFontPtr& font)
{
    if (!resources)
        return TPdfError::InvalidArgument;
    // The layout keeps the font made of the dictionary, not the dictionary: the resources go on referring to it
    // rather than holding every font dictionary of the page, widths and all, for as long as the layout lives.
    CPdfObject* const category = resources->Find("Font");
    CPdfDictionary* const fonts = category ? category->Dictionary() : nullptr;
    CPdfObject* const entry = fonts ? fonts->Find(name) : nullptr;
    const CPdfObjectPtr reference = entry && entry->IsReference() ? PdfRetain(entry) : nullptr;
    CPdfObjectPtr resource;
    PDF_TRY(LoadResource(*resources, "Font", name, resource));
    if (reference)
        PDF_TRY(fonts->SetValueEx(name, reference));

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
