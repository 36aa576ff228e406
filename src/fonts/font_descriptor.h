#pragma once

#include "core/numbers.h"
#include "core/objects/object.h"

#include <optional>

/// A font's names, flags and metrics, as a FontDescriptor dictionary holds them. It moves; to copy it use Copy.
class CPdfFontDescriptor {
public:
    enum class EFlags : int32_t {
        None = 0,
        FixedPitch = 1 << 0,
        Serif = 1 << 1,
        Symbolic = 1 << 2,
        Script = 1 << 3,
        Nonsymbolic = 1 << 5,
        Italic = 1 << 6,
        AllCaps = 1 << 16,
        SmallCaps = 1 << 17,
        ForceBold = 1 << 18,
    };

    /// Lengths are in thousandths of an em.
    struct TMetrics {
        CPdfRect fontBBox;
        double ascent = 900;
        double descent = -200;
        double capHeight = 900;
        double italicAngle = 0;
        double stemV = 0;
        double fontWeight = -1;   ///< Negative when not given.
        double maxWidth = 0;      ///< 0 when not given.
        double avgWidth = 0;      ///< 0 when not given.
        double missingWidth = 0;  ///< For the codes that a simple font's Widths leave out.
    };

    static constexpr int32_t kNormalWeight = 400;
    static constexpr int32_t kBoldWeight = 700;

    /// Flags or FontBBox of the wrong kind fail the read; a missing one stays 0, and any other entry that cannot be
    /// read is passed over.
    TPdfError Load(CPdfDocumentBase& document, const CPdfDictionary& dictionary);

    /// A new dictionary, without the entry of the font program.
    TPdfError Serialize(CPdfDictionaryPtr& result) const;
    TPdfError Copy(CPdfFontDescriptor& target) const;

    EFlags Flags() const { return m_flags; }
    void SetFlags(EFlags flags) { m_flags = flags; }

    const TMetrics& Metrics() const { return m_metrics; }
    TMetrics& Metrics() { return m_metrics; }
    std::optional<double> GetWeight() const;

    /// The PostScript name, with the prefix of a subset if the file has one.
    std::string_view FontName() const { return m_fontName; }
    std::string_view FontNameWithoutSubsetPrefix() const;
    TPdfError SetFontName(std::string_view name) { return m_fontName.Set(name); }

    std::string_view FontStretch() const { return m_fontStretch; }

    /// The width that the name stands for, from 50 to 200; nothing for an unknown name.
    std::optional<double> GetStretchPercentage() const;
    TPdfError SetFontStretch(std::string_view name) { return m_fontStretch.Set(name); }

    /// Sets the stretch of an OpenType width class from 1 to 9, and none for any other.
    TPdfError SetWidthClass(int32_t widthClass);

    /// The bytes of the string in the file, in whatever encoding.
    std::string_view FontFamily() const { return m_fontFamily; }
    TPdfError SetFontFamily(std::string_view bytes) { return m_fontFamily.Set(bytes); }

private:
    TMetrics m_metrics;
    EFlags m_flags = EFlags::None;
    CPdfAsciiStringBuffer m_fontName;
    CPdfAsciiStringBuffer m_fontStretch;
    CPdfAsciiStringBuffer m_fontFamily;
};

PDF_FLAG_OPERATORS(CPdfFontDescriptor::EFlags)

/// The name without the tag of a subset ("ABCDEF+"), if it has one.
std::string_view PdfWithoutSubsetPrefix(std::string_view fontName);

/// What a font's name says of its family: the name without its subset tag, weight, slant and the writer's suffix
/// ("Times" for "ABCDEF+Times-Italic", "Times New Roman" for "TimesNewRomanPS-BoldMT").
std::string_view PdfFamilyOfFontName(std::string_view fontName);

/// The family of a font as styles name it, in UTF-8: the embedded program's own family where it has one, else the
/// descriptor's FontFamily, else what the font's name says of it. The name is the descriptor's when `fontName` is
/// empty.
TPdfError PdfFontFamily(const CPdfFontDescriptor& descriptor, std::string_view programFamily, std::string_view fontName,
                        CPdfAsciiStringBuffer& family);
