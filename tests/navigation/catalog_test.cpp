#include "navigation/catalog.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

namespace {

CPdfDocumentPtr OpenWith(const std::string& catalogEntries, CPdfAutoReleasePtr<CPdfCatalog>& catalog)
{
    CPdfBuilder pdf;
    pdf.AddCatalogEntries(catalogEntries);
    auto document = OpenEditableDocument(pdf.Build());
    REQUIRE_OK(document->GetCatalogObject(catalog));
    return document;
}

TEST(Catalog, ChangesAreWrittenUndoneAndKeptFromSnapshots)
{
    CPdfAutoReleasePtr<CPdfCatalog> catalog;
    const auto document = OpenWith("/Outlines 7 0 R", catalog);
    ASSERT_OK(catalog->SetReference("Outlines", {7}));
    EXPECT_FALSE(document->IsModified());

    CPdfAutoReleasePtr<const CPdfDictionary> before, after;
    ASSERT_OK(document->GetCatalog(before));
    ASSERT_OK(catalog->SetOutlines({7, 1}));
    ASSERT_OK(OpenDocument(SavedBytes(*document))->GetCatalog(after));
    EXPECT_EQ(before->GetValueOr("Outlines", CPdfObjectIdentifier()).generation, 0u);
    EXPECT_EQ(after->GetValueOr("Outlines", CPdfObjectIdentifier()).generation, 1u);

    ASSERT_OK(document->Undo());
    ASSERT_OK(document->GetCatalog(after));
    EXPECT_EQ(after->GetValueOr("Outlines", CPdfObjectIdentifier()).generation, 0u);
}

TEST(Catalog, RaisesTheExtensionLevelButNeverLowersIt)
{
    const struct {
        std::string declared;
        TPdfError error;
        std::string_view baseVersion;
        int32_t level;
    } cases[] = {
        {"null", TPdfError::None, "1.7", 8},
        {"<< /BaseVersion /1.6 /ExtensionLevel 20 >>", TPdfError::None, "1.7", 8},
        {"<< /BaseVersion /1.7 /ExtensionLevel 3 >>", TPdfError::None, "1.7", 8},
        {"<< /BaseVersion /1.7 /ExtensionLevel 11 >>", TPdfError::None, "1.7", 11},
        {"<< /BaseVersion /2.0 >>", TPdfError::None, "2.0", 0},
        {"<< /BaseVersion /1.7 >>", TPdfError::NotFound, "1.7", 0},
        {"<< /BaseVersion (1.7) >>", TPdfError::InvalidArgument, "", 0},
        {"<< /BaseVersion /17 >>", TPdfError::Unexpected, "17", 0},
    };
    for (const auto& [declared, error, baseVersion, level] : cases) {
        CPdfAutoReleasePtr<CPdfCatalog> catalog;
        const auto document = OpenWith("/Extensions << /ADBE " + declared + " >>", catalog);
        EXPECT_EQ(catalog->EnsureExtensionLevel(), error) << declared;
        EXPECT_EQ(catalog->IsModified(), Succeeded(error)) << declared;

        CPdfDictionaryPtr dictionary;
        ASSERT_OK(catalog->GetDictionary(dictionary));
        const CPdfDictionary& extension = *dictionary->Find("Extensions")->Dictionary()->Find("ADBE")->Dictionary();
        EXPECT_EQ(extension.GetValueOr("BaseVersion", CPdfName()), baseVersion) << declared;
        EXPECT_EQ(extension.GetValueOr("ExtensionLevel", 0), level) << declared;
    }
}

}  // namespace
