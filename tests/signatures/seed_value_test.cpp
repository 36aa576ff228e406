/*
 * Feeds seed value and lock dictionaries written as PDF text to CPdfSignatureSeed::Load, then
 * compares the error it returns and what the accessors answer. LoadSeed parses both texts and
 * loads them without a document; the last test builds a document instead, so that indirect
 * references have something to resolve against. Rows that expect an error stop after the load, so
 * accessors are compared just for loads that succeeded.
 */
#include "signatures/seed_value.h"

#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

namespace {

using TCaps = CPdfSignatureCapabilities;
using TRequirement = CPdfSignatureSeed::TRequirement;

// An empty text stands for an absent dictionary and reaches Load as null, so the lock tests can
// run with no seed value and the seed tests with no lock. The parsed objects are held by local
// handles, which go away on return.
TPdfError LoadSeed(CPdfSignatureSeed& seed, std::string_view sv, std::string_view lock = {})
{
    const CPdfObjectPtr seedObject = sv.empty() ? nullptr : ParseObject(sv);
    const CPdfObjectPtr lockObject = lock.empty() ? nullptr : ParseObject(lock);
    return seed.Load(nullptr, seedObject ? seedObject->Dictionary() : nullptr,
                     lockObject ? lockObject->Dictionary() : nullptr);
}

std::vector<std::u16string> Texts(std::span<const CPdfStringBuffer> texts)
{
    // The span's iterators do not convert to strings, so the braces pick the iterator pair
    // constructor, which builds one string from each buffer.
    return {texts.begin(), texts.end()};
}

TEST(SignatureSeed, ReadsAllowedAlgorithmsAndRefusesBadEntries)
{
    // A mask stays at kAll when its key is absent, or when DigestMethod is a bare name and no
    // array; a key that is read leaves just the known names in it. So /Filter /Other and an empty
    // DigestMethod give 0, the upper-case subfilter does not match and leaves Rfc3161, and MD5
    // drops out of the digests. DigestMethod wins over DigestAlgorithm. An array element of the
    // wrong type fails the whole load. /V 3 is accepted until /Ff 4 makes the version binding.
    const struct {
        std::string_view sv;
        TPdfError error;
        uint32_t filters, subFilters, digests;
    } cases[] = {
        {"<< >>", TPdfError::None, TCaps::kAll, TCaps::kAll, TCaps::kAll},
        {"<< /Filter /Adobe.PPKLite /SubFilter [/adbe.pkcs7.detached] >>", TPdfError::None, TCaps::AdobePPKLite,
         TCaps::Pkcs7Detached, TCaps::kAll},
        {"<< /Filter /Other /SubFilter [/ADBE.PKCS7.DETACHED /ETSI.RFC3161] >>", TPdfError::None, 0, TCaps::Rfc3161,
         TCaps::kAll},
        {"<< /DigestMethod [] >>", TPdfError::None, TCaps::kAll, TCaps::kAll, 0},
        {"<< /DigestMethod [/SHA256] /DigestAlgorithm [/SHA1] >>", TPdfError::None, TCaps::kAll, TCaps::kAll,
         TCaps::SHA256},
        {"<< /DigestAlgorithm [/SHA1 /SHA512 /MD5] >>", TPdfError::None, TCaps::kAll, TCaps::kAll,
         TCaps::SHA1 | TCaps::SHA512},
        {"<< /DigestMethod /SHA256 >>", TPdfError::None, TCaps::kAll, TCaps::kAll, TCaps::kAll},
        {"<< /SubFilter [(adbe.pkcs7.detached)] >>", TPdfError::InvalidArgument, 0, 0, 0},
        {"<< /DigestMethod [/SHA256 null] >>", TPdfError::InvalidArgument, 0, 0, 0},
        {"<< /Reasons [(a) 1] >>", TPdfError::InvalidArgument, 0, 0, 0},
        {"<< /LegalAttestation [/a] >>", TPdfError::InvalidArgument, 0, 0, 0},
        {"<< /V 3 >>", TPdfError::None, TCaps::kAll, TCaps::kAll, TCaps::kAll},
        {"<< /V 2.0005 /Ff 4 >>", TPdfError::None, TCaps::kAll, TCaps::kAll, TCaps::kAll},
        {"<< /V 3 /Ff 4 >>", TPdfError::Unsupported, 0, 0, 0},
        {"<< /MDP << /P 4 >> >>", TPdfError::Unexpected, 0, 0, 0},
        {"<< /MDP << /P -1 >> >>", TPdfError::Unexpected, 0, 0, 0},
    };
    for (const auto& row : cases) {
        CPdfSignatureSeed seed;
        EXPECT_EQ(LoadSeed(seed, row.sv), row.error) << row.sv;
        if (Failed(row.error))
            continue;
        EXPECT_EQ(seed.Filters(), row.filters) << row.sv;
        EXPECT_EQ(seed.SubFilters(), row.subFilters) << row.sv;
        EXPECT_EQ(seed.Digests(), row.digests) << row.sv;
    }
}

TEST(SignatureSeed, ReadsRequirementsTextsAndTimeStamp)
{
    CPdfSignatureSeed seed;
    // Ff 66 is 64 + 2, the bits of DigestMethod and SubFilter, so Filter and Version stay
    // optional. <FEFF00E9> is a byte order mark and one UTF-16BE unit, which reads as the single
    // character U+00E9, and /P 2.0 shows that a real number is accepted for the level.
    ASSERT_EQ(LoadSeed(seed, "<< /Ff 66 /V 1.5 /Reasons [(One) <FEFF00E9>] /MDP << /P 2.0 >> /TimeStamp << /URL "
                             "(http://tsa.test/) /Ff 1 >> /LegalAttestation [(Fonts)] /AddRevInfo true /Cert << >> >>"),
              TPdfError::None);
    EXPECT_TRUE(seed.IsRequired(TRequirement::SubFilter));
    EXPECT_TRUE(seed.IsRequired(TRequirement::DigestMethod));
    EXPECT_FALSE(seed.IsRequired(TRequirement::Filter));
    EXPECT_FALSE(seed.IsRequired(TRequirement::Version));
    EXPECT_DOUBLE_EQ(seed.HandlerVersion(), 1.5);
    EXPECT_EQ(Texts(seed.Reasons()), (std::vector<std::u16string>{u"One", u"\u00e9"}));
    EXPECT_EQ(seed.SignatureType(), TCaps::Certification);
    EXPECT_EQ(seed.MDPAccess(), TPdfMDPAccess::Level2);
    EXPECT_EQ(seed.TimeStampServerURL(), u"http://tsa.test/");
    EXPECT_TRUE(seed.IsTimeStampRequired());
    EXPECT_EQ(Texts(seed.LegalAttestations()), std::vector<std::u16string>{u"Fonts"});
    EXPECT_TRUE(seed.AddsRevocationInfo());
    EXPECT_NE(seed.CertificateSeed(), nullptr);

    // A second load starts from nothing.
    ASSERT_EQ(LoadSeed(seed, "<< /MDP << /P 0 >> /TimeStamp << /Ff 2 >> >>"), TPdfError::None);
    // The new text has no Reasons, AddRevInfo or Cert, so anything left over from the first load
    // would show here. /P 0 makes an approval signature, and the time stamp's /Ff 2 lacks the low
    // bit that made it required before.
    EXPECT_TRUE(seed.Reasons().empty());
    EXPECT_EQ(seed.SignatureType(), TCaps::Approval);
    EXPECT_EQ(seed.MDPAccess(), TPdfMDPAccess::Unknown);
    EXPECT_TRUE(seed.TimeStampServerURL().empty());
    EXPECT_FALSE(seed.IsTimeStampRequired());
    EXPECT_FALSE(seed.AddsRevocationInfo());
    EXPECT_EQ(seed.CertificateSeed(), nullptr);
}

TEST(SignatureSeed, ReadsLockDictionaries)
{
    // Include and Exclude need an array in /Fields, which may be empty, while All does without it.
    // An unknown action name reads as None, and then even a number in /Fields passes. A missing
    // action, or one written as a string, is Unexpected, whereas a field name of the wrong type is
    // InvalidArgument.
    const struct {
        std::string_view lock;
        TPdfError error;
        TPdfFieldLockAction action;
        std::vector<std::u16string> fields;
    } cases[] = {
        {"<< /Action /All >>", TPdfError::None, TPdfFieldLockAction::All, {}},
        {"<< /Action /Exclude /Fields [(a.b) (c)] >>", TPdfError::None, TPdfFieldLockAction::Exclude, {u"a.b", u"c"}},
        {"<< /Action /Include /Fields [] >>", TPdfError::None, TPdfFieldLockAction::Include, {}},
        {"<< /Action /Some /Fields 3 >>", TPdfError::None, TPdfFieldLockAction::None, {}},
        {"<< /Action /Include >>", TPdfError::Unexpected, {}, {}},
        {"<< /Action /Include /Fields (a) >>", TPdfError::Unexpected, {}, {}},
        {"<< /Action (All) >>", TPdfError::Unexpected, {}, {}},
        {"<< /Fields [(a)] >>", TPdfError::Unexpected, {}, {}},
        {"<< /Action /Include /Fields [(a) /b] >>", TPdfError::InvalidArgument, {}, {}},
    };
    for (const auto& row : cases) {
        CPdfSignatureSeed seed;
        EXPECT_EQ(LoadSeed(seed, {}, row.lock), row.error) << row.lock;
        if (Failed(row.error))
            continue;
        EXPECT_EQ(seed.LockFieldAction(), row.action) << row.lock;
        EXPECT_EQ(Texts(seed.LockFieldNames()), row.fields) << row.lock;
    }
}

TEST(SignatureSeed, FollowsReferencesAndTreatsDanglingOnesAsAbsent)
{
    CPdfBuilder builder;
    const int digests = builder.Add("[/SHA384]");
    // Object 99 is not among those added, so /SubFilter dangles and its mask stays at kAll, as for
    // an absent key. The inner Add runs first, as an argument, so the object for /Ff has its
    // number before the text that names it is complete.
    const int seedId =
        builder.Add("<< /DigestMethod " + Ref(digests) + " /SubFilter 99 0 R /Ff " + Ref(builder.Add("64")) + " >>");
    const int lockId = builder.Add("<< /Action /Include /Fields [" + Ref(builder.Add("(x.y)")) + "] >>");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    CPdfResolver resolver(*document);
    const CPdfDictionary* sv = nullptr;
    const CPdfDictionary* lock = nullptr;
    ASSERT_EQ(resolver.Load({uint32_t(seedId), 0}, sv), TPdfError::None);
    ASSERT_EQ(resolver.Load({uint32_t(lockId), 0}, lock), TPdfError::None);

    CPdfSignatureSeed seed;
    ASSERT_EQ(seed.Load(document.Ptr(), sv, lock), TPdfError::None);
    EXPECT_EQ(seed.Document(), document.Ptr());
    EXPECT_EQ(seed.Digests(), TCaps::SHA384);
    EXPECT_EQ(seed.SubFilters(), TCaps::kAll);
    EXPECT_TRUE(seed.IsRequired(TRequirement::DigestMethod));
    EXPECT_EQ(Texts(seed.LockFieldNames()), std::vector<std::u16string>{u"x.y"});
}

}  // namespace
