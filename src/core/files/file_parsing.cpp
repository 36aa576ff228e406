// The members of CPdfFile that know PDF syntax.

#include "core/files/file.h"
#include "core/version.h"

#include <charconv>

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

/// Most objects are short, so parsing begins with a small block; a long object or stream soon gets large ones.
constexpr size_t kFirstBlockSize = 1024;
constexpr size_t kMaxBlockSize = 64 * 1024;
constexpr size_t kBlockGrowth = 8;

TPdfError ReadTextAt(CPdfFile& file, uint64_t position, std::span<uint8_t> buffer, std::string_view& text)
{
    size_t count = 0;
    PDF_TRY(file.Seek(position));
    PDF_TRY(file.Read(buffer, count));
    text = AsText(buffer.first(count));
    return TPdfError::None;
}

/// Where the last occurrence of the keyword between `from` and the end position begins.
TPdfError FindLast(CPdfFile& file, std::string_view keyword, uint64_t endPosition, uint64_t& position,
                   uint64_t from = 0)
{
    uint64_t size = 0;
    PDF_TRY(file.Size(size));
    file.Landmarks().endPosition = endPosition != 0 ? endPosition : size;

    uint8_t buffer[4096];
    for (uint64_t end = std::min(file.Landmarks().endPosition, size); end >= from + keyword.size();) {
        const uint64_t start = end - std::min<uint64_t>(end - from, sizeof(buffer));
        std::string_view window;
        PDF_TRY(ReadTextAt(file, start, std::span(buffer, end - start), window));
        if (const size_t found = window.rfind(keyword); found != std::string_view::npos) {
            position = start + found;
            return TPdfError::None;
        }
        end = start + keyword.size() - 1;
    }
    return TPdfError::NotFound;
}

/// The number after "startxref". Text that is no number counts as 0.
TPdfError ReadStartXRefValue(CPdfFile& file, uint64_t position, int64_t& value)
{
    uint8_t buffer[100];
    std::string_view text;
    PDF_TRY(ReadTextAt(file, position, buffer, text));
    if (text.find_first_not_of("\r\n") == std::string_view::npos)
        return TPdfError::NotFound;
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n\v\f"), text.size()));
    text.remove_prefix(text.starts_with('+'));
    value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc::result_out_of_range ? TPdfError::NotFound : TPdfError::None;
}

/// Unexpected when only white space is left from the position on.
TPdfError BeginsWithXRef(CPdfFile& file, uint64_t position, bool& result)
{
    uint8_t buffer[64];
    std::string_view text;
    size_t blankCount = 0;
    do {
        position += blankCount;
        PDF_TRY(ReadTextAt(file, position, buffer, text));
        blankCount = std::min(text.find_first_not_of(kBlanks), text.size());
    } while (blankCount > 0);
    result = text.starts_with("xref");
    return text.empty() ? TPdfError::Unexpected : TPdfError::None;
}

}  // namespace

TPdfError CPdfFile::ReadHeader(CPdfVersion& version)
{
    constexpr std::string_view kMarker = "%PDF-";
    constexpr size_t kVersionLength = 3;

    m_landmarks.headerOffset = 0;
    uint8_t buffer[1023];
    std::string_view text;
    PDF_TRY(ReadTextAt(*this, 0, buffer, text));
    const size_t found = text.find(kMarker);
    if (found == std::string_view::npos || found + kMarker.size() + kVersionLength > text.size())
        return TPdfError::Corrupted;
    m_landmarks.headerOffset = found;
    return version.Parse(text.substr(found + kMarker.size(), kVersionLength));
}

TPdfError CPdfFile::FindStartXRef(uint64_t endPosition)
{
    constexpr std::string_view kKeyword = "startxref";
    uint64_t keywordPosition = 0, size = 0;
    int64_t offset = 0;
    PDF_TRY(FindLast(*this, kKeyword, endPosition, keywordPosition));
    PDF_TRY(ReadStartXRefValue(*this, keywordPosition + kKeyword.size(), offset));

    // Objects after it, with a cross-reference of their own, belong to a revision whose "startxref" was cut off:
    // the one found leads to an earlier revision, and reading that would leave out whatever came later. Objects
    // that no section lists are left to the reading of the revisions, as other readers leave them.
    const auto follows = [&](std::string_view keyword, bool& found) {
        uint64_t at = 0;
        const TPdfError error = FindLast(*this, keyword, endPosition, at, keywordPosition);
        found = Succeeded(error);
        return error == TPdfError::NotFound ? TPdfError::None : error;
    };
    bool hasObject = false, hasTable = false, hasStream = false;
    PDF_TRY(follows("endobj", hasObject));
    if (hasObject)
        PDF_TRY(follows("trailer", hasTable));
    if (hasObject && !hasTable)
        PDF_TRY(follows("/XRef", hasStream));
    if (hasTable || hasStream)
        return TPdfError::NotFound;
    PDF_TRY(Size(size));

    const uint64_t position = m_landmarks.headerOffset + offset;
    if (position > size)
        return TPdfError::NotFound;
    m_landmarks.xrefPosition = position;
    PDF_TRY(BeginsWithXRef(*this, position, m_landmarks.beginsWithXRef));
    return Seek(position);
}

TPdfError CPdfFile::FindTrailer(uint64_t endPosition)
{
    uint64_t position = 0;
    PDF_TRY(FindLast(*this, "trailer", endPosition, position));
    return Seek(position);
}

TPdfError CPdfFile::Parse(CPdfParser::IDataHandler& handler)
{
    uint64_t position = 0;
    PDF_TRY(Tell(position));

    CPdfParser parser(&handler);
    uint8_t firstBlock[kFirstBlockSize];
    CPdfByteVector largeBlock;
    for (std::span<uint8_t> block = firstBlock;; block = largeBlock) {
        size_t count = 0, consumed = 0;
        PDF_TRY(Read(block, count));
        const bool wantsMore = parser.Tokenize(block.first(count), count == 0, consumed);
        position += consumed;
        if (!wantsMore)
            break;
        PDF_TRY(largeBlock.SetSizeUninitialized(std::min(block.size() * kBlockGrowth, kMaxBlockSize)));
    }
    PDF_TRY(Seek(position));
    return parser.GetError();
}

TPdfError CPdfFile::ParseBytewise(CPdfParser::IDataHandler& handler)
{
    CPdfParser parser(&handler);
    uint8_t byte = 0;
    size_t count = 0;
    do {
        PDF_TRY(Read({&byte, 1}, count));
    } while (parser.Parse({&byte, count}, count == 0));
    return parser.GetError();
}
