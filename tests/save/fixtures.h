#pragma once

#include "filters/security/standard_security_handler.h"
#include "support/check.h"
#include "support/command.h"
#include "support/controlled_environment.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gmock/gmock.h>

/// One document whose update file stays when it closes, as after a crash.
class CRecoveringEnvironment final : public CControlledEnvironment {
public:
    std::string SourcePath() const { return cache / "source.pdf"; }
    std::string UpdateFilePath() const { return cache / ".update"; }
    CPdfDocumentPtr Open() { return CControlledEnvironment::Open(SourcePath()); }

    void MendDisk()
    {
        beforeWrite = [] { return TPdfError::None; };
    }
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
