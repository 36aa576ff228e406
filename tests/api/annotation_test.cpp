/*
 * Checks how a PDF library reads, draws, saves, flattens and moves page annotations. The tests
 * write small PDFs built from raw dictionaries, open them through the library, and compare the
 * results with qpdf, pdftoppm, pdftotext and mutool. Where annotations were added to a page, it is
 * serialized before the document is saved, and files that show a result are opened again rather
 * than trusting the objects in memory. Pictures have one pixel per point, so page coordinates
 * serve directly as pixel positions, with the vertical axis turned over. Two further tests let
 * threads read or draw an annotation while another thread moves it or undoes the move.
 */
#include "api/application.h"

#include <thread>

namespace {

struct PageAnnotations : CApplication {};

TEST_F(PageAnnotations, AreReadInTheirOrder)
{
    CPdfBuilder pdf;
    // The rectangle is given with its corners swapped, so reading it must sort them: [30 40 10 20]
    // has to come back as (10, 20, 30, 40).
    const int note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [30 40 10 20] /Contents (Hi) /C [0 0 1] /F 4 >>");
    // The second annotation is written straight into the array instead of as an object of its own,
    // so it has no object number and its id below is the empty one.
    pdf.AddPage("", "", "/Annots [" + Ref(note) + " << /Subtype /Square /Rect [0 0 5 5] /C [0.5] >>]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    const auto page = PDF::Page::Open(document, document->GetPageId(0));
    const auto annotations = page->Annotations();
    ASSERT_EQ(annotations.size(), 2u);

    EXPECT_EQ(annotations[0]->Type(), PDF::AnnotationType::Text);
    EXPECT_EQ(annotations[0]->SubtypeName(), "Text");
    EXPECT_EQ(annotations[0]->Id(), PDF::ObjectId(note, 0));
    EXPECT_EQ(annotations[0]->Rect(), PDF::Rect(10, 20, 30, 40));
    EXPECT_EQ(annotations[0]->Contents(), u"Hi");
    EXPECT_EQ(annotations[0]->Color(), PDF::Rgb(0, 0, 255));
    // A note is always shown upright.
    EXPECT_EQ(annotations[0]->Flags(), PDF::AnnotationFlags::Print | PDF::AnnotationFlags::NoRotate);

    EXPECT_EQ(annotations[1]->Type(), PDF::AnnotationType::Square);
    EXPECT_EQ(annotations[1]->Id(), PDF::ObjectId());
    EXPECT_EQ(annotations[1]->Contents(), std::nullopt);
    // One colour component means grey: 0.5 * 255 = 127.5, rounded up to 128 and repeated for red,
    // green and blue.
    EXPECT_EQ(annotations[1]->Color(), PDF::Rgb(128, 128, 128));

    const auto opened = PDF::Annotation::Create(document, PDF::ObjectId(note, 0));
    EXPECT_EQ(opened->Contents(), u"Hi");
    // A page is a dictionary with an id as well, but not an annotation, so opening it as one must
    // fail rather than give an object of some general type.
    EXPECT_THROW(PDF::Annotation::Create(document, document->GetPageId(0)), PDF::Error);
}

using PDF::AnnotationType;

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00A000, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;
constexpr uint32_t kPaleYellow = 0xFFFFFFB4, kMagenta = 0xFFFF00FF, kBlack = 0xFF000000;

// The colours are laid out as 0xAARRGGBB. The casts keep the lowest byte after each shift and the
// alpha is dropped: 0xFF00A000 gives (0, 160, 0). Opacity therefore has to be set on the
// annotation separately.
PDF::Rgb RgbOf(uint32_t color)
{
    return PDF::Rgb(uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color));
}

/// A region of the page, in points, that must show a colour wherever the annotation is drawn.
struct TProbe {
    PDF::Rect area;
    uint32_t color;
    int share = 3;               ///< One pixel in so many must show the colour.
    bool drawnByMutool = true;   ///< mutool draws no links.
    bool drawnByPoppler = true;  ///< pdftoppm drops a file attachment without its file, and a sound without sound.
};

/// Whether enough pixels of the area lie near the colour; a pixel is a point, the page is upright.
bool Shows(const CPicture& picture, const TProbe& probe)
{
    // The count is compared without division. An area of 4 by 40 has 160 pixels; with a share of
    // 3, 54 near ones pass (162 >= 160) and 53 do not (159). Corners are cut to whole numbers, and
    // an area that holds no pixel fails instead of passing as 0 >= 0.
    int near = 0;
    int all = 0;
    for (int y = int(probe.area.Bottom()); y < int(probe.area.Top()); ++y)
        for (int x = int(probe.area.Left()); x < int(probe.area.Right()); ++x, ++all)
            near += ColorDistance(picture.At(x, picture.Height() - 1 - y), probe.color) < 60;
    return all > 0 && near * probe.share >= all;
}

CPicture DrawWithAnnotations(const PDF::Page& page)
{
    CPicture picture(int(page.ContentWidth()), int(page.ContentHeight()));
    // The bitmap is given the pixels that belong to the picture, so the drawing lands in what is
    // returned. The picture must outlive the call. Both flags are needed: the page's own content
    // is drawn together with the annotations.
    page.LoadBitmap(page.MakeTransformMappingContentToRect(0, 0, picture.Width(), picture.Height()),
                    std::make_shared<PDF::Bitmap>(picture.Width(), picture.Height(), picture.Bitmap().pixels),
                    PDF::LoadContentFlags::DrawContent | PDF::LoadContentFlags::DrawAnnotations);
    return picture;
}

TEST_F(PageAnnotations, NewOnesOfEveryKindAreSavedWithAppearancesThatOthersDrawAlike)
{
    CPdfBuilder pdf;
    // A black bar stands for the text that the highlight marks.
    pdf.AddPage("0 g 50 125 40 10 re f", "", "/MediaBox [0 0 400 300]");
    const std::string source = files.Write("in.pdf", pdf.Build());
    const auto document = Open(source);
    const auto page = PageAt(document, 0);

    std::vector<TProbe> probes;
    // Gives each new annotation the same explicit look, fully opaque, so that the probes can
    // expect the plain colour. A caller that wants something else, such as the half opaque circle,
    // changes it on the returned object afterwards.
    const auto add = [&](AnnotationType type, PDF::Point p1, PDF::Point p2, uint32_t color, double width) {
        const auto annotation = page->AddAnnotation(type, p1, p2);
        annotation->SetColor(RgbOf(color));
        annotation->SetBorderWidth(width);
        annotation->SetStrokeOpacity(255);
        return annotation;
    };
    const auto mark = [&](AnnotationType type, PDF::Rect r, uint32_t color) {
        const auto markup = std::dynamic_pointer_cast<PDF::TextMarkupAnnotation>(add(type, {}, {}, color, 4));
        // The corners run from bottom left through bottom right and top right to top left. The
        // annotation itself was added with two empty points, so this quadrilateral is what places
        // the mark.
        markup->AddQuadrilateral(r.Left(), r.Bottom(), r.Right(), r.Bottom(), r.Right(), r.Top(), r.Left(), r.Top());
    };

    add(AnnotationType::Square, {20, 20}, {80, 80}, kRed, 6);
    // The border is 6 wide on a square that starts at x = 20, so the strip from 21 to 25 lies
    // within its left side.
    probes.push_back({{21, 30, 25, 70}, kRed});
    const auto circle =
        std::dynamic_pointer_cast<PDF::ShapeAnnotation>(add(AnnotationType::Circle, {100, 20}, {160, 80}, kBlue, 2));
    circle->SetInteriorColor(RgbOf(kYellow));
    // The probe sits in the middle of the circle, away from the border, so it also checks that
    // this opacity reaches the interior.
    circle->SetStrokeOpacity(128);
    probes.push_back({{125, 45, 135, 55}, 0xFFFFFF80});  // Half the yellow over the paper.

    mark(AnnotationType::Highlight, {20, 120, 120, 140}, kYellow);
    // Left of the bar, which starts at x = 50, so here the highlight lies on bare paper. The next
    // probe lies inside the bar.
    probes.push_back({{22, 122, 38, 138}, kYellow});
    probes.push_back({{55, 127, 85, 133}, kBlack});  // What the highlight marks stays dark.
    mark(AnnotationType::Underline, {140, 110, 240, 146}, kBlue);
    probes.push_back({{150, 112, 230, 114}, kBlue});
    mark(AnnotationType::StrikeOut, {260, 110, 360, 146}, kRed);
    // The middle of the marked text is (110 + 146) / 2 = 128, and the probe takes the rows on both
    // sides of it.
    probes.push_back({{270, 127, 350, 129}, kRed});
    mark(AnnotationType::Redact, {300, 220, 360, 260}, kRed);
    probes.push_back({{301, 225, 303, 255}, kRed});

    const auto ink = std::dynamic_pointer_cast<PDF::InkAnnotation>(add(AnnotationType::Ink, {}, {}, kMagenta, 6));
    ink->MoveTo({20, 175});
    ink->AddPoint({70, 175});
    ink->AddPoint({120, 175});
    ink->EndPath();
    // A stroke 6 wide along y = 175 covers 172 to 178; the probe stays inside that and away from
    // the ends.
    probes.push_back({{40, 174, 100, 177}, kMagenta});

    const auto box = std::dynamic_pointer_cast<PDF::FreeTextAnnotation>(
        add(AnnotationType::FreeText, {140, 160}, {240, 200}, kPaleYellow, 1));
    box->Replace(0, 0, u"Hi");
    // The colour of a free text is its background. The probe keeps to the right part of the box,
    // clear of the two letters.
    probes.push_back({{200, 165, 235, 175}, kPaleYellow});

    add(AnnotationType::Link, {260, 160}, {360, 200}, kRed, 4);
    probes.push_back({{261, 170, 263, 190}, kRed, 3, false});

    const struct {
        AnnotationType type;
        double left;
        uint32_t color;
    } icons[] = {{AnnotationType::Text, 20, kBlue},
                 {AnnotationType::FileAttachment, 60, kGreen},
                 {AnnotationType::Sound, 100, kBlue}};
    for (const auto& icon : icons) {
        add(icon.type, {icon.left, 230}, {icon.left + 20, 250}, icon.color, 1);
        // An icon is a drawing with gaps, so one pixel in six is enough: of 7 * 8 = 56 pixels, 10
        // must show the colour.
        probes.push_back(
            {{icon.left + 3, 236, icon.left + 10, 244}, icon.color, 6, true, icon.type == AnnotationType::Text});
    }

    // Goes through the line endings by value, so the enumeration has to stay without gaps up to
    // its last member. The lines are 60 apart; the sixth runs from 320 to 370 and still fits the
    // page, which is 400 wide.
    for (int ending = 0; ending <= int(PDF::LineEnding::ClosedArrow); ++ending) {
        const double left = 20 + 60 * ending;
        const auto line = std::dynamic_pointer_cast<PDF::LineAnnotation>(
            add(AnnotationType::Line, {left, 285}, {left + 50, 285}, kGreen, 2));
        // Endings with an inside are filled with the colour of the line, so one probe near the tip
        // suits them all, whether it meets the line, an outline or a filling.
        line->SetInteriorColor(RgbOf(kGreen));
        line->SetLineEnding2(PDF::LineEnding(ending));
        probes.push_back({{left + 45, 284, left + 48, 286}, kGreen});
    }

    page->Serialize();
    const std::string saved = files.Path() + "/annotated.pdf";
    document->SaveCopy(saved);
    EXPECT_EQ(QpdfComplaints(saved), "");

    const auto reopened = Open(saved);
    const auto annotations = PageAt(reopened, 0)->Annotations();
    // Nine annotations are added one by one, three come from the icons and six from the line
    // endings. A new line ending raises this number.
    ASSERT_EQ(annotations.size(), 18u);
    for (const auto& annotation : annotations)
        EXPECT_TRUE(annotation->HasValidAppearanceStream()) << annotation->SubtypeName();
    const std::string json = CommandOutput({"qpdf", "--json=1", "--json-key=objects", saved});
    size_t normal = 0;
    // In this JSON a reference is a string, so the opening quote after the key picks out
    // appearances that point to an object and passes over dictionaries of states. Other entries
    // may match too, hence at least as many as annotations, not exactly as many.
    for (size_t at = json.find("\"/N\": \""); at != std::string::npos; at = json.find("\"/N\": \"", at + 1))
        ++normal;
    EXPECT_GE(normal, annotations.size());

    const std::string bytes = ReadFile(saved);
    const CPicture ours = DrawWithAnnotations(*PageAt(reopened, 0));
    const CPicture theirs = DrawWithPdftoppm(bytes);
    const CPicture mutool = DrawWithMutool(bytes);
    for (const TProbe& probe : probes) {
        const PDF::Rect& a = probe.area;
        const std::string where = std::to_string(a.Left()) + " " + std::to_string(a.Bottom());
        EXPECT_TRUE(Shows(ours, probe)) << where;
        EXPECT_TRUE(!probe.drawnByPoppler || Shows(theirs, probe)) << where;
        EXPECT_TRUE(!probe.drawnByMutool || Shows(mutool, probe)) << where;
    }
    // Compares the whole page, not just the probed areas. The limit leaves room for the two icons
    // that pdftoppm leaves out: their rectangles take 2 * 20 * 20 = 800 of 120000 pixels, less
    // than 1%.
    EXPECT_GT(ShareOffEdgesWithin(ours, theirs, 1, 60), 0.98);
}

TEST_F(PageAnnotations, FlattenedOnesLookAsBeforeAndLeaveOnlyWhatCannotBeDrawn)
{
    CPdfBuilder pdf;
    // Flag 2 means hidden. Flattening has nothing to show for this square, and it must not turn up
    // in the content either.
    const int hidden = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [300 20 380 80] /C [1 0 0] /F 2 >>");
    const int popup = pdf.Add("<< /Type /Annot /Subtype /Popup /Rect [300 100 380 180] >>");
    // The content leaves a scaled matrix and a colour behind, which the flattened appearances must not inherit.
    pdf.AddPage("2 0 0 2 0 0 cm 0 0 1 rg BT /F 12 Tf 10 140 Td (Covered) Tj ET",
                "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                "/MediaBox [0 0 400 300] /Annots [" + Ref(hidden) + " " + Ref(popup) + "]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    const auto page = PageAt(document, 0);
    const auto square = page->AddAnnotation(AnnotationType::Square, {20, 20}, {80, 80});
    square->SetColor(RgbOf(kRed));
    square->SetBorderWidth(4);
    const auto box = std::dynamic_pointer_cast<PDF::FreeTextAnnotation>(
        page->AddAnnotation(AnnotationType::FreeText, {100, 20}, {250, 60}));
    box->Replace(0, 0, u"Flattened words");
    page->AddAnnotation(AnnotationType::Redact, {15, 275}, {120, 300})->SetColor(RgbOf(kRed));
    page->Serialize();
    document->PushState();
    const std::string before = files.Path() + "/before.pdf";
    document->SaveCopy(before);

    // The same document is used right after this failure, and the text under the mark must still
    // be found at the end, so the refused call may not leave a half made change behind.
    EXPECT_THAT([&] { document->ApplyRedactions(); }, FailsWith(PDF::ErrorCode::NotImplemented));
    document->EmbedAnnotations({}, false);
    const std::string after = files.Path() + "/after.pdf";
    document->SaveCopy(after);
    EXPECT_EQ(QpdfComplaints(after), "");

    const auto flattened = Open(after);
    const auto kept = PageAt(flattened, 0)->Annotations();
    std::vector<PDF::AnnotationType> types;
    for (const auto& annotation : kept)
        types.push_back(annotation->Type());
    // The redaction mark stays a mark: drawn into the content, it would look applied.
    EXPECT_THAT(types,
                testing::UnorderedElementsAre(AnnotationType::Square, AnnotationType::Popup, AnnotationType::Redact));
    // Equal on both sides: the square that is left must be the hidden one, not the red one added
    // above, and neither the popup nor the mark may have become hidden.
    for (const auto& annotation : kept)
        EXPECT_EQ(annotation->Type() == AnnotationType::Square, annotation->Flags() == PDF::AnnotationFlags::Hidden);

    const CPicture drawn = DrawWithPdftoppm(ReadFile(before));
    EXPECT_LE(MaxDifferenceOffEdges(DrawWithPdftoppm(ReadFile(after)), drawn), 40);
    // With annotations switched off, only the content is drawn. What matches the earlier picture
    // here has really moved into the page.
    const CPicture bare = CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", "-hide-annotations", after}));
    // Cuts off the top 30 rows, page heights 270 to 300. The redaction mark at 275 to 300 is still
    // an annotation, so it is missing from the bare picture.
    const auto belowMark = [](const CPicture& picture) { return picture.Cropped(0, 30, 400, 270); };
    EXPECT_LE(MaxDifferenceOffEdges(belowMark(bare), belowMark(drawn)), 40);
    const std::string text = CommandOutput({"pdftotext", after, "-"});
    // The words must arrive in the content as text that can be extracted, not merely as shapes
    // that look right.
    EXPECT_NE(text.find("Flattened words"), std::string::npos) << text;
    EXPECT_NE(text.find("Covered"), std::string::npos) << text;
}

// A file attachment may be all that leads to its file, and a redaction mark drawn into the content would look applied
// over text that is still there: both stay, and the others are drawn as before.
TEST_F(PageAnnotations, FlatteningLeavesAttachmentsAndRedactionMarks)
{
    CPdfBuilder pdf;
    // Long and easy to recognise, so finding it in the saved file shows that the attached bytes
    // are there and not just the name of the file.
    const std::string payload(4000, 'q');
    const int file = pdf.AddStream("/Type /EmbeddedFile", payload);
    const int spec = pdf.Add("<< /Type /Filespec /F (q.txt) /UF (q.txt) /EF << /F " + Ref(file) + " >> >>");
    const std::string black =
        Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "0 g 0 0 100 20 re f"));
    const int attachment =
        pdf.Add("<< /Type /Annot /Subtype /FileAttachment /Rect [300 20 320 40] /F 4 /FS " + Ref(spec) + " >>");
    // The mark has an appearance that could be drawn, a black bar over the text at (22, 205). It
    // must be kept because of its type, not for lack of something to draw.
    const int mark =
        pdf.Add("<< /Type /Annot /Subtype /Redact /Rect [20 200 120 220] /F 4 /AP << /N " + black + " >> >>");
    pdf.AddPage("BT /F 12 Tf 22 205 Td (SECRET) Tj ET",
                "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                "/MediaBox [0 0 400 300] /Annots [" + Ref(attachment) + " " + Ref(mark) + "]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    const auto page = PageAt(document, 0);
    page->AddAnnotation(AnnotationType::Text, {20, 20}, {40, 40})->SetColor(RgbOf(kBlue));
    page->AddAnnotation(AnnotationType::Stamp, {100, 20}, {260, 80})->SetColor(RgbOf(kRed));
    page->Serialize();
    document->PushState();
    const std::string before = files.Path() + "/before.pdf";
    document->SaveCopy(before);

    document->EmbedAnnotations({}, false);
    const std::string after = files.Path() + "/after.pdf";
    // The copy is written asynchronously; waiting for the result comes first, since the file is
    // read by other programs right after.
    document->SaveOptimizedCopyAsync(after, false, {}).Get();
    EXPECT_EQ(QpdfComplaints(after), "");
    const auto flattened = Open(after);
    std::vector<AnnotationType> types;
    for (const auto& annotation : PageAt(flattened, 0)->Annotations())
        types.push_back(annotation->Type());
    EXPECT_THAT(types, testing::UnorderedElementsAre(AnnotationType::FileAttachment, AnnotationType::Redact));
    // Writes the streams out uncompressed, so the payload can be searched for as plain bytes even
    // if the saved copy has packed it.
    const std::string expanded = CommandOutput({"qpdf", "--qdf", "--object-streams=disable", after, "-"});
    EXPECT_NE(expanded.find(payload), std::string::npos) << "the attached bytes stay";
    EXPECT_LE(MaxDifferenceOffEdges(DrawWithPdftoppm(ReadFile(after)), DrawWithPdftoppm(ReadFile(before))), 40);
}

// Where the library draws the standard icon of a new stamp, the file carries that drawing, which others draw alike.
TEST_F(PageAnnotations, ANewStampIsSavedWithTheIconThatItIsDrawnWith)
{
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 200 100]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    const auto page = PageAt(document, 0);
    page->AddAnnotation(AnnotationType::Stamp, {20, 20}, {180, 80})->SetColor(RgbOf(kRed));
    // Drawn before the page is serialized and saved, so the later comparisons hold the file
    // against what the library showed for the new stamp.
    const CPicture ours = DrawWithAnnotations(*page);
    // Without this, an empty page would agree with an equally empty saved one.
    EXPECT_GT(ours.Count(kRed), 100);
    page->Serialize();
    const std::string saved = files.Path() + "/stamped.pdf";
    document->SaveCopy(saved);
    EXPECT_EQ(QpdfComplaints(saved), "");
    EXPECT_TRUE(PageAt(Open(saved), 0)->Annotations().at(0)->HasValidAppearanceStream());
    const std::string bytes = ReadFile(saved);
    EXPECT_GT(ShareOffEdgesWithin(DrawWithPdftoppm(bytes), ours, 1, 60), 0.98);
    EXPECT_GT(ShareOffEdgesWithin(DrawWithMutool(bytes), ours, 1, 60), 0.98);
}

TEST_F(PageAnnotations, AStateChoosesOnlyAmongStatesAndLeavesASingleAppearanceAsItIs)
{
    CPdfBuilder pdf;
    const auto fill = [&](std::string_view color) {
        return Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 60 60]",
                                 std::string(color) + " rg 0 0 60 60 re f"));
    };
    const std::string red = fill("1 0 0"), green = fill("0 0.6 0"), blue = fill("0 0 1");
    // A stream under the state's key; a state dictionary that holds the state; one that does not.
    const std::string single = "<< /Subtype /FreeText /Rect [20 20 80 80] /AS /N /AP << /N " + red + " >> >>";
    const std::string chosen =
        "<< /Subtype /Square /Rect [100 20 160 80] /AS /On /AP << /N << /On " + green + " /Off " + blue + " >> >> >>";
    // The one state on offer must not stand in for the missing one. The annotation's colour is
    // white, so a border drawn from it would not show on the paper.
    const std::string absent =
        "<< /Subtype /Square /Rect [180 20 240 80] /AS /Other /AP << /N << /On " + blue + " >> >> /C [1 1 1] >>";
    pdf.AddPage("", "", "/MediaBox [0 0 260 100] /Annots [" + single + chosen + absent + "]");
    const std::string bytes = pdf.Build();
    const auto document = Open(files.Write("in.pdf", bytes));

    const CPicture drawn = DrawWithAnnotations(*PageAt(document, 0));
    EXPECT_TRUE(Shows(drawn, {{30, 30, 70, 70}, kRed}));
    // The green component is 0.6 * 255 = 153, or 0x99.
    EXPECT_TRUE(Shows(drawn, {{110, 30, 150, 70}, 0xFF009900}));
    EXPECT_FALSE(Shows(drawn, {{190, 30, 230, 70}, kBlue}));
    EXPECT_LE(MaxDifferenceOffEdges(drawn, DrawWithPdftoppm(bytes)), 40);
}

// Content that ends at a name its resources lack ends there; the stream itself is there, and is not drawn again.
TEST_F(PageAnnotations, AnAppearanceWhoseContentEndsAtAMissingNameIsDrawnOnce)
{
    CPdfBuilder pdf;
    // Half opacity makes a second drawing visible. Blue over white once gives 0xFF8080FF; painted
    // again it would darken to about 0xFF4040FF. The tail comes after the fill, so what precedes
    // the missing name is already painted.
    const auto look = [&](std::string_view tail) {
        return Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 60 60] "
                                 "/Resources << /ExtGState << /Half << /ca 0.5 >> >> >>",
                                 "/Half gs 0 0 1 rg 0 0 60 60 re f" + std::string(tail)));
    };
    const auto square = [&](std::string_view rect, std::string_view tail) {
        return Ref(pdf.Add("<< /Type /Annot /Subtype /Square /Rect [" + std::string(rect) + "] /AP << /N " +
                           look(tail) + " >> >>"));
    };
    const std::string whole = square("10 10 70 70", ""), cut = square("90 10 150 70", " /Missing Do");
    pdf.AddPage("", "", "/MediaBox [0 0 160 80] /Annots [" + whole + " " + cut + "]");
    const CPicture drawn = DrawWithAnnotations(*PageAt(Open(files.Write("in.pdf", pdf.Build())), 0));
    EXPECT_TRUE(Shows(drawn, {{20, 20, 60, 60}, 0xFF8080FF}));
    // Both squares have the same size and lie at whole pixels, so their pictures can be compared
    // exactly; the cut content must leave no trace of where it stopped.
    EXPECT_EQ(drawn.Cropped(10, 10, 60, 60), drawn.Cropped(90, 10, 60, 60));
}

/// A page of 200 by 200 points with a square of 150 by 70 at (20, 20), drawn red, filled yellow, with its appearance.
struct AnnotationThreads : CApplication {
    void SetUp() override
    {
        CPdfBuilder pdf;
        // The line is 4 wide around a rectangle from (2, 2) to (148, 68), so the stroke reaches
        // exactly to the edges of the 150 by 70 box. The box is as large as the annotation's
        // rectangle, so nothing is scaled.
        const int look =
            pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 150 70]", "1 1 0 rg 1 0 0 RG 4 w 2 2 146 66 re B");
        const int id = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [20 20 170 90] /C [1 0 0] /IC [1 1 0] "
                               "/F 4 /BS << /W 4 >> /AP << /N " +
                               Ref(look) + " >> >>");
        pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + Ref(id) + "]");
        document = Open(files.Write("in.pdf", pdf.Build()));
        page = PageAt(document, 0);
        square = page->Annotations().at(0);
    }

    // Members are destroyed in reverse order, so the square is released first, then the page, and
    // the document last.
    std::shared_ptr<PDF::Document> document;
    std::shared_ptr<PDF::Page> page;
    std::shared_ptr<PDF::Annotation> square;
};

TEST_F(AnnotationThreads, ARectangleReadWhileItMovesIsOneThatWasSet)
{
    std::atomic<bool> moving = true;
    // Plain integers are enough: just the reader changes them, and they are read here after the
    // join.
    int reads = 0, torn = 0;
    std::thread reader([&] {
        for (; moving; ++reads)
            torn += square->Rect().Width() != 150 || square->Rect().Height() != 70;
    });
    for (int i = 0; i < 2000; ++i) {
        // Steps sideways by 1 and upwards by 7, each wrapping round. The furthest corner is (39 +
        // 150, 109 + 70) = (189, 179), still on the page.
        const double x = i % 40, y = (i * 7) % 110;
        page->SetAnnotationRect(*square, x, y, x + 150, y + 70);
    }
    moving = false;
    reader.join();
    EXPECT_EQ(torn, 0) << "of " << reads;
}

// A drawing that an undo or a redo overtakes still shows the square whole, where one of the states has it.
TEST_F(AnnotationThreads, PagesDrawnWhileAMoveIsUndoneAndRedoneShowItWhereAStateHasIt)
{
    const CPicture before = DrawWithAnnotations(*page);
    // The new place starts at y = 110, above the old one that ended at 90. The two do not overlap,
    // so a drawing with both squares, or with neither, equals neither picture.
    page->SetAnnotationRect(*square, 30, 110, 180, 180);
    page->Serialize();
    // Makes the move a state of its own: undoing leads back to the first picture and redoing to
    // the second.
    document->PushState();
    const CPicture after = DrawWithAnnotations(*page);
    // If the two pictures were equal, the comparison in the threads would prove little.
    ASSERT_NE(before, after);

    std::atomic<bool> turning = true;
    // Both drawing threads add to these, so they have to be atomic.
    std::atomic<int> drawings = 0, strange = 0;
    std::vector<std::thread> drawers;
    for (int i = 0; i < 2; ++i)
        drawers.emplace_back([&] {
            while (turning) {
                const CPicture drawn = DrawWithAnnotations(*page);
                strange += drawn != before && drawn != after;
                ++drawings;
            }
        });
    // An error must not leave the test while the threads run: destroying a thread that has not
    // been joined ends the whole program. It is recorded here, and the threads are stopped and
    // joined below.
    try {
        for (int i = 0; i < 100; ++i) {
            document->Undo();
            document->Redo();
        }
    } catch (const PDF::Error& error) {
        ADD_FAILURE() << error.what();
    }
    turning = false;
    for (std::thread& drawer : drawers)
        drawer.join();
    EXPECT_EQ(strange, 0) << "of " << drawings;
    // Each round ends with a redo, so the moved square is what remains.
    EXPECT_EQ(DrawWithAnnotations(*page), after);
}

}  // namespace

TEST_F(PageAnnotations, FileAttachmentsAndSoundsGiveTheirFileAndStream)
{
    CPdfBuilder pdf;
    const int sound = pdf.AddStream("/Type /Sound /R 8000", "\x80\x80");
    // Names a file without carrying its bytes, in contrast to the embedded one that replaces it
    // below.
    const int file = pdf.Add("<< /Type /Filespec /F (a.txt) /UF (a.txt) >>");
    const int attachment =
        pdf.Add("<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS " + Ref(file) + " >>");
    const int speaker = pdf.Add("<< /Type /Annot /Subtype /Sound /Rect [40 10 60 30] /Sound " + Ref(sound) + " >>");
    pdf.AddPage("", "", "/Annots [" + Ref(attachment) + " " + Ref(speaker) + "]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    const auto page = PDF::Page::Open(document, document->GetPageId(0));
    const auto annotations = page->Annotations();
    ASSERT_EQ(annotations.size(), 2u);
    const auto attached = std::dynamic_pointer_cast<PDF::FileAttachmentAnnotation>(annotations[0]);
    const auto recorded = std::dynamic_pointer_cast<PDF::SoundAnnotation>(annotations[1]);
    ASSERT_TRUE(attached && recorded);
    ASSERT_TRUE(attached->FileSpecification());
    EXPECT_EQ(attached->FileSpecification()->Name(), u"a.txt");
    // A sound is given as the id of its stream, not as the samples.
    EXPECT_EQ(recorded->Sound(), PDF::ObjectId(sound, 0));

    // Only a file of this document can be attached to its annotation.
    const std::string payload = files.Write("b.txt", "bee");
    const auto other = Open(files.Write("other.pdf", pdf.Build()));
    // The file specification belongs to the other document, and object numbers mean something only
    // within their own. The refusal has to come before anything is changed, which the next check
    // confirms.
    EXPECT_THAT([&] { attached->SetFileSpecification(other->EmbedFile(payload)); },
                FailsWith(PDF::ErrorCode::InvalidArgument));
    EXPECT_EQ(attached->FileSpecification()->Name(), u"a.txt") << "nothing changed";
    attached->SetFileSpecification(document->EmbedFile(payload));
    ASSERT_TRUE(attached->FileSpecification());
    EXPECT_EQ(attached->FileSpecification()->Name(), u"b.txt");
    EXPECT_TRUE(attached->FileSpecification()->IsEmbedded());
    EXPECT_TRUE(attached->IsModified());

    // Null takes the file away from the annotation; afterwards it reads as having none, without an
    // error.
    attached->SetFileSpecification(nullptr);
    EXPECT_EQ(attached->FileSpecification(), nullptr);
}
