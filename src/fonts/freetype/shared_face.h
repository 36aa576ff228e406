#pragma once

#include "core/containers/map.h"
#include "core/containers/vector.h"
#include "core/geometry.h"
#include "fonts/freetype/ft_face.h"
#include "fonts/freetype/scaled_glyph_cache.h"

#include <atomic>
#include <mutex>
#include <optional>

class CPdfSharedFace;
class CPdfSystemFontLocator;
struct FT_GlyphRec_;
struct FT_LibraryRec_;

/// A loaded glyph. It belongs to its face and never changes.
struct TPdfGlyph {
    const CPdfSharedFace* face = nullptr;
    FT_GlyphRec_* outline = nullptr;  ///< At one pixel for each font unit. Copy it before changing it.
    uint32_t number = 0;              ///< In the face's cache of scaled glyphs.
    uint32_t index = 0;               ///< In the font program.
    double advance = 0;               ///< In em units.
    bool isBlank = true;
};

/// Names a kind of character map by its platform and encoding.
struct TPdfCharmapId {
    uint16_t platform;
    uint16_t encoding;

    bool operator==(const TPdfCharmapId&) const = default;
};

/// One character map of a face.
struct TPdfCharmap {
    static constexpr TPdfCharmapId kMacRoman = {1, 0};
    static constexpr TPdfCharmapId kWindowsSymbol = {3, 0};
    static constexpr TPdfCharmapId kWindowsUnicode = {3, 1};
    static constexpr TPdfCharmapId kAdobeStandard = {7, 0};
    static constexpr TPdfCharmapId kAdobeCustom = {7, 2};

    TPdfCharmapId id;
    int index;
};

/// An open font program with the glyphs loaded from it, shared by every font of a document that draws with it.
/// Safe to use from several threads. It has no selected character map: each font names its own.
class CPdfSharedFace final : public CPdfRefObjectBase {
public:
    /// In thousandths of an em.
    struct TExtent {
        double ascent;
        double descent;
    };

    explicit CPdfSharedFace(CPdfScaledGlyphCache& cache) : m_scaledGlyphs(PdfRetain(&cache)), m_serial(++s_count) {}

    /// A number that no other face of the process has had, so that what is drawn from the face can be named apart
    /// from what other faces draw.
    uint64_t Serial() const { return m_serial; }

    /// One of these comes first, once. Unexpected for a program that cannot be scaled.
    TPdfError Open(CPdfByteVector program);
    TPdfError Open(const CPdfSystemFontLocator& locator);

    /// Empty for an installed font.
    TPdfBytes Program() const { return m_program; }
    CPdfScaledGlyphCache& ScaledGlyphs() const { return *m_scaledGlyphs; }
    uint32_t UnitsPerEm() const { return m_unitsPerEm; }

    /// In font units.
    CPdfRect BoundingBox() const;
    std::optional<TExtent> Extent() const;

    /// Null when the face has none.
    const char* FamilyName() const;
    bool IsBold() const;
    bool IsItalic() const;

    std::optional<TPdfCharmap> UnicodeCharmap() const { return m_unicodeCharmap; }
    std::optional<TPdfCharmap> FirstCharmap() const;
    std::optional<TPdfCharmap> FindCharmap(TPdfCharmapId id) const;

    /// Glyph indexes; 0 when there is no such glyph.
    uint32_t CharIndex(std::optional<TPdfCharmap> charmap, uint32_t character);
    uint32_t NameIndex(const char* name);

    /// What the Unicode character map leads to the glyph: no character, only private ones, or others.
    enum class TGlyphCharacters : uint8_t { None, Private, Public };
    TGlyphCharacters CharactersOf(uint32_t index);

    /// The glyph's name in the program, kept in `buffer`; empty when the program names no glyphs.
    std::string_view GlyphName(uint32_t index, std::span<char> buffer);

    /// Lends the glyph: hinted at the size of its own design grid if that can be done, else unhinted.
    TPdfError GetGlyph(uint32_t index, const TPdfGlyph*& result);

    /// NotFound unless the program is an OpenType file with CFF outlines.
    TPdfError ReadCffTable(CPdfByteVector& table);

private:
    ~CPdfSharedFace() override;

    TPdfError FinishOpening();
    TPdfError LoadGlyph(uint32_t index, TPdfGlyph& glyph);

    static inline std::atomic<uint64_t> s_count = 0;

    const CPdfAutoReleasePtr<CPdfScaledGlyphCache> m_scaledGlyphs;
    const uint64_t m_serial;
    CPdfByteVector m_program;
    FT_LibraryRec_* m_library = nullptr;
    CPdfAutoReleasePtr<CPdfFTFace> m_face;
    uint32_t m_unitsPerEm = 0;
    std::optional<TPdfCharmap> m_unicodeCharmap;
    /// Each glyph that the Unicode map reaches, and whether a character outside the private use area does; sorted, and
    /// found at the first question.
    std::optional<CPdfVector<std::pair<uint32_t, bool>>> m_unicodeGlyphs;

    std::mutex m_mutex;  ///< Guards the glyphs, and every FreeType call on the face.
    CPdfMap<uint32_t, TPdfGlyph> m_glyphs;
};

using CPdfSharedFacePtr = CPdfAutoReleasePtr<CPdfSharedFace>;
