#pragma once

#include "fonts/font.h"
#include "fonts/font_descriptor.h"
#include "fonts/freetype/shared_face.h"

/// A font whose glyphs FreeType reads: from the embedded program when that can be opened, and otherwise from the
/// installed fonts that the host proposes, level by level. What a code draws is looked up once and then read without
/// a lock.
class CPdfFreeTypeFont : public CPdfFont {
public:
    TPdfError DrawGlyph(uint16_t code, CPdfGraphics& graphics, double& advance) override;
    TPdfError LoadGlyphs(std::string_view text, const CPdfGraphics& graphics) override
    {
        return LoadGlyphs(*this, text, graphics);
    }

    /// The same for the codes that `splitter` reads from the text, which are this font's.
    TPdfError LoadGlyphs(const CPdfFont& splitter, std::string_view text, const CPdfGraphics& graphics);
    double Ascent() const override { return m_descriptor.Metrics().ascent / 1000; }
    double Descent() const override { return m_descriptor.Metrics().descent / 1000; }

    /// The advance along the writing direction that the PDF gives the code, in em units.
    virtual std::optional<double> GetWidth(uint16_t code) const = 0;

    /// Lends the code's glyph for the life of the font; null for a code that draws nothing and does not advance.
    TPdfError GetCachedGlyph(uint16_t code, const TPdfGlyph*& glyph);

    bool IsEmbedded() const { return !Program().empty(); }

    /// Whether the code draws a glyph of the embedded program itself: not its missing glyph, nor a substitute's.
    TPdfError HoldsGlyph(uint16_t code, bool& holds);

    /// Whether the code's glyph draws the character by what the embedded program says of that glyph: the characters
    /// that its Unicode character map leads there, else its name. A glyph that only a symbol character map reaches
    /// draws what the file's text says, unless that is the code read as a Latin character. A substitute draws what
    /// the encoding names. Where nothing says otherwise, the glyph draws the character. Not for one that draws
    /// nothing.
    TPdfError DrawsCharacter(uint16_t code, char32_t character, bool& draws);

    /// The character that the font's encoding names for the code; none where its codes name none.
    virtual std::optional<char32_t> EncodedCharacter(uint16_t) const { return std::nullopt; }

    /// The stream of the embedded program that the descriptor names; null when it names none.
    CPdfObjectIdentifier ProgramId() const { return m_programId; }
    TPdfBytes Program() const { return m_face->Program(); }
    const CPdfFontDescriptor& Descriptor() const { return m_descriptor; }

    /// False for a font dictionary without a FontDescriptor, whose descriptor was made up from its name.
    bool HasDescriptor() const { return m_hasDescriptor; }

    /// The character collection of a CID font, such as "Adobe-Japan1".
    std::optional<std::string_view> CIDFontId() const;

    std::string_view GetFamilyName() const;
    /// The family that the embedded program names; empty without one.
    std::string_view EmbeddedFamilyName() const;
    bool IsItalic() const;
    bool IsBold() const { return m_face->IsBold(); }

protected:
    /// No face stands for a code that draws nothing and does not advance.
    struct TGlyphId {
        CPdfSharedFace* face = nullptr;
        uint32_t index = 0;
    };

    explicit CPdfFreeTypeFont(CPdfDocument& document);
    ~CPdfFreeTypeFont() override;

    /// Reads the descriptor and opens the first face. A program that is damaged is substituted and fails nothing.
    TPdfError Load(const CPdfDictionary& dictionary, std::optional<std::string_view> collection);

    /// Called by one thread at a time, once for each code that is shown.
    virtual TPdfError GlyphIndex(uint16_t code, TGlyphId& glyph) = 0;

    /// For GlyphIndex: the character's glyph in the first substitute that has one, else the missing-glyph glyph.
    TPdfError FindSubstituteGlyph(char32_t character, TGlyphId& glyph);
    static bool IsControlCharacter(char32_t character) { return character != 0 && character < ' '; }

    /// The embedded program, or the first substitute.
    CPdfSharedFace& Face() const { return *m_face; }
    void SetExtent(CPdfSharedFace::TExtent extent);

private:
    /// A code is placed (its glyph found and its advance known) before its glyph is loaded, which only painting
    /// needs, or an advance that the font dictionary does not give.
    enum class TCodeState : uint8_t { Unknown, Placed, Loaded };

    struct TCodeGlyph {
        TGlyphId id;
        const TPdfGlyph* glyph = nullptr;
        double advance = 0;
        bool hasWidth = false;
        TPdfError error = TPdfError::None;  ///< Read once Loaded.
        std::atomic<TCodeState> state = TCodeState::Unknown;
    };

    // Codes are found in two steps, through groups of pages of a few codes each, so that a font which shows only a
    // few codes, as most of a page's hundred thousand fonts may, costs little.
    static constexpr size_t kCodesPerPage = 16;
    static constexpr size_t kPagesPerGroup = 64;
    static constexpr size_t kCodesPerGroup = kCodesPerPage * kPagesPerGroup;
    using TCodePage = std::array<TCodeGlyph, kCodesPerPage>;
    using TCodeGroup = std::array<std::atomic<TCodePage*>, kPagesPerGroup>;

    TPdfError LoadFontFile(const CPdfDictionary& descriptor, std::string_view baseFont);
    TPdfError LoadWithoutDescriptor(std::string_view baseFont);
    TPdfError LoadSystemFace(size_t level, CPdfSharedFacePtr& face);
    TPdfError LoadNextFallback();

    const TCodeGlyph* KnownCode(uint16_t code, TCodeState wanted) const;
    TPdfError FindCode(uint16_t code, TCodeState wanted, const TCodeGlyph*& result);
    TPdfError AddCode(uint16_t code, TCodeState wanted, const TCodeGlyph*& result);  ///< With the lock held.
    template <typename T>
    static TPdfError CreateOwned(CPdfVector<std::unique_ptr<T>>& owned, std::atomic<T*>& published);
    TPdfError PlaceCode(uint16_t code, TCodeGlyph& entry);
    static TPdfError LoadGlyph(TCodeGlyph& entry);
    TCodeState StateToDraw(const CPdfGraphics& graphics) const;

    CPdfFontDescriptor m_descriptor;
    bool m_hasDescriptor = false;
    CPdfObjectIdentifier m_programId;
    CPdfAsciiStringBuffer m_collection;
    CPdfSharedFacePtr m_face;

    std::mutex m_mutex;                         ///< For changing what follows.
    CPdfVector<CPdfSharedFacePtr> m_fallbacks;  ///< From level 1.
    bool m_isFallbackAllowed = true;
    CPdfVector<std::unique_ptr<TCodeGroup>> m_ownedGroups;
    CPdfVector<std::unique_ptr<TCodePage>> m_ownedPages;
    std::array<std::atomic<TCodeGroup*>, (UINT16_MAX + 1) / kCodesPerGroup> m_groups{};
};
