/*
 * Keeps the outcomes of loading fonts and faces by key, so that they can be shared. The three
 * getters go through Share, which looks the key up under the mutex, runs the loader without it and
 * takes it again to store the outcome. Loaders may therefore call members that lock, as those of
 * the faces do with CreateFace; the mutex is not recursive. A clear count shows whether everything
 * was dropped while a load ran.
 */
#include "fonts/document_fonts.h"

#include "document/document.h"
#include "fonts/font_factory.h"
#include "fonts/system_font_locator.h"

namespace {

constexpr size_t kByteBudget = 64 << 20;

/// Roughly what a font, or a face with its glyphs, takes besides its font program.
constexpr size_t kBytesPerEntry = 64 << 10;

}  // namespace

template <typename Key, typename T, typename Loader>
TPdfError CPdfDocumentFonts::Share(CPdfMap<Key, TOutcome<T>>& outcomes, std::atomic<size_t>& bytes, Key key,
                                   CPdfAutoReleasePtr<T>& result, Loader load)
{
    // Declared before the lock, so that a font which lost the race is destroyed after it.
    TOutcome<T> outcome;
    std::unique_lock lock(m_mutex);
    if (m_scaledGlyphs && m_scaledGlyphs->IsFull())
        DropAll();
    const TOutcome<T>* known = outcomes.Find(key);
    if (!known) {
        // The count is read after this, since dropping may raise it; read earlier, it would keep
        // this very outcome from being stored.
        DropFontsOverBudget();
        const uint64_t clearCount = m_clearCount;
        lock.unlock();
        outcome.error = load(outcome.object);
        if (Failed(outcome.error))
            outcome.object = nullptr;
        lock.lock();

        // The lock was open, so another thread may have stored the key meanwhile; its outcome then
        // wins.
        known = outcomes.Find(key);
        // Fatal errors are not kept, so the next call tries again. If the count went from 5 to 6
        // during the load, what was read may be outdated, and the outcome goes to this caller
        // alone.
        if (!known && !IsFatal(outcome.error) && clearCount == m_clearCount) {
            PDF_TRY(outcomes.SetEx(std::move(key), outcome));
            bytes += kBytesPerEntry;
        }
    }
    if (known) {
        result = known->object;
        return known->error;
    }
    result = std::move(outcome.object);
    return outcome.error;
}

TPdfError CPdfDocumentFonts::GetFont(CPdfObjectIdentifier id, CPdfFontPtr& result)
{
    return Share(m_fonts, m_fontBytes, id, result, [&](CPdfFontPtr& font) {
        CPdfResolver resolver(m_document);
        const CPdfDictionary* dictionary = nullptr;
        PDF_TRY(resolver.Load(id, dictionary));
        return PdfLoadFont(m_document, *dictionary, font);
    });
}

TPdfError CPdfDocumentFonts::GetEmbeddedFace(CPdfObjectIdentifier program, CPdfFreeTypeStream::TKind kind,
                                             CPdfSharedFacePtr& result)
{
    return Share(m_embeddedFaces, m_faceBytes, TProgramKey(program, kind), result, [&](CPdfSharedFacePtr& face) {
        CPdfFreeTypeStream stream(m_document, kind);
        PDF_TRY(m_document.LoadObject(program, stream));
        // Comes before DetachData takes the bytes away, and on top of the flat charge in Share.
        m_faceBytes += stream.Data().size();
        PDF_TRY(CreateFace(face));
        return face->Open(stream.DetachData());
    });
}

TPdfError CPdfDocumentFonts::GetSystemFace(const CPdfSystemFontLocator& locator, CPdfSharedFacePtr& result)
{
    CPdfAsciiStringBuffer key;
    PDF_TRY(locator.GetFontIdentifier(key));
    // Instances of a variable font need faces of their own. `%a` writes the coordinate exactly,
    // 700 as 0x1.5ep+9, so close values do not merge.
    for (const auto& [axis, coordinate] : locator.VariableAxisCoordinates())
        PDF_TRY(key.AppendFormatted(" %x=%a", axis, coordinate));

    return Share(m_systemFaces, m_faceBytes, std::move(key), result, [&](CPdfSharedFacePtr& face) {
        PDF_TRY(CreateFace(face));
        return face->Open(locator);
    });
}

// Takes the mutex itself, so it must be called without. The cache is made on first need and again
// after DropAll; the lock keeps it from being dropped between the test and its use.
TPdfError CPdfDocumentFonts::CreateFace(CPdfSharedFacePtr& result)
{
    const std::lock_guard lock(m_mutex);
    if (!m_scaledGlyphs)
        PDF_TRY(PdfCreate(m_scaledGlyphs));
    return PdfCreate(result, *m_scaledGlyphs);
}

TPdfError CPdfDocumentFonts::ShareWidths(CPdfObjectIdentifier widths, uint8_t first, uint8_t last,
                                         CPdfAutoReleasePtr<CPdfFontMetrics::CSharedWidths>& shared)
{
    const std::lock_guard lock(m_mutex);
    // Codes 32 to 126 give 32 * 256 + 126 = 8318; no two ranges share a number.
    const TWidthsKey key(widths, uint16_t(first << 8 | last));
    if (const auto* known = m_widths.Find(key)) {
        shared = *known;
        return TPdfError::None;
    }
    return shared ? m_widths.SetEx(key, shared) : TPdfError::None;
}

TPdfError CPdfDocumentFonts::ShareEqualWidths(std::string_view values,
                                              CPdfAutoReleasePtr<CPdfFontMetrics::CSharedWidths>& shared)
{
    CPdfAsciiStringBuffer key;
    PDF_TRY(key.Set(values));
    const std::lock_guard lock(m_mutex);
    if (const auto* known = m_equalWidths.Find(key)) {
        shared = *known;
        return TPdfError::None;
    }
    return shared ? m_equalWidths.SetEx(std::move(key), shared) : TPdfError::None;
}

void CPdfDocumentFonts::Clear()
{
    const std::lock_guard lock(m_mutex);
    DropAll();
}

/// With the lock held.
void CPdfDocumentFonts::DropFontsOverBudget()
{
    if (m_faceBytes > kByteBudget) {
        DropAll();
    } else if (m_fontBytes > kByteBudget) {
        // The clear count stays as it is, so fonts that are loading now may still be stored.
        m_fontBytes = 0;
        m_fonts.Clear();
    }
}

// To be called with the lock held. Raising the count keeps loads already under way from storing
// what they read before.
void CPdfDocumentFonts::DropAll()
{
    ++m_clearCount;
    m_fontBytes = 0;
    m_faceBytes = 0;
    m_fonts.Clear();
    m_embeddedFaces.Clear();
    m_systemFaces.Clear();
    m_widths.Clear();
    m_equalWidths.Clear();
    m_scaledGlyphs = nullptr;
}
