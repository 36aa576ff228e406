// Making a layout font from a font dictionary of the document.

#include "document/document.h"
#include "fonts/cid_font.h"
#include "fonts/cmap/cmap_stream.h"
#include "fonts/editing/encoding_entry.h"
#include "fonts/editing/layout_font.h"
#include "fonts/encoding/encoding_cmap.h"
#include "fonts/type0_font.h"

namespace {

using TKind = CPdfGenericCMap::TKind;

/// Sets `result` only when the whole stream could be read.
template <typename CMap>
TPdfError LoadCMapStream(CPdfDocumentBase& document, const CPdfDictionary& font, std::string_view key, TKind kind,
                         CPdfAutoReleasePtr<CMap>& result)
{
    // The id is read from the entry itself, so the CMap has to be given as a reference to a
    // stream. A name under the same key, as a predefined encoding has, fails here.
    CPdfObjectIdentifier id;
    CPdfAutoReleasePtr<CPdfGenericCMap> cmap;
    PDF_TRY(font.GetValueEx(key, id));
    PDF_TRY(PdfCreate(cmap, kind));
    PDF_TRY(CPdfCMapStream::Load(document, id, *cmap));
    result = std::move(cmap);
    return TPdfError::None;
}

}  // namespace

// Makes m_font before anything else, because LoadFamily later asks it for the name in the embedded
// program. A font that cannot be drawn is no failure here: the dictionary alone can still give
// widths, codes and text.
TPdfError CPdfLayoutFont::Load(CPdfDocument& document, const CPdfObject& font)
{
    PDF_TRY(OnlyFatal(CPdfFont::Create(document, font, nullptr, m_font)));
    if (!font.IsSimple())
        return font.Dictionary() ? LoadDictionary(document, *font.Dictionary(), &document.Fonts())
                                 : TPdfError::Unexpected;
    // A simple object can only serve as a reference. The local pointer keeps the loaded dictionary
    // alive while LoadDictionary reads from it.
    CPdfObjectIdentifier id;
    CPdfDictionaryPtr dictionary;
    PDF_TRY(font.GetValueEx(id));
    PDF_TRY(document.LoadDictionary(id, dictionary));
    return LoadDictionary(document, *dictionary, &document.Fonts());
}

TPdfError CPdfLayoutFont::LoadDictionary(CPdfDocumentBase& document, const CPdfDictionary& font,
                                         CPdfDocumentFonts* sharing)
{
    // Has to come before LoadNamedEncoding and LoadSimple, which make a map from the encoding only
    // while m_toUnicode is null. That is why a missing or broken stream is dropped here, while a
    // fatal error still ends the load.
    PDF_TRY(OnlyFatal(LoadCMapStream(document, font, "ToUnicode", TKind::Unicode, m_toUnicode)));
    CPdfResolver resolver(document);
    CPdfName subtype;
    PDF_TRY(OnlyFatal(font.GetValueEx("Subtype", subtype, resolver)));
    // Whatever is not Type0 is read as a simple font, even when the Subtype is missing.
    PDF_TRY(subtype == "Type0" ? LoadType0(font, resolver) : LoadSimple(font, subtype, resolver, sharing));
    return LoadFamily(font, resolver);
}

// Runs last, since it needs the descriptor that the metrics bring as well as m_font. Without a
// drawable font the name in the program is passed as empty, and a missing BaseFont is tolerated
// too.
TPdfError CPdfLayoutFont::LoadFamily(const CPdfDictionary& font, CPdfResolver& resolver)
{
    // The dictionary's name: the descriptor made up for a standard font has the name of the one it stands for,
    // "Helvetica" for "Arial".
    CPdfName baseFont;
    PDF_TRY(OnlyFatal(font.GetValueEx("BaseFont", baseFont, resolver)));
    const CPdfFreeTypeFont* program = m_font ? PdfFontProgramOf(*m_font) : nullptr;
    return PdfFontFamily(Metrics().Descriptor(), program ? program->EmbeddedFamilyName() : std::string_view(), baseFont,
                         m_family);
}

// Unlike ToUnicode, what is read here is required: without the descendant's metrics and an
// encoding, no code could be given a CID or a width.
TPdfError CPdfLayoutFont::LoadType0(const CPdfDictionary& font, CPdfResolver& resolver)
{
    CPdfDocumentBase& document = *resolver.Document();
    const CPdfArray* descendants = nullptr;
    const CPdfDictionary* descendant = nullptr;
    CPdfAsciiStringBuffer collection;
    PDF_TRY(font.GetValueEx("DescendantFonts", descendants, resolver));
    PDF_TRY(descendants->GetValueEx(0, descendant, resolver));
    PDF_TRY(m_metrics.Load(document, *descendant));
    PDF_TRY(CPdfCIDFont::GetCollectionName(*descendant, resolver, collection));

    const CPdfObject* encoding = nullptr;
    PDF_TRY(font.GetValueEx("Encoding", encoding, resolver));
    // The resolver has already followed the reference in `encoding`, so LoadCMapStream looks the
    // entry up again by its key to get the id of the stream.
    if (!encoding->IsSimple())
        return LoadCMapStream(document, font, "Encoding", TKind::CID, m_encoding);
    CPdfName name;
    PDF_TRY(encoding->GetValueEx(name));
    return LoadNamedEncoding(document, name, collection);
}

TPdfError CPdfLayoutFont::LoadNamedEncoding(CPdfDocumentBase& document, std::string_view name,
                                            std::string_view collection)
{
    // Both identity encodings return before the fallback at the end, so such a font has text only
    // from its ToUnicode stream.
    if (name == "Identity-H")
        return PdfCreate<CPdfCMapIdentityH>(m_encoding);
    if (name == "Identity-V")
        return PdfCreate<CPdfCMapIdentityV>(m_encoding);

    CPdfAutoReleasePtr<CPdfGenericCMap> cmap;
    PDF_TRY(PdfLoadPredefinedCMap(document, name, TKind::CID, cmap));
    m_encoding = std::move(cmap);
    if (m_toUnicode)
        return TPdfError::None;
    // The map of a collection is looked up by CID, a ToUnicode stream by the code in the text. The
    // flag records which of the two m_toUnicode expects.
    m_toUnicodeMapsCIDs = true;
    return OnlyFatal(PdfLoadCollectionUnicodeCMap(document, collection, m_toUnicode));
}

TPdfError CPdfLayoutFont::LoadSimple(const CPdfDictionary& font, std::string_view subtype, CPdfResolver& resolver,
                                     CPdfDocumentFonts* sharing)
{
    CPdfDocumentBase& document = *resolver.Document();
    m_isSimple = true;
    PDF_TRY(m_metrics.Load(document, font, sharing));

    CPdfAutoReleasePtr<CPdfGenericCMap> singleBytes;
    PDF_TRY(PdfCreate(singleBytes, TKind::CID));
    // Each byte is a code of its own and its own CID: 0x41 becomes CID 0x41. With this map simple
    // fonts are read through m_encoding just as composite ones are.
    PDF_TRY(singleBytes->AddCodespaceRange(0, UINT8_MAX, 1));
    PDF_TRY(singleBytes->AddCIDRange(0, UINT8_MAX, 0, CPdfGenericCMap::TCodeForm::OneByte));
    m_encoding = std::move(singleBytes);
    if (m_toUnicode)
        return TPdfError::None;

    TPdfEncodingEntry encoding;
    PDF_TRY(encoding.Load(font, resolver));
    // The map made here belongs to this font alone, so the differences applied below do not reach
    // other fonts. An unknown base encoding ends the load, but only for a font without a usable
    // ToUnicode stream.
    PDF_TRY(PdfLoadBaseEncoding(encoding.baseEncoding, m_toUnicode));

    // The glyph names of a Type 3 font only select procedures, and say nothing of the text.
    if (!encoding.differences || subtype == "Type3")
        return TPdfError::None;
    return PdfApplyDifferences(document, *m_toUnicode, *encoding.differences);
}
