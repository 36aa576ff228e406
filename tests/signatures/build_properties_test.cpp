/*
 * Checks how the build properties of a signature turn into a PDF dictionary. A
 * CPdfSignatureBuildProp takes ownership of one CPdfSignatureBuildData per component, and
 * Serialize writes them as nested dictionaries, which the tests compare as formatted text.
 * FullData supplies a component with its fields set, shared by both tests.
 */
#include "signatures/build_properties.h"

#include "support/syntax.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<CPdfSignatureBuildData> FullData()
{
    auto data = std::make_unique<CPdfSignatureBuildData>();
    EXPECT_EQ(data->SetName("Ostrelva.Viewer"), TPdfError::None);
    EXPECT_EQ(data->SetDate(u"2024-05-01"), TPdfError::None);
    EXPECT_EQ(data->SetRevisionText(u"3.1\u00e9"), TPdfError::None);
    EXPECT_EQ(data->AddOS(u"Linux"), TPdfError::None);
    EXPECT_EQ(data->AddOS(u"Win"), TPdfError::None);
    data->SetRevision(7);
    data->SetPreRelease(true);
    data->SetNonEFontNoWarn(true);
    data->SetTrustedMode(true);
    return data;
}

std::string Written(const CPdfSignatureBuildProp& properties)
{
    const CPdfDictionaryPtr dictionary = CPdfDictionary::Create();
    EXPECT_EQ(properties.Serialize(*dictionary), TPdfError::None);
    return Formatted(dictionary.Ptr());
}

TEST(SignatureBuildProperties, WritesWhatEachComponentStates)
{
    CPdfSignatureBuildProp properties;
    EXPECT_TRUE(properties.IsEmpty());
    EXPECT_EQ(Written(properties), "<<>>");

    auto filter = std::make_unique<CPdfSignatureBuildData>();
    ASSERT_EQ(filter->SetName("Adobe.PPKLite"), TPdfError::None);
    // A revision of -3 leaves no /R in the expected /Filter dictionary, whereas 7 is written for
    // /App.
    filter->SetRevision(-3);
    properties.SetFilter(std::move(filter));
    properties.SetPubSec(std::make_unique<CPdfSignatureBuildData>());  // States nothing, and is still written.
    properties.SetApp(FullData());
    EXPECT_FALSE(properties.IsEmpty());
    EXPECT_EQ(Written(properties),
              "<</App <</Date (2024-05-01)/Name /Ostrelva.Viewer/NonEFontNoWarn true/OS [(Linux) (Win)]/PreRelease "
              "true/R 7/REx (3.1\xE9)/TrustedMode true>>/Filter <</Name /Adobe.PPKLite>>/PubSec <<>>>>");

    // Null takes the component away altogether, unlike the empty one above, which is written as
    // <<>>.
    properties.SetPubSec(nullptr);
    EXPECT_EQ(Written(properties).find("PubSec"), std::string::npos);
}

TEST(SignatureBuildProperties, AssignCopiesEveryField)
{
    const auto source = FullData();
    CPdfSignatureBuildData copy;
    // The target starts with an entry of its own, so an Assign that appended would end with three
    // systems instead of two.
    ASSERT_EQ(copy.AddOS(u"Old"), TPdfError::None);
    ASSERT_EQ(copy.Assign(*source), TPdfError::None);

    CPdfSignatureBuildProp fromSource, fromCopy;
    fromSource.SetApp(FullData());
    // A copy of the copy is what gets serialized, because SetApp takes its argument over and copy
    // is still inspected below.
    auto copied = std::make_unique<CPdfSignatureBuildData>();
    ASSERT_EQ(copied->Assign(copy), TPdfError::None);
    fromCopy.SetApp(std::move(copied));
    EXPECT_EQ(Written(fromCopy), Written(fromSource));
    EXPECT_EQ(copy.OperatingSystems().size(), 2u);
}

}  // namespace
