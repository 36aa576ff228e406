/*
 * Writes a file's new version under a temporary name and swaps it in. Create opens it, Commit
 * syncs, closes and moves it, and m_isWritten, set from Create until the move succeeds, tells
 * Discard whether there is a file to delete.
 */
#include "core/files/file_replacement.h"

TPdfError CPdfFileReplacement::Create(const IPdfEnvironment& environment, std::u16string_view target,
                                      CPdfFile::TFlags mode)
{
    if (m_isWritten)
        return TPdfError::InUse;
    m_environment = &environment;
    PDF_TRY(m_target.Set(target));
    PDF_TRY(m_path.Set(target));
    PDF_TRY(m_path.Append(u".tmp"));
    PDF_TRY(environment.OpenFile(m_path, mode, m_file));
    m_isWritten = true;
    return TPdfError::None;
}

TPdfError CPdfFileReplacement::Commit(const TMove& move)
{
    if (!m_file)
        return TPdfError::Unexpected;
    // Otherwise a power cut could leave the target's name on a file whose bytes never reached the disk.
    PDF_TRY(m_file->Sync());
    m_file = nullptr;
    // After a failed move m_isWritten is still set, so Discard deletes the file.
    PDF_TRY(move ? move(m_target, m_path) : m_environment->MoveFile(m_target, m_path));
    m_isWritten = false;
    return TPdfError::None;
}

void CPdfFileReplacement::Discard()
{
    m_file = nullptr;
    if (std::exchange(m_isWritten, false))
        PdfIgnore(m_environment->DeleteFile(m_path));
}
