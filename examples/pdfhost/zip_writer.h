#pragma once

// A ZIP file written as its entries come, so that only their directory stays in memory. Entries are deflated, or
// stored where their data is compressed already, and dated with the time the file was begun. Sizes and offsets that
// 32 bits cannot hold are written in the Zip64 form, which every reader of packages takes.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Content deflated as it is written into the stream, kept in memory until it is added to a ZipWriter.
class ZipContent final : public std::ostream {
public:
    ZipContent();
    ~ZipContent() override;

private:
    friend class ZipWriter;
    class Deflater;
    std::unique_ptr<Deflater> mDeflater;
};

/// Used by one thread. Every member throws std::system_error when the file cannot be written.
class ZipWriter {
public:
    explicit ZipWriter(const std::filesystem::path& path);

    /// An entry whose data is compressed already is stored as it stands.
    enum class Method : std::uint16_t { Stored = 0, Deflated = 8 };

    void Add(const std::string& name, std::string_view data, Method method = Method::Deflated);
    /// Ends the content's stream and writes the entry.
    void Add(const std::string& name, ZipContent& content);

    /// The name of a stored entry that holds exactly these bytes; none when no entry does. Entries of the same size
    /// and checksum are read back from the file and compared byte for byte.
    std::optional<std::string> FindStored(std::string_view data);

    /// Writes the directory and closes the file; nothing can be added after.
    void Finish();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc;
        std::uint64_t compressedSize;
        std::uint64_t size;
        std::uint64_t offset;
        Method method;
    };

    void Write(Entry entry, std::string_view compressed);
    /// Whether the data of the entry, stored as it stands at `dataOffset`, are these bytes.
    bool Holds(std::uint64_t dataOffset, std::string_view data);
    /// What the local header and the directory's entry share, from the version needed to the extra field's length.
    void PutFields(std::string& out, const Entry& entry, bool isLarge, std::uint16_t zip64ExtraSize) const;
    void Check();

    std::filesystem::path mPath;
    std::fstream mFile;
    std::uint64_t mOffset = 0;
    std::uint16_t mTime = 0;
    std::uint16_t mDate = 0;
    std::vector<Entry> mEntries;
    /// The stored entries by size and checksum, with where their data begin.
    std::multimap<std::pair<std::uint64_t, std::uint32_t>, std::pair<size_t, std::uint64_t>> mStored;
};
