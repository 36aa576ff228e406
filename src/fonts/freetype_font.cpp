#include "fonts/freetype_font.h"

#include "content/graphics_state.h"
#include "core/environment/document_environment.h"
#include "document/document.h"
#include "fonts/document_fonts.h"
#include "fonts/freetype/glyph_painter.h"
#include "fonts/system_font_locator.h"
#include "raster/graphics.h"

namespace {

using EFlags = CPdfFontDescriptor::EFlags;
using TProgramKind = CPdfFreeTypeStream::TKind;

constexpr CPdfSharedFace::TExtent kDefaultExtent = {718, -207};

/// For a host that has a proposal at every level.
constexpr size_t kMaxFallbacks = 32;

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
    if (collection)
        PDF_TRY(m_collection.Set(*collection));

    m_hasDescriptor = dictionary.Find("FontDescriptor");
    if (m_hasDescriptor) {
        CPdfResolver resolver(Document());
        const CPdfDictionary* descriptor = nullptr;
        PDF_TRY(dictionary.GetValueEx("FontDescriptor", descriptor, resolver));
        PDF_TRY(LoadFontFile(*descriptor));
    } else {
        PDF_TRY(LoadWithoutDescriptor(dictionary.GetValueOr("BaseFont", CPdfName())));
    }

    const CPdfFontDescriptor::TMetrics& metrics = m_descriptor.Metrics();
    if (metrics.ascent == 0)
        SetExtent({kDefaultExtent.ascent, metrics.descent == 0 ? kDefaultExtent.descent : metrics.descent});
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::LoadFontFile(const CPdfDictionary& descriptor)
{
    PDF_TRY(m_descriptor.Load(Document(), descriptor));
    for (const auto& [key, kind] : kProgramKeys) {
        if (CPdfObjectIdentifier program; Succeeded(descriptor.GetValueEx(key, program))) {
            m_programId = program;
            PDF_TRY(OnlyFatal(Document().Fonts().GetEmbeddedFace(program, kind, m_face)));
            break;
        }
    }
    return m_face ? TPdfError::None : LoadSystemFace(0, m_face);
}

TPdfError CPdfFreeTypeFont::LoadWithoutDescriptor(std::string_view baseFont)
{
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
    m_isFallbackAllowed = face && m_fallbacks.Size() < kMaxFallbacks;
    return TPdfError::None;
}

/// Every face that was proposed is kept, so what a code draws does not depend on which codes came before it.
TPdfError CPdfFreeTypeFont::FindSubstituteGlyph(char32_t character, TGlyphId& glyph)
{
    glyph = {m_face, 0};
    if (character == 0)
        return TPdfError::None;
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

/// Null until the code has been looked up.
inline const CPdfFreeTypeFont::TCodeGlyph* CPdfFreeTypeFont::KnownCode(uint16_t code) const
{
    const TCodePage* page = m_pages[code / kCodesPerPage].load(std::memory_order_acquire);
    const TCodeGlyph* entry = page ? &(*page)[code % kCodesPerPage] : nullptr;
    return entry && entry->isKnown.load(std::memory_order_acquire) ? entry : nullptr;
}

inline TPdfError CPdfFreeTypeFont::FindCode(uint16_t code, const TCodeGlyph*& result)
{
    result = KnownCode(code);
    if (!result) [[unlikely]] {
        const std::lock_guard lock(m_mutex);
        PDF_TRY(AddCode(code, result));
    }
    return result->error;
}

TPdfError CPdfFreeTypeFont::LoadGlyphs(const CPdfFont& splitter, std::string_view text)
{
    // A line's worth: the codes of a longer string load as they are drawn, between the checks for cancellation.
    constexpr size_t kCodesAhead = 256;
    std::unique_lock lock(m_mutex, std::defer_lock);
    uint16_t code = 0;
    for (size_t length, count = 0; count < kCodesAhead && (length = splitter.NextCode(text, code)) != 0; ++count) {
        text.remove_prefix(length);
        if (KnownCode(code))
            continue;
        if (!lock.owns_lock())
            lock.lock();
        const TCodeGlyph* entry = nullptr;
        PDF_TRY(AddCode(code, entry));
    }
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::AddCode(uint16_t code, const TCodeGlyph*& result)
{
    std::atomic<TCodePage*>& page = m_pages[code / kCodesPerPage];
    if (!page) {
        std::unique_ptr<TCodePage> created;
        PDF_TRY(PdfCreate(created));
        PDF_TRY(m_ownedPages.Add(std::move(created)));
        page = m_ownedPages.Last().get();
    }

    TCodeGlyph& entry = (*page)[code % kCodesPerPage];
    if (!entry.isKnown) {
        entry.error = LoadCode(code, entry);
        PDF_TRY(OnlyFatal(entry.error));
        entry.isKnown = true;
    }
    result = &entry;
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::LoadCode(uint16_t code, TCodeGlyph& entry)
{
    TGlyphId id;
    PDF_TRY(GlyphIndex(code, id));
    if (!id.face)
        return TPdfError::None;
    const std::optional<double> width = GetWidth(code);
    entry.advance = width.value_or(0);
    PDF_TRY(id.face->GetGlyph(id.index, entry.glyph));
    entry.advance = width.value_or(entry.glyph->advance);
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::GetCachedGlyph(uint16_t code, const TPdfGlyph*& glyph)
{
    const TCodeGlyph* entry = nullptr;
    PDF_TRY(FindCode(code, entry));
    glyph = entry->glyph;
    return TPdfError::None;
}

TPdfError CPdfFreeTypeFont::DrawGlyph(uint16_t code, CPdfGraphics& graphics, double& advance)
{
    // A glyph that cannot be read still advances by its width, so that what follows it stays in place.
    const TCodeGlyph* entry = nullptr;
    const TPdfError found = FindCode(code, entry);
    PDF_TRY(OnlyFatal(found));
    if (entry->glyph)
        PDF_TRY(PdfPaintGlyph(*entry->glyph, graphics));
    const CPdfGraphicsState& state = graphics.State();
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
    return family ? family : m_descriptor.FontNameWithoutSubsetPrefix();
}

bool CPdfFreeTypeFont::IsItalic() const
{
    return HasFlag(m_descriptor.Flags(), EFlags::Italic) || m_face->IsItalic();
}
