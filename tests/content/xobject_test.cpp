/*
 * Draws forms, images and soft masks from generated files and checks that faulty or endless ones
 * leave the rest of the page intact, and then checks what the document's cache keeps. Many pages
 * end with a blue square or bar, whose exact pixel count shows that state, clip and hidden
 * sections did not leak past the object under test. The cache tests draw a page several times or
 * fill a small cache by hand. In those, order matters, because looking an entry up also counts as
 * using it.
 */
#include "content/xobject/xobject_cache.h"
#include "content_runner.h"
#include "support/filter_harness.h"

#include <cmath>
#include <future>

using enum TPdfError;

namespace {

// Fills the top right corner of the page. The leading space lets it follow other content directly.
constexpr std::string_view kMarker = " 0 0 1 rg 90 90 10 10 re f";

// The caller's entries follow the defaults, so a repeated key such as /Width 4 replaces the one
// before it. The closing > ends the hexadecimal data.
std::string AddImage(CPdfBuilder& builder, const std::string& entries, std::string_view hexSamples)
{
    return Ref(
        builder.AddStream("/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /Filter /ASCIIHexDecode " + entries,
                          std::string(hexSamples) + ">"));
}

// The number is read from the front of the reference, so "12 0 R" looks up object 12 of generation
// 0. The lookup itself counts as a use of the entry.
CPdfXObjectDataHandlerPtr FindCached(CPdfDocument& document, const std::string& reference)
{
    CPdfAutoReleasePtr<CPdfXObjectCache> cache;
    REQUIRE_OK(document.GetXObjectCache(cache));
    return cache->Find({uint32_t(std::stoi(reference)), 0});
}

// Stands in for decoded data of a chosen size. The cache needs nothing but that size from it, so
// appending data is an error.
class CSizedHandler final : public CPdfXObjectDataHandler {
public:
    explicit CSizedHandler(size_t size) : m_size(size) {}
    TPdfError AppendData(TPdfBytes, bool) override { return Unexpected; }
    size_t CachedDataLen() const override { return m_size; }

private:
    size_t m_size;
};

}  // namespace

TEST(Form, LeavesThePageAsItFoundItHoweverItEnds)
{
    const std::string start = "1 0 0 rg 0 0 10 10 re f ";
    const std::string moved = "/Matrix [1 0 0 1 20 20] /BBox [0 0 30 30] ";
    const struct {
        std::string content, entries;
        // The forms end with open saves, surplus restores, an unfinished clip, an unknown operator
        // or a hidden section that is not closed, and what they painted before still counts. A
        // group whose colour space cannot be read is drawn all the same. The rows with 0 are not
        // drawn: a Group that is no dictionary, too few numbers in Matrix or BBox, or another
        // subtype.
        int red = 100;
    } cases[] = {
        {start + "q q 2 0 0 2 0 0 cm", moved},
        {"Q Q " + start, moved},
        {start + "q 0 0 5 5 re W oops", moved},
        {start + "/OC /Off BDC", moved},
        {start + "q oops", moved + "/Group << >>"},
        {"1 0 0 rg q 0 1 0 sc Q 0 0 10 10 re f", moved + "/Group << >>"},
        {start, moved + "/Group << /S /Transparency /CS 99 0 R >>"},
        {start, moved + "/Group << /S /Transparency /CS /Unknown >>"},
        {start, moved + "/Group 1", 0},
        {start, "/Matrix [2 0 0 2 0]", 0},
        {start, "/Matrix [2 0 0 2 0 0] /BBox [0 0 1]", 0},
        {start, "/Subtype /PS", 0},
    };
    for (const auto& [content, entries, red] : cases) {
        CPdfBuilder builder;
        const int off = builder.Add("<< /Type /OCG >>");
        // The form is drawn twice. If its matrix leaked, the second square would land elsewhere
        // and the count of white pixels would drop.
        builder.AddPage("/F Do /F Do" + std::string(kMarker), "/XObject << /F " + AddForm(builder, content, entries) +
                                                                  " >> /Properties << /Off " + Ref(off) + " >>");
        const CPicture picture = Render(builder.Build(), {.hiddenGroups = {off}});
        // The matrix moves the square to 20 to 30 from the bottom, which is row 70 to 80 counted
        // from the top.
        EXPECT_EQ(picture.Cropped(20, 70, 10, 10).Count(kRed), red) << content << entries;
        EXPECT_EQ(picture.Cropped(90, 0, 10, 10).Count(kBlue), 100) << content << entries;
        EXPECT_EQ(picture.Count(kWhite), 9900 - red) << content << entries;
    }
}

TEST(Form, LeavesAClipThatItDidNotFinishToThePagesNextPaint)
{
    // The form's own path is dropped, so the blue square that the page fills next is what clips the red. A form
    // that is clipped away still leaves its clip pending, and the page's Q does not end it.
    const std::string paint = " 0 0 1 rg 20 20 40 40 re f 1 0 0 rg 0 0 100 100 re f";
    // This path lies outside the blue square. If it were kept for the clip, red would also show at
    // 70 and fail the white count.
    const std::string clip = "70 70 10 10 re ";
    const struct {
        std::string content, entries, use = "/F Do";
    } cases[] = {
        {clip + "W", "/BBox [0 0 100 100]"},
        {clip + "W*", "/BBox [0 0 100 100]"},
        {"q " + clip + "W Q", "/BBox [0 0 100 100]"},
        {clip + "W", "/BBox [0 0 100 100] /Group << /S /Transparency >>"},
        {"q Q W", "/BBox [0 0 100 100]"},
        {"q Q W", "/BBox [0 0 0 0]", "q /F Do Q"},
        {clip + "W", "/BBox [0 0 0 0] /Group << /S /Transparency >>", "q /F Do Q"},
    };
    for (const auto& [content, entries, use] : cases) {
        CPdfBuilder builder;
        const std::string form = Ref(builder.AddStream("/Subtype /Form " + entries, content));
        builder.AddPage(use + paint, "/XObject << /F " + form + " >>");
        const std::string pdf = builder.Build();
        const CPicture picture = Render(pdf);
        // The red fill is as large as the page but is clipped to 40 by 40 pixels, where it covers
        // the blue: 1600 red pixels and 8400 white ones.
        EXPECT_EQ(picture.Cropped(20, 40, 40, 40).Count(kRed), 1600) << content << entries;
        EXPECT_EQ(picture.Count(kWhite), 8400) << content << entries;
        EXPECT_EQ(MaxDifferenceOffEdges(picture, DrawWithPdftoppm(pdf)), 0) << content << entries;
    }
}

TEST(Form, ObjectsThatDrawThemselvesAreSkippedAndThePageGoesOn)
{
    // Object 3 is the one under test, and every kind of resource names it.
    const std::string resources = "/XObject << /X 3 0 R /Image 4 0 R >> /Pattern << /X 3 0 R >> "
                                  "/ExtGState << /X << /SMask << /S /Alpha /G 3 0 R >> >> >>";
    const std::string form = "/Subtype /Form /BBox [0 0 100 100] ";
    // The object reaches itself as a form, as a group, through the soft mask of a graphics state,
    // through the soft mask of an image and as its own tiling pattern.
    const struct {
        std::string entries, use;
    } cases[] = {
        {form, "/X Do"},
        {form + "/Group << >>", "/X Do"},
        {form + "/Group << >>", "/X gs"},
        {form, "q 5 0 0 5 0 0 cm /Image Do Q"},
        {"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] /XStep 100 /YStep 100",
         "/Pattern cs /X scn 0 0 100 100 re f"},
    };
    for (const auto& [entries, use] : cases) {
        CPdfBuilder builder;
        // This stream has to be added first and the image second, because the resources name them
        // as objects 3 and 4.
        builder.AddStream(entries + " /Resources << " + resources + " >>", use + " 1 0 0 rg 0 0 20 20 re f");
        AddImage(builder, "/ColorSpace /DeviceGray /SMask 3 0 R", "0000");
        builder.AddPage("q " + use + " Q" + std::string(kMarker), resources);
        EXPECT_EQ(Render(builder.Build()).Count(kBlue), 100) << use;
    }
}

TEST(Form, FormsThatEachDrawTheNextTwiceEndAndThePageGoesOn)
{
    CPdfBuilder builder;
    std::string resources = "/XObject << /F " + AddForm(builder, "0 0 1 1 re f", "") + " >>";
    // Unfolded, 60 levels would draw the innermost form 2^60 times. The nesting stays below the
    // limit of 64 that the next test finds, so something other than depth has to end the work.
    for (int level = 0; level < 60; ++level)
        resources = "/XObject << /F " + AddForm(builder, "/F Do /F Do", "/Resources << " + resources + " >>") + " >>";
    builder.AddPage("/F Do" + std::string(kMarker), resources);
    const CPicture picture = Render(builder.Build());
    // The repeated drawings fall on one pixel, so a count of 1 shows that the innermost form was
    // reached.
    EXPECT_EQ(picture.Count(kBlack), 1);
    EXPECT_EQ(picture.Count(kBlue), 100);
}

TEST(Form, NestsSixtyFourDeep)
{
    CPdfBuilder builder;
    std::string resources;
    for (int level = 0; level < 80; ++level) {
        // Each form paints one pixel and moves the next form one to the right, so the number of
        // black pixels is the depth that was reached: 64 of the 80.
        const std::string form =
            AddForm(builder, "0 0 1 1 re f 1 0 0 1 1 0 cm /F Do", "/Resources << " + resources + " >>");
        resources = "/XObject << /F " + form + " >>";
    }
    builder.AddPage("/F Do", resources);
    EXPECT_EQ(Render(builder.Build()).Count(kBlack), 64);
}

TEST(SoftMask, AGroupOutsideTheClipLeavesOnlyItsBackdrop)
{
    // The box of the group lies off the page, so the mask consists of its backdrop alone. By
    // default that is black and lets nothing through; /BC [1] makes it white and the fill covers
    // the page.
    for (const auto& [backdrop, color] : {std::pair("", kWhite), std::pair("/BC [1]", kBlack)}) {
        CPdfBuilder builder;
        const std::string group = AddForm(builder, "", "/BBox [200 200 300 300] /Group << /CS /DeviceGray >>");
        builder.AddPage("/G gs 0 0 100 100 re f",
                        "/ExtGState << /G << /SMask << /S /Luminosity /G " + group + backdrop + " >> >> >>");
        EXPECT_EQ(Render(builder.Build()).Count(color), 10000) << backdrop;
    }
}

TEST(Image, ItsDictionaryDecidesHowSamplesAreDecodedAndMasked)
{
    CPdfBuilder builder;
    const std::string gray = "/ColorSpace /DeviceGray ";
    const std::string soft = AddImage(builder, gray, "00FF");
    // The byte 40 begins with the bits 0 and 1, so the left half is painted and the right half
    // masked out.
    const std::string stencil = AddImage(builder, "/ImageMask true", "40");
    const uint32_t dark = 0xFF101010, light = 0xFFF0F0F0;
    // Two samples, 10 and F0 in hexadecimal, fill the left and right halves. Decode [1 0] turns 10
    // into EF. Read as RGB, the data lack four bytes, which count as zero. The colour key [10 20]
    // hides the decimal value 16, and a soft mask takes precedence over a key. As a stencil four
    // wide, the bits are 0001, so only the last quarter stays blank.
    const struct {
        std::string entries;
        uint32_t left, right;
    } cases[] = {
        {gray + "/Width 2.0", dark, light},
        {"/ColorSpace /Named /Decode [1 0]", 0xFFEFEFEF, 0xFF0F0F0F},
        {gray + "/Decode " + Ref(builder.Add("[1 0]")), dark, light},
        {"/ColorSpace /DeviceRGB", 0xFF10F000, kBlack},
        {gray + "/Mask [10 20]", kWhite, light},
        {gray + "/Mask " + stencil, dark, kWhite},
        {gray + "/Mask [240 240] /SMask " + soft, kWhite, light},
        {gray + "/SMask " + AddImage(builder, "", "0000"), dark, light},
        {"/ImageMask true /Width 4", kRed, kWhite},
        {"/ImageMask true /Width 4 /Decode [1 0]", kWhite, kRed},
        {gray + "/SMask 999 0 R", kWhite, kWhite},
        {gray + "/Width 1.5", kWhite, kWhite},
        {gray + "/Decode [0 1 0]", kWhite, kWhite},
        {gray + "/Mask [10]", kWhite, kWhite},
        {gray + "/Width 40000 /Height 40000", kWhite, kWhite},
        {gray + "/Width 2147483647 /Height 2147483647 /BitsPerComponent 16", kWhite, kWhite},
        {"", kWhite, kWhite},
    };
    for (const auto& [entries, left, right] : cases) {
        // Each case adds to its own copy, so the references to the shared masks keep their
        // numbers.
        CPdfBuilder page = builder;
        // The image is drawn twice, the second time one unit or 40 points higher, and both are
        // checked. The blue bar begins at 80 and is cut off at the top of the page after 20
        // points.
        page.AddPage("1 0 0 rg 80 0 0 40 0 0 cm /I Do 1 0 0 1 0 1 cm /I Do 0 0 1 rg 0 1 1 1 re f",
                     "/ColorSpace << /Named /DeviceGray >> /XObject << /I " + AddImage(page, entries, "10F0") + " >>");
        const CPicture picture = Render(page.Build());
        for (const int y : {20, 60}) {
            EXPECT_EQ(ColorAt(picture, 10, y), left) << entries;
            EXPECT_EQ(ColorAt(picture, 70, y), right) << entries;
        }
        EXPECT_EQ(picture.Count(kBlue), 80 * 20) << entries;
    }
}

TEST(Image, WhoseDataRunPastItsRowsIsDrawnFromItsRows)
{
    // The data after the rows is never decoded, so the page goes on at once after the image; the end of the stream is
    // found all the same.
    const std::string samples = "\x10\xF0" + std::string(1 << 20, '\x80');
    const std::string once = Deflated(samples);
    const struct {
        std::string filter;
        std::string data;
    } cases[] = {
        {"", samples},
        {"/Filter /FlateDecode", once},
        {"/Filter [/FlateDecode /FlateDecode]", Deflated(once)},
    };
    for (const auto& [filter, data] : cases) {
        CPdfBuilder pdf;
        const int image = pdf.AddStream(
            "/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 " + filter, data);
        pdf.AddPage("q 80 0 0 40 0 0 cm /I Do Q q 80 0 0 40 0 40 cm /I Do Q 0 0 1 rg 0 80 80 20 re f",
                    "/XObject << /I " + Ref(image) + " >>");
        const CPicture picture = Render(pdf.Build());
        for (const int y : {20, 60}) {
            EXPECT_EQ(ColorAt(picture, 10, y), 0xFF101010) << filter;
            EXPECT_EQ(ColorAt(picture, 70, y), 0xFFF0F0F0) << filter;
        }
        EXPECT_EQ(picture.Count(kBlue), 80 * 20) << filter;
    }
}

TEST(OptionalContent, HidesSectionsCachedImagesInlineImagesAndWhatGroupsAndPatternsHold)
{
    CPdfBuilder builder;
    const int layer = builder.Add("<< /Type /OCG >>");
    const std::string properties = "/Properties << /L " + Ref(layer) + " >>";
    const std::string inner = AddForm(builder, "/OC /L BDC 30 0 10 10 re f EMC");
    const std::string pattern = Ref(
        builder.AddStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 /Resources << " +
                              properties + " >>",
                          "/OC /L BDC 0 0 5 5 re f EMC"));
    // The inner EMC closes only the Span section, so the layer has to stay hidden until its own
    // EMC. The clip set inside the layer cuts the marker at x 95, and it must apply even while the
    // layer is hidden.
    builder.AddPage("/OC /L BDC /Span BMC EMC 0 0 10 10 re f 0 0 95 100 re W n "
                    "q 10 0 0 10 10 0 cm BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 00> EI Q EMC "
                    "q 10 0 0 10 20 0 cm /Image Do Q /Group Do /Form Do /Pattern cs /P scn 50 0 10 10 re f" +
                        std::string(kMarker),
                    properties + " /Pattern << /P " + pattern + " >> /XObject << /Inner " + inner + " /Image " +
                        AddImage(builder, "/ColorSpace /DeviceGray /OC " + Ref(layer), "0000") + " /Group " +
                        AddForm(builder, "/Inner Do", "/Group << >>") + " /Form " +
                        AddForm(builder, "40 0 10 10 re f", "/OC " + Ref(layer)) + " >>");
    // The document pointer is released at the end of this line, so from here on the page has to
    // keep what it needs by itself.
    const auto page = LoadPage(*OpenDocument(builder.Build()));

    const CPicture shown = RenderPage(*page);
    // Six squares of 100 pixels: path, inline image, image, group, form and pattern.
    EXPECT_EQ(shown.Count(kBlack), 600);
    // The image may be cached from the first drawing, and the layer has to be honoured even so.
    // The third drawing shows that hiding left nothing behind.
    const CPicture hidden = RenderPage(*page, {.hiddenGroups = {layer}});
    EXPECT_EQ(hidden.Count(kWhite), 9950);
    // Half of the marker remains, 5 by 10 pixels, because the clip from the hidden section still
    // holds.
    EXPECT_EQ(hidden.Count(kBlue), 50);
    EXPECT_EQ(RenderPage(*page), shown);
}

TEST(XObjectCache, KeepsWhatWasDrawnAndServesSeveralThreads)
{
    CPdfBuilder builder;
    const std::string mask = AddImage(builder, "/ColorSpace /Named", "80FF");
    const std::string image = AddImage(builder, "/ColorSpace /Named /SMask " + mask, "10F0");
    const std::string unseen = AddImage(builder, "/ColorSpace /DeviceGray", "10F0");
    const std::string form = AddForm(builder, "50 0 0 50 0 0 cm /I Do", "/Group << >>");
    // The second form is moved by 50 in both directions. The last image ends up at x -40, off the
    // page, so it must be skipped and leave no entry in the cache.
    builder.AddPage("/F Do 1 0 0 1 50 50 cm /F Do 1 0 0 1 -90 0 cm /Unseen Do",
                    "/ColorSpace << /Named /DeviceGray >> /XObject << /I " + image + " /F " + form + " /Unseen " +
                        unseen + " >>");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    const auto page = LoadPage(*document);

    // Declared after the page, so on an early exit the futures, whose destructors wait for their
    // threads, are destroyed while the page still exists.
    std::vector<std::future<CPicture>> others;
    for (int i = 0; i < 4; ++i)
        others.push_back(std::async(std::launch::async, [&] { return RenderPage(*page); }));
    const CPicture first = RenderPage(*page);
    // Both uses of the form must look alike, bottom left and top right.
    EXPECT_EQ(first.Cropped(0, 50, 50, 50), first.Cropped(50, 0, 50, 50));
    EXPECT_EQ(ColorAt(first, 40, 10), 0xFFF0F0F0);
    for (auto& other : others)
        EXPECT_EQ(other.get(), first);

    EXPECT_FALSE(FindCached(*document, unseen));
    for (const std::string& object : {mask, image, form}) {
        const CPdfXObjectDataHandlerPtr kept = FindCached(*document, object);
        ASSERT_TRUE(kept);
        EXPECT_EQ(RenderPage(*page), first);
        // The same handler after another drawing means that the entry was reused and not replaced
        // by a new one.
        EXPECT_EQ(FindCached(*document, object), kept);
    }
}

TEST(XObjectCache, KeepsAFormFromItsSecondUse)
{
    CPdfBuilder builder;
    const std::string form = AddForm(builder, "0 0 1 rg 10 10 30 30 re f");
    builder.AddPage("/F Do", "/XObject << /F " + form + " >>");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    const auto page = LoadPage(*document);

    const CPicture first = RenderPage(*page);
    EXPECT_EQ(first.Count(kBlue), 900);
    // A form drawn once is not worth its memory yet. Here the second drawing of the page is its
    // second use and stores it.
    EXPECT_FALSE(FindCached(*document, form));
    EXPECT_EQ(RenderPage(*page), first);
    const CPdfXObjectDataHandlerPtr kept = FindCached(*document, form);
    ASSERT_TRUE(kept);
    EXPECT_EQ(RenderPage(*page), first);
    EXPECT_EQ(FindCached(*document, form), kept);
}

TEST(XObjectCache, DropsWhatWasUsedLongestAgo)
{
    const auto cache = PdfMake<CPdfXObjectCache>(100);
    const auto add = [&](uint32_t number, size_t size) {
        EXPECT_OK(cache->Add({number}, *PdfMake<CSizedHandler>(size)));
    };
    add(1, 40);
    // 40 + 90 exceeds the 100 bytes, so entry 1 has to go.
    add(2, 90);
    EXPECT_FALSE(cache->Find({1}));
    // Replaces the 90 bytes of entry 2. If the old size were still counted, entry 3 would not fit
    // beside it.
    add(2, 40);
    add(3, 40);
    // This lookup makes 2 more recent than 3, so adding 4 pushes out 3 although 2 was added
    // earlier.
    EXPECT_TRUE(cache->Find({2}));
    add(4, 40);
    // Larger than the whole cache: it is not stored, the call still succeeds, and the other
    // entries stay.
    add(5, 101);
    EXPECT_TRUE(cache->Find({2}) && cache->Find({4}));
    EXPECT_FALSE(cache->Find({3}) || cache->Find({5}));
}

TEST(XObjectCache, WhatWasUsedOnceGivesWayToNewImages)
{
    // What was used once may hold 100 bytes of these.
    const auto cache = PdfMake<CPdfXObjectCache>(25600);
    // Follows the order of a real load: room is made before the data exist, and the finished data
    // are added afterwards.
    const auto load = [&](uint32_t number, size_t size) {
        cache->MakeRoom({number}, size);
        EXPECT_OK(cache->Add({number}, *PdfMake<CSizedHandler>(size)));
    };
    load(1, 40);
    load(2, 40);
    // The lookup is the second use of 1 and takes it out of the share that gives way. Loading 3
    // then displaces only 2, and 3 is kept although it is larger than the share.
    EXPECT_TRUE(cache->Find({1}));
    load(3, 300);
    EXPECT_FALSE(cache->Find({2}));

    // A second load displaces nothing, and lasts.
    load(2, 40);
    // Besides checking, this lookup protects 3 from the loads of 4 and 5. Of those two, used once
    // each, the later displaces the earlier.
    EXPECT_TRUE(cache->Find({3}));
    load(4, 300);
    load(5, 300);
    EXPECT_TRUE(cache->Find({1}) && cache->Find({2}) && cache->Find({3}) && cache->Find({5}));
    EXPECT_FALSE(cache->Find({4}));
}

TEST(XObjectCache, AMaskGivesWayToTheSamplesOfItsImage)
{
    CPdfAutoReleasePtr<CPdfXObjectCache> cache;
    REQUIRE_OK(OpenDocument(CPdfBuilder().Build())->GetXObjectCache(cache));
    // Each of the two fills the share of images used once, which is a 256th of the budget.
    const size_t side = size_t(std::sqrt(double(cache->Budget() / 256)));
    const std::string entries = "/Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
                                " /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode ";
    CPdfBuilder builder;
    const std::string mask = Ref(builder.AddStream(entries, Deflated(std::string(side * side, '\xFF'))));
    const std::string image = Ref(builder.AddStream(entries + "/SMask " + mask, Deflated(std::string(side * side, 0))));
    // Turned a quarter, they are decoded whole, and not drawn as their rows arrive.
    builder.AddPage("0 100 100 0 0 0 cm /I Do", "/XObject << /I " + image + " >>");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());

    EXPECT_EQ(RenderPage(*LoadPage(*document)).Count(kBlack), 100 * 100);
    EXPECT_TRUE(FindCached(*document, image));
    // The mask is loaded for the image and both were used once, so one has to give way. The image
    // already includes the effect of its mask in later drawings and is the one to keep.
    EXPECT_FALSE(FindCached(*document, mask));
}

TEST(XObjectCache, ALargeImageIsDrawnAsItArrivesAndKeptFromItsSecondLoad)
{
    constexpr int kSide = 1200;
    constexpr int kMaskSide = 2100;
    const auto entries = [](int side, std::string_view others) {
        return "/Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
               " /BitsPerComponent 8 /Filter /FlateDecode " + std::string(others);
    };
    CPdfBuilder builder;
    const std::string mask = Ref(builder.AddStream(entries(kMaskSide, "/ColorSpace /DeviceGray"),
                                                   Deflated(RandomBytes(kMaskSide * kMaskSide, 2), 1)));
    const std::string image = Ref(builder.AddStream(entries(kSide, "/ColorSpace /DeviceRGB /SMask " + mask),
                                                    Deflated(RandomBytes(3 * kSide * kSide), 1)));
    // The image is turned by about 30 degrees and cut by a clip 50 points high, so rows arriving
    // one after another cross the page at a slant.
    builder.AddPage("q 0 40 100 50 re W n 52 30 -30 52 50 10 cm /I Do Q", "/XObject << /I " + image + " >>");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    const auto page = LoadPage(*document);

    const CPicture first = RenderPage(*page, {.scale = 2});
    // The first drawing stores neither the image nor its mask. The second must give the same
    // pixels by the other route, and only then are both found.
    EXPECT_FALSE(FindCached(*document, image) || FindCached(*document, mask));
    EXPECT_EQ(RenderPage(*page, {.scale = 2}), first);
    EXPECT_TRUE(FindCached(*document, image) && FindCached(*document, mask));
    // At scale 2 the clip leaves 200 by 100 pixels outside, which must stay white along with some
    // corners within it. The upper bound makes sure that more than 5000 pixels were painted.
    EXPECT_GT(first.Count(CPicture::kWhite), 200 * 100);
    EXPECT_LT(first.Count(CPicture::kWhite), 200 * 200 - 5000);
}
