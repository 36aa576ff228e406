#pragma once

#include "core/environment/document_environment.h"
#include "document/document.h"
#include "document/event_handler.h"
#include "support/temp_dir.h"

#include <functional>
#include <string>
#include <vector>

/// A document environment with a cache directory of its own, whose policies and disk a test controls.
class CControlledEnvironment : public CPdfDocumentEnvironment {
public:
    IPdfEnvironment& Environment() const override;
    TPdfError GetCacheFileName(CPdfStringBuffer& name) const override { return name.Set(Utf16(cache / "cached.pdf")); }
    TPdfError GetUpdateFileName(CPdfStringBuffer& name) const override { return name.Set(Utf16(cache / ".update")); }
    bool CacheAndUpdateFilesArePlatformOwned() const override { return platformOwned; }
    bool ShouldAutoUpdateSavedState() const override { return autoUpdateSavedState; }
    TPdfError OpenFile(std::u16string_view path, CPdfFile::TFlags mode, CPdfFilePtr& result) const override;
    TPdfError MoveFile(std::u16string_view destination, std::u16string_view source) const override;
    TPdfError DeleteFile(std::u16string_view path) const override;
    TPdfError LinkFile(std::u16string_view path, const CPdfFile& file) const override;
    TPdfError CreateEventHandler(CPdfDocument&, CPdfAutoReleasePtr<CPdfEventHandler>& result) override;
    void Log(PdfLogLevel level, const char* format, va_list arguments) override;

    CPdfDocumentPtr Open(const std::string& path);

    CTempDir cache;
    bool platformOwned = false;
    bool autoUpdateSavedState = true;
    bool linksFiles = true;  ///< Otherwise a working copy is made by copying the file.
    CPdfAutoReleasePtr<CPdfEventHandler> eventHandler;

    /// The lines written to the log, from the test's thread only.
    std::vector<std::string> log;

    /// Asked before each write, flush, move, link and deletion; an error takes the operation's place.
    std::function<TPdfError()> beforeWrite = [] { return TPdfError::None; };

    /// Told the name of each file that is about to be deleted, before beforeWrite is asked.
    std::function<void(const std::string& name)> beforeDelete = [](const std::string&) {};
};
