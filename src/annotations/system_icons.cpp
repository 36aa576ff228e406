/*
 * Serves annotation icons out of a PDF document whose first page lists them as XObjects under keys
 * of the form kind-name. Init opens that document and has to succeed before the other calls, which
 * otherwise answer Unexpected. Get finds an icon, parses its content, replaces its RGB colours and
 * returns the new content with the stream's dictionary; GetNames lists the names for one kind.
 * Both reach the icons through GetXObjects.
 */
#include "annotations/system_icons.h"

#include "content/color/color_space.h"
#include "core/environment/bitmap.h"
#include "core/streams/buffered_stream.h"
#include "document/page.h"
#include "layout/content_element.h"

namespace {

/// The icon of a kind when its own name is missing.
std::string_view DefaultIconName(std::string_view kind)
{
    constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
        {"Text", "Note"}, {"Sound", "Speaker"}, {"FileAttachment", "PushPin"}, {"Stamp", "Draft"}};
    for (const auto& [defaultKind, name] : kDefaults) {
        if (defaultKind == kind)
            return name;
    }
    // For a kind not listed above, FindIcon's second attempt looks for the kind followed by a bare
    // hyphen.
    return {};
}

// For kind "Text" and an unknown name "Foo" the keys tried are "Text-Foo", "Text-Note" and then
// "MissingIcon".
TPdfError FindIcon(const CPdfDictionary& xobjects, std::string_view kind, std::string_view name,
                   CPdfObjectIdentifier& id)
{
    CPdfAsciiStringBuffer key;
    for (const std::string_view iconName : {name, DefaultIconName(kind)}) {
        PDF_TRY(key.Set(kind));
        PDF_TRY(key.Append("-"));
        PDF_TRY(key.Append(iconName));
        // Only NotFound moves on to the next key; success and every other error end the search.
        if (const TPdfError error = xobjects.GetValueEx(key.View(), id); error != TPdfError::NotFound)
            return error;
    }
    return xobjects.GetValueEx("MissingIcon", id);
}

/// Coloured parts take the colour; black ones stay black, and gray, CMYK and colour-space operators keep theirs.
TPdfError Recolor(CPdfContentStreamElement* element, uint32_t argb)
{
    // Splits 0xRRGGBB into fractions, so 0xFF8000 gives 1, about 0.5 and 0; any alpha byte is
    // ignored.
    const float rgb[3] = {float((argb >> 16) & 0xFF) / 255, float((argb >> 8) & 0xFF) / 255, float(argb & 0xFF) / 255};
    for (; element; element = element->Next()) {
        if (element->Name() != "rg" && element->Name() != "RG")
            continue;
        // All operands are examined before one is changed, because a single non-zero component
        // makes the operator coloured. "0 0 0 rg" stays, while "1 0 0 rg" and also white, "1 1 1
        // rg", take the new colour.
        bool colored = false;
        for (size_t i = 0; i < element->OperandCount(); ++i) {
            double value = 0;
            colored |= element->GetNumber(i, value) == TPdfError::None && value != 0;
        }
        for (size_t i = 0; colored && i < std::min<size_t>(3, element->OperandCount()); ++i)
            PDF_TRY(element->SetNumber(i, rgb[i]));
    }
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfSystemIcons::Init(const CPdfFile& file)
{
    // A second call after a successful one is refused, so the opened document is never replaced.
    if (m_document)
        return TPdfError::Unexpected;
    return CPdfDocument::Open(nullptr, file, {}, m_document);
}

// `xobjects` is a bare pointer reached through `resources`, so callers keep `resources` in scope
// while they use it.
TPdfError CPdfSystemIcons::GetXObjects(CPdfDictionaryPtr& resources, const CPdfDictionary*& xobjects) const
{
    if (!m_document)
        return TPdfError::Unexpected;
    CPdfObjectIdentifier pageId;
    {
        // The object lock covers only the page count and the page id and is released before the
        // page is loaded.
        const CPdfAutoSyncLock lock(m_document->ObjectLock());
        if (m_document->PageCount() == 0)
            return TPdfError::InvalidArgument;
        PDF_TRY(m_document->GetPageId(0, pageId));
    }
    CPdfAutoReleasePtr<CPdfPage> page;
    PDF_TRY(m_document->GetPage(pageId, page));
    PDF_TRY(page->GetResources(resources));
    CPdfResolver resolver(*m_document);
    if (!resources)
        return TPdfError::NotFound;
    return resources->GetValueEx("XObject", xobjects, resolver);
}

TPdfError CPdfSystemIcons::Get(std::string_view kind, std::string_view name, const CPdfColorSpace& color,
                               CPdfDictionaryPtr& header, CPdfAsciiStringBuffer& content) const
{
    CPdfDictionaryPtr resources;
    const CPdfDictionary* xobjects = nullptr;
    PDF_TRY(GetXObjects(resources, xobjects));
    CPdfObjectIdentifier id;
    PDF_TRY(FindIcon(*xobjects, kind, name, id));

    CPdfBufferedStream stream(m_document);
    PDF_TRY(m_document->LoadObject(id, stream));
    CPdfDictionary* dictionary = stream.Dictionary();
    if (!dictionary)
        return TPdfError::InvalidArgument;
    CPdfContentElementPtr head;
    PDF_TRY(CPdfContentStreamElement::Parse(
        *m_document, {reinterpret_cast<const char*>(stream.Data().data()), stream.Data().size()}, head));
    PDF_TRY(Recolor(head, color.RGB()));

    content.Clear();
    for (const CPdfContentStreamElement* element = head; element; element = element->Next())
        PDF_TRY(element->Serialize(content, '\n'));
    // The content returned is plain operators, so a "Filter" entry would describe it wrongly. An
    // icon that never had one is fine.
    if (const TPdfError error = dictionary->Remove("Filter"); error != TPdfError::NotFound)
        PDF_TRY(error);
    // Retained because `stream`, from which the dictionary comes, ends with this call.
    header = PdfRetain(dictionary);
    return TPdfError::None;
}

TPdfError CPdfSystemIcons::GetNames(std::string_view kind, CPdfStringArray<char>& names) const
{
    CPdfDictionaryPtr resources;
    const CPdfDictionary* xobjects = nullptr;
    PDF_TRY(GetXObjects(resources, xobjects));
    for (const auto& [key, value] : *xobjects) {
        const std::string_view text = key.View();
        // The size test comes first so that the index stays in range. For kind "Text", "Text-Note"
        // yields "Note", while a key such as "TextBox-A" is passed over because no hyphen follows
        // the kind.
        if (text.size() > kind.size() && text.starts_with(kind) && text[kind.size()] == '-')
            PDF_TRY(names.Add(text.substr(kind.size() + 1)));
    }
    return TPdfError::None;
}
