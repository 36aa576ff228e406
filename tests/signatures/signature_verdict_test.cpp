/*
 * Builds small one-page PDFs in memory with two signature fields, one well formed and one broken
 * in a chosen way, then opens and validates them through the library. A table pairs the broken
 * dictionary's entries with the status its signature value must report. For each row the test
 * checks that both signatures are listed, then singles out the broken one by its signed size.
 */
#include "support/check.h"
#include "support/controlled_environment.h"
#include "support/pdf_builder.h"
#include "test_pki.h"

#include <gtest/gtest.h>

namespace {

using TStatus = CPdfSignature::TStatus;
using TSignStatus = CPdfSignatureValue::TSignStatus;

/// A page whose field "good" holds a signature dictionary of sound shape and whose field "odd" holds `odd`.
std::string TwoSignatures(const std::string& odd)
{
    CPdfBuilder builder;
    const int page = builder.Reserve();
    const int good = builder.Add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                                 "/ByteRange [0 10 20 10] /Contents <0102> >>");
    // The entries are spliced in verbatim, so a case can omit a key or give it the wrong type.
    const int oddValue = builder.Add("<< /Type /Sig /Filter /Adobe.PPKLite " + odd + " >>");
    std::string widgets;
    for (const auto& [name, value] : {std::pair{"good", good}, std::pair{"odd", oddValue}})
        widgets += Ref(builder.Add("<< /Type /Annot /Subtype /Widget /FT /Sig /T (" + std::string(name) + ") /V " +
                                   Ref(value) + " /Rect [0 0 0 0] >>")) +
                   " ";
    // The page body has to wait for the widget references. Its hand-written parent, 2 0 R, must
    // stay the object that kPageTree names.
    builder.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + widgets + "] >>");
    builder.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Kids [" + Ref(page) + "] >>");
    builder.AddCatalogEntries("/AcroForm << /Fields [" + widgets + "] /SigFlags 3 >>");
    return builder.Build();
}

// A signature dictionary that cannot say what it signed is listed, and validates as invalid with the reason in its
// value's status, beside the others; the validation itself finishes.
TEST(SignatureVerdict, ListsMalformedDictionariesAsInvalid)
{
    // A kind that the library does not verify leaves the ranges to decide.
    const std::string kind = "/SubFilter /ETSI.CAdES.detached ";
    // The first four rows keep the ranges fixed and vary /Contents: absent, null, a number, and 30
    // 82, a DER header cut off before its two length bytes.
    const struct {
        std::string entries;
        TSignStatus value;
    } cases[] = {
        {"/SubFilter /adbe.pkcs7.detached /ByteRange [0 12 22 12]", TSignStatus::SignatureError},
        {"/SubFilter /adbe.pkcs7.detached /ByteRange [0 12 22 12] /Contents null", TSignStatus::SignatureError},
        {"/SubFilter /adbe.pkcs7.detached /ByteRange [0 12 22 12] /Contents 7", TSignStatus::SignatureError},
        {"/SubFilter /adbe.pkcs7.detached /ByteRange [0 12 22 12] /Contents <3082>", TSignStatus::SignatureError},
        {kind + "/Contents <0102>", TSignStatus::DigestError},
        {kind + "/Contents <0102> /ByteRange null", TSignStatus::DigestError},
        {kind + "/Contents <0102> /ByteRange (0 10 20 10)", TSignStatus::DigestError},
        {kind + "/Contents <0102> /ByteRange [0 40]", TSignStatus::DigestError},
        {kind + "/Contents <0102> /ByteRange [0 10 20]", TSignStatus::DigestError},
        {kind + "/Contents <0102> /ByteRange [0 10 (20) 10]", TSignStatus::DigestError},
    };
    for (const auto& [entries, value] : cases) {
        SCOPED_TRACE(entries);
        auto environment = PdfMake<CControlledEnvironment>();
        CPdfDocumentPtr document = environment->Open(environment->cache.Write("in.pdf", TwoSignatures(entries)));
        const CPdfSignature::TList signatures = ValidatedSignatures(*document);
        ASSERT_EQ(signatures.Size(), 2u);
        // The good field is invalid too, since its two content bytes are no PKCS#7 message.
        for (const auto& signature : signatures)
            EXPECT_EQ(signature->Status(), TStatus::Invalid);
        // List order is not assumed. The good ranges end at 20 + 10 = 30, while those of the first
        // rows end at 22 + 12 = 34.
        const auto odd = std::ranges::find_if(signatures, [](const auto& s) { return s->SignedContentSize() != 30; });
        ASSERT_NE(odd, signatures.end());
        EXPECT_EQ((*odd)->SignatureValue()->Status(), value);
        EXPECT_FALSE((*odd)->HasSoundRanges());
    }
}

}  // namespace
