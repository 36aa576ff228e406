// Start-up, and the pending versions of objects.

#include "save/update.h"

#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "core/objects/indirect_object.h"
#include "core/xref/xrefs.h"
#include "document/document_base.h"
#include "save/identifier_sets.h"
#include "save/referenced_numbers.h"
#include "save/saver.h"
#include "save/stream_writer.h"
#include "save/transaction.h"
#include "save/update_file.h"
#include "save/writer.h"

namespace {

// The limit is exclusive and counts the whole object as it lies in the update file, dictionary
// included: exactly 268435456 bytes are already refused. The length is known only after the write,
// so it does not bound what is written on the way.
constexpr uint64_t kStreamedObjectLimit = 256 << 20;
constexpr size_t kStreamBlockSize = 16384;

/// An array of this many elements is written as an edit of its version before, where that is smaller, so that a list
/// that grows by one element a step costs one element a step. Its edits together stay smaller than the whole, so
/// that a load reads no more than twice the array, and stop at a number that bounds the chain a load walks.
constexpr size_t kEditedArraySize = 256;
// The writer adds no edit to a chain that has 64. The loader checks its own walk against the same
// number, so a damaged file whose versions name each other in a circle ends as Corrupted and not
// in an endless loop.
constexpr size_t kMaxEdits = 64;

/// The keys of an edit: the version before, the elements kept at its start, those dropped after them, and those put
/// in their place.
constexpr std::string_view kEditBase = "Base";
// From the elements A B C D to A X D, an edit has Keep 1, Drop 2 and Insert [X]; what follows the
// dropped elements stays without being mentioned.
constexpr std::string_view kEditKeep = "Keep";
constexpr std::string_view kEditDrop = "Drop";
constexpr std::string_view kEditInsert = "Insert";

TPdfStreamWriterOptions WriterOptions(TPdfStreamOptions options)
{
    return {.compress = options.compress, .unencrypted = options.unencrypted};
}

/// Null for the PDF null.
TPdfError CloneElement(const CPdfObject* element, CPdfObjectPtr& copy)
{
    return element ? element->Clone(copy) : TPdfError::None;
}

/// A document that is an earlier revision of its file cannot be changed.
TPdfError CoversWholeFile(const CPdfDocumentBase& document, bool& result)
{
    CPdfFilePtr file;
    uint64_t size = 0;
    PDF_TRY(document.GetFile(CPdfFile::TFlags::Read, file));
    PDF_TRY(file->Size(size));
    result = size == document.OriginalFileSize();
    return TPdfError::None;
}

}  // namespace

// The object is handed out only once Init has succeeded; after a failure `result` is untouched and
// the half-built update is released.
TPdfError CPdfUpdate::Create(CPdfDocumentBase& document, IPdfSyncLock* objectLock,
                             CPdfAutoReleasePtr<CPdfUpdate>& result)
{
    CPdfAutoReleasePtr<CPdfUpdate> update;
    PDF_TRY(PdfCreate(update, document, objectLock));
    PDF_TRY(update->Init());
    result = std::move(update);
    return TPdfError::None;
}

// The document is held by plain reference and must outlive the update, while the lock is retained.
// The lock has to be re-entrant: MarkAsQuickSign and WriteEditedArray, for example, call methods
// that take it again while they hold it.
CPdfUpdate::CPdfUpdate(CPdfDocumentBase& document, IPdfSyncLock* objectLock)
    : m_document(document), m_lock(PdfRetain(objectLock))
{}

CPdfUpdate::~CPdfUpdate()
{
    RemoveAllSerializables();
}

TPdfError CPdfUpdate::Init()
{
    // A document that has no file yet has no size to compare, so its update file is opened
    // straight away, and Unsupported is then a failure like any other.
    if (m_document.OriginalFileSize() == 0) {
        PDF_TRY(OpenUpdateFile());
    } else {
        bool isChangeable = false;
        PDF_TRY(CoversWholeFile(m_document, isChangeable));
        // Here Unsupported only means that no update file can be used: `m_updateFile` stays null,
        // the document opens, and OpenTransaction and WriteVersion later answer AccessDenied.
        const TPdfError error = isChangeable ? OpenUpdateFile() : TPdfError::None;
        if (error != TPdfError::Unsupported)
            PDF_TRY(error);
    }
    // The trailer comes first, so that the root and the number limits of the file are in the
    // revision before Recover runs.
    PDF_TRY(ReadTrailer());
    return m_updateFile ? Recover() : TPdfError::None;
}

/// A document whose update file belongs to another file, and cannot be set aside, stays read-only.
TPdfError CPdfUpdate::OpenUpdateFile()
{
    CPdfDocumentEnvironment* environment = m_document.Environment();
    if (!environment)
        return TPdfError::Unsupported;
    // Where the platform owns the files, DeleteOnClose is left out and the update file outlives
    // this object, which is what lets a later opening find its states.
    CPdfFile::TFlags mode = CPdfFile::TFlags::ReadWrite;
    if (!environment->CacheAndUpdateFilesArePlatformOwned())
        mode |= CPdfFile::TFlags::DeleteOnClose;

    CPdfStringBuffer path;
    CPdfFilePtr file;
    PDF_TRY(environment->GetUpdateFileName(path));
    // This has to happen before the file is opened, because OpenFile uses the same path. A fatal
    // error is passed on; any other leaves the document read-only.
    if (const TPdfError error = SetAsideForeignStates(*environment, path); Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        PdfLog(environment, PdfLogLevel::Error,
               "The update file of another file is in the way; the document is "
               "read-only.");
        return TPdfError::Unsupported;
    }
    PDF_TRY(environment->OpenFile(path, mode, file));
    return CPdfUpdateFile::Create(std::move(file), m_updateFile);
}

TPdfError CPdfUpdate::ReadTrailer()
{
    // The survey belongs to one file. Clearing the flag makes the next save, or the next
    // TakeFreeObjectNumber, survey the file that is read now.
    m_hasReferencedNumbers = false;
    // Objects read from the file before stay as they were read, and their numbers past the new file stay taken.
    PDF_TRY(m_revision.FlushRecentNumbers());
    // Taken after the flush, so that `before` holds the recent numbers too, in ascending order as
    // the search below needs them.
    const CPdfVector<uint32_t> before = std::move(m_revision.referencedNumbers);
    m_revision.referencedNumbers = {};
    m_revision.danglingReferences = {};
    const auto trailer = m_document.Trailer();
    // Without a trailer the root and the number limits stay as they are; in a fresh revision the
    // next number is then 1.
    if (!trailer)
        return TPdfError::None;
    int32_t size = 0;
    if (Failed(trailer->GetValueEx("Root", m_revision.root))) {
        return PdfNoteFailure(TPdfError::NotFound, m_document.XRefs().IsRebuilt()
                                                       ? "the file ends early, or is damaged: no catalog was found"
                                                       : "the trailer names no catalog");
    }
    PDF_TRY(trailer->GetValueEx("Size", size));
    // Checked while the value is still signed: a negative Size would turn into a huge object
    // number in the unsigned fields below.
    if (size <= 0)
        return TPdfError::Unexpected;
    // Size is one more than the highest number that the file claims to use, so it is itself the
    // first number free for a new object.
    m_revision.firstNewNumber = m_revision.nextObjectNumber = size;
    ReserveFileNumbers();
    CPdfVector<uint32_t> numbers;
    PDF_TRY(PdfFindReferencedNumbers(trailer.Ptr(), m_revision.firstNewNumber, numbers));
    // Only the numbers that still lie past the file are carried over. With a first new number of
    // 14, the earlier numbers 12, 15 and 20 leave 15 and 20. AddReferencedNumbers then merges them
    // with those of the trailer.
    PDF_TRY(numbers.Append(std::span(std::ranges::lower_bound(before, m_revision.firstNewNumber), before.end())));
    return m_revision.AddReferencedNumbers(numbers);
}

/// A file may hold objects beyond its Size.
void CPdfUpdate::ReserveFileNumbers()
{
    // The limits only ever rise here. With a Size of 10 and cross-reference numbers that end at
    // 14, both become 14, so no new object replaces one that the file holds beyond its Size.
    m_revision.firstNewNumber = std::max(m_revision.firstNewNumber, m_document.XRefs().EndOfNumbers());
    m_revision.nextObjectNumber = std::max(m_revision.nextObjectNumber, m_revision.firstNewNumber);
}

/// A file that is damaged or cut short, or merely careless, may refer to objects beyond those that it holds.
TPdfError CPdfUpdate::ReserveReferencedNumbers(const IPdfCancellationSignal* signal)
{
    uint32_t first = 0;
    {
        // The lock is held only to read the flag and the limit. The survey reads every object, and
        // other threads must be able to go on loading meanwhile; KeepsReference needs the same
        // lock.
        const CPdfAutoSyncLock lock(m_lock);
        if (m_hasReferencedNumbers)
            return TPdfError::None;
        first = m_revision.firstNewNumber;
    }
    CPdfVector<TPdfDanglingReference> references;
    PDF_TRY(PdfFindDanglingReferences(m_document, first, signal, references));
    // A number that a new object took is not kept from it: its holders go into the save without the reference.
    const CPdfAutoSyncLock lock(m_lock);
    CPdfVector<uint32_t> numbers;
    for (const TPdfDanglingReference& reference : references) {
        // The next number is read again here because it may have moved on during the survey. If it
        // is 17 by now, a reference to 20 is kept free, while 15 is already past keeping. Both
        // stay in `references`, so that the save can find their holders.
        if (reference.number >= m_revision.nextObjectNumber)
            PDF_TRY(numbers.Add(reference.number));
    }
    PDF_TRY(m_revision.AddReferencedNumbers(numbers));
    m_revision.danglingReferences = std::move(references);
    // Set last, so that a survey that fails or is cancelled is done again by the next caller.
    m_hasReferencedNumbers = true;
    return TPdfError::None;
}

/// A number that no new object has taken is kept from them from now on. One that fails to be kept reads as null.
bool CPdfUpdate::KeepsReference(uint32_t number)
{
    // With a first new number of 14 and a next number of 17, number 9 belongs to the file and is
    // kept, 20 is recorded and kept, and 15 belongs to a new object, so the reference to it is
    // refused unless 15 was reserved earlier.
    const CPdfAutoSyncLock lock(m_lock);
    if (number < m_revision.firstNewNumber || m_revision.IsReferenced(number))
        return true;
    return number >= m_revision.nextObjectNumber && Succeeded(m_revision.AddRecentNumber(number));
}

// Called with the object lock held, before a change to the revision is recorded. It does nothing
// when a transaction is already open, so changes gather in one.
TPdfError CPdfUpdate::OpenTransaction()
{
    if (!m_updateFile)
        return TPdfError::AccessDenied;
    if (m_transaction)
        return TPdfError::None;
    PDF_TRY(PdfCreate(m_transaction));
    // Counted up before use, so the first serial is 1 and 0 remains free to mean that no
    // transaction is open.
    m_transaction->SetSerial(++m_lastTransactionSerial);
    return TPdfError::None;
}

// Only a pending version is compared. An object without one passes with any generation, whatever
// the document's own file says.
TPdfError CPdfUpdate::CheckGeneration(CPdfObjectIdentifier id) const
{
    const CPdfAutoSyncLock lock(m_lock);
    const XRefValue* version = m_revision.pending.Find(id.number);
    return version && version->generation != id.generation ? TPdfError::InvalidArgument : TPdfError::None;
}

// The common path of every write: the bytes go to the end of the update file first, and the
// revision learns of them only when they are complete and accepted. After a failure the version
// before is therefore still in force.
template <typename Write>
TPdfError CPdfUpdate::WriteVersion(CPdfObjectIdentifier id, uint64_t lengthLimit, Write write, bool isEdit)
{
    if (!m_updateFile)
        return TPdfError::AccessDenied;
    if (id.IsNull() || id.generation > INT32_MAX)
        return TPdfError::InvalidArgument;
    // The number after this one must still fit a signed 32-bit integer, since RecordPendingObject
    // goes on to number + 1.
    if (id.number >= INT32_MAX)
        return TPdfError::Unsupported;
    PDF_TRY(CheckGeneration(id));

    const uint64_t start = m_updateFile->End();
    uint64_t end = 0;
    const TPdfError error =
        m_updateFile->Append([&](CPdfFile& file) { return write(CPdfWriter(file, m_document)); }, end);
    // Too large has two sources: the update file itself refuses the bytes with Unsupported, or
    // they were written but reach the caller's limit. Callers see one answer for both, and
    // WriteEditedArray relies on it to fall back to a whole array.
    const bool isTooLarge = error == TPdfError::Unsupported || (Succeeded(error) && end - start >= lengthLimit);
    if (Succeeded(error) && isTooLarge)
        PdfIgnore(m_updateFile->DropDeadBytes());  // Else a refused stream of 256 MiB stays until the document closes.
    if (isTooLarge)
        return PdfNoteFailure(TPdfError::Unsupported, "an object is larger than the changes of a document can hold");
    PDF_TRY(error);
    m_updateFile->KeepUpTo(end);
    return RecordPendingObject(id.number, {id.generation, start, end - start, isEdit});
}

// The transaction is given the revision before each change to it, while the value about to be
// replaced is still there. Writing object 20 while the next number is 17 moves the next number to
// 21.
TPdfError CPdfUpdate::RecordPendingObject(uint32_t number, XRefValue version)
{
    const CPdfAutoSyncLock lock(m_lock);
    PDF_TRY(OpenTransaction());
    m_transaction->RecordNextObjectNumber(m_revision, number + 1);
    m_revision.nextObjectNumber = std::max(m_revision.nextObjectNumber, number + 1);
    PDF_TRY(m_transaction->RecordObject(m_revision, number, version));
    return m_revision.SetVersion(number, version);
}

TPdfError CPdfUpdate::WriteObject(CPdfObjectIdentifier id, const CPdfObject* value, TPdfObjectForm form)
{
    // Large plain arrays take the route through edits. The signature form never does, since it
    // must be a dictionary.
    if (form == TPdfObjectForm::Plain && value && value->Array() && value->Array()->Size() >= kEditedArraySize) {
        const CPdfArray& array = *value->Array();
        CPdfVector<CPdfObjectIdentifier> references;
        PDF_TRY(references.SetSize(array.Size()));
        for (size_t i = 0; i < array.Size(); ++i) {
            // An element that is null, direct or unreadable leaves its identifier null, which
            // never matches and so is written out again.
            if (const CPdfObject* element = array.Find(i); element && element->IsReference())
                PdfIgnore(element->GetValueEx(references[i]));
        }
        return WriteEditedArray(id, array, std::move(references));
    }
    return WriteVersion(id, CPdfUpdateFile::kMaxSize, [&](const CPdfWriter& writer) {
        if (form == TPdfObjectForm::Plain)
            return writer.WriteObject(id, value);
        if (!value || !value->Dictionary())
            return TPdfError::Unexpected;
        PDF_TRY(writer.WriteObjectBegin(id));
        PDF_TRY(writer.WriteSignatureDictionary(id, *value->Dictionary()));
        return writer.WriteObjectEnd();
    });
}

TPdfError CPdfUpdate::WriteArray(CPdfObjectIdentifier id, const CPdfArray& array,
                                 std::span<const CPdfObjectIdentifier> references)
{
    // If the references do not pair up with the elements, WriteObject collects them from the array
    // itself, so a wrong span costs time but does not produce a wrong edit.
    if (array.Size() < kEditedArraySize || references.size() != array.Size())
        return WriteObject(id, &array);
    CPdfVector<CPdfObjectIdentifier> copy;
    PDF_TRY(copy.Set(references));
    return WriteEditedArray(id, array, std::move(copy));
}

/// Elements are matched by the objects that they refer to; any other element counts as changed.
TPdfError CPdfUpdate::WriteEditedArray(CPdfObjectIdentifier id, const CPdfArray& array,
                                       CPdfVector<CPdfObjectIdentifier> references)
{
    TArrayVersion written;
    written.references = std::move(references);
    std::optional<TArrayVersion> before;
    {
        // The remembered version is copied under the lock, because the comparison and the write
        // below run without it.
        const CPdfAutoSyncLock lock(m_lock);
        const TArrayVersion* known = m_arrays.Find(id.number);
        const std::optional<XRefValue> current = FindPendingObject(id);
        // An edit may only build on the version that is in force. If the remembered one is no
        // longer pending, or another has replaced it, the array is written whole.
        if (known && current && known->version == *current && known->edits < kMaxEdits) {
            before.emplace();
            before->version = known->version;
            before->edits = known->edits;
            before->editedBytes = known->editedBytes;
            before->wholeBytes = known->wholeBytes;
            PDF_TRY(before->references.Set(known->references));
        }
    }

    CPdfDictionaryPtr edit;
    if (before) {
        const auto& old = before->references;
        const auto& now = written.references;
        // Two null identifiers are not equal: they stand for direct elements, whose contents are
        // not compared here.
        const auto same = [](CPdfObjectIdentifier a, CPdfObjectIdentifier b) { return !a.IsNull() && a == b; };
        size_t keep = 0, tail = 0;
        while (keep < old.Size() && keep < now.Size() && same(old[keep], now[keep]))
            ++keep;
        // The tail may only use what the common start has left over. From A A to A A A, keep is 2
        // and tail 0, so one A is inserted; if the tail counted the same elements again, the
        // number to drop would fall below zero.
        while (tail < old.Size() - keep && tail < now.Size() - keep &&
               same(old[old.Size() - 1 - tail], now[now.Size() - 1 - tail]))
            ++tail;
        CPdfArrayPtr base, inserted;
        PDF_TRY(PdfCreate(edit));
        PDF_TRY(PdfCreate(base));
        PDF_TRY(PdfCreate(inserted));
        // The offset fits 32 signed bits because the update file stays below 2 GiB. The flag
        // beside it tells a load whether it has to go back further.
        PDF_TRY(base->AddValueEx(int32_t(before->version.offset)));
        PDF_TRY(base->AddValueEx(before->version.isEdit));
        for (size_t i = keep; i < now.Size() - tail; ++i) {
            CPdfObjectPtr copy;
            PDF_TRY(CloneElement(array.Find(i), copy));
            PDF_TRY(inserted->AddValueEx(copy));
        }
        PDF_TRY(edit->SetValueEx(kEditBase, base));
        PDF_TRY(edit->SetValueEx(kEditKeep, int32_t(keep)));
        PDF_TRY(edit->SetValueEx(kEditDrop, int32_t(old.Size() - keep - tail)));
        PDF_TRY(edit->SetValueEx(kEditInsert, inserted));
        written.edits = before->edits + 1;
        written.wholeBytes = before->wholeBytes;
    }

    // Without an update file no edit exists, and the whole write answers AccessDenied before the
    // file is used below.
    const uint64_t start = m_updateFile ? m_updateFile->End() : 0;
    TPdfError error = TPdfError::Unsupported;
    if (edit) {
        // The limit is what the edits may still grow by. With 10000 bytes for the whole version
        // and 9900 in edits so far, an edit of 100 bytes or more is refused. The minimum keeps the
        // unsigned difference from wrapping.
        error = WriteVersion(
            id, before->wholeBytes - std::min(before->wholeBytes, before->editedBytes),
            [&](const CPdfWriter& writer) { return writer.WriteObject(id, edit); }, true);
    }
    if (error == TPdfError::Unsupported) {
        // A refused edit has left a failure note, which must not remain when the whole version
        // then succeeds.
        static_cast<void>(PdfTakeFailureNote(TPdfError::Unsupported));
        written.edits = 0;
        PDF_TRY(WriteVersion(id, CPdfUpdateFile::kMaxSize,
                             [&](const CPdfWriter& writer) { return writer.WriteObject(id, &array); }));
        written.wholeBytes = m_updateFile->End() - start;
    } else {
        PDF_TRY(error);
        written.editedBytes = before->editedBytes + (m_updateFile->End() - start);
    }
    const CPdfAutoSyncLock lock(m_lock);
    // Read back as it was recorded, since the next call compares this very value with the pending
    // version.
    written.version = m_revision.pending.Find(id.number) ? *m_revision.pending.Find(id.number) : XRefValue();
    return m_arrays.SetEx(id.number, std::move(written));
}

TPdfError CPdfUpdate::WriteStream(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, TPdfBytes data,
                                  TPdfStreamOptions options)
{
    return WriteVersion(id, CPdfUpdateFile::kMaxSize, [&](const CPdfWriter& writer) {
        return writer.WriteStream(id, dictionary, data, WriterOptions(options));
    });
}

TPdfError CPdfUpdate::WriteStreamFrom(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, IPdfInputStream& data,
                                      TPdfStreamOptions options)
{
    return WriteStreamFrom(
        id, dictionary,
        [&](const auto& write) {
            for (;;) {
                uint8_t block[kStreamBlockSize];
                size_t count = 0;
                // A read may fill only part of the block, so just `count` bytes are passed on, and
                // only a count of 0 ends the stream. With full reads, 40000 bytes arrive as 16384,
                // 16384 and 7232.
                PDF_TRY(data.Read(block, count));
                if (count == 0)
                    return TPdfError::None;
                PDF_TRY(write({block, count}));
            }
        },
        options);
}

TPdfError CPdfUpdate::WriteStreamFrom(CPdfObjectIdentifier id, const CPdfDictionary& dictionary,
                                      const TPdfStreamData& data, TPdfStreamOptions options)
{
    // The data arrives in pieces and its total is not known beforehand, hence the lower limit than
    // for WriteStream. The dictionary goes in before the data, and an error from Close fails the
    // whole write.
    return WriteVersion(id, kStreamedObjectLimit, [&](const CPdfWriter& writer) {
        std::unique_ptr<IPdfStreamWriter> stream;
        PDF_TRY(writer.CreateStreamWriter(id, WriterOptions(options), stream));
        PDF_TRY(stream->WriteDictionary(dictionary));
        PDF_TRY(data([&](TPdfBytes piece) { return stream->Write(piece); }));
        return stream->Close();
    });
}

template <typename Write>
TPdfError CPdfUpdate::WithNewId(CPdfObjectIdentifier& id, Write write)
{
    CPdfObjectIdentifier added;
    {
        const CPdfAutoSyncLock lock(m_lock);
        // The number is only looked up here; recording the written object is what takes it. A
        // failed write thus leaves it free, but two additions at once would get the same number,
        // so callers must keep them apart.
        added = {m_revision.FreeNumber(), 0};
    }
    PDF_TRY(write(added));
    id = added;
    return TPdfError::None;
}

TPdfError CPdfUpdate::AddObject(const CPdfObject* value, CPdfObjectIdentifier& id, TPdfObjectForm form)
{
    return WithNewId(id, [&](CPdfObjectIdentifier added) { return WriteObject(added, value, form); });
}

TPdfError CPdfUpdate::AddObject(const CPdfDictionary& dictionary, TPdfBytes data, CPdfObjectIdentifier& id,
                                TPdfStreamOptions options)
{
    return WithNewId(id, [&](CPdfObjectIdentifier added) { return WriteStream(added, dictionary, data, options); });
}

TPdfError CPdfUpdate::AddObject(const CPdfDictionary& dictionary, IPdfInputStream& data, CPdfObjectIdentifier& id,
                                TPdfStreamOptions options)
{
    return WithNewId(id, [&](CPdfObjectIdentifier added) { return WriteStreamFrom(added, dictionary, data, options); });
}

TPdfError CPdfUpdate::RemoveObject(CPdfObjectIdentifier id)
{
    PDF_TRY(CheckGeneration(id));
    // A version of length 0 takes the object out of `pending`, and goes through the transaction
    // like any other change. With nothing pending, no transaction is opened.
    return HasPendingObject(id) ? RecordPendingObject(id.number, {.generation = id.generation}) : TPdfError::None;
}

TPdfError CPdfUpdate::NewObjectId(CPdfObjectIdentifier& id)
{
    const CPdfAutoSyncLock lock(m_lock);
    const uint32_t number = m_revision.FreeNumber();
    if (number >= INT32_MAX)
        return TPdfError::Unsupported;
    PDF_TRY(OpenTransaction());
    m_transaction->RecordNextObjectNumber(m_revision, number + 1);
    // Unlike AddObject, this takes the number at once, so that objects can refer to it before it
    // is written.
    m_revision.nextObjectNumber = number + 1;
    id = {number, 0};
    return TPdfError::None;
}

TPdfError CPdfUpdate::TakeFreeObjectNumber(uint32_t& number)
{
    // The survey must come first; otherwise the number could be one that an object not yet read
    // refers to.
    PDF_TRY(ReserveReferencedNumbers(nullptr));
    const CPdfAutoSyncLock lock(m_lock);
    number = m_revision.FreeNumber();
    if (number >= INT32_MAX)
        return TPdfError::Unsupported;
    m_revision.nextObjectNumber = number + 1;
    return TPdfError::None;
}

uint32_t CPdfUpdate::NextObjectNumber() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_revision.nextObjectNumber;
}

TPdfError CPdfUpdate::SetRootId(CPdfObjectIdentifier id)
{
    const CPdfAutoSyncLock lock(m_lock);
    // Setting the same root again opens no transaction, and so adds no step to undo.
    if (id == m_revision.root)
        return TPdfError::None;
    PDF_TRY(OpenTransaction());
    m_transaction->RecordRoot(m_revision, id);
    m_revision.root = id;
    return TPdfError::None;
}

TPdfError CPdfUpdate::MarkAsQuickSign(CPdfObjectIdentifier id)
{
    const CPdfAutoSyncLock lock(m_lock);
    if (IsMarkedAsQuickSign(id))
        return TPdfError::None;
    PDF_TRY(OpenTransaction());
    // Recorded before the set changes, so that a failure to record leaves the marks as they were.
    PDF_TRY(m_transaction->RecordQuickSignMark(id));
    return m_revision.quickSignIds.Insert(id);
}

TPdfError CPdfUpdate::UnmarkAsQuickSign(CPdfObjectIdentifier id)
{
    const CPdfAutoSyncLock lock(m_lock);
    if (!IsMarkedAsQuickSign(id))
        return TPdfError::None;
    PDF_TRY(OpenTransaction());
    PDF_TRY(m_transaction->RecordQuickSignUnmark(id));
    m_revision.quickSignIds.Remove(id);
    return TPdfError::None;
}

bool CPdfUpdate::IsMarkedAsQuickSign(CPdfObjectIdentifier id) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_revision.quickSignIds.Contains(id);
}

bool CPdfUpdate::HasAnyIdsMarkedAsQuickSign() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return !m_revision.quickSignIds.IsEmpty();
}

TPdfError CPdfUpdate::GetIdsMarkedAsQuickSign(CPdfSet<CPdfObjectIdentifier>& ids) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return PdfInsertIdentifiers(ids, m_revision.quickSignIds);
}

// Returns a copy, which stays valid after the lock is released. A version of another generation
// counts as none.
std::optional<CPdfUpdate::XRefValue> CPdfUpdate::FindPendingObject(CPdfObjectIdentifier id) const
{
    const CPdfAutoSyncLock lock(m_lock);
    const XRefValue* version = m_revision.pending.Find(id.number);
    if (!version || version->generation != id.generation)
        return std::nullopt;
    return *version;
}

TPdfError CPdfUpdate::LoadPendingObject(CPdfObjectIdentifier id, CPdfIndirectObject& handler,
                                        const IPdfCancellationSignal* signal) const
{
    const std::optional<XRefValue> version = FindPendingObject(id);
    if (!version)
        return TPdfError::NotFound;
    // One handler serves every version of a chain, so each parse first clears what the one before
    // left in it.
    const auto parse = [&](uint64_t offset) {
        handler.Reset();
        handler.SetInObjectStream(false);
        handler.SetPresetLength(std::nullopt);
        return m_updateFile->Parse(offset, handler, signal);
    };
    PDF_TRY(parse(version->offset));
    if (!version->isEdit)
        return TPdfError::None;

    // Back to the whole version, then forwards through the edits.
    CPdfVector<CPdfDictionaryPtr> edits;
    // If the whole array lies at 100, a first edit at 5000 and a second at 5200, loading the
    // second collects both edits, newest first, and ends with the whole array in the handler.
    for (bool isEdit = true; isEdit;) {
        CPdfDictionary* edit = handler.Dictionary();
        const CPdfArray* base = nullptr;
        int32_t offset = 0;
        if (!edit || edits.Size() > kMaxEdits || Failed(edit->GetValueEx(kEditBase, base)) ||
            Failed(base->GetValueEx(0, offset)) || Failed(base->GetValueEx(1, isEdit)) || offset <= 0)
            return TPdfError::Corrupted;
        // Retained before the next parse, which resets the handler that holds this dictionary.
        PDF_TRY(edits.Add(PdfRetain(edit)));
        PDF_TRY(parse(uint64_t(offset)));
    }
    CPdfArray* array = handler.Object() ? handler.Object()->Array() : nullptr;
    // The oldest edit comes last in the list and is applied first, as the positions in each edit
    // count from the version just before it. The array is changed in place, so the handler ends up
    // with the finished one.
    for (size_t i = edits.Size(); i-- > 0;) {
        const int32_t keep = edits[i]->GetValueOr(kEditKeep, -1), drop = edits[i]->GetValueOr(kEditDrop, -1);
        const CPdfArray* inserted = nullptr;
        // A missing count reads as -1 and is refused. The sum is taken in size_t, where two large
        // counts cannot overflow as they could in int32_t.
        if (!array || keep < 0 || drop < 0 || size_t(keep) + size_t(drop) > array->Size() ||
            Failed(edits[i]->GetValueEx(kEditInsert, inserted)))
            return TPdfError::Corrupted;
        // The index stays the same because the later elements move down after each removal. A B C
        // D with Keep 1 and Drop 2 becomes A D, and inserting X at 1 gives A X D.
        for (int32_t j = 0; j < drop; ++j)
            PDF_TRY(array->Remove(size_t(keep)));
        for (size_t j = 0; j < inserted->Size(); ++j) {
            CPdfObjectPtr copy;
            PDF_TRY(CloneElement(inserted->Find(j), copy));
            PDF_TRY(array->InsertValueEx(size_t(keep) + j, copy));
        }
    }
    return TPdfError::None;
}

TPdfError CPdfUpdate::Save(CPdfFile& target, const TPdfSaveOptions& options)
{
    // What the save numbers itself, as its object streams, must take none of them either.
    PDF_TRY(ReserveReferencedNumbers(options.signal));
    {
        const CPdfAutoSyncLock lock(m_lock);
        // The save reads `referencedNumbers`, so the numbers that loads have noted lately must
        // join them first.
        PDF_TRY(m_revision.FlushRecentNumbers());
    }
    // The update file may be null here: a read-only document has no pending versions to fetch but
    // can still be saved.
    return PdfSaveRevision(m_document, m_revision, m_updateFile.get(), target, options);
}
