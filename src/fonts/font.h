#pragma once

#include "core/containers/map.h"
#include "core/objects/object_identifier.h"
#include "core/ref.h"
#include "core/strings/string_buffer.h"

#include <mutex>

class CPdfDictionary;
class CPdfDocument;
class CPdfFont;
class CPdfGenericCMap;
class CPdfGraphics;
class CPdfObject;

using CPdfFontPtr = CPdfAutoReleasePtr<CPdfFont>;

/// A font resource: splits shown text into codes, draws their glyphs and maps them to Unicode.
/// Any number of threads may use a font at once. It must not be used after its document is gone.
class CPdfFont : public CPdfRefObjectBase {
public:
    enum class TFontType { Type0, Simple, Type3, CID, Other };

    /// Makes the font of a font dictionary, or of a reference to one. Pass the reference where there is one: such a
    /// font is loaded once for the whole document. `resources` serve a Type 3 font that has none of its own, and are
    /// shared, not copied. On failure `result` is null.
    static TPdfError Create(CPdfDocument& document, const CPdfObject& dictionaryOrReference,
                            const CPdfDictionary* resources, CPdfFontPtr& result);

    virtual TFontType FontType() const { return TFontType::Other; }
    virtual bool IsHorizontal() const { return true; }

    /// Reads the code at the start of `text` and answers its length in bytes; 0 when no code can be read.
    virtual size_t NextCode(std::string_view text, uint16_t& code) const = 0;

    /// Paints the glyph with the current state, and leaves the text matrix as it was. `advance` is along the writing
    /// direction, in text space: multiplied by the font size and, when horizontal, by the horizontal scaling.
    /// It is left alone on failure.
    virtual TPdfError DrawGlyph(uint16_t code, CPdfGraphics& graphics, double& advance) = 0;

    /// Loads what the codes at the start of `text` draw on `graphics`, ahead of DrawGlyph. Threads that start on the
    /// same text at once then wait for one another once, not once for each code that is new to the font. Only fatal
    /// errors: a code that cannot be drawn fails when it is drawn.
    virtual TPdfError LoadGlyphs(std::string_view, const CPdfGraphics&) { return TPdfError::None; }

    /// In em units; the descent is not positive.
    virtual double Ascent() const = 0;
    virtual double Descent() const = 0;

    /// The same, kept to what is plausible for the box around a character.
    double BoxAscent() const { return std::min(Ascent(), 1.0); }
    double BoxDescent() const { return std::max(Descent(), -0.5); }

    /// The text of one code, given by its bytes. An empty buffer asks for the count only.
    /// InvalidArgument when there are no bytes or the text does not fit.
    virtual TPdfError ToUnicode(std::string_view code, std::span<char16_t> buffer, size_t& count) = 0;

    /// Lends the font's Unicode map, which is loaded on first use; null when it has none.
    /// A damaged ToUnicode stream gives a map of what could be read.
    TPdfError GetToUnicodeCMap(const CPdfGenericCMap*& cmap);

    /// For a font whose dictionary cannot name its text yet, an editable font drawn before it is written: the map
    /// takes the place of ToUnicode.
    void SetToUnicodeCMap(CPdfGenericCMap& cmap);

protected:
    explicit CPdfFont(CPdfDocument& document);
    ~CPdfFont() override;

    CPdfDocument& Document() const { return m_document; }

    /// NextCode for a font whose codes are single bytes.
    static size_t NextByteCode(std::string_view text, uint16_t& code)
    {
        if (text.empty())
            return 0;
        code = uint8_t(text[0]);
        return 1;
    }

    /// Notes the dictionary's ToUnicode reference for later.
    void ReadToUnicodeEntry(const CPdfDictionary& dictionary);
    void CopyToUnicodeEntry(const CPdfFont& other) { m_toUnicodeId = other.m_toUnicodeId; }

    /// Makes the map that GetToUnicodeCMap keeps, or none. Threads that ask at the same time may each call it.
    virtual TPdfError LoadToUnicodeCMap(CPdfAutoReleasePtr<CPdfGenericCMap>& result) const;

private:
    CPdfDocument& m_document;
    CPdfObjectIdentifier m_toUnicodeId;
    std::mutex m_toUnicodeMutex;
    CPdfAutoReleasePtr<CPdfGenericCMap> m_toUnicode;
    std::atomic<bool> m_isToUnicodeLoaded = false;
};

/// The fonts that one executor has met, by resource name.
class CPdfFontCache {
public:
    /// Lends the font; null when the name is new.
    CPdfFont* Find(std::string_view name) const;
    TPdfError Add(std::string_view name, CPdfFont& font);
    bool IsEmpty() const { return m_fonts.IsEmpty(); }

    /// Adds every font of the other cache under its name.
    TPdfError Include(const CPdfFontCache& other);

private:
    CPdfMap<CPdfAsciiStringBuffer, CPdfFontPtr> m_fonts;
};
