// What the updates after the signed revision do to its objects, below what the comparison of the two documents sees.
// Our reader keeps an object that a later table frees, and keeps a generation beside the one that replaced it; other
// readers take the free entry, or the new generation. An object stream's header may give a member another number
// than the section does, or one number twice. An object that no section places, between the sections or after the
// last revision's end of file, is no object to us, while a reader that repairs the file takes it. So:
//
//     n g obj ... endobj               an update's objects
//     xref  n 1  0000000000 00001 f    frees a signed object: a change
//           n 1  0000001234 00001 n    the same number under another generation: a change
//     (a stream's type 0 entry frees alike; its type 2 entries must match the object stream's header)
//           m 1  0000005678 00000 n    an entry whose body is headed "k 0 obj", another object: a change
//           m 1  0000009012 00000 n    the same object listed again, elsewhere: a change (the first entry counts)
//     n 0 obj ... endobj               where no section places it: not judged
//     trailer << /Prev ... >> startxref ... %%EOF
//     n 0 obj ... endobj               after the last end of file, without a table: not judged

#include "signatures/modification_detector.h"

#include "core/files/file.h"
#include "core/parsing/parser.h"
#include "core/streams/buffered_stream.h"
#include "core/xref/section_loaders.h"
#include "document/document_base.h"

#include <algorithm>
#include <optional>

using TReason = CPdfMDResult::TReason;

namespace {

/// More update sections than this are not followed.
constexpr size_t kMaxSections = 1 << 12;

/// Whether the revision's table has an entry for the number, under any generation.
bool UsesNumber(std::span<const CPdfXRefs::TEntry> entries, uint32_t number)
{
    return !std::ranges::equal_range(entries, number, {}, [](const CPdfXRefs::TEntry& e) {
                return e.id.number;
            }).empty();
}

bool IsDigit(uint8_t byte)
{
    return byte >= '0' && byte <= '9';
}

/// Where the "N G obj" that ends with the keyword at `at` begins: two numbers and the keyword, separated by white
/// space. None when the bytes before the keyword are not that.
std::optional<size_t> ObjectHeaderBefore(std::span<const uint8_t> bytes, size_t at)
{
    // Backwards: white space, digits, white space, digits.
    size_t i = at;
    for (int part = 0; part < 2; ++part) {
        const size_t spaceEnd = i;
        while (i > 0 && PdfIsWhiteSpace(bytes[i - 1]))
            --i;
        const size_t digitsEnd = i;
        while (i > 0 && IsDigit(bytes[i - 1]))
            --i;
        if (spaceEnd == digitsEnd || digitsEnd == i)
            return std::nullopt;
    }
    return i;
}

/// The number and generation that head the body at the position: "N G obj" after white space. None when the bytes
/// there are not that.
TPdfError ReadObjectHeader(CPdfFile& file, uint64_t position, std::optional<CPdfObjectIdentifier>& id)
{
    id.reset();
    // White space, two numbers of at most ten digits and the keyword fit; more white space than that is no header.
    uint8_t block[64];
    PDF_TRY(file.Seek(position));
    size_t read = 0;
    PDF_TRY(file.Read(block, read));
    const std::span<const uint8_t> bytes(block, read);
    constexpr std::string_view kObject = "obj";
    const auto keyword = std::ranges::search(bytes, kObject);
    if (keyword.empty())
        return TPdfError::None;
    const size_t at = size_t(keyword.begin() - bytes.begin());
    const std::optional<size_t> start = ObjectHeaderBefore(bytes, at);
    if (!start || !std::ranges::all_of(bytes.first(*start), PdfIsWhiteSpace))
        return TPdfError::None;
    uint64_t numbers[2] = {};
    size_t i = *start;
    for (uint64_t& number : numbers) {
        while (PdfIsWhiteSpace(bytes[i]))
            ++i;
        for (; IsDigit(bytes[i]) && number <= UINT32_MAX; ++i)
            number = number * 10 + (bytes[i] - '0');
    }
    if (numbers[0] <= UINT32_MAX && numbers[1] <= UINT32_MAX)
        id = CPdfObjectIdentifier{uint32_t(numbers[0]), uint32_t(numbers[1])};
    return TPdfError::None;
}

/// What the bytes of the updates hold, in order: the start of an object, or the end of one or of a section.
struct TLandmark {
    uint64_t position;
    bool isObject;
};

/// Reads the landmarks of the bytes from `from` to `to`, block by block.
TPdfError FindLandmarks(CPdfFile& file, uint64_t from, uint64_t to, CPdfVector<TLandmark>& landmarks)
{
    static constexpr std::string_view kEnds[] = {"endobj", "endstream", "startxref"};
    constexpr std::string_view kObject = "obj";
    // A keyword in the last bytes of a block is read again at the start of the next, with the numbers before it.
    constexpr size_t kOverlap = 64;
    constexpr size_t kTail = 32;
    CPdfVector<uint8_t> block;
    PDF_TRY(block.SetSize(1 << 16));
    uint64_t done = from;  // Landmarks before this are taken.
    for (uint64_t position = from; position < to;) {
        PDF_TRY(file.Seek(position));
        size_t read = 0;
        PDF_TRY(file.Read({block.Data(), size_t(std::min<uint64_t>(block.Size(), to - position))}, read));
        if (read == 0)
            break;
        const std::span<const uint8_t> bytes(block.Data(), read);
        const bool last = position + read >= to || read <= kOverlap;
        for (size_t at = 0; at < bytes.size(); ++at) {
            const auto starts = [&](std::string_view word) {
                return at + word.size() <= bytes.size() && std::ranges::equal(bytes.subspan(at, word.size()), word);
            };
            std::optional<uint64_t> found;
            bool isObject = false;
            if (const auto end = std::ranges::find_if(kEnds, starts); end != std::end(kEnds)) {
                found = position + at;
                at += end->size() - 1;
            } else if (starts(kObject)) {
                if (const auto header = ObjectHeaderBefore(bytes, at)) {
                    found = position + *header;
                    isObject = true;
                }
            }
            if (found && *found >= done && (last || at + kTail < read)) {
                PDF_TRY(landmarks.Add({*found, isObject}));
                done = *found + 1;
            }
        }
        if (last)
            break;
        position += read - kOverlap;
    }
    return TPdfError::None;
}

/// The position after the first "%%EOF" from `from` on; the file's size when there is none.
TPdfError FindEndOfFile(CPdfFile& file, uint64_t from, uint64_t size, uint64_t& end)
{
    constexpr std::string_view kMarker = "%%EOF";
    end = size;
    uint8_t block[4096];
    for (uint64_t position = from; position < size;) {
        PDF_TRY(file.Seek(position));
        size_t read = 0;
        PDF_TRY(file.Read(block, read));
        if (read == 0)
            return TPdfError::None;
        const std::span<const uint8_t> bytes(block, read);
        const auto found = std::ranges::search(bytes, kMarker);
        if (!found.empty()) {
            end = position + size_t(found.begin() - bytes.begin()) + kMarker.size();
            return TPdfError::None;
        }
        if (read < kMarker.size())
            return TPdfError::None;
        position += read - (kMarker.size() - 1);
    }
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfModificationDetector::CompareRevisions()
{
    CPdfFilePtr file;
    const TPdfError opened = Newer().GetFile(CPdfFile::TFlags::Read, file);
    if (opened == TPdfError::Unexpected)
        return TPdfError::None;  // A document without a file has no updates.
    PDF_TRY(opened);
    PDF_TRY(CompareGenerations());
    std::optional<CPdfVector<uint64_t>> placed;
    PDF_TRY(FindFreedObjects(*file, placed));
    return FindUnplacedObjects(*file, placed);
}

/// A number that the signed revision uses, now also under another generation.
TPdfError CPdfModificationDetector::CompareGenerations()
{
    const auto older = Older().XRefs().Entries();
    const auto newer = Newer().XRefs().Entries();
    for (const CPdfXRefs::TEntry& entry : newer)
        if (UsesNumber(older, entry.id.number) && !Older().XRefs().Find(entry.id))
            PDF_TRY(Report(TReason::ObjectRedefined));
    return TPdfError::None;
}

/// The sections that the updates wrote, tables and streams: what they free of the signed revision, and what their
/// object streams hold. `placed` is where the sections say that the updates' objects begin, in order, once every
/// section has read.
TPdfError CPdfModificationDetector::FindFreedObjects(CPdfFile& file, std::optional<CPdfVector<uint64_t>>& placed)
{
    const uint64_t signedSize = Older().OriginalFileSize();
    const uint64_t header = file.Landmarks().headerOffset;
    CPdfSet<uint64_t> followed;
    CPdfVector<uint64_t> positions;
    for (uint64_t position = file.Landmarks().xrefPosition; position >= signedSize && followed.Size() < kMaxSections;) {
        PDF_TRY(followed.Insert(position));
        PDF_TRY(file.Seek(position));
        CPdfXRefEntries entries;
        CPdfXRefEntries freed;
        CPdfXRefEntries repeated;
        CPdfDictionaryPtr trailer;
        CPdfXRefTableLoader table;
        table.KeepFreed(freed);
        table.KeepRepeated(repeated);
        TPdfError error = table.Load(file, entries, trailer);
        // A stream is an object of its own: the section, or the one beside a table that lists compressed objects.
        const auto loadStream = [&](uint64_t at, CPdfDictionaryPtr& streamTrailer) {
            PDF_TRY(file.Seek(at));
            CPdfXRefStreamLoader loader(entries);
            loader.KeepFreed(freed);
            loader.KeepRepeated(repeated);
            PDF_TRY(positions.Add(at));
            return loader.Load(file, streamTrailer);
        };
        double beside = 0;
        if (Failed(error) && !IsFatal(error)) {
            freed.Clear();
            repeated.Clear();
            error = loadStream(position, trailer);
        } else if (Succeeded(error) && trailer && Succeeded(trailer->GetValueEx("XRefStm", beside)) && beside >= 0 &&
                   beside == double(uint64_t(beside))) {
            CPdfDictionaryPtr unused;
            error = loadStream(header + uint64_t(beside), unused);
        }
        PDF_TRY(OnlyFatal(error));
        if (Failed(error) || !trailer)
            return TPdfError::None;
        for (const CPdfXRefs::TEntry& entry : freed)
            if (entry.id.number != 0 && UsesNumber(Older().XRefs().Entries(), entry.id.number))
                PDF_TRY(Report(TReason::ObjectRedefined));
        for (const CPdfXRefs::TEntry& entry : entries) {
            if (entry.xref.compressed)
                continue;
            PDF_TRY(positions.Add(header + entry.xref.position));
            // Our reader takes the body for the entry's object; others take it for the object that heads it.
            std::optional<CPdfObjectIdentifier> body;
            PDF_TRY(OnlyFatal(ReadObjectHeader(file, header + entry.xref.position, body)));
            if (body && *body != entry.id)
                PDF_TRY(Report(TReason::ObjectRedefined));
        }
        // Readers differ on which of two entries for one object counts, and so on what the object is.
        if (!repeated.IsEmpty())
            PDF_TRY(Report(TReason::ObjectRedefined));
        for (const CPdfXRefs::TEntry& entry : repeated)
            if (!entry.xref.compressed && entry.xref.position != 0)
                PDF_TRY(positions.Add(header + entry.xref.position));
        PDF_TRY(CompareObjectStreams(entries));
        double previous = 0;
        if (Failed(trailer->GetValueEx("Prev", previous)) || previous < 0 || previous != double(uint64_t(previous)))
            break;
        position = header + uint64_t(previous);
        if (followed.Contains(position))
            break;
    }
    std::ranges::sort(positions);
    placed = std::move(positions);
    return TPdfError::None;
}

/// The numbers that an object stream's header gives its members, in order. Unexpected for a header that does not read.
TPdfError CPdfModificationDetector::ReadObjectStreamHeader(uint32_t number, CPdfVector<uint32_t>& members) const
{
    CPdfBufferedStream stream(m_newer);
    const TPdfError loaded = Newer().LoadObject({number, 0}, stream, m_signal);
    PDF_TRY(OnlyFatal(loaded));
    const CPdfDictionary* dictionary = stream.Dictionary();
    int32_t count = 0;
    int32_t first = 0;
    if (Failed(loaded) || !dictionary || Failed(dictionary->GetValueEx("N", count)) ||
        Failed(dictionary->GetValueEx("First", first)) || count < 1 || first < 0 ||
        size_t(first) > stream.Data().size())
        return TPdfError::Unexpected;
    const TPdfBytes table = stream.Data().first(size_t(first));
    size_t at = 0;
    const auto take = [&](uint64_t& value) {
        while (at < table.size() && PdfIsWhiteSpace(table[at]))
            ++at;
        const size_t start = at;
        value = 0;
        for (; at < table.size() && IsDigit(table[at]) && value <= UINT32_MAX; ++at)
            value = value * 10 + (table[at] - '0');
        return at != start && value <= UINT32_MAX;
    };
    for (uint64_t member = 0, offset = 0; members.Size() < size_t(count);) {
        if (!take(member) || !take(offset))
            return TPdfError::Unexpected;
        PDF_TRY(members.Add(uint32_t(member)));
    }
    return TPdfError::None;
}

/// Every member of an object stream that a section lists is the object that the section says it is, once: a header
/// that gives a member another number, or one number twice, is read by each reader its own way, and a member that
/// no section lists is defined where no reader that follows the sections looks.
TPdfError CPdfModificationDetector::CompareObjectStreams(std::span<const CPdfXRefs::TEntry> entries)
{
    CPdfSet<uint32_t> streams;
    for (const CPdfXRefs::TEntry& entry : entries)
        if (entry.xref.compressed)
            PDF_TRY(streams.Insert(entry.xref.number));
    for (const uint32_t number : streams) {
        if (streams.Size() > kMaxSections)
            return Report(TReason::UnplacedObjects);
        CPdfVector<uint32_t> members;
        const TPdfError read = ReadObjectStreamHeader(number, members);
        PDF_TRY(OnlyFatal(read));
        if (Failed(read)) {
            PDF_TRY(Report(TReason::ObjectRedefined));
            continue;
        }
        CPdfVector<uint32_t> sorted;
        PDF_TRY(sorted.Append(members));
        std::ranges::sort(sorted);
        if (std::ranges::adjacent_find(sorted) != sorted.end())
            PDF_TRY(Report(TReason::ObjectRedefined));
        CPdfVector<bool> listed;
        PDF_TRY(listed.SetSize(members.Size()));
        for (const CPdfXRefs::TEntry& entry : entries) {
            if (!entry.xref.compressed || entry.xref.number != number)
                continue;
            if (entry.xref.position >= members.Size() || members[entry.xref.position] != entry.id.number) {
                PDF_TRY(Report(TReason::ObjectRedefined));
                continue;
            }
            listed[entry.xref.position] = true;
        }
        if (std::ranges::find(listed, false) != listed.end())
            PDF_TRY(Report(TReason::UnplacedObjects));
    }
    return TPdfError::None;
}

/// Objects that the updates define where no section places them: between or inside their sections, where a reader
/// that repairs the file takes them, and after the end of the last revision, which our reader does not see.
TPdfError CPdfModificationDetector::FindUnplacedObjects(CPdfFile& file,
                                                        const std::optional<CPdfVector<uint64_t>>& sections)
{
    uint64_t size = 0;
    PDF_TRY(file.Size(size));
    uint64_t end = 0;
    PDF_TRY(FindEndOfFile(file, file.Landmarks().xrefPosition, size, end));
    const uint64_t signedSize = Older().OriginalFileSize();
    CPdfVector<TLandmark> landmarks;
    // Where a section did not read, only what lies after the end is looked at.
    PDF_TRY(FindLandmarks(file, sections ? std::min(signedSize, end) : end, size, landmarks));
    const std::span<const uint64_t> placed =
        sections ? std::span<const uint64_t>(*sections) : std::span<const uint64_t>();
    // Outside an object, a new one must begin where a section says; inside one, its stream may hold any bytes.
    bool outside = true;
    uint64_t after = signedSize;  // The sections' positions from here on are not yet taken.
    for (const TLandmark& landmark : landmarks) {
        if (!landmark.isObject) {
            outside = true;
        } else if (landmark.position >= end) {
            return Report(TReason::UnplacedObjects);
        } else if (const auto next = std::ranges::lower_bound(placed, after);
                   next != placed.end() && *next <= landmark.position) {
            outside = false;
        } else if (outside) {
            return Report(TReason::UnplacedObjects);
        }
        after = landmark.position + 1;
    }
    return TPdfError::None;
}
