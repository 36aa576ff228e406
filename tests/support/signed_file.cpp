#include "support/signed_file.h"

#include "support/command.h"
#include "support/pdf_builder.h"

#include <cstdio>
#include <stdexcept>

std::string SignedByOpenssl(const std::string& signer, const std::string& issuers, const std::string& entries,
                            const std::string& digest)
{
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
    std::snprintf(ranges, sizeof ranges, "[0 %010zu %010zu %010zu]", open, close, bytes.size() - close);
    bytes.replace(bytes.find(kRanges), kRanges.size(), ranges);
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
    bytes.replace(open + 1, hex.size(), hex);
    return bytes;
}
