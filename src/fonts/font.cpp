/*
 * Keeps a font's Unicode map, loaded from the ToUnicode reference on the first request, and a
 * cache that finds fonts by resource name. A map given through SetToUnicodeCMap counts as loaded,
 * so the reference is not read after that.
 */
#include "fonts/font.h"

#include "document/document.h"
#include "fonts/cmap/cmap_stream.h"

CPdfFont::CPdfFont(CPdfDocument& document) : m_document(document) {}

CPdfFont::~CPdfFont() = default;

void CPdfFont::ReadToUnicodeEntry(const CPdfDictionary& dictionary)
{
    m_toUnicodeId = dictionary.GetValueOr("ToUnicode", CPdfObjectIdentifier());
}

TPdfError CPdfFont::GetToUnicodeCMap(const CPdfGenericCMap*& cmap)
{
    if (!m_isToUnicodeLoaded) {
        // Loading takes the document's lock, so it must not happen under a lock of the font.
        CPdfAutoReleasePtr<CPdfGenericCMap> loaded;
        PDF_TRY(LoadToUnicodeCMap(loaded));
        const std::lock_guard lock(m_toUnicodeMutex);
        // Another thread may have stored its map meanwhile; that one stays, since callers may
        // already hold its pointer.
        if (!m_isToUnicodeLoaded) {
            m_toUnicode = std::move(loaded);
            // Set after the map, because a thread that sees it true reads the map without the
            // lock.
            m_isToUnicodeLoaded = true;
        }
    }
    cmap = m_toUnicode;
    return TPdfError::None;
}

void CPdfFont::SetToUnicodeCMap(CPdfGenericCMap& cmap)
{
    const std::lock_guard lock(m_toUnicodeMutex);
    m_toUnicode = PdfRetain(&cmap);
    m_isToUnicodeLoaded = true;
}

TPdfError CPdfFont::LoadToUnicodeCMap(CPdfAutoReleasePtr<CPdfGenericCMap>& result) const
{
    // Success without a map is remembered as well, so GetToUnicodeCMap does not try again.
    if (m_toUnicodeId.IsNull())
        return TPdfError::None;
    PDF_TRY(PdfCreate(result, CPdfGenericCMap::TKind::Unicode));
    return OnlyFatal(CPdfCMapStream::Load(m_document, m_toUnicodeId, *result));
}

CPdfFont* CPdfFontCache::Find(std::string_view name) const
{
    const CPdfFontPtr* font = m_fonts.Find(name);
    return font ? font->Ptr() : nullptr;
}

TPdfError CPdfFontCache::Add(std::string_view name, CPdfFont& font)
{
    CPdfAsciiStringBuffer key;
    PDF_TRY(key.Set(name));
    return m_fonts.SetEx(std::move(key), PdfRetain(&font));
}

TPdfError CPdfFontCache::Include(const CPdfFontCache& other)
{
    for (const auto& [name, font] : other.m_fonts)
        PDF_TRY(Add(name, *font));
    return TPdfError::None;
}
