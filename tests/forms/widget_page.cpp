/*
 * Builds a one-page PDF in memory in which each input line becomes one dictionary that is both
 * field and widget.
 */
#include "forms/widget_page.h"

#include "support/pdf_builder.h"

#include <vector>

std::string WidgetPage(const std::string& fields, const std::string& pageEntries)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Must stay the second object added, since fields name it by number.
    pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 200 30]", kForeignStream);
    std::vector<std::pair<int, std::string>> widgets;
    std::string annots;
    for (size_t start = 0; start < fields.size();) {
        const size_t end = std::min(fields.find('\n', start), fields.size());
        // Ids are reserved first, because the page lists its widgets and each widget names its
        // page.
        widgets.emplace_back(pdf.Reserve(), fields.substr(start, end - start));
        annots += Ref(widgets.back().first) + " ";
        // Steps over the line break; after a last line without one, this ends the loop.
        start = end + 1;
    }
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 400 300] /Annots [" + annots + "] " + pageEntries);
    for (const auto& [id, entries] : widgets)
        pdf.Set(id, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " " + entries + " >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + annots + "] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv " +
                          Ref(font) + " >> >> >>");
    return pdf.Build();
}
