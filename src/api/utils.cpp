/*
 * Offers stateless helpers around documents: moving XFA packets to and from files, converting a
 * PDF to text or HTML, and small queries on pages, images, URIs, dates and paths. Both conversions
 * pass through Convert, which builds one structure fragment page by page and lets a callback turn
 * it into bytes before the destination is opened. XFA export and import share ForEachXfaPacket and
 * differ in the callback they give it. Check turns an engine error into an exception, so the steps
 * after it can rely on its success.
 */
#include "pdf/utils.h"

#include "api/background.h"
#include "api/bridge.h"
#include "api/platform/file_win.h"
#include "api/platform/installed_fonts.h"
#include "api/streams.h"
#include "core/environment/document_environment.h"
#include "core/strings/date_time.h"
#include "core/strings/text.h"
#include "document/document.h"
#include "document/page.h"
#include "js/xfa_event_handler.h"
#include "layout/content_element.h"
#include "layout/page_layout.h"
#include "pdf/document.h"
#include "pdf/environment.h"
#include "pdf/page.h"
#include "structure/structure_fragment.h"

#include <charconv>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace PDF {

namespace {

/// The environment of a conversion: one thread, no scripts.
struct CConversionHost final : Environment {
    CConversionHost() : Environment(true, false) {}
    // Runs the action at once on the calling thread, as a conversion has no UI thread to hand it
    // to.
    void RunOnUIThread(IAction& action) override { action.Run(); }
};

/// The page's content as a new layout that nothing writes back.
CPdfAutoReleasePtr<CPdfPageLayout> LoadReadOnlyLayout(CPdfPage& page, const IPdfCancellationSignal* signal)
{
    CPdfContentElementPtr elements;
    Check(CPdfContentStreamElement::Load(page, nullptr, elements));
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    // Only this step takes the cancellation signal; loading the elements above runs to its end.
    CheckCompleted(CPdfPageLayout::Create(page, nullptr, elements, signal, layout));
    return layout;
}

/// The structure fragment of every page of the file, leaving out what a tagged page's structure does not claim.
CPdfLogicalStructureFragmentPtr LoadLogicalStructure(const DocumentEnvironment& environment,
                                                     const std::filesystem::path& path, const Progress& progress,
                                                     const std::stop_token& token)
{
    BeginFileWork();
    CPdfDocumentPtr document;
    Check(CPdfDocument::Open(environment.PdfDocumentEnvironment(), ToEngine(path), {}, document));
    if (document->RequiresPassword())
        Check(TPdfError::AccessDenied);  // Otherwise it would read as a file without pages.
    const auto signal = CPdfCancellationSignalImpl::Create(token);
    // Elsewhere, as in CPdfStreamDataExtractor, a null signal means work that can't be cancelled,
    // so a failed creation has to stop here and not be passed on.
    if (!signal)
        Check(TPdfError::NoMemory);
    CPdfLogicalStructureFactory factory(*document, true, true);
    const size_t count = document->PageCount();
    for (size_t i = 0; i < count; ++i) {
        if (token.stop_requested())
            throw OperationCanceled();
        // Reports the share of pages already done: four pages give 0, 0.25, 0.5 and 0.75, and 1 is
        // never sent. A file without pages skips the loop, so there is no division by zero.
        if (progress)
            progress(float(i) / float(count));
        CPdfObjectIdentifier id;
        Check(document->GetPageId(i, id));
        CPdfAutoReleasePtr<CPdfPage> page;
        Check(document->GetPage(id, page));
        // The layout is a temporary that ends with this statement, and the page ends with the
        // iteration, so the loop itself holds one page at a time.
        Check(factory.AddPage(*page, *LoadReadOnlyLayout(*page, signal)));
    }
    CPdfLogicalStructureFragmentPtr fragment;
    Check(factory.CreateFragment(fragment));
    return fragment;
}

/// Loads the file's structure and writes what `write` makes of it; the destination is opened only then.
template <typename Write>
void Convert(const std::filesystem::path& src, const std::filesystem::path& dest, const Progress& progress,
             const std::stop_token& token, Write write)
{
    const auto environment = DocumentEnvironment::CreateEnvironment(std::make_shared<CConversionHost>(), std::nullopt);
    // The whole output is built in memory first. A source that can't be read, a cancellation or a
    // failed serialization therefore throws while an existing destination is still untouched.
    const CPdfAsciiStringBuffer bytes = write(*LoadLogicalStructure(*environment, src, progress, token));
    BeginFileWork();
    CPdfFilePtr file;
    Check(environment->PdfDocumentEnvironment().OpenFile(ToEngine(dest), CPdfFile::TFlags::WriteNew, file));
    Check(file->Write(bytes.View()));
    // Flush returns an error of its own, so a successful Write alone doesn't prove that the data
    // went out.
    Check(file->Flush());
}

/// Backslashes as slashes, as paths from other systems have them.
std::filesystem::path WithSlashes(const std::filesystem::path& path)
{
    std::string text = path.string();
    std::ranges::replace(text, '\\', '/');
    return text;
}

/// Calls `process` with the stream of every packet of that name, in the order of the XFA array; an unpaired last
/// element is passed over.
template <typename Process>
void ForEachXfaPacket(CPdfDocument& document, std::u16string_view name, Process process)
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    Check(document.GetCatalog(catalog));
    CPdfResolver resolver(document);
    const CPdfDictionary* form = nullptr;
    // A failed lookup throws here and below, before the null pointer could be used. A document
    // without a form thus ends in an error, not in zero calls of `process`.
    Check(catalog->GetValueEx("AcroForm", form, resolver));
    const CPdfArray* packets = nullptr;
    Check(form->GetValueEx("XFA", packets, resolver));
    // The array alternates names and streams. With five elements the pairs 0-1 and 2-3 are visited
    // and element 4 is left. Writing the test as i + 1 < size also holds for an empty array, where
    // size - 1 would wrap around.
    for (size_t i = 0; i + 1 < packets->Size(); i += 2) {
        CPdfStringBuffer packetName;
        CPdfObjectIdentifier stream;
        Check(packets->GetValueEx(i, packetName, resolver));
        // Read without the resolver to get the reference itself and not the object behind it: the
        // callbacks load or replace the stream by its identifier.
        Check(packets->GetValueEx(i + 1, stream));
        if (packetName.View() == name)
            process(stream);
    }
}

}  // namespace

void Utils::ExportXFA(const std::shared_ptr<Document>& document, const std::filesystem::path& path,
                      std::u16string_view name)
{
    CPdfDocument& engine = Required(document).PdfDocument();
    const std::filesystem::path target = WithSlashes(path);
    // The file is opened inside the callback, so a name that matches no packet creates no file and
    // raises no error.
    ForEachXfaPacket(engine, name, [&](CPdfObjectIdentifier stream) {
        BeginFileWork();
        CPdfFilePtr file;
        Check(CPdfFileWin::Open(target.c_str(), CPdfFile::TFlags::WriteNew, file));
        CPdfStreamDataExtractor extractor(engine, *file, nullptr, nullptr);
        const TPdfError loaded = engine.LoadObject(stream, extractor);
        // Flushes and closes the file even after a failed load, and throws only afterwards. When
        // both steps fail, the load error is reported because it came first.
        const TPdfError flushed = file->Flush();
        file = nullptr;
        Check(Failed(loaded) ? loaded : flushed);
    });
}

void Utils::ImportXFA(const std::shared_ptr<Document>& document, const std::filesystem::path& path,
                      std::u16string_view name)
{
    CPdfDocument& engine = Required(document).PdfDocument();
    // The source is opened before any packet is looked up, so a path that can't be read fails
    // while the document is still unchanged.
    BeginFileWork();
    CPdfFilePtr file;
    Check(document->Environment()->PdfDocumentEnvironment().OpenFile(ToEngine(WithSlashes(path)),
                                                                     CPdfFile::TFlags::Read, file));
    ForEachXfaPacket(engine, name, [&](CPdfObjectIdentifier stream) {
        // The stream gets an empty dictionary and not a copy of its old one, whose entries, such
        // as filter and length, describe the data being replaced.
        CPdfDictionaryPtr dictionary;
        Check(PdfCreate(dictionary));
        // Each packet of the name reads the whole file.
        Check(file->Seek(0));
        Check(engine.SetObject(stream, *dictionary, *file, {.compress = true}));
    });
}

void Utils::ExportXfaDataset(const std::shared_ptr<Document>& document, const std::filesystem::path& path)
{
    ExportXFA(document, path, u"datasets");
}

void Utils::ExportXfaTemplate(const std::shared_ptr<Document>& document, const std::filesystem::path& path)
{
    ExportXFA(document, path, u"template");
}

void Utils::ExportXfaConfig(const std::shared_ptr<Document>& document, const std::filesystem::path& path)
{
    ExportXFA(document, path, u"config");
}

void Utils::ExportXfaAdobeForm(const std::shared_ptr<Document>& document, const std::filesystem::path& path)
{
    ExportXFA(document, path, u"form");
}

void Utils::ImportXfaDataset(const std::shared_ptr<Document>& document, const std::filesystem::path& path)
{
    ImportXFA(document, path, u"datasets");
}

void Utils::ImportXfaTemplate(const std::shared_ptr<Document>& document, const std::filesystem::path& path)
{
    ImportXFA(document, path, u"template");
}

void Utils::ImportXfaConfig(const std::shared_ptr<Document>& document, const std::filesystem::path& path)
{
    ImportXFA(document, path, u"config");
}

void Utils::ImportXfaAdobeForm(const std::shared_ptr<Document>& document, const std::filesystem::path& path)
{
    ImportXFA(document, path, u"form");
}

std::map<std::string, Uri> Utils::LoadPostscriptNames()
{
    std::map<std::string, Uri> names;
    // emplace keeps the entry already there, so the first face listed wins when two share a name.
    for (auto& [name, uri] : PdfListFacesByPostscriptName())
        names.emplace(name, Uri(std::move(uri)));
    return names;
}

bool Utils::IsSimpleScannedPage(const std::shared_ptr<Page>& page, std::stop_token cancellationToken)
{
    if (!page)
        throw std::invalid_argument("page");
    CPdfPage& engine = page->PdfPage();
    const auto signal = CPdfCancellationSignalImpl::Create(cancellationToken);
    if (!signal)
        Check(TPdfError::NoMemory);
    const CPdfAutoReleasePtr<CPdfPageLayout> layout = LoadReadOnlyLayout(engine, signal);
    CPdfLogicalStructureFactory factory(engine.Document(), false, false);
    Check(factory.AddPage(engine, *layout));
    CPdfLogicalStructureFragmentPtr fragment;
    Check(factory.CreateFragment(fragment));
    // Both tests are needed: a blank page has no text either, but it also has nothing visible on
    // it.
    return fragment->ContentLength() == 0 && layout->HasNonTransparentDescendants();
}

void Utils::ConvetToPlainText(const std::filesystem::path& src, const std::filesystem::path& dest, Progress progress,
                              std::stop_token cancellationToken)
{
    Convert(src, dest, progress, cancellationToken, [](const CPdfLogicalStructureFragment& fragment) {
        CPdfStringBuffer text;
        // The type of the last argument selects the overload: a string buffer receives plain text
        // here, while ConvetToHtml passes an element pointer and receives a tree.
        Check(fragment.ExtractText(0, fragment.ContentLength(), text));
        CPdfAsciiStringBuffer utf8;
        Check(ConvertToUTF8(text.View(), utf8));
        return utf8;
    });
}

void Utils::ConvetToHtml(const std::filesystem::path& src, const std::filesystem::path& dest, Progress progress,
                         std::stop_token cancellationToken)
{
    Convert(src, dest, progress, cancellationToken, [](const CPdfLogicalStructureFragment& fragment) {
        CPdfRichTextElementPtr root;
        Check(fragment.ExtractText(0, fragment.ContentLength(), root));
        CPdfAsciiStringBuffer xhtml;
        Check(root->Extension().Serialize(xhtml));
        return xhtml;
    });
}

bool Utils::ContainsXFA(const std::shared_ptr<Document>& document)
{
    // A null document counts as one without XFA and raises no error.
    return document && CXfaEventHandler::ContainsXfaForm(document->PdfDocument());
}

ObjectId Utils::GetMaskId(const std::shared_ptr<Document>& document, ObjectId idImage)
{
    if (!document)
        Check(TPdfError::InvalidArgument);
    CPdfResolver resolver(document->PdfDocument());
    const CPdfObject* object = nullptr;
    Check(resolver.LoadValue(ToEngine(idImage), object));
    // A load can succeed and still yield no object, so null is tested here and refused below
    // together with objects that have no dictionary.
    const CPdfDictionary* image = object ? object->Dictionary() : nullptr;
    CPdfName subtype;
    if (!image)
        Check(TPdfError::InvalidArgument);
    Check(image->GetValueEx("Subtype", subtype, resolver));
    if (subtype != "Image")
        Check(TPdfError::InvalidArgument);
    CPdfObjectIdentifier mask;
    // An image without a mask is an ordinary case and gives the invalid id instead of an
    // exception. As no resolver is passed, the result is the mask's reference, not its content.
    return Succeeded(image->GetValueEx("SMask", mask)) ? FromEngine(mask) : ObjectId::InvalidObjectId();
}

std::int32_t Utils::ParseIntFromUriFragment(const Uri& uri)
{
    const std::string fragment = uri.Fragment();
    std::int32_t value = 0;
    // Fragment keeps the '#', so a size of 0 or 1 means that there are no digits to parse.
    if (fragment.size() < 2)
        return 0;
    const auto [end, error] = std::from_chars(fragment.data() + 1, fragment.data() + fragment.size(), value);
    // The number must fill the whole fragment: "#12" gives 12, while "#12a", "#+3" and a value
    // beyond 32 bits give 0. A caller can't tell these from a real "#0".
    return error == std::errc() && end == fragment.data() + fragment.size() ? value : 0;
}

std::string Utils::EncodeStringWithDefaultEncoding(std::u16string_view text)
{
    CPdfAsciiStringBuffer utf8;
    Check(ConvertToUTF8(text, utf8));
    // The terminating zero is part of the returned string and counts in its size: "ab" gives three
    // bytes.
    return std::string(utf8.View()) + '\0';
}

bool Utils::CanOverrideFile(const std::filesystem::path& path)
{
    CPdfFilePtr file;
    return Succeeded(CPdfFileWin::Open(path.c_str(), CPdfFile::TFlags::ReadWriteNew, file));
}

std::chrono::sys_seconds Utils::ParseTime(std::u16string_view time)
{
    CPdfAsciiStringBuffer text;
    CPdfDateTime date;
    // Text with characters outside ASCII is refused here, before the date is parsed.
    Check(ConvertToAscii(time, text));
    Check(date.Init(CPdfDateTime::TStrType::Pdf, text));
    return std::chrono::sys_seconds(std::chrono::seconds(date.Time()));
}

std::optional<std::chrono::sys_seconds> Utils::TryParseTime(std::u16string_view time)
{
    try {
        return ParseTime(time);
    } catch (const Error&) {
        // Only the API's own Error becomes an empty result; other exceptions, such as
        // std::bad_alloc, still reach the caller.
        return std::nullopt;
    }
}

bool Utils::IsLocalPath(const std::filesystem::path& path)
{
    static constexpr uint32_t kNetworkAndOptical[] = {
        AFS_FS_MAGIC,    AFS_SUPER_MAGIC,  CEPH_SUPER_MAGIC, CIFS_SUPER_MAGIC, CODA_SUPER_MAGIC,  NCP_SUPER_MAGIC,
        NFS_SUPER_MAGIC, SMB2_SUPER_MAGIC, SMB_SUPER_MAGIC,  V9FS_MAGIC,       ISOFS_SUPER_MAGIC, UDF_SUPER_MAGIC,
    };
    std::error_code error;
    std::filesystem::path existing = std::filesystem::absolute(path, error);
    struct statfs fileSystem {};
    // A path that doesn't exist yet is judged by its nearest existing ancestor: for
    // "/mnt/new/a.pdf" this may be "/mnt". The root is its own parent, so has_relative_path ends
    // the walk there. An error other than ENOENT leaves the file system unknown, and the answer is
    // false.
    for (; statfs(existing.c_str(), &fileSystem) != 0; existing = existing.parent_path()) {
        if (errno != ENOENT || !existing.has_relative_path())
            return false;
    }
    // Some of these magic numbers use the top bit and f_type can be a signed type, so both sides
    // are compared as 32 unsigned bits.
    return std::ranges::count(kNetworkAndOptical, uint32_t(fileSystem.f_type)) == 0;
}

}  // namespace PDF
