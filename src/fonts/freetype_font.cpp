/*
 * Turns character codes into glyphs and advances, using the embedded program or, failing that,
 * faces that the host proposes. Load picks the first face; further fallback faces are added only
 * when a character is missing from those at hand. Each code has an entry in a sparse two-step
 * table that moves from Unknown through Placed to Loaded, sometimes skipping Placed. Readers
 * follow atomic pointers and states without a lock, while changes to the table and the fallbacks
 * happen under m_mutex. Errors that are not fatal are kept in the entry, so a bad glyph is
 * reported again without being looked up again.
 */
#include "fonts/freetype_font.h"

#include "content/graphics_state.h"
#include "core/environment/document_environment.h"
#include "core/strings/charset.h"
#include "core/strings/text.h"
#include "document/document.h"
#include "fonts/document_fonts.h"
#include "fonts/encoding/differences.h"
#include "fonts/encoding/glyph_names.h"
#include "fonts/freetype/glyph_painter.h"
#include "fonts/system_font_locator.h"
#include "raster/graphics.h"

namespace {

using EFlags = CPdfFontDescriptor::EFlags;
using TProgramKind = CPdfFreeTypeStream::TKind;

// In thousandths of an em; used where neither the descriptor nor the system face gives an extent.
constexpr CPdfSharedFace::TExtent kDefaultExtent = {718, -207};

/// For a host that has a proposal at every level.
constexpr size_t kMaxFallbacks = 32;

// Tried in this order; the first key that can be read decides, even if its program then fails to
// open.
constexpr std::pair<std::string_view, TProgramKind> kProgramKeys[] = {
    {"FontFile", TProgramKind::FontFile},
    {"FontFile2", TProgramKind::FontFile2},
    {"FontFile3", TProgramKind::FontFile3},
};

}  // namespace

CPdfFreeTypeFont::CPdfFreeTypeFont(CPdfDocument& document) : CPdfFont(document) {}

CPdfFreeTypeFont::~CPdfFreeTypeFont() = default;

TPdfError CPdfFreeTypeFont::Load(const CPdfDictionary& dictionary, std::optional<std::string_view> collection)
{
    // Set before any face is looked for, because LoadSystemFace passes the collection to the host.
    if (collection)
        PDF_TRY(m_collection.Set(*collection));

    const CPdfName baseFont = dictionary.GetValueOr("BaseFont", CPdfName());
    m_hasDescriptor = dictionary.Find("FontDescriptor");
    if (m_hasDescriptor) {
        CPdfResolver resolver(Document());
        const CPdfDictionary* descriptor = nullptr;
        PDF_TRY(dictionary.GetValueEx("FontDescriptor", descriptor, resolver));
        PDF_TRY(LoadFontFile(*descriptor, baseFont));
    } else {
        PDF_TRY(LoadWithoutDescriptor(baseFont));
    }

    const CPdfFontDescriptor::TMetrics& metrics = m_descriptor.Metrics();
    // Only a zero ascent counts as missing. Ascent 0 with descent -250 becomes 718 and -250, and 0
    // with 0 becomes 718 and -207, but 750 with 0 stays as it is.
    if (metrics.ascent == 0)
        SetExtent({kDefaultExtent.ascent, metrics.descent == 0 ? kDefaultExtent.descent : metrics.descent});
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::LoadFontFile(const CPdfDictionary& descriptor, std::string_view baseFont)
{
    PDF_TRY(m_descriptor.Load(Document(), descriptor));
    // The system font is looked for under the font's name, as for a font without descriptor.
    if (m_descriptor.FontName().empty())
        PDF_TRY(m_descriptor.SetFontName(baseFont));
    for (const auto& [key, kind] : kProgramKeys) {
        if (CPdfObjectIdentifier program; Succeeded(descriptor.GetValueEx(key, program))) {
            m_programId = program;
            // A program that cannot be opened leaves m_face null and so leads to the system face
            // below; only a fatal error ends the load here. The program's id is kept in either
            // case.
            PDF_TRY(OnlyFatal(Document().Fonts().GetEmbeddedFace(program, kind, m_face)));
            break;
        }
    }
    return m_face ? TPdfError::None : LoadSystemFace(0, m_face);
}

TPdfError CPdfFreeTypeFont::LoadWithoutDescriptor(std::string_view baseFont)
{
    // The flags, the name and a provisional extent are put in the descriptor before the search,
    // since the descriptor is what the host chooses by. The extent of the face that was found then
    // replaces the provisional one.
    if (baseFont == "Symbol" || baseFont == "ZapfDingbats")
        m_descriptor.SetFlags(EFlags::Symbolic);
    PDF_TRY(m_descriptor.SetFontName(baseFont));
    SetExtent(kDefaultExtent);
    PDF_TRY(LoadSystemFace(0, m_face));
    SetExtent(m_face->Extent().value_or(kDefaultExtent));
    return TPdfError::None;
}

void CPdfFreeTypeFont::SetExtent(CPdfSharedFace::TExtent extent)
{
    m_descriptor.Metrics().ascent = extent.ascent;
    m_descriptor.Metrics().descent = extent.descent;
}

// Level 0 is the host's first proposal and serves as the main face; m_fallbacks[n] holds the
// proposal of level n + 1. Without an environment there is nobody to ask.
TPdfError CPdfFreeTypeFont::LoadSystemFace(size_t level, CPdfSharedFacePtr& face)
{
    IPdfEnvironment* environment = Document().Environment();
    if (!environment)
        return TPdfError::Unsupported;
    CPdfAutoReleasePtr<CPdfSystemFontLocator> locator;
    PDF_TRY(environment->FindSystemFont(m_descriptor, CIDFontId(), level, nullptr, locator));
    return Document().Fonts().GetSystemFace(*locator, face);
}

TPdfError CPdfFreeTypeFont::LoadNextFallback()
{
    CPdfSharedFacePtr face;
    PDF_TRY(OnlyFatal(LoadSystemFace(m_fallbacks.Size() + 1, face)));
    if (face)
        PDF_TRY(m_fallbacks.Add(face));
    // Once a level yields no face, or the limit is reached, the host is not asked again for this
    // font, so later missing characters cost only a search of the faces at hand.
    m_isFallbackAllowed = face && m_fallbacks.Size() < kMaxFallbacks;
    return TPdfError::None;
}

/// Every face that was proposed is kept, so what a code draws does not depend on which codes came before it.
TPdfError CPdfFreeTypeFont::FindSubstituteGlyph(char32_t character, TGlyphId& glyph)
{
    // The answer if no face has the character: glyph 0 of the main face, its missing-glyph shape.
    glyph = {m_face, 0};
    if (character == 0)
        return TPdfError::None;
    // The size is read anew on each round, so a fallback added at the end of one round is searched
    // in the next. With no fallbacks yet, level 0 fails, one face is added, and level 1 looks in
    // it; if none is added, the loop ends.
    for (size_t level = 0; level <= m_fallbacks.Size(); ++level) {
        CPdfSharedFace& face = level == 0 ? *m_face : *m_fallbacks[level - 1];
        if (const uint32_t index = face.CharIndex(face.UnicodeCharmap(), character)) {
            glyph = {&face, index};
            break;
        }
        if (level == m_fallbacks.Size() && m_isFallbackAllowed)
            PDF_TRY(LoadNextFallback());
    }
    return TPdfError::None;
}

/// Null until the code has been taken as far as `wanted`.
inline const CPdfFreeTypeFont::TCodeGlyph* CPdfFreeTypeFont::KnownCode(uint16_t code, TCodeState wanted) const
{
    // A group spans 1024 codes and a page 16. Code 4660 is in group 4 with 564 left over, which is
    // page 35, entry 4. The acquire loads pair with the release stores in CreateOwned, so whoever
    // sees a pointer also sees the constructed part behind it.
    const TCodeGroup* group = m_groups[code / kCodesPerGroup].load(std::memory_order_acquire);
    const TCodePage* page =
        group ? (*group)[code % kCodesPerGroup / kCodesPerPage].load(std::memory_order_acquire) : nullptr;
    const TCodeGlyph* entry = page ? &(*page)[code % kCodesPerPage] : nullptr;
    // Relies on the states being declared in rising order, so that a Loaded entry also satisfies a
    // request for Placed.
    return entry && entry->state.load(std::memory_order_acquire) >= wanted ? entry : nullptr;
}

inline TPdfError CPdfFreeTypeFont::FindCode(uint16_t code, TCodeState wanted, const TCodeGlyph*& result)
{
    result = KnownCode(code, wanted);
    if (!result) [[unlikely]] {
        // Another thread may have added the code between the check and the lock; AddCode looks at
        // the state again and does only what is left.
        const std::lock_guard lock(m_mutex);
        PDF_TRY(AddCode(code, wanted, result));
    }
    // Another thread may be loading a placed glyph, and its error with it.
    return result->state.load(std::memory_order_acquire) == TCodeState::Loaded ? result->error : TPdfError::None;
}

/// Text read without painting needs no glyph where the font gives its width; vertical text loads it all the same,
/// since a glyph that cannot be read fails the string.
CPdfFreeTypeFont::TCodeState CPdfFreeTypeFont::StateToDraw(const CPdfGraphics& graphics) const
{
    return !IsHorizontal() || PdfCanPaintGlyphs(graphics) ? TCodeState::Loaded : TCodeState::Placed;
}

// Prepares the codes of a string ahead of drawing. The lock is taken at the first code that is not
// yet known and then held to the end, so a string of known codes takes no lock and a new one takes
// it once.
TPdfError CPdfFreeTypeFont::LoadGlyphs(const CPdfFont& splitter, std::string_view text, const CPdfGraphics& graphics)
{
    // A line's worth: the codes of a longer string load as they are drawn, between the checks for cancellation.
    constexpr size_t kCodesAhead = 256;
    const TCodeState wanted = StateToDraw(graphics);
    std::unique_lock lock(m_mutex, std::defer_lock);
    uint16_t code = 0;
    for (size_t length, count = 0; count < kCodesAhead && (length = splitter.NextCode(text, code)) != 0; ++count) {
        text.remove_prefix(length);
        if (KnownCode(code, wanted))
            continue;
        if (!lock.owns_lock())
            lock.lock();
        const TCodeGlyph* entry = nullptr;
        // AddCode returns only fatal errors; a glyph that cannot be read keeps its error in the
        // entry and does not stop the codes after it.
        PDF_TRY(AddCode(code, wanted, entry));
    }
    return TPdfError::None;
}

/// Publishes a new part of the table of codes, which the font keeps; with the lock held.
template <typename T>
TPdfError CPdfFreeTypeFont::CreateOwned(CPdfVector<std::unique_ptr<T>>& owned, std::atomic<T*>& published)
{
    std::unique_ptr<T> created;
    PDF_TRY(PdfCreate(created));
    // Ownership comes before publication: if the vector cannot grow, the new part is freed and no
    // reader has seen it. Parts stay owned until the font goes, so pointers that readers hold
    // remain valid, and growing the vector moves only the owning pointers.
    PDF_TRY(owned.Add(std::move(created)));
    published.store(owned.Last().get(), std::memory_order_release);
    return TPdfError::None;
}

// Takes the entry as far as `wanted`, or to Loaded where the advance has to come from the glyph.
// Each field is written before the release store of the state that lets readers use it, and that
// order must be kept.
TPdfError CPdfFreeTypeFont::AddCode(uint16_t code, TCodeState wanted, const TCodeGlyph*& result)
{
    std::atomic<TCodeGroup*>& group = m_groups[code / kCodesPerGroup];
    if (!group)
        PDF_TRY(CreateOwned(m_ownedGroups, group));
    std::atomic<TCodePage*>& page = (*group.load())[code % kCodesPerGroup / kCodesPerPage];
    if (!page)
        PDF_TRY(CreateOwned(m_ownedPages, page));

    TCodeGlyph& entry = (*page)[code % kCodesPerPage];
    result = &entry;
    if (entry.state == TCodeState::Unknown) {
        entry.error = PlaceCode(code, entry);
        // A fatal error leaves the state Unknown, so a later request places the code again.
        PDF_TRY(OnlyFatal(entry.error));
        // Nothing is left to load for such a code, so it goes straight to Loaded with a null
        // glyph, and its error, if any, is not looked for twice.
        if (Failed(entry.error) || !entry.id.face) {
            entry.state.store(TCodeState::Loaded, std::memory_order_release);
            return TPdfError::None;
        }
        if (entry.hasWidth)  // Else the advance comes with the glyph.
            entry.state.store(TCodeState::Placed, std::memory_order_release);
    }
    // An entry without a width is still Unknown here even if only Placed was wanted, because its
    // advance is not known until the glyph is loaded.
    if (entry.state != TCodeState::Loaded && (wanted == TCodeState::Loaded || !entry.hasWidth)) {
        entry.error = LoadGlyph(entry);
        // After an ordinary error the entry still becomes Loaded, so the broken glyph is not tried
        // at each use. After a fatal one it keeps its state and can be tried again.
        PDF_TRY(OnlyFatal(entry.error));
        entry.state.store(TCodeState::Loaded, std::memory_order_release);
    }
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::PlaceCode(uint16_t code, TCodeGlyph& entry)
{
    // The virtual GlyphIndex runs with the font's mutex held, which lets FindSubstituteGlyph
    // change the fallbacks but means that an override must not ask for a code of this font.
    PDF_TRY(GlyphIndex(code, entry.id));
    if (!entry.id.face)
        return TPdfError::None;
    const std::optional<double> width = GetWidth(code);
    entry.advance = width.value_or(0);
    entry.hasWidth = width.has_value();
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::LoadGlyph(TCodeGlyph& entry)
{
    PDF_TRY(entry.id.face->GetGlyph(entry.id.index, entry.glyph));
    // An entry with a width may already be Placed and its advance in use by threads without the
    // lock, so the advance is written only where there was no width.
    if (!entry.hasWidth)
        entry.advance = entry.glyph->advance;
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::GetCachedGlyph(uint16_t code, const TPdfGlyph*& glyph)
{
    const TCodeGlyph* entry = nullptr;
    PDF_TRY(FindCode(code, TCodeState::Loaded, entry));
    // The pointer is null, with no error, for a code that has no face.
    glyph = entry->glyph;
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::HoldsGlyph(uint16_t code, bool& holds)
{
    holds = false;
    // Without an embedded program every glyph is a substitute's, so no lookup is needed.
    if (!IsEmbedded())
        return TPdfError::None;
    const TCodeGlyph* entry = nullptr;
    PDF_TRY(OnlyFatal(FindCode(code, TCodeState::Placed, entry)));
    // An embedded font can still take single characters from a fallback face, so the face is
    // compared as well as the index. Placed is enough for that; the outline need not be loaded.
    holds = entry && Succeeded(entry->error) && entry->id.face == m_face.Ptr() && entry->id.index != 0;
    return TPdfError::None;
}

// Asks the sources in turn and stops at the first that decides: the encoding for a substitute,
// then the Unicode map, then the glyph's name, then the rule for symbol maps. `draws` starts as
// true, which is the answer when none of them objects.
TPdfError CPdfFreeTypeFont::DrawsCharacter(uint16_t code, char32_t character, bool& draws)
{
    draws = true;
    if (!IsEmbedded()) {
        const std::optional<char32_t> encoded = EncodedCharacter(code);
        draws = !encoded || *encoded == character;
        return TPdfError::None;
    }
    const TCodeGlyph* entry = nullptr;
    PDF_TRY(OnlyFatal(FindCode(code, TCodeState::Placed, entry)));
    draws = entry && Succeeded(entry->error) && entry->id.face == m_face.Ptr() && entry->id.index != 0;
    if (!draws)
        return TPdfError::None;
    CPdfSharedFace& face = *m_face;
    const uint32_t index = entry->id.index;
    const std::optional<TPdfCharmap> unicode = face.UnicodeCharmap();
    // The direct lookup comes first, since it is cheap and settles the usual case without the
    // reverse table that CharactersOf builds.
    if (unicode && face.CharIndex(unicode, character) == index)
        return TPdfError::None;
    const CPdfSharedFace::TGlyphCharacters characters = face.CharactersOf(index);
    if (characters == CPdfSharedFace::TGlyphCharacters::Public) {
        draws = false;  // The map gives the glyph other characters.
        return TPdfError::None;
    }
    char name[64];
    // A glyph that the map reaches only by private characters, or not at all, may still have a
    // telling name.
    if (const std::string_view named = face.GlyphName(index, name); !named.empty()) {
        char16_t units[kPdfMaxUniNameUnits];
        size_t count = 0;
        if (Succeeded(PdfGlyphNameText(named, TPdfGlyphList::Adobe, units, count)) && count > 0) {
            // The count can exceed the buffer, so the view is limited to the units that were
            // stored.
            std::u16string_view text(units, std::min(count, std::size(units)));
            const char32_t first = GetUtf32Char(text);
            if (!PdfIsPrivateUseCharacter(first) || !text.empty()) {
                // A name for several characters leaves text after the first, so a ligature named
                // "f_i" does not draw a single "f". One private character alone says nothing, and
                // the check goes on to the symbol rule.
                draws = first == character && text.empty();
                return TPdfError::None;
            }
        }
    }
    // A symbol map's codes, like private characters, name none, and the file's text is the writer's word for the
    // glyph, unless it is only the code read as a Latin character: fonts of a script or of pictures of their own put
    // them under Latin codes.
    const bool isSymbol = characters == CPdfSharedFace::TGlyphCharacters::Private ||
                          (!unicode && face.FindCharmap(TPdfCharmap::kWindowsSymbol));
    // The comparison below needs a code of one byte from a simple font; any other code keeps the
    // answer true.
    if (!isSymbol || FontType() != TFontType::Simple || code > UINT8_MAX)
        return TPdfError::None;
    static const CPdfCharset* const winAnsi = PdfNamedEncoding("WinAnsiEncoding");
    // Code 0x41 with the text "A" is just the code read as Latin, so the answer is false, while
    // the same code with a Hebrew letter is accepted. Code 0x80 is also refused for the euro sign,
    // which WinAnsiEncoding puts there.
    draws = character != code && (!winAnsi || character != winAnsi->ToUnicode(uint8_t(code)));
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::DrawGlyph(uint16_t code, CPdfGraphics& graphics, double& advance)
{
    // A glyph that cannot be read still advances by its width, so that what follows it stays in place.
    const TCodeState wanted = StateToDraw(graphics);
    const TCodeGlyph* entry = nullptr;
    // An ordinary error is held back until the advance is set and then returned, so the caller
    // gets both.
    const TPdfError found = FindCode(code, wanted, entry);
    PDF_TRY(OnlyFatal(found));
    // With only Placed wanted, another thread may be setting the glyph pointer at this moment, so
    // it is read only when Loaded was asked for.
    if (wanted == TCodeState::Loaded && entry->glyph)
        PDF_TRY(PdfPaintGlyph(*entry->glyph, graphics));
    const CPdfGraphicsState& state = graphics.State();
    // An advance of 0.5 em at size 10 with a horizontal scaling of 1.2 moves by 6; vertical text
    // ignores the scaling and moves by 5.
    advance = entry->advance * (IsHorizontal() ? state.horizontalScaling : 1) * state.fontSize;
    return found;
}

std::optional<std::string_view> CPdfFreeTypeFont::CIDFontId() const
{
    return m_collection.IsEmpty() ? std::nullopt : std::optional(m_collection.View());
}

std::string_view CPdfFreeTypeFont::GetFamilyName() const
{
    const char* family = m_face->FamilyName();
    // A face without a family name falls back on the descriptor's name, without the tag that marks
    // a subset, as in "ABCDEF+Name".
    return family ? family : m_descriptor.FontNameWithoutSubsetPrefix();
}

std::string_view CPdfFreeTypeFont::EmbeddedFamilyName() const
{
    // A substitute's family would say nothing of the file's own program, so it is left out.
    const char* family = IsEmbedded() ? m_face->FamilyName() : nullptr;
    return family ? family : std::string_view();
}

bool CPdfFreeTypeFont::IsItalic() const
{
    // Either source is enough: the descriptor's flag holds even if the face that was found is
    // upright.
    return HasFlag(m_descriptor.Flags(), EFlags::Italic) || m_face->IsItalic();
}
