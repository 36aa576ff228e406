#include "navigation/file_specification.h"

#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "core/strings/date_time.h"
#include "core/strings/text.h"
#include "core/version.h"
#include "document/document_base.h"

namespace {

/// A document holds no stream of this size or more.
constexpr uint64_t kEmbeddedSizeLimit = 256 << 20;
constexpr std::string_view kTooLarge = "the file is 256 MiB or larger, more than a document can embed";

/// Reports how much of the data has been read, and reads no more than the first byte past what may be embedded: a
/// device or a file that grows would otherwise be copied without end.
class EmbeddedData final : public IPdfInputStream {
public:
    EmbeddedData(IPdfInputStream& data, IPdfProgressListener* progress) : m_data(data), m_progress(progress) {}

    bool IsTooLarge() const { return m_total >= kEmbeddedSizeLimit; }

    TPdfError Read(std::span<uint8_t> buffer, size_t& countRead) override
    {
        countRead = 0;
        if (IsTooLarge())
            return TPdfError::Unsupported;
        PDF_TRY(m_data.Read(buffer.first(size_t(std::min<uint64_t>(buffer.size(), kEmbeddedSizeLimit - m_total))),
                            countRead));
        m_total += countRead;
        if (m_progress)
            m_progress->SetProgress(m_total);
        return IsTooLarge() ? TPdfError::Unsupported : TPdfError::None;
    }

private:
    IPdfInputStream& m_data;
    IPdfProgressListener* m_progress;
    uint64_t m_total = 0;
};

TPdfError DescribeStream(const CPdfFileSpecification::TFileProperties& properties, CPdfDictionary& dictionary)
{
    CPdfDictionaryPtr parameters;
    PDF_TRY(PdfCreate(parameters));
    if (properties.size)
        PDF_TRY(parameters->SetValueEx("Size", *properties.size));
    if (properties.modificationDate)
        PDF_TRY(parameters->SetValueEx("ModDate", *properties.modificationDate));
    if (properties.creationDate)
        PDF_TRY(parameters->SetValueEx("CreationDate", *properties.creationDate));

    PDF_TRY(dictionary.SetValueEx("Type", CPdfName("EmbeddedFile")));
    if (!properties.mimeType.empty())
        PDF_TRY(dictionary.SetValueEx("Subtype", CPdfName(properties.mimeType)));
    return dictionary.SetValueEx("Params", parameters);
}

}  // namespace

TPdfError CPdfFileSpecification::Load(CPdfDocumentBase& document, const CPdfObject& value,
                                      CPdfFileSpecificationPtr& result)
{
    CPdfFileSpecificationPtr specification;
    PDF_TRY(PdfCreate(specification));
    PDF_TRY(specification->ReadObject(document, value));
    result = std::move(specification);
    return TPdfError::None;
}

TPdfError CPdfFileSpecification::ReadObject(CPdfDocumentBase& document, const CPdfObject& value)
{
    m_document = &document;
    CPdfResolver resolver(document);
    const CPdfObject* resolved = &value;
    PdfIgnore(value.GetValueEx(m_id));
    if (const TPdfError result = resolver.Resolve(resolved); Failed(result))
        return result == TPdfError::NotFound ? TPdfError::Unexpected : result;
    if (CPdfByteString file; Succeeded(resolved->GetValueEx(file)))
        return SetFile(file);

    const CPdfDictionary* dictionary = nullptr;
    PDF_TRY(resolved->GetValueEx(dictionary));
    PDF_TRY(ReadNames(*dictionary, resolver));
    PDF_TRY(ReadEmbeddedFile(*dictionary, resolver));
    return OnlyFatal(dictionary->GetValueEx("Desc", m_description, resolver));
}

TPdfError CPdfFileSpecification::ReadNames(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    PDF_TRY(m_fileSystem.Set(dictionary.GetValueOr("FS", CPdfName(), resolver)));
    if (CPdfByteString unicode; Succeeded(dictionary.GetValueEx("UF", unicode, resolver)))
        return m_unicodeFile.SetPdfTextString(unicode);
    return SetFile(dictionary.GetValueOr("F", CPdfByteString(), resolver));
}

TPdfError CPdfFileSpecification::SetFile(std::string_view file)
{
    PDF_TRY(m_file.Set(file));
    return OnlyFatal(m_fileAsText.SetPdfTextString(file));
}

TPdfError CPdfFileSpecification::ReadEmbeddedFile(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const CPdfDictionary* streams = nullptr;
    PDF_TRY(AllowMissing(dictionary.GetValueEx("EF", streams, resolver)));
    if (!streams || (m_unicodeFile.IsEmpty() && m_file.IsEmpty()))
        return TPdfError::None;
    return streams->GetValueEx(!m_unicodeFile.IsEmpty() && streams->Find("UF") ? "UF" : "F", m_stream);
}

TPdfError CPdfFileSpecification::CreateUrl(std::u16string_view url, CPdfFileSpecificationPtr& result)
{
    CPdfFileSpecificationPtr specification;
    PDF_TRY(PdfCreate(specification));
    PDF_TRY(specification->m_fileSystem.Set(kUrlFileSystem));
    PDF_TRY(specification->m_unicodeFile.Set(url));
    result = std::move(specification);
    return TPdfError::None;
}

TPdfError CPdfFileSpecification::EmbedFile(CPdfDocumentBase& document, std::u16string_view path,
                                           std::string_view mimeType, std::u16string_view description,
                                           const IPdfCancellationSignal* signal, IPdfProgressListener* progress,
                                           CPdfFileSpecificationPtr& result)
{
    if (!document.Environment())
        return TPdfError::InvalidArgument;
    CPdfFilePtr file;
    PDF_TRY(document.Environment()->OpenFile(path, CPdfFile::TFlags::Read, file));
    file->SetCancellationSignal(signal);

    if (CPdfVersion version; mimeType.empty() && Succeeded(file->ReadHeader(version)))
        mimeType = "application/pdf";
    uint64_t size = 0;
    PDF_TRY(file->Size(size));
    if (size >= kEmbeddedSizeLimit)
        return PdfNoteFailure(TPdfError::Unsupported, kTooLarge);
    if (progress)
        progress->SetProgressMax(size);

    CPdfDateTime created;
    CPdfDateTime modified;
    const TFileProperties properties{
        .name = path.substr(path.rfind(u'/') + 1),
        .mimeType = mimeType,
        .description = description,
        .size = PdfSaturate(double(size)),
        .creationDate = Succeeded(file->GetCreationTime(created)) ? &created : nullptr,
        .modificationDate = Succeeded(file->GetModificationTime(modified)) ? &modified : nullptr,
    };
    PDF_TRY(file->Seek(0));
    return EmbedFileFromStream(document, properties, *file, result, progress);
}

TPdfError CPdfFileSpecification::EmbedFileFromStream(CPdfDocumentBase& document, const TFileProperties& properties,
                                                     IPdfInputStream& data, CPdfFileSpecificationPtr& result,
                                                     IPdfProgressListener* progress)
{
    CPdfFileSpecificationPtr specification;
    PDF_TRY(PdfCreate(specification));
    PDF_TRY(specification->m_unicodeFile.Set(properties.name));
    PDF_TRY(ConvertToUTF8(properties.name, specification->m_file));
    PDF_TRY(specification->m_description.Set(properties.description));

    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    PDF_TRY(DescribeStream(properties, *dictionary));
    EmbeddedData bounded(data, progress);
    const TPdfError added = document.AddObject(*dictionary, bounded, specification->m_stream);
    if (bounded.IsTooLarge())
        return PdfNoteFailure(TPdfError::Unsupported, kTooLarge);
    PDF_TRY(added);
    specification->m_document = &document;
    PDF_TRY(specification->Serialize(document));
    result = std::move(specification);
    return TPdfError::None;
}

TPdfError CPdfFileSpecification::SetDescription(std::u16string_view description)
{
    m_isModified = true;
    return m_description.Set(description);
}

TPdfError CPdfFileSpecification::Serialize(CPdfDocumentBase& document)
{
    if (!m_id.IsNull() && !m_isModified)
        return TPdfError::None;
    CPdfDictionaryPtr dictionary;
    PDF_TRY(m_id.IsNull() ? PdfCreate(dictionary) : document.LoadDictionary(m_id, dictionary));
    PDF_TRY(WriteDictionary(*dictionary));
    PDF_TRY(m_id.IsNull() ? document.AddObject(*dictionary, m_id) : document.SetObject(m_id, *dictionary));
    m_document = &document;
    m_isModified = false;
    return TPdfError::None;
}

TPdfError CPdfFileSpecification::WriteDictionary(CPdfDictionary& dictionary) const
{
    PDF_TRY(dictionary.SetValueEx("Type", CPdfName("Filespec")));
    if (!m_file.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("F", CPdfByteString(m_file)));
    if (!m_unicodeFile.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("UF", UnicodeFile()));
    if (!m_fileSystem.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("FS", CPdfName(m_fileSystem)));
    if (!m_stream.IsNull()) {
        CPdfDictionaryPtr streams;
        PDF_TRY(PdfCreate(streams));
        PDF_TRY(streams->SetValueEx("F", m_stream));
        PDF_TRY(streams->SetValueEx("UF", m_stream));
        PDF_TRY(dictionary.SetValueEx("EF", streams));
    }
    return m_description.IsEmpty() ? AllowMissing(dictionary.Remove("Desc"))
                                   : dictionary.SetValueEx("Desc", Description());
}
