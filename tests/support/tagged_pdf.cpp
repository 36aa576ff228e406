/*
 * Assembles a tagged PDF in which elements refer to each other by name. A name is given an object
 * number when it is first mentioned, by a reference or by its definition, so elements can be
 * written in any order. Build comes last: it writes the parent tree, the structure root, the page
 * and the catalog entries, and returns the file.
 */
#include "support/tagged_pdf.h"

int CTaggedPdf::Id(const std::string& name)
{
    const auto [found, isNew] = m_ids.try_emplace(name, 0);
    // A number is reserved for a new name only; later calls find the same one.
    if (isNew)
        found->second = m_pdf.Reserve();
    return found->second;
}

void CTaggedPdf::Element(const std::string& name, const std::string& type, const std::string& parent,
                         const std::string& entries)
{
    m_pdf.Set(Id(name), "<< /Type /StructElem /S /" + type + " /P " + Ref(parent) + " " + Expand(entries) + " >>");
}

std::string CTaggedPdf::Build(const std::string& content, const std::string& rootEntries, const std::string& catalog,
                              const std::string& fonts)
{
    std::string parents;
    for (const auto& owner : m_owners)
        parents += Ref(owner) + " ";
    // The position in this array is the MCID: with owners a and b, MCID 1 belongs to b. The key 0
    // before it matches the page's StructParents.
    const int array = m_pdf.Add("[" + parents + "]");
    m_pdf.Set(m_root, "<< /Type /StructTreeRoot /ParentTree << /Nums [0 " + ::Ref(array) + "] >> " +
                          Expand(rootEntries) + " >>");
    m_pdf.AddPage(content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> " + fonts + " >>",
                  "/MediaBox [0 0 400 400] /StructParents 0");
    m_pdf.AddCatalogEntries("/StructTreeRoot " + ::Ref(m_root) + " " + catalog);
    return m_pdf.Build();
}

std::string CTaggedPdf::Expand(const std::string& entries)
{
    std::string result;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] != '@') {
            result += entries[i];
            continue;
        }
        // A name runs up to a space, "]" or ">", so "[@a @b]" holds a and b. Without one of these,
        // it takes the rest of the text, and the loop ends.
        const size_t end = entries.find_first_of(" ]>", i);
        result += Ref(entries.substr(i + 1, end - i - 1));
        i = end - 1;
    }
    return result;
}

// The text is placed in the string as it is, so backslashes and unbalanced parentheses have to
// come escaped.
std::string Shown(int mcid, std::string_view text, int y, std::string_view tag)
{
    return "/" + std::string(tag) + " << /MCID " + std::to_string(mcid) + " >> BDC BT /F1 10 Tf 20 " +
           std::to_string(y) + " Td (" + std::string(text) + ") Tj ET EMC\n";
}
