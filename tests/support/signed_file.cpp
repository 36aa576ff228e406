/*
 * Makes signed PDF files and extends them by incremental updates, working on the bytes directly. A
 * signature is made by building the file with placeholders, filling in the byte ranges, signing
 * what they cover and writing the result into the gap. The updates leave the existing bytes
 * untouched and append objects, a cross-reference table and a trailer, so what was signed before
 * stays as it was.
 */
#include "support/signed_file.h"

#include "support/command.h"
#include "support/pdf_builder.h"

#include <cstdio>
#include <map>
#include <stdexcept>

std::string SignedByOpenssl(const std::string& signer, const std::string& issuers, const std::string& entries,
                            const std::string& digest)
{
    // Room for the DER signature, which takes two hexadecimal digits a byte: 16384 digits.
    constexpr size_t kContentsBytes = 8192;
    constexpr std::string_view kRanges = "[0 0000000000 0000000000 0000000000]";
    CPdfBuilder builder;
    const int page = builder.Reserve();
    const int value =
        builder.Add("<</Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + entries + " /ByteRange " +
                    std::string(kRanges) + " /Contents <" + std::string(2 * kContentsBytes, '0') + ">>>");
    const int field = builder.Add("<</FT /Sig /T (Signature) /V " + Ref(value) +
                                  " /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 /P " + Ref(page) + ">>");
    builder.Set(page, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + Ref(field) + "]>>");
    builder.Set(CPdfBuilder::kPageTree, "<</Type /Pages /Count 1 /Kids [" + Ref(page) + "]>>");
    builder.AddCatalogEntries("/AcroForm <</Fields [" + Ref(field) + "] /SigFlags 3>>");
    std::string bytes = builder.Build();

    // The ranges, written in place of the placeholder of the same width, leave out the hexadecimal Contents.
    const size_t open = bytes.find("/Contents <") + 10, close = bytes.find('>', open) + 1;
    char ranges[64];
    // The gap includes both angle brackets. With "<" at offset 500, it spans 16384 + 2 bytes, so
    // `close` is 16886 and the second range runs from there to the end.
    std::snprintf(ranges, sizeof ranges, "[0 %010zu %010zu %010zu]", open, close, bytes.size() - close);
    bytes.replace(bytes.find(kRanges), kRanges.size(), ranges);
    // The ranges have to be in place by now, since they are themselves among the signed bytes. The
    // -binary option keeps openssl from translating line ends.
    const std::string der = CommandOutput({"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-md", digest,
                                           "-signer", signer, "-certfile", issuers},
                                          bytes.substr(0, open) + bytes.substr(close));
    std::string hex;
    for (const unsigned char byte : der) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    if (hex.size() > 2 * kContentsBytes)
        throw std::length_error("the signature does not fit its Contents");
    // Overwrites as many zeros as there are digits, so no offset moves; the remaining zeros stay
    // as padding.
    bytes.replace(open + 1, hex.size(), hex);
    return bytes;
}

// Needs at least one object, because the highest number is read from the end of the map.
std::string Appended(const std::string& bytes, const std::map<int, std::string>& objects)
{
    // The last startxref leads to the newest cross-reference, which the new trailer names as
    // /Prev.
    const size_t start = bytes.rfind("startxref") + 9;
    const std::string previous = std::to_string(std::stoull(bytes.substr(start)));
    const std::string trailer = bytes.substr(bytes.rfind("/Size "));
    // Size is one more than the highest object number in use: a file of size 8 that gains object
    // 901 gets 902.
    const int size = std::max(std::stoi(trailer.substr(6)), objects.rbegin()->first + 1);
    std::string body, xref = "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [number, source] : objects) {
        const std::string object = "\n" + std::to_string(number) + " 0 obj " + source + " endobj\n";
        char entry[32];
        // The extra 1 skips the line break before the object: after a file of 1000 bytes, the
        // first object starts at 1001. An entry has to be exactly 20 bytes long, including the
        // space before its line break.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", bytes.size() + body.size() + 1);
        // A subsection for each object, so the numbers may have gaps.
        xref += std::to_string(number) + " 1\n" + entry;
        body += object;
    }
    return bytes + body + xref + "trailer <</Size " + std::to_string(size) + " /Root 1 0 R /Prev " + previous +
           ">>\nstartxref\n" + std::to_string(bytes.size() + body.size()) + "\n%%EOF\n";
}

std::string Appended(const std::string& bytes, int number, const std::string& body)
{
    return Appended(bytes, {{number, body}});
}

std::string LastCatalog(const std::string& bytes)
{
    // The line break in the search text keeps a number such as 11 from matching, and the last
    // match is the body that the newest update wrote.
    const size_t open = bytes.find("<<", bytes.rfind("\n1 0 obj") + 9);
    return bytes.substr(open, bytes.find("endobj", open) - open);
}

std::string WithSecurityStore(const std::string& bytes, const std::vector<std::string>& certificates,
                              const std::vector<std::string>& crls, const std::vector<std::string>& ocsps)
{
    std::map<int, std::string> objects;
    // The numbers from 900 on have to be free in the file; an object that already had one would be
    // replaced.
    int number = 900;
    const auto streams = [&](const std::vector<std::string>& data) {
        std::string list;
        for (const std::string& der : data) {
            // The counter is shared by the three lists, so no two streams get the same number: two
            // certificates and one CRL take 901 to 903.
            objects[++number] = CPdfBuilder::Stream("", der);
            list += Ref(number) + " ";
        }
        return "[" + list + "]";
    };
    objects[900] =
        "<< /Certs " + streams(certificates) + " /CRLs " + streams(crls) + " /OCSPs " + streams(ocsps) + " >>";
    // The entry goes in right after the opening "<<", so the catalog keeps its other entries, such
    // as the form with the signature.
    objects[CPdfBuilder::kCatalog] = LastCatalog(bytes).insert(2, " /DSS 900 0 R ");
    return Appended(bytes, objects);
}
