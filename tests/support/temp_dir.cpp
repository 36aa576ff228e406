/*
 * Gives tests a scratch directory, whole-file reading and writing, and conversion between UTF-8
 * and UTF-16. The directory's methods build their paths with its "/" operator and write through
 * the free function. Failures to create, read, write or convert throw, while removing the
 * directory ignores them.
 */
#include "support/temp_dir.h"

#include "core/strings/text.h"
#include "support/check.h"

#include <filesystem>
#include <fstream>
#include <sstream>

CTempDir::CTempDir() : m_path(std::filesystem::temp_directory_path() / "ovpdf-test-XXXXXX")
{
    // Replaces the X's in the string itself, so the path names the real directory from here on.
    if (!mkdtemp(m_path.data()))
        throw std::runtime_error("cannot create " + m_path);
}

CTempDir::~CTempDir()
{
    // With an error code, remove_all reports failures without throwing, which would end the
    // program in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// An absolute `name` would replace the directory instead of being joined to it.
std::string CTempDir::operator/(std::string_view name) const
{
    return std::filesystem::path(m_path) / name;
}

std::string CTempDir::Write(std::string_view name, std::string_view bytes) const
{
    WriteFile(*this / name, bytes);
    return *this / name;
}

std::vector<std::string> CTempDir::Entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename());
    // The iterator gives entries in no particular order, so tests need them sorted to compare.
    std::ranges::sort(names);
    return names;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    // Flushing before the check brings out errors that would otherwise wait in the stream's buffer
    // until it closes.
    if (!(std::ofstream(path, std::ios::binary) << bytes << std::flush))
        throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::string SourcePath(std::string_view relative)
{
    return std::filesystem::path(OVPDF_SOURCE_DIR) / relative;
}

std::u16string Utf16(std::string_view utf8)
{
    CPdfStringBuffer text;
    REQUIRE_OK(text.SetUtf8String(utf8));
    return std::u16string(text.View());
}

std::string Utf8(std::u16string_view text)
{
    CPdfAsciiStringBuffer utf8;
    REQUIRE_OK(ConvertToUTF8(text, utf8));
    return std::string(utf8.View());
}
