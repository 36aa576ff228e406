/*
 * Chooses a font class by the dictionary's Subtype, makes the font and lets it load itself.
 * CPdfFont::Create is the entrance for users: a dictionary given directly makes a new font each
 * time, while a reference goes through the document's fonts.
 */
#include "fonts/font_factory.h"

#include "document/document.h"
#include "fonts/document_fonts.h"
#include "fonts/simple_fonts.h"
#include "fonts/type0_font.h"
#include "fonts/type3_font.h"

namespace {

template <typename Font>
TPdfError Load(CPdfDocument& document, const CPdfDictionary& dictionary, CPdfFontPtr& result)
{
    CPdfAutoReleasePtr<Font> font;
    PDF_TRY(PdfCreate(font, document));
    PDF_TRY(font->Load(dictionary));
    // Handed over only once loaded, so a failed load never gives the caller a half-read font.
    result = std::move(font);
    return TPdfError::None;
}

}  // namespace

TPdfError PdfLoadFont(CPdfDocument& document, const CPdfDictionary& dictionary, CPdfFontPtr& result)
{
    // The initial value stands when the entry is missing, so only a Type that says something else
    // is refused. Subtype has no such default, and its absence is an error.
    CPdfName type("Font");
    PDF_TRY(AllowMissing(dictionary.GetValueEx("Type", type)));
    if (type != "Font")
        return TPdfError::Unexpected;

    CPdfName subtype;
    PDF_TRY(dictionary.GetValueEx("Subtype", subtype));
    if (subtype == "Type0")
        return Load<CPdfType0Font>(document, dictionary, result);
    if (subtype == "TrueType")
        return Load<CPdfTrueTypeFont>(document, dictionary, result);
    if (subtype == "Type3")
        return Load<CPdfType3Font>(document, dictionary, result);
    return Load<CPdfType1Font>(document, dictionary, result);
}

TPdfError CPdfFont::Create(CPdfDocument& document, const CPdfObject& dictionaryOrReference,
                           const CPdfDictionary* resources, CPdfFontPtr& result)
{
    result = nullptr;
    CPdfFontPtr font;
    if (const CPdfDictionary* dictionary = dictionaryOrReference.Dictionary()) {
        PDF_TRY(PdfLoadFont(document, *dictionary, font));
    } else {
        CPdfObjectIdentifier id;
        PDF_TRY(dictionaryOrReference.GetValueEx(id));
        PDF_TRY(document.Fonts().GetFont(id, font));
    }

    // Resources differ from one caller to the next, so a Type 3 font is combined with them here
    // rather than when it is loaded.
    if (font->FontType() == TFontType::Type3)
        return static_cast<CPdfType3Font&>(*font).WithParentResources(resources, result);
    result = std::move(font);
    return TPdfError::None;
}
