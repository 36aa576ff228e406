/*
 * Turns the CIDs of a composite font's text into glyphs, and places and measures those glyphs for
 * either writing direction. Load prepares the lookup state that GlyphIndex later picks from: a CID
 * to Unicode map for a font that is not embedded, otherwise a CFF charset or a CIDToGIDMap. With a
 * Unicode map the glyph is found by character; without one it is found by number in the font
 * program. The writing direction, taken from the parent font in Load, decides which metrics apply
 * and whether DrawGlyph shifts the origin.
 */
#include "fonts/cid_font.h"

#include "content/graphics_state.h"
#include "core/scope.h"
#include "core/strings/text.h"
#include "document/document.h"
#include "fonts/cmap/cmap_stream.h"
#include "fonts/type0_font.h"
#include "raster/graphics.h"

namespace {

/// Collects a CIDToGIDMap stream, as far as there are CIDs.
class CCIDtoGIDMap final : public CPdfOutputStream {
public:
    CCIDtoGIDMap(CPdfDocumentBase& document, CPdfByteVector& bytes) : CPdfOutputStream(&document), m_bytes(bytes) {}

private:
    // Two bytes for each of the 65536 possible CIDs, 131072 in all.
    static constexpr size_t kMaxSize = 2 * (UINT16_MAX + 1);

    void OnStreamBegin(CPdfParser& parser) override
    {
        m_bytes.Clear();
        CPdfOutputStream::OnStreamBegin(parser);
    }

    TPdfError OnStreamData(TPdfBytes data, bool) override
    {
        // Bytes beyond the limit are dropped without an error. The subtraction cannot wrap,
        // because the buffer starts empty and no append takes it past kMaxSize.
        return m_bytes.Append(data.first(std::min(data.size(), kMaxSize - m_bytes.Size())));
    }

    CPdfByteVector& m_bytes;
};

}  // namespace

// Joins registry and ordering with a hyphen, as in "Adobe-Japan1". A CIDSystemInfo that cannot be
// had gives InvalidArgument, unless the error is fatal and is passed on as it is.
TPdfError CPdfCIDFont::GetCollectionName(const CPdfDictionary& dictionary, CPdfResolver& resolver,
                                         CPdfAsciiStringBuffer& name)
{
    const CPdfDictionary* systemInfo = nullptr;
    if (const TPdfError error = dictionary.GetValueEx("CIDSystemInfo", systemInfo, resolver); Failed(error))
        return IsFatal(error) ? error : TPdfError::InvalidArgument;
    CPdfByteString registry, ordering;
    PDF_TRY(systemInfo->GetValueEx("Registry", registry, resolver));
    PDF_TRY(systemInfo->GetValueEx("Ordering", ordering, resolver));

    // Some writers pad these strings with zero bytes.
    PDF_TRY(name.Set(registry.substr(0, registry.find('\0'))));
    PDF_TRY(name.AppendChar('-'));
    return name.Append(ordering.substr(0, ordering.find('\0')));
}

TPdfError CPdfCIDFont::Load(CPdfType0Font& parent, const CPdfDictionary& dictionary)
{
    m_isHorizontal = parent.IsHorizontal();
    CPdfResolver resolver(Document());
    CPdfAsciiStringBuffer collection;
    PDF_TRY(GetCollectionName(dictionary, resolver, collection));
    PDF_TRY(CPdfFreeTypeFont::Load(dictionary, collection));

    if (!IsEmbedded())
        PDF_TRY(LoadCIDToUnicode(parent));
    // The charset matters only where GlyphIndex looks glyphs up by number. Failing to read it is
    // no reason to reject the font, so only fatal errors stop the load.
    if (!m_cidToUnicode)
        PDF_TRY(OnlyFatal(LoadCFFCharset()));
    PDF_TRY(m_metrics.Load(dictionary, resolver));
    return LoadCIDToGIDMap(dictionary);
}

TPdfError CPdfCIDFont::LoadToUnicodeCMap(CPdfAutoReleasePtr<CPdfGenericCMap>& result) const
{
    const TPdfError error = PdfLoadCollectionUnicodeCMap(Document(), *CIDFontId(), result);
    return IsEmbedded() ? OnlyFatal(error) : AllowMissing(error);
}

// Under an identity encoding the parent's own map comes first; the map of the character collection
// is the fallback when that yields none.
TPdfError CPdfCIDFont::LoadCIDToUnicode(CPdfType0Font& parent)
{
    if (parent.HasIdentityEncoding())
        PDF_TRY(parent.GetToUnicodeCMap(m_cidToUnicode));
    return m_cidToUnicode ? TPdfError::None : GetToUnicodeCMap(m_cidToUnicode);
}

/// A bare CFF program has no such table, and needs none: there FreeType takes the glyph index for a CID.
TPdfError CPdfCIDFont::LoadCFFCharset()
{
    CPdfByteVector table;
    PDF_TRY(Face().ReadCffTable(table));
    return m_cffCharset.Load(table);
}

TPdfError CPdfCIDFont::LoadCIDToGIDMap(const CPdfDictionary& dictionary)
{
    CPdfObjectIdentifier id;
    // Without a reference to a stream the map stays empty, and GlyphIndex then uses the CID itself
    // as the glyph index.
    if (Failed(dictionary.GetValueEx("CIDToGIDMap", id)))
        return TPdfError::None;
    CCIDtoGIDMap stream(Document(), m_cidToGid);
    return Document().LoadObject(id, stream);
}

// A charset takes precedence over the CIDToGIDMap. The map holds big-endian pairs: CID 5 reads
// bytes 10 and 11, and 0x01 0x2C there give glyph 300. A CID whose pair is not wholly inside the
// map keeps its own number.
TPdfError CPdfCIDFont::GlyphIndex(uint16_t cid, TGlyphId& glyph)
{
    if (m_cidToUnicode)
        return SubstituteGlyphIndex(cid, glyph);

    glyph = {&Face(), cid};
    if (!m_cffCharset.IsEmpty())
        glyph.index = m_cffCharset.GlyphOf(cid);
    else if (const size_t position = 2 * size_t(cid); position + 1 < m_cidToGid.Size())
        glyph.index = m_cidToGid[position] << 8 | m_cidToGid[position + 1];
    return TPdfError::None;
}

TPdfError CPdfCIDFont::SubstituteGlyphIndex(uint16_t cid, TGlyphId& glyph)
{
    char16_t units[2] = {};
    size_t count = 0;
    if (!m_cidToUnicode->DecodeTwoBytes(cid, units, count))
        return TPdfError::InvalidArgument;

    // At least one unit is viewed, so a count of 0 decodes the zero that the array was initialised
    // with and not an empty text.
    std::u16string_view text(units, std::max<size_t>(count, 1));
    const char32_t character = GetUtf32Char(text);
    // Decoding takes one character off the front, be it one unit or a surrogate pair. Units left
    // over mean that the CID maps to several characters, which no single substitute glyph can
    // show.
    if (!text.empty())
        return TPdfError::Unexpected;
    // A control character succeeds without a lookup and leaves `glyph` as the caller passed it.
    return IsControlCharacter(character) ? TPdfError::None : FindSubstituteGlyph(character, glyph);
}

CPdfCIDFont::TMetrics CPdfCIDFont::GetMetrics(uint16_t cid) const
{
    return m_isHorizontal ? m_metrics.Horizontal(cid) : m_metrics.Vertical(cid);
}

TPdfError CPdfCIDFont::DrawGlyph(uint16_t cid, CPdfGraphics& graphics, double& advance)
{
    if (m_isHorizontal)
        return CPdfFreeTypeFont::DrawGlyph(cid, graphics, advance);

    // The matrix is copied before the shift below and put back on every way out, so the offset of
    // one glyph does not carry over to the next.
    const CPdfScopeExit restore([&, saved = graphics.TextMatrix()] { graphics.TextMatrix() = saved; });
    const double size = graphics.State().fontSize;
    const TMetrics metrics = m_metrics.Vertical(cid);
    // The vertical origin is given in thousandths of the font size: at size 12, a vx of 500 and a
    // vy of 880 move the glyph by -6 and -10.56.
    graphics.TranslateTextMatrix(-size * metrics.vx / 1000, -size * metrics.vy / 1000);
    return CPdfFreeTypeFont::DrawGlyph(cid, graphics, advance);
}
