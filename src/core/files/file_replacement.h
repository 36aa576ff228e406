#pragma once

#include "core/environment/environment.h"

#include <functional>

/// A new version of a file, written beside it under the path with ".tmp" appended, and moved onto the path only once
/// it is complete and on the storage device: a failure, a cancellation or a power cut leaves what the path held before.
/// Until the move, Discard and the destructor delete what was written beside. One thread uses it at a time.
class CPdfFileReplacement {
public:
    /// Puts the file at `source` in the place of `destination`.
    using TMove = std::function<TPdfError(std::u16string_view destination, std::u16string_view source)>;

    CPdfFileReplacement() = default;
    CPdfFileReplacement(const CPdfFileReplacement&) = delete;
    CPdfFileReplacement& operator=(const CPdfFileReplacement&) = delete;
    ~CPdfFileReplacement() { Discard(); }

    /// Creates the file beside `target` through the environment, which must outlive the replacement. A file left
    /// there before is overwritten. InUse while an earlier one is neither moved nor discarded.
    TPdfError Create(const IPdfEnvironment& environment, std::u16string_view target, CPdfFile::TFlags mode);

    /// What is written beside the target; null before Create and after the move.
    CPdfFile* File() const { return m_file.get(); }

    /// Where it lies.
    std::u16string_view Path() const { return m_path; }

    /// Syncs and closes the file, and moves it onto the target with the environment's MoveFile, or with `move`.
    TPdfError Commit(const TMove& move = {});

    void Discard();

private:
    const IPdfEnvironment* m_environment = nullptr;
    CPdfStringBuffer m_target;
    CPdfStringBuffer m_path;
    CPdfFilePtr m_file;
    bool m_isWritten = false;  ///< Something lies beside the target that is ours to delete.
};
