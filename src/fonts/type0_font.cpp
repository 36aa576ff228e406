/*
 * Loads a composite font and turns the bytes of shown text into glyphs of its descendant. Load
 * reads the encoding CMap first, from a name or an embedded stream, and then the descendant. The
 * other methods use both without a check, so they need a Load that succeeded. NextCode turns bytes
 * into a CID, and DrawGlyph takes that CID as its code.
 */
#include "fonts/type0_font.h"

#include "document/document.h"
#include "fonts/cmap/cmap_stream.h"

TPdfError CPdfType0Font::Load(const CPdfDictionary& dictionary)
{
    ReadToUnicodeEntry(dictionary);
    CPdfResolver resolver(Document());
    PDF_TRY(LoadEncodingCMap(dictionary.Find("Encoding"), resolver));

    const CPdfArray* descendants = nullptr;
    PDF_TRY(dictionary.GetValueEx("DescendantFonts", descendants, resolver));
    if (descendants->Size() != 1)
        return TPdfError::Unexpected;
    const CPdfDictionary* descendant = nullptr;
    PDF_TRY(descendants->GetValueEx(0, descendant, resolver));
    PDF_TRY(PdfCreate(m_descendant, Document()));
    return m_descendant->Load(*this, *descendant);
}

TPdfError CPdfType0Font::LoadEncodingCMap(const CPdfObject* encoding, CPdfResolver& resolver)
{
    CPdfName name;
    const CPdfObject* value = encoding;
    // Resolving moves only `value`, since a stream is loaded further down by the identifier in
    // `encoding`. An entry that cannot be resolved, short of a fatal error, is still tried as a
    // stream.
    const TPdfError resolved = resolver.Resolve(value);
    PDF_TRY(OnlyFatal(resolved));
    if (Succeeded(resolved) && value->IsSimple())
        return Succeeded(value->GetValueEx(name)) ? LoadNamedCMap(name) : TPdfError::Unexpected;

    CPdfObjectIdentifier stream;
    if (!encoding || Failed(encoding->GetValueEx(stream)))
        return TPdfError::Unexpected;
    CPdfAutoReleasePtr<CPdfGenericCMap> cmap;
    PDF_TRY(PdfCreate(cmap, CPdfGenericCMap::TKind::CID));
    m_encoding = cmap;
    return CPdfCMapStream::Load(Document(), stream, *cmap);
}

TPdfError CPdfType0Font::LoadNamedCMap(std::string_view name)
{
    m_hasIdentityEncoding = name == "Identity-H" || name == "Identity-V";
    if (m_hasIdentityEncoding)
        return name.ends_with('H') ? PdfCreate<CPdfCMapIdentityH>(m_encoding)
                                   : PdfCreate<CPdfCMapIdentityV>(m_encoding);

    CPdfAutoReleasePtr<CPdfGenericCMap> cmap;
    PDF_TRY(PdfLoadPredefinedCMap(Document(), name, CPdfGenericCMap::TKind::CID, cmap));
    m_encoding = std::move(cmap);
    return TPdfError::None;
}

TPdfError CPdfType0Font::LoadToUnicodeCMap(CPdfAutoReleasePtr<CPdfGenericCMap>& result) const
{
    PDF_TRY(CPdfFont::LoadToUnicodeCMap(result));
    // A map that declares one-byte ranges would cut the text at other places than an Identity
    // encoding, which reads two bytes at a time. With other encodings the map's own ranges stand.
    if (!result || !m_hasIdentityEncoding)
        return TPdfError::None;

    // The codes have two bytes, whatever the map's own program says.
    result->ClearCodespaceRanges();
    return result->AddCodespaceRange(0, UINT16_MAX, 2);
}

size_t CPdfType0Font::NextCode(std::string_view text, uint16_t& code) const
{
    // The buffer of one unit takes one CID per call. It starts at 0, which remains the answer when
    // decoding stores nothing.
    char16_t cid = 0;
    size_t count = 0;
    const size_t length = m_encoding->Decode(text, {&cid, 1}, count);
    code = cid;
    return length;
}

TPdfError CPdfType0Font::DrawGlyph(uint16_t code, CPdfGraphics& graphics, double& advance)
{
    return m_descendant->DrawGlyph(code, graphics, advance);
}

TPdfError CPdfType0Font::ToUnicode(std::string_view code, std::span<char16_t> buffer, size_t& count)
{
    const CPdfGenericCMap* cmap = nullptr;
    PDF_TRY(GetToUnicodeCMap(cmap));
    if (cmap)
        return cmap->DecodeMapped(code, buffer, count) ? TPdfError::None : TPdfError::InvalidArgument;

    // Without a ToUnicode map the way leads through the CID: the encoding gives it, and the
    // descendant's map, looked up by CID, gives the text.
    uint16_t cid = 0;
    if (NextCode(code, cid) == 0)
        return TPdfError::InvalidArgument;
    PDF_TRY(m_descendant->GetToUnicodeCMap(cmap));
    if (!cmap)
        return TPdfError::Unexpected;
    return cmap->DecodeTwoBytes(cid, buffer, count) ? TPdfError::None : TPdfError::InvalidArgument;
}

const CPdfFreeTypeFont* PdfFontProgramOf(const CPdfFont& font)
{
    switch (font.FontType()) {
    case CPdfFont::TFontType::Type0: return &static_cast<const CPdfType0Font&>(font).Descendant();
    case CPdfFont::TFontType::Simple:
    case CPdfFont::TFontType::CID: return &static_cast<const CPdfFreeTypeFont&>(font);
    default: return nullptr;
    }
}
