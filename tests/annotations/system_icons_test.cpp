/*
 * Checks the icons that annotations without an appearance of their own can be drawn with: which
 * names exist, what an unknown name gives, and how an icon takes the colour asked for. The tests
 * of the shipped set go through the shared test environment, while those of recolouring and errors
 * build small PDF files in memory and load an icon set from them. An icon comes back as a form
 * dictionary and its decoded content, which the tests compare as text or place on a page for
 * pdftoppm to draw.
 */
#include "annotations/system_icons.h"
#include "api/platform/application_environment.h"
#include "content/color/color_space.h"
#include "core/files/file_mem.h"
#include "support/check.h"
#include "support/command.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// Drives both the name test and the drawing test, so a name added here is checked for its own
// content and for its colour. As a map it is walked in the order of its keys, FileAttachment
// first.
const std::map<std::string, std::vector<std::string>> kStandardNames = {
    {"Text", {"Note", "Comment", "Key", "Help", "NewParagraph", "Paragraph", "Insert"}},
    {"FileAttachment", {"PushPin", "Graph", "Paperclip", "Tag"}},
    {"Sound", {"Speaker", "Mic"}},
    {"Stamp",
     {"Draft", "Approved", "Experimental", "NotApproved", "AsIs", "Expired", "NotForPublicRelease", "Confidential",
      "Final", "Sold", "Departmental", "ForComment", "TopSecret", "ForPublicRelease"}},
};

CPdfColorSpacePtr Rgb(double red, double green, double blue)
{
    CPdfColorSpacePtr space;
    REQUIRE_OK(CPdfColorSpace::Create(nullptr, "DeviceRGB", space));
    REQUIRE_OK(space->SetComponentF(0, red));
    REQUIRE_OK(space->SetComponentF(1, green));
    REQUIRE_OK(space->SetComponentF(2, blue));
    return space;
}

struct TIcon {
    CPdfDictionaryPtr header;
    std::string content;
};

TIcon Load(std::string_view kind, std::string_view name, const CPdfColorSpace& color)
{
    TIcon icon;
    CPdfAsciiStringBuffer content;
    REQUIRE_OK(TestEnvironment().LoadSystemXObject(kind, name, color, icon.header, content));
    icon.content = content.View();
    return icon;
}

bool HoldsReference(const CPdfObject& object)
{
    // This test comes before the descent, so the search stays among direct values and does not
    // follow a reference, which could lead round in a circle.
    if (object.IsReference())
        return true;
    if (const CPdfDictionary* dictionary = object.Dictionary()) {
        for (const auto& [key, value] : *dictionary) {
            if (value && HoldsReference(*value))
                return true;
        }
    }
    if (const CPdfArray* array = object.Array()) {
        for (const CPdfObjectPtr& element : *array) {
            if (element && HoldsReference(*element))
                return true;
        }
    }
    return false;
}

std::string IconsPath()
{
    return CPdfEnvironment::DefaultResourceDir() + "icons.pdf";
}

/// An icon set of its own, from a file held in memory.
CPdfSystemIcons IconsFrom(const std::string& pdf)
{
    CPdfFilePtr file;
    REQUIRE_OK(CPdfFileMem::Create({reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size()}, file));
    CPdfSystemIcons icons;
    REQUIRE_OK(icons.Init(*file));
    return icons;
}

}  // namespace

TEST(SystemIcons, ShippedFileIsSound)
{
    EXPECT_EQ(QpdfComplaints(IconsPath()), "");
}

TEST(SystemIcons, EveryStandardNameHasItsOwnIcon)
{
    const CPdfColorSpacePtr black = Rgb(0, 0, 0);
    for (const auto& [kind, names] : kStandardNames) {
        CPdfStringArray<char> listed;
        ASSERT_OK(TestEnvironment().GetSystemXObjectNames(kind, listed));
        std::vector<std::string> found(listed.begin(), listed.end());
        // A set drops equal contents, so its size matches the number of names only if no two icons
        // of a kind are the same. For Text that means 7 different contents.
        std::set<std::string> contents;
        for (const std::string& name : names) {
            EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << kind << "-" << name;
            const TIcon icon = Load(kind, name, *black);
            contents.insert(icon.content);

            // The dictionary is copied into other documents as it stands: direct values only, and no Matrix.
            const CPdfDictionary& header = *icon.header;
            EXPECT_FALSE(HoldsReference(header)) << name;
            EXPECT_EQ(header.GetValueOr("Type", CPdfName()), "XObject");
            EXPECT_EQ(header.GetValueOr("Subtype", CPdfName()), "Form");
            EXPECT_FALSE(header.Find("Matrix") || header.Find("DecodeParms") || header.Find("Filter")) << name;
            const CPdfArray* box = nullptr;
            ASSERT_OK(header.GetValueEx("BBox", box));
            ASSERT_EQ(box->Size(), 4u);
            // The fallback of -1 makes a corner that is missing or not a number fail here; a
            // fallback of 0 would let it pass. The sizes below use 0 for the same reason, as they
            // must be greater than 0.
            EXPECT_EQ(box->GetValueOr(0, -1.0), 0);
            EXPECT_EQ(box->GetValueOr(1, -1.0), 0);
            EXPECT_GT(box->GetValueOr(2, 0.0), 0);
            EXPECT_GT(box->GetValueOr(3, 0.0), 0);
        }
        EXPECT_EQ(contents.size(), names.size()) << kind;  // None is another's fallback.
    }
    // A kind that is not in the table still loads an icon, and its dictionary has to be free of
    // references too.
    const TIcon missing = Load("Square", "Whatever", *black);
    EXPECT_FALSE(HoldsReference(*missing.header));
}

TEST(SystemIcons, UnknownNamesFallBack)
{
    const CPdfColorSpacePtr black = Rgb(0, 0, 0);
    EXPECT_EQ(Load("Text", "NoSuchIcon", *black).content, Load("Text", "Note", *black).content);
    EXPECT_EQ(Load("Stamp", "NoSuchIcon", *black).content, Load("Stamp", "Draft", *black).content);
    // For kinds without icons neither the kind nor the name matters, not even an empty name: both
    // get the same general icon, which the next line tells apart from the Note of Text.
    EXPECT_EQ(Load("Square", "Note", *black).content, Load("Ink", "", *black).content);
    EXPECT_NE(Load("Square", "Note", *black).content, Load("Text", "Note", *black).content);
}

// Every icon drawn in blue by an unrelated renderer: each shows blue, and none keeps a colour of its own.
TEST(SystemIcons, BlueIconsShowBlueInPdftoppm)
{
    const CPdfColorSpacePtr blue = Rgb(0, 0, 1);
    CPdfBuilder builder;
    std::string resources = "/XObject <<";
    std::string content;
    std::vector<std::tuple<std::string, int, int, int, int>> boxes;  // Name and pixel box, top row first.
    // Icons are stacked downwards from 10 units below the top of a page 1400 high. With a height
    // of 20, the first gets y = 1390 - 30 = 1360, and its box starts at pixel row 1400 - 1360 - 20
    // = 20. The boxes are used as pixels unchanged, so the drawing must have one pixel to a unit.
    double y = 1390;
    for (const auto& [kind, names] : kStandardNames) {
        for (const std::string& name : names) {
            const TIcon icon = Load(kind, name, *blue);
            CPdfAsciiStringBuffer header;
            ASSERT_OK(icon.header->Format(header));
            std::string entries(header.View());
            // AddStream is given bare entries, so the two characters of "<<" and of ">>" are cut
            // off.
            entries = entries.substr(2, entries.size() - 4);  // The entries between the brackets.
            const int id = builder.AddStream(entries, icon.content);
            const std::string key = kind + "-" + name;
            resources += " /" + key + " " + Ref(id);
            const int width = int(icon.header->Find("BBox")->Array()->GetValueOr(2, 0.0));
            const int height = int(icon.header->Find("BBox")->Array()->GetValueOr(3, 0.0));
            y -= height + 10;
            content += "q 1 0 0 1 10 " + std::to_string(int(y)) + " cm /" + key + " Do Q\n";
            boxes.emplace_back(key, 10, 1400 - int(y) - height, width, height);
        }
    }
    builder.AddPage(content, resources + " >>", "/MediaBox [0 0 600 1400]");
    const CPicture picture = DrawWithPdftoppm(builder.Build());
    for (const auto& [key, left, top, width, height] : boxes) {
        int blueCount = 0;
        int otherColors = 0;
        for (int row = top; row < top + height; ++row) {
            for (int column = left; column < left + width; ++column) {
                const uint32_t pixel = picture.At(column, row);
                const int red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blueValue = pixel & 0xFF;
                // Blends of blue with gray have red equal to green and no less blue; the icons' own colours do not.
                blueCount += blueValue > 200 && red < 60 && green < 60;
                // A light blend such as (128, 128, 255) passes. Pure red fails on the first test,
                // with a difference of 255, and (100, 100, 80) on the second, as 80 + 16 is less
                // than 100.
                otherColors += std::abs(red - green) > 16 || blueValue + 16 < red;
            }
        }
        EXPECT_GT(blueCount, 20) << key;
        EXPECT_EQ(otherColors, 0) << key;
    }
}

TEST(SystemIcons, RecolorsOnlyColouredRgbOperators)
{
    CPdfBuilder builder;
    // Stored compressed, so that Get has to decode the content before it can recolour it, and has
    // to take Filter out of the dictionary it returns.
    const int icon = builder.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode",
                                       Deflated("1 0 0 rg 0 0 0 RG 0.5 g 0 0 0.5 RG 0.2 0.2 0.2 0 k"));
    const int other = builder.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "0 g");
    // Only names with the prefix "Stamp-" belong to the kind Stamp: neither Text-Note nor the
    // plain Stamp may turn up in the list below.
    builder.AddPage("", "/XObject << /Stamp-One " + Ref(icon) + " /Stamp-Two " + Ref(other) + " /Text-Note " +
                            Ref(other) + " /Stamp " + Ref(other) + " >>");
    const CPdfSystemIcons icons = IconsFrom(builder.Build());

    CPdfDictionaryPtr header;
    CPdfAsciiStringBuffer content;
    ASSERT_OK(icons.Get("Stamp", "One", *Rgb(0, 0, 1), header, content));
    // Red becomes the colour asked for, and so does the half-dark blue, which does not keep its
    // darkness. Black in RGB, the gray operator and the CMYK operator stay as they were.
    EXPECT_EQ(content.View(), "0 0 1 rg\n0 0 0 RG\n0.5 g\n0 0 1 RG\n0.2 0.2 0.2 0 k\n");
    EXPECT_FALSE(header->Find("Filter"));

    // Neither the name nor the default is there, and there is no MissingIcon.
    EXPECT_EQ(icons.Get("Stamp", "Three", *Rgb(0, 0, 1), header, content), TPdfError::NotFound);

    CPdfStringArray<char> names;
    // GetNames adds to the array it is given, so what was in it stays in front.
    ASSERT_OK(names.Add("kept"));
    ASSERT_OK(icons.GetNames("Stamp", names));
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), (std::vector<std::string>{"kept", "One", "Two"}));
}

TEST(SystemIcons, RefusesWhatItCannotServe)
{
    CPdfSystemIcons empty;
    CPdfDictionaryPtr header;
    CPdfAsciiStringBuffer content;
    CPdfStringArray<char> names;
    // A set that was not initialised answers Unexpected, unlike the one below, which was loaded
    // from a valid file without icons and answers NotFound.
    EXPECT_EQ(empty.Get("Text", "Note", *Rgb(0, 0, 0), header, content), TPdfError::Unexpected);
    EXPECT_EQ(empty.GetNames("Text", names), TPdfError::Unexpected);

    CPdfBuilder withoutXObjects;
    withoutXObjects.AddPage("");
    CPdfSystemIcons icons = IconsFrom(withoutXObjects.Build());
    EXPECT_EQ(icons.Get("Text", "Note", *Rgb(0, 0, 0), header, content), TPdfError::NotFound);
    CPdfFilePtr file;
    ASSERT_OK(CPdfFileMem::Create({}, file));
    // An empty file is refused even by a set that has already been loaded once.
    EXPECT_EQ(icons.Init(*file), TPdfError::Unexpected);
}
