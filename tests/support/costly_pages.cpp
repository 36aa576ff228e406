/*
 * Builds one-page PDFs that make a renderer repeat costly work: many glyphs that each run a
 * procedure holding an inline image, or many short stroked runs. Both functions assemble the
 * content stream as text and leave object numbers and offsets to CPdfBuilder.
 */
#include "support/costly_pages.h"

#include "support/filter_harness.h"
#include "support/pdf_builder.h"

#include <random>

std::string Type3InlineImagesFile(int glyphCount)
{
    const std::string data = Deflated(std::string(500 * 500, '\x80'));
    CPdfBuilder pdf;
    const int procedure = pdf.AddStream(
        "", "1000 0 d0 q 1000 0 0 1000 0 0 cm BI /W 500 /H 500 /BPC 8 /CS /G /F /Fl ID\n" + data + "\nEI Q");
    const int font = pdf.Add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 "
                             "0 0] /CharProcs << /a " +
                             Ref(procedure) +
                             " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] >>");
    std::string content = "BT /F 1 Tf 0.5 0 0 0.5 0 0 Tm";
    // Integer division drops a partial line, so a glyphCount of 250 gives two lines, 200 glyphs.
    for (int line = 0; line < glyphCount / 100; ++line)
        content += " 0 1 Td (" + std::string(100, 'a') + ") Tj";
    pdf.AddPage(content + " ET", "/Font << /F " + Ref(font) + " >>");
    return pdf.Build();
}

std::string StrokedRunsFile(int runCount)
{
    // The generator keeps its default seed, so the same runCount gives the same positions from one
    // run to the next.
    std::minstd_rand random;
    std::string content = "BT /F 12 Tf 1 Tr 0.5 w\n";
    for (int run = 0; run < runCount; ++run)
        content += "1 0 0 1 " + std::to_string(random() % 80) + " " + std::to_string(random() % 90) + " Tm (ab) Tj\n";
    CPdfBuilder pdf;
    pdf.AddPage(content + "ET",
                "/Font << /F " + Ref(pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")) + " >>");
    return pdf.Build();
}
