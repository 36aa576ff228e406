/*
 * Checks loading, extending and writing back a document's DSS dictionary, which holds
 * certificates, revocation lists, OCSP responses and VRI entries keyed by a hash. The tests that
 * write load a CPdfDocumentSecurityStore, add entries with AddVri and call Serialize to put them
 * into the document before it is saved. The saved bytes are then reopened and loaded into a second
 * store, which shows what was really written. Certificates come from one generated set that the
 * fixture keeps for the whole suite.
 */
#include "signatures/security_store.h"

#include "signatures/hash.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Bytes(const CPdfDSSStreamList& streams)
{
    std::vector<std::string> bytes;
    for (const auto& stream : streams) {
        TPdfBytes data;
        EXPECT_EQ(stream->ReadData(data), TPdfError::None);
        bytes.emplace_back(AsText(data));
    }
    return bytes;
}

// Object numbers tell sharing from copying: two streams with equal bytes would look the same
// through Bytes but differ here.
std::vector<uint32_t> Numbers(const CPdfDSSStreamList& streams)
{
    std::vector<uint32_t> numbers;
    for (const auto& stream : streams)
        numbers.push_back(stream->Id().number);
    return numbers;
}

// Sets the bytes as a ready digest without computing anything, so a test can choose the key: 0x0A,
// 0xFF gives 0AFF. They may be fewer than the 20 bytes of a real SHA-1 digest.
CPdfHash HashOf(std::initializer_list<uint8_t> bytes)
{
    CPdfHash hash(CPdfSignatureCapabilities::SHA1);
    EXPECT_EQ(hash.SetHash(std::data(bytes), bytes.size()), TPdfError::None);
    return hash;
}

// For stores that must load, including that of a document without a DSS, which loads as empty. A
// test that expects an error calls Load itself.
CPdfAutoReleasePtr<CPdfDocumentSecurityStore> LoadedStore(CPdfDocument& document)
{
    auto store = PdfMake<CPdfDocumentSecurityStore>(document);
    EXPECT_EQ(store->Load(), TPdfError::None);
    return store;
}

class SecurityStore : public testing::Test {
protected:
    // The generator runs once for the suite and the tests read its files by name, so the folder
    // has to live until TearDownTestSuite.
    static void SetUpTestSuite()
    {
        s_folder = new CTempDir;
        CommandOutput(
            {"python3", SourcePath("tests/signatures/make_pki.py"), s_folder->Path(), "http://127.0.0.1:8766"});
    }
    static void TearDownTestSuite() { delete s_folder; }

    static std::string Der(std::string_view name) { return ReadFile(*s_folder / name); }

    static CPdfAutoReleasePtr<CPdfCertificateImpl> Certificate(std::string_view name)
    {
        CPdfAutoReleasePtr<CPdfCertificateImpl> certificate;
        EXPECT_EQ(CPdfCertificateImpl::Create(AsBytes(Der(name)), certificate), TPdfError::None);
        return certificate;
    }

    static CTempDir* s_folder;
};

CTempDir* SecurityStore::s_folder = nullptr;

TEST_F(SecurityStore, AddsAStoreToADocumentWithoutOne)
{
    CPdfBuilder builder;
    builder.AddPage("");
    const CPdfDocumentPtr document = OpenEditableDocument(builder.Build());
    const auto store = LoadedStore(*document);
    EXPECT_EQ(store->CertificateCount(), 0u);
    // Without a certificate there is nothing to put into an entry, so null is refused.
    EXPECT_EQ(store->AddVri(HashOf({0x0A, 0xFF}), nullptr), TPdfError::InvalidArgument);

    const auto leaf = Certificate("leaf.der");
    ASSERT_EQ(store->AddVri(HashOf({0x0A, 0xFF}), leaf.Ptr()), TPdfError::None);
    ASSERT_EQ(store->Serialize(), TPdfError::None);

    const std::string saved = SavedBytes(*document);
    const CPdfDocumentPtr reopened = OpenDocument(saved);
    const auto read = LoadedStore(*reopened);
    EXPECT_EQ(Bytes(read->Certificates()), std::vector<std::string>{Der("leaf.der")});
    EXPECT_EQ(read->CrlCount(), 0u);
    ASSERT_EQ(read->Vris().size(), 1u);
    EXPECT_EQ(read->Vris()[0]->Key(), "0AFF");
    EXPECT_EQ(Numbers(read->Vris()[0]->Certificates()), Numbers(read->Certificates()));

    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    ASSERT_EQ(reopened->GetCatalog(catalog), TPdfError::None);
    const std::string formatted = Formatted(catalog.Ptr());
    EXPECT_NE(formatted.find("/DSS "), std::string::npos) << formatted;
    EXPECT_NE(formatted.find("/ADBE <</BaseVersion /1.7/ExtensionLevel 8>>"), std::string::npos) << formatted;
    CPdfResolver resolver(*reopened);
    const CPdfDictionary* dss = nullptr;
    ASSERT_EQ(catalog->GetValueEx("DSS", dss, resolver), TPdfError::None);
    // A kind of data that the store does not hold gets no array at all.
    EXPECT_EQ(dss->Find("CRLs"), nullptr);
    EXPECT_TRUE(dss->Find("Certs")->IsReference());
    EXPECT_TRUE(dss->Find("VRI")->IsReference());
}

// A chain that validation built over the store's own certificates and revocation lists goes into the entry, and what
// the store holds is shared rather than stored twice.
TEST_F(SecurityStore, SharesTheDataItHoldsWithNewEntries)
{
    CPdfBuilder builder;
    builder.AddPage("");
    const int intermediate = builder.AddStream("", Der("intermediate.der"));
    const int root = builder.AddStream("", Der("root.der"));
    const int crl = builder.AddStream("", Der("intermediate.crl"));
    // Certs is a direct array and CRLs a reference to one, so loading has to cope with both forms.
    builder.AddCatalogEntries(" /DSS << /Certs [" + Ref(intermediate) + " " + Ref(root) + "] /CRLs " +
                              Ref(builder.Add("[" + Ref(crl) + "]")) + " >>");
    const CPdfDocumentPtr document = OpenEditableDocument(builder.Build());
    const auto store = LoadedStore(*document);
    ASSERT_EQ(store->CertificateCount(), 2u);
    CPdfByteVector der;
    ASSERT_EQ(store->ReadCrl(0, der), TPdfError::None);
    EXPECT_EQ(AsText({der.Data(), der.Size()}), Der("intermediate.crl"));
    EXPECT_EQ(store->ReadCrl(1, der), TPdfError::NotFound);

    const auto leaf = Certificate("leaf.der");
    // The store is passed in as a source, so that the leaf gets its issuer and revocation lists
    // from there. AddVri below takes them from the certificate; the two assertions in between make
    // sure that there is something to take.
    ASSERT_EQ(leaf->Validate(CPdfCertificate::TPurpose::Any, nullptr, nullptr, CPdfCertificate::TRevocation::Check,
                             store.Ptr(), {}, nullptr),
              TPdfError::None);
    ASSERT_NE(leaf->IssuerCertificate(), nullptr);
    ASSERT_GT(leaf->CrlCount(), 0u);
    ASSERT_EQ(store->AddVri(HashOf({1, 2}), leaf.Ptr()), TPdfError::None);
    // Repeating the call adds no data: the count went from 2 to 3 with the leaf and stays there.
    ASSERT_EQ(store->AddVri(HashOf({1, 2}), leaf.Ptr()), TPdfError::None);
    EXPECT_EQ(store->CertificateCount(), 3u);
    ASSERT_EQ(store->Serialize(), TPdfError::None);

    const CPdfDocumentPtr reopened = OpenDocument(SavedBytes(*document));
    const auto read = LoadedStore(*reopened);
    EXPECT_EQ(Bytes(read->Certificates()),
              (std::vector<std::string>{Der("intermediate.der"), Der("root.der"), Der("leaf.der")}));
    EXPECT_EQ(Numbers(read->Certificates())[0], uint32_t(intermediate));
    ASSERT_EQ(read->Vris().size(), 1u);  // Both entries had one key; the later counts.
    const CPdfVRI& vri = *read->Vris()[0];
    EXPECT_EQ(vri.Key(), "0102");
    const std::vector<uint32_t> all = Numbers(read->Certificates());
    // The store lists intermediate, root and leaf at 0, 1 and 2, the new one last. The entry
    // follows the chain upwards from the leaf, hence 2, 0, 1.
    EXPECT_EQ(Numbers(vri.Certificates()), (std::vector<uint32_t>{all[2], all[0], all[1]}));
    // The entry has one reference for each list on the leaf; repeats are accepted, as they all
    // name the one stream.
    EXPECT_EQ(Numbers(vri.Crls()).size(), leaf->CrlCount());
    for (const uint32_t number : Numbers(vri.Crls()))
        EXPECT_EQ(number, uint32_t(crl));
}

TEST_F(SecurityStore, RewritesADirectEntryAsAnObjectAndKeepsOcspResponses)
{
    CPdfBuilder builder;
    builder.AddPage("");
    const int certificate = builder.AddStream("", Der("root.der"));
    const int ocsp = builder.AddStream("", "ocsp-bytes");
    builder.AddCatalogEntries(" /DSS << /Certs [" + Ref(certificate) + "] /OCSPs [" + Ref(ocsp) +
                              "] /VRI << /ABCD << " + "/Cert [" + Ref(certificate) + "] /OCSP [" + Ref(ocsp) +
                              "] /TU (D:2020) >> >> >>");
    const CPdfDocumentPtr document = OpenEditableDocument(builder.Build());
    const auto store = LoadedStore(*document);
    ASSERT_EQ(store->Vris().size(), 1u);
    // The entry stands directly inside the VRI dictionary and so has no identifier; the same check
    // after saving expects one.
    EXPECT_TRUE(store->Vris()[0]->Id().IsNull());
    EXPECT_EQ(Bytes(store->Vris()[0]->Ocsps()), std::vector<std::string>{"ocsp-bytes"});
    CPdfAutoReleasePtr<CPdfVRI> found;
    EXPECT_EQ(store->FindVri(HashOf({0xAB, 0xCD}), found), TPdfError::None);
    // The whole key must match: AB is only the beginning of ABCD.
    EXPECT_EQ(store->FindVri(HashOf({0xAB}), found), TPdfError::NotFound);

    // This certificate is parsed afresh from the file that also filled the stored stream, so the
    // store has to recognise it by content; the saved list still names just the first object.
    ASSERT_EQ(store->AddVri(HashOf({0xEE}), Certificate("root.der").Ptr()), TPdfError::None);
    ASSERT_EQ(store->Serialize(), TPdfError::None);
    const CPdfDocumentPtr reopened = OpenDocument(SavedBytes(*document));
    const auto read = LoadedStore(*reopened);
    EXPECT_EQ(Numbers(read->Certificates()), std::vector<uint32_t>{uint32_t(certificate)});
    EXPECT_EQ(Numbers(read->Ocsps()), std::vector<uint32_t>{uint32_t(ocsp)});
    ASSERT_EQ(read->Vris().size(), 2u);
    EXPECT_EQ(read->Vris()[0]->Key(), "ABCD");
    EXPECT_FALSE(read->Vris()[0]->Id().IsNull());
    EXPECT_EQ(Numbers(read->Vris()[0]->Ocsps()), std::vector<uint32_t>{uint32_t(ocsp)});
    EXPECT_EQ(Numbers(read->Vris()[1]->Certificates()), std::vector<uint32_t>{uint32_t(certificate)});
}

TEST_F(SecurityStore, RefusesMalformedStoresAndReportsFailedWrites)
{
    // A wrong type is refused for DSS itself and for the elements of the arrays in it or in an
    // entry. A reference to an object that does not exist counts as absent, and a VRI that is a
    // number does not stop loading.
    const struct {
        std::string_view dss;
        TPdfError error;
    } cases[] = {
        {"/DSS 5", TPdfError::InvalidArgument},
        {"/DSS << /Certs [1] >>", TPdfError::InvalidArgument},
        {"/DSS << /VRI << /AB << /CRL [(x)] >> >> >>", TPdfError::InvalidArgument},
        {"/DSS 99 0 R", TPdfError::None},
        {"/DSS << /Certs 99 0 R /VRI 7 >>", TPdfError::None},
    };
    for (const auto& [dss, error] : cases) {
        CPdfBuilder builder;
        builder.AddPage("");
        builder.AddCatalogEntries(std::string(" ") + std::string(dss));
        const CPdfDocumentPtr document = OpenDocument(builder.Build());
        auto store = PdfMake<CPdfDocumentSecurityStore>(*document);
        EXPECT_EQ(store->Load(), error) << dss;
    }

    // A document that cannot keep changes: the store says so instead of losing its data.
    CPdfBuilder builder;
    builder.AddPage("");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    const auto store = LoadedStore(*document);
    // AddVri changes only the store and succeeds even here; it is Serialize that needs an editable
    // document. After its failure the store still counts as modified, so a caller can tell that
    // the entry is unsaved.
    ASSERT_EQ(store->AddVri(HashOf({1}), Certificate("leaf.der").Ptr()), TPdfError::None);
    EXPECT_NE(store->Serialize(), TPdfError::None);
    EXPECT_TRUE(store->IsModified());
}

}  // namespace
