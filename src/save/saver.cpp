/*
 * Writes one revision of a document to a target file, either as a whole new file or as the
 * source's bytes followed by an update. PdfSaveRevision picks the way and runs one CSaver for it.
 * A whole copy follows references from the encryption objects, the catalog, the information and
 * the kept trailer entries; an update writes the pending objects and the holders of references to
 * numbers since taken. Both enter what they write in m_section, which thereby also tells what is
 * written already. The trailer and the cross-reference come last, since they need those entries.
 */
#include "save/saver.h"

#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "core/scope.h"
#include "core/version.h"
#include "core/xref/xrefs.h"
#include "document/document_base.h"
#include "filters/security/security_handler.h"
#include "save/object_copy.h"
#include "save/object_stream_writer.h"
#include "save/update_file.h"
#include "save/xref_section.h"

namespace {

// Bounds the memory for copying bytes: 70000 bytes go through the one buffer as 65536 and then
// 4464 when each read is filled.
constexpr size_t kCopyBlockSize = 65536;
constexpr uint64_t kBytesPerProgressStep = 1000;

/// In byte order. Those of a cross-reference stream's dictionary describe its section, as Prev and XRefStm do.
constexpr std::string_view kRewrittenTrailerEntries[] = {
    "DL",   "DecodeParms", "Encrypt", "F",    "FDecodeParms", "FFilter", "Filter", "ID",      "Index",
    "Info", "Length",      "Prev",    "Root", "Size",         "Type",    "W",      "XRefStm",
};
// PdfIsRewrittenTrailerEntry searches the list by halves, so an entry added out of byte order
// stops the build here instead of being missed at run time.
static_assert(std::ranges::is_sorted(kRewrittenTrailerEntries));

// Counts steps towards a total announced by Start. The listener may be null; the counting then
// goes on unreported.
class CProgress {
public:
    explicit CProgress(IPdfProgressListener* listener) : m_listener(listener) {}

    void Start(uint64_t steps)
    {
        m_steps = steps;
        if (m_listener)
            m_listener->SetProgressMax(steps);
    }

    void Advance(uint64_t steps = 1)
    {
        // The total is an estimate: holders of taken numbers, for example, advance it without
        // having been counted. The limit keeps the listener from seeing more than the announced
        // maximum.
        m_done = std::min(m_done + steps, m_steps);
        if (m_listener)
            m_listener->SetProgress(m_done);
    }

    // Adding the whole total lands exactly on the maximum through the limit in Advance, also when
    // fewer objects were written than announced.
    void Finish() { Advance(m_steps); }

private:
    IPdfProgressListener* m_listener;
    uint64_t m_steps = 0;
    uint64_t m_done = 0;
};

uint64_t ProgressStepsFor(uint64_t byteCount)
{
    // Rounds up, so that a last partial step counts: 2500 bytes give (2500 + 999) / 1000 = 3
    // steps, 1000 bytes give 1 and none give 0.
    return (byteCount + kBytesPerProgressStep - 1) / kBytesPerProgressStep;
}

// What the path to a value tells about it. It travels with each reference on the stack, because
// the object alone does not show whether it was reached as a page or as something optional.
struct TPlace {
    TPdfObjTreeState state = TPdfObjTreeState::OtherObject;

    /// The catalog and the page tree. Any other reference may lead nowhere, but a file without these is damaged, and
    /// must not replace one from which they might yet be recovered.
    bool isEssential = false;

    // Gives the place of a dictionary's entry from that of the dictionary. Catalog, Pages, Kids is
    // the one chain that stays essential: a page reached through Kids is essential, but its Parent
    // or Resources are not. Array elements do not pass through here and keep the place of their
    // array.
    TPlace OfEntry(std::string_view key) const
    {
        if (state != TPdfObjTreeState::CatalogObject)
            return {state, isEssential && key == "Kids"};
        // Leaves the catalog state at once, so a key named Pages in a dictionary nested in the
        // catalog is not mistaken for the page tree.
        return {key == "Metadata" ? TPdfObjTreeState::MetadataTree : TPdfObjTreeState::OtherObject, key == "Pages"};
    }
};

struct TReference {
    CPdfObjectIdentifier id;
    TPlace place = {};
};

/// Stacks the references inside a value so that the first comes off first. A stream's Length is written directly.
/// What stands where an essential object belongs and is no reference, such as a null among the kids of a page tree,
/// is stacked as the null identifier.
TPdfError PushReferences(const CPdfObject* value, TPlace place, bool isStream, CPdfVector<TReference>& stack)
{
    CPdfObjectIdentifier id;
    // Also fills `id` when the value is a reference, which the last branch below relies on.
    // Outside an essential place, numbers, strings and the like end here with nothing stacked.
    if (!value || (value->IsSimple() && Failed(value->GetValueEx(id))))
        return place.isEssential ? stack.Add({{}, place}) : TPdfError::None;
    if (const CPdfArray* array = value->Array()) {
        // Backwards, since the last one stacked comes off first: [1 0 R 2 0 R] stacks 2 and then
        // 1. Testing before the decrement lets an empty array pass without the unsigned index
        // wrapping around.
        for (size_t i = array->Size(); i-- > 0;)
            PDF_TRY(PushReferences(array->Find(i), place, false, stack));
    } else if (const CPdfDictionary* dictionary = value->Dictionary()) {
        for (size_t i = dictionary->Size(); i-- > 0;) {
            const auto& [key, entry] = dictionary->begin()[i];
            // Only the stream's own Length is passed by. Nested values are visited with isStream
            // false, so a Length further down is followed like any other entry.
            if (!isStream || key != "Length")
                PDF_TRY(PushReferences(entry, place.OfEntry(key), false, stack));
        }
    } else {
        PDF_TRY(stack.Add({id, place}));
    }
    return TPdfError::None;
}

/// Corrupted, with the object that a whole copy cannot do without, such as a page.
TPdfError RefuseMissing(CPdfObjectIdentifier id)
{
    // The null identifier comes from an essential place that holds no reference, so there is no
    // number to name.
    if (id.IsNull())
        return PdfNoteFailure(TPdfError::Corrupted,
                              "an object that the document needs is missing or damaged: the file may end early");
    CPdfAsciiStringBuffer reason;
    PDF_TRY(reason.AppendFormatted("object %u, which the document needs, is missing or damaged: the file may end early",
                                   id.number));
    return PdfNoteFailure(TPdfError::Corrupted, reason.View());
}

/// One save. The source, when there is one, is the document's file with its header and last section located.
class CSaver {
public:
    // The revision, the target and the options are held by reference and must outlive the saver.
    // Without a security handler in the options, the writer takes its encryption from the
    // document.
    CSaver(CPdfDocumentBase& document, const CPdfUpdate::TRevision& revision, CPdfFile* source, CPdfFile& target,
           const TPdfSaveOptions& options)
        : m_document(document),
          m_oldTrailer(document.Trailer()),
          m_revision(revision),
          m_source(source),
          m_target(target),
          m_options(options),
          m_writer(options.securityHandler ? CPdfWriter(target, *options.securityHandler)
                                           : CPdfWriter(target, document)),
          m_section(revision.nextObjectNumber, revision.referencedNumbers,
                    options.ids ? revision.firstNewNumber : revision.nextObjectNumber,
                    source ? source->Landmarks().headerOffset : 0),
          m_objectStream(m_writer),
          m_progress(options.progress)
    {}

    // Copies what can be reached and nothing else, so objects that no kept reference leads to drop
    // out. Progress is counted against the object numbers in use, which is why Finish has to close
    // the gap.
    TPdfError WriteFull()
    {
        m_progress.Start(m_revision.nextObjectNumber);
        PDF_TRY(ChooseObjectStreams());
        PDF_TRY(WriteHeader());
        PDF_TRY(m_section.AddFreeListHead());

        // First, so that an object which the catalog reaches too does not end up encrypted.
        const CPdfObject* encrypt = nullptr;
        PDF_TRY(FindKeptEncrypt(encrypt));
        PDF_TRY(CopyEncryptionObjects(encrypt));

        // The catalog is marked essential, which carries on to the page tree. The walks that
        // follow start from ordinary places and pass over what is missing.
        PDF_TRY(CopyReachable({m_revision.root, {.state = TPdfObjTreeState::CatalogObject, .isEssential = true}}));
        const CPdfObjectIdentifier info = OldTrailerReference("Info");
        PDF_TRY(CopyReachable({info}));
        PDF_TRY(CopyReachedByKeptTrailerEntries());
        // The object stream still being filled gets its own entry only when flushed, so this must
        // come before the cross-reference is written.
        PDF_TRY(FlushObjectStream());

        CPdfDictionaryPtr trailer;
        // CopyReachable leaves out a missing information object without failing. Asking the
        // section keeps the new trailer from naming an object that was not written.
        PDF_TRY(BuildTrailer(m_section.Contains(info) ? info : CPdfObjectIdentifier(), trailer));
        PDF_TRY(m_section.WriteXRefStream(m_writer, *trailer));
        return Finish();
    }

    // `updateFile` is read only when the source's last section begins with a table, and must not
    // be null then.
    TPdfError WriteIncremental(const CPdfUpdateFile* updateFile)
    {
        const uint64_t sourceSize = m_source ? m_source->Landmarks().endPosition : 0;
        // One step for each started 1000 bytes and one for each pending object: 2,500,000 bytes
        // and 3 objects make 2503. Counting at least one object keeps the maximum above zero when
        // there is nothing to copy.
        m_progress.Start(ProgressStepsFor(sourceSize) + std::max<size_t>(m_revision.pending.Size(), 1));
        PDF_TRY(m_source ? CopySource(sourceSize) : WriteHeader());
        // With nothing pending and the same root, the copied bytes are already the result. A
        // changed root alone still needs a new trailer, so it goes on.
        if (m_revision.pending.IsEmpty() && m_revision.root == OldTrailerReference("Root"))
            return Finish();

        PDF_TRY(ChooseObjectStreams());
        // An update keeps the form of the file that it is appended to.
        const bool followsTable = m_source && m_source->Landmarks().beginsWithXRef;
        // The entries of a cross-reference table have no form for an object inside an object
        // stream, so packed objects could not be found through one.
        m_packsObjects = m_packsObjects && !followsTable;
        PDF_TRY(followsTable ? CopyPendingBytes(*updateFile) : CopyPendingObjects());
        // After the pending objects, because it skips holders that the section already contains.
        PDF_TRY(CopyHoldersOfTakenNumbers());

        CPdfDictionaryPtr trailer;
        PDF_TRY(BuildTrailer(KeptInfo(), trailer));
        // An update is chained to the section before it by Prev. Without a source this is the
        // file's first section, which has to start the list of free numbers itself.
        PDF_TRY(m_source ? AddPrev(*trailer) : m_section.AddFreeListHead());
        if (m_options.useObjectStreams && !followsTable)
            PDF_TRY(m_section.WriteXRefStream(m_writer, *trailer));
        else
            PDF_TRY(m_section.WriteXRefTable(m_writer, *trailer));
        return Finish();
    }

private:
    TPdfError ChooseObjectStreams()
    {
        // Strings inside an object stream are encrypted only as part of that stream. Objects are
        // therefore packed only when there is no encryption or when it treats strings as it does
        // streams.
        CPdfSecurityHandlerPtr handler;
        PDF_TRY(m_writer.GetSecurityHandler(handler));
        m_packsObjects = m_options.useObjectStreams && (!handler || handler->EncryptsStringsAsStreams());
        return TPdfError::None;
    }

    TPdfError WriteHeader()
    {
        CPdfAsciiStringBuffer version;
        // The header never names a lower version than the document has.
        PDF_TRY(std::max(kPdfWrittenVersion, m_document.Version()).Format(version));
        return m_writer.WriteHeader(version);
    }

    TPdfError Finish()
    {
        // Flushed first, so that the listener sees the maximum only once the last bytes have been
        // accepted.
        PDF_TRY(m_target.Flush());
        m_progress.Finish();
        return TPdfError::None;
    }

    // Copying bytes

    TPdfError CopySource(uint64_t size)
    {
        // A multiple of the progress step, so that rounding up in each stretch adds nothing to the
        // total from ProgressStepsFor: 600,000 bytes advance by 256 + 256 + 88 = 600.
        constexpr uint64_t kStretch = 256 * kBytesPerProgressStep;
        for (uint64_t position = 0; position < size; position += kStretch) {
            const uint64_t count = std::min(kStretch, size - position);
            PDF_TRY(CopyBytes(*m_source, position, count));
            m_progress.Advance(ProgressStepsFor(count));
        }
        return TPdfError::None;
    }

    /// The update file holds each version framed and encrypted as the output needs it, but for an edit of an array,
    /// which is put together and written whole.
    TPdfError CopyPendingBytes(const CPdfUpdateFile& updateFile)
    {
        CPdfFilePtr reader;
        PDF_TRY(updateFile.OpenReader(0, reader));
        for (const auto& [number, version] : m_revision.pending) {
            const CPdfObjectIdentifier id{number, version.generation};
            if (!IsWanted(id))
                continue;
            // The entry takes the target's current position, so it must precede the object's bytes
            // in both branches.
            PDF_TRY(AddEntryHere(id));
            if (version.isEdit) {
                CPdfIndirectObject object(&m_document);
                PDF_TRY(m_document.LoadObject(id, object));
                PDF_TRY(m_writer.WriteObject(id, object.Object()));
            } else {
                PDF_TRY(CopyBytes(*reader, version.offset, version.length));
            }
            m_progress.Advance();
        }
        return TPdfError::None;
    }

    // Moves the reading position of `from` and appends to the target wherever that stands. A
    // source that ends before `count` bytes is an error, which also keeps the loop from running on
    // without progress.
    TPdfError CopyBytes(CPdfFile& from, uint64_t position, uint64_t count)
    {
        PDF_TRY(m_block.SetSizeUninitialized(kCopyBlockSize));
        PDF_TRY(from.Seek(position));
        while (count > 0) {
            size_t countRead = 0;
            PDF_TRY(from.Read({m_block.Data(), std::min<uint64_t>(count, kCopyBlockSize)}, countRead));
            if (countRead == 0)
                return TPdfError::Corrupted;
            PDF_TRY(m_target.Write(TPdfBytes(m_block.Data(), countRead)));
            count -= countRead;
        }
        return TPdfError::None;
    }

    // Copying objects

    bool IsWanted(CPdfObjectIdentifier id) const { return !m_options.ids || m_options.ids->Contains(id); }

    // Records the place where the next byte will go, so nothing may be written between this call
    // and the object itself.
    TPdfError AddEntryHere(CPdfObjectIdentifier id)
    {
        uint64_t position = 0;
        PDF_TRY(m_target.Tell(position));
        return m_section.AddEntry(id, position);
    }

    TPdfError CopyPendingObjects()
    {
        // Each pending object is written alone, but the writer still has to know which one is the
        // catalog and which one its metadata, as a walk from the catalog would have told.
        const CPdfObjectIdentifier metadata = GetMetadataId();
        for (const auto& [number, version] : m_revision.pending) {
            if (IsWanted({number, version.generation}))
                PDF_TRY(WriteObjectCopy(AtItsPlace({number, version.generation}, metadata), nullptr));
        }
        return FlushObjectStream();
    }

    /// An object that is copied alone, without what it reaches.
    TReference AtItsPlace(CPdfObjectIdentifier id, CPdfObjectIdentifier metadata) const
    {
        TReference object{id};
        if (id == m_revision.root)
            object.place.state = TPdfObjTreeState::CatalogObject;
        else if (id == metadata)
            object.place.state = TPdfObjTreeState::MetadataTree;
        return object;
    }

    /// The objects of the file that refer to a number that a new object has taken since, as the document reads them:
    /// without those references.
    TPdfError CopyHoldersOfTakenNumbers()
    {
        const auto& references = m_revision.danglingReferences;
        if (references.IsEmpty())
            return TPdfError::None;
        const CPdfObjectIdentifier metadata = GetMetadataId();
        for (const auto& [number, version] : m_revision.pending) {
            // Only a version that has bytes and belongs to this save takes its number; for any
            // other the old references can stay as they are.
            if (version.length == 0 || !IsWanted({number, version.generation}))
                continue;
            // Relies on the references being sorted by number and then holder. With (12, A), (12,
            // B) and (15, A), pending number 12 finds A and B in one run.
            const auto first = std::ranges::lower_bound(references, number, {}, &TPdfDanglingReference::number);
            for (auto reference = first; reference != references.end() && reference->number == number; ++reference) {
                // A holder is written once, however many taken numbers it refers to: A above is in
                // the section by the time 15 is looked up. A holder that is pending itself is left
                // to its pending version.
                if (!m_section.Contains(reference->holder) && !m_revision.pending.Find(reference->holder.number))
                    PDF_TRY(WriteObjectCopy(AtItsPlace(reference->holder, metadata), nullptr));
            }
        }
        return FlushObjectStream();
    }

    // Null when the catalog cannot be loaded or its Metadata is no reference. No object is then
    // treated as metadata, and the save goes on.
    CPdfObjectIdentifier GetMetadataId() const
    {
        CPdfDictionaryPtr catalog;
        if (Failed(m_document.LoadDictionary(m_revision.root, catalog)))
            return {};
        return catalog->GetValueOr("Metadata", CPdfObjectIdentifier());
    }

    /// Depth first, on a stack of its own: an outline alone can be a chain of many thousand objects.
    TPdfError CopyReachable(TReference start)
    {
        CPdfVector<TReference> stack;
        PDF_TRY(stack.Add(start));
        while (!stack.IsEmpty()) {
            const TReference object = stack.Last();
            stack.RemoveLast();
            // Tested when an object comes off the stack, not when it goes on, since it may have
            // been written in between. This also ends cycles, such as a page whose Parent leads
            // back to the node that lists it.
            if (!object.id.IsNull() && !m_section.Contains(object.id))
                PDF_TRY(WriteObjectCopy(object, &stack));
            // WriteObjectCopy reports success for an object that does not exist but adds no entry,
            // so the section is what shows that it is missing. An essential object copied earlier
            // passes.
            if (object.place.isEssential && (object.id.IsNull() || !m_section.Contains(object.id)))
                return RefuseMissing(object.id);
        }
        return TPdfError::None;
    }

    // These entries go into the new trailer unchanged, so what they refer to has to be in the file
    // under the same numbers.
    TPdfError CopyReachedByKeptTrailerEntries()
    {
        CPdfVector<TReference> starts;
        PDF_TRY(ForEachKeptTrailerEntry(
            [&](std::string_view, const CPdfObjectPtr& value) { return PushReferences(value, {}, false, starts); }));
        for (const TReference& start : starts)
            PDF_TRY(CopyReachable(start));
        return TPdfError::None;
    }

    /// An object that does not exist is left out. `references`, when given, gets those of the object.
    TPdfError WriteObjectCopy(TReference object, CPdfVector<TReference>* references)
    {
        if (const auto drawn = m_document.FindDrawnStream(object.id))
            return WriteDrawnStream(object, *drawn, references);
        CPdfIndirectObjectCopy copy(m_document, m_writer, object.place.state, StreamsWritten());
        // Taken before Load, because a stream is already in the target when Load returns; only
        // plain objects are written afterwards. For a packed object the position goes unused.
        uint64_t position = 0;
        PDF_TRY(m_target.Tell(position));
        if (const TPdfError error = copy.Load(object.id, m_options.signal); Failed(error))
            return AllowMissing(error);
        if (m_packsObjects && copy.FitsObjectStream()) {
            PDF_TRY(AddToObjectStream(object.id.number, copy.Object()));
        } else {
            if (!copy.IsStream())
                PDF_TRY(copy.WritePlainObject());
            PDF_TRY(m_section.AddEntry(object.id, position));
        }
        m_progress.Advance();
        // With null `references`, as in an update, the object is copied alone. Otherwise they are
        // stacked here, while the copy still holds the value.
        return references ? PushReferences(copy.Object(), object.place, copy.IsStream(), *references) : TPdfError::None;
    }

    /// A stream whose data another document holds, which are read from there now.
    TPdfError WriteDrawnStream(TReference object, const CPdfDocumentBase::TDrawnStream& drawn,
                               CPdfVector<TReference>* references)
    {
        // The data comes from the other document, but the dictionary and its references belong to
        // this one, so those stacked at the end are looked up in m_document. A stream cannot lie
        // in an object stream and therefore gets an entry of its own.
        CPdfIndirectObjectCopy copy(*drawn.source, m_writer, object.place.state, StreamsWritten());
        uint64_t position = 0;
        PDF_TRY(m_target.Tell(position));
        PDF_TRY(copy.LoadDrawn(object.id, drawn, m_document, m_options.signal));
        PDF_TRY(m_section.AddEntry(object.id, position));
        m_progress.Advance();
        return references ? PushReferences(drawn.dictionary.Ptr(), object.place, true, *references) : TPdfError::None;
    }

    CPdfIndirectObjectCopy::TStreams StreamsWritten() const
    {
        using TStreams = CPdfIndirectObjectCopy::TStreams;
        return m_options.decodeContentStreams ? TStreams::DecodeContent : TStreams::AsStored;
    }

    TPdfError AddToObjectStream(uint32_t number, const CPdfObject* value)
    {
        // The stream's number is reserved with its first object, because the entries of its
        // members name it long before its own position is known.
        if (m_objectStream.Count() == 0) {
            CPdfObjectIdentifier id;
            PDF_TRY(m_section.NewObjectId(id));
            PDF_TRY(m_objectStream.Begin(id.number));
        }
        // Count is read before the object is added and so is its index in the stream: 0 for the
        // first, 1 for the second.
        PDF_TRY(m_section.AddCompressedEntry(number, m_objectStream.ObjectNumber(), m_objectStream.Count()));
        PDF_TRY(m_objectStream.AddObject(number, value));
        return m_objectStream.IsFull() ? FlushObjectStream() : TPdfError::None;
    }

    // Does nothing when no object is waiting, so it can end each copying pass. The entry is made
    // only now because other objects may have been written to the target since the stream was
    // begun.
    TPdfError FlushObjectStream()
    {
        if (m_objectStream.Count() == 0)
            return TPdfError::None;
        PDF_TRY(AddEntryHere({m_objectStream.ObjectNumber(), 0}));
        return m_objectStream.Flush();
    }

    // Encryption

    /// The old trailer's Encrypt, a reference or a dictionary, when the output stays encrypted that way; else null.
    TPdfError FindKeptEncrypt(const CPdfObject*& encrypt) const
    {
        CPdfSecurityHandlerPtr handler;
        PDF_TRY(m_writer.GetSecurityHandler(handler));
        // A handler given in the options replaces the old encryption, and no handler at all means
        // output in clear; the old entry would be wrong in both cases.
        encrypt = handler && !m_options.securityHandler && m_oldTrailer ? m_oldTrailer->Find("Encrypt") : nullptr;
        return TPdfError::None;
    }

    /// What the key is made from must be readable without the key.
    TPdfError CopyEncryptionObjects(const CPdfObject* encrypt)
    {
        CPdfVector<TReference> stack;
        PDF_TRY(PushReferences(encrypt, {}, false, stack));
        while (!stack.IsEmpty()) {
            const CPdfObjectIdentifier id = stack.Last().id;
            stack.RemoveLast();
            // Entries made here are also what makes the later walks pass these objects by, instead
            // of writing them again encrypted.
            if (m_section.Contains(id))
                continue;
            CPdfIndirectObject object(&m_document, CPdfIndirectObject::TEncryption::AsStored);
            const TPdfError error = m_document.LoadObject(id, object, m_options.signal);
            PDF_TRY(AllowMissing(error));
            // What is missing or is a stream gets no entry here, and its references are not
            // followed.
            if (Failed(error) || !object.Object() || object.IsStream())
                continue;
            PDF_TRY(WriteEncryptionObject(id, *object.Object()));
            PDF_TRY(PushReferences(object.Object(), {}, false, stack));
        }
        return TPdfError::None;
    }

    /// In clear, since the key is made from it.
    TPdfError WriteEncryptionObject(CPdfObjectIdentifier id, const CPdfObject& value)
    {
        PDF_TRY(AddEntryHere(id));
        return m_writer.WriteObject(id, &value, {.syntax = TPdfStringSyntax::Hexadecimal, .encrypt = false});
    }

    // Adds nothing for output in clear, nor for a new handler that is not based on a password. It
    // may write an object and so must run before the cross-reference is written.
    TPdfError AddEncrypt(CPdfDictionary& trailer)
    {
        const CPdfObject* encrypt = nullptr;
        // Declared out here because `encrypt` points into it until the end of the method.
        CPdfDictionaryPtr created;
        PDF_TRY(FindKeptEncrypt(encrypt));
        if (m_options.securityHandler && m_options.securityHandler->IsPasswordBased()) {
            PDF_TRY(PdfCreate(created));
            PDF_TRY(m_options.securityHandler->Save(*created));
            encrypt = created;
        }
        if (!encrypt)
            return TPdfError::None;

        CPdfObjectIdentifier id;
        // A dictionary that stands directly in the old trailer, or was just created, becomes an
        // object of its own. A kept reference stays as it is.
        if (Failed(encrypt->GetValueEx(id))) {
            PDF_TRY(m_section.NewObjectId(id));
            PDF_TRY(WriteEncryptionObject(id, *encrypt));
        }
        return trailer.SetValueEx("Encrypt", id);
    }

    // The trailer

    template <typename Visit>
    TPdfError ForEachKeptTrailerEntry(Visit visit) const
    {
        if (!m_oldTrailer)
            return TPdfError::None;
        for (const auto& [key, value] : *m_oldTrailer) {
            if (!PdfIsRewrittenTrailerEntry(key))
                PDF_TRY(visit(key, value));
        }
        return TPdfError::None;
    }

    // Null without an old trailer or when the entry is no reference. CopyReachable accepts that
    // and copies nothing.
    CPdfObjectIdentifier OldTrailerReference(std::string_view key) const
    {
        return m_oldTrailer ? m_oldTrailer->GetValueOr(key, CPdfObjectIdentifier()) : CPdfObjectIdentifier();
    }

    /// The document's information, unless it is an object of the document's own that this save leaves out.
    CPdfObjectIdentifier KeptInfo() const
    {
        const CPdfObjectIdentifier info = OldTrailerReference("Info");
        // Numbers below firstNewNumber are in the source already and need no entry in this
        // section. With firstNewNumber 100, Info 7 is kept, while Info 104 is kept only if it was
        // written, so this has to be asked after the copying.
        const bool isLeftOut = info.number >= m_revision.firstNewNumber && !m_section.Contains(info);
        return isLeftOut ? CPdfObjectIdentifier() : info;
    }

    TPdfError BuildTrailer(CPdfObjectIdentifier info, CPdfDictionaryPtr& trailer)
    {
        // The kept entries cannot clash with Root, Info, Encrypt and ID set below, since
        // ForEachKeptTrailerEntry leaves those names out.
        PDF_TRY(PdfCreate(trailer));
        PDF_TRY(ForEachKeptTrailerEntry(
            [&](std::string_view key, const CPdfObjectPtr& value) { return trailer->SetValueEx(key, value); }));
        PDF_TRY(trailer->SetValueEx("Root", m_revision.root));
        if (!info.IsNull())
            PDF_TRY(trailer->SetValueEx("Info", info));
        PDF_TRY(AddEncrypt(*trailer));
        return AddDocumentId(*trailer);
    }

    /// The first element stays for the document's life, and is part of its key; the second is new for each save.
    TPdfError AddDocumentId(CPdfDictionary& trailer) const
    {
        CPdfByteVector newId;
        CPdfSecurityHandlerPtr handler;
        if (!m_document.Environment())
            return TPdfError::AccessDenied;
        PDF_TRY(m_document.Environment()->GenerateDocumentId(m_document, newId));
        PDF_TRY(m_writer.GetSecurityHandler(handler));

        CPdfResolver resolver(m_document, CPdfResolver::TStrings::AsStored);
        // With encryption, the first element must be the identifier that the handler made its key
        // with. Without it, the old trailer's first element is taken, and failing that the new
        // identifier fills both places.
        CPdfByteString first(AsText(handler ? handler->FileIdentifier() : TPdfBytes(newId)));
        const CPdfArray* oldIds = nullptr;
        if (!handler && m_oldTrailer && Succeeded(m_oldTrailer->GetValueEx("ID", oldIds, resolver)))
            first = oldIds->GetValueOr(0, first, resolver);

        CPdfArrayPtr ids;
        PDF_TRY(PdfCreate(ids));
        PDF_TRY(ids->AddValueEx(first));
        PDF_TRY(ids->AddValueEx(CPdfByteString(AsText(newId))));
        return trailer.SetValueEx("ID", ids);
    }

    TPdfError AddPrev(CPdfDictionary& trailer) const
    {
        // An offset past the integers of objects is held as a real, which is exact to 2^53 and written as digits.
        const uint64_t previous = m_source->Landmarks().xrefPosition - m_source->Landmarks().headerOffset;
        return previous <= INT32_MAX ? trailer.SetValueEx("Prev", int32_t(previous))
                                     : trailer.SetValueEx("Prev", double(previous));
    }

    CPdfDocumentBase& m_document;
    const CPdfAutoReleasePtr<const CPdfDictionary> m_oldTrailer;
    const CPdfUpdate::TRevision& m_revision;
    // Null for a whole copy and for a document without a file.
    CPdfFile* m_source;
    CPdfFile& m_target;
    const TPdfSaveOptions& m_options;
    // Must stay declared before m_objectStream, which is constructed from it.
    const CPdfWriter m_writer;
    CPdfXRefSection m_section;
    CPdfObjectStreamWriter m_objectStream;
    CProgress m_progress;
    CPdfByteVector m_block;
    bool m_packsObjects = false;  ///< Whether objects go into object streams.
};

// The two reads are made for the landmarks that they leave in the source, which CSaver uses for
// the copied size, the header offset and Prev. The version itself is not used.
TPdfError OpenSource(const CPdfDocumentBase& document, CPdfFilePtr& source)
{
    CPdfVersion version;
    PDF_TRY(document.GetFile(CPdfFile::TFlags::Read, source));
    PDF_TRY(source->ReadHeader(version));
    return source->FindStartXRef(document.OriginalFileSize());
}

}  // namespace

bool PdfIsRewrittenTrailerEntry(std::string_view key)
{
    return std::ranges::binary_search(kRewrittenTrailerEntries, key);
}

TPdfError PdfCheckEssentialObjects(CPdfDocumentBase& document, CPdfObjectIdentifier root,
                                   const IPdfCancellationSignal* signal)
{
    // Runs the walk of a whole copy without writing, with `seen` in place of the section.
    // PushReferences stacks ordinary references too, and these are dropped as they come off, so
    // only the catalog and the page tree are loaded.
    CPdfSet<CPdfObjectIdentifier> seen;
    CPdfVector<TReference> stack;
    PDF_TRY(stack.Add({root, {.state = TPdfObjTreeState::CatalogObject, .isEssential = true}}));
    while (!stack.IsEmpty()) {
        const TReference object = stack.Last();
        stack.RemoveLast();
        if (!object.place.isEssential || (!object.id.IsNull() && seen.Contains(object.id)))
            continue;
        CPdfIndirectObject loaded(&document, CPdfIndirectObject::TEncryption::AsStored);
        const TPdfError error =
            object.id.IsNull() ? TPdfError::NotFound : document.LoadObject(object.id, loaded, signal);
        // Only absence is turned into the explanatory failure; other errors, such as cancellation,
        // are passed on as they are.
        if (error == TPdfError::NotFound)
            return RefuseMissing(object.id);
        PDF_TRY(error);
        PDF_TRY(seen.Insert(object.id));
        // Should an object load without a value, this stacks the null identifier, which the next
        // turn refuses.
        PDF_TRY(PushReferences(loaded.Object(), object.place, loaded.IsStream(), stack));
    }
    return TPdfError::None;
}

TPdfError PdfSaveRevision(CPdfDocumentBase& document, const CPdfUpdate::TRevision& revision,
                          const CPdfUpdateFile* updateFile, CPdfFile& target, const TPdfSaveOptions& options)
{
    const IPdfCancellationSignal* const ownSignal = target.CancellationSignal();
    // Puts the target's own signal back on every way out, failures included, so the caller's file
    // does not keep pointing to a signal that may be gone.
    const CPdfScopeExit restoreSignal([&] { target.SetCancellationSignal(ownSignal); });
    target.SetCancellationSignal(options.signal);

    // Nothing can be appended to a file whose own cross-reference is unusable, nor to one that other readers would
    // read otherwise than the engine did: they would find the update's references elsewhere.
    if (options.securityHandler || document.XRefs().IsRebuilt() || document.XRefs().IsRenumbered())
        return CSaver(document, revision, nullptr, target, options).WriteFull();

    CPdfFilePtr source;
    // A document of size 0 has no file to append to. The source then stays null, and
    // WriteIncremental writes a header and a first section instead.
    if (document.OriginalFileSize() != 0)
        PDF_TRY(OpenSource(document, source));
    return CSaver(document, revision, source.get(), target, options).WriteIncremental(updateFile);
}
