/*
 * Keeps each font under its identifier and lists the objects of the written ones in the entry's
 * FontIds array. Reload reads that array back: an undo moves the listed fonts from m_fonts to
 * m_undoneFonts, a redo moves them the other way. Some members hold the shared lock while they
 * call others that take it too, as Serialize does with RemoveAllFonts, so one thread must be able
 * to take it more than once.
 */
#include "fonts/editing/editable_font_set.h"

#include "fonts/system_font_locator.h"

namespace {

constexpr std::string_view kFontIdsKey = "FontIds";

/// Nothing in the document can refer to a font without an object.
bool IsDue(const CPdfLayoutFont& font)
{
    return !font.FontObject().IsNull() && font.NeedsWriting();
}

}  // namespace

TPdfError CPdfEditableFontSet::FindOrAddFont(const CPdfSystemFontLocator& locator, CPdfCMap::TWritingMode mode,
                                             CPdfLayoutFontPtr& result)
{
    CPdfAsciiStringBuffer identifier;
    PDF_TRY(locator.GetFontIdentifier(identifier));
    // A system font has a separate font for each writing mode, so the keys have to differ.
    if (mode == CPdfCMap::TWritingMode::Vertical)
        PDF_TRY(identifier.Append("|vertical"));

    const CPdfAutoSyncLock lock(SyncLock());
    if (const CPdfLayoutFontPtr* found = m_fonts.Find(identifier)) {
        result = *found;
        return TPdfError::None;
    }
    CPdfLayoutFontPtr font;
    // The font enters the map only once it is initialised, so after a failure the next call starts
    // afresh.
    PDF_TRY(PdfCreate(font, SyncLock()));
    PDF_TRY(font->InitEditable(locator, mode));
    PDF_TRY(m_fonts.SetEx(std::move(identifier), font));
    result = std::move(font);
    return TPdfError::None;
}

void CPdfEditableFontSet::RemoveFonts(const CPdfSet<CPdfObjectIdentifier>& ids)
{
    const CPdfAutoSyncLock lock(SyncLock());
    for (auto position = m_fonts.begin(); position != m_fonts.end();) {
        if (CPdfLayoutFont& font = *position->second; ids.Contains(font.FontObject())) {
            // The undone push takes the font's object with it, so its holders must not add to it
            // any more.
            font.SetReadOnly();
            // Without memory a redo makes the font anew.
            TUndoneFont undone = {{}, position->second};
            if (Succeeded(undone.identifier.Set(position->first)))
                PdfIgnore(m_undoneFonts.SetEx(font.FontObject(), std::move(undone)));
            // Comes last, because `font` and the identifier are read from this entry.
            position = m_fonts.Erase(position);
        } else {
            ++position;
        }
    }
}

TPdfError CPdfEditableFontSet::RestoreFonts(const CPdfSet<CPdfObjectIdentifier>& ids)
{
    const CPdfAutoSyncLock lock(SyncLock());
    for (auto position = m_undoneFonts.begin(); position != m_undoneFonts.end();) {
        auto& [identifier, font] = position->second;
        // A font whose identifier is in use again stays here, since the map has one font for each
        // identifier.
        if (!ids.Contains(position->first) || m_fonts.Contains(identifier.View())) {
            ++position;
            continue;
        }
        font->SetEditable();
        PDF_TRY(m_fonts.SetEx(std::move(identifier), std::move(font)));
        position = m_undoneFonts.Erase(position);
    }
    return TPdfError::None;
}

void CPdfEditableFontSet::RemoveAllFonts()
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Holders may keep the fonts after the set has forgotten them.
    for (const auto& [identifier, font] : m_fonts)
        font->SetReadOnly();
    m_fonts.Clear();
    m_undoneFonts.Clear();
}

bool CPdfEditableFontSet::IsModified() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return CPdfSerializable::IsModified() ||
           std::ranges::any_of(m_fonts, [](const auto& entry) { return IsDue(*entry.second); });
}

TPdfError CPdfEditableFontSet::Serialize(CPdfDocumentBase& document, CPdfDictionary* entry)
{
    const CPdfAutoSyncLock lock(SyncLock());

    // A push ends the states that a redo could bring back.
    m_undoneFonts.Clear();

    // The fonts that a failed push wrote are not written again, but belong to this state all the same.
    CPdfObject* const recorded = entry->Find(kFontIdsKey);
    CPdfArrayPtr ids = PdfRetain(recorded ? recorded->Array() : nullptr);
    if (!ids) {
        PDF_TRY(PdfCreate(ids));
        // The array is set while still empty and filled below, so that after a failure the entry
        // has the ids added so far.
        PDF_TRY(entry->SetValueEx(kFontIdsKey, ids));
    }

    for (const auto& [identifier, font] : m_fonts) {
        if (!IsDue(*font))
            continue;
        PDF_TRY(ids->AddValueEx(font->FontObject()));
        PDF_TRY(font->WriteIfModified(document, /*embedProgram=*/true));
    }
    // Reads and resets the flag in one step. The fonts leave only once all that were due are
    // written, and later text gets new ones.
    if (m_isSavePending.exchange(false))
        RemoveAllFonts();
    return TPdfError::None;
}

TPdfError CPdfEditableFontSet::Reload(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection direction)
{
    m_isSavePending = false;
    if (direction != TDirection::Undo && !entry)
        return TPdfError::None;
    // An undo without an entry has no list to go by, so every font leaves.
    if (!entry) {
        RemoveAllFonts();
        return TPdfError::None;
    }

    const CPdfArray* recorded = nullptr;
    PDF_TRY(entry->GetValueEx(kFontIdsKey, recorded));
    CPdfSet<CPdfObjectIdentifier> ids;
    for (size_t i = 0; i < recorded->Size(); ++i) {
        CPdfObjectIdentifier id;
        PDF_TRY(recorded->GetValueEx(i, id));
        PDF_TRY(ids.Insert(id));
    }
    if (direction != TDirection::Undo)
        return RestoreFonts(ids);
    RemoveFonts(ids);
    return TPdfError::None;
}
