/*
 * Checks how the catalog's /Legal dictionary is read, and when it is written back. Each test
 * builds a small PDF, loads a CPdfLegalAttestation from it and inspects the values, the object
 * identifier or the saved file. Load comes before the other calls, and changes reach the document
 * through Serialize.
 */
#include "signatures/legal_attestation.h"

#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

namespace {

using TFeature = CPdfLegalAttestation::TFeature;

/// The catalog's "Legal" as the saved file holds it, or "null".
std::string SavedLegal(CPdfDocument& document)
{
    // Saves the document and opens the bytes again, so the answer shows what reached the file and
    // not what the object in memory holds.
    const CPdfDocumentPtr saved = OpenDocument(SavedBytes(document));
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    EXPECT_EQ(saved->GetCatalog(catalog), TPdfError::None);
    CPdfResolver resolver(*saved);
    const CPdfObject* legal = catalog->Find("Legal");
    // Follows a reference, so that a /Legal stored as its own object and one written inside the
    // catalog are formatted alike.
    PdfIgnore(resolver.Resolve(legal));
    return Formatted(legal);
}

TEST(LegalAttestation, ReadsIntegralCountsTheFlagAndTheText)
{
    CPdfBuilder builder;
    builder.AddPage("");
    // A count may be a real if it is whole: 2.0 reads as 2, while 2.5 and the string (4) read as
    // 0. The attestation is UTF-16 with a byte order mark.
    builder.AddCatalogEntries(" /Legal << /JavaScriptActions 2.0 /LaunchActions 2.5 /NonEmbeddedFonts 3 "
                              "/Annotations (4) /OptionalContent true /Attestation <FEFF00E9> >>");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    const auto legal = PdfMake<CPdfLegalAttestation>(*document);
    ASSERT_EQ(legal->Load(), TPdfError::None);
    EXPECT_EQ(legal->Count(TFeature::JavaScriptActions), 2);
    EXPECT_EQ(legal->Count(TFeature::LaunchActions), 0);
    EXPECT_EQ(legal->Count(TFeature::NonEmbeddedFonts), 3);
    EXPECT_EQ(legal->Count(TFeature::Annotations), 0);
    EXPECT_TRUE(legal->HasOptionalContent());
    EXPECT_EQ(legal->Attestation(), u"\u00e9");
    // A dictionary written directly in the catalog has no object number, so the identifier stays
    // null.
    EXPECT_TRUE(legal->Id().IsNull());
    EXPECT_FALSE(legal->IsModified());
}

TEST(LegalAttestation, WritesOnlyWhenChanged)
{
    CPdfBuilder builder;
    builder.AddPage("");
    const CPdfDocumentPtr document = OpenEditableDocument(builder.Build());
    const auto legal = PdfMake<CPdfLegalAttestation>(*document);
    ASSERT_EQ(legal->Load(), TPdfError::None);
    ASSERT_EQ(legal->Serialize(), TPdfError::None);
    EXPECT_EQ(SavedLegal(*document), "null");

    ASSERT_EQ(legal->SetAttestation(u"Standard fonts only."), TPdfError::None);
    ASSERT_EQ(legal->Serialize(), TPdfError::None);
    // Writing for the first time gives the dictionary an object of its own.
    EXPECT_FALSE(legal->Id().IsNull());
    EXPECT_EQ(SavedLegal(*document), "<</Attestation (Standard fonts only.)>>");
}

TEST(LegalAttestation, RewritesItsOwnObjectWithoutZeroCounts)
{
    CPdfBuilder builder;
    builder.AddPage("");
    const int stored = builder.Add("<< /JavaScriptActions 0 /URIActions 0 /TrueTypeFonts 1 /OptionalContent false >>");
    builder.AddCatalogEntries(" /Legal " + Ref(stored));
    const CPdfDocumentPtr document = OpenEditableDocument(builder.Build());
    const auto legal = PdfMake<CPdfLegalAttestation>(*document);
    ASSERT_EQ(legal->Load(), TPdfError::None);
    EXPECT_EQ(legal->Id().number, uint32_t(stored));
    ASSERT_EQ(legal->SetAttestation(u"ok"), TPdfError::None);
    ASSERT_EQ(legal->Serialize(), TPdfError::None);
    EXPECT_EQ(legal->Id().number, uint32_t(stored));
    // The zero counts and the false flag are left out, while the count of 1 survives beside the
    // new text, under the same object number.
    EXPECT_EQ(SavedLegal(*document), "<</Attestation (ok)/TrueTypeFonts 1>>");
}

}  // namespace
