/*
 * Builds small PDFs for the document tests and reads documents back as text that one comparison
 * can check. NamedPages has each page show its own name, and PageTexts lets pdftotext collect
 * those names again, so a single string proves both order and content. The recorder appends one
 * word for each change of pages to a log that Take empties.
 */
#include "document/fixtures.h"

#include <sstream>

void CPageRecorder::OnPagesInserted(int32_t position, int32_t count)
{
    m_heard += "+" + std::to_string(count) + "@" + std::to_string(position) + " ";
}

void CPageRecorder::OnPagesRemoved(int32_t position, std::span<const CPdfObjectIdentifier> pageIds)
{
    m_heard += "-" + std::to_string(pageIds.size()) + "@" + std::to_string(position) + " ";
    removedIds.assign(pageIds.begin(), pageIds.end());
}

CPdfBuilder NamedPages(int count, const std::string& prefix)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string nodes;
    // Seven pages make nodes of 3, 3 and 1. A node's number is reserved before its pages exist,
    // because they name it as their parent while its own kids are still being gathered.
    for (int first = 0; first < count; first += 3) {
        const int node = pdf.Reserve();
        const int end = std::min(first + 3, count);
        std::string kids;
        for (int page = first; page < end; ++page) {
            const int content = pdf.AddStream("", "BT /F 12 Tf 20 50 Td (" + prefix + std::to_string(page) + ") Tj ET");
            kids += Ref(pdf.Add("<< /Type /Page /Parent " + Ref(node) + " /Contents " + Ref(content) + " >>")) + " ";
        }
        pdf.Set(node, "<< /Type /Pages /Parent 2 0 R /Count " + std::to_string(end - first) + " /Kids [" + kids +
                          "] /MediaBox [0 0 100 100] /Resources << /Font << /F " + Ref(font) + " >> >> >>");
        nodes += Ref(node) + " ";
    }
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count " + std::to_string(count) + " /Kids [" + nodes + "] >>");
    return pdf;
}

std::string PageTexts(const std::string& path, const std::string& password)
{
    EXPECT_EQ(QpdfComplaints(path, password), "");
    std::istringstream pages(CommandOutput({"pdftotext", "-upw", password, path, "-"}));
    std::string texts;
    // pdftotext ends every page with a form feed, so a blank page yields an empty string here
    // instead of vanishing.
    for (std::string page; std::getline(pages, page, '\f');) {
        std::erase(page, '\n');
        texts += (texts.empty() ? "" : " ") + (page.empty() ? "_" : page);
    }
    return texts;
}

std::string PageTexts(CPdfDocument& document)
{
    return PageTexts(CTempDir().Write("saved.pdf", SavedBytes(document)));
}

std::string Qpdf(std::string_view pdf, std::vector<std::string> options)
{
    const CTempDir dir;
    options.insert(options.begin(), "qpdf");
    options.insert(options.end(), {dir.Write("in.pdf", pdf), "-"});
    return CommandOutput(options);
}

TPdfError InsertBlankPages(CPdfDocument& document, uint32_t position, uint32_t count)
{
    return document.InsertPages(position, count, {0, 0}, {200, 300}, 1.0, kFollowingRange);
}
