/*
 * Builds font programs, font dictionaries and CMaps as source text and loads a font from them for
 * the tests. Embed puts its stream into the caller's builder and answers a reference to it, so
 * that same builder has to go to CTestFont together with the dictionary that holds the answer.
 */
#include "test_fonts.h"

#include "content/graphics_state.h"
#include "raster/graphics.h"
#include "support/check.h"
#include "support/command.h"
#include "support/temp_dir.h"

#include <cmath>

const std::string& CidKeyedProgram(TCffForm form)
{
    // One slot for each form, Bare in the second, so the script runs once per form and later calls
    // share the result.
    static std::string programs[2];
    std::string& program = programs[form == TCffForm::Bare];
    if (program.empty()) {
        program = CommandOutput({"/usr/bin/python3", SourcePath("tests/fonts/make_cid_font.py"),
                                 form == TCffForm::Bare ? "bare" : "opentype"});
    }
    return program;
}

std::string Embed(CPdfBuilder& pdf, std::string_view key, std::string_view program, std::string_view streamEntries)
{
    return " /FontDescriptor << /Type /FontDescriptor /FontName /Test /Flags 32 /FontBBox [-200 -300 1100 1000] /" +
           std::string(key) + " " + Ref(pdf.AddStream(streamEntries, program)) + " >> ";
}

std::string CompositeFont(std::string_view entries, std::string_view descendantEntries, std::string_view ordering)
{
    return "<< /Type /Font /Subtype /Type0 /BaseFont /Test " + std::string(entries) +
           " /DescendantFonts [<< /Type /Font /BaseFont /Test /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
           std::string(ordering) + ") /Supplement 0 >> " + std::string(descendantEntries) + " >>] >>";
}

std::string CMapProgram(std::string_view sections)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n" + std::string(sections) +
           "\nendcmap CMapName currentdict /CMap defineresource pop end end";
}

std::string Widened(std::string_view text)
{
    std::string codes;
    // The list of two characters keeps the zero byte, which would end a C string: "AB" becomes 00
    // 41 00 42.
    for (const char byte : text)
        codes += {'\0', byte};
    return codes;
}

CTestFont::CTestFont(std::string_view dictionary, CPdfBuilder pdf)
{
    const CPdfObjectIdentifier id = {uint32_t(pdf.Add(dictionary)), 0};
    pdf.AddPage("");
    m_document = OpenDocument(pdf.Build());
    // The error is kept rather than checked, so a test can expect a font to be refused; Font()
    // insists on success.
    m_error = CPdfFont::Create(*m_document, *CPdfSimpleObject::CreateReference(id), nullptr, m_font);
}

CPdfFont& CTestFont::Font() const
{
    REQUIRE_OK(m_error);
    return *m_font;
}

double CTestFont::Advance(std::string_view text) const
{
    CPdfGraphics graphics;
    REQUIRE_OK(graphics.Init({}, nullptr));
    REQUIRE_OK(graphics.State().SetFont(Font(), "F"));
    // At size 1000 one unit of text space is a thousandth of an em.
    graphics.State().fontSize = 1000;
    REQUIRE_OK(graphics.ShowText(text));
    // Horizontal text moves e and vertical text moves f, so their sum serves both directions.
    // Rounding to hundredths lets tests compare exact numbers.
    return std::round((graphics.TextMatrix().e + graphics.TextMatrix().f) * 100) / 100;
}

std::string CTestFont::Text(std::string_view code) const
{
    char16_t units[8];
    size_t count = 0;
    const TPdfError error = Font().ToUnicode(code, units, count);
    return Failed(error) ? "error " + std::to_string(int(error)) : Utf8({units, count});
}
