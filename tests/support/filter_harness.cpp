/*
 * Drives a single filter and makes inputs for it. MakeFilter builds one from a name and
 * parameters, and RunFilter feeds it in pieces and gathers its output and error. The other
 * functions produce input bytes, either from readable digits or by coding them with zlib or an
 * external tool.
 */
#include "support/filter_harness.h"

#include "core/numbers.h"
#include "support/check.h"
#include "support/command.h"
#include "support/temp_dir.h"

#include <random>

#include <zlib.h>

CPdfDictionaryPtr ToDictionary(const TDecodeParms& parameters)
{
    CPdfDictionaryPtr dictionary = CPdfDictionary::Create();
    for (const auto& entry : parameters)
        std::visit([&](auto value) { REQUIRE_OK(dictionary->SetValueEx(entry.first, value)); }, entry.second);
    return dictionary;
}

CPdfFilterPtr MakeFilter(std::string_view name, const TDecodeParms& parameters, CPdfFilter::TOutput output)
{
    CPdfFilterPtr filter;
    REQUIRE_OK(CPdfFilter::Create(name, nullptr, ToDictionary(parameters), output, filter));
    return filter;
}

void PrintTo(const TFilterResult& result, std::ostream* out)
{
    *out << "error " << int(result.error) << " after " << result.bytes.size() << " bytes "
         << ToHex(result.bytes.substr(0, 48));
}

// The pieceSize must be above zero, or a non-empty input would never shrink.
TFilterResult RunFilter(CPdfFilter& filter, std::string_view input, size_t pieceSize, size_t maxOutput)
{
    TFilterResult result;
    // PDF_TRY leaves only this lambda on an error, so the bytes read before it stay in the result.
    result.error = [&] {
        // The body runs once even for empty input, so the filter still gets a final write.
        do {
            const std::string_view piece = input.substr(0, pieceSize);
            input.remove_prefix(piece.size());
            PDF_TRY(filter.Write(AsBytes(piece), input.empty()));
            TPdfBytes output;
            // Reads until the filter has nothing more before the next piece goes in. The limit is
            // tested after each append, so the result can run past maxOutput by part of one read.
            do {
                PDF_TRY(filter.Read(output));
                result.bytes += AsText(output);
            } while (!output.empty() && result.bytes.size() < maxOutput);
        } while (!input.empty() && result.bytes.size() < maxOutput);
        return TPdfError::None;
    }();
    return result;
}

std::string RandomBytes(size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    std::ranges::generate(bytes, std::mt19937(seed));
    return bytes;
}

// Takes the digits in pairs and ignores an odd last one: "4A5" gives the single byte 4A.
std::string FromHex(std::string_view digits)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += char(PdfHexDigitValue(digits[i]) << 4 | PdfHexDigitValue(digits[i + 1]));
    return bytes;
}

std::string ToHex(std::string_view bytes)
{
    CPdfAsciiStringBuffer digits;
    REQUIRE_OK(digits.AppendHex(AsBytes(bytes)));
    return std::string(digits.View());
}

std::string Bits(std::string_view digits)
{
    std::string bits;
    for (const char digit : digits) {
        // The unsigned negation gives the distance to the next multiple of 8: 13 bits get 3 zeros,
        // and 16 get none.
        if (digit == '|')
            bits.append(-bits.size() % 8, '0');
        else if (digit != ' ')
            bits += digit == 'E' ? "000000000001" : std::string(1, digit);
    }
    // Bits fill each byte from the top, and those left over in the last byte stay zero.
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        bytes[i / 8] |= char((bits[i] - '0') << (7 - i % 8));
    return bytes;
}

std::string Deflated(std::string_view bytes, int level)
{
    // Holds the room available on the way in, and compress2 replaces it with the length written,
    // to which the result is then cut.
    uLongf size = compressBound(bytes.size());
    std::string result(size, '\0');
    compress2(reinterpret_cast<Bytef*>(result.data()), &size, AsBytes(bytes).data(), bytes.size(), level);
    return result.substr(0, size);
}

std::string FaxCoded(std::string_view pbm, const std::string& scheme)
{
    // The large -r value, in rows per strip, keeps the picture in one strip, which the cut at the
    // end relies on.
    const CTempDir dir;
    CommandOutput({"ppm2tiff", "-c", scheme, "-r", "100000", dir.Write("in.pbm", pbm), dir / "out.tif"});
    // The only strip lies between the header and the directory that the header points to.
    const std::string tiff = ReadFile(dir / "out.tif");
    constexpr size_t kHeaderSize = 8;
    // Bytes 4 to 7 of a TIFF hold the offset of its first directory, read here in this machine's
    // byte order.
    uint32_t directory = 0;
    std::memcpy(&directory, &tiff[4], sizeof directory);
    return tiff.substr(kHeaderSize, directory - kHeaderSize);
}
