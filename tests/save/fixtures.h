#pragma once

#include "core/document_environment.h"
#include "filters/security/standard_security_handler.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gmock/gmock.h>

#include <functional>

/// Keeps the update file when the document closes, as after a crash, and lets a test step in before every write.
class CRecoveringEnvironment final : public CPdfDocumentEnvironment {
public:
    std::string PathOf(std::string_view name) const { return m_dir / name; }
    std::string UpdateFilePath() const { return PathOf(".update"); }

    /// Writes "source.pdf" for Open.
    void SetSource(std::string_view pdf) const { m_dir.Write("source.pdf", pdf); }
    CPdfDocumentPtr Open();

    /// Called before each write or flush of a file that was opened for writing; a failure takes its place.
    std::function<TPdfError()> beforeWrite;

    IPdfEnvironment& Environment() const override;
    TPdfError GetCacheFileName(CPdfStringBuffer& name) const override { return name.Set(Utf16(PathOf("cached.pdf"))); }
    TPdfError GetUpdateFileName(CPdfStringBuffer& name) const override { return name.Set(Utf16(UpdateFilePath())); }
    bool CacheAndUpdateFilesArePlatformOwned() const override { return true; }
    TPdfError OpenFile(std::u16string_view path, CPdfFile::TFlags mode, CPdfFilePtr& result) const override;

private:
    CTempDir m_dir;
};

CPdfAutoReleasePtr<CRecoveringEnvironment> RecoveringEnvironment(std::string_view pdf);

CPdfObjectPtr Parsed(std::string_view source);
CPdfDictionaryPtr ParsedDictionary(std::string_view source);

inline CPdfObjectIdentifier Id(int number)
{
    return {uint32_t(number), 0};
}

/// The object in PDF syntax, or "missing".
std::string ObjectText(CPdfDocumentBase& document, int number);

/// One page that shows the text, and a title.
CPdfBuilder TitledPage(std::string_view text = "Hello");

/// The bytes of a full rewrite without encryption.
std::string SavedWhole(CPdfDocument& document, TPdfSaveOptions options = {});

/// What a program prints about a file of these bytes, whose path takes the place of "FILE".
std::string Inspect(std::string_view pdf, std::vector<std::string> command);
std::string Complaints(std::string_view pdf, const std::string& password = {});
std::string Rewritten(std::string_view pdf, std::vector<std::string> qpdfOptions);
std::string ShownObject(std::string_view pdf, int number, const std::string& password = {});
std::string StoredData(std::string_view pdf, int number);

std::string Replaced(std::string text, std::string_view from, std::string_view to);

/// Bytes that do not compress.
std::string Noise(size_t size);
