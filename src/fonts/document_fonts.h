#pragma once

#include "fonts/editing/font_metrics.h"
#include "fonts/font.h"
#include "fonts/freetype/freetype_stream.h"
#include "fonts/freetype/shared_face.h"

/// The fonts and faces that the pages of one document share. Safe to use from several threads.
///
/// No lock is held while something loads, so threads that ask at the same moment may each load it; all then use the
/// first result. A failure is remembered too. Fonts and faces have a budget each: when that of the fonts is spent they
/// are dropped, and the faces stay for the fonts made next, so that a program which many fonts share is loaded once;
/// when that of the faces is spent everything is dropped at once. What is still in use lives on with its users.
class CPdfDocumentFonts {
public:
    explicit CPdfDocumentFonts(CPdfDocument& document) : m_document(document) {}

    /// The font of an indirect font dictionary.
    TPdfError GetFont(CPdfObjectIdentifier id, CPdfFontPtr& result);

    TPdfError GetEmbeddedFace(CPdfObjectIdentifier program, CPdfFreeTypeStream::TKind kind, CPdfSharedFacePtr& result);
    TPdfError GetSystemFace(const CPdfSystemFontLocator& locator, CPdfSharedFacePtr& result);

    /// The widths of the simple fonts whose Widths entry refers to the array `widths`, from the code `first` to
    /// `last`, which the first such font makes and the others share. Given null, `shared` becomes what is known, or
    /// stays null; given widths, they are kept unless others came first, which `shared` then becomes.
    TPdfError ShareWidths(CPdfObjectIdentifier widths, uint8_t first, uint8_t last,
                          CPdfAutoReleasePtr<CPdfFontMetrics::CSharedWidths>& shared);
    /// The same for the fonts that each carry an array of their own with equal widths, known by `values`: the codes
    /// and widths as the fonts read them.
    TPdfError ShareEqualWidths(std::string_view values, CPdfAutoReleasePtr<CPdfFontMetrics::CSharedWidths>& shared);

    /// Counts memory that a shared font has taken on after loading.
    void Charge(size_t bytes) { m_fontBytes += bytes; }

    /// For when the document's objects change.
    void Clear();

private:
    template <typename T>
    struct TOutcome {
        CPdfAutoReleasePtr<T> object;
        TPdfError error = TPdfError::None;
    };

    using TProgramKey = std::pair<CPdfObjectIdentifier, CPdfFreeTypeStream::TKind>;
    using TWidthsKey = std::pair<CPdfObjectIdentifier, uint16_t>;

    template <typename Key, typename T, typename Loader>
    TPdfError Share(CPdfMap<Key, TOutcome<T>>& outcomes, std::atomic<size_t>& bytes, Key key,
                    CPdfAutoReleasePtr<T>& result, Loader load);
    TPdfError CreateFace(CPdfSharedFacePtr& result);
    void DropFontsOverBudget();
    void DropAll();

    CPdfDocument& m_document;
    std::atomic<size_t> m_fontBytes = 0;
    std::atomic<size_t> m_faceBytes = 0;

    std::mutex m_mutex;
    uint64_t m_clearCount = 0;
    CPdfMap<CPdfObjectIdentifier, TOutcome<CPdfFont>> m_fonts;
    CPdfMap<TProgramKey, TOutcome<CPdfSharedFace>> m_embeddedFaces;
    CPdfMap<CPdfAsciiStringBuffer, TOutcome<CPdfSharedFace>> m_systemFaces;
    /// Small beside a font, so dropped only with everything.
    CPdfMap<TWidthsKey, CPdfAutoReleasePtr<CPdfFontMetrics::CSharedWidths>> m_widths;
    CPdfMap<CPdfAsciiStringBuffer, CPdfAutoReleasePtr<CPdfFontMetrics::CSharedWidths>> m_equalWidths;
    CPdfAutoReleasePtr<CPdfScaledGlyphCache> m_scaledGlyphs;
};
