#pragma once

#include "support/pdf_builder.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

/// A tagged document of one 400 by 400 page under construction: elements by name, and the page's parent tree. The page
/// has Helvetica as /F1.
class CTaggedPdf {
public:
    CTaggedPdf() : m_root(m_pdf.Reserve()) {}

    /// Reserves the element's number, so that elements can name each other before they are written.
    int Id(const std::string& name);

    /// "root" names the structure tree root.
    std::string Ref(const std::string& name) { return ::Ref(name == "root" ? m_root : Id(name)); }

    /// `entries` may name other elements as `@name`.
    void Element(const std::string& name, const std::string& type, const std::string& parent,
                 const std::string& entries = "");

    /// The element that owns each MCID of the page, in order.
    void SetMarkedContent(std::vector<std::string> owners) { m_owners = std::move(owners); }

    /// `catalog` holds the catalog's further entries, such as MarkInfo; `fonts` the page's fonts beside /F1.
    std::string Build(const std::string& content, const std::string& rootEntries, const std::string& catalog,
                      const std::string& fonts = "");

    CPdfBuilder& Builder() { return m_pdf; }

private:
    std::string Expand(const std::string& entries);

    CPdfBuilder m_pdf;
    int m_root;
    std::map<std::string, int> m_ids;
    std::vector<std::string> m_owners;
};

/// The catalog entry that marks a document as tagged.
constexpr std::string_view kMarked = "/MarkInfo << /Marked true >>";

/// A line of text at x 20 in its own marked-content sequence.
std::string Shown(int mcid, std::string_view text, int y, std::string_view tag = "P");
