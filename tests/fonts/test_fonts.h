#pragma once

#include "fonts/font.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

inline const std::string kTrueTypeFile = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
inline const std::string kType1File = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
inline const std::string kOpenTypeFile = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";

/// A CID-keyed font with the letters of "Hamburg", whose CIDs are their character codes.
enum class TCffForm { OpenType, Bare };
const std::string& CidKeyedProgram(TCffForm form);

/// Adds a program, and answers the FontDescriptor entry of a font that embeds it under `key`.
std::string Embed(CPdfBuilder& pdf, std::string_view key, std::string_view program,
                  std::string_view streamEntries = "");

/// The source of a Type 0 font dictionary, from further entries of itself and of its descendant.
std::string CompositeFont(std::string_view entries, std::string_view descendantEntries,
                          std::string_view ordering = "Identity");

/// A CMap program around the sections given.
std::string CMapProgram(std::string_view sections);

/// Each byte as a code of two bytes.
std::string Widened(std::string_view text);

/// A font in a document of its own.
class CTestFont {
public:
    explicit CTestFont(std::string_view dictionary, CPdfBuilder pdf = {});

    TPdfError Error() const { return m_error; }
    CPdfFont& Font() const;

    /// How far the text moves along the writing direction, in thousandths of an em.
    double Advance(std::string_view text) const;

    /// The text of one code, or "error" and the number of the error.
    std::string Text(std::string_view code) const;

private:
    CPdfDocumentPtr m_document;
    CPdfFontPtr m_font;
    TPdfError m_error;
};
