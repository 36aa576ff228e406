#include "navigation/destination.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <sstream>

namespace {

std::string Described(const CPdfDestination& destination)
{
    std::ostringstream text;
    text << int(destination.Type());
    if (CPdfObjectIdentifier page; destination.GetPage(page))
        text << " object " << page.number;
    if (size_t index = 0; destination.GetPage(index))
        text << " index " << index;
    if (destination.GetName())
        text << " " << *destination.GetName();
    const std::pair<char, std::optional<double>> numbers[] = {
        {'l', destination.GetLeft()}, {'b', destination.GetBottom()}, {'r', destination.GetRight()},
        {'t', destination.GetTop()},  {'z', destination.GetZoom()},
    };
    for (const auto& [letter, number] : numbers) {
        if (number)
            text << " " << letter << *number;
    }
    return text.str();
}

TEST(Destination, ReadsEveryTypeAndWritesTheCommonOnes)
{
    const auto document = OpenDocument(CPdfBuilder().Build());
    const struct {
        std::string source, described, written;
    } cases[] = {
        {"[3 0 R /XYZ null null null]", "2 object 3", "[3 0 R /XYZ null null null]"},
        {"[3 0 R /XYZ 10 20 0]", "2 object 3 l10 t20", "[3 0 R /XYZ 10.0 20.0 null]"},
        {"[3 0 R /XYZ /x 20 1.5]", "2 object 3 t20 z1.5", "[3 0 R /XYZ null 20.0 1.5]"},
        {"[3 /Fit 9]", "3 index 3", "[3 /Fit]"},
        {"[0.0 /FitH 7]", "4 index 0 t7", "[0 /FitH 7.0]"},
        {"[3 /FitH]", "4 index 3", "[3 /FitH null]"},
        {"[3 0 R /FitV 7]", "5 object 3 l7", ""},
        {"[3 0 R /FitR 1 2 3 4]", "6 object 3 l1 b2 r3 t4", ""},
        {"[3 0 R /FitBH 7]", "8 object 3 t7", ""},
        {"/intro", "1 intro", "(intro)"},
    };
    for (const auto& [source, described, written] : cases) {
        CPdfDestination destination;
        ASSERT_OK(destination.LoadArray(*document, *ParseObject(source))) << source;
        EXPECT_EQ(Described(destination), described);
        CPdfObjectPtr object;
        ASSERT_EQ(destination.ToArray(object), written.empty() ? TPdfError::NotImplemented : TPdfError::None);
        if (object) {
            EXPECT_EQ(Formatted(object), Formatted(ParseObject(written)));
        }
    }
}

TEST(Destination, RefusesMalformedValues)
{
    CPdfBuilder pdf;
    const int loop = pdf.Reserve();
    pdf.Set(loop, Ref(loop));
    const auto document = OpenDocument(pdf.Build());
    const std::pair<std::string, TPdfError> cases[] = {
        {"[]", TPdfError::NotFound},
        {"[3 0 R /FitR 1 2 3]", TPdfError::NotFound},
        {"[3 0 R /Fitr]", TPdfError::InvalidArgument},
        {"[-1 /Fit]", TPdfError::Unexpected},
        {"7", TPdfError::InvalidArgument},
        {"99 0 R", TPdfError::Unexpected},
        {Ref(loop), TPdfError::Unexpected},
    };
    for (const auto& [source, error] : cases)
        EXPECT_EQ(CPdfDestination().LoadArray(*document, *ParseObject("[" + source + "]")->Array()->Find(0)), error)
            << source;
}

size_t PageOf(CPdfDocument& document, std::string_view name)
{
    CPdfDestination destination;
    REQUIRE_OK(destination.Load(document, name));
    CPdfObjectIdentifier id;
    size_t page = 0;
    EXPECT_TRUE(destination.GetPage(id));
    REQUIRE_OK(document.GetPageNumber(id, page));
    return page + 1;
}

TEST(Destination, ResolvesNamesAsOthersDo)
{
    CPdfBuilder pdf;
    std::string fit[3];
    for (std::string& array : fit)
        array = "[" + Ref(pdf.AddTextPage("page")) + " /Fit]";
    const int first = pdf.Add("<</Limits [(a) (b)] /Names [(a) " + fit[2] + " (b) <</D " + fit[1] + ">>]>>");
    const int second = pdf.Add("<</Limits [(c) (c)] /Names [(c) " + Ref(pdf.Add("<</D " + fit[0] + ">>")) + "]>>");
    const std::string names = "/Names <</Dests <</Kids [" + Ref(first) + " " + Ref(second) + "]>> >>";
    const int dictionary = pdf.Add("<</x " + fit[1] + " /y <</D " + Ref(pdf.Add(fit[2])) + ">> >>");
    const std::string dests = "/Dests " + Ref(dictionary);
    EXPECT_EQ(CPdfDestination().Load(*OpenDocument(pdf.Build()), "a"), TPdfError::Unexpected);

    const std::pair<std::string, int> cases[] = {
        {names, 3}, {dests, 2}, {names + dests, 5}, {"/Names <<>>" + dests, 2}};
    for (const auto& [entries, expectedCount] : cases) {
        CPdfBuilder variant = pdf;
        variant.AddCatalogEntries(entries);
        const auto document = OpenDocument(variant.Build());
        const CTempDir dir;
        std::istringstream lines(CommandOutput({"pdfinfo", "-dests", dir.Write("a.pdf", variant.Build())}));
        std::string line;
        int count = 0;
        for (std::getline(lines, line); std::getline(lines, line); ++count)
            EXPECT_EQ(PageOf(*document, line.substr(line.find('"') + 1, 1)), std::stoul(line)) << line;
        EXPECT_EQ(count, expectedCount);
        EXPECT_EQ(CPdfDestination().Load(*document, "absent"), TPdfError::NotFound);
    }

    pdf.AddCatalogEntries(dests);
    const auto document = OpenEditableDocument(pdf.Build());
    EXPECT_EQ(PageOf(*document, "x"), 2u);
    ASSERT_OK(document->SetObject({uint32_t(dictionary)}, *ParseObject("<</x " + fit[0] + ">>")));
    EXPECT_EQ(PageOf(*document, "x"), 1u);
    ASSERT_OK(document->Undo());
    EXPECT_EQ(PageOf(*document, "x"), 2u);
}

}  // namespace
