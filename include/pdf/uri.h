#pragma once

#include "pdf/base.h"

#include <filesystem>

namespace PDF {

/// A URI as UTF-8 text. It is kept as it is given, and never checked.
class PDF_API Uri {
public:
    explicit Uri(std::string text) : mText(std::move(text)) {}

    /// The file URI of an absolute path; for a font collection, with the number of a face.
    static Uri FromPath(const std::filesystem::path& path, std::int32_t faceIndex = 0);

    const std::string& ToString() const { return mText; }

    /// What stands before the colon, in lower case; empty for a relative reference.
    std::string Scheme() const;

    /// The decoded path of a file URI of this machine; empty for any other.
    std::filesystem::path LocalPath() const;

    /// The end of the text from its "#" on; empty without one.
    std::string Fragment() const;

    bool operator==(const Uri&) const = default;

private:
    std::string mText;
};

}  // namespace PDF
