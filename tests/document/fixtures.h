#pragma once

#include "support/check.h"
#include "support/command.h"
#include "support/controlled_environment.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

constexpr auto kFollowingRange = TPdfLabelsOfNewPages::FollowingRange;

/// Writes down what it hears: "+2@3" and "-2@3" for two pages inserted and removed at 3, and "reloaded".
class CPageRecorder final : public IPdfDocumentObserver {
public:
    explicit CPageRecorder(CPdfDocument& document) : m_document(document) { document.SetObserver(this); }
    ~CPageRecorder() { m_document.SetObserver(nullptr); }

    std::string Take() { return std::exchange(m_heard, {}); }
    std::vector<CPdfObjectIdentifier> removedIds;
    int pushes = 0;

private:
    void OnPagesReloaded() override { m_heard += "reloaded "; }
    void OnPagesInserted(int32_t position, int32_t count) override;
    void OnPagesRemoved(int32_t position, std::span<const CPdfObjectIdentifier> pageIds) override;
    void OnStatePushed() override { ++pushes; }

    CPdfDocument& m_document;
    std::string m_heard;
};

class CTestSignal final : public CPdfCancellationSignal {
public:
    bool IsCancelled() const override { return isSet; }
    std::atomic<bool> isSet = false;
};

/// Pages that show their names, such as p0, p1 and so on, three to each node below the root.
CPdfBuilder NamedPages(int count, const std::string& prefix = "p");

/// The text of each page by pdftotext, "_" for a blank one, with spaces between. The file must pass `qpdf --check`.
std::string PageTexts(const std::string& path, const std::string& password = {});
std::string PageTexts(CPdfDocument& document);

/// Rewritten by qpdf with these options.
std::string Qpdf(std::string_view pdf, std::vector<std::string> options);

TPdfError InsertBlankPages(CPdfDocument& document, uint32_t position, uint32_t count);
