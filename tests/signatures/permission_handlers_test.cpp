/*
 * Checks how a document's permissions follow from the signature that the catalog's Perms
 * dictionary names, and how that name is added. Small PDFs are built as text, opened and asked for
 * Permissions() and for their CPdfPermissionHandlers part. The tests that write call SetDocMDP on
 * an editable document, save it and reopen the bytes, so they judge what reached the file. The
 * signatures are invented dictionaries with fixed contents: the results depend on their entries,
 * not on a cryptographic check.
 */
#include "signatures/permission_handlers.h"

#include "signatures/signature_references.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

namespace {

using enum TPdfPermissionMask;

std::string DocMDPReference(int p)
{
    return "<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P " + std::to_string(p) + " /V /1.2 >> >>";
}

// The argument is pasted in as dictionary text, so callers pass a whole /Reference entry with its
// brackets, or an empty string for a signature without one.
std::string Signature(const std::string& references)
{
    return "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 10] "
           "/Contents <0102> " +
           references + " >>";
}

/// The usage-rights signature of a file that a reader application extended, as it stands in "Perms".
constexpr std::string_view kUsageRights =
    "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 1 2 3] "
    "/Reference [<< /Type /SigRef /TransformMethod /UR3 /TransformParams << /Annots [/Create] /V /2.2 >> >>] "
    "/Contents <3082ABCD00> /M (D:20240101000000Z) >>";

TEST(PermissionHandlers, RestrictTheDocumentByItsCertification)
{
    // An empty perms leaves Perms out of the catalog, and an empty signature adds no object. SIG
    // is replaced by a reference to the object built from signature, so a row that uses SIG needs
    // a signature text too.
    const struct {
        std::string perms;
        std::string signature;
        TPdfPermissionMask permissions;
    } cases[] = {
        {"", "", All},
        {"<< /DocMDP SIG >>", Signature("/Reference [" + DocMDPReference(1) + "]"), ReadOnly},
        {"<< /DocMDP SIG >>", Signature("/Reference [" + DocMDPReference(2) + "]"), PdfMDPPermissions::kLevel2},
        {"<< /DocMDP SIG >>", Signature("/Reference [" + DocMDPReference(3) + "]"), PdfMDPPermissions::kLevel3},
        // Every reference must allow a change; one that cannot be read counts for nothing.
        {"<< /DocMDP SIG >>",
         Signature("/Reference [(bad) << /TransformMethod /Unknown >> " + DocMDPReference(3) + " " +
                   DocMDPReference(2) + "]"),
         PdfMDPPermissions::kLevel2},
        {"<< /DocMDP SIG >>", Signature(""), PdfMDPPermissions::kLevel3},
        {"<< /DocMDP SIG >>", "42", All},
        {"<< /DocMDP 99 0 R >>", "", All},
        {"<< /DocMDP SIG /UR3 " + std::string(kUsageRights) + " >>",
         Signature("/Reference [" + DocMDPReference(1) + "]"), ReadOnly},
        {"<< /UR3 " + std::string(kUsageRights) + " >>", "", All},
        {"7", "", All},
    };
    for (const auto& row : cases) {
        CPdfBuilder builder;
        builder.AddPage("");
        const int signature = row.signature.empty() ? 0 : builder.Add(row.signature);
        // The search is case-sensitive: /Sig and /SigRef inside kUsageRights do not count, so the
        // row with UR3 alone stays as written.
        const bool namesSignature = row.perms.find("SIG") != std::string::npos;
        if (!row.perms.empty())
            builder.AddCatalogEntries(" /Perms " +
                                      (namesSignature ? Replaced(row.perms, "SIG", Ref(signature)) : row.perms));
        const CPdfDocumentPtr document = OpenDocument(builder.Build());
        EXPECT_EQ(document->Permissions(), row.permissions) << row.perms << " " << row.signature;
        const auto* handlers = document->Part<CPdfPermissionHandlers>();
        ASSERT_NE(handlers, nullptr);
        // DocMDP() reports the identifier that Perms names even if no signature is behind it: the
        // row with 99 0 R expects 99, and the row whose object is the integer 42 expects that
        // object's number, while both keep All. Without a DocMDP entry the number is 0.
        const size_t named = row.perms.find("/DocMDP 99 0 R") != std::string::npos ? 99 : 0;
        EXPECT_EQ(handlers->DocMDP().number, namesSignature ? uint32_t(signature) : named) << row.perms;
    }
}

/// The objects that "Perms" and the first field's value are, which qpdf renumbers when it encrypts.
std::pair<CPdfObjectIdentifier, CPdfObjectIdentifier> PermsAndSignature(const std::string& bytes)
{
    const CPdfDocumentPtr document = OpenDocument(bytes);
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    EXPECT_EQ(document->GetCatalog(catalog), TPdfError::None);
    CPdfResolver resolver(*document);
    CPdfObjectIdentifier perms, signature;
    const CPdfDictionary* form = nullptr;
    const CPdfArray* fields = nullptr;
    const CPdfDictionary* field = nullptr;
    // Perms and V are read as the references themselves, which is why the test builds both as
    // separate objects; the calls with the resolver follow references instead. Only identifiers
    // are returned, as document goes out of scope here.
    EXPECT_EQ(catalog->GetValueEx("Perms", perms), TPdfError::None);
    EXPECT_EQ(catalog->GetValueEx("AcroForm", form, resolver), TPdfError::None);
    EXPECT_EQ(form->GetValueEx("Fields", fields, resolver), TPdfError::None);
    EXPECT_EQ(fields->GetValueEx(0, field, resolver), TPdfError::None);
    EXPECT_EQ(field->GetValueEx("V", signature), TPdfError::None);
    return {perms, signature};
}

// Also where strings are encrypted: the signature's Contents stay in the clear, as its signature needs them.
TEST(PermissionHandlers, CertifyingKeepsTheUsageRightsSignature)
{
    CPdfBuilder builder;
    builder.AddPage("");
    const int signature = builder.Add(Signature("/Reference [" + DocMDPReference(1) + "]"));
    const int field = builder.Add("<< /FT /Sig /T (cert) /V " + Ref(signature) + " >>");
    builder.AddCatalogEntries(" /Perms " + Ref(builder.Add("<< /UR3 " + std::string(kUsageRights) + " >>")) +
                              " /AcroForm << /Fields [" + Ref(field) + "] >>");
    const CTempDir folder;
    const std::string plain = folder.Write("plain.pdf", builder.Build());
    const std::string encrypted = folder / "encrypted.pdf";
    // The first password is empty, so the encrypted copy can be opened below without giving one.
    CommandOutput({"qpdf", "--encrypt", "", "owner", "256", "--", plain, encrypted});

    for (const std::string& before : {plain, encrypted}) {
        const auto [permsId, signatureId] = PermsAndSignature(ReadFile(before));
        const CPdfDocumentPtr document = OpenEditableDocument(ReadFile(before));
        auto* const handlers = document->Part<CPdfPermissionHandlers>();
        ASSERT_NE(handlers->UR3(), nullptr);
        ASSERT_EQ(handlers->SetDocMDP(signatureId), TPdfError::None);
        // Once a certification is named, a further call is refused with Unexpected, even for the
        // same signature.
        EXPECT_EQ(handlers->SetDocMDP(signatureId), TPdfError::Unexpected);
        const std::string after = folder.Write("after.pdf", SavedBytes(*document));

        EXPECT_EQ(QpdfComplaints(after), "") << before;
        const std::string object = "--show-object=" + std::to_string(permsId.number);
        const std::string original = CommandOutput({"qpdf", object, before});
        const std::string written = CommandOutput({"qpdf", object, after});
        // The trailing space is part of what is cut out, so the written text without this entry
        // must equal the original exactly; any other change to Perms, the UR3 signature included,
        // would show.
        const std::string docMDP = "/DocMDP " + Ref(int(signatureId.number)) + " ";
        ASSERT_NE(written.find(docMDP), std::string::npos) << written;
        EXPECT_EQ(Replaced(written, docMDP, ""), original) << before;
        EXPECT_NE(written.find("/Contents <3082abcd00>"), std::string::npos) << written;
        // Before the call the signature is only the field's value and restricts nothing through
        // Perms. Afterwards its /P 1 leaves just those permissions of the earlier file that are
        // also in ReadOnly.
        EXPECT_EQ(OpenDocument(ReadFile(after))->Permissions(),
                  OpenDocument(ReadFile(before))->Permissions() & ReadOnly)
            << before;
    }
}

TEST(PermissionHandlers, AddsPermsToADocumentWithoutOne)
{
    CPdfBuilder builder;
    builder.AddPage("");
    const int signature = builder.Add(Signature("/Reference [" + DocMDPReference(2) + "]"));
    const CPdfDocumentPtr document = OpenEditableDocument(builder.Build());
    // The signature object exists, but no Perms names it, so nothing is restricted yet.
    EXPECT_EQ(document->Permissions(), All);
    ASSERT_EQ(document->Part<CPdfPermissionHandlers>()->SetDocMDP({uint32_t(signature), 0}), TPdfError::None);

    const CPdfDocumentPtr saved = OpenDocument(SavedBytes(*document));
    EXPECT_EQ(saved->Permissions(), PdfMDPPermissions::kLevel2);
    EXPECT_EQ(saved->Part<CPdfPermissionHandlers>()->DocMDP().number, uint32_t(signature));
    EXPECT_EQ(saved->Part<CPdfPermissionHandlers>()->UR3(), nullptr);
}

}  // namespace
