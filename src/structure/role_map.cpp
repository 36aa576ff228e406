/*
 * Looks a name up in a sorted table of the standard structure types, the test that ends a chain of
 * roles in PdfFollowRoleMap.
 */
#include "structure/role_map.h"

#include <algorithm>
#include <iterator>

namespace {

// Byte order puts capitals before small letters, so "TR" stands before "Table"; a name added out
// of place fails the assertion below at compile time.
constexpr std::string_view kStandardTypes[] = {
    "Annot",   "Art",    "Aside",     "BibEntry",  "BlockQuote",
    "Caption", "Code",   "Div",       "Document",  "DocumentFragment",
    "Em",      "FENote", "Figure",    "Form",      "Formula",
    "H",       "H1",     "H2",        "H3",        "H4",
    "H5",      "H6",     "Index",     "L",         "LBody",
    "LI",      "Lbl",    "Link",      "NonStruct", "Note",
    "P",       "Part",   "Private",   "Quote",     "RB",
    "RP",      "RT",     "Reference", "Ruby",      "Sect",
    "Span",    "Strong", "Sub",       "TBody",     "TD",
    "TFoot",   "TH",     "THead",     "TOC",       "TOCI",
    "TR",      "Table",  "Title",     "WP",        "WT",
    "Warichu",
};

}  // namespace

bool PdfIsStandardStructureType(std::string_view type)
{
    static_assert(std::ranges::is_sorted(kStandardTypes));
    return std::ranges::binary_search(kStandardTypes, type);
}
