/*
 * Answers the engine's questions about its Linux host: where the resources lie, random bytes, code
 * pages, background tasks, logging and event handlers. Answers that the application may change
 * come from m_owner; its cache size, product name, Tesseract directory and log are called inside
 * PDF::Guarded, so that an exception does not pass into the engine. The resource directory is
 * worked out from the place of the engine's own file. Script handlers share the one flag
 * m_scriptsStop, through which StopScripts reaches them all.
 */
#include "api/platform/application_environment.h"

#include "api/background.h"
#include "api/platform/recursive_lock.h"
#include "api/platform/text_recognizer_impl.h"
#include "content/color/little_cms.h"
#include "core/failure_note.h"
#include "core/strings/icu.h"
#include "filters/security/open_ssl.h"
#include "forms/form_field.h"
#include "js/js_event_handler.h"
#include "js/xfa_event_handler.h"
#include "pdf/run_loop.h"
#include "signatures/permission_handlers.h"
#include "xfa/model/xfa.h"

#include <dlfcn.h>
#include <openssl/rand.h>
#include <sys/auxv.h>

namespace {

constexpr size_t kLogMessageLimit = 1023;

/// The library's file; or the program's, when the engine is linked into it.
std::filesystem::path EngineFile()
{
    Dl_info module{};
    Dl_info program{};
    dladdr(reinterpret_cast<void*>(&EngineFile), &module);
    // AT_ENTRY is the program's entry address, so this lookup finds the executable itself. Equal
    // base addresses then mean that EngineFile was linked into it. /proc/self/exe serves in that
    // case because dli_fname may be just the name that the program was started by.
    dladdr(reinterpret_cast<void*>(getauxval(AT_ENTRY)), &program);
    std::error_code ignored;
    return std::filesystem::canonical(module.dli_fbase == program.dli_fbase ? "/proc/self/exe" : module.dli_fname,
                                      ignored);
}

/// Fails for a text with a character that the code page lacks.
bool EncodeInCodePage(std::u16string_view text, const char* codePage, std::span<char> bytes)
{
    const CPdfIcu& icu = PdfIcu();
    if (!icu.IsLoaded())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, void (*)(UConverter*)> converter(icu.ucnv_open(codePage, &status),
                                                                       icu.ucnv_close);
    // Without this callback ICU would put a substitute character for what the code page lacks, and
    // the text would seem to fit. ICU calls do nothing once status holds a failure, so the one
    // check at the end covers all three.
    icu.ucnv_setFromUCallBack(converter.get(), icu.UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const int32_t length = icu.ucnv_fromUChars(converter.get(), bytes.data(), int32_t(bytes.size()), text.data(),
                                               int32_t(text.size()), &status);
    // The encoding must fill the buffer exactly, one byte for each UTF-16 unit. A longer one sets
    // an overflow error; an exact fit leaves only the warning that no terminator was written,
    // which counts as success.
    return U_SUCCESS(status) && size_t(length) == bytes.size();
}

}  // namespace

int32_t CPdfEnvironmentOwner::XObjectCacheSize() const
{
    return CPdfEnvironment::DefaultXObjectCacheSize;
}

std::string CPdfEnvironmentOwner::TesseractDir() const
{
    return CPdfEnvironment::DefaultResourceDir() + "tessdata/";
}

const std::string& CPdfEnvironment::DefaultResourceDir()
{
    // Worked out once, on the first call, and kept. The slash at the end lets callers append a
    // name directly: an engine at /opt/app/lib.so gives /opt/app/ovpdf/Resources/.
    static const std::string directory = EngineFile().parent_path() / "ovpdf/Resources/";
    return directory;
}

TPdfError CPdfEnvironment::LoadSystemCMYKProfile(void*& profile)
{
    if (!PdfLittleCms().IsLoaded())
        return TPdfError::Unexpected;
    return PDF::Guarded([&] {
        profile = PdfLittleCms().cmsOpenProfileFromFile(
            (DefaultResourceDir() + "ICCProfiles/USWebCoatedSWOP.icc").c_str(), "r");
    });
}

TPdfError CPdfEnvironment::GenerateDocumentId(const CPdfDocumentBase&, CPdfByteVector& id) const
{
    // A version 4 UUID, with its first three fields least significant byte first.
    uint8_t uuid[16];
    PDF_TRY(GenerateRandomSequence(uuid));
    // The version is the top half of the third field, whose high byte comes last, at index 7: a
    // random 0xAB becomes 0x4B. The variant takes the top two bits of byte 8: 0xFF becomes 0xBF.
    uuid[7] = 0x40 | (uuid[7] & 0x0F);
    uuid[8] = 0x80 | (uuid[8] & 0x3F);
    return id.Append(uuid);
}

TPdfError CPdfEnvironment::GenerateRandomSequence(std::span<uint8_t> buffer) const
{
    // Null means OpenSSL's default library context. Failure may be 0 or negative, so only 1 counts
    // as success.
    return PdfOpenSsl().RAND_bytes_ex(nullptr, buffer.data(), buffer.size(), 0) == 1 ? TPdfError::None
                                                                                     : TPdfError::Unexpected;
}

TPdfError CPdfEnvironment::GetCodePageRepresentations(std::u16string_view text,
                                                      IPdfCollection<std::string_view>& sequences) const
{
    static constexpr const char* kCodePages[] = {"windows-1250", "windows-1251", "windows-1252",
                                                 "windows-1253", "windows-1254", "windows-1255",
                                                 "windows-1256", "windows-1257", "windows-1258"};
    CPdfVector<char> bytes;
    PDF_TRY(bytes.SetSize(text.size()));
    const std::string_view encoded(bytes.Data(), bytes.Size());
    // ASCII has the same bytes in all nine code pages, so one entry is enough, and ICU is not
    // needed. An empty text also ends here, with one empty entry.
    if (std::ranges::all_of(text, [](char16_t unit) { return unit < 0x80; })) {
        std::ranges::copy(text, bytes.begin());
        return sequences.Add(encoded);
    }
    // Each code page writes over the same buffer. Pages that agree are all offered: "é" is 0xE9 in
    // both windows-1250 and windows-1252. A text that fits no page adds nothing and still
    // succeeds.
    for (const char* codePage : kCodePages) {
        if (EncodeInCodePage(text, codePage, bytes))
            PDF_TRY(OnlyFatal(sequences.Add(encoded)));
    }
    return TPdfError::None;
}

size_t CPdfEnvironment::XObjectCacheSize() const
{
    // The default stands when the owner throws. A negative answer becomes 0, since -1 cast to
    // size_t would be an almost endless cache.
    int32_t size = DefaultXObjectCacheSize;
    PdfIgnore(PDF::Guarded([&] { size = m_owner.XObjectCacheSize(); }));
    return size_t(std::max(size, 0));
}

bool CPdfEnvironment::CanRunInBackground() const
{
    return m_options.singleThreaded || PDF::SynchronizationContext::Current();
}

TPdfError CPdfEnvironment::RunInBackground(IPdfAsyncTaskInternal& task, CPdfTaskHandlePtr* taskHandle)
{
    if (m_options.singleThreaded)
        return CPdfAsyncTask::RunSync(task);
    PDF::SynchronizationContext* context = PDF::SynchronizationContext::Current();
    if (!context)
        return PdfNoteFailure(TPdfError::Unexpected,
                              "scripts and background work run only on a thread with a RunLoop or another "
                              "SynchronizationContext");
    // Runs on the calling thread; when it fails, nothing reaches the pool.
    PDF_TRY(task.PreExecute());
    return PDF::Guarded([&] {
        const auto handle = CPdfTaskHandle::Run(task, m_pool, *context);
        if (taskHandle)
            *taskHandle = handle;
    });
}

TPdfError CPdfEnvironment::GetDefaultFieldNamePrefix(TPdfFieldType type, CPdfStringBuffer& prefix) const
{
    return prefix.Set(type == TPdfFieldType::Signature ? u"Signature" : u"Field");
}

TPdfError CPdfEnvironment::GetProductName(CPdfStringBuffer& name) const
{
    std::optional<std::u16string> product;
    PDF_TRY(PDF::Guarded([&] { product = m_owner.ProductName(); }));
    // No name answers NotImplemented, while an empty name is a name and is set.
    return product ? name.Set(*product) : TPdfError::NotImplemented;
}

TPdfError CPdfEnvironment::CreateLock(CPdfAutoReleasePtr<IPdfSyncLock>& result) const
{
    return PdfCreate<CPdfLock>(result);
}

void CPdfEnvironment::Sleep(int32_t milliseconds) const
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CPdfEnvironment::Log(PdfLogLevel level, const char* format, va_list arguments)
{
    CPdfAsciiStringBuffer message;
    if (Failed(message.AppendFormattedList(format, arguments)))
        return;
    // The owner sees only levels from Debug to Error; a value outside them is logged as Debug.
    if (level < PdfLogLevel::Debug || level > PdfLogLevel::Error)
        level = PdfLogLevel::Debug;
    PdfIgnore(PDF::Guarded([&] { m_owner.Log(level, message.View().substr(0, kLogMessageLimit)); }));
}

TPdfError CPdfEnvironment::CreateTextRecognizer(const CPdfStringArray<char16_t>& languages,
                                                CPdfAutoReleasePtr<IPdfTextRecognizer>& result)
{
    std::string directory;
    PDF_TRY(PDF::Guarded([&] { directory = m_owner.TesseractDir(); }));
    return CPdfTextRecognizerImpl::Create(languages, directory.c_str(), result);
}

CPdfDocumentEnvironmentImpl::CPdfDocumentEnvironmentImpl(std::shared_ptr<IPdfEnvironment> environment,
                                                         std::u16string cacheDir, bool autoUpdateSavedState)
    : m_environment(std::move(environment)),
      m_cacheDir(std::move(cacheDir)),
      m_autoUpdateSavedState(autoUpdateSavedState)
{}

TPdfError CPdfDocumentEnvironmentImpl::GetPath(std::u16string_view entry, CPdfStringBuffer& result) const
{
    if (m_cacheDir.empty())
        return TPdfError::Unsupported;
    // The entry brings its own slash: "/tmp/doc" and "/.update" give "/tmp/doc/.update".
    PDF_TRY(result.Set(m_cacheDir));
    return result.Append(entry);
}

TPdfError CPdfEnvironment::CreateEventHandler(CPdfDocument& document, CPdfAutoReleasePtr<CPdfEventHandler>& result)
{
    IPdfJSApplication* const application = ScriptApplication();
    if (!application)
        return TPdfError::Unsupported;
    // The flag is made with the environment and is null if that failed. A handler without it could
    // not be stopped, so none is made.
    if (!m_scriptsStop)
        return TPdfError::NoMemory;
    if (CXfaEventHandler::ContainsXfaForm(document))
        PDF_TRY(CXfaEventHandler::Create(*application, document, result));
    else
        PDF_TRY(CJSEventHandler::Create(*application, &document, TPdfJSStartup::Postponed,
                                        CJSEventHandler::TXfaSupport::Yes, result));
    // A handler made after StopScripts gets the flag already set.
    result->StopWith(*m_scriptsStop);
    return TPdfError::None;
}

TPdfError CPdfEnvironment::TakeValuesIntoXfa(CPdfDocument& document,
                                             std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields)
{
    CPdfAutoReleasePtr<xfa::Xfa> model;
    const TPdfError created = xfa::Xfa::Create(document, nullptr, model, nullptr, {}, xfa::TFieldValues::Kept);
    if (Failed(created))
        return IsFatal(created) ? created : TPdfError::Unsupported;
    // The saved state would show the fields as they were, and the XFA goes. A certification that allows filling
    // forbids every change of the XFA beyond its data, though: there the data alone takes the values, which a field
    // that it binds shows before its saved state.
    const auto* handlers = document.Part<CPdfPermissionHandlers>();
    // An AdobeForm model goes on only when the document has a DocMDP entry; any other model goes
    // on regardless.
    if (model->AdobeForm() && !(handlers && !handlers->DocMDP().IsNull()))
        return TPdfError::Unsupported;
    for (const auto& field : fields) {
        const TPdfError taken = model->TakeValueOf(*field);
        // A binding that the form does not follow, as by a dataRef: the field alone keeps the value, which the pages
        // show unless they are drawn from the XFA.
        if (taken == TPdfError::NotFound && model->ShowsField(*field) && !document.SavesXfaAlone())
            continue;
        if (Failed(taken))
            return IsFatal(taken) ? taken : TPdfError::Unsupported;
    }
    // The datasets are written once, after the last field; a field that fails returns before this.
    return model->SaveDatasets();
}
