#include "document/fixtures.h"

#include "support/test_environment.h"

#include <sstream>

namespace {

class CInterceptedFile final : public CPdfFile {
public:
    CInterceptedFile(CPdfFilePtr file, const CControlledEnvironment& environment)
        : m_file(std::move(file)), m_environment(environment)
    {}

private:
    TPdfError OnRead(std::span<uint8_t> buffer, size_t& count) override { return m_file->Read(buffer, count); }
    TPdfError OnSeek(uint64_t position) override { return m_file->Seek(position); }
    TPdfError OnSeekEnd() override { return m_file->SeekEnd(); }
    TPdfError OnTell(uint64_t& position) override { return m_file->Tell(position); }
    TPdfError OnDuplicate(TFlags mode, CPdfFilePtr& result) const override { return m_file->Duplicate(mode, result); }

    TPdfError OnWrite(TPdfBytes data) override
    {
        PDF_TRY(m_environment.beforeWrite());
        return m_file->Write(data);
    }

    /// Stands for Sync too, which would only make the tests wait for the disk.
    TPdfError OnFlush() override
    {
        PDF_TRY(m_environment.beforeWrite());
        return m_file->Flush();
    }

    CPdfFilePtr m_file;
    const CControlledEnvironment& m_environment;
};

}  // namespace

IPdfEnvironment& CControlledEnvironment::Environment() const
{
    return TestEnvironment();
}

TPdfError CControlledEnvironment::OpenFile(std::u16string_view path, CPdfFile::TFlags mode, CPdfFilePtr& result) const
{
    PDF_TRY(Environment().OpenFile(path, mode, result));
    if (HasFlag(mode, CPdfFile::TFlags::Write))
        result = std::make_unique<CInterceptedFile>(std::move(result), *this);
    return TPdfError::None;
}

TPdfError CControlledEnvironment::MoveFile(std::u16string_view destination, std::u16string_view source) const
{
    PDF_TRY(beforeWrite());
    return Environment().MoveFile(destination, source);
}

TPdfError CControlledEnvironment::CreateEventHandler(CPdfDocument&, CPdfAutoReleasePtr<CPdfEventHandler>& result)
{
    result = eventHandler;
    return result ? TPdfError::None : TPdfError::Unsupported;
}

CPdfDocumentPtr CControlledEnvironment::Open(const std::string& path)
{
    CPdfDocumentPtr document;
    REQUIRE_OK(CPdfDocument::Open(*this, Utf16(path), {}, document));
    return document;
}

void CPageRecorder::OnPagesInserted(int32_t position, int32_t count)
{
    m_heard += "+" + std::to_string(count) + "@" + std::to_string(position) + " ";
}

void CPageRecorder::OnPagesRemoved(int32_t position, std::span<const CPdfObjectIdentifier> pageIds)
{
    m_heard += "-" + std::to_string(pageIds.size()) + "@" + std::to_string(position) + " ";
    removedIds.assign(pageIds.begin(), pageIds.end());
}

CPdfBuilder NamedPages(int count, const std::string& prefix)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string nodes;
    for (int first = 0; first < count; first += 3) {
        const int node = pdf.Reserve();
        const int end = std::min(first + 3, count);
        std::string kids;
        for (int page = first; page < end; ++page) {
            const int content = pdf.AddStream("", "BT /F 12 Tf 20 50 Td (" + prefix + std::to_string(page) + ") Tj ET");
            kids += Ref(pdf.Add("<< /Type /Page /Parent " + Ref(node) + " /Contents " + Ref(content) + " >>")) + " ";
        }
        pdf.Set(node, "<< /Type /Pages /Parent 2 0 R /Count " + std::to_string(end - first) + " /Kids [" + kids +
                          "] /MediaBox [0 0 100 100] /Resources << /Font << /F " + Ref(font) + " >> >> >>");
        nodes += Ref(node) + " ";
    }
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count " + std::to_string(count) + " /Kids [" + nodes + "] >>");
    return pdf;
}

std::string PageTexts(const std::string& path, const std::string& password)
{
    EXPECT_EQ(QpdfComplaints(path, password), "");
    std::istringstream pages(CommandOutput({"pdftotext", "-upw", password, path, "-"}));
    std::string texts;
    for (std::string page; std::getline(pages, page, '\f');) {
        std::erase(page, '\n');
        texts += (texts.empty() ? "" : " ") + (page.empty() ? "_" : page);
    }
    return texts;
}

std::string PageTexts(CPdfDocument& document)
{
    return PageTexts(CTempDir().Write("saved.pdf", SavedBytes(document)));
}

std::string Qpdf(std::string_view pdf, std::vector<std::string> options)
{
    const CTempDir dir;
    options.insert(options.begin(), "qpdf");
    options.insert(options.end(), {dir.Write("in.pdf", pdf), "-"});
    return CommandOutput(options);
}

TPdfError InsertBlankPages(CPdfDocument& document, uint32_t position, uint32_t count)
{
    return document.InsertPages(position, count, {0, 0}, {200, 300}, 1.0, kFollowingRange);
}
