/*
 * Collects object sources as text and lets Build lay them out as a PDF with its cross-reference
 * table. An object's number is its place in m_objects plus one, so objects are never removed or
 * reordered. Page numbers are also kept in m_pages, from which Build makes the page tree.
 */
#include "support/pdf_builder.h"

#include <iomanip>
#include <sstream>

namespace {

template <typename... Pieces>
std::string Join(const Pieces&... pieces)
{
    std::ostringstream text;
    (text << ... << pieces);
    return text.str();
}

}  // namespace

std::string Ref(int number)
{
    return Join(number, " 0 R");
}

// The text must contain `from`: otherwise rfind gives npos and replace throws std::out_of_range.
std::string Replaced(std::string text, std::string_view from, std::string_view to)
{
    return text.replace(text.rfind(from), from.size(), to);
}

std::string Repeated(std::string_view text, size_t count)
{
    std::string all;
    while (count-- > 0)
        all += text;
    return all;
}

// The prefixes carry both the scope and the index, so none hides another, and 250 times 990 makes
// 247500 declarations in force at the innermost element.
std::string NestedNamespaceScopes(std::string_view name, std::string_view inner)
{
    std::string xml;
    for (int scope = 0; scope < 250; ++scope) {
        xml += "<" + std::string(name);
        for (int i = 0; i < 990; ++i)
            xml += " xmlns:p" + std::to_string(scope) + "_" + std::to_string(i) + "='urn:p'";
        xml += ">" + Repeated(inner, 400);
    }
    return xml + Repeated("</" + std::string(name) + ">", 250);
}

// Length counts the data alone, without the line break put before endstream.
std::string CPdfBuilder::Stream(std::string_view entries, std::string_view data)
{
    return Join("<< ", entries, " /Length ", data.size(), " >>\nstream\n", data, "\nendstream");
}

// Two empty slots stand ready for the catalog and page tree, so the first object added is number
// 3.
int CPdfBuilder::Add(std::string_view source)
{
    m_objects.emplace_back(source);
    return int(m_objects.size());
}

int CPdfBuilder::AddStream(std::string_view entries, std::string_view data)
{
    return Add(Stream(entries, data));
}

// The content stream is added first: on a new builder it becomes object 3 and the page, whose
// number is returned, object 4.
int CPdfBuilder::AddPage(std::string_view content, std::string_view resources, std::string_view entries)
{
    const int contents = AddStream("", content);
    return m_pages.emplace_back(Add(Join("<< /Type /Page /Parent ", Ref(kPageTree), " /Contents ", Ref(contents),
                                         " /Resources << ", resources, " >> ", entries, " >>")));
}

int CPdfBuilder::AddTextPage(std::string_view text)
{
    return AddPage(Join("BT /F 18 Tf 10 40 Td (", text, ") Tj ET"),
                   "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", "/MediaBox [0 0 300 100]");
}

// Numbers that were not handed out throw, zero included. A page that is replaced stays in the page
// tree.
void CPdfBuilder::Set(int number, std::string_view source)
{
    m_objects.at(number - 1) = source;
}

void CPdfBuilder::AddCatalogEntries(std::string_view entries)
{
    m_catalogEntries += Join(' ', entries);
}

void CPdfBuilder::AddTrailerEntries(std::string_view entries)
{
    m_trailerEntries += Join(' ', entries);
}

std::string CPdfBuilder::Build() const
{
    std::string kids;
    for (const int page : m_pages)
        kids += Join(Ref(page), ' ');
    // The added catalog entries appear only in this default, so a test that sets object 1 itself
    // must write them there.
    const std::string defaults[] = {
        Join("<< /Type /Catalog /Pages ", Ref(kPageTree), m_catalogEntries, " >>"),
        Join("<< /Type /Pages /Count ", m_pages.size(), " /Kids [", kids, "] >>"),
    };

    std::ostringstream file, table;
    file << "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // The table has one entry more than there are objects, for the free object 0. Each entry must
    // be exactly 20 bytes long, which is why a space precedes the line break.
    table << "xref\n0 " << m_objects.size() + 1 << "\n0000000000 65535 f \n" << std::setfill('0');
    for (size_t i = 0; i < m_objects.size(); ++i) {
        const bool isDefault = i < std::size(defaults) && m_objects[i].empty();
        // The offset has to be taken before the object is written. The width holds for one number
        // only and is set again each time, while the zero fill stays.
        table << std::setw(10) << file.tellp() << " 00000 n \n";
        file << i + 1 << " 0 obj\n" << (isDefault ? defaults[i] : m_objects[i]) << "\nendobj\n";
    }
    // Taken before the table is appended, so that startxref points at the word xref.
    const std::streamoff tableOffset = file.tellp();
    file << table.str() << "trailer\n<< /Size " << m_objects.size() + 1 << " /Root " << Ref(kCatalog)
         << m_trailerEntries << " >>\nstartxref\n"
         << tableOffset << "\n%%EOF\n";
    return file.str();
}
