/*
 * Checks the drawing context itself: its size limits, the stack of saved states, cancellation, and
 * what it tells a text loader about boxes and characters. CReporter acts as that loader and writes
 * each call into a log, which the tests compare as a string; CTestFont has fixed advances, so
 * positions can be worked out by hand. Several tests use one context twice, since leftovers of a
 * failed or cancelled call would show only in the next one.
 */
#include "fonts/font.h"
#include "raster/canvas.h"
#include "raster/text_loader.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <sstream>

namespace {

/// Writes down what it is told.
class CReporter final : public IPdfTextLoader, public IPdfGraphicsCollector {
public:
    TPdfError AddBox(const CPdfRect& box) override { return Note("box", box.left, box.bottom, box.right, box.top); }
    TPdfError PushImageSize(int32_t width, int32_t height) override { return Note("image", width, height); }
    void PopImageSize() override { PdfIgnore(Note("pop")); }
    TPdfError AddChar(char16_t unit, uint16_t code, double advance) override
    {
        return Note("char", int(unit), code, advance);
    }
    IPdfGraphicsCollector* GraphicsCollector() override { return this; }

    TPdfError BeginTextShow(const CPdfMatrix& matrix, const CPdfGraphicsState&, double ascent, double descent,
                            uint32_t ordinal) override
    {
        return Note("show", matrix.e, matrix.f, ascent, descent, ordinal);
    }

    std::string Take() { return std::exchange(m_log, {}).str(); }

    TPdfError answer = TPdfError::None;

private:
    // Each value passes through a stream of its own, giving entries such as "image 640 480;".
    TPdfError Note(std::string_view event, auto... values)
    {
        ((m_log << event) << ... << (std::ostringstream() << ' ' << values).str()) << ';';
        return answer;
    }

    std::ostringstream m_log;
};

/// Every glyph advances by 10, but 'x' cannot be drawn; 'f' stands for two units and '?' for none.
class CTestFont final : public CPdfFont {
public:
    CTestFont(CPdfDocument& document, bool isHorizontal) : CPdfFont(document), m_isHorizontal(isHorizontal) {}

    bool IsHorizontal() const override { return m_isHorizontal; }
    double Ascent() const override { return 1.2; }
    double Descent() const override { return -0.8; }

    size_t NextCode(std::string_view text, uint16_t& code) const override
    {
        code = text[0];
        return code == '!' ? 0 : 1;
    }

    TPdfError DrawGlyph(uint16_t code, CPdfGraphics&, double& advance) override
    {
        advance = code == 'x' ? 0 : 10;
        return code == 'x' ? TPdfError::Corrupted : TPdfError::None;
    }

    TPdfError ToUnicode(std::string_view code, std::span<char16_t> buffer, size_t& count) override
    {
        // Copies the literal's closing null as well, so buffer needs room for three units even
        // when count is 0.
        std::ranges::copy(u"\x01\x02", buffer.begin());
        count = code == "f" ? 2 : 0;
        return code == "f" || code == "?" ? TPdfError::None : TPdfError::InvalidArgument;
    }

private:
    bool m_isHorizontal;
};

TEST(Graphics, RefusesASecondInitAndTargetsTooLargeToAddress)
{
    uint32_t pixel = 0;
    // A side of 2^23 is refused, and so are 65536 * 32768 = 2^31 pixels. Only one pixel exists, so
    // Init must answer before it touches them.
    for (const TPdfBitmap bitmap : {TPdfBitmap{&pixel, 1 << 23, 1}, {&pixel, 1, 1 << 23}, {&pixel, 1 << 16, 1 << 15}})
        EXPECT_EQ(CPdfGraphics().Init({}, &bitmap), TPdfError::InvalidArgument);
    EXPECT_EQ(TCanvas(1, 1).graphics.Init({}, nullptr), TPdfError::InUse);
}

TEST(Graphics, FloorsKeepUnbalancedContentFromOtherStates)
{
    TCanvas canvas(1, 1);
    CPdfGraphics& graphics = canvas.graphics;
    const auto saveWithWidth = [&](double width) {
        ASSERT_OK(graphics.SaveState());
        graphics.State().lineWidth = width;
    };
    const auto widthAfterManyRestores = [&] {
        // Five is more than were ever saved; the surplus calls must succeed and stop at the floor.
        for (int i = 0; i < 5; ++i)
            EXPECT_OK(graphics.RestoreState());
        return graphics.State().lineWidth;
    };
    saveWithWidth(2);
    // The floor now lies above the saved width 2; the next save puts 3 on top of it and makes 4
    // current.
    ASSERT_OK(graphics.SaveFloorState());
    graphics.State().lineWidth = 3;
    saveWithWidth(4);
    {
        CPdfGraphics::CNestedFloor floor(graphics);
        ASSERT_OK(floor.Enter());
        graphics.State().lineWidth = 5;
        EXPECT_EQ(widthAfterManyRestores(), 5);
        saveWithWidth(6);
        // Leaving the scope must undo this too, along with the save that was never restored.
        graphics.TranslateTextMatrix(1, 1);
    }
    EXPECT_EQ(graphics.State().lineWidth, 4);
    EXPECT_EQ(graphics.TextMatrix(), CPdfMatrix());
    EXPECT_EQ(widthAfterManyRestores(), 3);

    ASSERT_OK(graphics.MoveTo({}));
    // Goes back past the floor itself to width 2 and drops the open path, so LineTo has no current
    // point.
    graphics.ResetToFloorState();
    EXPECT_EQ(graphics.State().lineWidth, 2);
    EXPECT_EQ(graphics.LineTo({}), TPdfError::Unexpected);
    EXPECT_EQ(widthAfterManyRestores(), 1);
}

TEST(Graphics, GroupsAndCellsShareTheRecordOfOpenObjectsAndTheHiddenSet)
{
    const CPdfSet<CPdfObjectIdentifier> hidden;
    CPicture picture(2, 2);
    const TPdfBitmap bitmap = picture.Bitmap();
    CPdfGraphics page;
    CPdfOffscreenGroup group;
    CPdfGraphics cell;
    ASSERT_OK(page.Init({}, &bitmap, nullptr, &hidden));
    ASSERT_OK(group.Init(page, {0, 0, 1, 1}, {}));
    ASSERT_OK(cell.InitNested({}, bitmap, group.Graphics()));
    EXPECT_EQ(cell.ExcludedObjects(), &hidden);
    {
        // Opened on the page, yet seen from the cell two contexts further in, so object 7 cannot
        // be entered again inside itself.
        const CPdfNestingScope form(page, {7});
        EXPECT_TRUE(CPdfNestingScope(cell, {7}).IsRefused());
        EXPECT_FALSE(CPdfNestingScope(cell, {8}).IsRefused());
    }
    EXPECT_FALSE(CPdfNestingScope(cell, {7}).IsRefused());
}

TEST(Graphics, ACancelledPaintLeavesNothingBehindForTheNext)
{
    const auto paint = [](CPdfGraphics& graphics) {
        SetColor(graphics, 0x80FF0000, TPdfPaint::Stroke);
        return graphics.FillAndStroke(kNonZero);
    };
    TCanvas fresh(40, 40);
    AddCircle(fresh.graphics, {20, 20}, 15);
    ASSERT_OK(paint(fresh.graphics));

    // Cancels at poll 1, 4, 7 and so on up to 100, so the paint must poll at least 100 times.
    for (int polls = 0; polls < 100; polls += 3) {
        TCanvas canvas(40, 40);
        AddCircle(canvas.graphics, {20, 20}, 15);
        const CCountdownSignal signal(polls);
        canvas.graphics.SetCancellationSignal(&signal);
        ASSERT_EQ(paint(canvas.graphics), TPdfError::Canceled);
        EXPECT_EQ(canvas.State().Parent(), nullptr);

        canvas.graphics.SetCancellationSignal(nullptr);
        std::ranges::fill(canvas.picture.Bitmap().Pixels(), 0);
        // The path is not built again: cancelling must have kept it, and no half-finished coverage
        // may show.
        ASSERT_OK(paint(canvas.graphics));
        EXPECT_EQ(canvas.picture, fresh.picture);
    }
}

TEST(Graphics, ReportsBoxesWithAndWithoutPixels)
{
    CReporter reporter;
    const TPdfBitmap noPixels{nullptr, 100, 100};
    CPdfGraphics measuring;
    ASSERT_OK(measuring.Init(CPdfMatrix::Scaling(2, 3), &noPixels, &reporter));
    ASSERT_OK(measuring.AddRectangle({1, 1, 4, 2}));
    ASSERT_OK(measuring.ClipPath(kNonZero));
    ASSERT_OK(measuring.Fill(kNonZero));
    ASSERT_OK(measuring.CollectImageBounds(640, 480));
    // The rectangle becomes 2, 3, 8, 6 on the device and is reported half a pixel larger on each
    // side. The image's unit square ends at (2, 3), just where the clip begins, so none of it is
    // visible.
    EXPECT_EQ(reporter.Take(), "box 1.5 2.5 8.5 6.5;image 640 480;box 0 0 2 3;pop;");
    EXPECT_FALSE(measuring.IsUnitSquareVisible());

    TCanvas canvas(10, 10, 0, &reporter);
    ASSERT_OK(canvas.graphics.AddRectangle({1.5, 1, 4, 2}));
    reporter.answer = TPdfError::NoMemory;
    EXPECT_EQ(canvas.graphics.Fill(kNonZero), TPdfError::NoMemory);
    EXPECT_EQ(canvas.graphics.Stroke(), TPdfError::NoMemory);
    // The loader would still answer NoMemory, so success shows that it is not asked; the log has
    // no third box.
    canvas.graphics.SetClipOnly(true);
    EXPECT_OK(canvas.graphics.FillAndStroke(kNonZero));
    EXPECT_EQ(reporter.Take(), "box 1.5 1 4 2;box -3.5 -4 9 7;");
    EXPECT_EQ(canvas.picture.AlphaSum(), 0);
}

TEST(Text, AdvancesAndReportsEachCode)
{
    CPdfBuilder builder;
    builder.AddPage("");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    CReporter reporter;
    TCanvas canvas(1, 1, 0, &reporter);
    CPdfGraphics& graphics = canvas.graphics;
    EXPECT_EQ(graphics.ShowText("a"), TPdfError::Unexpected);

    CPdfGraphicsState& state = canvas.State();
    state.fontSize = 10;
    state.textRise = 1;
    state.charSpacing = 1;
    state.wordSpacing = 4;
    state.horizontalScaling = 0.5;
    ASSERT_OK(state.SetFont(*PdfMake<CTestFont>(*document, true), "F"));
    EXPECT_EQ(graphics.ShowText("f x?!a"), TPdfError::Unexpected);
    // Spacing is scaled by 0.5 but the font's advance is not: 10 + 1 * 0.5 = 10.5, and a space
    // gets 10 + 5 * 0.5 = 12.5. Codes that ToUnicode refuses are reported as themselves, while the
    // empty text of '?' becomes 65533. The '!' ends the call before the last letter.
    EXPECT_EQ(reporter.Take(),
              "show 0 -4 1 -0.5 2;char 1 102 10.5;char 2 0 0;char 32 32 12.5;char 120 120 0.5;char 65533 63 10.5;");
    EXPECT_EQ(graphics.TextMatrix(), CPdfMatrix::Translation(34, 0));

    // Vertical writing is reported as text turned by a quarter turn, whose advances run down the column.
    ASSERT_OK(state.SetFont(*PdfMake<CTestFont>(*document, false), "V"));
    EXPECT_EQ(graphics.ShowText("a xa"), TPdfError::Corrupted);
    // Here the scaling does not apply: 10 + 1 = 11 and 10 + 5 = 15, reported as negative. The x
    // ends the call with Corrupted, whereas the horizontal call went on past it.
    EXPECT_EQ(reporter.Take(), "show 26.5 1 1 -0.5 3;char 97 97 -11;char 32 32 -15;");
    EXPECT_EQ(graphics.TextMatrix(), CPdfMatrix::Translation(34, 26));
}

TEST(Text, GlyphsArePaintedFromTheRightBytesWhenClipped)
{
    // Rows lie from the bottom up, four bytes apart, and the top row begins at index 8; hence the
    // stride of -4. That row has no padding byte, so reading a fourth column there would overrun.
    const uint8_t bottomUp[] = {70, 80, 90, 0, 40, 50, 60, 0, 10, 20, 30};
    const TPdfGlyphBitmap glyph{{-1, -1, 2, 2}, &bottomUp[8], -4};
    for (const uint32_t alpha : {255, 51}) {
        TCanvas canvas(3, 2);
        SetColor(canvas.graphics, alpha << 24 | 0xFF, TPdfPaint::Stroke);
        ASSERT_OK(canvas.graphics.StrokeGlyph(glyph));
        const auto blue = [&](uint32_t coverage) { return coverage * alpha / 255 << 24 | 0xFF; };
        // The glyph's first row and column fall off the canvas, so 50, 60, 80 and 90 remain. An
        // alpha of 51 is a fifth of 255 and divides them evenly: 50 gives 10.
        EXPECT_EQ(canvas.picture.Pixels(), (std::vector<uint32_t>{blue(50), blue(60), 0, blue(80), blue(90), 0}));
    }
}

TEST(Text, ClipsToTheUnionOfTheGlyphsOfOneTextObject)
{
    const uint8_t half[] = {128, 128};
    TCanvas canvas(5, 1);
    CPdfGraphics& graphics = canvas.graphics;
    const auto addGlyph = [&](int32_t x) {
        graphics.SetTextClipMode();
        ASSERT_OK(graphics.AddGlyphToTextClip({{x, 0, x + 2, 1}, half, 2}));
    };
    addGlyph(0);
    graphics.ResetTextClip();
    ASSERT_OK(graphics.ApplyTextClip());

    addGlyph(1);
    addGlyph(2);
    ASSERT_OK(graphics.ApplyTextClip());
    FillBox(graphics, {0, 0, 5, 1}, kBlack);
    // Overlapping glyphs join rather than intersect: 128 and 128 give 256 - 64 = 192 at x = 2.
    EXPECT_EQ(canvas.picture.Pixels(), (std::vector<uint32_t>{0, 128u << 24, 192u << 24, 128u << 24, 0}));

    // A glyph beyond the picture still makes a clip, and that clip hides everything.
    addGlyph(100);
    ASSERT_OK(graphics.ApplyTextClip());
    EXPECT_TRUE(canvas.State().clipBox.IsEmpty());
}

}  // namespace
