/*
 * Tests digests, the decoding of X.509 certificates and the building and judging of certificate
 * chains. Decoding is checked against the text that the openssl command prints, and against the
 * certificates of the test PKI. For chains, a test makes a store current with
 * CPdfCertificate::Open, validates a leaf together with supplied intermediates, and then reads the
 * outcome from the leaf and from the issuers linked to it. Some stores live in memory, others read
 * root and intermediate folders on disk. Validation takes no store as an argument, so Open has to
 * come first.
 */
#include "signatures/pkcs7.h"
#include "test_pki.h"

#include "api/platform/certificate_store_impl.h"
#include "filters/security/open_ssl.h"
#include "support/check.h"
#include "support/command.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

TEST(Hash, GivesThePublishedDigestsOfAbc)
{
    using TCaps = CPdfSignatureCapabilities;
    const struct {
        TCaps::TDigestAlgorithm digest;
        std::string_view hex;
    } cases[] = {
        {TCaps::SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {TCaps::SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {TCaps::SHA384,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {TCaps::SHA512,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {TCaps::RIPEMD160, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    };
    for (const auto& [digest, hex] : cases) {
        CPdfHash hash(digest);
        ASSERT_EQ(hash.ComputeHash(AsBytes("abc")), TPdfError::None) << hex;
        EXPECT_EQ(Hex(hash.Hash()), hex);
    }
    // MD2 can be named when the hash is made, and fails when the digest is computed. A value that
    // is no listed algorithm maps to 0, which is OpenSSL's undefined NID.
    CPdfHash unknown(TCaps::MD2);
    EXPECT_EQ(unknown.ComputeHash(AsBytes("abc")), TPdfError::Unexpected);
    EXPECT_EQ(PdfDigestNid(TCaps::TDigestAlgorithm(2048)), 0);
}

// Every certificate of the system bundle, held against what openssl prints of it.
TEST(Certificate, ReadsTheSystemBundleAsOpensslDoes)
{
    const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
    if (!FileExists(bundle))
        GTEST_SKIP() << "no system bundle";
    // The bundle is packed into one PKCS #7 structure because openssl pkcs7 prints every
    // certificate in it in a single run, while openssl x509 would stop after the first one in the
    // file. Printing twice, with and without -text, gives a readable block and a PEM block for
    // each certificate in the same order.
    const std::string pkcs7 = CommandOutput({"openssl", "crl2pkcs7", "-nocrl", "-certfile", bundle, "-outform", "DER"});
    const std::string text = CommandOutput({"openssl", "pkcs7", "-inform", "DER", "-print_certs", "-text"}, pkcs7);
    const std::string ders = CommandOutput({"openssl", "pkcs7", "-inform", "DER", "-print_certs"}, pkcs7);

    std::vector<std::string> printed;
    // Cuts the text into one block per certificate. The search for the next block includes the
    // line break before the heading, so that the word at the end of some other line does not
    // match, and next + 1 then steps over that break. The last block runs to the end of the text.
    for (size_t at = text.find("Certificate:\n"); at != std::string::npos;) {
        const size_t next = text.find("\nCertificate:\n", at + 1);
        printed.push_back(text.substr(at, next == std::string::npos ? next : next - at));
        at = next == std::string::npos ? next : next + 1;
    }
    std::vector<std::string> pems;
    // The end marker is 25 characters long, so adding 25 to its position keeps it within the PEM
    // block.
    for (size_t at = ders.find("-----BEGIN"); at != std::string::npos; at = ders.find("-----BEGIN", at + 1))
        pems.push_back(ders.substr(at, ders.find("-----END CERTIFICATE-----", at) + 25 - at));
    // The loop below pairs the two lists by index, so their lengths have to agree. The lower bound
    // keeps the test from passing on a bundle that was split into next to nothing.
    ASSERT_EQ(printed.size(), pems.size());
    ASSERT_GT(printed.size(), 10u);

    // Returns the line below the one that holds the key, without its indentation, or an empty
    // string if the key is missing. Extensions need this because openssl may put "critical" behind
    // the heading and prints the value underneath.
    const auto lineAfter = [](const std::string& block, std::string_view key) {
        const size_t at = block.find(key);
        if (at == std::string::npos)
            return std::string();
        const size_t start = block.find_first_not_of(" ", block.find('\n', at) + 1);
        return block.substr(start, block.find('\n', start) - start);
    };
    // Returns the rest of the key's own line, or an empty string if the key is missing.
    const auto sameLine = [](const std::string& block, std::string_view key) {
        const size_t at = block.find(key);
        return at == std::string::npos ? std::string()
                                       : block.substr(at + key.size(), block.find('\n', at) - at - key.size());
    };
    const auto digitsOf = [](std::string date) {  // "Mar  1 12:00:00 2020 GMT"
        // The position of a month in this string, divided by three, gives its number: Mar is found
        // at 6, and 6 / 3 + 1 = 3. The example date therefore becomes 20200301120000.
        static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
        std::istringstream in(date);
        std::string month, time;
        int day = 0, year = 0;
        in >> month >> day >> time >> year;
        char digits[32];
        std::snprintf(digits, sizeof digits, "%04d%02zu%02d%c%c%c%c%c%c", year, months.find(month) / 3 + 1, day,
                      time[0], time[1], time[3], time[4], time[6], time[7]);
        return std::string(digits);
    };
    const std::pair<std::string_view, uint32_t> usageNames[] = {
        {"Digital Signature", 1}, {"Non Repudiation", 2}, {"Key Encipherment", 4},
        {"Data Encipherment", 8}, {"Key Agreement", 16},  {"Certificate Sign", 32},
        {"CRL Sign", 64},         {"Encipher Only", 128}, {"Decipher Only", 256},
    };

    for (size_t i = 0; i < pems.size(); ++i) {
        const std::string& block = printed[i];
        const std::string der = CommandOutput({"openssl", "x509", "-outform", "DER"}, pems[i]);
        CPdfAutoReleasePtr<CPdfCertificateImpl> certificate;
        ASSERT_EQ(CPdfCertificateImpl::Create(AsBytes(der), certificate), TPdfError::None) << block.substr(0, 400);
        const std::string subject = sameLine(block, "Subject: ");

        // Openssl prints a short serial number on the line of its heading, as in "4097 (0x1001)",
        // from which 1001 is taken. A long one stands on the next line as bytes separated by
        // colons, which are erased.
        std::string serial = sameLine(block, "Serial Number:");
        if (const size_t hex = serial.find("(0x"); hex != std::string::npos)
            serial = serial.substr(hex + 3, serial.find(')') - hex - 3);
        else
            serial = lineAfter(block, "Serial Number:");
        std::erase(serial, ':');
        std::string ours = Hex(certificate->SerialNumber());
        // Leading zeros are dropped on both sides, since a DER integer may begin with a zero byte
        // that openssl does not print. The min keeps one digit, so that a serial number of 00 is
        // compared as 0 and not as an empty string.
        ours.erase(0, std::min(ours.find_first_not_of('0'), ours.size() - 1));
        serial.erase(0, std::min(serial.find_first_not_of('0'), serial.size() - 1));
        EXPECT_EQ(ours, serial) << subject;

        for (const auto& [key, date] : {std::pair{"Not Before: ", &certificate->ValidFrom()},
                                        std::pair{"Not After : ", &certificate->ValidTo()}}) {
            CPdfAsciiStringBuffer formatted;
            ASSERT_EQ(date->Format(CPdfDateTime::TStrType::Digits, formatted), TPdfError::None);
            // Fourteen digits cover the date down to the second, and whatever Format puts after
            // them is left out of the comparison.
            EXPECT_EQ(std::string(formatted.View().substr(0, 14)), digitsOf(sameLine(block, key))) << subject << key;
        }

        // The key size is the number at the start of a text such as "2048 bit)".
        const std::string keyLine = sameLine(block, "Public-Key: (");
        EXPECT_EQ(std::to_string(certificate->KeySize()), keyLine.substr(0, keyLine.find(' '))) << subject;

        // The names found in the printed line are added up to a bit mask: "Certificate Sign, CRL
        // Sign" gives 32 + 64 = 96. A certificate without the extension has to compare equal to 0.
        uint32_t usages = 0;
        for (const auto& [name, bit] : usageNames)
            if (lineAfter(block, "X509v3 Key Usage:").find(name) != std::string::npos)
                usages |= bit;
        const CPdfCertKeyUsage* keyUsage = certificate->KeyUsage();
        EXPECT_EQ(keyUsage ? keyUsage->KeyUsages() : 0, usages) << subject;

        const std::string constraints = lineAfter(block, "X509v3 Basic Constraints:");
        const CPdfCertBasicConstraints* basic = certificate->BasicConstraints();
        ASSERT_EQ(basic != nullptr, !constraints.empty()) << subject;
        if (basic) {
            EXPECT_EQ(basic->IsCA(), constraints.starts_with("CA:TRUE")) << subject;
            const size_t pathLen = constraints.find("pathlen:");
            // A missing path length is reported as -1, because 0 is a valid limit: "CA:TRUE,
            // pathlen:0" has to give 0. The 8 skips the word "pathlen:".
            EXPECT_EQ(basic->PathLen(), pathLen == std::string::npos ? -1 : std::stoi(constraints.substr(pathLen + 8)))
                << subject;
        }
    }
}

TEST_F(CTestPki, DecodesTheLeafsExtensionsAndNames)
{
    const auto leaf = Load(PathOf("leaf.der"));
    const CPdfCertXKeyUsage* usage = leaf->XKeyUsage();
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->XKeyUsages(), CPdfCertXKeyUsage::EmailProtection);
    // A purpose without a flag of its own is kept as a dotted object identifier, next to the
    // flags.
    ASSERT_EQ(usage->OtherUsages().Size(), 1u);
    EXPECT_EQ(usage->OtherUsages()[0].View(), "1.3.6.1.4.1.55555.1");
    EXPECT_EQ(leaf->BasicConstraints()->PathLen(), -1);
    EXPECT_EQ(leaf->KeyUsage()->KeyUsages(), CPdfCertKeyUsage::DigitalSignature | CPdfCertKeyUsage::NonRepudiation);
    EXPECT_EQ(Utf8(leaf->Subject()), "O=Test PKI, CN=leaf");
    CPdfStringBuffer common;
    EXPECT_EQ(leaf->GetIssuerAttribute("CN", common), TPdfError::None);
    EXPECT_EQ(Utf8(common), "intermediate");
    EXPECT_EQ(leaf->GetSubjectAttribute("OU", common), TPdfError::NotFound);
    EXPECT_EQ(leaf->Version(), 3);
    const auto revoked = Load(PathOf("revoked-leaf.der"));
    EXPECT_EQ(revoked->PublicKeyAlgorithm(), CPdfSignatureCapabilities::EC);
    EXPECT_EQ(revoked->KeySize(), 256);

    CPdfAutoReleasePtr<CPdfCertificateImpl> none;
    EXPECT_EQ(CPdfCertificateImpl::Create(AsBytes("not a certificate"), none), TPdfError::Unexpected);
}

// The host's store ends a chain only with a root that it trusts: the same root handed out unmarked, as a store of
// intermediates holds it, anchors nothing.
TEST_F(CTestPki, GivesEachChainItsStatus)
{
    using TStatus = CPdfCertificate::TCertStatus;
    enum class TRoot { None, Trusted, Untrusted };
    // The own status concerns the leaf alone, the chain status everything up to the root, and the
    // length counts the certificates linked from the leaf. With an expired intermediate the leaf
    // itself stays OK while the chain is TimeInvalid. Without a trusted root the chain ends at the
    // intermediate, so the length is 2 and the leaf is still OK. The orphan finds no issuer, which
    // makes its own status UnknownCA.
    const struct {
        std::string_view leaf, supplied;
        TRoot root;
        CPdfCertificate::TRevocation revocation;
        TStatus own, chain;
        size_t length;
    } cases[] = {
        {"leaf.der", "intermediate.der", TRoot::Trusted, CPdfCertificate::TRevocation::Skip, TStatus::OK, TStatus::OK,
         3},
        {"leaf.der", "intermediate.der", TRoot::None, CPdfCertificate::TRevocation::Skip, TStatus::OK,
         TStatus::UnknownCA, 2},
        {"leaf.der", "intermediate.der", TRoot::Untrusted, CPdfCertificate::TRevocation::Skip, TStatus::OK,
         TStatus::UnknownCA, 2},
        {"orphan.der", "", TRoot::Trusted, CPdfCertificate::TRevocation::Skip, TStatus::UnknownCA, TStatus::UnknownCA,
         1},
        {"expired-leaf.der", "expired-intermediate.der", TRoot::Trusted, CPdfCertificate::TRevocation::Skip,
         TStatus::OK, TStatus::TimeInvalid, 3},
        {"revoked-leaf.der", "intermediate.der", TRoot::Trusted, CPdfCertificate::TRevocation::Check, TStatus::Revoked,
         TStatus::Revoked, 3},
        {"leaf.der", "intermediate.der", TRoot::Trusted, CPdfCertificate::TRevocation::Check, TStatus::OK, TStatus::OK,
         3},
    };
    for (const auto& row : cases) {
        CMemoryStore store;
        if (row.root != TRoot::None) {
            auto& list = row.root == TRoot::Trusted ? store.trusted : store.certificates;
            ASSERT_EQ(list.Add(Load(PathOf("root.der"))), TPdfError::None);
        }
        // The revocation lists are keyed by URL in the store, so the rows that check revocation
        // get them from memory.
        for (const char* crl : {"intermediate.crl", "root.crl"})
            store.crls[u"http://127.0.0.1:8765/" + Utf16(crl)] = ReadFile(PathOf(crl));
        // Opened anew for each row, since the store is a local of the loop body and Validate uses
        // the one opened last.
        CPdfCertificate::Open(&store);
        // Loaded afresh for each row, because validation leaves its status and issuer links on the
        // certificate.
        const auto leaf = Load(PathOf(row.leaf));
        CPdfVector<CPdfAutoReleasePtr<CPdfCertificate>> extra;
        if (!row.supplied.empty()) {
            ASSERT_EQ(extra.Add(Load(PathOf(row.supplied))), TPdfError::None);
        }
        ASSERT_EQ(leaf->Validate(CPdfCertificate::TPurpose::Any, nullptr, nullptr, row.revocation, nullptr,
                                 {extra.Data(), extra.Size()}, nullptr),
                  TPdfError::None)
            << row.leaf;
        EXPECT_EQ(leaf->Status(), row.own) << row.leaf;
        EXPECT_EQ(leaf->ChainStatus(), row.chain) << row.leaf;
        size_t length = 0;
        for (const CPdfCertificate* at = leaf; at; at = at->IssuerCertificate())
            ++length;
        EXPECT_EQ(length, row.length) << row.leaf;
        // The details of the check are examined for the row in which revocation was checked and
        // nothing was revoked.
        if (row.revocation == CPdfCertificate::TRevocation::Check && row.chain == TStatus::OK) {
            EXPECT_TRUE(leaf->IsRevocationCheckPerformed());
            EXPECT_EQ(leaf->CrlCount(), 2u);  // both downloaded
            EXPECT_FALSE(leaf->IsValidatedWithDocumentData());
        }
    }
}

TEST_F(CTestPki, ChecksAtTheReferenceTimeLessTheAccuracy)
{
    CMemoryStore store;
    ASSERT_EQ(store.trusted.Add(Load(PathOf("root.der"))), TPdfError::None);
    CPdfCertificate::Open(&store);
    const auto leaf = Load(PathOf("expired-leaf.der"));
    CPdfVector<CPdfAutoReleasePtr<CPdfCertificate>> extra;
    ASSERT_EQ(extra.Add(Load(PathOf("expired-intermediate.der"))), TPdfError::None);
    CPdfDateTime reference;
    ASSERT_EQ(reference.Init(CPdfDateTime::TStrType::Digits, "20000101120010Z"), TPdfError::None);
    // An accuracy of 1 second and 500 milliseconds is rounded up to 2 seconds, so the check
    // happens at 12:00:08 for a reference time of 12:00:10. The requested time is kept unchanged
    // beside it.
    const TPdfAccuracy accuracy{1, 500, 0};
    ASSERT_EQ(leaf->Validate(CPdfCertificate::TPurpose::Any, &reference, &accuracy, CPdfCertificate::TRevocation::Skip,
                             nullptr, {extra.Data(), extra.Size()}, nullptr),
              TPdfError::None);
    // In 2000 the expired intermediate was valid, but the root was not yet.
    EXPECT_EQ(leaf->Status(), CPdfCertificate::TCertStatus::OK);
    EXPECT_EQ(leaf->IssuerCertificate()->Status(), CPdfCertificate::TCertStatus::OK);
    EXPECT_EQ(leaf->ChainStatus(), CPdfCertificate::TCertStatus::TimeInvalid);
    EXPECT_EQ(leaf->ValidationTime().Time(), reference.Time() - 2);
    EXPECT_EQ(leaf->RequestedValidationTime(), reference);
}

// The host's folders: a self-signed certificate in the intermediate folder is no trust anchor.
TEST_F(CTestPki, TrustsNoRootFromTheIntermediateFolder)
{
    CTempDir user;
    for (const char* folder : {"root", "intermediate"})
        CommandOutput({"mkdir", "-p", user / folder});
    // The root is within reach of the store here, but in the folder that confers no trust.
    WriteFile(user / "intermediate/root.der", ReadFile(PathOf("root.der")));
    CPdfCertificateStoreImpl store(user.Path(), false);
    CPdfCertificate::Open(&store);
    const auto leaf = Load(PathOf("leaf.der"));
    CPdfVector<CPdfAutoReleasePtr<CPdfCertificate>> extra;
    ASSERT_EQ(extra.Add(Load(PathOf("intermediate.der"))), TPdfError::None);
    // Runs on the same leaf both times, so the second call also shows that a new validation
    // replaces the earlier chain status.
    const auto validate = [&] {
        EXPECT_EQ(leaf->Validate(CPdfCertificate::TPurpose::Any, nullptr, nullptr, CPdfCertificate::TRevocation::Skip,
                                 nullptr, {extra.Data(), extra.Size()}, nullptr),
                  TPdfError::None);
        return leaf->ChainStatus();
    };
    EXPECT_EQ(validate(), CPdfCertificate::TCertStatus::UnknownCA);

    // The store is already open and has been used, and still has to notice the new file. The copy
    // in the intermediate folder stays, and must not hide the trusted one.
    WriteFile(user / "root/root.der", ReadFile(PathOf("root.der")));
    EXPECT_EQ(validate(), CPdfCertificate::TCertStatus::OK);
}

// The host's folders are read once, yet each lookup sees what was added, removed or rewritten since the last one, and
// hands out a certificate of its own.
TEST_F(CTestPki, FindsWhatTheFoldersHoldNowAsACertificateOfItsOwn)
{
    CTempDir user;
    for (const char* folder : {"root", "intermediate"})
        CommandOutput({"mkdir", "-p", user / folder});
    // Files written long ago as far as the store can tell, so that it keeps what it read of them.
    const auto written = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Gives each file the same hour-old time, even when it overwrites an earlier one. A rewrite
    // therefore cannot be noticed by its modification time.
    const auto put = [&](const std::string& file, std::string_view certificate) {
        WriteFile(user / file, ReadFile(PathOf(certificate)));
        std::filesystem::last_write_time(user / file, written);
    };
    CPdfCertificateStoreImpl store(user.Path(), false);
    const auto find = [&](std::string_view certificate) {
        CPdfCertificateName subject;
        // OpenSSL returns a name that belongs to the certificate. The loaded certificate is a
        // temporary that lives until the end of this statement, long enough for Set to read the
        // name.
        REQUIRE_OK(subject.Set(*PdfOpenSsl().X509_get_subject_name(Load(PathOf(certificate))->X509Certificate())));
        CPdfAutoReleasePtr<CPdfCertificateImpl> found;
        REQUIRE_OK(store.FindCertificateBySubject(subject, false, nullptr, found));
        return found;
    };
    // Reduces a lookup to one of three words, so that a missing certificate and one without trust
    // stay distinct in the checks below.
    const auto trust = [&](std::string_view certificate) -> std::string {
        const auto found = find(certificate);
        return found ? found->IsTrusted() ? "trusted" : "untrusted" : "none";
    };

    put("intermediate/a.der", "intermediate.der");
    EXPECT_EQ(trust("intermediate.der"), "untrusted");
    EXPECT_EQ(trust("tsa.der"), "none");
    put("intermediate/b.der", "tsa.der");
    EXPECT_EQ(trust("tsa.der"), "untrusted");
    std::filesystem::remove(user / "intermediate/b.der");
    EXPECT_EQ(trust("tsa.der"), "none");
    put("intermediate/a.der", "tsa.der");  // In place, with the old time.
    EXPECT_EQ(trust("intermediate.der"), "none");
    EXPECT_EQ(trust("tsa.der"), "untrusted");

    put("root/root.der", "root.der");
    EXPECT_EQ(trust("root.der"), "trusted");
    // Held while the second lookup runs. If it were released first, a new certificate could get
    // the same address and the comparison would prove nothing.
    const auto first = find("root.der");
    EXPECT_NE(find("root.der").Ptr(), first.Ptr());  // Validation marks the certificate that it is given.

    // Threads that read new files at once, then share what they read. The name is made beforehand, and none of the
    // files holds it, so that the threads meet only in the store.
    for (const char* file : {"intermediate/c.der", "intermediate/d.der", "root/e.der"})
        put(file, "leaf.der");
    CPdfCertificateName absent;
    ASSERT_OK(absent.Set(*PdfOpenSsl().X509_get_subject_name(Load(PathOf("orphan.der"))->X509Certificate())));
    std::vector<std::thread> threads;
    // Four threads make 20 lookups each. The store has not been asked since the three files were
    // put there, so the first lookups compete to read them and the later ones work on what was
    // read.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 20; ++n) {
                CPdfAutoReleasePtr<CPdfCertificateImpl> found;
                EXPECT_OK(store.FindCertificateBySubject(absent, false, nullptr, found));
                EXPECT_FALSE(found);
            }
        });
    // The threads use the store and the name by reference, so they have to end before these locals
    // are destroyed.
    for (auto& thread : threads)
        thread.join();
}
