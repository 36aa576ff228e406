// File specifications, and the way of a file into and out of the document.

#include "navigation/file_specification.h"

#include "api/background.h"
#include "api/file_output.h"
#include "api/navigation/texts.h"
#include "api/streams.h"
#include "core/environment/document_environment.h"
#include "document/document.h"
#include "pdf/document.h"
#include "pdf/name_dictionary.h"
#include "pdf/utils.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace PDF {

namespace {

// A missing entry leaves the buffer empty, and TextIfAny turns that into nullopt. An entry that is
// present but empty therefore looks the same as one that is absent.
std::optional<std::u16string> TextOf(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver)
{
    CPdfStringBuffer text;
    Check(OnlyFatal(dictionary.GetValueEx(key, text, resolver)));
    return TextIfAny(text.View());
}

/// The data is what matters: a file system that keeps no times does not fail an extraction.
void SetModificationTime(const std::filesystem::path& path, std::chrono::sys_seconds time)
{
    // The first element is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time in whole seconds with no nanoseconds.
    const timespec accessAndModification[] = {{0, UTIME_OMIT}, {time.time_since_epoch().count(), 0}};
    utimensat(AT_FDCWD, path.c_str(), accessAndModification, 0);
}

}  // namespace

// A null specification gives a null result. The stream properties are read only when there is a
// document to load the stream from and the file is embedded; otherwise they stay unset.
std::shared_ptr<FileSpecification> FileSpecification::Create(CPdfDocument* document,
                                                             CPdfFileSpecification* specification)
{
    if (!specification)
        return nullptr;
    const auto result = std::make_shared<FileSpecification>(*specification);
    if (document && result->IsEmbedded())
        result->ReadStreamProperties(*document);
    return result;
}

FileSpecification::FileSpecification(CPdfFileSpecification& specification) : m_pFileSpecification(Hold(specification))
{}

void FileSpecification::ReadStreamProperties(CPdfDocument& document)
{
    CPdfDictionaryPtr stream;
    Check(document.LoadDictionary(PdfFileSpecification().EmbeddedFileStream(), stream));
    CPdfResolver resolver(document);
    // The type, the size and the dates are all optional, so a failed read leaves the field unset.
    // Only a stream that cannot be loaded fails the whole call.
    if (CPdfName subtype; Succeeded(Alive(stream).GetValueEx("Subtype", subtype, resolver)))
        mMimeType = FromUtf8(subtype);

    const CPdfDictionary* parameters = nullptr;
    if (Failed(stream->GetValueEx("Params", parameters, resolver)))
        return;
    if (int32_t size = 0; Succeeded(parameters->GetValueEx("Size", size, resolver)))
        mSize = size;
    mModificationTime = TextOf(*parameters, "ModDate", resolver);
    mCreationTime = TextOf(*parameters, "CreationDate", resolver);
}

CPdfFileSpecification& FileSpecification::PdfFileSpecification() const
{
    return Alive(m_pFileSpecification);
}

std::optional<std::u16string> FileSpecification::Name() const
{
    return TextIfAny(PdfFileSpecification().Name());
}

std::optional<std::u16string> FileSpecification::Description() const
{
    return TextIfAny(PdfFileSpecification().Description());
}

std::optional<std::u16string> FileSpecification::FileSystem() const
{
    return TextIfAny(PdfFileSpecification().FileSystem());
}

// Looks only at the reference to the stream and does not load it, so true does not prove that the
// stream can be read.
bool FileSpecification::IsEmbedded() const
{
    return !PdfFileSpecification().EmbeddedFileStream().IsNull();
}

std::shared_ptr<FileSpecification> Document::EmbedFile(const std::filesystem::path& path,
                                                       std::stop_token cancellationToken, Progress progress)
{
    BeginFileWork();
    const auto signal = CPdfCancellationSignalImpl::Create(cancellationToken);
    const auto listener = CPdfProgressListenerImpl::Create(std::move(progress));
    CPdfFileSpecificationPtr specification;
    Check(PdfDocument().EmbedFile(ToEngine(path), {}, {}, signal, listener, specification));
    // Passing the document makes Create read the type, size and dates of the new stream at once.
    return FileSpecification::Create(&PdfDocument(), specification);
}

void Document::ExtractEmbeddedFile(const std::shared_ptr<FileSpecification>& embeddedFile,
                                   const std::filesystem::path& path, std::stop_token cancellationToken,
                                   Progress progress) const
{
    BeginFileWork();
    CPdfDocument& document = PdfDocument();
    // Checked before the output is set up, so a null or non-embedded specification is refused
    // without touching the path.
    if (!Required(embeddedFile).IsEmbedded())
        throw Error(ErrorCode::InvalidArgument);
    CFileOutput output(Alive(document.Environment()), path);
    const auto signal = CPdfCancellationSignalImpl::Create(cancellationToken);
    const auto listener = CPdfProgressListenerImpl::Create(std::move(progress));
    // An empty optional compares less than 0, so an unknown size sets no maximum. The test also
    // keeps negative sizes from the cast, where -1 would become 18446744073709551615.
    if (embeddedFile->Size() > 0)
        listener->SetProgressMax(uint64_t(*embeddedFile->Size()));
    CPdfStreamDataExtractor extractor(document, output.File(), signal, listener);
    // The data goes straight from the extractor to the output. If this check throws, Commit is not
    // reached and the output stays uncommitted.
    CheckCompleted(document.LoadObject(embeddedFile->PdfFileSpecification().EmbeddedFileStream(), extractor));
    output.Commit();

    // Comes after Commit because writing a file updates its modification time. If the text yields
    // no time, the file keeps the one it got from the extraction.
    if (const auto modified = Utils::TryParseTime(embeddedFile->ModificationTime().value_or(u"")))
        SetModificationTime(path, *modified);
}

}  // namespace PDF
