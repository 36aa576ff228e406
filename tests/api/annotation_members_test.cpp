/*
 * Checks the annotation classes of the API against real files. A test writes a small PDF from
 * dictionary entries, opens it, edits its annotations through the API, and then mostly saves and
 * reopens the copy, because a value read back from the edited object alone would not show that it
 * reached the file. Other tests check which class each subtype gets, which error a refused call
 * throws, and that refused calls leave the page as it was. qpdf serves as an independent judge of
 * the saved files.
 */
#include "api/application.h"
#include "core/trace.h"

#include <typeindex>

namespace {

struct AnnotationMembers : CApplication {
    /// A document whose one page lists the annotations, written from their dictionaries' entries.
    std::shared_ptr<PDF::Document> OpenWith(const std::vector<std::string>& annotations, CPdfBuilder pdf = {})
    {
        // The builder is taken by value: a test can add objects first and refer to them by number,
        // and its own builder stays unchanged for another call. Each annotation becomes an
        // indirect object, numbered in the order of the list after the objects already there.
        std::string list;
        for (const std::string& entries : annotations)
            list += Ref(pdf.Add("<< /Type /Annot " + entries + " >>")) + " ";
        pdf.AddPage("", "", "/MediaBox [0 0 300 300] /Annots [" + list + "]");
        return Open(files.Write("in.pdf", pdf.Build()));
    }

    /// Writes each annotation as the user leaving it does, saves the document, and gives the page's annotations as a
    /// new reader sees them.
    std::vector<std::shared_ptr<PDF::Annotation>>
    SavedAndReopened(const std::shared_ptr<PDF::Document>& document,
                     const std::vector<std::shared_ptr<PDF::Annotation>>& edited)
    {
        for (const auto& annotation : edited) {
            // Setting a value changes only the annotation in memory. Taking the focus and giving
            // it up again is what makes it write itself, so without this pair SaveCopy could miss
            // the edit.
            annotation->Focus();
            document->ClearFocus();
        }
        // The counter goes up before it is used, so the first copy of a test is saved1.pdf, a name
        // that some tests open directly.
        const std::string saved = files.Path() + "/saved" + std::to_string(++saves) + ".pdf";
        document->SaveCopy(saved);
        EXPECT_EQ(QpdfComplaints(saved), "");
        // The reopened document is stored in the fixture before its annotations are handed out;
        // held only by a local variable, it would close on return.
        return PageAt(reopened.emplace_back(Open(saved)), 0)->Annotations();
    }

    int saves = 0;
    std::vector<std::shared_ptr<PDF::Document>> reopened;  ///< Annotations answer only while their document is open.
};

TEST_F(AnnotationMembers, EachSubtypeGetsItsClass)
{
    // The first member is pasted in after "/Subtype /", so it can carry further entries that the
    // kind needs, such as /L for a line. That is why the markup check below compares beginnings
    // and not whole strings. A plain PDF::Annotation stands for a subtype without a class of its
    // own.
    const std::vector<std::pair<std::string, std::type_index>> cases = {
        {"Text", typeid(PDF::TextAnnotation)},
        {"Link", typeid(PDF::LinkAnnotation)},
        {"FreeText", typeid(PDF::FreeTextAnnotation)},
        {"Line /L [10 10 50 50]", typeid(PDF::LineAnnotation)},
        {"Square", typeid(PDF::SquareAnnotation)},
        {"Circle", typeid(PDF::CircleAnnotation)},
        {"Polygon /Vertices [10 10 50 10 30 40]", typeid(PDF::PolygonAnnotation)},
        {"PolyLine /Vertices [10 10 50 10 30 40]", typeid(PDF::PolyLineAnnotation)},
        {"Highlight", typeid(PDF::HighlightAnnotation)},
        {"Underline", typeid(PDF::UnderlineAnnotation)},
        {"StrikeOut", typeid(PDF::StrikeOutAnnotation)},
        {"Squiggly", typeid(PDF::Annotation)},
        {"Stamp", typeid(PDF::StampAnnotation)},
        {"Caret", typeid(PDF::CaretAnnotation)},
        {"Ink /InkList [[10 10 20 20]]", typeid(PDF::InkAnnotation)},
        {"Popup", typeid(PDF::PopupAnnotation)},
        {"FileAttachment", typeid(PDF::FileAttachmentAnnotation)},
        {"Sound", typeid(PDF::SoundAnnotation)},
        {"Movie", typeid(PDF::Annotation)},
        {"Widget", typeid(PDF::WidgetAnnotation)},
        {"PrinterMark", typeid(PDF::Annotation)},
        {"TrapNet", typeid(PDF::Annotation)},
        {"Watermark", typeid(PDF::Annotation)},
        {"3D", typeid(PDF::Annotation)},
        {"Redact", typeid(PDF::RedactAnnotation)},
        {"Projection", typeid(PDF::Annotation)},
    };
    std::vector<std::string> annotations;
    for (const auto& [subtype, type] : cases)
        annotations.push_back("/Subtype /" + subtype + " /Rect [10 10 50 50]");
    const auto document = OpenWith(annotations);
    const auto found = PageAt(document, 0)->Annotations();
    ASSERT_EQ(found.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const PDF::Annotation& annotation = *found.at(i);
        // typeid of a reference gives the class of the object itself, so this asks for exactly
        // that class; a class derived from it would fail.
        EXPECT_EQ(std::type_index(typeid(annotation)), cases[i].second) << cases[i].first;
    }

    // Each one of a kind that the library does not read is told to the trace, and only those.
    static std::vector<std::string> traced;
    const TPdfTraceSink previous = PdfSetTraceSink([](std::string_view text) { traced.emplace_back(text); });
    // The annotations were wrapped once already, before the sink was set, so the list holds only
    // the messages of this second pass.
    for (const auto& annotation : found)
        PDF::Annotation::Wrap(annotation->PdfAnnotation());
    // The sink is global, so the earlier one goes back before any check that could end the test.
    PdfSetTraceSink(previous);
    const auto unsupported = std::ranges::count_if(
        found, [](const auto& annotation) { return annotation->Type() == PDF::AnnotationType::Unsupported; });
    EXPECT_EQ(found.back()->Type(), PDF::AnnotationType::Unsupported);
    // One equal line for each unsupported annotation: a message missing, or one too many from a
    // supported kind, changes the length of the list.
    EXPECT_EQ(traced, std::vector<std::string>(size_t(unsupported), "Unsupported annotation type: -1"));

    // The remarks of every markup kind, and only of those.
    for (size_t i = 0; i < cases.size(); ++i) {
        const bool isMarkup = std::dynamic_pointer_cast<PDF::MarkupAnnotation>(found[i]) != nullptr;
        // Links, popups, widgets and the kinds without a class of their own are the ones that are
        // not markup.
        EXPECT_EQ(isMarkup, !cases[i].first.starts_with("Link") && !cases[i].first.starts_with("Popup") &&
                                !cases[i].first.starts_with("Widget") && cases[i].second != typeid(PDF::Annotation))
            << cases[i].first;
    }

    // Equal over the same annotation of the library, and only in the same class.
    const auto again = PDF::Annotation::Wrap(found[0]->PdfAnnotation());
    EXPECT_NE(again, found[0]);
    EXPECT_TRUE(*again == *found[0]);
    EXPECT_FALSE(*found[1] == *found[0]);
    // Made directly as the base class over the same library annotation: only the class differs
    // from found[0], and that is enough to make them unequal.
    const PDF::MarkupAnnotation asMarkup(found[0]->PdfAnnotation());
    EXPECT_FALSE(asMarkup == *found[0]);
}

TEST_F(AnnotationMembers, CommonOnesReachTheSavedFile)
{
    const auto document = OpenWith({
        "/Subtype /Square /Rect [10 10 50 50] /T (Ann) /Subj (Old) /M (D:20240102030405Z) /Popup 9 0 R",
        "/Subtype /Circle /Rect [60 10 90 50] /F 192",
    });
    const auto annotations = PageAt(document, 0)->Annotations();
    const auto square = std::dynamic_pointer_cast<PDF::SquareAnnotation>(annotations[0]);
    const auto circle = std::dynamic_pointer_cast<PDF::CircleAnnotation>(annotations[1]);
    ASSERT_TRUE(square && circle);
    EXPECT_EQ(square->Title(), u"Ann");
    EXPECT_EQ(square->Subject(), u"Old");
    EXPECT_EQ(square->Popup(), PDF::ObjectId(9, 0));
    // Absent entries read as empty values and not as errors: a default ObjectId here, empty text
    // for the title and date below.
    EXPECT_EQ(circle->Popup(), PDF::ObjectId());
    EXPECT_EQ(circle->Title(), u"");
    EXPECT_EQ(square->Date(), u"D:20240102030405Z");
    EXPECT_EQ(circle->Date(), u"");
    EXPECT_TRUE(square->HasReservedId());
    EXPECT_FALSE(square->IsLocked() || square->IsReadOnly());
    EXPECT_TRUE(circle->IsLocked() && circle->IsReadOnly());
    EXPECT_EQ(square->BorderStyle(), PDF::AnnotationBorderStyle::Solid);
    EXPECT_TRUE(square->BorderDashPattern().empty());

    square->SetSubject(u"New");
    square->SetLocked(true);
    square->SetReadOnly(true);
    square->SetBorderWidth(3);
    // A dash pattern switches the style to Dashed by itself; no call to SetBorderStyle is needed.
    square->SetBorderDashPattern({4, 2});
    EXPECT_EQ(square->BorderStyle(), PDF::AnnotationBorderStyle::Dashed);
    circle->SetLocked(false);
    circle->SetReadOnly(false);
    circle->SetBorderStyle(PDF::AnnotationBorderStyle::Beveled);
    circle->SetTitle(u"Bea");
    // 9 is outside the enumeration. The refused call must leave the style at Beveled, which the
    // saved copy confirms.
    EXPECT_THAT([&] { circle->SetBorderStyle(PDF::AnnotationBorderStyle(9)); },
                FailsWith(PDF::ErrorCode::InvalidArgument));

    // The quick-sign mark lives in memory, on the annotation of the library and not on one API object.
    EXPECT_FALSE(square->IsMaskedAsQuickSign());
    square->MarkAsQuickSing();
    // A second wrapper over the same library annotation sees the mark. After the save it is gone,
    // since it is not written to the file.
    EXPECT_TRUE(PDF::Annotation::Wrap(square->PdfAnnotation())->IsMaskedAsQuickSign());

    const auto saved = SavedAndReopened(document, annotations);
    const auto savedSquare = std::dynamic_pointer_cast<PDF::MarkupAnnotation>(saved.at(0));
    const auto savedCircle = std::dynamic_pointer_cast<PDF::MarkupAnnotation>(saved.at(1));
    ASSERT_TRUE(savedSquare && savedCircle);
    EXPECT_EQ(savedSquare->Subject(), u"New");
    EXPECT_EQ(savedSquare->Title(), u"Ann");
    EXPECT_TRUE(savedSquare->IsLocked() && savedSquare->IsReadOnly());
    EXPECT_EQ(savedSquare->BorderStyle(), PDF::AnnotationBorderStyle::Dashed);
    EXPECT_EQ(savedSquare->BorderDashPattern(), (std::vector<double>{4, 2}));
    EXPECT_EQ(savedSquare->BorderWidth(), 3);
    EXPECT_NE(savedSquare->Date(), u"D:20240102030405Z") << "an edit stamps the date";
    EXPECT_FALSE(savedSquare->IsMaskedAsQuickSign());
    EXPECT_FALSE(savedCircle->IsLocked() || savedCircle->IsReadOnly());
    EXPECT_EQ(savedCircle->BorderStyle(), PDF::AnnotationBorderStyle::Beveled);
    EXPECT_EQ(savedCircle->Title(), u"Bea");
}

TEST_F(AnnotationMembers, RefuseWhatCannotBeWrittenAndLeaveThePageSound)
{
    // The stored width of 2 is what must still be there after the refused calls.
    const auto document = OpenWith({"/Subtype /Square /Rect [10 10 50 50] /BS << /W 2 >>"});
    const auto page = PageAt(document, 0);
    const auto square = page->Annotations().at(0);
    const auto link = std::dynamic_pointer_cast<PDF::LinkAnnotation>(
        page->AddAnnotation(PDF::AnnotationType::Link, {10, 60}, {50, 80}));
    const auto highlight = std::dynamic_pointer_cast<PDF::TextMarkupAnnotation>(
        page->AddAnnotation(PDF::AnnotationType::Highlight, {10, 90}, {50, 110}));
    const auto line = std::dynamic_pointer_cast<PDF::LineAnnotation>(
        page->AddAnnotation(PDF::AnnotationType::Line, {10, 120}, {50, 140}));
    const auto ink = std::dynamic_pointer_cast<PDF::InkAnnotation>(
        page->AddAnnotation(PDF::AnnotationType::Ink, {10, 150}, {50, 170}));
    ASSERT_TRUE(link && highlight && line && ink);

    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    using PDF::ErrorCode;
    // Each case is a call that must throw, with the code it must throw. The lambdas work on the
    // same annotations one after another, so a call that changed something before it threw would
    // show in the checks after the loop.
    const struct {
        std::string_view call;
        std::function<void()> run;
        ErrorCode error;
    } cases[] = {
        {"negative border", [&] { square->SetBorderWidth(-3); }, ErrorCode::InvalidArgument},
        {"NaN border", [&] { square->SetBorderWidth(nan); }, ErrorCode::InvalidArgument},
        {"widget",
         [&] {
             page->AddAnnotation(PDF::AnnotationType::Widget, {0, 0}, {9, 9});
         },
         ErrorCode::NotImplemented},
        {"NaN corner",
         [&] {
             page->AddAnnotation(PDF::AnnotationType::Square, {nan, 0}, {9, 9});
         },
         ErrorCode::InvalidArgument},
        {"infinite corner",
         [&] {
             page->AddAnnotation(PDF::AnnotationType::Circle, {0, 0}, {9, -inf});
         },
         ErrorCode::InvalidArgument},
        {"link point", [&] { link->AddQuadrilateral(0, 0, 9, 0, 9, nan, 0, 9); }, ErrorCode::InvalidArgument},
        {"markup point", [&] { highlight->AddQuadrilateral(0, 0, inf, 0, 9, 9, 0, 9); }, ErrorCode::InvalidArgument},
        {"line end",
         [&] {
             line->SetPoint2({inf, 0});
         },
         ErrorCode::InvalidArgument},
        {"ink start",
         [&] {
             ink->MoveTo({0, nan});
         },
         ErrorCode::InvalidArgument},
    };
    for (const auto& [call, run, error] : cases)
        EXPECT_THAT(run, FailsWith(error)) << call;

    EXPECT_EQ(square->BorderWidth(), 2);
    // The square from the file and the four added above. The refused calls to AddAnnotation must
    // not leave a half-made annotation in the list.
    EXPECT_EQ(page->Annotations().size(), 5u);
    const auto saved = SavedAndReopened(document, {square, link, highlight, line, ink});
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved[0]->BorderWidth(), 2);
    // The saved annotations come in the order of the page: square, link, highlight, line, ink.
    // Index 3 is the line, whose end point was refused, so its rectangle must be unchanged.
    EXPECT_EQ(saved[3]->Rect(), line->Rect());
}

TEST_F(AnnotationMembers, APageWritesTheEditsOfItsAnnotationsThatWereNeverFocused)
{
    const auto document = OpenWith({"/Subtype /Square /Rect [10 10 50 50] /Subj (Old)"});
    const auto page = PageAt(document, 0);
    const auto square = std::dynamic_pointer_cast<PDF::SquareAnnotation>(page->Annotations().at(0));
    ASSERT_TRUE(square);
    square->SetSubject(u"New");
    // Stands in for the focus change that SavedAndReopened makes: the page itself has to write the
    // pending edits of its annotations.
    page->Serialize();
    const std::string saved = files.Path() + "/unfocused.pdf";
    document->SaveCopy(saved);
    // Held in a variable to the end of the test, as the annotation read from it needs its document
    // open.
    const auto reopened = Open(saved);
    const auto reread = std::dynamic_pointer_cast<PDF::MarkupAnnotation>(PageAt(reopened, 0)->Annotations().at(0));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->Subject(), u"New");
}

TEST_F(AnnotationMembers, ReloadForgetsWhatWasNotWritten)
{
    const auto document = OpenWith({"/Subtype /Text /Rect [10 10 30 30] /Subj (Stored)"});
    const auto page = PageAt(document, 0);
    const auto note = std::dynamic_pointer_cast<PDF::TextAnnotation>(page->Annotations().at(0));
    ASSERT_TRUE(note);
    note->SetSubject(u"Changed");
    EXPECT_TRUE(note->IsModified());
    // Reads the stored entries again and drops the pending edit, so the annotation no longer
    // counts as modified.
    note->Reload(page);
    EXPECT_EQ(note->Subject(), u"Stored");
    EXPECT_FALSE(note->IsModified());
}

TEST_F(AnnotationMembers, HiddenLayersHideTheirAnnotations)
{
    CPdfBuilder pdf;
    const int off = pdf.Add("<< /Type /OCG /Name (Off) >>");
    const int on = pdf.Add("<< /Type /OCG /Name (On) >>");
    // Only the first group is listed under /OFF in the default configuration; the other stays on.
    pdf.AddCatalogEntries("/OCProperties << /OCGs [" + Ref(off) + " " + Ref(on) + "] /D << /OFF [" + Ref(off) +
                          "] >> >>");
    const auto document = OpenWith(
        {
            "/Subtype /Square /Rect [10 10 50 50] /OC " + Ref(off),
            "/Subtype /Square /Rect [10 10 50 50] /OC " + Ref(on),
            "/Subtype /Square /Rect [10 10 50 50] /OC << /Type /OCMD /OCGs [" + Ref(off) + "] >>",
            "/Subtype /Square /Rect [10 10 50 50]",
        },
        pdf);
    std::vector<bool> hidden;
    for (const auto& annotation : PageAt(document, 0)->Annotations())
        hidden.push_back(annotation->IsHiddenOptionalContent());
    // In the order of the page: group off, group on, membership of the group that is off, and no
    // optional content at all.
    EXPECT_EQ(hidden, (std::vector<bool>{true, false, true, false}));
}

TEST_F(AnnotationMembers, PieceInfoIsReadOnlyWhileTheAppearanceIsTheOneItWasStoredWith)
{
    CPdfBuilder pdf;
    const std::string stamp = "(D:20240101000000Z)";
    // Adds an empty form with the given entries and returns its reference as text, ready to be put
    // into an /AP dictionary.
    const auto form = [&](std::string_view entries) {
        return Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + std::string(entries), ""));
    };
    // The form and its entries carry the same date, so this data counts as current. The second key
    // is "Acme Co" with its space escaped as #20.
    const std::string current = form("/LastModified " + stamp + " /PieceInfo << /Acme << /LastModified " + stamp +
                                     " /Private (data) >> /Acme#20Co << /LastModified " + stamp + " >> >>");
    // The form was changed in 2025, after the entry was stored in 2024, so the data no longer
    // belongs to this appearance and is answered as null.
    const std::string stale =
        form("/LastModified (D:20250101000000Z) /PieceInfo << /Acme << /LastModified " + stamp + " >> >>");
    const std::string bare = form("");
    // Has an entry but no date on the form to compare it with. That is an error, NotFound, while a
    // form without any piece info gives just null.
    const std::string undated = form("/PieceInfo << /Acme << /LastModified " + stamp + " >> >>");
    const auto document = OpenWith(
        {
            "/Subtype /Square /Rect [10 10 50 50] /AP << /N " + current + " >>",
            "/Subtype /Square /Rect [10 10 50 50] /AP << /N " + stale + " >>",
            "/Subtype /Square /Rect [10 10 50 50] /AP << /N " + bare + " >>",
            "/Subtype /Square /Rect [10 10 50 50] /AP << /N " + undated + " >>",
            "/Subtype /Square /Rect [10 10 50 50] /AP << /N << /On " + bare + " >> >>",
            "/Subtype /Square /Rect [10 10 50 50]",
        },
        pdf);
    const auto annotations = PageAt(document, 0)->Annotations();

    const auto data = annotations[0]->LoadPieceInfo(u"Acme");
    ASSERT_TRUE(data);
    // The whole entry is returned, so both LastModified and Private count.
    EXPECT_EQ(data->Size(), 2);
    data->SetValue(u"Private", 7);
    std::int32_t value = 0;
    EXPECT_TRUE(data->GetValue(u"Private", value));
    // The file holds the text "data" under Private, which does not read as an integer. If the 7
    // set above had gone into the document and not into a copy, this would be true.
    EXPECT_FALSE(annotations[0]->LoadPieceInfo(u"Acme")->GetValue(u"Private", value)) << "a copy";
    EXPECT_EQ(annotations[0]->LoadPieceInfo(u"Other"), nullptr);
    EXPECT_NE(annotations[0]->LoadPieceInfo(u"Acme Co"), nullptr) << "a name is looked up unescaped";
    EXPECT_EQ(annotations[1]->LoadPieceInfo(u"Acme"), nullptr);
    EXPECT_EQ(annotations[2]->LoadPieceInfo(u"Acme"), nullptr);
    EXPECT_THAT([&] { annotations[3]->LoadPieceInfo(u"Acme"); }, FailsWith(PDF::ErrorCode::NotFound));
    EXPECT_THAT([&] { annotations[4]->LoadPieceInfo(u"Acme"); }, FailsWith(PDF::ErrorCode::Unexpected));
    EXPECT_THAT([&] { annotations[5]->LoadPieceInfo(u"Acme"); }, FailsWith(PDF::ErrorCode::Unexpected));
}

TEST_F(AnnotationMembers, LinksKeepTheirActionHighlightAndArea)
{
    const auto document = OpenWith({
        "/Subtype /Link /Rect [10 10 50 50] /H /O /A << /S /URI /URI (https://example.org/) >>",
        "/Subtype /Link /Rect [60 10 90 50]",
    });
    const auto annotations = PageAt(document, 0)->Annotations();
    const auto withAction = std::dynamic_pointer_cast<PDF::LinkAnnotation>(annotations[0]);
    const auto bare = std::dynamic_pointer_cast<PDF::LinkAnnotation>(annotations[1]);
    ASSERT_TRUE(withAction && bare);
    EXPECT_EQ(withAction->HighlightMode(), PDF::LinkHighlightMode::Outline);
    // A link without /H has the mode Invert, the default of the format.
    EXPECT_EQ(bare->HighlightMode(), PDF::LinkHighlightMode::Invert);
    EXPECT_EQ(bare->Action(), nullptr);
    const auto uri = std::dynamic_pointer_cast<PDF::ActionURI>(withAction->Action());
    ASSERT_TRUE(uri);

    // The action is now used by both links. It is then taken away from the first, and the second
    // must keep it in the saved file.
    bare->SetAction(uri);
    bare->SetHighlightMode(PDF::LinkHighlightMode::Push);
    bare->AddQuadrilateral(100, 100, 140, 100, 140, 120, 100, 120);
    // The area replaces the old rectangle and is not joined to it: together with [60 10 90 50] the
    // result would start at (60, 10).
    EXPECT_EQ(bare->Rect(), PDF::Rect(100, 100, 140, 120));
    withAction->SetAction(nullptr);
    EXPECT_THAT([&] { bare->SetHighlightMode(PDF::LinkHighlightMode(7)); }, FailsWith(PDF::ErrorCode::InvalidArgument));

    const auto saved = SavedAndReopened(document, annotations);
    const auto savedBare = std::dynamic_pointer_cast<PDF::LinkAnnotation>(saved.at(1));
    ASSERT_TRUE(savedBare);
    EXPECT_EQ(std::dynamic_pointer_cast<PDF::LinkAnnotation>(saved.at(0))->Action(), nullptr);
    const auto savedUri = std::dynamic_pointer_cast<PDF::ActionURI>(savedBare->Action());
    ASSERT_TRUE(savedUri);
    EXPECT_EQ(savedUri->URI(), u"https://example.org/");
    EXPECT_EQ(savedBare->HighlightMode(), PDF::LinkHighlightMode::Push);
    EXPECT_EQ(savedBare->Rect(), PDF::Rect(100, 100, 140, 120));
}

TEST_F(AnnotationMembers, AStampTakesTheAppearanceItIsGiven)
{
    CPdfBuilder pdf;
    // A red square of 40 by 40, the size of the stamp's rectangle. It is added before the document
    // is built, so its number can be used for the appearance later.
    const int own = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "1 0 0 rg 0 0 40 40 re f");
    const auto document = OpenWith({"/Subtype /Stamp /Rect [10 10 50 50] /Name /Approved"}, pdf);
    const auto annotations = PageAt(document, 0)->Annotations();
    const auto stamp = std::dynamic_pointer_cast<PDF::StampAnnotation>(annotations.at(0));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->Name(), "Approved");
    stamp->SetName(u"Draft");
    stamp->SetName(std::nullopt);
    EXPECT_EQ(stamp->Name(), "Draft") << "the default";
    stamp->SetName(u"Approved");
    stamp->SetAppearanceStream(PDF::ObjectId(own, 0));
    EXPECT_TRUE(stamp->HasValidAppearanceStream());

    const auto saved = SavedAndReopened(document, annotations);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0]->HasValidAppearanceStream());
    // This is the first save of the test, so the file is saved1.pdf. It is opened once more here
    // to draw the page.
    const auto reopened = PageAt(Open(files.Path() + "/saved1.pdf"), 0);
    CPicture drawn(300, 300);
    reopened->LoadBitmap(reopened->MakeTransformMappingContentToRect(0, 0, 300, 300),
                         std::make_shared<PDF::Bitmap>(300, 300, drawn.Bitmap().pixels),
                         PDF::LoadContentFlags::DrawContent | PDF::LoadContentFlags::DrawAnnotations);
    // The point (30, 30) is the middle of the stamp. Page space counts up from the bottom and
    // pixel rows down from the top, hence row 300 - 30 = 270.
    EXPECT_LT(ColorDistance(drawn.At(30, 300 - 30), 0xFFFF0000), 60) << "the stamp shows its own appearance";
}

TEST_F(AnnotationMembers, IconNamesAreTextWrittenWithEscapes)
{
    const auto document = OpenWith({"/Subtype /Text /Rect [10 10 30 30] /Name /Key"});
    const auto annotations = PageAt(document, 0)->Annotations();
    const auto note = std::dynamic_pointer_cast<PDF::TextAnnotation>(annotations.at(0));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->Name(), "Key");
    // The null character ends the name, so "rest" is dropped. The accented letter becomes the
    // single byte E9, and the euro sign, which has no such byte, the three bytes E2 82 AC.
    note->SetName(u"My Note\u00E9\u20AC\0rest");
    EXPECT_EQ(note->Name(), "My Note\xE9\xE2\x82\xAC");

    const auto saved = SavedAndReopened(document, annotations);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<PDF::TextAnnotation>(saved[0])->Name(), "My Note\xE9\xE2\x82\xAC");
    // Looks at the name as it stands in the file: the space and the bytes above ASCII have to be
    // written as # and two hex digits.
    EXPECT_THAT(CommandOutput({"qpdf", "--qdf", "--object-streams=disable", files.Path() + "/saved1.pdf", "-"}),
                testing::HasSubstr("/Name /My#20Note#e9#e2#82#ac"));

    note->SetName(std::nullopt);
    EXPECT_EQ(note->Name(), "Note");
}

std::pair<int, int> Span(const std::optional<PDF::ContentRange>& range)
{
    // Turns a range into a pair that can be compared and printed. No range gives (-1, -1), which
    // no real range equals.
    return range ? std::make_pair(range->Offset(), range->Length()) : std::make_pair(-1, -1);
}

TEST_F(AnnotationMembers, AFreeTextWritesItsNewLookIntoAStreamOfItsOwn)
{
    // Object 3 is a look that two boxes share; the others take the page tree and the page's content (8) for theirs.
    CPdfBuilder pdf;
    pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f");
    const std::string box = "/Subtype /FreeText /DA (/Helv 9 Tf 0 g) /Contents (Box) /Rect ";
    // The look is object 3 and the boxes are 4 to 7. Box 4 names the page tree (2) as its
    // appearance, box 5 the page's content (8), and boxes 6 and 7 share the look.
    const std::vector<std::string> boxes = {
        box + "[10 10 60 60] /AP << /N 2 0 R >>", box + "[70 10 120 60] /AP << /N 8 0 R >>",
        box + "[130 10 180 60] /AP << /N 3 0 R >>", box + "[190 10 240 60] /AP << /N 3 0 R >>"};
    // Each of these edits makes a box draw its look anew, and each must do so without writing over
    // the object that /N named before.
    const std::pair<const char*, std::function<void(PDF::Page&, PDF::Annotation&)>> edits[] = {
        {"SetAnnotationRect", [](PDF::Page& page, PDF::Annotation& note) { page.SetAnnotationRect(note, 5, 5, 9, 9); }},
        {"SetColor",
         [](PDF::Page&, PDF::Annotation& note) {
             note.SetColor({200, 0, 0});
         }},
        {"SetBorderWidth", [](PDF::Page&, PDF::Annotation& note) { note.SetBorderWidth(3); }},
    };
    for (const auto& [name, edit] : edits) {
        // The builder is passed as a copy, so every round starts from the same objects with the
        // same numbers.
        const auto document = OpenWith(boxes, pdf);
        const auto page = PageAt(document, 0);
        const auto annotations = page->Annotations();
        ASSERT_EQ(annotations.size(), 4u);
        // The fourth box is left alone on purpose: it shows whether an edit of the third reaches
        // the look that they share.
        for (size_t index = 0; index < 3; ++index)
            edit(*page, *annotations[index]);
        page->Serialize();
        document->PushState();
        const std::string saved = files / "saved.pdf";
        document->SaveCopy(saved);
        EXPECT_EQ(QpdfComplaints(saved), "") << name;
        // If the first box had written its look over object 2, the page tree would be lost and the
        // count would not be 1.
        EXPECT_EQ(CommandOutput({"qpdf", "--show-npages", saved}), "1\n") << name;
        const auto data = [&](int number) {
            return CommandOutput({"qpdf", "--show-object=" + std::to_string(number), "--filtered-stream-data", saved});
        };
        // The page has no content, so the stream must still be empty after the second box got its
        // look.
        EXPECT_EQ(data(8), "") << name << ": the page's content";
        EXPECT_EQ(data(3), "0 0 1 rg 0 0 10 10 re f") << name << ": the shared look";
        // Object 7 is the box that was not edited; it keeps its reference to the shared look.
        EXPECT_THAT(CommandOutput({"qpdf", "--show-object=7", saved}), testing::HasSubstr("/N 3 0 R")) << name;
        // The three edited boxes must each name some new object, whatever its number.
        for (const int number : {4, 5, 6})
            EXPECT_THAT(CommandOutput({"qpdf", "--show-object=" + std::to_string(number), saved}),
                        testing::Not(testing::ContainsRegex("/N (2|3|8) 0 R")))
                << name << ": box " << number;
        document->Close(false);
    }
}

TEST_F(AnnotationMembers, FreeTextIsEditedByWordsLinesAndStyles)
{
    const auto document = OpenWith({});
    const auto page = PageAt(document, 0);
    const auto box = std::dynamic_pointer_cast<PDF::FreeTextAnnotation>(
        page->AddAnnotation(PDF::AnnotationType::FreeText, {20, 200}, {280, 260}));
    ASSERT_TRUE(box);
    box->SetTitle(u"Author");
    EXPECT_EQ(box->Intent(), std::nullopt);
    box->SetIntent(u"FreeTextCallout\u00e9\u4e2d");
    // The result is the offset after the inserted text: 11 characters, the line break and 6 more
    // make 18. "world" takes offsets 6 to 10, the break is 11, and "Second" runs from 12 to 17.
    EXPECT_EQ(box->Replace(0, 0, u"Hello world\nSecond"), 18);

    // Any offset inside a word finds the whole word: 7 is the "o" of "world", which starts at 6
    // and is 5 long.
    EXPECT_EQ(Span(box->GetWordBoundaries(7)), std::make_pair(6, 5));
    EXPECT_FALSE(box->GetWordBoundaries(5)) << "on a space";
    EXPECT_EQ(Span(box->GetParagraphBoundaries(14)), std::make_pair(12, 6));
    EXPECT_EQ(box->GetLineNumber(14, false), 1);
    EXPECT_EQ(box->GetLineStart(1), 12);
    EXPECT_EQ(box->GetLineLength(1), 6);
    EXPECT_THAT([&] { box->GetLineStart(2); }, FailsWith(PDF::ErrorCode::InvalidArgument));
    EXPECT_THAT([&] { box->GetTextBoxes(-1, 2); }, FailsWith(PDF::ErrorCode::InvalidArgument));

    // Points are in page space: the caret and the boxes lie in the rectangle, and lead back to their offsets.
    const auto [top, bottom] = box->GetCaretPosition(12, false);
    EXPECT_TRUE(box->Rect().Contains(top) && box->Rect().Contains(bottom));
    // In page space y grows upwards, so the top of the caret has the greater y.
    EXPECT_GT(top.y, bottom.y);
    // Just right of the caret and halfway up the line, so that the nearest gap between characters
    // is the one before "S".
    const PDF::Point onSecondLine{top.x + 0.5, (top.y + bottom.y) / 2};
    bool atLineEnd = true;
    EXPECT_EQ(box->GetContentOffset(onSecondLine, false, atLineEnd), 12);
    EXPECT_FALSE(atLineEnd);
    // The point is 100 units above the text, but the line is given as 1, so only its x counts.
    EXPECT_EQ(box->ContentOffset({top.x + 0.5, top.y + 100}, 1, atLineEnd), 12) << "held on the line";
    // 270 lies to the right of "Second", so the answer is the end of the text, 18, and the flag
    // tells that the offset belongs to the end of that line.
    EXPECT_EQ(box->GetContentOffset({270, (top.y + bottom.y) / 2}, true, atLineEnd), 18);
    EXPECT_TRUE(atLineEnd);
    // 300 units below the second line. The flag is true from the call before, so the checks also
    // show that it is set back when there is no answer.
    const PDF::Point farBelow{top.x + 0.5, bottom.y - 300};
    EXPECT_EQ(box->GetContentOffset(farBelow, false, atLineEnd), std::nullopt) << "off every line";
    EXPECT_FALSE(atLineEnd);
    EXPECT_EQ(box->GetContentOffset(farBelow, true, atLineEnd), 12) << "the nearest line";
    const auto pieces = box->GetTextBoxes(0, 18);
    // The range covers both lines and gives one box for each.
    ASSERT_EQ(pieces.size(), 2u);
    for (const auto& piece : pieces)
        EXPECT_TRUE(box->Rect().Contains(piece.Point1) && box->Rect().Contains(piece.Point3));

    const auto red = std::make_shared<PDF::RichTextStyle>();
    red->SetColor(PDF::Rgb(255, 0, 0));
    box->SetStyle(6, 5, red);
    // 15 + 5 = 20 is beyond the 18 characters: the range is refused and not cut short.
    EXPECT_THAT([&] { box->SetStyle(15, 5, red); }, FailsWith(PDF::ErrorCode::InvalidArgument));
    const auto large = std::make_shared<PDF::RichTextStyle>();
    large->SetFontSize(20);
    // The default style changes after the red was set. The size of 20 then holds for the whole
    // text while "world" stays red, as the saved copy shows.
    box->UpdateDefaultStuyle(large, false);
    EXPECT_EQ(box->GetDefaultStyle()->FontSize(), 20);

    // Rich text of the range: a paragraph for each that it touches, a span for each run of one style.
    const std::string html = box->ExtractClipboardHtml(6, 8);
    EXPECT_THAT(html, testing::HasSubstr("color: #ff0000;font-size: 20pt;\">world</span></p><p")) << html;
    EXPECT_THAT(html, testing::HasSubstr("color: #000000;font-size: 20pt;\">Se</span></p><!-- EndFragment")) << html;
    const auto saved = SavedAndReopened(document, {box});
    ASSERT_EQ(saved.size(), 1u);
    const auto savedBox = std::dynamic_pointer_cast<PDF::FreeTextAnnotation>(saved[0]);
    ASSERT_TRUE(savedBox);
    EXPECT_EQ(savedBox->Title(), u"Author");
    // The intent keeps only ASCII here: each of the two other characters became one question mark.
    EXPECT_EQ(savedBox->Intent(), "FreeTextCallout??");
    EXPECT_EQ(savedBox->Contents(), u"Hello world\nSecond");
    EXPECT_EQ(savedBox->GetDefaultStyle()->FontSize(), 20);
    // A length of 0 asks for the style at a position: 7 is inside the red word, and 2, used below,
    // is inside "Hello".
    EXPECT_EQ(savedBox->GetStyle(7, 0)->Color(), PDF::Rgb(255, 0, 0));
    EXPECT_NE(savedBox->GetStyle(2, 0)->Color(), PDF::Rgb(255, 0, 0));
    EXPECT_EQ(savedBox->GetStyle(2, 0)->FontSize(), 20);
    // A range answers what all its characters share: one colour for "world", none across "o world".
    EXPECT_EQ(savedBox->GetStyle(6, 5)->Color(), PDF::Rgb(255, 0, 0));
    // The 7 characters from 4 are "o world", partly black and partly red, so no colour is given,
    // while the size they share is.
    const auto mixed = savedBox->GetStyle(4, 7);
    EXPECT_FALSE(mixed->ContainsColor());
    EXPECT_EQ(mixed->FontSize(), 20);
    EXPECT_THAT([&] { savedBox->GetStyle(10, 20); }, FailsWith(PDF::ErrorCode::InvalidArgument));
}

}  // namespace
