/*
 * Writes a ZIP archive from front to back. Content is deflated in memory or taken as it is, so its
 * checksum and sizes are known before the local header goes out and nothing has to be patched
 * later. Write appends header and data, moves mOffset to the new end of the file and keeps an
 * Entry, from which Finish builds the directory. Stored entries are also indexed, so that
 * FindStored can read them back and compare. Finish closes the file, so it comes after the last
 * Add.
 */
#include "zip_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <zlib.h>

namespace {

// Put writes the low byte first, so this signature stands in the file as "PK", 3, 4.
constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kEnd = 0x06054B50;
constexpr std::uint32_t kZip64End = 0x06064B50;
constexpr std::uint32_t kZip64Locator = 0x07064B50;
constexpr std::uint16_t kZip64Extra = 0x0001;
/// The Zip64 field of a local header: its id, its length and the two sizes.
constexpr std::uint16_t kZip64ExtraSize = 20;

/// What a field of 32 or 16 bits says when the value stands in the Zip64 fields.
constexpr std::uint32_t kBeyond32 = 0xFFFFFFFF;
constexpr std::uint16_t kBeyond16 = 0xFFFF;

constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kVersionZip64 = 45;
/// The name is UTF-8.
constexpr std::uint16_t kUtf8Name = 1 << 11;

/// zlib takes at most this much at a time.
constexpr size_t kChunk = size_t(1) << 30;

// Writes sizeof(T) bytes, the lowest first, whatever the order of the host: a 16-bit 0x1234
// becomes 34 12. Calls with a plain literal name the type, since an int would take four bytes.
template <typename T>
void Put(std::string& out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out += char(std::uint64_t(value) >> (8 * i) & 0xFF);
}

/// The sizes in 64 bits, and in the directory the offset too.
void PutZip64Extra(std::string& out, std::uint64_t size, std::uint64_t compressedSize,
                   std::optional<std::uint64_t> offset = std::nullopt)
{
    Put(out, kZip64Extra);
    // The length leaves out the four bytes of id and length: two values take 16, three take 24.
    Put<std::uint16_t>(out, offset ? 24 : 16);
    Put(out, size);
    Put(out, compressedSize);
    if (offset)
        Put(out, *offset);
}

std::uint32_t Crc(std::uint32_t crc, std::string_view data)
{
    return std::uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

}  // namespace

/// Deflates what the stream is given into memory, with the checksum and size of what it was given.
class ZipContent::Deflater final : public std::streambuf {
public:
    Deflater()
    {
        // Negative window bits give raw deflate data, without the zlib header and trailer, as ZIP
        // entries need.
        if (deflateInit2(&mStream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        setp(mBuffer.data(), mBuffer.data() + mBuffer.size());
    }

    ~Deflater() override { deflateEnd(&mStream); }

    /// Flushes what is left; the content is then complete.
    void Finish()
    {
        Deflate(Z_FINISH);
        setp(nullptr, nullptr);
    }

    // These three are complete only after Finish: until then some input waits in the buffer or
    // inside zlib.
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string compressed;

private:
    int_type overflow(int_type character) override
    {
        // The buffer is full. Deflating empties it, so the character that did not fit becomes its
        // first; for eof there is nothing to store, and not_eof turns it into a value that means
        // success.
        Deflate(Z_NO_FLUSH);
        if (!traits_type::eq_int_type(character, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(character);
            pbump(1);
        }
        return traits_type::not_eof(character);
    }

    int sync() override { return 0; }

    /// Deflates the put area and empties it.
    void Deflate(int flush)
    {
        const std::string_view data(pbase(), size_t(pptr() - pbase()));
        crc = Crc(crc, data);
        size += data.size();
        mStream.next_in = reinterpret_cast<Bytef*>(pbase());
        mStream.avail_in = uInt(data.size());
        int status = Z_OK;
        // A full output buffer means that zlib may hold more, so it is called again. When
        // finishing, the loop goes on until zlib reports the end of the stream.
        do {
            char out[1 << 16];
            mStream.next_out = reinterpret_cast<Bytef*>(out);
            mStream.avail_out = sizeof(out);
            status = deflate(&mStream, flush);
            compressed.append(out, sizeof(out) - mStream.avail_out);
        } while (mStream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        setp(mBuffer.data(), mBuffer.data() + mBuffer.size());
    }

    z_stream mStream{};
    std::array<char, 1 << 16> mBuffer;
};

ZipContent::ZipContent() : std::ostream(nullptr), mDeflater(std::make_unique<Deflater>())
{
    // The base class is constructed before mDeflater and so starts with no buffer, which marks the
    // stream as bad; setting the buffer here also clears that state.
    rdbuf(mDeflater.get());
}

ZipContent::~ZipContent() = default;

// The file is opened for reading too, because Holds compares against data that was already
// written.
ZipWriter::ZipWriter(const std::filesystem::path& path)
    : mPath(path), mFile(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc)
{
    Check();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // DOS dates begin in 1980 and count seconds in twos.
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    // The year has seven bits counted from 1980, hence the clamp at 2107. tm_mon starts at 0 and
    // DOS months at 1.
    mDate = std::uint16_t((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    mTime = std::uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

void ZipWriter::Add(const std::string& name, std::string_view data, Method method)
{
    if (method == Method::Deflated) {
        ZipContent content;
        for (size_t at = 0; at < data.size(); at += kChunk)
            content.write(data.data() + at, std::streamsize(std::min(kChunk, data.size() - at)));
        return Add(name, content);
    }
    Write({name, Crc(0, data), data.size(), data.size(), mOffset, method}, data);
}

void ZipWriter::Add(const std::string& name, ZipContent& content)
{
    ZipContent::Deflater& deflater = *content.mDeflater;
    deflater.Finish();
    Write({name, deflater.crc, deflater.compressed.size(), deflater.size, mOffset, Method::Deflated},
          deflater.compressed);
    // The swap gives the memory back, where clear could keep it. The stream has ended, so a
    // content can be added once.
    std::string().swap(deflater.compressed);
}

void ZipWriter::Write(Entry entry, std::string_view compressed)
{
    // The local header gives both sizes in the Zip64 field where either is too large for its own.
    const bool isLarge = entry.size >= kBeyond32 || entry.compressedSize >= kBeyond32;
    std::string header;
    Put(header, kLocalHeader);
    PutFields(header, entry, isLarge, kZip64ExtraSize);
    header += entry.name;
    if (isLarge)
        PutZip64Extra(header, entry.size, entry.compressedSize);
    mFile.write(header.data(), std::streamsize(header.size()));
    for (size_t at = 0; at < compressed.size(); at += kChunk)
        mFile.write(compressed.data() + at, std::streamsize(std::min(kChunk, compressed.size() - at)));
    Check();
    // Comes before the two lines below: mEntries.size() is the index that this entry is about to
    // get, and mOffset is still the start of its header, so adding the header's size gives the
    // start of the data.
    if (entry.method == Method::Stored)
        mStored.emplace(std::pair(entry.size, entry.crc), std::pair(mEntries.size(), mOffset + header.size()));
    mOffset += header.size() + compressed.size();
    mEntries.push_back(std::move(entry));
}

std::optional<std::string> ZipWriter::FindStored(std::string_view data)
{
    // Size and checksum only narrow the search. Different data can share both, so the bytes in the
    // file decide.
    const auto [first, last] = mStored.equal_range({data.size(), Crc(0, data)});
    for (auto candidate = first; candidate != last; ++candidate) {
        if (Holds(candidate->second.second, data))
            return mEntries[candidate->second.first].name;
    }
    return std::nullopt;
}

bool ZipWriter::Holds(std::uint64_t dataOffset, std::string_view data)
{
    // Buffered bytes must reach the file before they can be read back, and a stream needs a flush
    // or a seek between writing and reading.
    mFile.flush();
    mFile.seekg(std::streamoff(dataOffset));
    bool isSame = true;
    std::array<char, 1 << 16> buffer;
    for (size_t at = 0; isSame && at < data.size(); at += buffer.size()) {
        const size_t length = std::min(buffer.size(), data.size() - at);
        // A failed read counts as a difference. The stream's state is cleared below, so the caller
        // merely finds no match.
        isSame = bool(mFile.read(buffer.data(), std::streamsize(length))) &&
                 std::string_view(buffer.data(), length) == data.substr(at, length);
    }
    // What is written next goes at the end again.
    mFile.clear();
    mFile.seekp(std::streamoff(mOffset));
    Check();
    return isSame;
}

// Writes the run of fields that local and directory headers have in common, from the version
// needed to the length of the extra field. The name's length has to fit in 16 bits.
void ZipWriter::PutFields(std::string& out, const Entry& entry, bool isLarge, std::uint16_t zip64ExtraSize) const
{
    Put<std::uint16_t>(out, isLarge ? kVersionZip64 : kVersion);
    Put(out, kUtf8Name);
    Put(out, std::uint16_t(entry.method));
    Put(out, mTime);
    Put(out, mDate);
    Put(out, entry.crc);
    Put(out, isLarge ? kBeyond32 : std::uint32_t(entry.compressedSize));
    Put(out, isLarge ? kBeyond32 : std::uint32_t(entry.size));
    Put(out, std::uint16_t(entry.name.size()));
    Put<std::uint16_t>(out, isLarge ? zip64ExtraSize : 0);
}

void ZipWriter::Finish()
{
    std::string directory;
    for (const Entry& entry : mEntries) {
        // Where one of the three is too large, all three stand in the Zip64 field.
        const bool isLarge = entry.size >= kBeyond32 || entry.compressedSize >= kBeyond32 || entry.offset >= kBeyond32;
        Put(directory, kCentralHeader);
        Put<std::uint16_t>(directory, (3 << 8) | kVersionZip64);  // Made on Unix.
        // The offset adds 8 bytes to the local field's 20. An entry can need this here though its
        // local header did not, such as a small part that starts beyond 4 GB.
        PutFields(directory, entry, isLarge, kZip64ExtraSize + 8);
        Put<std::uint16_t>(directory, 0);               // Comment.
        Put<std::uint16_t>(directory, 0);               // Disk.
        Put<std::uint16_t>(directory, 0);               // Internal attributes.
        Put<std::uint32_t>(directory, 0100644u << 16);  // A plain file that all may read.
        Put(directory, isLarge ? kBeyond32 : std::uint32_t(entry.offset));
        directory += entry.name;
        if (isLarge)
            PutZip64Extra(directory, entry.size, entry.compressedSize, entry.offset);
    }
    // Taken before the records below are appended to the same string, which would otherwise count
    // towards the directory's size.
    const std::uint64_t start = mOffset, size = directory.size(), count = mEntries.size();
    if (start >= kBeyond32 || size >= kBeyond32 || count >= kBeyond16) {
        const std::uint64_t end = start + size;
        Put(directory, kZip64End);
        // The fields that follow take 2 + 2 + 4 + 4 + 4 * 8 = 44 bytes.
        Put<std::uint64_t>(directory, 44);  // The size of the rest of the record.
        Put<std::uint16_t>(directory, (3 << 8) | kVersionZip64);
        Put(directory, kVersionZip64);
        Put<std::uint32_t>(directory, 0);  // This disk.
        Put<std::uint32_t>(directory, 0);  // The disk of the directory.
        Put(directory, count);
        Put(directory, count);
        Put(directory, size);
        Put(directory, start);
        // The locator stands right before the end record, where readers look for it, and leads
        // them to the Zip64 record at `end`.
        Put(directory, kZip64Locator);
        Put<std::uint32_t>(directory, 0);
        Put(directory, end);
        Put<std::uint32_t>(directory, 1);  // Disks.
    }
    Put(directory, kEnd);
    Put<std::uint16_t>(directory, 0);
    Put<std::uint16_t>(directory, 0);
    // A value too large for its field is written as the field's maximum, which sends readers to
    // the Zip64 record: 70000 entries give 65535.
    Put(directory, std::uint16_t(std::min<std::uint64_t>(count, kBeyond16)));
    Put(directory, std::uint16_t(std::min<std::uint64_t>(count, kBeyond16)));
    Put(directory, std::uint32_t(std::min<std::uint64_t>(size, kBeyond32)));
    Put(directory, std::uint32_t(std::min<std::uint64_t>(start, kBeyond32)));
    Put<std::uint16_t>(directory, 0);  // Comment.
    mFile.write(directory.data(), std::streamsize(directory.size()));
    // Closing writes out what is still buffered, so Check comes after it to catch a failure there.
    mFile.close();
    Check();
}

// A failed stream stays failed until it is cleared, so one call covers the writes before it.
void ZipWriter::Check()
{
    if (!mFile)
        throw std::system_error(errno, std::generic_category(), "cannot write " + mPath.native());
}
