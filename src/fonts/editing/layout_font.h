#pragma once

#include "core/environment/lock.h"
#include "fonts/cmap/cmap.h"
#include "fonts/editing/embedded_font.h"
#include "fonts/font.h"

class CPdfDocument;
class CPdfDocumentFonts;

class CPdfSystemFontLocator;

/// A font as text editing sees it: the length, width and text of each shown code and, if it is editable, the codes
/// of new text. Drawing does not use it.
///
/// A glyph code is the byte of a simple font, the CID of a composite one, and the glyph key of an editable one.
/// Once Load or InitEditable has succeeded, any thread may use the font.
class CPdfLayoutFont final : public CPdfRefObjectBase {
public:
    struct TGlyph {
        double width = 0;  ///< The advance, along the line or down the column, in thousandths of an em.
        /// In a column, what the glyph spans across it: from `before` its axis on over its width, in thousandths.
        double before = 0;
        double across = 0;
        CPdfAutoReleasePtr<CPdfRefObject<CPdfStringBuffer>> text;  ///< Null when the font gives none.
    };

    explicit CPdfLayoutFont(IPdfSyncLock* lock) : m_lock(PdfRetain(lock)) {}

    /// Makes a read-only font from a font dictionary or a reference to one. Its codes read as text extraction reads
    /// them, through the font that draws them; only a font that cannot be drawn has its text from its ToUnicode CMap
    /// and encoding, and a CMap that cannot be read is passed over. NotImplemented when the text would have to come
    /// from an unknown base encoding.
    TPdfError Load(CPdfDocument& document, const CPdfObject& font);

    /// Makes an editable font from a system font, which writes along a line or down a column.
    TPdfError InitEditable(const CPdfSystemFontLocator& locator,
                           CPdfCMap::TWritingMode mode = CPdfCMap::TWritingMode::Horizontal);

    /// Whether its text runs down a column: a font of the document whose encoding says so, or an editable one made so.
    bool IsVertical() const;

    /// Reads the code at the start of `bytes`, which FindGlyph then knows. InvalidArgument when there is none.
    TPdfError ToUnicode(std::string_view bytes, size_t& byteCount, uint16_t& code);

    /// Appends the two bytes that show a character; the code is 0 when the font lacks it.
    /// AccessDenied for a read-only font, Unexpected for a code point below 32.
    TPdfError FromUnicode(char32_t codePoint, uint16_t& code, CPdfByteVector& bytes);

    /// The advance of the character in thousandths of an em, as FromUnicode would show it but without adding it to
    /// the subset; none when the font lacks it or is read-only.
    std::optional<double> MeasureCharacter(char32_t codePoint) const;

    /// Null for a code that has been neither read nor written. The glyph lives as long as the font.
    const TGlyph* FindGlyph(uint16_t code) const;

    /// The code of a simple font of the document that shows the character, as text extraction reads it, with a
    /// width above 0 that the font gives: any code of its encoding when a substitute draws the font, which has the
    /// whole character set, and one whose glyph, with an outline unless the character is a space, the program holds
    /// and draws the character by DrawsCharacter when it is embedded. Empty when none does, and for
    /// other fonts. The bytes live as long as the process.
    TPdfBytes FindShownCode(char32_t codePoint);

    /// Whether the glyph of a code that was read draws the character, by what the font's program says of that glyph;
    /// a blank character needs a glyph without an outline. True where nothing says otherwise: a Type 3 font, a
    /// substitute, a program that does not name its glyphs.
    TPdfError DrawsCharacter(uint16_t code, char32_t codePoint, bool& draws);

    /// The family of the font's text as styles name it, in UTF-8; empty when nothing names it.
    std::string_view FamilyName() const { return m_family; }

    /// What the font's dictionary says of it, or for an editable font what its program says.
    const CPdfFontDescriptor& GetFontDescriptor() const { return Metrics().Descriptor(); }

    /// In thousandths of an em, limited to what a line of text can sensibly take.
    void GetAscentDescent(double& ascent, double& descent) const;

    /// An editable font becomes read-only when it leaves its font set, and editable again if it comes back.
    bool IsReadOnly() const { return m_isReadOnly; }
    void SetReadOnly() { m_isReadOnly = true; }
    void SetEditable() { m_isReadOnly = !m_embeddedFont.IsLoaded(); }

    // Writing an editable font. Unexpected for a font of the document, and AccessDenied for one that has left its
    // set, when there would be something to write.

    /// Null until EnsureObjectId or the first write.
    CPdfObjectIdentifier FontObject() const;
    TPdfError EnsureObjectId(CPdfDocumentBase& document);

    /// Whether the document lacks some glyphs, or the font program.
    bool NeedsWriting() const;
    TPdfError WriteIfModified(CPdfDocumentBase& document, bool embedProgram);

    /// A dictionary for the glyphs used so far that refers to no other object, and so has no program and no text.
    TPdfError BuildFontDictionary(CPdfDictionaryPtr& result) const;

    /// The text of the glyphs used so far, as the ToUnicode CMap that a write gives it.
    TPdfError BuildToUnicodeCMap(CPdfAutoReleasePtr<CPdfGenericCMap>& result) const;

private:
    /// With `sharing`, widths are shared with the other fonts of the document that have them.
    TPdfError LoadDictionary(CPdfDocumentBase& document, const CPdfDictionary& font, CPdfDocumentFonts* sharing);
    TPdfError LoadType0(const CPdfDictionary& font, CPdfResolver& resolver);
    TPdfError LoadNamedEncoding(CPdfDocumentBase& document, std::string_view name, std::string_view collection);
    TPdfError LoadSimple(const CPdfDictionary& font, std::string_view subtype, CPdfResolver& resolver,
                         CPdfDocumentFonts* sharing);

    const CPdfFontMetrics& Metrics() const;
    std::u16string_view DecodeText(std::string_view bytes, uint16_t code, std::span<char16_t> buffer) const;
    TPdfError CacheGlyph(uint16_t code, std::u16string_view text);
    TPdfError LoadFamily(const CPdfDictionary& font, CPdfResolver& resolver);
    TPdfError FindShownCodes();

    const CPdfAutoReleasePtr<IPdfSyncLock> m_lock;
    CPdfFontMetrics m_metrics;
    CPdfAutoReleasePtr<CPdfCMap> m_encoding;
    CPdfFontPtr m_font;  ///< The font that draws the codes; null when it cannot be loaded.
    CPdfAutoReleasePtr<CPdfGenericCMap> m_toUnicode;
    bool m_toUnicodeMapsCIDs = false;
    bool m_isSimple = false;
    std::atomic<bool> m_isReadOnly = true;
    CPdfAsciiStringBuffer m_family;

    // Under the lock.
    CPdfMap<uint16_t, TGlyph> m_glyphs;
    CPdfEmbeddedFont m_embeddedFont;
    CPdfObjectIdentifier m_fontObject;
    bool m_isModified = false;
    bool m_isProgramEmbedded = false;
    std::optional<CPdfMap<char16_t, uint8_t>> m_shownCodes;  ///< Found at the first question.
};

using CPdfLayoutFontPtr = CPdfAutoReleasePtr<CPdfLayoutFont>;
