// Typing at the start of a page's text: only the typed words are new, and what the page showed stays where and as it
// was drawn, as pdftotext reads it and pdftoppm draws it.

#include "application.h"

#include <algorithm>
#include <functional>
#include <map>
#include <ranges>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace std::literals;

constexpr std::string_view kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /%s >>";

/// Helvetica in the encoding, with the entries added to its dictionary.
std::string Helvetica(std::string_view encoding, std::string_view entries = "")
{
    std::string font(kHelvetica);
    font.replace(font.find("%s"), 2, encoding);
    return font.insert(font.size() - 2, entries);
}

/// A ToUnicode CMap of one range, "<first> <last> <first character>", over the code space, "<low> <high>".
int AddUnicodeMap(CPdfBuilder& pdf, std::string_view codeSpace, std::string_view range)
{
    return pdf.AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange " +
                                 std::string(codeSpace) + " endcodespacerange\n1 beginbfrange " + std::string(range) +
                                 " endbfrange\nendcmap CMapName currentdict /CMap defineresource pop end end");
}

struct Typing : CApplication {
    /// A page of 400 by 300 that shows the content in the font F1.
    std::string Write(const std::string& content, std::string_view encoding = "WinAnsiEncoding")
    {
        CPdfBuilder pdf;
        pdf.AddPage(content, "/Font << /F1 " + Helvetica(encoding) + " >>", "/MediaBox [0 0 400 300]");
        return files.Write("page" + std::to_string(++written) + ".pdf", pdf.Build());
    }

    /// A page of 400 by 300 that shows the content in F1, whose codes a to e read as the Hebrew letters alef to he,
    /// and F2, Helvetica as it is.
    std::string WriteHebrew(const std::string& content)
    {
        CPdfBuilder pdf;
        const int map = AddUnicodeMap(pdf, "<00> <FF>", "<61> <65> <05D0>");
        pdf.AddPage(content,
                    "/Font << /F1 " + Helvetica("WinAnsiEncoding", " /ToUnicode " + Ref(map)) + " /F2 " +
                        Helvetica("WinAnsiEncoding") + " >>",
                    "/MediaBox [0 0 400 300]");
        return files.Write("hebrew" + std::to_string(++written) + ".pdf", pdf.Build());
    }

    /// A page of 400 by 300 that shows the content in F1, Helvetica whose codes a to e read as the Hebrew letters
    /// alef to he, f as a combining acute accent, g and h as Arabic-Indic digits one and two, i as a letter beyond
    /// 16 bits, mathematical bold A, and { and | as the Arabic seen and meem: the glyphs stay
    /// Latin, so any reordering shows, and the text mixes directions as a font with a wrong ToUnicode does.
    std::string WriteMixed(const std::string& content)
    {
        CPdfBuilder pdf;
        const int map = pdf.AddStream(
            "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange <00> <FF> "
                "endcodespacerange\n5 beginbfrange <61> <65> <05D0> <66> <66> <0301> <67> <68> <0661> <69> <69> "
                "<D835DC00> <6A> <6C> <0628> endbfrange\n8 beginbfchar <6D> <006600660069> <72> <00660069> <73> "
                "<06440627> <74> <062806330645> <75> <0628064A00200068> <76> <006600660069> <7B> <0633> <7C> <0645> "
                "endbfchar\nendcmap "
                "CMapName currentdict /CMap "
                "defineresource pop end end");
        pdf.AddPage(content, "/Font << /F1 " + Helvetica("WinAnsiEncoding", " /ToUnicode " + Ref(map)) + " >>",
                    "/MediaBox [0 0 400 300]");
        return files.Write("mixed" + std::to_string(++written) + ".pdf", pdf.Build());
    }

    /// The same page with annotations of the kind, each with its rectangle and the content of its appearance, drawn
    /// in F1 from the rectangle's lower left corner.
    std::string WriteWithAnnotations(const std::string& content, std::string_view subtype,
                                     const std::vector<std::pair<std::string, std::string>>& annotations, int flags = 4)
    {
        CPdfBuilder pdf;
        const std::string font = Helvetica("WinAnsiEncoding");
        std::string annots;
        for (const auto& [rect, appearance] : annotations) {
            std::istringstream corners(rect);
            double left = 0, bottom = 0, right = 0, top = 0;
            corners >> left >> bottom >> right >> top;
            const int stream =
                pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(right - left) + " " +
                                  std::to_string(top - bottom) + "] /Resources << /Font << /F1 " + font + " >> >>",
                              appearance);
            annots += "<< /Type /Annot /Subtype /" + std::string(subtype) + " /Rect [" + rect + "] /F " +
                      std::to_string(flags) + " /AP << /N " + Ref(stream) + " >> >> ";
        }
        pdf.AddPage(content, "/Font << /F1 " + font + " >>", "/MediaBox [0 0 400 300] /Annots [" + annots + "]");
        return files.Write("annotated" + std::to_string(++written) + ".pdf", pdf.Build());
    }

    /// The text of the file's first page, in the order that search and selection read it.
    std::string PageText(const std::string& path)
    {
        const auto text = PageAt(Open(path), 0)->GetText(true);
        return PDF::ToUtf8(text->Extract(0, text->ContentLength()));
    }

    /// The shape of each letter of the file's first page, as its text reads them, each letter once.
    std::map<char16_t, PDF::Quadrilateral> GlyphShapes(const std::string& path)
    {
        const auto text = PageAt(Open(path), 0)->GetText(true);
        std::map<char16_t, PDF::Quadrilateral> shapes;
        for (std::int64_t i = 0; i < text->ContentLength(); ++i) {
            const std::u16string letter = text->Extract(i, 1);
            const auto quadrilaterals = text->Quadrilaterals(i, 1);
            if (letter.size() == 1 && letter[0] > u' ' && quadrilaterals.size() == 1)
                shapes.emplace(letter[0], quadrilaterals[0]);
        }
        return shapes;
    }

    /// Types at the offset (-1 for the end) of the page's first text block and saves a copy, whose path it answers.
    /// No two of the words' boxes, as pdftotext gives them (left, right, top, bottom), overlap.
    static void ExpectApart(const std::map<std::string, std::tuple<double, double, double, double>>& words)
    {
        for (const auto& [text, box] : words)
            for (const auto& [other, otherBox] : words)
                if (text < other) {
                    EXPECT_TRUE(std::get<1>(box) <= std::get<0>(otherBox) ||
                                std::get<1>(otherBox) <= std::get<0>(box) ||
                                std::get<3>(box) <= std::get<2>(otherBox) || std::get<3>(otherBox) <= std::get<2>(box))
                        << text << " " << other;
                }
    }

    std::string Type(const std::string& path, std::u16string_view text, std::int32_t at = 0)
    {
        const auto document = Open(path);
        const auto layout = PageAt(document, 0)->GetLayout(true);
        const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
        if (at < 0)
            at = block->ContentLength();
        block->Replace(at, 0, text);
        layout->SaveChanges();
        const std::string saved = files / ("typed" + std::to_string(written) + ".pdf");
        document->SaveCopyAsync(saved).Get();
        EXPECT_EQ(QpdfComplaints(saved), "");
        return saved;
    }

    /// A page of 400 by 300 that shows the content in F1, a font that writes down the page and whose codes 0021 to
    /// 003A are A to Z; F3 is the same font writing along the page.
    std::string WriteColumn(const std::string& content)
    {
        CPdfBuilder pdf;
        const int map = AddUnicodeMap(pdf, "<0000> <FFFF>", "<0021> <003A> <0041>");
        const auto font = [&](std::string_view encoding) {
            return "<< /Type /Font /Subtype /Type0 /BaseFont /MSMincho /Encoding /" + std::string(encoding) +
                   " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSMincho /CIDSystemInfo << "
                   "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Type "
                   "/FontDescriptor /FontName /MSMincho /Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent "
                   "859 /Descent -141 /CapHeight 700 /StemV 80 >> /DW 1000 >>] /ToUnicode " +
                   Ref(map) + " >>";
        };
        pdf.AddPage(content,
                    "/Font << /F1 " + font("Identity-V") + " /F2 " + Helvetica("WinAnsiEncoding") + " /F3 " +
                        font("Identity-H") + " >>",
                    "/MediaBox [0 0 400 300]");
        return files.Write("column" + std::to_string(++written) + ".pdf", pdf.Build());
    }

    /// Text of a text object whose size or scaling changes sign between its strings, drawn by `content` on the page
    /// that `write` makes, is found, shaped glyph by glyph and clicked as the same strings drawn by objects of their
    /// own, `apart`; the page is written so that it draws as before, also when the object "(Other words) Tj" is
    /// typed into and when the block that holds the second word is drawn last.
    void ExpectPartedAsDrawnApart(const std::function<std::string(const std::string&)>& write,
                                  const std::string& content, const std::string& apart,
                                  std::initializer_list<std::u16string_view> words);

    int written = 0;
};

/// The words that pdftotext finds, with their left and right edges, then their top and bottom from the page's top.
std::vector<std::tuple<std::string, double, double, double, double>> Words(const std::string& path)
{
    const std::string boxes = CommandOutput({"pdftotext", "-bbox", path, "-"});
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)<)re");
    std::vector<std::tuple<std::string, double, double, double, double>> found;
    for (auto match = std::sregex_iterator(boxes.begin(), boxes.end(), word); match != std::sregex_iterator(); ++match)
        found.emplace_back((*match)[5], std::stod((*match)[1]), std::stod((*match)[3]), std::stod((*match)[2]),
                           std::stod((*match)[4]));
    return found;
}

/// Two words either share a baseline or stand clear of each other's line.
void ExpectLinesApart(const std::vector<std::tuple<std::string, double, double, double, double>>& words)
{
    for (const auto& [text, left, right, top, bottom] : words)
        for (const auto& other : words)
            if (std::abs(std::get<4>(other) - bottom) > 0.01) {
                EXPECT_TRUE(std::get<3>(other) >= bottom || std::get<4>(other) <= top)
                    << text << " " << std::get<0>(other);
            }
}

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

/// The ink of `before` is drawn in `after` the number of columns further on.
void ExpectDrawnFurtherOn(const CPicture& before, const CPicture& after, int columns)
{
    const auto [left, top, right, bottom] = InkBox(before);
    EXPECT_LE(MaxDifferenceOffEdges(after.Cropped(left + columns, top, right - left + 1, bottom - top + 1),
                                    before.Cropped(left, top, right - left + 1, bottom - top + 1)),
              64);
}

PDF::Point Centre(const PDF::Quadrilateral& shape)
{
    return {(shape.Point1.x + shape.Point2.x + shape.Point3.x + shape.Point4.x) / 4,
            (shape.Point1.y + shape.Point2.y + shape.Point3.y + shape.Point4.y) / 4};
}

/// Left, bottom, right and top of the shape, rounded to hundredths of a point.
std::array<double, 4> Bounds(const PDF::Quadrilateral& shape)
{
    std::array<double, 4> box = {shape.Point1.x, shape.Point1.y, shape.Point1.x, shape.Point1.y};
    for (const PDF::Point& corner : {shape.Point2, shape.Point3, shape.Point4})
        box = {std::min(box[0], corner.x), std::min(box[1], corner.y), std::max(box[2], corner.x),
               std::max(box[3], corner.y)};
    for (double& edge : box)
        edge = std::round(edge * 100) / 100;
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
        ExpectDrawnFurtherOn(before, after, 48 * direction);
    }
}

TEST_F(Typing, TextThatANegativeHorizontalScalingMirrorsIsReadFoundHitAndTypedInto)
{
    // Each glyph is drawn back along the line from the one before, under every quarter turn and mirror: the layout
    // reads it in the order shown, boxes and hits each word where it is drawn, and typing draws the line as the
    // content would with the typed word shown first.
    const char* const matrices[] = {"1 0 0 1",  "0 1 -1 0", "-1 0 0 -1", "0 -1 1 0",
                                    "-1 0 0 1", "1 0 0 -1", "0 1 1 0",   "0 -1 -1 0"};
    // In a negative size as well, the line is turned half round too and goes forwards.
    for (const auto& [size, scaling] : {std::pair{24, -100}, std::pair{24, -50}, std::pair{-24, -100}}) {
        for (const char* const matrix : matrices) {
            // The line, typed into, is 172 times the scaling long: it starts where it fits on the page.
            double m[4] = {};
            std::istringstream(matrix) >> m[0] >> m[1] >> m[2] >> m[3];
            const double up = size < 0 ? -1 : 1;
            const double s = scaling / 100.0 * up;
            const double e = 200 - m[0] * s * 86;
            const double f = 150 - m[1] * s * 86;
            const auto content = [&](std::string_view text) {
                return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(scaling) + " Tz " + matrix + " " +
                       std::to_string(e) + " " + std::to_string(f) + " Tm (" + std::string(text) + ") Tj ET";
            };
            SCOPED_TRACE(content("Hello World"));
            const std::string source = Write(content("Hello World"));
            const auto document = Open(source);
            const auto text = PageAt(document, 0)->GetText(true);
            ASSERT_TRUE(text);
            EXPECT_EQ(PDF::ToUtf8(text->Extract(0, text->ContentLength())), "Hello World");

            // From the page into text space, where "World" runs from 61.344 to 124.008 times the scaling.
            const auto toText = [&](PDF::Point p) {
                const double det = m[0] * m[3] - m[1] * m[2];
                const double x = p.x - e;
                const double y = p.y - f;
                return PDF::Point{(x * m[3] - y * m[2]) / det, (y * m[0] - x * m[1]) / det};
            };
            const auto found = text->FindAll(u"World", true, true);
            ASSERT_EQ(found.size(), 1u);
            PDF::Point middle{};
            const auto shapes = text->Quadrilaterals(found[0].Offset(), found[0].Length());
            ASSERT_FALSE(shapes.empty());
            for (const auto& shape : shapes)
                for (const PDF::Point& corner : {shape.Point1, shape.Point2, shape.Point3, shape.Point4}) {
                    middle.x += corner.x / (4 * shapes.size());
                    middle.y += corner.y / (4 * shapes.size());
                }
            EXPECT_NEAR(toText(middle).x, 92.676 * s, 2);
            EXPECT_NEAR(toText(middle).y, 7 * up, 6);
            // The "W" runs from 61.344 to 84 times the scaling: a click near its start is before it, near its end
            // after it.
            for (const auto& [x, offset] : {std::pair{64.0, 6}, std::pair{81.0, 7}}) {
                const double wx = x * s;
                const double wy = 8 * up;
                EXPECT_EQ(text->GetContentOffset(false, {e + m[0] * wx + m[2] * wy, f + m[1] * wx + m[3] * wy}),
                          offset);
            }

            const std::string typed = Type(source, u"Zeb ");
            const auto again = PageAt(Open(typed), 0)->GetText(true);
            EXPECT_EQ(PDF::ToUtf8(again->Extract(0, again->ContentLength())), "Zeb Hello World");
            const CPicture expected = DrawnFile(Write(content("Zeb Hello World")));
            EXPECT_LE(MaxDifferenceOffEdges(DrawnFile(typed), expected), 64);
            EXPECT_LT(InkBox(expected)[0], InkBox(expected)[2]);
        }
    }
    // A second line under a quarter turn, in a negative size or scaling: the move to it is rewritten too.
    for (const char* const state : {"/F1 -24 Tf", "/F1 24 Tf -50 Tz"}) {
        const auto content = [&](std::string_view first) {
            return "BT " + std::string(state) + " 0 1 -1 0 200 150 Tm (" + std::string(first) +
                   ") Tj 0 -30 Td (World) Tj ET";
        };
        SCOPED_TRACE(content("Hello"));
        const std::string typed = Type(Write(content("Hello")), u"Zeb ");
        const auto again = PageAt(Open(typed), 0)->GetText(true);
        EXPECT_EQ(PDF::ToUtf8(again->Extract(0, again->ContentLength())), "Zeb Hello\nWorld");
        EXPECT_LE(MaxDifferenceOffEdges(DrawnFile(typed), DrawnFile(Write(content("Zeb Hello")))), 64);
    }
}

void Typing::ExpectPartedAsDrawnApart(const std::function<std::string(const std::string&)>& write,
                                      const std::string& content, const std::string& apart,
                                      std::initializer_list<std::u16string_view> words)
{
    const std::string source = write(content);
    const auto text = PageAt(Open(source), 0)->GetText(true);
    const auto twin = PageAt(Open(write(apart)), 0)->GetText(true);
    ASSERT_TRUE(text && twin);
    for (const std::u16string_view word : words) {
        const auto found = text->FindAll(word, true, true);
        const auto expected = twin->FindAll(word, true, true);
        ASSERT_EQ(found.size(), 1u) << PDF::ToUtf8(word);
        ASSERT_EQ(expected.size(), 1u) << PDF::ToUtf8(word);
        for (std::int64_t i = 0; i < std::int64_t(word.size()); ++i) {
            const auto shapes = text->Quadrilaterals(found[0].Offset() + i, 1);
            const auto twinShapes = twin->Quadrilaterals(expected[0].Offset() + i, 1);
            ASSERT_EQ(shapes.size(), 1u) << PDF::ToUtf8(word) << " " << i;
            ASSERT_EQ(twinShapes.size(), 1u) << PDF::ToUtf8(word) << " " << i;
            const auto corners = [](const PDF::Quadrilateral& q) {
                return std::array{q.Point1, q.Point2, q.Point3, q.Point4};
            };
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_NEAR(corners(shapes[0])[k].x, corners(twinShapes[0])[k].x, 0.01);
                EXPECT_NEAR(corners(shapes[0])[k].y, corners(twinShapes[0])[k].y, 0.01);
            }
            // Clicks a quarter of the glyph in from either end, where it has a height: text of size 0 has none.
            const auto& [p1, p2, p3, p4] = corners(twinShapes[0]);
            if (std::hypot(p4.x - p1.x, p4.y - p1.y) < 0.01)
                continue;
            for (const double w : {0.375, 0.125}) {
                const PDF::Point point{w * (p1.x + p4.x) + (0.5 - w) * (p2.x + p3.x),
                                       w * (p1.y + p4.y) + (0.5 - w) * (p2.y + p3.y)};
                const auto hit = text->GetContentOffset(false, point);
                const auto twinHit = twin->GetContentOffset(false, point);
                ASSERT_TRUE(hit && twinHit) << PDF::ToUtf8(word) << " " << i;
                EXPECT_EQ(*hit - found[0].Offset(), *twinHit - expected[0].Offset()) << PDF::ToUtf8(word) << " " << i;
            }
        }
    }

    // Written anew, and with another object typed into, the page draws as the content written by hand.
    const CPicture drawn = DrawnFile(source);
    {
        const auto document = Open(source);
        PageAt(document, 0)->GetLayout(true)->UpdatePageContents();
        PageAt(document, 0)->Serialize();
        const std::string saved = files / ("rewritten" + std::to_string(written) + ".pdf");
        document->SaveCopyAsync(saved).Get();
        EXPECT_LE(MaxDifferenceOffEdges(DrawnFile(saved), drawn), 64);
        const auto again = PageAt(Open(saved), 0)->GetText(true);
        EXPECT_EQ(again->Extract(0, again->ContentLength()), text->Extract(0, text->ContentLength()));
    }
    const auto holder = [](const std::shared_ptr<PDF::PageLayout>& layout, std::u16string_view word) {
        for (std::int32_t i = 0; i < layout->ChildrenCount(); ++i) {
            auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(i));
            if (block && block->Extract(0, block->ContentLength()).find(word) != std::u16string::npos)
                return block;
        }
        return std::shared_ptr<PDF::VariableTextBlock>();
    };
    {
        const auto document = Open(source);
        const auto layout = PageAt(document, 0)->GetLayout(true);
        const auto other = holder(layout, u"Other");
        ASSERT_TRUE(other);
        other->Replace(0, 0, u"Typed ");
        layout->SaveChanges();
        const std::string typed = files / ("typed" + std::to_string(written) + ".pdf");
        document->SaveCopyAsync(typed).Get();
        std::string expected = content;
        expected.replace(expected.find("(Other"), 1, "(Typed ");
        EXPECT_LE(MaxDifferenceOffEdges(DrawnFile(typed), DrawnFile(write(expected))), 64);
    }
    // Drawn last, the second string begins its object again where it stood.
    const auto document = Open(source);
    const auto layout = PageAt(document, 0)->GetLayout(true);
    const auto world = holder(layout, words.begin()[1]);
    ASSERT_TRUE(world);
    layout->MoveChildInZOrder(layout->IndexOfChildInZOrder(world), layout->ZOrderCount() - 1);
    layout->SaveChanges();
    const std::string moved = files / ("moved" + std::to_string(written) + ".pdf");
    document->SaveCopyAsync(moved).Get();
    EXPECT_LE(MaxDifferenceOffEdges(DrawnFile(moved), drawn), 64);
    // Text of size 0 draws nothing: its glyphs' shapes say where the move put it.
    const auto movedText = PageAt(Open(moved), 0)->GetText(true);
    ASSERT_TRUE(movedText);
    for (const std::u16string_view word : words) {
        const auto found = text->FindAll(word, true, true);
        const auto again = movedText->FindAll(word, true, true);
        ASSERT_EQ(again.size(), 1u) << PDF::ToUtf8(word);
        const auto shapes = text->Quadrilaterals(found[0].Offset(), found[0].Length());
        const auto movedShapes = movedText->Quadrilaterals(again[0].Offset(), again[0].Length());
        ASSERT_EQ(movedShapes.size(), shapes.size()) << PDF::ToUtf8(word);
        for (size_t k = 0; k < shapes.size(); ++k) {
            EXPECT_NEAR(movedShapes[k].Point1.x, shapes[k].Point1.x, 0.01) << PDF::ToUtf8(word);
            EXPECT_NEAR(movedShapes[k].Point1.y, shapes[k].Point1.y, 0.01) << PDF::ToUtf8(word);
            EXPECT_NEAR(movedShapes[k].Point3.x, shapes[k].Point3.x, 0.01) << PDF::ToUtf8(word);
            EXPECT_NEAR(movedShapes[k].Point3.y, shapes[k].Point3.y, 0.01) << PDF::ToUtf8(word);
        }
    }
}

TEST_F(Typing, TextWhoseSizeOrScalingChangesSignInItsTextObjectIsFoundAndHitWhereItIsDrawn)
{
    // "Hello" is 27.336 units long at 12, and 25 at size 0 spread by 5 units of character spacing. The second string
    // goes on where the first ended, or on the line below, in the other sign, shown by each operator: each word is
    // found, boxed glyph by glyph and clicked as where the same strings are drawn by text objects of their own, and
    // the page is written so that it draws as before, also when another object is typed into.
    const struct {
        std::string_view first, second;
        double advance;  ///< How far "Hello" moves forwards.
    } states[] = {
        {"/F1 12 Tf 100 Tz", "-100 Tz", 27.336},
        {"/F1 12 Tf 100 Tz", "/F1 -12 Tf", 27.336},
        {"/F1 12 Tf 100 Tz", "/F1 -12 Tf -100 Tz", 27.336},
        {"/F1 -12 Tf -100 Tz", "/F1 12 Tf", 27.336},
        {"/F1 0 Tf 5 Tc 100 Tz", "-100 Tz", 25},
        {"/F1 0 Tf -5 Tc -100 Tz", "100 Tz", 25},
    };
    // The operator that shows the second string, after the move that places it.
    const struct {
        std::string_view move, show;
    } moves[] = {{"", "(World) Tj"},
                 {"", "[(Wor) 50 (ld)] TJ"},
                 {"0 -30 Td", "(World) Tj"},
                 {"30 TL", "(World) '"},
                 {"30 TL", "0 0 (World) \""}};
    // A section round the strings keeps them in one block.
    const struct {
        std::string_view before, after;
    } sections[] = {{"", ""}, {"/P <</MCID 0>> BDC ", " EMC"}};
    const char* const matrices[] = {"1 0 0 1", "0 1 -1 0", "-1 0 0 1", "0 -1 -1 0"};
    for (const auto& [first, second, advance] : states) {
        for (const auto& [move, show] : moves) {
            for (const auto& [before, after] : sections) {
                for (const char* const matrix : matrices) {
                    double m[4] = {};
                    std::istringstream(matrix) >> m[0] >> m[1] >> m[2] >> m[3];
                    const std::string at = std::string(matrix) + " 200 150 Tm ";
                    const std::string other = " BT /F1 12 Tf 100 Tz 0 Tc 20 20 Td (Other words) Tj ET";
                    const std::string content = "BT " + std::string(before) + std::string(first) + " " + at +
                                                "(Hello) Tj " + std::string(second) + " " + std::string(move) + " " +
                                                std::string(show) + std::string(after) + " ET" + other;
                    // The second string's own object starts at the end of the first, or at the line below its start.
                    std::ostringstream secondAt;
                    if (move.empty())
                        secondAt << matrix << " " << 200 + m[0] * advance << " " << 150 + m[1] * advance << " Tm ";
                    else
                        secondAt << at << move << " ";
                    const std::string apart = "BT " + std::string(first) + " " + at + "(Hello) Tj ET BT " +
                                              std::string(first) + " " + std::string(second) + " " + secondAt.str() +
                                              std::string(show) + " ET" + other;
                    SCOPED_TRACE(content);
                    ExpectPartedAsDrawnApart([&](const std::string& c) { return Write(c); }, content, apart,
                                             {u"Hello", u"World", u"Other"});
                }
            }
        }
    }
}

TEST_F(Typing, AColumnWhoseSizeOrScalingChangesSignInItsTextObjectIsFoundAndHitWhereItIsDrawn)
{
    // A font that writes down the page: "HELLO" goes 60 units down at 12, whatever the horizontal scaling, and 25 at
    // size 0 that 5 units of character spacing move back up; 1.2 more after a number of 100 in an array. The second
    // string goes on down the column, or begins the next column, in the other sign, as in a horizontal line.
    const std::string hello = "<00280025002C002C002F>";
    const std::string world = "<0037002F0032002C0024>";
    const struct {
        std::string_view first, second;
        double down;  ///< How far 60 units of "HELLO" move, in text space: up in a negative size.
    } states[] = {
        {"/F1 12 Tf 100 Tz", "-100 Tz", 60},
        {"/F1 12 Tf 100 Tz", "/F1 -12 Tf", 60},
        {"/F1 12 Tf 100 Tz", "/F1 -12 Tf -100 Tz", 60},
        {"/F1 -12 Tf -100 Tz", "/F1 12 Tf", -60},
        {"/F1 12 Tf 50 Tz", "-50 Tz", 60},
        {"/F1 0 Tf -5 Tc 100 Tz", "-100 Tz", 25},
    };
    const struct {
        std::string first, second;
        double extra;  ///< How far the numbers move, in thousandths of the size.
    } shows[] = {
        {hello + " Tj", world + " Tj", 0},
        {"[<00280025002C> 100 <002C002F>] TJ", "[-200 " + world + "] TJ", 100},
    };
    const struct {
        std::string_view move, before, after;
    } moves[] = {{"", "", ""},
                 {"-20 0 Td", "", ""},
                 {"", "/P <</MCID 0>> BDC ", " EMC"},
                 {"-20 0 Td", "/P <</MCID 0>> BDC ", " EMC"}};
    const char* const matrices[] = {"1 0 0 1", "0 1 -1 0", "-1 0 0 1", "0 -1 -1 0"};
    for (const auto& [first, second, down] : states) {
        for (const auto& [firstShow, secondShow, extra] : shows) {
            for (const auto& [move, before, after] : moves) {
                for (const char* const matrix : matrices) {
                    double m[4] = {};
                    std::istringstream(matrix) >> m[0] >> m[1] >> m[2] >> m[3];
                    const std::string at = std::string(matrix) + " 200 150 Tm ";
                    const std::string other = " BT /F2 12 Tf 100 Tz 0 Tc 20 20 Td (Other words) Tj ET";
                    const std::string content = "BT " + std::string(before) + std::string(first) + " " + at +
                                                firstShow + " " + std::string(second) + " " + std::string(move) + " " +
                                                secondShow + std::string(after) + " ET" + other;
                    // Where the first show ends, down its column in text space.
                    const double size = first.starts_with("/F1 -12") ? -12 : first.starts_with("/F1 0") ? 0 : 12;
                    const double y = -(down + extra / 1000 * size);
                    std::ostringstream secondAt;
                    if (move.empty())
                        secondAt << matrix << " " << 200 + m[2] * y << " " << 150 + m[3] * y << " Tm ";
                    else
                        secondAt << at << move << " ";
                    const std::string apart = "BT " + std::string(first) + " " + at + firstShow + " ET BT " +
                                              std::string(first) + " " + std::string(second) + " " + secondAt.str() +
                                              secondShow + " ET" + other;
                    SCOPED_TRACE(content);
                    ExpectPartedAsDrawnApart([&](const std::string& c) { return WriteColumn(c); }, content, apart,
                                             {u"HELLO", u"WORLD", u"Other"});
                }
            }
        }
    }
}

TEST_F(Typing, TextThatAMatrixTurnsOrSlantsInsideItsBlockIsFoundAndHitWhereItIsDrawn)
{
    // A section keeps the line in one block, where a second matrix slants, turns either way, flips, or flips, slants
    // and stretches the text that goes on where "Hello" ended: that text is shaped and clicked where it is drawn, by
    // each operator that shows it, and written back as it stood.
    const char* const turns[] = {"1 0 0.5 1", "0.866 0.5 -0.5 0.866", "0.8 -0.6 0.6 0.8", "1 0 0 -1",
                                 "1.2 0 -0.3 -0.8"};
    const char* const firsts[] = {"1 0 0 1", "0 1 -1 0"};
    const struct {
        std::string_view before, after;
    } keepers[] = {{"/P <</MCID 0>> BDC ", " EMC"}, {"/P <</MCID 0>> BDC /Span <</MCID 1>> BDC ", " EMC EMC"}};
    const char* const shows[] = {"(World) Tj", "[(Wor) 50 (ld)] TJ", "(World) '", "0 0 (World) \""};
    for (const char* const turn : turns) {
        for (const char* const first : firsts) {
            for (const auto& [before, after] : keepers) {
                for (const char* const show : shows) {
                    double m[4] = {};
                    double t[4] = {};
                    std::istringstream(first) >> m[0] >> m[1] >> m[2] >> m[3];
                    std::istringstream(turn) >> t[0] >> t[1] >> t[2] >> t[3];
                    // The second matrix is the turn in the first's space, placed where "Hello" ends.
                    std::ostringstream second;
                    second << t[0] * m[0] + t[1] * m[2] << " " << t[0] * m[1] + t[1] * m[3] << " "
                           << t[2] * m[0] + t[3] * m[2] << " " << t[2] * m[1] + t[3] * m[3] << " "
                           << 200 + m[0] * 27.336 << " " << 150 + m[1] * 27.336 << " Tm ";
                    const std::string at = std::string(first) + " 200 150 Tm ";
                    const std::string other = " BT /F1 12 Tf 0 Tr 20 20 Td (Other words) Tj ET";
                    const std::string content = "BT " + std::string(before) + "/F1 12 Tf " + at + "(Hello) Tj " +
                                                second.str() + show + std::string(after) + " ET" + other;
                    const std::string apart = "BT " + std::string(before) + "/F1 12 Tf " + at + "(Hello) Tj" +
                                              std::string(after) + " ET BT " + std::string(before) + second.str() +
                                              show + std::string(after) + " ET" + other;
                    SCOPED_TRACE(content);
                    ExpectPartedAsDrawnApart([&](const std::string& c) { return Write(c); }, content, apart,
                                             {u"Hello", u"World", u"Other"});
                }
            }
        }
    }
}

TEST_F(Typing, TheSpacingOfALineShownWithTjStaysAfterTheTypedWord)
{
    // A bold struck twice, a kerned pair at 48 and a gap of three ems: each word keeps its box, 48 units further on.
    for (const char* content :
         {"BT /F1 24 Tf 72 150 Td [(B)667(B)(o)556(o)(l)278(l)(d)556(d)] TJ ET",
          "BT /F1 48 Tf 72 150 Td [(A)80(V)80(A)] TJ ET", "BT /F1 24 Tf 72 150 Td [(big)-3000(gap)] TJ ET"}) {
        SCOPED_TRACE(content);
        const std::string source = Write(content);
        const double width = std::string_view(content).find("48 Tf") != std::string_view::npos ? 96.048 : 48.024;
        const std::string typed = Type(source, u"Zeb ");
        const auto before = Words(source);
        const auto after = Words(typed);
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(std::get<0>(after[0]), "Zeb");
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(std::get<0>(after[i + 1]), std::get<0>(before[i]));
            EXPECT_NEAR(std::get<1>(after[i + 1]), std::get<1>(before[i]) + width, 0.01) << i;
            EXPECT_NEAR(std::get<2>(after[i + 1]), std::get<2>(before[i]) + width, 0.01) << i;
        }
        ExpectDrawnFurtherOn(DrawnFile(source), DrawnFile(typed), int(std::lround(width)));
    }
}

TEST_F(Typing, ALineWithAGapThatTypingWrapsAtThePageEdgeKeepsEachLineOnItsBaselineAndOnThePage)
{
    // "Zeb " is 48 units wide and the gaps 72: the gap after "gap" hangs past the page's edge at 400, where the line
    // wraps, and takes no room there. With eight words typed, the typed text wraps too.
    const std::string source = Write("BT /F1 24 Tf 72 150 Td [(big)-3000(gap)-3000(wide)] TJ ET");
    const struct {
        std::u16string_view typed;
        std::vector<int> lines;  ///< The line of each word.
    } cases[] = {
        {u"Zeb Zeb Zeb ", {0, 0, 0, 0, 0, 1}},
        {u"Zeb Zeb Zeb Zeb Zeb Zeb Zeb Zeb ", {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2}},
    };
    for (const auto& [typed, lines] : cases) {
        SCOPED_TRACE(PDF::ToUtf8(typed));
        // pdftotext reads a word far from its neighbours as a column of its own: the words go line by line.
        auto words = Words(Type(source, typed));
        std::ranges::sort(words, {}, [](const auto& word) { return std::pair(std::get<4>(word), std::get<1>(word)); });
        ASSERT_EQ(words.size(), lines.size());
        EXPECT_EQ(std::get<0>(words[words.size() - 3]), "big");
        EXPECT_EQ(std::get<0>(words.back()), "wide");
        for (size_t i = 0; i < words.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& [text, left, right, top, bottom] = words[i];
            EXPECT_LE(right, 400);
            if (i == 0 || lines[i] != lines[i - 1]) {
                EXPECT_NEAR(left, 72, 0.01);  // Where the line began.
            }
            if (i > 0 && lines[i] == lines[i - 1]) {
                EXPECT_NEAR(bottom, std::get<4>(words[i - 1]), 0.01);
            } else if (i > 0) {
                EXPECT_GE(top, std::get<4>(words[i - 1]));  // Below the line before, clear of it.
            }
        }
        // The gap between "big" and "gap" stays where they share a line.
        const size_t big = words.size() - 3;
        EXPECT_NEAR(std::get<1>(words[big + 1]) - std::get<2>(words[big]), 72, 0.01);
    }
}

TEST_F(Typing, ALineNearThePageEdgeWhoseWrappedLineWouldCoverTheLineBelowEndsAtTheEdgeInstead)
{
    // "Zeb " takes the line 48 units on, past the page's edge at 400: wrapped there, its last word would stand on the
    // line below, however small that line. It moves back by what it overruns, as one line, and the line below stays
    // as it was; well clear of the line below, it wraps.
    const struct {
        const char* line;
        const char* below;
        bool movesBack;
    } cases[] = {
        {"/F1 24 Tf 250 150 Td (Hello world) Tj", "/F1 24 Tf 200 125 Td (Other line below) Tj", true},
        {"/F1 24 Tf 200 150 Td [(A)-500(B)-500(C)-500(D)-500(E)-500(F)] TJ",
         "/F1 24 Tf 200 125 Td (Other line below) Tj", true},
        {"/F1 24 Tf 215 150 Td (Hello world abc) Tj", "/F1 8 Tf 215 116 Td (Small) Tj", true},
        {"/F1 24 Tf 215 150 Td (Hello world abc) Tj", "/F1 8 Tf 215 110 Td (Small) Tj", false},
    };
    for (const auto& [line, below, movesBack] : cases) {
        SCOPED_TRACE(std::string(line) + " " + below);
        const std::string source = Write("BT "s + line + " ET BT " + below + " ET");
        const auto before = Words(source);
        const auto after = Words(Type(source, u"Zeb "));
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(std::get<0>(after[0]), "Zeb");
        double right = 0;
        for (const auto& [text, left, wordRight, top, bottom] : after) {
            SCOPED_TRACE(text);
            EXPECT_GE(left, 0);
            EXPECT_LE(wordRight, 400.01);
            right = std::max(right, wordRight);
        }
        ExpectLinesApart(after);
        EXPECT_EQ(std::abs(right - 400) < 0.01, movesBack);
        const size_t belowWords = std::string_view(below).find("Other") != std::string_view::npos ? 3 : 1;
        for (size_t i = before.size() - belowWords; i < before.size(); ++i)
            EXPECT_EQ(after[i + 1], before[i]);  // The line below.
    }
}

TEST_F(Typing, ALineTooLongForThePageWhoseWrappedPartWouldCoverTheLineBelowIsSetNarrowerToEndAtTheEdge)
{
    // Typed into, the line grows past the page's width of 400 from the edge behind it too: it cannot move back. With
    // the line below close, it stays one line from its start, set narrower; with room below, it wraps there.
    const struct {
        const char* line;
        const char* below;
        bool condenses;
    } cases[] = {
        {"/F1 24 Tf 20 150 Td (Hello world and more words) Tj", "/F1 24 Tf 20 125 Td (Other line below) Tj", true},
        {"/F1 24 Tf 20 150 Td (Hello world and more words) Tj", "/F1 10 Tf 20 133 Td (Small) Tj", true},
        {"/F1 14 Tf 1.5 Tc 10 150 Td [(Hello)-300(world,)-200(and)-300(more words that run on)] TJ",
         "/F1 14 Tf 10 134 Td (Other line below) Tj", true},
        {"/F1 24 Tf 20 150 Td (Hello world and more words) Tj", "/F1 24 Tf 20 60 Td (Other line below) Tj", false},
    };
    for (const auto& [line, below, condenses] : cases) {
        SCOPED_TRACE(std::string(line) + " " + below);
        const std::string source = Write("BT "s + line + " ET BT " + below + " ET");
        const auto before = Words(source);
        const auto after = Words(Type(source, u"Zebra quagga "));
        ASSERT_EQ(after.size(), before.size() + 2);
        EXPECT_EQ(std::get<0>(after[0]), "Zebra");
        std::set<double> typedLine;
        for (const auto& [text, left, right, top, bottom] : after) {
            SCOPED_TRACE(text);
            EXPECT_GE(left, 0);
            EXPECT_LE(right, 400.01);
        }
        ExpectLinesApart(after);
        const size_t belowWords = std::string_view(below).find("Other") != std::string_view::npos ? 3 : 1;
        for (size_t i = 0; i + belowWords < after.size(); ++i)
            typedLine.insert(std::round(std::get<4>(after[i]) * 100));
        EXPECT_EQ(typedLine.size() == 1, condenses);
        if (condenses) {
            EXPECT_NEAR(std::get<1>(after[0]), std::get<1>(before[0]), 0.01);  // It keeps its start.
            EXPECT_GT(std::get<2>(after[after.size() - belowWords - 1]), 398);
        }
        for (size_t i = before.size() - belowWords; i < before.size(); ++i)
            EXPECT_EQ(after[i + 2], before[i]);  // The line below.
    }
    // Set narrower than half its width, the type would no longer read as the page's: the typing is refused, and the
    // page stays as it was.
    const std::string source =
        Write("BT /F1 24 Tf 20 150 Td (Hello world and more words) Tj ET BT /F1 24 Tf 20 125 Td (Below) Tj ET");
    const auto document = Open(source);
    const auto layout = PageAt(document, 0)->GetLayout(true);
    const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
    try {
        block->Replace(0, 0, u"Zebra quagga okapi gnu Zebra quagga okapi gnu ");
        ADD_FAILURE() << "accepted";
    } catch (const PDF::Error& error) {
        EXPECT_EQ(error.Code(), int32_t(PDF::ErrorCode::Unsupported));
        EXPECT_THAT(std::string(error.what()), testing::HasSubstr("would cover other text"));
    }
    EXPECT_EQ(block->Extract(0, block->ContentLength()), u"Hello world and more words");
    layout->SaveChanges();
    const std::string saved = files / "refused.pdf";
    document->SaveCopyAsync(saved).Get();
    EXPECT_EQ(Words(saved), Words(source));
}

TEST_F(Typing, ALineThatRanOffThePageBeforeTypingIsNeverWrappedInPiecesDownThePage)
{
    // Each line runs past the page's edge before anything is typed: by horizontal scaling, size, character or word
    // spacing, or a matrix that places or turns it there. Typed at its start, in its middle or at its end, a line
    // whose glyphs or words are wider than the room up to the edge cannot wrap there without parting them: it moves
    // back to end at the edge where the room behind holds it, else it would have to be set narrower than half its
    // width and the typing is refused. A line whose words fit the room wraps them whole, and one that starts off the
    // page stays as it was placed. Spacing as wide as that parts each letter, as the page's text reads it.
    enum TResult { kRefused, kOneLine, kWraps, kUnseen };
    const struct {
        const char* line;
        TResult result;
        const char* page = "/MediaBox [0 0 400 300]";
        std::u16string read = u"Hello world and more";
    } cases[] = {
        {"/F1 12 Tf 100000 Tz 50 150 Td (Hello world and more)", kRefused},
        {"/F1 12 Tf 3000 Tz 50 150 Td (Hello world and more)", kRefused},
        {"/F1 12 Tf 500 Tc 50 150 Td (Hello world and more)", kRefused, "/MediaBox [0 0 400 300]",
         u"H e l l o w o r l d a n d m o r e"},
        {"/F1 200 Tf 20 50 Td (Hello world and more)", kRefused},
        {"/F1 12 Tf 0 1 -1 0 200 20 Tm 100000 Tz (Hello world and more)", kRefused},
        {"/F1 12 Tf -100000 Tz 1 0 0 1 350 150 Tm (Hello world and more)", kRefused},
        {"/F1 12 Tf 100000 Tz 50 150 Td (Hello world and more)", kRefused, "/MediaBox [0 0 400 300] /Rotate 90"},
        {"/F1 12 Tf 1 0 0 1 360 150 Tm (Hello world and more)", kOneLine},
        {"/F1 12 Tf 0 1 -1 0 200 260 Tm (Hello world and more)", kOneLine},
        {"/F1 12 Tf 1 0 0 1 360 150 Tm (Hello world and more)", kOneLine, "/MediaBox [0 0 400 300] /Rotate 270"},
        {"/F1 12 Tf 1000 Tw 1 0 0 1 300 250 Tm (Hello world and more)", kWraps},
        {"/F1 12 Tf 300 250 Td (Hello world and more)", kWraps},
        {"/F1 12 Tf 1 0 0 1 500 150 Tm (Hello world and more)", kUnseen},
        {"/F1 12 Tf 1 0 0 1 50 400 Tm (Hello world and more)", kUnseen},
    };
    const std::string below = " BT /F1 12 Tf 0 Tc 0 Tw 100 Tz 50 120 Td (Below) Tj ET";
    for (const auto& [line, result, page, read] : cases) {
        for (const int at : {0, 6, 20}) {
            SCOPED_TRACE(std::string(line) + " " + page + " at " + std::to_string(at));
            CPdfBuilder pdf;
            pdf.AddPage("BT "s + line + " Tj ET" + below, "/Font << /F1 " + Helvetica("WinAnsiEncoding") + " >>", page);
            const std::string source = files.Write("off" + std::to_string(++written) + ".pdf", pdf.Build());
            const auto before = Words(source);
            const auto document = Open(source);
            const auto layout = PageAt(document, 0)->GetLayout(true);
            const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
            ASSERT_EQ(block->Extract(0, block->ContentLength()), read);
            const std::u16string typed = at == 0 ? u"Ostrelva " : at == 6 ? u"Ostrelva " : u" Ostrelva";
            try {
                block->Replace(at, 0, typed);
                EXPECT_NE(result, kRefused) << "accepted";
            } catch (const PDF::Error& error) {
                EXPECT_EQ(result, kRefused) << error.what();
                EXPECT_EQ(error.Code(), int32_t(PDF::ErrorCode::Unsupported));
                EXPECT_THAT(error.what(), testing::HasSubstr("wrapped there it would part its words"));
                EXPECT_EQ(block->Extract(0, block->ContentLength()), read);
            }
            layout->SaveChanges();
            const std::string saved = files / "off-typed.pdf";
            document->SaveCopyAsync(saved).Get();
            const auto after = Words(saved);
            if (result == kRefused || result == kUnseen) {
                EXPECT_EQ(after, before);
                if (result == kUnseen) {
                    EXPECT_EQ(PDF::ToUtf8(block->Extract(0, block->ContentLength())),
                              PDF::ToUtf8(std::u16string(read).insert(at, typed)));
                }
                continue;
            }
            // Every word whole and on the page, "Below" where it was.
            // pdftotext reads the page turned: a line turned against it runs down its words' left edges.
            const bool isTurned = std::string_view(page).find("Rotate") != std::string_view::npos;
            const bool isUpright = isTurned == (std::string_view(line).find("0 1 -1 0") != std::string_view::npos);
            std::multiset<std::string> texts;
            std::set<long> lines;
            for (const auto& [text, left, right, top, bottom] : after) {
                SCOPED_TRACE(text);
                texts.insert(text);
                EXPECT_GE(left, -0.01);
                EXPECT_LE(right, (isTurned ? 300 : 400) + 0.01);
                EXPECT_GE(top, -0.01);
                EXPECT_LE(bottom, (isTurned ? 400 : 300) + 0.01);
                if (text != "Below")
                    lines.insert(std::lround((isUpright ? bottom : left) * 100));
            }
            EXPECT_EQ(texts, (std::multiset<std::string>{"Ostrelva", "Hello", "world", "and", "more", "Below"}));
            EXPECT_EQ(lines.size() == 1, result == kOneLine);
            const auto belowOf = [](const auto& words) {
                const auto found =
                    std::ranges::find(words, "Below", [](const auto& word) { return std::get<0>(word); });
                return found == words.end() ? std::nullopt : std::optional(*found);
            };
            EXPECT_EQ(belowOf(after), belowOf(before));
        }
    }
}

TEST_F(Typing, ALineWritingFromRightToLeftThatRunsOffThePagesLeftEdgeWrapsThereOrMovesBack)
{
    // The Hebrew line ends at 108 and runs off the page's left edge before anything is typed; typing, at its start,
    // in its middle or at its end, makes it grow further to the left. It wraps its tail below at the edge, ending
    // where it ended; with "Below" close under it, it moves right as one line instead. A line of glyphs wider than
    // the page cannot wrap: the typing is refused.
    enum TResult { kRefused, kOneLine, kWraps };
    const struct {
        const char* line;
        const char* below;
        TResult result;
    } cases[] = {
        {"1 0 0 1 -30 150 Tm (edcba ba edcba ba edcba)", "200 120 Td", kWraps},
        {"1 0 0 1 -30 150 Tm (edcba ba edcba ba edcba)", "10 136 Td", kOneLine},
        {"100000 Tz 1 0 0 1 -137746 150 Tm (edcba ba edcba ba edcba)", "200 120 Td", kRefused},
    };
    for (const auto& [line, below, result] : cases) {
        const std::string source =
            WriteHebrew("BT /F1 12 Tf "s + line + " Tj ET BT /F2 12 Tf 100 Tz " + below + " (Below) Tj ET");
        const auto before = Words(source);
        for (const int at : {0, 6, 23}) {
            SCOPED_TRACE(std::string(line) + " " + below + " at " + std::to_string(at));
            const auto document = Open(source);
            const auto layout = PageAt(document, 0)->GetLayout(true);
            const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
            ASSERT_EQ(block->ContentLength(), 23);
            try {
                block->Replace(at, 0, at == 23 ? u" \u05E9\u05DC\u05D5\u05DD" : u"\u05E9\u05DC\u05D5\u05DD ");
                EXPECT_NE(result, kRefused) << "accepted";
            } catch (const PDF::Error& error) {
                EXPECT_EQ(result, kRefused) << error.what();
                EXPECT_THAT(error.what(), testing::HasSubstr("wrapped there it would part its words"));
            }
            layout->SaveChanges();
            const std::string saved = files / "leftwards.pdf";
            document->SaveCopyAsync(saved).Get();
            const auto after = Words(saved);
            if (result == kRefused) {
                EXPECT_EQ(after, before);
                continue;
            }
            // pdftotext reads each word as drawn, from its left.
            std::multiset<std::string> texts;
            std::map<long, double> rightEnds;
            for (const auto& [text, left, right, top, bottom] : after) {
                SCOPED_TRACE(text);
                texts.insert(text);
                EXPECT_GE(left, -0.01);
                if (text != "Below") {
                    double& end = rightEnds[std::lround(bottom / 8)];
                    end = std::max(end, right);
                }
            }
            EXPECT_EQ(texts, (std::multiset<std::string>{"הדגבא", "הדגבא", "הדגבא", "בא", "בא", "םולש", "Below"}));
            EXPECT_EQ(rightEnds.size() == 1, result == kOneLine);
            if (result == kWraps) {
                for (const auto& [baseline, end] : rightEnds)
                    EXPECT_NEAR(end, 108.06, 0.05) << baseline;  // Where the line ended.
            }
            EXPECT_EQ(after.back(), before.back());  // "Below".
        }
    }
}

TEST_F(Typing, ALineThatTypingRunsIntoTextBesideItEndsShortOfThatText)
{
    // "Label" ends 20 units short of "Value", a little lower. Typed into, it ends 3 units short of it: moved back
    // where nothing stands behind its start, else set narrower where it starts, else, where that would take it below
    // half its width, moved back to start as far after the text behind it and set narrower for the rest. "Value" is
    // another text object, a line of the same object (which stays where it is as the typed line alone moves or
    // narrows), or the value that a form field's or a free text annotation's appearance shows. Letters that the
    // line's font lacks are drawn in another, whose lines are taller: the line keeps the same gaps. Where the typed
    // word's start follows from that font's widths, only "Label" is measured.
    const struct {
        const char16_t* typed;
        const char* behind;
        double start;
    } cases[] = {{u"Abc ", "", 143.3},
                 {u"Abc ", "BT /F1 12 Tf 125 150 Td (Left) Tj ET", 150},
                 {u"Abcdefghijkl ", "BT /F1 12 Tf 100 150 Td (Left) Tj ET", 123.3},
                 {u"\u0416\u0437\u0438 ", "", -1},
                 {u"\u0416\u0437\u0438 ", "BT /F1 12 Tf 125 150 Td (Left) Tj ET", 150},
                 {u"\u0416\u0437\u0438\u0439\u043a\u043b\u043c\u043d\u043e\u043f\u0440\u0441\u0442\u0443 ",
                  "BT /F1 12 Tf 100 150 Td (Left) Tj ET", 123.3}};
    const std::string label = "BT /F1 12 Tf 150 150 Td (Label) Tj ET ";
    const std::string below = " BT /F1 12 Tf 150 130 Td (Below) Tj ET";
    const std::vector<std::pair<std::string, std::string>> value = {
        {"200 143 240 158", "BT /F1 12 Tf 0 3 Td (Value) Tj ET"}};
    for (const auto& [typed, behind, start] : cases) {
        const std::pair<const char*, std::string> kinds[] = {
            {"another object", Write(label + "BT /F1 12 Tf 200 146 Td (Value) Tj ET " + behind + below)},
            {"the same object", Write("BT /F1 12 Tf 150 150 Td (Label) Tj 50 -4 Td (Value) Tj ET "s + behind + below)},
            {"a field", WriteWithAnnotations(label + behind + below, "Widget", value)},
            {"free text", WriteWithAnnotations(label + behind + below, "FreeText", value)}};
        for (const auto& [kind, source] : kinds) {
            SCOPED_TRACE(kind + " "s + behind);
            std::map<std::string, std::tuple<double, double, double, double>> before;
            for (const auto& [text, left, right, top, bottom] : Words(source))
                before[text] = {left, right, top, bottom};
            ASSERT_TRUE(before.contains("Value"));
            const auto after = Words(Type(source, typed));
            ASSERT_EQ(after.size(), before.size() + 1);
            for (const auto& [text, left, right, top, bottom] : after) {
                SCOPED_TRACE(text);
                if (!before.contains(text)) {
                    if (start >= 0) {
                        EXPECT_NEAR(left, start, 0.1);
                    }
                } else if (text == "Label") {
                    EXPECT_NEAR(right, 197, 0.5);
                } else {
                    EXPECT_EQ(std::tuple(left, right, top, bottom), before[text]);
                }
                for (const auto& other : after)
                    if (std::get<0>(other) != text && before.contains(std::get<0>(other)) &&
                        std::get<0>(other) != "Label") {
                        EXPECT_TRUE(std::get<1>(other) >= right || std::get<2>(other) <= left ||
                                    std::get<3>(other) >= bottom || std::get<4>(other) <= top)
                            << std::get<0>(other);
                    }
            }
        }
    }
    // A field that a viewer does not show, Hidden or NoView, draws nothing there: the line runs on where it starts.
    for (const int flags : {6, 36}) {
        SCOPED_TRACE(flags);
        const auto after = Words(Type(WriteWithAnnotations(label + below, "Widget", value, flags), u"Abc "));
        const auto typed = std::ranges::find(after, "Abc", [](const auto& word) { return std::get<0>(word); });
        ASSERT_NE(typed, after.end());
        EXPECT_NEAR(std::get<1>(*typed), 150, 0.01);
    }
}

TEST_F(Typing, ALineTypedIntoAfterItsStartEndsShortOfTheTextBesideItWithItsGlyphsBeforeTheCaretWhereTheyStood)
{
    // "Label" ends 20 units short of "Value", which another text object on its line or a little lower, a line of the
    // same object, a field's or a free text annotation's appearance draws. Typed after "La" or after "Label", the line
    // ends 3 units short of "Value" as it does typed at its start, but neither moves back nor narrows from its start:
    // the text from the caret on is set narrower, and what stood before the caret stays where it was drawn.
    const std::string label = "BT /F1 12 Tf 150 150 Td (Label) Tj ET ";
    const std::vector<std::pair<std::string, std::string>> value = {
        {"200 143 240 158", "BT /F1 12 Tf 0 3 Td (Value) Tj ET"}};
    const std::pair<const char*, std::string> kinds[] = {
        {"another object", Write(label + "BT /F1 12 Tf 200 146 Td (Value) Tj ET")},
        {"another object on the line", Write(label + "BT /F1 12 Tf 200 150 Td (Value) Tj ET")},
        {"the same object", Write("BT /F1 12 Tf 150 150 Td (Label) Tj 50 -4 Td (Value) Tj ET")},
        {"a field", WriteWithAnnotations(label, "Widget", value)},
        {"free text", WriteWithAnnotations(label, "FreeText", value)}};
    for (const auto& [kind, source] : kinds) {
        for (const auto& [at, typed, kept] : {std::tuple(5, u" Abc", "Label"), std::tuple(2, u"xyzw", "La")}) {
            SCOPED_TRACE(kind + " "s + kept);
            const auto after = Words(Type(source, typed, at));
            const auto first =
                std::ranges::find_if(after, [](const auto& word) { return std::get<0>(word).starts_with("La"); });
            ASSERT_NE(first, after.end());
            EXPECT_NEAR(std::get<1>(*first), 150, 0.01);
            double right = 0;
            double valueLeft = 0;
            for (const auto& [text, left, wordRight, top, bottom] : after) {
                if (text != "Value")
                    right = std::max(right, wordRight);
                else
                    valueLeft = left;
            }
            EXPECT_NEAR(valueLeft, 200, 0.01);
            EXPECT_NEAR(right, 197, 0.5);
            // The kept letters draw as they did: the page's ink there is unchanged.
            const CPicture was = DrawnFile(source);
            const CPicture drawn = DrawnFile(Type(source, typed, at));
            const auto [inkLeft, top, inkRight, bottom] = InkBox(was);
            const int keptRight = at == 5 ? 178 : 162;
            EXPECT_LE(MaxDifferenceOffEdges(drawn.Cropped(inkLeft, top, keptRight - inkLeft, bottom - top + 1),
                                            was.Cropped(inkLeft, top, keptRight - inkLeft, bottom - top + 1)),
                      64);
        }
    }
}

TEST_F(Typing, ALineTypedIntoTooFarToBeSetNarrowerWrapsAfterTheGlyphsBeforeTheCaret)
{
    // "Label" ends 20 units short of "Value"; the word typed after it would take the text from the caret on below
    // half its width. The line wraps there instead, as a paragraph does: "Label" stays where it was drawn and the
    // typed word goes on under it. Where text stands under the line, or the word would be parted, it does not wrap,
    // and the line ends short of "Value" as before.
    const std::string line = "BT /F1 12 Tf 150 150 Td (Label) Tj ET BT /F1 12 Tf 200 150 Td (Value) Tj ET";
    for (const auto& [content, typed, wraps] :
         {std::tuple(line, u" Abcdef"s, true),
          std::tuple(line + " BT /F1 12 Tf 150 136 Td (Below) Tj ET", u" Abcdef"s, false),
          std::tuple(line, u"Abcdef"s, false)}) {
        SCOPED_TRACE(content + " " + PDF::ToUtf8(typed));
        const std::string source = Write(content);
        std::map<std::string, std::tuple<double, double, double, double>> before;
        for (const auto& [text, left, right, top, bottom] : Words(source))
            before[text] = {left, right, top, bottom};
        std::map<std::string, std::tuple<double, double, double, double>> after;
        const std::string saved = Type(source, typed, 5);
        for (const auto& [text, left, right, top, bottom] : Words(saved))
            after[text] = {left, right, top, bottom};
        EXPECT_EQ(after["Value"], before["Value"]);
        if (wraps) {
            EXPECT_EQ(after["Label"], before["Label"]);
            // The line's ink is unchanged: "Label" draws as it did, and the typed word under it.
            const CPicture was = DrawnFile(source);
            const auto [inkLeft, inkTop, inkRight, inkBottom] = InkBox(was);
            EXPECT_LE(MaxDifferenceOffEdges(
                          DrawnFile(saved).Cropped(inkLeft, inkTop, inkRight - inkLeft + 1, inkBottom - inkTop + 1),
                          was.Cropped(inkLeft, inkTop, inkRight - inkLeft + 1, inkBottom - inkTop + 1)),
                      64);
            const auto& [left, right, top, bottom] = after["Abcdef"];
            EXPECT_NEAR(left, 150, 0.01);
            EXPECT_GE(top, std::get<3>(before["Label"]));
            EXPECT_LT(right, 200);
        }
        ExpectApart(after);
    }
}

TEST_F(Typing, ALineThatGrowsToTheLeftEndsShortOfTheTextThere)
{
    // A line that writes from right to left grows to the left where words are typed at its start, and stops 3 units
    // short of "Left": moved to the right where nothing stands there, else set narrower from its right end. A line on
    // a turned page, and a turned line, end short of the text ahead of them as a level line does.
    const std::string hebrew = "BT /F1 12 Tf 200 150 Td (edcba ba) Tj ET BT /F2 12 Tf 170 146 Td (Left) Tj ET ";
    const std::string below = " BT /F2 12 Tf 200 130 Td (Below) Tj ET";
    for (const char* behind : {"", "BT /F2 12 Tf 255 150 Td (Right) Tj ET"}) {
        SCOPED_TRACE(behind);
        const std::string source = WriteHebrew(hebrew + behind + below);
        std::map<std::string, std::tuple<double, double, double, double>> before;
        for (const auto& [text, left, right, top, bottom] : Words(source))
            before[text] = {left, right, top, bottom};
        const auto after = Words(Type(source, u"\u05D0\u05D1\u05D2 "));
        ASSERT_EQ(after.size(), before.size() + 1);
        double lineLeft = 400;
        double lineRight = 0;
        double typedWidth = 0;
        for (const auto& [text, left, right, top, bottom] : after) {
            SCOPED_TRACE(text);
            if (text == "Left" || text == "Right" || text == "Below") {
                EXPECT_EQ(std::tuple(left, right, top, bottom), before[text]);
                continue;
            }
            if (!before.contains(text))
                typedWidth = right - left;
            lineLeft = std::min(lineLeft, left);
            lineRight = std::max(lineRight, right);
        }
        // The typed letters are drawn in a font other than the line's, the space after them in the line's.
        EXPECT_GT(typedWidth, 10);
        EXPECT_NEAR(lineLeft, std::get<1>(before["Left"]) + 3.33, 0.1);
        // Where the line ended, or moved to the right by what it grew less the room that it had.
        double widthBefore = 0;
        for (const auto& [text, box] : before)
            if (text != "Left" && text != "Right" && text != "Below")
                widthBefore = std::max(widthBefore, std::get<1>(box) - 200);
        EXPECT_NEAR(lineRight, *behind ? 249.37 : lineLeft + widthBefore + typedWidth + 3.336, 0.05);
    }
    // Down a page turned a quarter, and up a level page: pdftotext measures these lines along y.
    const std::string rows = "BT /F1 12 Tf 150 150 Td (Label) Tj ET BT /F1 12 Tf 200 146 Td (Value) Tj ET BT /F1 12 "
                             "Tf 150 130 Td (Below) Tj ET";
    std::string turnedPage = CommandOutput({"cat", Write(rows)});
    turnedPage.replace(turnedPage.find("/MediaBox [0 0 400 300]"), 23, "/MediaBox [0 0 400 300] /Rotate 90");
    for (const std::string& source :
         {files.Write("turned-page.pdf", turnedPage),
          Write("BT 0 1 -1 0 150 50 Tm /F1 12 Tf (Label) Tj ET BT 0 1 -1 0 154 100 Tm /F1 12 Tf (Value) Tj ET BT 0 1 "
                "-1 0 170 50 Tm /F1 12 Tf (Below) Tj ET")}) {
        SCOPED_TRACE(source);
        std::map<std::string, std::tuple<double, double, double, double>> before;
        for (const auto& [text, left, right, top, bottom] : Words(source))
            before[text] = {left, right, top, bottom};
        std::map<std::string, std::tuple<double, double, double, double>> after;
        for (const auto& [text, left, right, top, bottom] : Words(Type(source, u"Abc ")))
            after[text] = {left, right, top, bottom};
        ASSERT_EQ(after.size(), 4u);
        EXPECT_EQ(after["Value"], before["Value"]);
        EXPECT_EQ(after["Below"], before["Below"]);
        const auto& [valueLeft, valueRight, valueTop, valueBottom] = after["Value"];
        const auto& [left, right, top, bottom] = after["Label"];
        EXPECT_NEAR(std::max(valueTop - bottom, top - valueBottom), 3.33, 0.05);
    }
}

TEST_F(Typing, TextInTheGapOfATypedLineMovesWithItsGap)
{
    // "+" stands between "0.23" and "0.03", drawn by a text object of its own in the line's size, or smaller and a
    // little higher, or as the last glyph of "k = +", which begins behind the line, in an object of its own or after
    // the line in the line's object. The typed word moves the gap on, and "+" with it: it keeps its distance to
    // "0.23" and its baseline, and the line runs into nothing. "k", "=" and "Below" stay where they were.
    const std::string line = "BT /F1 12 Tf 30 150 Td [(0.23) -1500 (0.03;)] TJ ";
    const std::string below = " BT /F1 12 Tf 30 120 Td (Below) Tj ET";
    for (const std::string& content :
         {line + "ET BT /F1 12 Tf 60 150 Td (+) Tj ET" + below, line + "ET BT /F1 10 Tf 60 151 Td (+) Tj ET" + below,
          line + "ET BT /F1 12 Tf 5 150 Td [(k =) -3221 (+)] TJ ET" + below,
          line + "-25 0 Td [(k =) -3221 (+)] TJ ET" + below}) {
        SCOPED_TRACE(content);
        const std::string source = Write(content);
        std::map<std::string, std::tuple<double, double, double, double>> before;
        for (const auto& [text, left, right, top, bottom] : Words(source))
            before[text] = {left, right, top, bottom};
        const auto after = Words(Type(source, u"Zebra "));
        ASSERT_EQ(after.size(), before.size() + 1);
        std::map<std::string, std::tuple<double, double, double, double>> now;
        for (const auto& [text, left, right, top, bottom] : after)
            now[text] = {left, right, top, bottom};
        const double shift = std::get<0>(now["0.23"]) - std::get<0>(before["0.23"]);
        EXPECT_GT(shift, 30);
        EXPECT_NEAR(std::get<0>(now["+"]), std::get<0>(before["+"]) + shift, 0.01);
        EXPECT_NEAR(std::get<0>(now["0.03;"]), std::get<0>(before["0.03;"]) + shift, 0.01);
        EXPECT_EQ(std::get<2>(now["+"]), std::get<2>(before["+"]));
        EXPECT_EQ(std::get<3>(now["+"]), std::get<3>(before["+"]));
        for (const auto& [text, box] : before)
            if (text != "+" && text != "0.23" && text != "0.03;") {
                EXPECT_EQ(now[text], box) << text;
            }
        ExpectApart(now);
    }
}

TEST_F(Typing, TextThatAMoveAlongTheLinePlacesAfterAWordGapMovesOnByTheTypedWidth)
{
    // The first word ends in a word gap, made by a number of its array, a space, a space that word spacing widens or
    // character spacing as wide as a word space after its last letter, and a move places the second further on along
    // its line, more than an em beyond the gap. Typed at the line's start, the typed word stands where the first
    // stood and both move on by its width; typed after the first word, that word stays and the second moves on by
    // the typed width, which there takes the first word's character spacing; typed at the end, nothing moves. So it
    // goes for a line of Hebrew, which reads from its right and grows to the left, and under a horizontal scaling and
    // a "cm". A second word that a text object of its own draws goes on in the line as well, after a gap that ends
    // the first word's object or begins its own.
    struct TCase {
        std::string content;
        bool isHebrew = false;
        double spacing =
            0;  ///< The character spacing of the first word's last letter, which text typed after it takes.
    };
    std::vector<TCase> cases;
    const std::string gaps[] = {"[(%1) -500] TJ", "(%1 ) Tj", "10 Tw (%1 ) Tj", "(%H) Tj 8 Tc (%T) Tj 0 Tc"};
    const std::string moves[] = {
        "1 0 0 1 230 150 Tm (%2) Tj", "158 0 Td (%2) Tj", "158 0 TD (%2) Tj", "158 0 Td T* (%2) Tj", "158 0 Td (%2) '",
        "158 0 Td 0 0 (%2) \"",       "[-3500 (%2)] TJ"};
    // The second word in a text object of its own, placed by its matrix or by a move, under a "cm" or none.
    const std::string objects[] = {"ET BT /F1 24 Tf 1 0 0 1 230 150 Tm (%2) Tj", "ET BT /F1 24 Tf 230 150 Td (%2) Tj",
                                   "ET 1 0 0 1 0 0 cm BT /F1 24 Tf 230 150 Td (%2) Tj",
                                   "ET 1 0 0 1 100 0 cm BT /F1 24 Tf 130 150 Td (%2) Tj"};
    const auto line = [](const std::string& gap, const std::string& move, std::string_view before = "") {
        return std::string(before) + "BT /F1 24 Tf 72 150 Td " + gap + " " + move + " ET";
    };
    for (const bool isHebrew : {false, true}) {
        for (const std::string& gap : gaps)
            cases.push_back({line(gap, moves[0]), isHebrew, gap == gaps[3] && !isHebrew ? 8.0 : 0.0});
        for (const std::string& move : moves | std::views::drop(1))
            cases.push_back({line(gaps[0], move), isHebrew});
        cases.push_back({line("150 Tz " + gaps[0], moves[0]), isHebrew});
        cases.push_back({line(gaps[1], moves[1], "1.2 0 0 1.2 -20 -30 cm "), isHebrew});
    }
    for (const bool isHebrew : {false, true})
        for (const std::string& gap : gaps)
            for (const std::string& object : objects)
                cases.push_back({line(gap, object), isHebrew, gap == gaps[3] && !isHebrew ? 8.0 : 0.0});
    cases.push_back({line("(%1) Tj", "ET BT /F1 24 Tf 223.33 150 Td ( %2) Tj"), false});
    for (auto& [content, isHebrew, spacing] : cases) {
        const std::string first = isHebrew ? "abc" : "Alpha";
        const std::map<char, std::string> parts = {{'1', first},
                                                   {'H', first.substr(0, first.size() - 1)},
                                                   {'T', first.substr(first.size() - 1)},
                                                   {'2', isHebrew ? "de" : "beta"}};
        for (size_t at = 0; (at = content.find('%', at)) != std::string::npos;)
            content.replace(at, 2, parts.at(content[at + 1]));
        SCOPED_TRACE(content);
        const std::string source = isHebrew ? WriteHebrew(content) : Write(content);
        const std::u16string typed = isHebrew ? u"\u05D6\u05D7\u05D8" : u"Zeb";
        const double forwards = isHebrew ? -1 : 1;
        // Where each word begins, in the way that its line reads: from its right in Hebrew.
        const auto starts = [&](const std::string& path) {
            std::map<std::string, double> found;
            for (const auto& [text, left, right, top, bottom] : Words(path))
                found[text] = isHebrew ? right : left;
            return found;
        };
        const auto words = Words(source);
        ASSERT_EQ(words.size(), 2u);
        const std::string firstWord = std::get<0>(words[0]);
        const std::string secondWord = std::get<0>(words[1]);
        const auto before = starts(source);
        // Search and selection read the words apart, in their order.
        EXPECT_EQ(PageText(source), isHebrew ? "\u05D4\u05D3 \u05D2\u05D1\u05D0" : "Alpha beta");
        const auto typeAt = [&](int at, std::u16string_view text) {
            const auto document = Open(source);
            const auto layout = PageAt(document, 0)->GetLayout(true);
            const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
            block->Replace(at < 0 ? block->ContentLength() : at, 0, text);
            layout->SaveChanges();
            const std::string saved = files / ("typed" + std::to_string(++written) + ".pdf");
            document->SaveCopyAsync(saved).Get();
            EXPECT_EQ(QpdfComplaints(saved), "");
            return saved;
        };

        // At the start.
        const std::string atStart = typeAt(0, typed + u" ");
        auto after = starts(atStart);
        ASSERT_EQ(after.size(), 3u);
        // pdftotext reads each word from its left.
        EXPECT_NEAR(after.at(PDF::ToUtf8(isHebrew ? u"\u05D8\u05D7\u05D6" : typed)), before.at(firstWord), 0.01);
        const double width = after.at(firstWord) - before.at(firstWord);
        EXPECT_GT(width * forwards, 40);
        EXPECT_NEAR(after.at(secondWord) - before.at(secondWord), width, 0.01);
        // Drawn as the page itself draws its words moved on by as much.
        std::ostringstream moved;
        moved << "1 0 0 1 " << width << " 0 cm " << content;
        const CPicture expected = DrawnFile(isHebrew ? WriteHebrew(moved.str()) : Write(moved.str()));
        const CPicture drawn = DrawnFile(atStart);
        const auto [left, top, right, bottom] = InkBox(DrawnFile(source));
        const int from = int(std::floor(left + width)) - 1;
        const int to = int(std::ceil(right + width)) + 1;
        EXPECT_LE(MaxDifferenceOffEdges(drawn.Cropped(from, top, to - from + 1, bottom - top + 1),
                                        expected.Cropped(from, top, to - from + 1, bottom - top + 1)),
                  64);
        // After the first word.
        after = starts(typeAt(isHebrew ? 2 : 5, u" " + typed));
        EXPECT_NEAR(after.at(firstWord), before.at(firstWord), 0.01);
        EXPECT_NEAR(after.at(secondWord) - before.at(secondWord), width + forwards * double(typed.size() + 1) * spacing,
                    0.01);
        // At the end.
        after = starts(typeAt(-1, u" " + typed));
        EXPECT_NEAR(after.at(firstWord), before.at(firstWord), 0.01);
        EXPECT_NEAR(after.at(secondWord), before.at(secondWord), 0.01);
    }
}

TEST_F(Typing, TheGapBetweenTextObjectsThatJoinInALineStaysWhenTheLineIsTypedInto)
{
    // "beta" stands a little after "Alpha", less than a word gap: the two join one line, and typed at its start the
    // line draws as the page drew it, moved on by the typed width.
    const std::string content = "BT /F1 48 Tf 20 150 Td (Alpha) Tj ET BT /F1 48 Tf 147.2 150 Td (beta) Tj ET";
    const std::string source = Write(content);
    ASSERT_EQ(PageAt(Open(source), 0)->GetLayout(true)->ChildrenCount(), 1);
    const auto words = Words(Type(source, u"Z "));
    ASSERT_EQ(words.size(), 2u);
    const double width = std::get<1>(words[1]) - 20;
    EXPECT_GT(width, 40);
    std::ostringstream moved;
    moved << "1 0 0 1 " << width << " 0 cm " << content;
    ExpectDrawnFurtherOn(DrawnFile(Write(moved.str())), DrawnFile(files / ("typed" + std::to_string(written) + ".pdf")),
                         0);
}

TEST_F(Typing, ATextObjectAfterAWordGapThatIsNotOnItsLineStaysABlockOfItsOwn)
{
    // The first word's object ends in a word gap, and the next object draws below its line, larger, or turned: it is
    // no text of that line, and typing after the first word leaves it where it was.
    for (const char* next : {"BT /F1 24 Tf 230 120 Td (beta) Tj ET", "BT /F1 24 Tf 2 0 0 2 230 150 Tm (beta) Tj ET",
                             "BT /F1 24 Tf 0 1 -1 0 230 150 Tm (beta) Tj ET"}) {
        SCOPED_TRACE(next);
        const std::string source = Write("BT /F1 24 Tf 72 150 Td [(Alpha) -500] TJ ET "s + next);
        EXPECT_EQ(PageAt(Open(source), 0)->GetLayout(true)->ChildrenCount(), 2);
        std::map<std::string, std::tuple<double, double, double, double>> before;
        for (const auto& [text, left, right, top, bottom] : Words(source))
            before[text] = {left, right, top, bottom};
        const auto after = Words(Type(source, u" Zeb", -1));
        ASSERT_EQ(after.size(), 3u);
        for (const auto& [text, left, right, top, bottom] : after)
            if (text != "Zeb") {
                EXPECT_EQ(std::tuple(left, right, top, bottom), before.at(text)) << text;
            }
    }
}

TEST_F(Typing, AMoveOfThePageBetweenTextObjectsOfALineGoesOnAfterTheLine)
{
    // A "cm" that moves the page stands between the object of "Alpha", which ends in a word gap, and that of "beta",
    // on its line and close after it; a third object draws "Gamma" under that "cm". Typed after "Alpha", the typed
    // word stands clear of "beta", which moves on by the typed width as in one object, and "Gamma" stays.
    const std::string source = Write("BT /F1 24 Tf 72 150 Td [(Alpha) -500] TJ ET 1 0 0 1 100 0 cm BT /F1 24 Tf 70 "
                                     "150 Td (beta) Tj ET BT /F1 24 Tf 0 100 Td (Gamma) Tj ET");
    std::map<std::string, std::tuple<double, double, double, double>> before;
    for (const auto& [text, left, right, top, bottom] : Words(source))
        before[text] = {left, right, top, bottom};
    std::map<std::string, std::tuple<double, double, double, double>> after;
    for (const auto& [text, left, right, top, bottom] : Words(Type(source, u" Zebra", 5)))
        after[text] = {left, right, top, bottom};
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after["Alpha"], before["Alpha"]);
    EXPECT_EQ(after["Gamma"], before["Gamma"]);
    const double width = std::get<0>(after["beta"]) - std::get<0>(before["beta"]);
    EXPECT_NEAR(width, std::get<1>(after["Zebra"]) - std::get<1>(before["Alpha"]) - 12, 0.01);
    EXPECT_LT(std::get<1>(after["Zebra"]), std::get<0>(after["beta"]));
}

TEST_F(Typing, CharactersThatNoInstalledFaceShowsAreRefusedByNameAndChangeNothing)
{
    const std::string source = Write("BT /F1 24 Tf 72 150 Td (Hello world) Tj ET");
    for (const std::u16string_view typed :
         {u"\u0928\u092E\u0938\u094D\u0924\u0947 "sv, u"Ab \u0E2A\u0E27 "sv, u"\uABC0"sv}) {
        const auto document = Open(source);
        const auto layout = PageAt(document, 0)->GetLayout(true);
        const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
        try {
            block->Replace(0, 0, typed);
            ADD_FAILURE() << PDF::ToUtf8(typed) << " accepted";
        } catch (const PDF::Error& error) {
            EXPECT_EQ(error.Code(), int32_t(PDF::ErrorCode::InvalidArgument));
            const std::string message = error.what();
            for (const char* named : {"\u0928 (U+0928)", "\u0E2A (U+0E2A)", "\uABC0 (U+ABC0)"}) {
                if (PDF::ToUtf8(typed).find(std::string_view(named, 3)) != std::string::npos) {
                    EXPECT_THAT(message, testing::HasSubstr(named));
                }
            }
            EXPECT_THAT(message, testing::Not(testing::HasSubstr("(U+0041)")));
        }
        EXPECT_EQ(block->Extract(0, block->ContentLength()), u"Hello world");
        layout->SaveChanges();
        const std::string saved = files / "refused.pdf";
        document->SaveCopyAsync(saved).Get();
        EXPECT_EQ(CommandOutput({"pdftotext", saved, "-"}), "Hello world\n\n\f");
        EXPECT_EQ(CommandOutput({"pdffonts", saved}), CommandOutput({"pdffonts", source}));
    }
}

TEST_F(Typing, MathematicalLettersAreSetInAnInstalledFaceThatHasThem)
{
    // No face of the usual fallbacks has them; DejaVu Serif and DejaVu Math TeX Gyre do.
    const std::string source = Write("BT /F1 24 Tf 72 150 Td (Hello world) Tj ET");
    const std::string typed = Type(source, u"\U0001D400\U0001D401\U0001D402 \U0001D465 ");
    EXPECT_EQ(CommandOutput({"pdftotext", typed, "-"}), "\U0001D400\U0001D401\U0001D402 \U0001D465 Hello world\n\n\f");
    const std::string fonts = CommandOutput({"pdffonts", typed});
    EXPECT_THAT(fonts, testing::ContainsRegex("[A-Z]{6}\\+DejaVu[A-Za-z-]+ +CID TrueType +Identity-H +yes yes yes"))
        << fonts;
    // The page's Helvetica is the one font without its program.
    EXPECT_EQ(std::ranges::count(fonts, '\n'), 4) << fonts;
    // Each letter is drawn: the ink before "Hello" is as wide as the typed words.
    const auto words = Words(typed);
    ASSERT_EQ(words.size(), 4u);
    const CPicture drawn = DrawnFile(typed);
    const auto [left, top, right, bottom] = InkBox(drawn.Cropped(0, 0, int(std::get<1>(words[2])) - 1, 300));
    EXPECT_NEAR(left, 72, 3);
    EXPECT_NEAR(right, std::get<2>(words[1]), 6);  // The italic x stands inside its advance.
}

TEST_F(Typing, TheEuroIsDrawnAsTheEuroOnMacRomanAndWinAnsiPages)
{
    // MacRomanEncoding has the currency sign where a later Mac table has the Euro: the page's font cannot show it.
    std::map<std::string, CPicture> drawn;
    for (const char* encoding : {"WinAnsiEncoding", "MacRomanEncoding"}) {
        SCOPED_TRACE(encoding);
        const std::string typed = Type(Write("BT /F1 24 Tf 72 150 Td (Hello world) Tj ET", encoding), u"\u20AC 5 ");
        EXPECT_EQ(CommandOutput({"pdftotext", typed, "-"}), "\u20AC 5 Hello world\n\n\f");
        drawn[encoding] = DrawnFile(typed).Cropped(70, 120, 20, 40);
    }
    EXPECT_LE(MaxDifferenceOffEdges(drawn["MacRomanEncoding"], drawn["WinAnsiEncoding"]), 64);
    // What the page shows at that code stays the currency sign, for us as for pdftotext.
    const std::string source = Write("BT /F1 24 Tf 72 150 Td (\xDB) Tj ET", "MacRomanEncoding");
    EXPECT_EQ(PageAt(Open(source), 0)->ExtractText(), u"\u00A4");
    EXPECT_EQ(CommandOutput({"pdftotext", source, "-"}), "\u00A4\n\n\f");
}

TEST_F(Typing, RightToLeftWordsTypedAtTheStartStandWhereTheCaretWas)
{
    // In a line that writes from left to right, the Hebrew words stand at its left, read from their right.
    const auto line = Words(Type(Write("BT /F1 24 Tf 72 150 Td (Hello world) Tj ET"), u"\u05E9\u05DC\u05D5\u05DD "
                                                                                      u"\u05E2\u05D5\u05DC\u05DD "));
    ASSERT_EQ(line.size(), 4u);
    // pdftotext reads each word from its left: the word that the caret began with stands second.
    EXPECT_EQ(std::get<0>(line[0]), "\u05DD\u05DC\u05D5\u05E2");
    EXPECT_EQ(std::get<0>(line[1]), "\u05DD\u05D5\u05DC\u05E9");
    EXPECT_NEAR(std::get<1>(line[0]), 72, 0.01);
    EXPECT_LT(std::get<2>(line[1]), std::get<1>(line[2]));
    EXPECT_EQ(std::get<0>(line[2]), "Hello");

    // At the top of a column that writes down the page, the Arabic word stands at the top, the column below it.
    const std::string column = WriteColumn("BT /F1 20 Tf 300 250 Td <00210022002300240025> Tj ET");
    const auto before = Words(column);
    const auto after = Words(Type(column, u"\u0645\u0631\u062D\u0628\u0627 "));
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 2u);
    const auto& [typedWord, typedLeft, typedRight, typedTop, typedBottom] = after[0];
    const auto& [text, left, right, top, bottom] = after[1];
    EXPECT_EQ(text, "ABCDE");
    EXPECT_NE(typedWord.find("\u0628"), std::string::npos);
    EXPECT_NEAR(typedLeft, 300, 0.5);
    EXPECT_NEAR(left, 300, 0.5);
    EXPECT_NEAR(typedTop, std::get<3>(before[0]), 0.5);  // Where the column began.
    EXPECT_LE(typedBottom, top + 0.5);
    EXPECT_NEAR(bottom - top, std::get<4>(before[0]) - std::get<3>(before[0]), 0.5);
    EXPECT_LT(bottom, 300);
}

TEST_F(Typing, AColumnTypedIntoDrawsItsGlyphsWhereTheyWereDrawn)
{
    // The column's own glyphs stay where they were drawn, or go one glyph on down the column after one typed before
    // them, and the typed glyph stands where the caret was: mirrored by its scaling, turned or scaled across as well
    // as upright. The typed glyph is drawn in a font of its own, a little wider than the column's.
    for (const char* const state :
         {"100 Tz 100 250 Td", "50 Tz 100 250 Td", "-50 Tz 100 250 Td", "-100 Tz 100 250 Td", "/F1 -24 Tf 100 50 Td",
          "/F1 -24 Tf -50 Tz 100 50 Td", "-50 Tz 0 1 -1 0 100 100 Tm", "-50 Tz 0 -1 1 0 300 200 Tm"}) {
        const auto content = [&](std::string_view codes) {
            return "BT /F1 24 Tf " + std::string(state) + " <" + std::string(codes) + "> Tj ET";
        };
        const std::string source = WriteColumn(content("002100230024"));
        const CPicture before = DrawnFile(source);
        for (const auto& [at, twin] : {std::pair{0, "0022002100230024"}, {-1, "0021002300240022"}}) {
            SCOPED_TRACE(content(twin));
            const std::string typed = Type(source, u"B", at);
            EXPECT_EQ(PageText(typed), at == 0 ? "BACD" : "ACDB");
            const CPicture after = DrawnFile(typed);
            const auto expected = InkBox(DrawnFile(WriteColumn(content(twin))));
            const auto drawn = InkBox(after);
            for (size_t i = 0; i < 4; ++i)
                EXPECT_NEAR(drawn[i], expected[i], 3) << i;
            // Across the column, the typed glyph's shape holds its ink and is no wider than its font draws it, which
            // is narrower than the column's em, however the scaling stretches or mirrors it.
            const auto shapes = GlyphShapes(typed);
            ASSERT_EQ(shapes.count(u'B'), 1u);
            const auto [l, b, r, t] = Bounds(shapes.at(u'B'));
            const bool isTurned = std::string_view(state).ends_with("Tm");
            const std::string_view scaling(state);
            const size_t tz = scaling.find(" Tz");
            const size_t number = tz == std::string_view::npos ? 0 : scaling.rfind(' ', tz - 1) + 1;
            const double em =
                24 *
                (tz == std::string_view::npos ? 1 : std::abs(std::stod(std::string(scaling.substr(number)))) / 100);
            // The typed glyph's own ink: the page's rows, or columns, along the shape.
            const CPicture ink = isTurned ? after.Cropped(int(l) + 2, 0, int(r - l) - 4, after.Height())
                                          : after.Cropped(0, 300 - int(t) + 2, after.Width(), int(t - b) - 4);
            const auto [inkLeft, inkTop, inkRight, inkBottom] = InkBox(ink);
            const double from = isTurned ? 300 - inkBottom - 1 : inkLeft;
            const double to = isTurned ? 300 - inkTop : inkRight + 1;
            EXPECT_LE(isTurned ? b : l, from + 1);
            EXPECT_GE(isTurned ? t : r, to - 1);
            EXPECT_LT((isTurned ? t - b : r - l), em * 0.8) << l << " " << b << " " << r << " " << t;
            if (at < 0) {
                const auto [left, top, right, bottom] = InkBox(before);
                EXPECT_LE(MaxDifferenceOffEdges(after.Cropped(left, top, right - left + 1, bottom - top + 1),
                                                before.Cropped(left, top, right - left + 1, bottom - top + 1)),
                          64);
            }
        }
    }
}

TEST_F(Typing, TwoColumnsThatOneBlockKeepsStayWhereTheyWereDrawnWhenTypedInto)
{
    // An object that clips to its text, or a section that it began, keeps both columns in one block: typed at either
    // column's start, in its middle or at the end, the other column's glyphs do not move, the typed one's stand one
    // glyph on down it after the typed glyph, and that one stands where a column that holds it draws it. So also
    // mirrored by the scaling, turned by the text matrix and under a matrix of the page, and so do two lines that a
    // move parts, beside, below or above the first. The typed glyph is drawn in a font of its own, of other metrics:
    // along a line, what follows it goes on by its width.
    const struct {
        const char* font;
        std::array<const char*, 3> moves;
        std::array<std::pair<const char*, const char*>, 4> states;  // A matrix of the page, and the text's state.
    } orientations[] = {
        {"/F1",
         {"36 0", "-36 0", "96 0"},
         {{{"", "100 250 Td"},
           {"", "-50 Tz 150 250 Td"},
           {"", "0 1 -1 0 250 100 Tm"},
           {"0 1 -1 0 400 0 cm ", "50 250 Td"}}}},
        {"/F3",
         {"60 -48", "-40 -48", "30 48"},
         {{{"", "100 150 Td"},
           {"", "-50 Tz 300 150 Td"},
           {"", "0 1 -1 0 250 50 Tm"},
           {"0 1 -1 0 400 0 cm ", "50 150 Td"}}}},
    };
    for (const auto& [font, moves, states] : orientations) {
        const bool isColumn = font == std::string_view("/F1");
        for (const auto& [open, close] : {std::pair{"6 Tr ", ""}, {"/P <</MCID 0>> BDC ", " EMC"}}) {
            for (const char* const move : moves) {
                for (const auto& [cm, state] : states) {
                    const auto content = [&](const std::string& first, const std::string& second) {
                        return std::string(cm) + "BT " + font + " 24 Tf " + state + " " + open + "<" + first + "> Tj " +
                               move + " Td <" + second + "> Tj" + close + " ET";
                    };
                    const std::string source = WriteColumn(content("00210022", "00230024"));
                    const CPicture before = DrawnFile(source);
                    // Each part as it is drawn alone.
                    const CPicture parts[] = {DrawnFile(WriteColumn(content("00210022", ""))),
                                              DrawnFile(WriteColumn(content("", "00230024")))};
                    // The block reads "AB", a break, "CD": each offset with the part that it types E into, the glyphs
                    // after it there, and the parts as they draw with an E of their own.
                    const struct {
                        std::int32_t at;
                        size_t part;
                        std::u16string_view after;
                        const char* first;
                        const char* second;
                        const char* text;
                    } typings[] = {
                        {0, 0, u"AB", "002500210022", "00230024", "EAB"},
                        {1, 0, u"B", "002100250022", "00230024", "AEB"},
                        {3, 1, u"CD", "00210022", "002500230024", "ECD"},
                        {4, 1, u"D", "00210022", "002300250024", "CED"},
                        {-1, 1, u"", "00210022", "002300240025", "CDE"},
                    };
                    for (const auto& [at, part, after, first, second, text] : typings) {
                        SCOPED_TRACE(content(first, second));
                        const std::string typed = Type(source, u"E", at);
                        const std::string read = PageText(typed);
                        EXPECT_NE(read.find(text), std::string::npos) << read;
                        EXPECT_NE(read.find(part == 0 ? "CD" : "AB"), std::string::npos) << read;
                        const auto [left, top, right, bottom] = InkBox(parts[1 - part]);
                        EXPECT_LE(MaxDifferenceOffEdges(
                                      DrawnFile(typed).Cropped(left, top, right - left + 1, bottom - top + 1),
                                      before.Cropped(left, top, right - left + 1, bottom - top + 1)),
                                  64);
                        const auto shapes = GlyphShapes(typed);
                        const auto expected = GlyphShapes(WriteColumn(content(first, second)));
                        ASSERT_EQ(shapes.size(), 5u) << read;
                        ASSERT_EQ(expected.size(), 5u);
                        for (const auto& [letter, shape] : shapes) {
                            if (letter == u'E') {
                                const auto twin = Bounds(expected.at(letter));
                                const auto [l, b, r, t] = twin;
                                const PDF::Point centre = Centre(shape);
                                EXPECT_TRUE(centre.x > l && centre.x < r && centre.y > b && centre.y < t);
                                // Down a column the typed glyph takes an em as the column's own do, and across it
                                // no more than the em where the column is not mirrored.
                                if (isColumn) {
                                    const auto drawn = Bounds(shape);
                                    const bool isAlongX = *cm || std::string_view(state).ends_with("Tm");
                                    const bool isMirrored = std::string_view(state).find('-') == 0;
                                    for (const size_t edge : {size_t(0), size_t(2)}) {
                                        const size_t along = isAlongX ? edge : edge + 1;
                                        const size_t across = isAlongX ? edge + 1 : edge;
                                        EXPECT_NEAR(drawn[along], twin[along], 0.01);
                                        if (!isMirrored) {
                                            EXPECT_TRUE(edge == 0 ? drawn[across] >= twin[across]
                                                                  : drawn[across] <= twin[across]);
                                        }
                                    }
                                }
                            } else if (isColumn || after.find(letter) == std::u16string_view::npos) {
                                EXPECT_EQ(Bounds(shape), Bounds(expected.at(letter))) << char(letter);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_F(Typing, ALineMixingDirectionsKeepsTheOrderOfItsGlyphsWhenTypedInto)
{
    // Lines whose characters read in both directions, each drawn from its left in Latin glyphs at 25 points: "zz",
    // 25 points wide, typed at the start stands at the line's left, or at its right where the line reads from its
    // right, and every glyph drawn before moves by that much and no other way. A page that shows "zz" there draws
    // the same pixels and reads the same; deleting the typed text again, and parting the line and joining it, draws
    // the page as it was.
    const struct {
        std::string line;
        bool isRightToLeft;
        std::string twin = {};  // Where the line does not end where its last glyph is drawn
    } cases[] = {
        {"(Xaff Yz) Tj", false},                 // A right-to-left letter followed by marks
        {"(Xbaf. Yz) Tj", false},                // Letters, a mark and neutrals after them
        {"(Xa1b2 Y) Tj", false},                 // Digits between right-to-left letters
        {"[(Xa) 120 (ff) -50 (Yz)] TJ", false},  // The marks in a string of their own, numbers between
        {"(X) Tj (af) Tj ( Yz) Tj", false},      // A string each
        {"(Xa, f Yz) Tj", false},
        {"(Xabi Y) Tj", false},  // Hebrew beside a character of two units
        {"(dX1hf) Tj", false},   // Read from the left, whatever the first letter
        {"(f,bXf) Tj", false},
        {"(Ho ab 12 cd now) Tj", false},  // Hebrew words and digits in an English line
        {"(abc Xf de) Tj", true},         // A left-to-right letter and a mark in a right-to-left line
        {"(abc 12 de) Tj", true},
        {"(abc Ho 3 de) Tj", true},
        {"(ab Xy, cd) Tj", true},
        {"[(ab) -300 (Xy) 200 (cd)] TJ", true},
        {"(ab gh cd) Tj", true},   // Arabic-Indic digits
        {"(hg2h abY-) Tj", true},  // Neutrals after a Latin letter at the end where typing begins
        // Arabic letters that the page reads as their base forms keep the glyphs it draws them in.
        {"(jlk) Tj", true},
        {"(Ho jlk now) Tj", false},
        {"[(jl) -120 (k ab)] TJ", true},
        // A move at the end of a right-to-left stretch that left-to-right text follows
        {"[(Xab) -200 (fcd) 300 (Zq)] TJ", false},
        {"[(Xab) 300 (Zq) -200 (cd)] TJ", true},
        {"[(ab) 250 (Xy) -150 (cd)] TJ", true},
        // Glyphs that each draw several characters
        {"(Ho m now) Tj", false},
        {"(Ho s t now) Tj", false},
        // Drawn from its right a glyph at a time, a Latin letter among the Hebrew ones
        {"100 0 Td (a) Tj -14 0 Td (b) Tj -14 0 Td (X) Tj -14 0 Td (c) Tj", true,
         "88.9 0 Td (zz) Tj -13.9 0 Td (a) Tj -14 0 Td (b) Tj -14 0 Td (X) Tj -14 0 Td (c) Tj"},
        {"100 0 Td (a) Tj -14 0 Td (b) Tj -30 0 Td (Xy) Tj -14 0 Td (c) Tj", true,
         "88.9 0 Td (zz) Tj -13.9 0 Td (a) Tj -14 0 Td (b) Tj -30 0 Td (Xy) Tj -14 0 Td (c) Tj"},
    };
    for (const auto& [line, isRightToLeft, drawnTwin] : cases) {
        SCOPED_TRACE(line);
        const std::string source = WriteMixed("BT /F1 25 Tf 72 150 Td " + line + " ET");
        const std::string twin = WriteMixed("BT /F1 25 Tf 72 150 Td " +
                                            (!drawnTwin.empty() ? drawnTwin
                                             : isRightToLeft    ? "-25 0 Td " + line + " (zz) Tj"
                                                                : "(zz) Tj " + line) +
                                            " ET");
        const std::string typed = Type(source, u"zz");
        EXPECT_EQ(MaxDifference(DrawnFile(typed), DrawnFile(twin)), 0);
        EXPECT_EQ(PageText(typed), PageText(twin));

        const auto document = Open(source);
        const auto layout = PageAt(document, 0)->GetLayout(true);
        const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
        block->Replace(0, 0, u"zz");
        block->Replace(0, 2, u"");
        const std::int32_t middle = block->ContentLength() / 2;  // Parted there and joined again
        block->Replace(middle, 0, u"\r");
        block->Replace(middle, 1, u"");
        layout->SaveChanges();
        const std::string undone = files / ("undone" + std::to_string(written) + ".pdf");
        document->SaveCopyAsync(undone).Get();
        EXPECT_EQ(MaxDifference(DrawnFile(undone), DrawnFile(source)), 0);
    }
}

TEST_F(Typing, AGlyphThatDrawsSeveralCharactersKeepsItsCodeWhereverItsParagraphIsTypedInto)
{
    // m draws "ffi", r "fi", s the Arabic lam-alef and t a word of three Arabic letters, each one glyph. Typed before
    // such a glyph, after it or at the line's end, "zz" stands where a page that shows it there draws it, and the
    // glyphs of the page draw as they did, each once.
    const struct {
        std::string line;
        std::int32_t at;
        std::string twin;
    } cases[] = {
        {"(Ho m now) Tj", 0, "(zz) Tj (Ho m now) Tj"},
        {"(Ho m now) Tj", 3, "(Ho ) Tj (zz) Tj (m now) Tj"},
        {"(Ho m now) Tj", 5, "(Ho m ) Tj (zz) Tj (now) Tj"},
        {"(Ho m now) Tj", -1, "(Ho m now) Tj (zz) Tj"},
        {"(a r) Tj", 0, "(zz) Tj (a r) Tj"},
        {"(Ho m v) Tj", 0, "(zz) Tj (Ho m v) Tj"},  // v draws "ffi" too, in a glyph of its own
        {"(Ho s t now) Tj", 0, "(zz) Tj (Ho s t now) Tj"},
        {"(Ho s t now) Tj", 3, "(Ho ) Tj (zz) Tj (s t now) Tj"},
        {"(Ho s t now) Tj", 5, "(Ho s ) Tj (zz) Tj (t now) Tj"},
        {"(Ho s t now) Tj", -1, "(Ho s t now) Tj (zz) Tj"},
        // u draws two Arabic letters, a space and an "h", as a page's font may show a word beside Latin text.
        {"(uabibi) Tj", 0, "(zz) Tj (uabibi) Tj"},
        {"(uabibi) Tj", -1, "(uabibi) Tj (zz) Tj"},
    };
    for (const auto& [line, at, twin] : cases) {
        SCOPED_TRACE(line + " at " + std::to_string(at));
        const std::string typed = Type(WriteMixed("BT /F1 25 Tf 72 150 Td " + line + " ET"), u"zz", at);
        const std::string drawn = WriteMixed("BT /F1 25 Tf 72 150 Td " + twin + " ET");
        EXPECT_EQ(MaxDifference(DrawnFile(typed), DrawnFile(drawn)), 0);
        EXPECT_EQ(PageText(typed), PageText(drawn));
        EXPECT_EQ(std::ranges::count(CommandOutput({"pdffonts", typed}), '\n'), 3);  // No substitute came in.
    }
}

TEST_F(Typing, AMarkThatAMoveRaisesOrLowersOverItsLineMovesOnWithTheLineTypedInto)
{
    // A mark drawn a little over or under the line, by a move there and back or a rise, belongs to the line: typed at
    // its start, the whole line moves on by the typed word, as a page that draws "zz" before it does. "Hello world"
    // is 123.6 wide in size 25, "Hello" 56.95 and "zz" 25.
    const struct {
        std::string line;
        std::string twin;  // The line 25 further on, where its own moves do not take it there.
    } cases[] = {
        {"(Hello) Tj 50 2 Td (') Tj 6.95 -2 Td ( world) Tj", ""},
        {"(Hello) Tj 50 -2 Td (,) Tj 6.95 2 Td ( world) Tj", ""},
        {"(Hello) Tj 50 3 TD (') Tj 6.95 -3 Td ( world) Tj", ""},
        {"(Hello) Tj 1 0 0 1 122 152 Tm (') Tj 1 0 0 1 128.95 150 Tm ( world) Tj",
         "(Hello) Tj 1 0 0 1 147 152 Tm (') Tj 1 0 0 1 153.95 150 Tm ( world) Tj"},
        {"(Hello) Tj 2 Ts (') Tj 0 Ts ( world) Tj", ""},
        {"(Hello world) Tj 120 2 Td (') Tj", ""},
        {"(Hello world) Tj 120 -2.5 Td (,) Tj", ""},
        // A mark at the line's start: the line stands on its baseline, where "zz" is typed.
        {"0 2 Td (') Tj 0 -2 Td (Hello world) Tj", ""},
        {"0 -2 Td (,) Tj 0 2 Td (Hello world) Tj", ""},
        {"0 3 TD (') Tj 0 -3 Td (Hello world) Tj", ""},
        {"0 -2.5 TD (,) Tj 0 2.5 Td (Hello world) Tj", ""},
        {"1 0 0 1 72 152 Tm (') Tj 1 0 0 1 72 150 Tm (Hello world) Tj",
         "1 0 0 1 97 152 Tm (') Tj 1 0 0 1 97 150 Tm (Hello world) Tj"},
        {"1 0 0 1 72 148 Tm (,) Tj 1 0 0 1 72 150 Tm (Hello world) Tj",
         "1 0 0 1 97 148 Tm (,) Tj 1 0 0 1 97 150 Tm (Hello world) Tj"},
    };
    for (const auto& [line, twin] : cases) {
        SCOPED_TRACE(line);
        const std::string typed = Type(Write("BT /F1 25 Tf 72 150 Td " + line + " ET"), u"zz");
        const std::string drawn =
            Write("BT /F1 25 Tf 72 150 Td (zz) Tj ET BT /F1 25 Tf 97 150 Td " + (twin.empty() ? line : twin) + " ET");
        EXPECT_EQ(MaxDifference(DrawnFile(typed), DrawnFile(drawn)), 0);
        EXPECT_EQ(PageText(typed), PageText(drawn));
    }
    // A Hebrew line drawn letter by letter from its right, with a mark over a letter or under it, is one block,
    // which reads on after the typed word.
    for (const std::string line :
         {"(c) Tj -14 0 Td (b) Tj 2 2 Td (') Tj -2 -2 Td -14 0 Td (a) Tj",
          "(c) Tj 1 0 0 1 304 148 Tm (,) Tj 1 0 0 1 286 150 Tm (b) Tj -14 0 Td (a) Tj",
          "(c) Tj -14 0 Td (b) Tj -14 0 Td (a) Tj 3 -2.5 TD (,) Tj",
          // A word gap after the mark, which the typed line writes in two arrays.
          "(a) Tj -16.68 0 Td (b) Tj 1 0 0 1 288 148 Tm (,) Tj 1 0 0 1 266.64 150 Tm (c) Tj",
          "(a) Tj -16.68 0 Td (b) Tj 1 0 0 1 272.2 152 Tm (') Tj 1 0 0 1 266.64 150 Tm (c) Tj"}) {
        SCOPED_TRACE(line);
        const std::string source = WriteHebrew("BT /F1 20 Tf 300 150 Td " + line + " ET");
        const auto layout = PageAt(Open(source), 0)->GetLayout(true);
        EXPECT_EQ(layout->ChildrenCount(), 1);
        EXPECT_EQ(PageText(Type(source, u"zz")), "zz" + PageText(source));
    }
    // A word gap that a rise parts between two arrays, before the mark or after it, is one gap, as readers see it.
    const struct {
        std::string line;
        std::string text;
    } gaps[] = {
        {"(Hello) Tj [-80] TJ 2 Ts [-80 (') ] TJ 0 Ts (world) Tj", "Hello 'world"},
        {"(Hello) Tj 2 Ts [(') -80] TJ 0 Ts [-80 (world)] TJ", "Hello' world"},
        {"(Hello) Tj [-80] TJ 2 Ts [-80 (') -80] TJ 0 Ts [-80 (world)] TJ", "Hello ' world"},
    };
    for (const auto& [line, text] : gaps) {
        SCOPED_TRACE(line);
        const std::string source = Write("BT /F1 25 Tf 72 150 Td " + line + " ET");
        EXPECT_EQ(PageText(source), text);
        EXPECT_EQ(PageText(Type(source, u"zz")), "zz" + text);
    }
}

TEST_F(Typing, TheSpacingThatEndsTheGlyphBeforeAWordGapThatARisePartsCountsInTheGap)
{
    // A word gap begins where the glyph before it ends as drawn: the character spacing that the glyph's advance
    // carries, word spacing on a space and the horizontal scaling of both count in it, wherever arrays and rises part
    // the moves, as pdftotext reads these lines. Positive spacing makes moves narrower than a word gap one; negative
    // spacing takes wider ones back under it. "zz" typed at the start, after "Hello" or at the end reads there, and
    // the rest draws as a page that shows "zz" there does: after "Hello" it goes before a word gap, or after the
    // moves that follow the "o", which stay with it.
    const struct {
        std::string start;  // The font, the spacing and where the line begins.
        std::string line;
        std::string text;
        std::string typedAfterHello;  // Where no word gap follows "Hello".
    } cases[] = {
        {"/F1 20 Tf 1.5 Tc 72 150 Td", "[(Hello) -30] TJ 2 Ts [-30 (') 75] TJ 0 Ts [(world)] TJ", "Hello 'world", ""},
        {"/F1 20 Tf 1.5 Tc 72 150 Td", "[(Hello) 75] TJ 2 Ts [(') -30] TJ 0 Ts [-30 (world)] TJ", "Hello' world",
         "[(Hello) 75 (zz)] TJ 2 Ts [(') -30] TJ 0 Ts [-30 (world)] TJ"},
        {"/F1 20 Tf 1.5 Tc 72 150 Td", "[(Hello) 75] TJ -2 Ts [(,) -30] TJ 0 Ts [-30 (world)] TJ", "Hello, world",
         "[(Hello) 75 (zz)] TJ -2 Ts [(,) -30] TJ 0 Ts [-30 (world)] TJ"},
        {"/F1 20 Tf 1.5 Tc 72 150 Td", "[(Hello) -30] TJ 2 Ts [-30 (') -30] TJ 0 Ts [-30 (world)] TJ", "Hello ' world",
         ""},
        {"/F1 20 Tf 1.5 Tc 72 150 Td", "[(Hello) -20] TJ [-20] TJ 2 Ts [-20 (') 75] TJ 0 Ts [(world)] TJ",
         "Hello 'world", ""},
        {"/F1 20 Tf 5 Tc 72 150 Td", "[(Hello) -100] TJ 2 Ts [(') ] TJ 0 Ts [-150 (world)] TJ", "Hello ' world", ""},
        {"/F1 20 Tf -2 Tc 72 150 Td", "[(Hello) -55] TJ 2 Ts [-55 (') ] TJ 0 Ts [(world)] TJ", "Hello'world",
         "[(Hello) -55] TJ [-55 (zz)] TJ 2 Ts [(') ] TJ 0 Ts [(world)] TJ"},
        {"/F1 20 Tf -2 Tc 72 150 Td", "[(Hello)] TJ 2 Ts [(') -55] TJ 0 Ts [-55 (world)] TJ", "Hello'world", ""},
        {"/F1 20 Tf -2 Tc 72 150 Td", "[(Hello) -55] TJ 2 Ts [-55 (') -55] TJ 0 Ts [-55 (world)] TJ", "Hello'world",
         "[(Hello) -55] TJ [-55 (zz)] TJ 2 Ts [(') -55] TJ 0 Ts [-55 (world)] TJ"},
        {"/F1 20 Tf -2 Tc 72 150 Td", "[(Hello) -40] TJ [-40] TJ 2 Ts [-40 (') ] TJ 0 Ts [(world)] TJ", "Hello'world",
         "[(Hello) -40] TJ [-40] TJ [-40 (zz)] TJ 2 Ts [(') ] TJ 0 Ts [(world)] TJ"},
        {"/F1 20 Tf 2 Tw 72 150 Td", "[(Hello ) -40] TJ 2 Ts [-40 (') ] TJ 0 Ts [(world)] TJ", "Hello 'world", ""},
        {"/F1 20 Tf 50 Tz 1 Tc 72 150 Td", "[(Hello) -80] TJ 2 Ts [-80 (') 50] TJ 0 Ts [(world)] TJ", "Hello 'world",
         ""},
        {"/F1 20 Tf 50 Tz -4 Tc 72 150 Td", "[(Hello) -100] TJ 2 Ts [-100 (') -200] TJ 0 Ts [(world)] TJ",
         "Hello'world", "[(Hello) -100] TJ [-100 (zz)] TJ 2 Ts [(') -200] TJ 0 Ts [(world)] TJ"},
        {"/F1 20 Tf 200 Tz 0.75 Tc 72 150 Td", "[(Hello) -15] TJ 2 Ts [-15 (') 37.5] TJ 0 Ts [(world)] TJ",
         "Hello 'world", ""},
        {"/F1 20 Tf 200 Tz -1 Tc 72 150 Td", "[(Hello) -25] TJ 2 Ts [-25 (') 50] TJ 0 Ts [(world)] TJ", "Hello'world",
         "[(Hello) -25] TJ [-25 (zz)] TJ 2 Ts [(') 50] TJ 0 Ts [(world)] TJ"},
        // Mirrored, and turned by a negative size, the spacing and the moves count the way the line runs.
        {"/F1 20 Tf -100 Tz 1.5 Tc 300 150 Td", "[(Hello) -30] TJ 2 Ts [-30 (world)] TJ", "Hello world", ""},
        {"/F1 20 Tf -100 Tz -2 Tc 300 150 Td", "[(Hello) -55] TJ 2 Ts [-55 (world)] TJ", "Helloworld",
         "[(Hello) -55] TJ [-55 (zz)] TJ 2 Ts [(world)] TJ"},
        {"/F1 -20 Tf -2 Tc 300 150 Td", "[(Hello) -30] TJ 2 Ts [-30 (world)] TJ", "Hello world", ""},
    };
    for (const auto& [start, line, text, typedAfterHello] : cases) {
        SCOPED_TRACE(start + " " + line);
        const std::string source = Write("BT " + start + " " + line + " ET");
        EXPECT_EQ(PageText(source), text);
        const auto replaced = [&](std::string_view word, std::string_view by) {
            std::string twin = line;
            return twin.replace(twin.find(word), word.size(), by);
        };
        const struct {
            std::int32_t at;
            std::string twin;
        } typings[] = {
            {0, replaced("(Hello", "(zzHello")},
            {5, typedAfterHello.empty() ? replaced("(Hello", "(Hellozz") : typedAfterHello},
            {-1, replaced("(world)", "(worldzz)")},
        };
        for (const auto& [at, twin] : typings) {
            SCOPED_TRACE(at);
            const std::string typed = Type(source, u"zz", at);
            const std::string drawn = Write("BT " + start + " " + twin + " ET");
            EXPECT_EQ(PageText(typed), PageText(drawn));
            // The moves that typing joins into one number may place a glyph a little apart, as rounding does.
            EXPECT_LE(MaxDifference(DrawnFile(typed), DrawnFile(drawn)), 64);
        }
    }
}

TEST_F(Typing, TheSpacingBeforeAWordGapInAHebrewLineDrawnFromItsRightCountsInTheGap)
{
    // A word placed before the text shown last ends, as drawn, before the spacing that its last glyph's advance
    // carries: the gap runs from there, and a line whose spacing makes each glyph reach over the one placed after it
    // still reads in its order. The gap goes on across the arrays and the rise that part its moves, before a raised
    // mark in it, after the mark or on both sides. Typed into, the letters stay where they were drawn.
    const struct {
        std::string line;
        std::u16string text;
    } cases[] = {
        {"1.5 Tc [(a) 1187 (b) 631] TJ [631 (c)] TJ", u"\u05D0\u05D1 \u05D2"},
        {"1.5 Tc [(a) 1187 (b) 631] TJ 2 Ts [631] TJ 0 Ts [(c)] TJ", u"\u05D0\u05D1 \u05D2"},
        {"1.5 Tc [(a) 1187 (b) 478] TJ 2 Ts [479 (') 901] TJ 0 Ts [(c)] TJ", u"\u05D0\u05D1 ' \u05D2"},
        {"1.5 Tc [(a) 1187 (b) 957] TJ 2 Ts [(') 450] TJ 0 Ts [451 (c)] TJ", u"\u05D0\u05D1 ' \u05D2"},
        {"1.5 Tc [(a) 1187 (b) 478] TJ 2 Ts [479 (') 450] TJ 0 Ts [451 (c)] TJ", u"\u05D0\u05D1 ' \u05D2"},
        {"-2 Tc [(a) 1012 (b) 483] TJ 2 Ts [483] TJ 0 Ts [(c)] TJ", u"\u05D0\u05D1\u05D2"},
    };
    for (const auto& [line, text] : cases) {
        SCOPED_TRACE(line);
        const std::string source = WriteHebrew("BT /F1 20 Tf 300 150 Td " + line + " ET");
        EXPECT_EQ(PageText(source), PDF::ToUtf8(text));
        for (const std::int32_t at : {0, 2, -1}) {
            SCOPED_TRACE(at);
            std::u16string typedText = text;
            typedText.insert(at < 0 ? text.size() : size_t(at), u"zz");
            const std::string typed = Type(source, u"zz", at);
            EXPECT_EQ(PageText(typed), PDF::ToUtf8(typedText));
            if (at == -1) {
                // The word typed at the end stands left of the line, where in negative spacing its last glyph
                // reaches over the leftmost letter's first points.
                const CPicture before = DrawnFile(source);
                const auto [left, top, right, bottom] = InkBox(before);
                const int kept = left + 3;
                EXPECT_LE(MaxDifference(DrawnFile(typed).Cropped(kept, top, right - kept + 1, bottom - top + 1),
                                        before.Cropped(kept, top, right - kept + 1, bottom - top + 1)),
                          64);  // Moves that typing joins into one number may place a glyph a little apart.
            }
        }
    }
}

TEST_F(Typing, ALineThatNoOrderOfItsCharactersDrawsAgainReadsInOrderAndKeepsItsGlyphsWhenTypedInto)
{
    // A number before a Latin word, between two Hebrew ones: the line read from its right, the Latin from its left,
    // lays out otherwise than drawn, yet the layout reads it so and draws it as it was drawn. Drawn from the left in
    // one string or in three, or glyph by glyph from the right; the Arabic twin.
    const std::string hebrew = "\u05D0\u05D1\u05D2\u05D3\u05D4";  // Alef to he, read from "edcba"
    const std::string arabic = "\u0633\u0645";                    // Seen and meem, read from "|{"
    const struct {
        std::string line;
        std::string text;
        bool isArabic = false;
    } cases[] = {
        {"100 150 Td (dcba 12 ABC edcba) Tj", hebrew + " 12 ABC " + hebrew.substr(0, 8)},
        {"100 150 Td (dcba ) Tj /F2 20 Tf (12 ABC ) Tj /F1 20 Tf (edcba) Tj",
         hebrew + " 12 ABC " + hebrew.substr(0, 8)},
        {"266.76 150 Td [(a) 1112 (b) 1056 (c) 1056 (d) 1112 (e) 834 ( ) 1000 (C) 1389 (B) 1334 (A) 945 ( ) 834 (2) "
         "1112 (1) 834 ( ) 834 (a) 1112 (b) 1056 (c) 1056 (d)] TJ",
         hebrew + " 12 ABC " + hebrew.substr(0, 8)},
        {"100 150 Td (|{|{ 12 ABC |{) Tj", arabic + " 12 ABC " + arabic + arabic, true},
    };
    for (const auto& [line, text, isArabic] : cases) {
        SCOPED_TRACE(line);
        const std::string content = "BT /F1 20 Tf " + line + " ET";
        const std::string source = isArabic ? WriteMixed(content) : WriteHebrew(content);
        EXPECT_EQ(PageText(source), text);
        PDF::Utils::ConvetToPlainText(source, files / "plain.txt");
        EXPECT_NE(ReadFile(files / "plain.txt").find(text), std::string::npos) << ReadFile(files / "plain.txt");
        const std::string first = text.substr(0, text.find(' '));
        EXPECT_EQ(PageAt(Open(source), 0)->GetText(true)->FindAll(PDF::FromUtf8(first), true, true).size(), 1u);
        const CPicture before = DrawnFile(source);
        const auto [left, top, right, bottom] = InkBox(before);
        // The word read first stands at the right.
        const auto words = Words(source);
        ASSERT_FALSE(words.empty());
        const int firstLeft = int(std::get<1>(words.back())) + 1;
        const std::int32_t firstEnd = std::int32_t(PDF::FromUtf8(first).size());
        for (const std::int32_t at : {0, firstEnd + 1, -1}) {
            SCOPED_TRACE(at);
            std::string typedText = text;
            // Two z are 20 points wide: the line moves by whole pixels.
            const std::u16string word = at < 0 ? u" zz" : at == 0 ? u"zz" : u"zz ";
            typedText.insert(at < 0 ? text.size() : PDF::ToUtf8(PDF::FromUtf8(text).substr(0, at)).size(),
                             PDF::ToUtf8(word));
            const std::string typed = Type(source, word, at);
            EXPECT_EQ(PageText(typed), typedText);
            const CPicture after = DrawnFile(typed);
            const auto [typedLeft, typedTop, typedRight, typedBottom] = InkBox(after);
            // Typed at the end, the word stands left of the line; at the start, right of it, the line moving left by
            // its width; in the middle, the first word stays where it was.
            const int shift = at == 0 ? left - typedLeft : 0;
            const int from = at < 0 ? left + 3 : at == 0 ? left : firstLeft;
            EXPECT_LE(MaxDifference(after.Cropped(from - shift, top, right - from + 1, bottom - top + 1),
                                    before.Cropped(from, top, right - from + 1, bottom - top + 1)),
                      64);
        }
    }

    // A Latin line with a Hebrew word before a number reads the word from its right, and keeps its glyphs where
    // they were drawn when typed into at its end.
    const std::string latin = WriteHebrew("BT /F2 20 Tf 60 150 Td (Say ) Tj /F1 20 Tf (cba 12 now) Tj ET");
    EXPECT_EQ(PageText(latin), "Say " + hebrew.substr(0, 6) + " 12 now");
    const CPicture before = DrawnFile(latin);
    const auto [left, top, right, bottom] = InkBox(before);
    const std::string typed = Type(latin, u" zz", -1);
    EXPECT_EQ(PageText(typed), "Say " + hebrew.substr(0, 6) + " 12 now zz");
    EXPECT_LE(MaxDifference(DrawnFile(typed).Cropped(left, top, right - left + 1, bottom - top + 1),
                            before.Cropped(left, top, right - left + 1, bottom - top + 1)),
              64);
}

TEST_F(Typing, AnArabicWordWithALamAlefReadsInItsOrderWhereverItsLineIsTypedInto)
{
    // "{s|" shows seen, lam-alef and meem: the word salaam, whose lam and alef are one glyph. Typed before it, after
    // it or inside it, the page reads the word as it did, and finds it where it stands whole.
    const struct {
        std::string line;
        std::int32_t at;
        std::u16string text;
    } cases[] = {
        {"({s|) Tj", 0, u"zz \u0633\u0644\u0627\u0645"},
        {"({s|) Tj", -1, u"\u0633\u0644\u0627\u0645zz"},
        {"({s|) Tj", 1, u"\u0633zz \u0644\u0627\u0645"},
        {"(Ho {s| now) Tj", 3, u"Ho zz \u0633\u0644\u0627\u0645 now"},
        {"/P <</MCID 0>> BDC ({s|) Tj EMC", 0, u"zz \u0633\u0644\u0627\u0645"},
    };
    for (const auto& [line, at, text] : cases) {
        SCOPED_TRACE(line + " at " + std::to_string(at));
        const std::string source = WriteMixed("BT /F1 25 Tf 72 150 Td " + line + " ET");
        EXPECT_EQ(PageText(source).find("\u0633\u0644\u0627\u0645") != std::string::npos, true) << PageText(source);
        const std::string typed = Type(source, u"zz ", at);
        const auto page = PageAt(Open(typed), 0)->GetText(true);
        EXPECT_EQ(PDF::ToUtf8(page->Extract(0, page->ContentLength())).find(PDF::ToUtf8(text)) != std::string::npos,
                  true)
            << PageText(typed);
        EXPECT_EQ(page->FindAll(u"\u0633\u0644\u0627\u0645", false, false).size(), at == 1 ? 0u : 1u);
    }
}

TEST_F(Typing, ASoftHyphenIsDrawnOnlyWhereALineBreaksAtIt)
{
    // A line near the page's edge wraps there: "co-" fits before it, "coopera" does not, "coop " does.
    const std::string source = Write("BT /F1 20 Tf 340 250 Td (aaaa) Tj ET");
    const struct {
        std::u16string_view typed;
        const char* firstLine;
    } cases[] = {
        {u"co\u00ADop ", R"(\(coop \) Tj)"},
        {u"co\u00ADopera ", R"(\(co-\) Tj)"},
    };
    for (const auto& [typed, firstLine] : cases) {
        SCOPED_TRACE(PDF::ToUtf8(typed));
        const std::string saved = Type(source, typed);
        const std::string content = CommandOutput({"qpdf", "--qdf", "--object-streams=disable", saved, "-"});
        EXPECT_TRUE(std::regex_search(content, std::regex(firstLine))) << content;
        const std::regex hyphen(R"(\([^()]*-[^()]*\) Tj)");
        EXPECT_EQ(std::distance(std::sregex_iterator(content.begin(), content.end(), hyphen), {}),
                  std::string_view(firstLine).find('-') != std::string_view::npos ? 1 : 0);
        // No font comes in for the soft hyphen.
        EXPECT_EQ(std::ranges::count(CommandOutput({"pdffonts", saved}), '\n'), 3);
    }
}

TEST_F(Typing, TypingIntoOneLineOfATextObjectLeavesEachOtherLineWhereThePagePlacedIt)
{
    // A form's section in one text object: a heading, then rows of a question and "yes" and "no" at fixed columns,
    // each line ending in a space as a wrapped paragraph's lines do. Whatever moves to the next line, and with
    // marked-content sections about the lines, typing into the heading leaves every row as it stood.
    const std::string rows = "(Did you eat anything before bed? ) Tj 200 0 Td [(yes )-835(no )] TJ "
                             "-200 -14 Td (Did you drink any alcohol? ) Tj 200 0 Td [(yes )-835(no )] TJ "
                             "-200 -14 Td (Did you sleep well? ) Tj 200 0 Td [(yes )-835(no )] TJ ";
    const std::string cases[] = {
        "BT /F1 10 Tf 20 260 Td (Sleep rituals of the week ) Tj 0 -14 Td " + rows + "ET",
        "BT /F1 10 Tf 14 TL 20 260 Td (Sleep rituals of the week ) Tj T* " + rows + "ET",
        "BT /F1 10 Tf 20 260 Td (Sleep rituals of the week ) Tj 0 -14 TD " + rows +
            "T* (A row by T* ) Tj (A row by quote ) ' 0 0 (A row by double quote ) \" "
            "1 0 0 1 20 190 Tm (A row by Tm ) Tj ET",
        "BT /H2 <</MCID 0>> BDC /F1 10 Tf 20 260 Td (Sleep rituals of the week ) Tj EMC "
        "/P <</MCID 1>> BDC 0 -14 Td " +
            rows +
            "EMC /P <</MCID 2>> BDC -200 -30 Td (A label below ) Tj EMC "
            "100 20 Td (Beside it ) Tj ET",
        // A title in a larger size, a heading and two labels that stand beside boxes, all in sections.
        "BT /P <</MCID 0>> BDC /F1 16 Tf 20 260 Td (Application form ) Tj EMC /P <</MCID 1>> BDC /F1 10 Tf "
        "0 -30 Td (Personal details of the applicant ) Tj EMC /Span <</MCID 2>> BDC 30 -20 Td (First label ) Tj EMC "
        "/Span <</MCID 3>> BDC 0 -20 Td (Second label ) Tj EMC ET 0 0 1 RG 40 178 10 10 re 40 158 10 10 re S",
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content);
        const std::string source = Write(content);
        const auto before = Words(source);
        const auto after = Words(Type(source, u"Ostrelva "));
        ASSERT_EQ(after.size(), before.size() + 1);
        const double typedLine = std::get<4>(before[0]);
        size_t found = 0;
        for (const auto& word : before) {
            if (std::abs(std::get<4>(word) - typedLine) < 0.5)
                continue;  // The line typed into goes on by the typed word.
            SCOPED_TRACE(std::get<0>(word));
            EXPECT_NE(std::ranges::find(after, word), after.end());
            ++found;
        }
        EXPECT_GE(found, 6u);
    }
}

TEST_F(Typing, LettersThatThePagesFontLacksTypedIntoALineLeaveEveryLineOnItsBaseline)
{
    // Hebrew and Greek, which Helvetica lacks, set in a face of taller extent: typed into the first line of a text
    // object, or into lines of three sections in one, each line keeps its baseline and the words of the lines not
    // typed into keep their places.
    const std::string lines = "20 260 Td (Alpha sentence one.) Tj 0 -20 Td (Beta two.) Tj 0 -20 Td (Gamma three.) Tj";
    const std::string sections = "/P <</MCID 0>> BDC 20 260 Td (Alpha sentence one.) Tj EMC /P <</MCID 1>> BDC 0 -20 "
                                 "Td (Beta two.) Tj EMC /P <</MCID 2>> BDC 0 -20 Td (Gamma three.) Tj EMC";
    const struct {
        const std::string& content;
        std::u16string_view typed;
        std::int32_t at;
        std::string_view typedInto;  // A word of the line typed into.
    } cases[] = {
        {lines, u"\u05E9\u05DC\u05D5\u05DD ", 0, "Alpha"},
        {lines, u" \u03A9\u03BC\u03AD\u03B3\u03B1", -1, "Alpha"},
        {sections, u"\u05E9\u05DC\u05D5\u05DD ", 0, "Alpha"},
        {sections, u"\u03A9\u03BC\u03AD\u03B3\u03B1 ", 20, "Beta"},
        {sections, u" \u05E9\u05DC\u05D5\u05DD", 29, "Beta"},
    };
    for (const auto& [content, typed, at, typedInto] : cases) {
        SCOPED_TRACE(testing::Message() << content << " at " << at);
        const std::string source = Write("BT /F1 12 Tf " + content + " ET");
        const auto before = Words(source);
        const auto after = Words(Type(source, typed, at));
        ASSERT_EQ(after.size(), before.size() + 1);
        double typedLine = 0;
        for (const auto& word : before)
            if (std::get<0>(word) == typedInto)
                typedLine = std::get<4>(word);
        for (const auto& [text, left, right, top, bottom] : before) {
            SCOPED_TRACE(text);
            const auto kept = std::ranges::find_if(after, [&](const auto& word) { return std::get<0>(word) == text; });
            ASSERT_NE(kept, after.end());
            EXPECT_NEAR(std::get<4>(*kept), bottom, 0.01);
            if (std::abs(bottom - typedLine) > 0.5) {
                EXPECT_EQ(*kept, std::tuple(text, left, right, top, bottom));
            }
        }
    }
}

// Lines of a turned text object placed by matrices of the same turn: typing into the first leaves the others in
// place, whichever way the text runs; a matrix that turns the text otherwise is refused with its reason.
TEST_F(Typing, TypingIntoATurnedLineLeavesTheLinesThatMatricesPlaceWhereTheyWere)
{
    const struct {
        std::string first, second;
    } turns[] = {{"0 1 -1 0 200 20", "0 1 -1 0 214 20"},
                 {"0 -1 1 0 200 280", "0 -1 1 0 186 280"},
                 {"0 1.5 -1.5 0 200 20", "0 1 -1 0 220 20"}};
    for (const auto& [first, second] : turns) {
        SCOPED_TRACE(first);
        const std::string source = Write("BT /F1 10 Tf " + first + " Tm (Sleep rituals of the week) Tj " + second +
                                         " Tm (Did you sleep well) Tj ET");
        const auto before = Words(source);
        const auto after = Words(Type(source, u"Ostrelva "));
        ASSERT_EQ(after.size(), before.size() + 1);
        const auto typed = std::ranges::find(before, "Sleep", [](const auto& word) { return std::get<0>(word); });
        ASSERT_NE(typed, before.end());
        for (const auto& word : before) {
            if (std::get<1>(word) == std::get<1>(*typed))
                continue;  // The line typed into
            SCOPED_TRACE(std::get<0>(word));
            EXPECT_NE(std::ranges::find(after, word), after.end());
        }
    }

    const auto document =
        Open(Write("BT /F1 10 Tf 0 1 -1 0 200 20 Tm (Sleep rituals) Tj 1 0 0 1 20 20 Tm (Did you) Tj ET"));
    const auto layout = PageAt(document, 0)->GetLayout(true);
    try {
        std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0))->Replace(0, 0, u"Ostrelva ");
        layout->SaveChanges();
        ADD_FAILURE() << "typed";
    } catch (const PDF::Error& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("turns or skews its text"));
    }
}

TEST_F(Typing, AColumnThatTypingWouldPushOffThePageRefusesTheTextAndKeepsItsOwn)
{
    // Five letters a cell of 60 apart, the last at the page's foot: whatever typing adds at the top would push the
    // column's own letters below the page, where nothing shows them. Typing that leaves room goes in.
    const std::string full = WriteColumn("BT /F1 20 Tf -40 Tc 300 280 Td <00210022002300240025> Tj ET");
    const std::string roomy = WriteColumn("BT /F1 20 Tf 300 280 Td <00210022002300240025> Tj ET");
    const struct {
        const std::string& path;
        std::u16string_view typed;
        bool isRefused;
    } cases[] = {
        {full, u"Qz \u0416x \u03B1\u03B2 \u4E2D", true},
        {full, u"Q", true},
        {roomy, u"Qz \u0416x \u03B1\u03B2 \u4E2D", true},
        {roomy, u"Qz ", false},
    };
    for (const auto& [path, typed, isRefused] : cases) {
        SCOPED_TRACE(PDF::ToUtf8(typed));
        const auto before = Words(path);
        const auto document = Open(path);
        const auto layout = PageAt(document, 0)->GetLayout(true);
        const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
        try {
            block->Replace(0, 0, typed);
            EXPECT_FALSE(isRefused) << "accepted";
        } catch (const PDF::Error& error) {
            EXPECT_TRUE(isRefused) << error.what();
            EXPECT_EQ(error.Code(), int32_t(PDF::ErrorCode::Unsupported));
            EXPECT_THAT(error.what(), testing::HasSubstr("run off the page"));
        }
        layout->SaveChanges();
        const std::string saved = files / "column-typed.pdf";
        document->SaveCopyAsync(saved).Get();
        const auto after = Words(saved);
        if (isRefused) {
            EXPECT_EQ(after, before);
        } else {
            ASSERT_EQ(after.size(), 2u);
            EXPECT_EQ(std::get<0>(after[1]), "ABCDE");
            EXPECT_LE(std::get<4>(after[1]), 300);  // Every letter on the page.
        }
    }
}

TEST_F(Typing, TextAfterAnEditedBlockDrawsInTheStateThatTheBlockLeftInForce)
{
    // The second text object sets nothing of its own: it draws in the font, size, spacing, rise, rendering mode and
    // colours that the first one set. Typed into, emptied, set anew, restyled or made to wrap at the page's edge, the
    // first block still leaves them in force, and "c d" draws as it drew before. Text that a skewed matrix ends
    // refuses each edit, and the page draws as it did.
    const std::string openings[] = {
        "/F1 -12 Tf 200 250 Td (ab) Tj",
        "/F1 14 Tf 2 Tc 6 Tw 4 Ts 1 Tr 1 0 0 rg 0 0 1 RG 200 250 Td (ab) Tj",
        "/F1 -14 Tf 150 Tz 1 Tc 0 0.5 0 rg 200 250 Td (ab) Tj",
        "/F1 -16 Tf 2 Tr -3 Ts 0 0 1 rg 1 0 0 RG 200 250 Td (ab) Tj",
        "/F1 -12 Tf 200 250 Td (ab) Tj 1 0 0.3 1 0 0 Tm",
    };
    const std::function<void(PDF::VariableTextBlock&)> edits[] = {
        [](PDF::VariableTextBlock& block) { block.Replace(0, 0, u"xy "); },
        [](PDF::VariableTextBlock& block) { block.Replace(0, block.ContentLength(), u""); },
        [](PDF::VariableTextBlock& block) { block.SetText(u"xyz"); },
        [](PDF::VariableTextBlock& block) {
            PDF::RichTextStyle style;
            style.SetFontSize(20);
            style.SetColor({0, 128, 128});
            style.SetLetterSpacing(0);
            block.Format(0, block.ContentLength(), style, true);
        },
        [](PDF::VariableTextBlock& block) { block.Replace(0, 0, std::u16string(90, u'x')); },
    };
    for (const std::string& opening : openings) {
        const std::string source = Write("BT " + opening + " ET BT 20 60 Td (c d) Tj ET");
        const CPicture before = DrawnFile(source);
        ASSERT_LT(before.Cropped(0, 150, 400, 150).Count(CPicture::kWhite), 400 * 150);
        for (size_t edit = 0; edit < std::size(edits); ++edit) {
            SCOPED_TRACE(opening + ", edit " + std::to_string(edit));
            const auto document = Open(source);
            const auto layout = PageAt(document, 0)->GetLayout(true);
            ASSERT_EQ(layout->ChildrenCount(), 2);
            bool refused = false;
            try {
                edits[edit](*std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0)));
            } catch (const PDF::Error&) {
                refused = true;
            }
            layout->SaveChanges();
            const std::string saved = files / ("edited" + std::to_string(++written) + ".pdf");
            document->SaveCopyAsync(saved).Get();
            const CPicture after = DrawnFile(saved);
            // The lower half of the page holds "c d" only.
            EXPECT_LE(MaxDifferenceOffEdges(after.Cropped(0, 150, 400, 150), before.Cropped(0, 150, 400, 150)), 8);
            EXPECT_EQ(refused, opening.ends_with("Tm"));
            if (refused) {
                EXPECT_LE(MaxDifferenceOffEdges(after, before), 8);
            }
        }
    }
}
