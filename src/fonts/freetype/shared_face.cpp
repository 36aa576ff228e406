/*
 * Opens one font program with FreeType, from bytes in memory or through a system font locator, and
 * answers questions about its metrics, character maps and glyphs. Both ways of opening end in
 * FinishOpening, which sets the scale that the extent and the glyph advances are later computed
 * with, so opening must come first. Looking up or loading a glyph changes state inside the
 * FT_Face, so those methods take the mutex for their whole length. Glyphs are loaded on first
 * request and kept in a map until the face is destroyed.
 */
#include "fonts/freetype/shared_face.h"

#include "core/strings/text.h"
#include "fonts/system_font_locator.h"

#include <algorithm>
#include <cmath>
#include <freetype/freetype.h>
#include <freetype/ftglyph.h>
#include <freetype/tttables.h>
#include <freetype/tttags.h>

namespace {

constexpr auto Checked = CPdfFreeTypeTools::ConvertError;

TPdfCharmap CharmapAt(FT_Face face, int index)
{
    return {{face->charmaps[index]->platform_id, face->charmaps[index]->encoding_id}, index};
}

}  // namespace

// The order matters: the glyphs and the face were made by the library, and FT_Done_FreeType
// destroys whatever still hangs on it, so releasing the face afterwards would touch freed memory.
CPdfSharedFace::~CPdfSharedFace()
{
    for (const auto& [index, glyph] : m_glyphs)
        FT_Done_Glyph(glyph.outline);
    m_face = nullptr;
    FT_Done_FreeType(m_library);
}

TPdfError CPdfSharedFace::Open(CPdfByteVector program)
{
    // FreeType does not copy a memory font, so the bytes move into the member before the face is
    // opened on them and stay there as long as the face does.
    m_program = std::move(program);
    PDF_TRY(Checked(FT_Init_FreeType(&m_library)));
    FT_Face face = nullptr;
    PDF_TRY(Checked(FT_New_Memory_Face(m_library, m_program.Data(), FT_Long(m_program.Size()), 0, &face)));
    PDF_TRY(CPdfFTFaceWrapper::Create(face, m_face));
    return FinishOpening();
}

TPdfError CPdfSharedFace::Open(const CPdfSystemFontLocator& locator)
{
    PDF_TRY(Checked(FT_Init_FreeType(&m_library)));
    PDF_TRY(PdfFontDelegateCall(locator, m_library, m_face));
    return FinishOpening();
}

TPdfError CPdfSharedFace::FinishOpening()
{
    const FT_Face face = m_face->Face();
    m_unitsPerEm = face->units_per_EM;
    // Later code divides by this number, so a face without a design grid, such as one with bitmaps
    // only, is refused here.
    if (m_unitsPerEm == 0)
        return TPdfError::Unexpected;
    // A face without a Unicode map still opens; m_unicodeCharmap then stays empty.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0)
        m_unicodeCharmap = CharmapAt(face, FT_Get_Charmap_Index(face->charmap));
    // With as many pixels per em as the em has units, one pixel equals one font unit, so loaded
    // outlines come out in font units.
    return Checked(FT_Set_Pixel_Sizes(face, m_unitsPerEm, m_unitsPerEm));
}

CPdfRect CPdfSharedFace::BoundingBox() const
{
    const FT_BBox& box = m_face->Face()->bbox;
    return {double(box.xMin), double(box.yMin), double(box.xMax), double(box.yMax)};
}

std::optional<CPdfSharedFace::TExtent> CPdfSharedFace::Extent() const
{
    // For example, 1536 units on a grid of 2048 give 750 thousandths.
    const auto scaled = [&](double units) { return units * 1000 / m_unitsPerEm; };
    // A lowest point above the baseline is clamped to 0, so the descent is not positive.
    if (const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(m_face->Face(), FT_SFNT_HEAD)))
        return TExtent{scaled(head->yMax), std::min(scaled(head->yMin), 0.0)};
    // Descenders are stored with either sign in practice; 250 and -250 both become a negative
    // descent.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face->Face(), FT_SFNT_OS2)))
        return TExtent{scaled(os2->sTypoAscender), -std::abs(scaled(os2->sTypoDescender))};
    return std::nullopt;
}

const char* CPdfSharedFace::FamilyName() const
{
    return m_face->Face()->family_name;
}

bool CPdfSharedFace::IsBold() const
{
    return m_face->Face()->style_flags & FT_STYLE_FLAG_BOLD;
}

bool CPdfSharedFace::IsItalic() const
{
    return m_face->Face()->style_flags & FT_STYLE_FLAG_ITALIC;
}

std::optional<TPdfCharmap> CPdfSharedFace::FirstCharmap() const
{
    return m_face->Face()->num_charmaps > 0 ? std::optional(CharmapAt(m_face->Face(), 0)) : std::nullopt;
}

std::optional<TPdfCharmap> CPdfSharedFace::FindCharmap(TPdfCharmapId id) const
{
    for (int index = 0; index < m_face->Face()->num_charmaps; ++index) {
        if (const TPdfCharmap charmap = CharmapAt(m_face->Face(), index); charmap.id == id)
            return charmap;
    }
    return std::nullopt;
}

uint32_t CPdfSharedFace::CharIndex(std::optional<TPdfCharmap> charmap, uint32_t character)
{
    const std::lock_guard lock(m_mutex);
    const FT_Face face = m_face->Face();
    // The selected map is state of the shared face, so it is set again for each lookup, under the
    // same lock as the lookup itself.
    if (!charmap || FT_Set_Charmap(face, face->charmaps[charmap->index]) != 0)
        return 0;
    return FT_Get_Char_Index(face, character);
}

uint32_t CPdfSharedFace::NameIndex(const char* name)
{
    const std::lock_guard lock(m_mutex);
    return FT_Get_Name_Index(m_face->Face(), name);
}

CPdfSharedFace::TGlyphCharacters CPdfSharedFace::CharactersOf(uint32_t index)
{
    const std::lock_guard lock(m_mutex);
    const FT_Face face = m_face->Face();
    if (!m_unicodeCharmap || FT_Set_Charmap(face, face->charmaps[m_unicodeCharmap->index]) != 0)
        return TGlyphCharacters::None;
    // Built once, in a local vector that is stored only when complete, so running out of memory
    // halfway leaves the next call to start over.
    if (!m_unicodeGlyphs) {
        CPdfVector<std::pair<uint32_t, bool>> glyphs;
        FT_UInt glyph = 0;
        // FreeType reports the end of the map, or an empty one, by glyph 0, not by the character
        // code.
        for (FT_ULong character = FT_Get_First_Char(face, &glyph); glyph != 0;
             character = FT_Get_Next_Char(face, character, &glyph)) {
            if (Failed(glyphs.Add({glyph, !PdfIsPrivateUseCharacter(char32_t(character))})))
                return TGlyphCharacters::None;  // Without memory the map says nothing of the glyph.
        }
        std::ranges::sort(glyphs);
        m_unicodeGlyphs = std::move(glyphs);
    }
    // Sorted by glyph, a public character after the private ones.
    const auto found = std::ranges::lower_bound(*m_unicodeGlyphs, std::pair(index + 1, false));
    if (found == m_unicodeGlyphs->begin() || (found - 1)->first != index)
        return TGlyphCharacters::None;
    return (found - 1)->second ? TGlyphCharacters::Public : TGlyphCharacters::Private;
}

std::string_view CPdfSharedFace::GlyphName(uint32_t index, std::span<char> buffer)
{
    const std::lock_guard lock(m_mutex);
    const FT_Face face = m_face->Face();
    // FreeType cuts a long name to the buffer and ends it with a zero, which the returned view
    // relies on.
    if (buffer.empty() || !FT_HAS_GLYPH_NAMES(face) ||
        FT_Get_Glyph_Name(face, index, buffer.data(), FT_UInt(buffer.size())) != 0)
        return {};
    return buffer.data();
}

TPdfError CPdfSharedFace::GetGlyph(uint32_t index, const TPdfGlyph*& result)
{
    const std::lock_guard lock(m_mutex);
    TPdfGlyph* glyph = nullptr;
    PDF_TRY(m_glyphs.FindOrAdd(index, glyph));
    // A failed load leaves the outline null, so the next request for the glyph tries again.
    if (!glyph->outline)
        PDF_TRY(LoadGlyph(index, *glyph));
    result = glyph;
    return TPdfError::None;
}

// Called with the mutex held, which is not recursive, so nothing in here may lock it. The entry is
// written only after every step has succeeded.
TPdfError CPdfSharedFace::LoadGlyph(uint32_t index, TPdfGlyph& glyph)
{
    const FT_Face face = m_face->Face();
    // Hinting instructions can fail on a glyph whose outline is sound, so a second attempt leaves
    // hinting out.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0)
        PDF_TRY(Checked(FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT)));
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return TPdfError::Unexpected;

    FT_Glyph outline = nullptr;
    // The next load overwrites the face's glyph slot, so the outline is copied out; the destructor
    // frees the copy.
    PDF_TRY(Checked(FT_Get_Glyph(face->glyph, &outline)));
    // The advance is in 16.16 fixed point: 32768000 / 65536 is 500 units, and on a grid of 1000
    // that is 0.5 em.
    const float advance = float(outline->advance.x) / 65536 / float(m_unitsPerEm);
    glyph = {this, outline, m_scaledGlyphs->NewGlyphNumber(), index, advance, face->glyph->outline.n_points == 0};
    return TPdfError::None;
}

TPdfError CPdfSharedFace::ReadCffTable(CPdfByteVector& table)
{
    const std::lock_guard lock(m_mutex);
    FT_ULong length = 0;
    // Without a buffer the call only reports the table's length, which sizes the buffer for the
    // second call.
    if (FT_Load_Sfnt_Table(m_face->Face(), TTAG_CFF, 0, nullptr, &length) != 0)
        return TPdfError::NotFound;
    PDF_TRY(table.SetSizeUninitialized(length));
    return Checked(FT_Load_Sfnt_Table(m_face->Face(), TTAG_CFF, 0, table.Data(), &length));
}
