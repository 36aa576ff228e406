#pragma once

#include "core/containers/map.h"
#include "core/objects/object.h"
#include "fonts/font.h"

#include <mutex>
#include <optional>

class CPdfInlineImageLoader;
class CPdfXObjectImage;

/// A font whose glyphs are content streams. Each is decoded when it is first drawn, and then kept.
class CPdfType3Font final : public CPdfFont {
public:
    explicit CPdfType3Font(CPdfDocument& document);

    TPdfError Load(const CPdfDictionary& dictionary);

    /// This font as used by content with these resources: the font itself when it has resources of its own, and
    /// otherwise another that shares its glyphs.
    TPdfError WithParentResources(const CPdfDictionary* resources, CPdfFontPtr& result);

    TFontType FontType() const override { return TFontType::Type3; }
    size_t NextCode(std::string_view text, uint16_t& code) const override { return NextByteCode(text, code); }

    /// A procedure that fails leaves what it drew. One nested too deeply in others is skipped. Both still advance.
    TPdfError DrawGlyph(uint16_t code, CPdfGraphics& graphics, double& advance) override;
    double Ascent() const override { return 1; }
    double Descent() const override { return 0; }
    TPdfError ToUnicode(std::string_view code, std::span<char16_t> buffer, size_t& count) override;

    /// The code's entry in CharProcs, normally a reference to a stream; null when it has none.
    const CPdfObject* FindCharProc(uint16_t code) const;

    /// In text space, for a font size that has been multiplied by the horizontal scaling.
    double HAdvance(uint16_t code, double scale = 1) const;

    /// From glyph space to text space.
    const CPdfMatrix& FontMatrix() const;

    /// Those of the font, or those of the content that uses it; null when neither has any.
    const CPdfDictionary* Resources() const { return m_resources; }

    /// Lends the code's procedure for the life of the font: empty when it has none. Of a damaged stream, what could
    /// be decoded is the procedure.
    TPdfError LoadProcedure(uint16_t code, TPdfBytes& procedure);

    /// The glyph procedures that may run inside each other.
    static constexpr int kMaxGlyphDepth = 8;

    /// An inline image of a procedure, decoded once with this font's resources, and the length of its data.
    struct TKeptImage {
        CPdfAutoReleasePtr<const CPdfXObjectImage> image;
        size_t dataLength = 0;
    };

    /// The image whose BI stands at `offset` in the code's procedure; false when none is kept.
    bool FindImage(uint16_t code, size_t offset, TKeptImage& image) const;
    /// Keeps a complete image while the font's images stay within their budget.
    TPdfError KeepImage(uint16_t code, size_t offset, TKeptImage image);

    /// What an executor of one glyph procedure does with its inline images, whatever it draws on: an image that the
    /// font keeps is reused in place of being decoded again, and one decoded now is offered to the font.
    class CImageKeeper {
    public:
        CImageKeeper(CPdfType3Font& font, uint16_t code, TPdfBytes procedure)
            : m_font(font), m_code(code), m_procedure(procedure)
        {}

        /// For the executor's OnBeginImage.
        void Begin(const uint8_t* at, CPdfInlineImageLoader& imageLoader);
        /// For the executor's OnEndImage, before it draws the image.
        TPdfError End(const CPdfInlineImageLoader& imageLoader);

        /// Whether the image that was just read is the one that the font keeps, which lives as long as the font and
        /// may stand for its samples.
        bool IsKept(const CPdfInlineImageLoader& imageLoader) const;

    private:
        CPdfType3Font& m_font;
        const uint16_t m_code;
        const TPdfBytes m_procedure;
        std::optional<size_t> m_imageOffset;
    };

private:
    struct TGlyphs;

    ~CPdfType3Font() override;

    TPdfError LoadWidths(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError LoadEncoding(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError LoadFontMatrix(const CPdfDictionary& dictionary, CPdfResolver& resolver);

    TPdfError PaintGlyph(uint16_t code, CPdfGraphics& graphics);
    bool IsGlyphVisible(const CPdfGraphics& graphics) const;
    TPdfError GetProcedure(uint8_t code, CPdfObjectIdentifier stream, TPdfBytes& procedure);

    CPdfAutoReleasePtr<TGlyphs> m_glyphs;
    CPdfAutoReleasePtr<const CPdfDictionary> m_resources;

    mutable std::mutex m_imageMutex;
    CPdfMap<uint64_t, TKeptImage> m_images;  ///< By code and offset.
    size_t m_imageBytes = 0;
};
