/*
 * Makes a page whose Latin letters are drawn as such but read as Hebrew, and finds the centre of a
 * glyph's box. The ToUnicode map hangs on /F1 alone, so the same codes in /F2 keep their usual
 * meaning.
 */
#include "support/hebrew_page.h"

#include "support/pdf_builder.h"

std::string HebrewTextPage(const std::string& content, const std::string& width)
{
    CPdfBuilder pdf;
    const std::string map = Ref(pdf.AddStream(
        "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
            "endcodespacerange 6 beginbfchar <61> <05E9> <62> <05DC> <63> <05D5> <64> <05DD> <65> <05E2> <20> "
            "<0020> endbfchar endcmap end end"));
    pdf.AddPage("BT " + content + " ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + map +
                    " >> /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                "/MediaBox [0 0 " + width + " 400]");
    return pdf.Build();
}

CPdfPoint Centre(const CPdfQuadrilateral& box)
{
    CPdfPoint sum;
    // Averaging all four corners works for rotated boxes too, whatever corner comes first.
    for (const CPdfPoint& corner : box.corners) {
        sum.x += corner.x / 4;
        sum.y += corner.y / 4;
    }
    return sum;
}
