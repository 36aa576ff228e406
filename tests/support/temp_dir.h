#pragma once

#include <string>
#include <string_view>
#include <vector>

/// A new directory that is removed, with all it holds, at the end of the scope.
class CTempDir {
public:
    CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    ~CTempDir();

    const std::string& Path() const { return m_path; }

    /// The path of an entry, which need not exist.
    std::string operator/(std::string_view name) const;

    /// Writes a file here and answers its path.
    std::string Write(std::string_view name, std::string_view bytes) const;

    /// The names of the entries, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string m_path;
};

/// Both throw when they fail.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

bool FileExists(const std::string& path);

/// The full path of a file of this repository.
std::string SourcePath(std::string_view relative);

std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view text);
