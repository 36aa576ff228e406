#pragma once

#include "core/objects/serializable.h"
#include "fonts/editing/layout_font.h"

/// The fonts of a document in which new text is written, one for each system font. Any thread may use it.
///
/// Each push writes those that have an object and have grown, with their programs. Undoing such a push takes their
/// objects back, so the fonts then leave the set. A font that has left is read-only, and lives on with its holders;
/// redoing the push brings it back, unless a font of the same program has taken its place, or a push came between.
class CPdfEditableFontSet final : public CPdfSerializable {
public:
    /// The document's object lock, which the fonts share.
    explicit CPdfEditableFontSet(IPdfSyncLock* lock) : CPdfSerializable(lock) {}

    /// The font of the system font that writes in the mode, made on first use.
    TPdfError FindOrAddFont(const CPdfSystemFontLocator& locator, CPdfCMap::TWritingMode mode,
                            CPdfLayoutFontPtr& result);
    void RemoveFonts(const CPdfSet<CPdfObjectIdentifier>& ids);
    void RemoveAllFonts();

    /// Makes the next write of the set the last of its present fonts.
    void SetSavePending() { m_isSavePending = true; }

    TPdfError PrepareSave(CPdfSet<CPdfObjectIdentifier>&) override
    {
        SetSavePending();
        return TPdfError::None;
    }

    /// In the saved file the fonts' numbers may be free again, or name other objects.
    void OnSwitchedToSavedFile() override { RemoveAllFonts(); }

    bool IsModified() const override;
    std::string_view PrivateDataName() const override { return "__EditableFontSet"; }
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;

private:
    struct TUndoneFont {
        CPdfAsciiStringBuffer identifier;
        CPdfLayoutFontPtr font;
    };

    TPdfError RestoreFonts(const CPdfSet<CPdfObjectIdentifier>& ids);

    /// By the identifier of the system font, marked for those that write down a column.
    CPdfMap<CPdfAsciiStringBuffer, CPdfLayoutFontPtr> m_fonts;
    /// Those that undone pushes wrote, by their objects, with their identifiers.
    CPdfMap<CPdfObjectIdentifier, TUndoneFont> m_undoneFonts;
    std::atomic<bool> m_isSavePending = false;
};
