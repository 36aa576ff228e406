// The document's file and the loading of objects from it.

#include "document/document_base.h"

#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "core/files/file_mem.h"
#include "core/files/file_replacement.h"
#include "core/objects/indirect_object.h"
#include "core/objects/serializable.h"
#include "core/scope.h"
#include "core/version.h"
#include "core/xref/stream_measure.h"
#include "core/xref/xrefs.h"
#include "document/document_source.h"
#include "filters/security/security_handler.h"
#include "save/update.h"
#include "save/update_file.h"
#include "save/writer.h"

namespace {

uint64_t NextSerial()
{
    static std::atomic<uint64_t> next = 1;
    return next.fetch_add(1, std::memory_order_relaxed);
}

/// Loads nest as forms, patterns and fonts use each other.
constexpr int kMaxNestedLoads = 128;

/// In a valid file, reading an object stream needs no member of another. The limit is low because each level of a
/// hostile file may ask for several.
constexpr int kMaxNestedObjectStreams = 4;

constexpr size_t kCopyBlockSize = 64 << 10;

thread_local int nestedLoads = 0;
thread_local int nestedObjectStreams = 0;

void PrepareHandler(CPdfIndirectObject& handler, std::optional<uint64_t> presetLength = {})
{
    handler.Reset();
    handler.SetInObjectStream(false);
    handler.SetPresetLength(presetLength);
}

/// Reads a stream again whose Length is missing or unusable, with the length of its data up to "endstream".
TPdfError ReadMeasured(CPdfDocumentSource& source, uint64_t offset, CPdfIndirectObject& handler,
                       const IPdfCancellationSignal* signal)
{
    CPdfIndirectObjectScanByEndStream measurer;
    PDF_TRY(source.Parse(offset, measurer, signal));
    if (measurer.Length() == 0)
        return TPdfError::Unsupported;
    PrepareHandler(handler, measurer.Length());
    return source.Parse(offset, handler, signal);
}

TPdfError ReadEntry(CPdfDocumentBase& document, CPdfDocumentSource& source, const CPdfXRefs::TXRef& entry,
                    CPdfIndirectObject& handler, const IPdfCancellationSignal* signal)
{
    if (!entry.compressed) {
        PrepareHandler(handler, entry.number ? std::optional<uint64_t>(entry.number) : std::nullopt);
        const TPdfError error = source.Parse(entry.position, handler, signal);
        return handler.LacksLength() && !entry.number ? ReadMeasured(source, entry.position, handler, signal) : error;
    }
    PrepareHandler(handler);
    const CPdfNestingGuard nesting(nestedObjectStreams, kMaxNestedObjectStreams);
    if (nesting.IsTooDeep())
        return TPdfError::Unexpected;
    return source.ObjectStreams().LoadObject(document, entry.number, entry.position, handler, signal);
}

/// The fingerprints of the files that saves made from the working copy, beside it: the one that the last save put in
/// place, and while a save moves its file onto the target, the one that the target held before as well.
TPdfError GetSavedFileNote(const CPdfDocumentEnvironment& environment, CPdfStringBuffer& name)
{
    PDF_TRY(environment.GetCacheFileName(name));
    return name.AppendUtf8String(".saved");
}

using TFingerprint = CPdfUpdateFile::TSource;

/// Up to two fingerprints; none when there is no note.
struct TSavedFiles {
    std::array<TFingerprint, 2> files = {};
    size_t count = 0;

    bool Contains(const TFingerprint& file) const { return std::ranges::count(Saved(), file) > 0; }
    std::span<const TFingerprint> Saved() const { return std::span(files).first(count); }
};

TPdfError ReadSavedFiles(const CPdfDocumentEnvironment& environment, TSavedFiles& saved)
{
    CPdfStringBuffer name;
    CPdfFilePtr note;
    PDF_TRY(GetSavedFileNote(environment, name));
    if (const TPdfError error = environment.OpenFile(name, CPdfFile::TFlags::Read, note); Failed(error))
        return error == TPdfError::AccessDenied ? TPdfError::None : error;
    size_t count = 0;
    PDF_TRY(note->Read({reinterpret_cast<uint8_t*>(saved.files.data()), sizeof saved.files}, count));
    saved.count = count / sizeof(TFingerprint);  // A note that was cut short would name a part of a file.
    return TPdfError::None;
}

/// Whether there is an update file, whom its header names, and whether it holds any state. One that cannot be read
/// may hold some, unless it is only a first header cut short. A header being written anew has emptied the chain while
/// the position still counts the states.
struct TUpdateStates {
    bool exists = false;
    std::optional<TFingerprint> source;
    bool hasStates = false;
    bool isBeingReset = false;
};

TPdfError ReadUpdateStates(const CPdfDocumentEnvironment& environment, TUpdateStates& states)
{
    CPdfStringBuffer name;
    CPdfFilePtr file;
    PDF_TRY(environment.GetUpdateFileName(name));
    if (const TPdfError error = environment.OpenFile(name, CPdfFile::TFlags::Read, file); Failed(error))
        return error == TPdfError::AccessDenied ? TPdfError::None : error;
    std::unique_ptr<CPdfUpdateFile> update;
    uint64_t size = 0;
    states.exists = true;
    PDF_TRY(CPdfUpdateFile::Create(std::move(file), update));
    PDF_TRY(update->Size(size));
    if (size == 0)
        return TPdfError::None;

    CPdfUpdateFile::THeader header;
    int32_t first = 0;
    TPdfError error = update->ReadHeader(header);
    if (bool isCut = false; Failed(error) && Succeeded(update->HoldsACutHeader(isCut)) && isCut) {
        states.exists = false;  // Nothing was ever kept in it.
        return TPdfError::None;
    }
    if (Succeeded(error))
        error = update->ReadSlot(update->ChainStartSlot(), first);
    PDF_TRY(OnlyFatal(error));
    states.hasStates = Failed(error) || first != 0;
    if (Succeeded(error)) {
        states.source = header.source;
        states.isBeingReset = first == 0 && header.currentPosition > 0;
    }
    return TPdfError::None;
}

}  // namespace

CPdfDocumentBase::CPdfDocumentBase(CPdfDocumentEnvironment* environment)
    : m_environment(PdfRetain(environment)),
      m_imageBudget(environment ? environment->XObjectCacheSize() / 4 : 0),
      m_serial(NextSerial())
{}

CPdfDocumentBase::~CPdfDocumentBase()
{
    ReleaseFile();
}

TPdfError CPdfDocumentBase::Init()
{
    PDF_TRY(TryCreateLock(m_objectLock));
    PDF_TRY(TryCreateLock(m_stateStoreLock));
    return PdfCreate(m_xrefs);
}

TPdfError CPdfDocumentBase::TryCreateLock(CPdfAutoReleasePtr<IPdfSyncLock>& lock) const
{
    lock = nullptr;
    return m_environment ? m_environment->CreateLock(lock) : TPdfError::None;
}

uint64_t CPdfDocumentBase::OriginalFileSize() const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    return m_originalFileSize;
}

CPdfVersion CPdfDocumentBase::Version() const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    return CPdfVersion(m_version);
}

void CPdfDocumentBase::RaiseVersion(CPdfVersion version)
{
    const CPdfAutoSyncLock lock(m_objectLock);
    m_version = std::max(m_version, version.Value());
}

bool CPdfDocumentBase::IsCached() const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    return m_isCached;
}

CPdfAutoReleasePtr<const CPdfDictionary> CPdfDocumentBase::Trailer() const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    return PdfRetain(m_xrefs->Trailer());
}

CPdfAutoReleasePtr<CPdfUpdate> CPdfDocumentBase::Update() const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    return m_update;
}

TPdfError CPdfDocumentBase::GetUpdate(CPdfAutoReleasePtr<CPdfUpdate>& update) const
{
    update = Update();
    return update ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfDocumentBase::GetSecurityHandler(CPdfSecurityHandlerPtr& handler) const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    handler = m_securityHandler;
    return handler ? TPdfError::None : TPdfError::AccessDenied;
}

TPdfError CPdfDocumentBase::GetFile(CPdfFile::TFlags mode, CPdfFilePtr& file) const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    return m_source ? m_source->File().Duplicate(mode, file) : TPdfError::Unexpected;
}

TPdfError CPdfDocumentBase::AttachFile(const CPdfFile& file, TFileRole role, uint64_t size, CPdfXRefSections* sections)
{
    const CPdfAutoSyncLock lock(m_objectLock);
    if (m_update)
        return TPdfError::InUse;

    CPdfFilePtr own;
    PDF_TRY(file.Duplicate(CPdfFile::TFlags::Read, own));
    CPdfVersion version;
    if (Failed(own->ReadHeader(version)))
        return TPdfError::NotPdf;
    RaiseVersion(version);
    PDF_TRY(UseFile(std::move(own), size, CPdfXRefs(), sections));
    PDF_TRY(CPdfUpdate::Create(*this, m_objectLock, m_update));
    m_isCached = role == TFileRole::WorkingCopy;
    return TPdfError::None;
}

/// Reads the cross-reference and the security handler of a file whose header has been read. The caller holds the lock.
TPdfError CPdfDocumentBase::UseFile(CPdfFilePtr file, uint64_t size, CPdfXRefs xrefs, CPdfXRefSections* sections)
{
    if (size == 0)
        PDF_TRY(file->Size(size));
    PDF_TRY(xrefs.Load(*file, size, sections));
    if (!xrefs.Trailer())
        return TPdfError::Unexpected;

    PDF_TRY(PdfCreate(m_source, std::move(file)));
    *m_xrefs = std::move(xrefs);
    m_originalFileSize = size;
    m_securityHandler = nullptr;
    return CPdfSecurityHandler::Load(*this, m_securityHandler);
}

TPdfError CPdfDocumentBase::InitNew()
{
    const CPdfAutoSyncLock lock(m_objectLock);
    if (m_update)
        return TPdfError::InUse;
    PDF_TRY(CPdfUpdate::Create(*this, m_objectLock, m_update));
    return CPdfSecurityHandler::Create(*this, m_securityHandler);
}

TPdfError CPdfDocumentBase::RegisterSerializable(CPdfSerializable& part)
{
    const CPdfAutoSyncLock lock(m_objectLock);
    return m_update ? m_update->RegisterSerializable(part) : TPdfError::Unexpected;
}

TPdfError CPdfDocumentBase::ServeInPlace(CPdfObjectIdentifier holder, size_t index, const CPdfDictionary& dictionary,
                                         CPdfObjectIdentifier& id)
{
    CPdfAutoReleasePtr<CPdfUpdate> update;
    PDF_TRY(GetUpdate(update));
    const std::pair<uint64_t, uint64_t> place{uint64_t(holder.number) << 32 | holder.generation, index};
    {
        const CPdfAutoSyncLock lock(m_objectLock);
        if (const CPdfObjectIdentifier* const served = m_servedPlaces.Find(place)) {
            id = *served;
            return TPdfError::None;
        }
    }
    // A document that can be changed writes the object under the number once it gives the page a parent.
    CPdfObjectIdentifier taken;
    if (Succeeded(CheckWritable()))
        PDF_TRY(NewObjectId(taken));
    else
        PDF_TRY(update->TakeFreeObjectNumber(taken.number));
    const std::unique_ptr<CPdfFileMem> written = CPdfFileMem::Create();
    if (!written)
        return TPdfError::NoMemory;
    PDF_TRY(CPdfWriter(*written).WriteObject(taken, &dictionary));
    CPdfFilePtr served;
    PDF_TRY(CPdfFileMem::Create(written->Contents(), served));

    const CPdfAutoSyncLock lock(m_objectLock);
    PDF_TRY(m_served.SetEx(taken, std::move(served)));
    PDF_TRY(m_servedPlaces.SetEx(place, taken));
    id = taken;
    return TPdfError::None;
}

TPdfError CPdfDocumentBase::LoadObject(CPdfObjectIdentifier id, CPdfIndirectObject& handler,
                                       const IPdfCancellationSignal* signal)
{
    const CPdfNestingGuard nesting(nestedLoads, kMaxNestedLoads);
    if (nesting.IsTooDeep())
        return TPdfError::Unexpected;

    if (const auto update = Update(); update && update->HasPendingObject(id)) {
        PrepareHandler(handler);
        handler.SetNumbersPastTheFile(nullptr, UINT32_MAX);
        if (const TPdfError error = update->LoadPendingObject(id, handler, signal); error != TPdfError::NotFound)
            return error;
    }
    if (CPdfFilePtr served; Succeeded(DuplicateServed(id, served))) {
        PrepareHandler(handler);
        return served->Parse(handler);  // Until the page is written, or where it cannot be.
    }
    return LoadStoredObject(id, handler, signal);
}

TPdfError CPdfDocumentBase::DuplicateServed(CPdfObjectIdentifier id, CPdfFilePtr& served) const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    const CPdfFilePtr* const found = m_served.Find(id);
    return found ? (*found)->Duplicate(CPdfFile::TFlags::Read, served) : TPdfError::NotFound;
}

bool CPdfDocumentBase::FindStoredOffset(CPdfObjectIdentifier id, uint64_t& offset) const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    if (m_update && m_update->HasPendingObject(id))
        return false;
    const CPdfXRefs::TXRef* const found = m_xrefs ? m_xrefs->Find(id) : nullptr;
    if (!found || found->compressed)
        return false;
    offset = found->position;
    return true;
}

TPdfError CPdfDocumentBase::LoadStoredObject(CPdfObjectIdentifier id, CPdfIndirectObject& handler,
                                             const IPdfCancellationSignal* signal)
{
    CPdfXRefs::TXRef entry;
    CPdfAutoReleasePtr<CPdfDocumentSource> source;
    CPdfAutoReleasePtr<CPdfUpdate> update;
    bool mayRepair = false;
    {
        const CPdfAutoSyncLock lock(m_objectLock);
        const CPdfXRefs::TXRef* const found = m_xrefs->Find(id);
        if (!found)
            return TPdfError::NotFound;
        if (found->compressed && found->number == id.number)
            return TPdfError::Unexpected;
        if (!m_source)
            return TPdfError::AccessDenied;
        entry = *found;
        update = m_update;
        handler.SetNumbersPastTheFile(update.Ptr(), m_xrefs->EndOfNumbers());
        source = m_source;
        mayRepair = m_xrefs->IsRepairAllowed();
        ++m_loadsInProgress;
    }
    TPdfError error = ReadEntry(*this, *source, entry, handler, signal);
    --m_loadsInProgress;

    const bool isAnotherObject = Succeeded(error) && handler.Id() != id;
    if (isAnotherObject)
        error = TPdfError::Unexpected;
    const bool isMisplaced = isAnotherObject || (Failed(error) && !IsFatal(error) && !handler.HasStarted());
    if (!isMisplaced || !mayRepair)
        return error;

    PDF_TRY(Repair());
    return LoadStoredObject(id, handler, signal);
}

/// Does nothing when a nested load has repaired the file meanwhile. Either way no further repair is allowed.
TPdfError CPdfDocumentBase::Repair()
{
    const CPdfAutoSyncLock lock(m_objectLock);
    if (!m_xrefs->IsRepairAllowed())
        return TPdfError::None;
    m_xrefs->DisallowRepair();

    CPdfFilePtr file;
    PDF_TRY(GetFile(CPdfFile::TFlags::Read, file));
    m_source->ObjectStreams().Clear();
    return m_xrefs->Rebuild(*file, m_originalFileSize);
}

TPdfError CPdfDocumentBase::LoadDictionary(CPdfObjectIdentifier id, CPdfDictionaryPtr& dictionary,
                                           const IPdfCancellationSignal* signal)
{
    CPdfIndirectObject holder(this);
    PDF_TRY(LoadObject(id, holder, signal));
    if (!holder.Dictionary())
        return TPdfError::Unexpected;
    dictionary = PdfRetain(holder.Dictionary());
    return TPdfError::None;
}

bool CPdfDocumentBase::RequiresPassword() const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    return m_securityHandler && m_securityHandler->RequiresPassword();
}

TPdfError CPdfDocumentBase::Authenticate(std::u16string_view password)
{
    const CPdfAutoSyncLock lock(m_objectLock);
    if (!m_securityHandler)
        return TPdfError::Unexpected;
    PDF_TRY(m_securityHandler->SetPassword(password));
    if (m_source)
        m_source->ObjectStreams().Clear();
    return TPdfError::None;
}

TPdfError CPdfDocumentBase::CheckKeyGiven() const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    if (m_securityHandler && !m_securityHandler->HasKey())
        return PdfNoteFailure(TPdfError::AccessDenied, "the password was not given");
    return TPdfError::None;
}

TPdfError CPdfDocumentBase::Password(CPdfStringBuffer& password) const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    const CPdfStringBuffer* const accepted = m_securityHandler ? m_securityHandler->Password() : nullptr;
    return password.Set(accepted ? accepted->View() : std::u16string_view());
}

TPdfError CPdfDocumentBase::CacheFile(const IPdfCancellationSignal* signal, std::u16string_view replaced,
                                      TWorkingCopyUse use)
{
    CPdfFilePtr original;
    {
        const CPdfAutoSyncLock lock(m_objectLock);
        if (m_isCached || !m_source)
            return TPdfError::None;
        PDF_TRY(GetFile(CPdfFile::TFlags::Read, original));
    }
    const std::optional<uint64_t> names = replaced.empty() ? std::nullopt : original->NamesAt(replaced);
    if (use == TWorkingCopyUse::Copy && !names)
        return TPdfError::None;
    if (!m_environment)
        return TPdfError::Unsupported;

    CPdfStringBuffer name;
    PDF_TRY(m_environment->GetCacheFileName(name));
    bool shares = names == 1u || use == TWorkingCopyUse::UntilSaved;
    PDF_TRY(MakeWorkingCopy(*original, name, shares, signal));
    if (Succeeded(GetSavedFileNote(*m_environment, name)))
        PdfIgnore(m_environment->DeleteFile(name));  // The copy stands for the file that it was made from.
    PDF_TRY(m_environment->GetCacheFileName(name));

    CPdfFilePtr copy;
    CPdfAutoReleasePtr<CPdfDocumentSource> source;
    PDF_TRY(m_environment->OpenFile(name, CPdfFile::TFlags::Read, copy));
    copy->Landmarks() = original->Landmarks();
    PDF_TRY(PdfCreate(source, std::move(copy)));

    const CPdfAutoSyncLock lock(m_objectLock);
    m_isCached = true;
    m_sharesWorkingCopy = shares;
    if (m_source)
        m_source = std::move(source);
    else
        ReleaseFile();  // The document was closed during the copy.
    return TPdfError::None;
}

/// `shares` asks for a second name of the file, which costs nothing, and says whether it was given. Otherwise the copy
/// is written beside its name, and moved onto it once it is whole.
TPdfError CPdfDocumentBase::MakeWorkingCopy(const CPdfFile& original, std::u16string_view name, bool& shares,
                                            const IPdfCancellationSignal* signal) const
{
    if (std::exchange(shares, false)) {
        PDF_TRY(m_environment->DeleteFile(name));  // A copy left there is of no use: the document reads its own file.
        const TPdfError error = m_environment->LinkFile(name, original);
        shares = Succeeded(error);
        if (error != TPdfError::Unsupported)
            return error;
    }
    CPdfFilePtr source;
    CPdfFileReplacement replacement;
    PDF_TRY(original.Duplicate(CPdfFile::TFlags::Read, source));
    PDF_TRY(replacement.Create(*m_environment, name, CPdfFile::TFlags::WriteNew));
    PDF_TRY(CopyFile(*source, *replacement.File(), signal));
    return replacement.Commit();
}

TPdfError CPdfDocumentBase::CopyFile(CPdfFile& source, std::u16string_view path,
                                     const IPdfCancellationSignal* signal) const
{
    CPdfFilePtr destination;
    PDF_TRY(m_environment->OpenFile(path, CPdfFile::TFlags::ReadWriteNew, destination));
    PDF_TRY(CopyFile(source, *destination, signal));
    return destination->Flush();
}

TPdfError CPdfDocumentBase::CopyFile(CPdfFile& source, CPdfFile& destination, const IPdfCancellationSignal* signal)
{
    CPdfByteVector block;
    PDF_TRY(block.SetSizeUninitialized(kCopyBlockSize));
    PDF_TRY(source.Seek(0));
    for (;;) {
        size_t count = 0;
        PDF_TRY(PdfCheckCancelled(signal));
        PDF_TRY(source.Read(block, count));
        if (count == 0)
            return TPdfError::None;
        PDF_TRY(destination.Write(TPdfBytes(block).first(count)));
    }
}

void CPdfDocumentBase::ReleaseFile()
{
    MarkClosing();
    const CPdfAutoSyncLock lock(m_objectLock);
    DropPendingSavedFile();
    m_update = nullptr;
    m_source = nullptr;
    if (m_environment && !m_environment->CacheAndUpdateFilesArePlatformOwned())
        DeleteWorkingCopy();
}

void CPdfDocumentBase::EndSharedWorkingCopy()
{
    const CPdfAutoSyncLock lock(m_objectLock);
    CPdfStringBuffer name;
    if (std::exchange(m_sharesWorkingCopy, false) && m_isCached && m_source &&
        Succeeded(m_environment->GetCacheFileName(name)) && m_source->File().NamesAt(name).value_or(1) > 1)
        DeleteWorkingCopy();
}

TPdfError CPdfDocumentBase::OwnWorkingCopy(CPdfFilePtr& workingCopy, const IPdfCancellationSignal* signal) const
{
    CPdfStringBuffer name;
    PDF_TRY(m_environment->GetCacheFileName(name));
    if (workingCopy->NamesAt(name).value_or(1) == 1)
        return TPdfError::None;
    bool shares = false;
    PDF_TRY(MakeWorkingCopy(*workingCopy, name, shares, signal));
    return m_environment->OpenFile(name, CPdfFile::TFlags::Read, workingCopy);
}

/// A load that is still under way keeps its descriptor, and reads on. The copy goes before its note: a note without a
/// copy is never read, but a copy without it would stand only for the file that it was copied from.
void CPdfDocumentBase::DeleteWorkingCopy()
{
    CPdfStringBuffer copy, note;
    if (std::exchange(m_isCached, false) && Succeeded(m_environment->GetCacheFileName(copy)) &&
        Succeeded(GetSavedFileNote(*m_environment, note))) {
        PdfIgnore(m_environment->DeleteFile(copy));
        PdfIgnore(m_environment->DeleteFile(note));
    }
}

TPdfError CPdfDocumentBase::SettleWorkingCopy(CPdfFile& workingCopy, std::u16string_view path, bool& isUnused) const
{
    CPdfFilePtr file;
    if (const TPdfError error = m_environment->OpenFile(path, CPdfFile::TFlags::Read, file); Failed(error))
        return error == TPdfError::AccessDenied ? TPdfError::None : error;
    CPdfStringBuffer note, name;
    PDF_TRY(GetSavedFileNote(*m_environment, note));
    PDF_TRY(m_environment->GetCacheFileName(name));

    // A second name of the file itself, which a save that was cut short before its move gave it: the states were made
    // for the file, which opens as it stands.
    if (workingCopy.NamesAt(path)) {
        isUnused = true;
        PdfIgnore(m_environment->DeleteFile(name));
        PdfIgnore(m_environment->DeleteFile(note));
        return TPdfError::None;
    }
    TFingerprint copied, current;
    TSavedFiles saved;
    TUpdateStates states;
    PDF_TRY(PdfReadFileFingerprint(workingCopy, copied));
    PDF_TRY(PdfReadFileFingerprint(*file, current));
    PDF_TRY(ReadSavedFiles(*m_environment, saved));
    PDF_TRY(ReadUpdateStates(*m_environment, states));

    // A let-go deletes the update file first, and a save that goes on from the file it wrote names that file in the
    // update file before the copy goes: what stays of the copy then is of no more use.
    const bool isSaved = current == copied || saved.Contains(current);
    const bool isLeftOver =
        (states.source == current && current != copied) || (isSaved && (!states.exists || states.isBeingReset));
    isUnused = isLeftOver || !isSaved;
    if (isLeftOver) {
        if (!m_environment->CacheAndUpdateFilesArePlatformOwned()) {
            PdfIgnore(m_environment->DeleteFile(name));
            PdfIgnore(m_environment->DeleteFile(note));
        }
        return TPdfError::None;
    }
    if (!isUnused)
        return TPdfError::None;

    int32_t number = 0;
    PDF_TRY(PdfSetAside(*m_environment, name, number));
    PdfIgnore(m_environment->DeleteFile(note));
    PdfLog(Environment(), PdfLogLevel::Warnning,
           "The file has changed since the working copy in the cache directory was made from it. The copy is kept "
           "with the ending \".%d\", and the document opens the file as it is.",
           number);
    return TPdfError::None;
}

TPdfError CPdfDocumentBase::NoteSavedFile(std::u16string_view target, const CPdfUpdateFile::TSource& fingerprint,
                                          TSavedFileStage stage) const
{
    TSavedFiles saved;
    if (CPdfFilePtr file; stage == TSavedFileStage::Written) {
        if (const TPdfError error = m_environment->OpenFile(target, CPdfFile::TFlags::Read, file); Succeeded(error))
            PDF_TRY(PdfReadFileFingerprint(*file, saved.files[saved.count++]));
        else if (error != TPdfError::AccessDenied)
            return error;
    }
    saved.files[saved.count++] = fingerprint;

    CPdfStringBuffer name;
    CPdfFileReplacement replacement;
    PDF_TRY(GetSavedFileNote(*m_environment, name));
    PDF_TRY(replacement.Create(*m_environment, name, CPdfFile::TFlags::WriteNew));
    PDF_TRY(replacement.File()->Write(AsBytes(std::string_view(saved.files[0].data(), saved.Saved().size_bytes()))));
    return replacement.Commit();
}
