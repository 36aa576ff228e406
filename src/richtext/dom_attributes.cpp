/*
 * Keeps an element's attributes in one list sorted by name and writes them out as a start tag.
 * Reading, setting or removing a single attribute starts from the same binary search, so each
 * change has to leave the list sorted and free of duplicate names. Namespace declarations are
 * ordinary attributes here, found again by their names.
 */
#include "richtext/dom_attributes.h"

#include "core/ref.h"
#include "richtext/xml_text.h"

namespace {

constexpr std::string_view kDeclaration = "xmlns";
constexpr std::string_view kPrefixedDeclaration = "xmlns:";

}  // namespace

size_t CPdfDOMAttributes::LowerBound(std::string_view name) const
{
    const auto isBefore = [&](const TAttribute& attribute) { return attribute.name < name; };
    const std::span<const TAttribute> all = Attributes();
    return size_t(std::partition_point(all.begin(), all.end(), isBefore) - all.begin());
}

// The count is compared first because LowerBound answers the count itself for a name that sorts
// after all others. True also means that m_attributes is set.
bool CPdfDOMAttributes::IsAt(size_t index, std::string_view name) const
{
    return index < GetAttributeCount() && Attributes()[index].name == name;
}

std::optional<std::string_view> CPdfDOMAttributes::GetAttribute(std::string_view name) const
{
    const size_t index = LowerBound(name);
    return IsAt(index, name) ? std::optional(Attributes()[index].value.View()) : std::nullopt;
}

TPdfError CPdfDOMAttributes::List(CPdfVector<TAttribute>*& list)
{
    if (!m_attributes)
        PDF_TRY(PdfCreate(m_attributes));
    list = m_attributes.get();
    return TPdfError::None;
}

TPdfError CPdfDOMAttributes::SetAttribute(std::string_view name, std::string_view value)
{
    const size_t index = LowerBound(name);
    if (IsAt(index, name))
        return (*m_attributes)[index].value.Set(value);

    // Both strings are filled before the list is touched, so a failure here leaves the attributes
    // as they were.
    TAttribute attribute;
    PDF_TRY(attribute.name.Set(name));
    PDF_TRY(attribute.value.Set(value));
    // Most elements have one or two attributes: the list grows from exactly what it holds.
    CPdfVector<TAttribute>* list = nullptr;
    PDF_TRY(List(list));
    PDF_TRY(list->Reserve(list->Size() + 1));
    return list->Insert(index, std::move(attribute));
}

TPdfError CPdfDOMAttributes::SetAttributes(CPdfVector<TAttribute> attributes)
{
    if (attributes.IsEmpty())
        return TPdfError::None;
    CPdfVector<TAttribute>* list = nullptr;
    PDF_TRY(List(list));
    PDF_TRY(list->Reserve(list->Size() + attributes.Size()));
    // New items go behind the held ones so that their values win: a=1 held, with b=2 and a=3
    // passed in, gives a=1, b=2, a=3, and the sort leaves a=3, b=2.
    for (TAttribute& attribute : attributes)
        PDF_TRY(list->Add(std::move(attribute)));
    PdfSortKeepingLastOfEachName(*list, [](const TAttribute& attribute) { return attribute.name.View(); });
    return TPdfError::None;
}

TPdfError CPdfDOMAttributes::RemoveAttribute(std::string_view name)
{
    const size_t index = LowerBound(name);
    if (IsAt(index, name))
        m_attributes->Remove(index, index + 1);
    return TPdfError::None;
}

TPdfError CPdfDOMAttributes::DeclareNamespace(std::string_view prefix, std::string_view uri)
{
    CPdfAsciiStringBuffer name;
    PDF_TRY(PdfNamespaceDeclarationName(prefix, name));
    return SetAttribute(name, uri);
}

TPdfError PdfNamespaceDeclarationName(std::string_view prefix, CPdfAsciiStringBuffer& result)
{
    // PdfQualifyXmlName would end an empty prefix's name in a colon, "xmlns:".
    return prefix.empty() ? result.Set(kDeclaration) : PdfQualifyXmlName(kDeclaration, prefix, result);
}

std::optional<std::string_view> CPdfDOMAttributes::FindDeclaration(std::string_view uri, bool prefixedOnly) const
{
    // An absent attribute equals no URI, not even an empty one.
    if (!prefixedOnly && GetAttribute(kDeclaration) == uri)
        return "";
    // Names that begin with "xmlns:" stand together in byte order: among xml:lang, xmlns, xmlns:a,
    // xmlns:b and y, the scan starts at index 2 and stops at y.
    for (const auto& [name, value] : Attributes().subspan(LowerBound(kPrefixedDeclaration))) {
        if (!name.View().starts_with(kPrefixedDeclaration))
            break;
        if (value == uri)
            return name.View().substr(kPrefixedDeclaration.size());
    }
    return std::nullopt;
}

TPdfError PdfQualifyXmlName(std::string_view prefix, std::string_view localName, CPdfAsciiStringBuffer& result)
{
    PDF_TRY(result.Set(prefix));
    if (!prefix.empty())
        PDF_TRY(result.AppendChar(':'));
    return result.Append(localName);
}

TPdfError PdfSerializeXmlStartTag(std::string_view name, const CPdfDOMAttributes& attributes, bool empty,
                                  CPdfAsciiStringBuffer& out)
{
    // Appends to what `out` holds already; a failure can leave part of a tag there.
    PDF_TRY(out.AppendChar('<'));
    PDF_TRY(out.Append(name));
    for (const auto& [attribute, value] : attributes.Attributes())
        PDF_TRY(PdfSerializeXmlAttribute(attribute, value, out));
    return out.Append(empty ? "/>" : ">");
}
