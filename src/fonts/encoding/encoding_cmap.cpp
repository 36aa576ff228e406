/*
 * Builds the map from codes to text for a simple font without a ToUnicode stream.
 * PdfLoadBaseEncoding makes a new map that includes a process-wide one for the charset, and
 * PdfApplyDifferences then writes the font's own glyph names over it. The order matters, since
 * differences replace single codes of the base. Only the table of shared maps is common to
 * threads, and a mutex guards it.
 */
#include "fonts/encoding/encoding_cmap.h"

#include "core/containers/map.h"
#include "core/strings/charset.h"
#include "core/trace.h"
#include "fonts/encoding/differences.h"
#include "fonts/encoding/glyph_names.h"

#include <mutex>

namespace {

TPdfError MapGlyphName(CPdfGenericCMap& cmap, uint32_t code, std::string_view name)
{
    if (const std::u16string_view text = PdfGlyphNameToUnicode(name, TPdfGlyphList::AdobeAndDingbats); !text.empty())
        return cmap.AddBfChar(code, text);
    char16_t units[kPdfMaxUniNameUnits];
    size_t count = 0;
    // An unknown name is only traced, so one odd glyph does not cost the font the text of its
    // other codes.
    if (Failed(PdfUniNameToUnicode(name, units, count))) {
        PdfTraceName("Unknown glyph name: %.*s\n", name);
        return TPdfError::None;
    }
    return cmap.AddBfChar(code, std::u16string_view(units, count));
}

TPdfError CreateEncodingMap(const CPdfCharset& charset, CPdfAutoReleasePtr<CPdfGenericCMap>& result)
{
    CPdfAutoReleasePtr<CPdfGenericCMap> cmap;
    PDF_TRY(PdfCreate(cmap, CPdfGenericCMap::TKind::Unicode));
    PDF_TRY(cmap->AddCodespaceRange(0, UINT8_MAX, 1));
    // Codes below the space get no mapping, nor do those for which the charset returns 0.
    for (uint32_t code = ' '; code <= UINT8_MAX; ++code) {
        if (const char16_t character = charset.ToUnicode(uint8_t(code)))
            PDF_TRY(cmap->AddBfChar(code, std::u16string_view(&character, 1)));
    }
    result = std::move(cmap);
    return TPdfError::None;
}

/// The map of each encoding is made once for the process and never changed, so that the fonts of a page that has
/// many share its mappings rather than each holding a copy.
TPdfError FindSharedEncodingMap(const CPdfCharset& charset, CPdfAutoReleasePtr<CPdfGenericCMap>& result)
{
    static std::mutex mutex;
    static CPdfMap<const CPdfCharset*, CPdfAutoReleasePtr<CPdfGenericCMap>> maps;
    // Held while the map is made as well, so two threads that ask for the same charset at once do
    // not both build it.
    const std::lock_guard lock(mutex);
    // The key is the charset's address, which works because the callers pass the static instances.
    if (const auto* known = maps.Find(&charset)) {
        result = *known;
        return TPdfError::None;
    }
    // A map that could not be made is not stored, so the next font tries again.
    PDF_TRY(CreateEncodingMap(charset, result));
    return maps.SetEx(&charset, result);
}

}  // namespace

TPdfError PdfLoadBaseEncoding(std::optional<std::string_view> name, CPdfAutoReleasePtr<CPdfGenericCMap>& result)
{
    // No name and "StandardEncoding" both mean the standard charset. "MacExpertEncoding", for one,
    // has no charset here and ends in NotImplemented.
    const CPdfCharset* charset =
        name && *name != "StandardEncoding" ? PdfNamedEncoding(*name) : &CPdfStandardCharset::kInstance;
    if (!charset)
        return TPdfError::NotImplemented;

    // The shared map must not change, so the caller gets an empty one that refers to it and can
    // take differences.
    CPdfAutoReleasePtr<CPdfGenericCMap> shared, cmap;
    PDF_TRY(FindSharedEncodingMap(*charset, shared));
    PDF_TRY(PdfCreate(cmap, CPdfGenericCMap::TKind::Unicode));
    PDF_TRY(cmap->Include(*shared));
    result = std::move(cmap);
    return TPdfError::None;
}

TPdfError PdfApplyDifferences(CPdfDocumentBase& document, CPdfGenericCMap& cmap, const CPdfArray& differences)
{
    CPdfResolver resolver(document);
    int32_t code = 0;
    // Checks only that the array starts with a number; the loop reads that element again. A name
    // in first place would otherwise be given to code 0.
    if (const TPdfError error = differences.GetValueEx(0, code, resolver); Failed(error))
        return IsFatal(error) ? error : TPdfError::Unexpected;

    for (size_t i = 0; i < differences.Size(); ++i) {
        const CPdfObject* element = nullptr;
        PDF_TRY(differences.GetValueEx(i, element, resolver));
        if (CPdfName name; Succeeded(element->GetValueEx(name))) {
            // The code moves on even when the name is unknown, or all names after it would land
            // one code too low.
            PDF_TRY(MapGlyphName(cmap, code++, name));
            continue;
        }
        // What is not a name has to be a number. One outside 0 to 255 fails the whole array,
        // whereas CPdfDifferences::Load only skips the names after a number above 255. Mappings
        // already made stay in `cmap`.
        PDF_TRY(element->GetValueEx(code));
        if (code < 0 || code > UINT8_MAX)
            return TPdfError::Unexpected;
    }
    return TPdfError::None;
}
