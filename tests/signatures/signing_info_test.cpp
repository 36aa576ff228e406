/*
 * Checks the tables that translate PDF signature names to bits and back, the defaults and allowed
 * algorithms looked up from them, and the state of signing information from creation through its
 * first changes. A lookup that finds nothing answers 0, which as a mask also means that nothing is
 * allowed.
 */
#include "signatures/capability_names.h"
#include "signatures/signing_info.h"

#include <gtest/gtest.h>

using TCaps = CPdfSignatureCapabilities;

TEST(SignatureCapabilities, MapsNamesAndBitsBothWays)
{
    const struct {
        std::string_view name;
        uint32_t bits;
    } subFilters[] = {{"adbe.x509.rsa_sha1", 1},
                      {"adbe.pkcs7.detached", 2},
                      {"adbe.pkcs7.sha1", 4},
                      {"ETSI.CAdES.detached", 8},
                      {"ETSI.RFC3161", 16}},
      digests[] = {{"SHA1", 1}, {"SHA256", 2}, {"SHA384", 4}, {"SHA512", 8}, {"RIPEMD160", 16}};
    for (const auto& [name, bits] : subFilters) {
        EXPECT_EQ(PdfSubFilterFromName(name), bits);
        EXPECT_EQ(PdfSubFilterName(bits), name);
    }
    for (const auto& [name, bits] : digests) {
        EXPECT_EQ(PdfDigestFromName(name), bits);
        EXPECT_EQ(PdfDigestName(bits), name);
    }
    EXPECT_EQ(PdfFilterFromName("Adobe.PPKLite"), uint32_t(TCaps::AdobePPKLite));
    // Names match by exact case: the same letters in lower case gave 2 in the loop above.
    EXPECT_EQ(PdfSubFilterFromName("ADBE.PKCS7.DETACHED"), 0u);
    EXPECT_EQ(PdfDigestFromName("MD5"), 0u);
    EXPECT_EQ(PdfDigestName(TCaps::MD5), "");

    EXPECT_EQ(PdfDefaultSubFilter(TCaps::Certification), TCaps::Pkcs7Detached);
    EXPECT_EQ(PdfDefaultSubFilter(TCaps::TimeStamp), TCaps::Rfc3161);
    EXPECT_EQ(PdfDefaultFilter(TCaps::UsageRights), 0u);
    EXPECT_EQ(PdfAllowedDigests(TCaps::X509RsaSha1), TCaps::SHA1);
    // 31 is 1 + 2 + 4 + 8 + 16, so all five digests of the table above.
    EXPECT_EQ(PdfAllowedDigests(TCaps::Pkcs7Detached), 31u);
    EXPECT_EQ(PdfAllowedEncryptions(TCaps::Pkcs7Detached) & TCaps::EC, TCaps::EC);
    // 32 is the next bit after the last subfilter, 16, so it stands for a value that the table
    // lacks.
    EXPECT_EQ(PdfAllowedEncryptions(TCaps::TSubFilter(32)), 0u);
}

TEST(SigningInfo, StartsEmptyAndListsEachLockedFieldOnce)
{
    CPdfAutoReleasePtr<CPdfSigningInfo> info;
    ASSERT_EQ(CPdfSigningInfo::Create(info), TPdfError::None);
    EXPECT_TRUE(info->signingTime.IsUndefined());
    EXPECT_EQ(info->type, TCaps::UnknownType);
    EXPECT_FALSE(info->TimeStamp());
    // Adding a name again succeeds but stores nothing, and case counts: four calls leave
    // form.name, form.date and form.Name, in that order.
    for (const std::u16string_view name : {u"form.name", u"form.date", u"form.name", u"form.Name"})
        ASSERT_EQ(info->AddLockField(name), TPdfError::None);
    ASSERT_EQ(info->LockFields().Size(), 3u);
    EXPECT_EQ(info->LockFields()[2], u"form.Name");

    CPdfAutoReleasePtr<CPdfTimeStamp> stamp;
    ASSERT_EQ(CPdfTimeStamp::Create(stamp), TPdfError::None);
    info->SetTimeStamp(stamp);
    EXPECT_EQ(info->TimeStamp(), stamp.Ptr());
    // Null takes the time stamp away again.
    info->SetTimeStamp(nullptr);
    EXPECT_FALSE(info->TimeStamp());
}
