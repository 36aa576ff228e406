// Typing at the start of a page's text: only the typed words are new, and what the page showed stays where and as it
// was drawn, as pdftotext reads it and pdftoppm draws it.

#include "application.h"

#include <regex>

namespace {

using namespace std::literals;

constexpr std::string_view kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /%s >>";

struct Typing : CApplication {
    /// A page of 400 by 300 that shows the content in the font F1.
    std::string Write(const std::string& content, std::string_view encoding = "WinAnsiEncoding")
    {
        CPdfBuilder pdf;
        std::string font(kHelvetica);
        font.replace(font.find("%s"), 2, encoding);
        pdf.AddPage(content, "/Font << /F1 " + font + " >>", "/MediaBox [0 0 400 300]");
        return files.Write("page" + std::to_string(++written) + ".pdf", pdf.Build());
    }

    /// Types at the start of the page's first text block and saves a copy, whose path it answers.
    std::string Type(const std::string& path, std::u16string_view text)
    {
        const auto document = Open(path);
        const auto layout = PageAt(document, 0)->GetLayout(true);
        std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0))->Replace(0, 0, text);
        layout->SaveChanges();
        const std::string saved = files / ("typed" + std::to_string(written) + ".pdf");
        document->SaveCopyAsync(saved).Get();
        EXPECT_EQ(QpdfComplaints(saved), "");
        return saved;
    }

    int written = 0;
};

CPicture DrawnFile(const std::string& path)
{
    return DrawWithPdftoppm(CommandOutput({"cat", path}));
}

/// The columns and rows between which the picture has ink.
std::array<int, 4> InkBox(const CPicture& picture)
{
    std::array<int, 4> box = {picture.Width(), picture.Height(), -1, -1};
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (ColorDistance(picture.At(x, y), CPicture::kWhite) > 64)
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    return box;
}

}  // namespace

TEST_F(Typing, ALineInANegativeSizeDrawsAsItDrewAfterTheTypedWord)
{
    // "Zeb " is 48 units wide at 24: the line goes on by that much in its own direction, and its letters, upright,
    // turned or mirrored, are drawn as they were.
    const struct {
        std::string content;
        int direction;
    } cases[] = {
        {"BT /F1 -24 Tf -1 0 0 -1 200 150 Tm (Hello world) Tj ET", 1},
        {"BT /F1 -24 Tf 1 0 0 1 300 150 Tm (Hello world) Tj ET", -1},
        {"1 0 0 -1 0 300 cm BT /F1 -24 Tf 1 0 0 1 300 150 Tm (Hello world) Tj ET", -1},
    };
    for (const auto& [content, direction] : cases) {
        SCOPED_TRACE(content);
        const std::string source = Write(content);
        const std::string typed = Type(source, u"Zeb ");
        const CPicture before = DrawnFile(source);
        const CPicture after = DrawnFile(typed);
        const auto [left, top, right, bottom] = InkBox(before);
        const auto inkAfter = InkBox(after);
        EXPECT_NEAR(inkAfter[1], top, 1);
        EXPECT_NEAR(inkAfter[3], bottom, 1);
        EXPECT_NEAR(direction > 0 ? inkAfter[0] : inkAfter[2], direction > 0 ? left : right, 2);
        EXPECT_NEAR(direction > 0 ? inkAfter[2] : inkAfter[0], direction > 0 ? right + 48 : left - 48, 2);
        const int width = right - left + 1;
        const int height = bottom - top + 1;
        EXPECT_LE(MaxDifferenceOffEdges(after.Cropped(left + 48 * direction, top, width, height),
                                        before.Cropped(left, top, width, height)),
                  64);
    }
}
