// The fonts of a layout root: those of the content, the codes that loaded text used, and new fonts for styles.

#include "core/environment/document_environment.h"
#include "core/strings/text.h"
#include "document/document.h"
#include "fonts/font.h"
#include "fonts/system_font_locator.h"
#include "layout/layout_root.h"

// The font belongs to its table entry; the pointer is null for an unknown name.
CPdfLayoutFont* CPdfLayoutRoot::FindFont(std::string_view name) const
{
    const TFontEntry* entry = m_fonts.Find(name);
    return entry ? entry->font.Ptr() : nullptr;
}

// The entry starts without recorded codes; RecordFontCodes creates their map when the first text
// is loaded.
TPdfError CPdfLayoutRoot::SetFontEntry(std::string_view name, CPdfLayoutFont& font, bool isPending)
{
    CPdfAsciiStringBuffer key;
    PDF_TRY(key.Set(name));
    return m_fonts.SetEx(std::move(key), {PdfRetain(&font), nullptr, isPending});
}

TPdfError CPdfLayoutRoot::LoadFontResource(std::string_view name)
{
    if (name.empty())
        return TPdfError::InvalidArgument;
    // A name already in the table keeps its entry, and with it the codes recorded so far and any
    // pending state.
    if (m_fonts.Contains(name))
        return TPdfError::None;
    CPdfDictionary* resources = nullptr;
    PDF_TRY(CachedResources(resources));
    CPdfDocument* document = nullptr;
    PDF_TRY(GetDocument(document));
    CPdfLayoutFontPtr font;
    PDF_TRY(document->GetLayoutFont(resources, name, font));
    return SetFontEntry(name, *font, false);
}

TPdfError CPdfLayoutRoot::AddFontReference(std::string_view name, CPdfObjectIdentifier id)
{
    const CPdfObjectPtr reference = CPdfSimpleObject::CreateReference(id);
    if (!reference)
        return TPdfError::NoMemory;
    // The cached resources would not know the new reference, so they are dropped before it is set.
    DropCachedResources();
    return SetResource("Font", name, *reference);
}

// Both places have to be asked: a pending font may be in the table only, and the resources may
// hold fonts that were never loaded here. NotFound from the resources means that the name is free;
// other errors are passed on.
TPdfError CPdfLayoutRoot::IsFontNameTaken(std::string_view name, bool& isTaken)
{
    if (const TFontEntry* entry = m_fonts.Find(name); entry && entry->font) {
        isTaken = true;
        return TPdfError::None;
    }
    CPdfObjectPtr font;
    const TPdfError error = GetResource("Font", name, font);
    isTaken = Succeeded(error);
    return error == TPdfError::NotFound ? TPdfError::None : error;
}

TPdfError CPdfLayoutRoot::GetEnvironment(CPdfDocument*& document, CPdfDocumentEnvironment*& environment) const
{
    PDF_TRY(GetDocument(document));
    environment = document->Environment();
    // Callers can use the environment without a null check, for a document that has none ends here
    // as Unsupported.
    return environment ? TPdfError::None : TPdfError::Unsupported;
}

TPdfError CPdfLayoutRoot::AddFontResource(const CPdfFontDescriptor& descriptor, size_t fallbackLevel,
                                          const CPdfRichTextStyle* style, std::string_view& name,
                                          CPdfCMap::TWritingMode mode)
{
    CPdfDocument* document = nullptr;
    CPdfDocumentEnvironment* environment = nullptr;
    PDF_TRY(GetEnvironment(document, environment));
    CPdfAutoReleasePtr<CPdfSystemFontLocator> locator;
    PDF_TRY(environment->FindSystemFont(descriptor, std::nullopt, fallbackLevel, style, locator));
    return AddLocatedFont(*locator, name, mode);
}

TPdfError CPdfLayoutRoot::AddLocatedFont(CPdfSystemFontLocator& locator, std::string_view& name,
                                         CPdfCMap::TWritingMode mode)
{
    CPdfDocument* document = nullptr;
    CPdfDocumentEnvironment* environment = nullptr;
    PDF_TRY(GetEnvironment(document, environment));
    CPdfLayoutFontPtr font;
    PDF_TRY(document->FindOrAddFont(locator, font, mode));
    environment->OnFontDescriptorCreated(locator, font->GetFontDescriptor());

    // The document may hand back a font that this root already has. Its existing name is then
    // reused, so that one font does not get two resource names.
    for (const auto& [key, entry] : m_fonts) {
        if (entry.font == font) {
            name = key.View();
            return TPdfError::None;
        }
    }

    CPdfAsciiStringBuffer candidate;
    // Takes the first free name: with F0 in the table and F1 only in the resources, the new font
    // becomes F2.
    for (int64_t n = 0;; ++n) {
        PDF_TRY(candidate.Set("F"));
        PDF_TRY(candidate.AppendInteger(n));
        bool isTaken = false;
        PDF_TRY(IsFontNameTaken(candidate, isTaken));
        if (!isTaken)
            break;
    }
    // A deferred font gets neither an object nor a reference yet. UpdateFontResources puts its
    // dictionary straight into the resources once it is shown, and CommitFonts later replaces that
    // with a reference.
    const bool isPending = DefersFontCommit();
    if (!isPending) {
        PDF_TRY(font->EnsureObjectId(*document));
        PDF_TRY(AddFontReference(candidate, font->FontObject()));
    }
    PDF_TRY(SetFontEntry(candidate, *font, isPending));
    name = m_fonts.LowerBound(candidate)->first.View();  // The table's copy lives as long as the entry.
    return TPdfError::None;
}

TPdfError CPdfLayoutRoot::UpdateFontResources()
{
    CPdfDocument* document = nullptr;
    PDF_TRY(GetDocument(document));
    for (const auto& [name, entry] : m_fonts) {
        if (entry.isPending) {
            // A pending font that no text shows stays out of the resources altogether.
            if (!entry.isShown)
                continue;
            // Built again each time, so that it follows the text as it grows.
            CPdfDictionaryPtr dictionary;
            PDF_TRY(entry.font->BuildFontDictionary(dictionary));
            DropCachedResources();
            PDF_TRY(SetResource("Font", name, *dictionary));
        } else if (entry.font->NeedsWriting()) {
            PDF_TRY(entry.font->WriteIfModified(*document, true));
        }
    }
    return TPdfError::None;
}

// Gives the cache fonts that reflect the current state of the table, without writing to the
// document's resources. Entries that are neither pending nor modified are passed over.
TPdfError CPdfLayoutRoot::AddPendingFonts(CPdfFontCache& cache) const
{
    CPdfDocument* document = nullptr;
    PDF_TRY(GetDocument(document));
    CPdfDictionaryPtr resources;
    PDF_TRY(GetResources(resources));
    for (const auto& [name, entry] : m_fonts) {
        // Built as the next write would build it, whether the resources hold it yet or not.
        if (!entry.isPending && !entry.font->NeedsWriting())
            continue;
        CPdfDictionaryPtr dictionary;
        PDF_TRY(entry.font->BuildFontDictionary(dictionary));
        CPdfFontPtr font;
        const TPdfError created = CPdfFont::Create(*document, *dictionary, resources.Ptr(), font);
        // Only a fatal error ends the loop. A font that cannot be created for another reason is
        // left out of the cache, and the remaining ones are still added.
        PDF_TRY(OnlyFatal(created));
        if (Failed(created))
            continue;
        CPdfAutoReleasePtr<CPdfGenericCMap> text;
        PDF_TRY(entry.font->BuildToUnicodeCMap(text));
        font->SetToUnicodeCMap(*text);
        PDF_TRY(cache.Add(name, *font));
    }
    return TPdfError::None;
}

// Turns the shown pending fonts into objects of the document. From then on UpdateFontResources
// writes them through WriteIfModified instead of rebuilding a dictionary in the resources.
TPdfError CPdfLayoutRoot::CommitFonts()
{
    CPdfDocument* document = nullptr;
    PDF_TRY(GetDocument(document));
    for (auto& [name, entry] : m_fonts) {
        if (!entry.isPending || !entry.isShown)
            continue;
        // The object id has to exist before a reference can name it. The flag is cleared last, so
        // a font whose commit fails stays pending and is taken up again by the next call.
        PDF_TRY(entry.font->EnsureObjectId(*document));
        PDF_TRY(AddFontReference(name, entry.font->FontObject()));
        entry.isPending = false;
    }
    return TPdfError::None;
}

// Without this mark a pending font is skipped by both UpdateFontResources and CommitFonts. An
// unknown name is ignored.
void CPdfLayoutRoot::MarkFontShown(std::string_view name)
{
    if (TFontEntry* entry = m_fonts.Find(name))
        entry->isShown = true;
}

// Walks the bytes of a shown string code by code and keeps, for each character, the bytes that
// showed it, so that FindCharacterCode can write the character again in the same way. The optional
// count covers every code, including those that add no character.
TPdfError CPdfLayoutRoot::RecordFontCodes(std::string_view name, std::string_view bytes, size_t* count)
{
    TFontEntry* entry = m_fonts.Find(name);
    if (!entry)
        return TPdfError::InvalidArgument;
    if (!entry->codes) {
        entry->codes = CPdfRefObject<CPdfMap<char32_t, CPdfByteVector>>::Create();
        if (!entry->codes)
            return TPdfError::NoMemory;
    }
    size_t codes = 0;
    for (size_t offset = 0; offset < bytes.size(); ++codes) {
        size_t length = 0;
        uint16_t code = 0;
        PDF_TRY(entry->font->ToUnicode(bytes.substr(offset), length, code));
        const std::string_view codeBytes = bytes.substr(offset, length);
        // A code of length zero still moves on by one byte, so the loop ends on any input.
        offset += std::max<size_t>(length, 1);

        const CPdfLayoutFont::TGlyph* glyph = entry->font->FindGlyph(code);
        const std::u16string_view text = glyph && glyph->text ? glyph->text->View() : std::u16string_view();
        std::u16string_view rest = text;
        // GetUtf32Char takes the first character off the rest. For a glyph with the text "fi" an
        // "i" remains, so the code is not recorded as either letter; for "A" nothing remains and
        // the code can stand for it. When two codes show the same character, the first one seen is
        // kept.
        char32_t codePoint = rest.empty() ? 0 : GetUtf32Char(rest);
        // A lone U+FFFD says no more about the glyph than an empty text does, so both are treated
        // alike.
        const bool isUnmapped = text.empty() || text == u"\xFFFD";
        if (isUnmapped && glyph && !entry->unmapped.Contains(code)) {
            // A code without text gets a private character of its own, which the font's own text does not use.
            while (entry->nextUnmapped <= kLastUnmappedCharacter && entry->codes->Contains(entry->nextUnmapped))
                ++entry->nextUnmapped;
            // When the private characters run out, the code is still counted but cannot be found
            // by a character.
            if (entry->nextUnmapped > kLastUnmappedCharacter)
                continue;
            codePoint = entry->nextUnmapped++;
            PDF_TRY(entry->unmapped.SetEx(code, codePoint));
        } else if (isUnmapped || !rest.empty() || entry->codes->Contains(codePoint)) {
            continue;  // Counted, but not one new character.
        }
        CPdfByteVector stored;
        PDF_TRY(stored.Append(AsBytes(codeBytes)));
        PDF_TRY(entry->codes->SetEx(codePoint, std::move(stored)));
    }
    if (count)
        *count = codes;
    return TPdfError::None;
}

// Gives the private character that RecordFontCodes assigned to a code. FindCharacterCode leads
// from it back to the original bytes, so text without a known meaning survives a round trip. Codes
// without such a character give U+FFFD.
char32_t CPdfLayoutRoot::UnmappedCharacter(std::string_view name, uint16_t code) const
{
    const TFontEntry* entry = m_fonts.Find(name);
    const char32_t* character = entry ? entry->unmapped.Find(code) : nullptr;
    return character ? *character : U'\xFFFD';
}

// An empty result means that the font is unknown or has no code for the character.
TPdfBytes CPdfLayoutRoot::FindCharacterCode(std::string_view name, char32_t codePoint) const
{
    const TFontEntry* entry = m_fonts.Find(name);
    if (!entry)
        return {};
    // The code that the content shows comes first, for a font may show a character under more than one.
    const CPdfByteVector* bytes = entry->codes ? entry->codes->Find(codePoint) : nullptr;
    return bytes ? TPdfBytes(*bytes) : entry->font->FindShownCode(codePoint);
}

TPdfError CPdfLayoutRoot::DrawsCharacter(std::string_view name, char32_t codePoint, bool& draws) const
{
    // The answer stays true when there is no code or no font to ask, so false is a finding of the
    // font itself.
    draws = true;
    const TPdfBytes bytes = FindCharacterCode(name, codePoint);
    CPdfLayoutFont* font = bytes.empty() ? nullptr : FindFont(name);
    if (!font)
        return TPdfError::None;
    size_t count = 0;
    uint16_t code = 0;
    // The font is asked by numeric code, so the stored bytes are decoded once more.
    PDF_TRY(font->ToUnicode(AsText(bytes), count, code));
    return font->DrawsCharacter(code, codePoint, draws);
}

// Looks for a read-only font of the same program and writing direction that already has a code for
// the character. For a font named "Arial", an entry "ABCDEF+Arial" qualifies, since the subset
// prefix is left out of the comparison. The first match in table order wins, and an empty name
// means none.
std::string_view CPdfLayoutRoot::FindEarlierSubset(const CPdfLayoutFont& font, char32_t codePoint) const
{
    const std::string_view program = font.GetFontDescriptor().FontName();
    for (const auto& [name, entry] : m_fonts) {
        const CPdfLayoutFont& other = *entry.font;
        if (&other != &font && other.IsReadOnly() && other.IsVertical() == font.IsVertical() &&
            other.GetFontDescriptor().FontNameWithoutSubsetPrefix() == program &&
            !FindCharacterCode(name.View(), codePoint).empty())
            return name.View();
    }
    return {};
}
