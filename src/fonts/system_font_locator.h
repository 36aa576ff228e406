#pragma once

#include "core/containers/map.h"
#include "core/ref.h"
#include "core/strings/string_buffer.h"

class CPdfEmbeddedFont;
class CPdfFTFace;
struct FT_LibraryRec_;

/// The OpenType tag of four characters.
constexpr uint32_t PdfMakeVarAxisTag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

inline constexpr uint32_t PdfVarAxisWeight = PdfMakeVarAxisTag('w', 'g', 'h', 't');
inline constexpr uint32_t PdfVarAxisWidth = PdfMakeVarAxisTag('w', 'd', 't', 'h');
inline constexpr uint32_t PdfVarAxisItalic = PdfMakeVarAxisTag('i', 't', 'a', 'l');

/// Names one face of an installed font that the host proposes, and opens it on request.
class CPdfSystemFontLocator : public CPdfRefObjectBase {
public:
    /// Reads the face's program into a font that is still empty. NoMemory also for one that is not TrueType or
    /// OpenType.
    virtual TPdfError LoadFontForEmbedding(CPdfEmbeddedFont& result) const = 0;

    /// Equal for locators of the same face.
    virtual TPdfError GetFontIdentifier(CPdfAsciiStringBuffer& result) const = 0;

    /// Opens the face anew, without applying the axis coordinates; PdfFontDelegateCall does both.
    virtual TPdfError LoadFont(FT_LibraryRec_* library, CPdfAutoReleasePtr<CPdfFTFace>& result) const = 0;

    /// The design coordinates, by axis tag, that select the wanted typeface if the font is a variable one.
    const CPdfMap<uint32_t, double>& VariableAxisCoordinates() const { return m_coordinates; }
    TPdfError SetVariableAxisCoordinate(uint32_t axisTag, double value) { return m_coordinates.SetEx(axisTag, value); }

private:
    CPdfMap<uint32_t, double> m_coordinates;
};

/// Opens the locator's face and, when it has variation axes, moves each to the locator's coordinate or its default.
TPdfError PdfFontDelegateCall(const CPdfSystemFontLocator& locator, FT_LibraryRec_* library,
                              CPdfAutoReleasePtr<CPdfFTFace>& result);
