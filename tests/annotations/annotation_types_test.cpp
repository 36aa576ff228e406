/*
 * Checks the behaviour of the single annotation types: which entries they read, refuse and write,
 * how their geometry follows the rectangle, and how free text is edited and drawn. OneAnnotation
 * builds a one-page document around a dictionary given as text, and most tests edit that
 * annotation, serialize it and search the stored dictionary through Formatted. Where the look
 * matters, saved bytes are drawn with pdftoppm and compared with a second document that should
 * look the same, within a small colour tolerance. Edits reach the dictionary through Serialize, so
 * it comes before the checks of the written text.
 */
#include "annotations/free_text_annotation.h"
#include "annotations/icon_annotations.h"
#include "annotations/line_annotation.h"
#include "annotations/link_annotation.h"
#include "annotations/shape_annotations.h"
#include "annotations/text_markup_annotation.h"
#include "support/check.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using TType = CPdfAnnotation::TType;

// The order of the fields sets the order of release: the annotation first, then its page, and the
// document last.
struct TFixture {
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
};

/// A page whose only annotation is the object of `entries`.
TFixture OneAnnotation(const std::string& entries, const std::string& page = "/MediaBox [0 0 300 200]")
{
    CPdfBuilder pdf;
    // The annotation is added before the page, since its number has to appear in the page's
    // "Annots" and is used again to fetch it.
    const int id = pdf.Add("<< /Type /Annot " + entries + " >>");
    pdf.AddPage("", "", page + " /Annots [" + Ref(id) + "]");
    TFixture f{OpenEditableDocument(pdf.Build()), nullptr, nullptr};
    f.page = LoadPage(*f.document);
    REQUIRE_OK(f.page->GetAnnotation({uint32_t(id), 0}, f.annotation));
    return f;
}

std::string Formatted(CPdfDocument& document, CPdfObjectIdentifier id)
{
    CPdfDictionaryPtr dictionary;
    REQUIRE_OK(document.LoadDictionary(id, dictionary));
    CPdfAsciiStringBuffer text;
    // Tests look for pieces of this text, such as "/Q 2" or "/C [0 0 1]", so they depend on how
    // the formatter spaces entries and arrays.
    REQUIRE_OK(dictionary->Format(text));
    return std::string(text.View());
}

/// What making an annotation of the entries answers.
TPdfError Refusal(const std::string& entries)
{
    CPdfBuilder pdf;
    const int id = pdf.Add("<< /Type /Annot /Rect [0 0 10 10] " + entries + " >>");
    // The page does not list the annotation. The object is handed straight to the factory, whose
    // own error comes back, with no page involved that might skip a malformed entry silently.
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenDocument(pdf.Build());
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    return CPdfAnnotation::CreateAnnotation(*document, {uint32_t(id), 0}, nullptr, annotation);
}

TEST(AnnotationTypes, WriteTheirOwnEntriesAndKeepTheRest)
{
    // The written lists also hold what the file did not: an unknown line ending "Butt" comes back
    // as "None", a file attachment gets the icon "PushPin", a popup an explicit "Open false" and a
    // redaction an empty "QuadPoints".
    const struct {
        TType type;
        std::string entries;
        std::vector<std::string> written;
    } cases[] = {
        {TType::Line,
         "/Subtype /Line /L [10 20 110 20] /LE [/OpenArrow /Butt] /IC [1 0 0]",
         {"/L [10 20 110 20]", "/LE [/OpenArrow /None]", "/IC [1 0 0]"}},
        {TType::Square,
         "/Subtype /Square /RD [5 5 5 5] /T (Ann) /Subj (Sub)",
         {"/RD [5 5 5 5]", "/T (Ann)", "/Subj (Sub)"}},
        {TType::Polygon, "/Subtype /Polygon /Vertices [0 0 10 0 5 8]", {"/Vertices [0 0 10 0 5 8]"}},
        {TType::Highlight,
         "/Subtype /Highlight /QuadPoints [10 22 110 22 10 10 110 10]",
         {"/QuadPoints [10 22 110 22 10 10 110 10]"}},
        {TType::Redact,
         "/Subtype /Redact /IC [1 0 0] /OverlayText (X) /Repeat true /DA (/Helv 0 Tf) /Q 2",
         {"/IC [1 0 0]", "/OverlayText (X)", "/Repeat true", "/DA (/Helv 0 Tf)", "/Q 2", "/QuadPoints []"}},
        {TType::Text,
         "/Subtype /Text /Name /Comment /State (Accepted) /StateModel (Review) /Open true",
         {"/Name /Comment", "/State (Accepted)", "/StateModel (Review)", "/Open true"}},
        {TType::FileAttachment, "/Subtype /FileAttachment", {"/Name /PushPin"}},
        {TType::Sound, "/Subtype /Sound /Sound 1 0 R", {"/Sound 1 0 R"}},
        {TType::Stamp, "/Subtype /Stamp /Name /Approved", {"/Name /Approved"}},
        {TType::Popup, "/Subtype /Popup /Parent 1 0 R", {"/Parent 1 0 R", "/Open false"}},
        {TType::Link,
         "/Subtype /Link /A << /S /URI /URI (http://x.test/) >> /H /O",
         {"/URI (http://x.test/)", "/H /O"}},
        {TType::Caret, "/Subtype /Caret /RD [1 1 1 1] /Sy /P", {"/RD [1 1 1 1]", "/Sy /P"}},
    };
    const std::string foreign = " /Rect [10 10 110 30] /OC 1 0 R /IRT 1 0 R /StructParent 4 /XApp 7";
    for (const auto& c : cases) {
        TFixture f = OneAnnotation(c.entries + foreign);
        ASSERT_EQ(f.annotation->Type(), c.type) << c.entries;
        // Blue is a change for all the cases, as none has a "C". It makes Serialize write the
        // dictionary, and "/C [0 0 1]" below confirms that it did.
        ASSERT_OK(f.annotation->SetColor(0, 0, 255));
        ASSERT_OK(f.annotation->Serialize());
        const std::string written = Formatted(*f.document, f.annotation->Id());
        for (const std::string& entry : c.written)
            EXPECT_NE(written.find(entry), std::string::npos) << entry << " in " << written;
        for (const char* entry : {"/OC 1 0 R", "/IRT 1 0 R", "/StructParent 4", "/XApp 7", "/C [0 0 1]"})
            EXPECT_NE(written.find(entry), std::string::npos) << entry << " in " << written;
        // What was written reads back as the same annotation.
        ASSERT_OK(f.annotation->Reload(f.page));
        ASSERT_OK(f.annotation->Serialize());
        // A type that filled in a default without writing it, or read its own output differently,
        // would count as modified again here and rewrite the object on each save.
        EXPECT_FALSE(f.annotation->IsModified()) << c.entries;
    }
}

TEST(AnnotationTypes, RefuseMalformedEntriesOfTheirOwn)
{
    // Three outcomes are told apart. A required entry that is absent or has too few numbers gives
    // NotFound: "Vertices [1 2 3]" holds one point and a half, too little for a line. A value of
    // the wrong kind gives InvalidArgument. Some leftovers are tolerated: seven numbers make no
    // quadrilateral and are accepted, while eight entries with a name among them are refused. In
    // the same way an "IC" of three entries is checked as a colour, and one of two is passed over.
    const struct {
        const char* entries;
        TPdfError error;
    } cases[] = {
        {"/Subtype /Line", TPdfError::NotFound},
        {"/Subtype /Line /L [0 0 10]", TPdfError::InvalidArgument},
        {"/Subtype /Polygon", TPdfError::NotFound},
        {"/Subtype /PolyLine /Vertices [1 2 3]", TPdfError::NotFound},
        {"/Subtype /Square /IC [1 (x) 0]", TPdfError::InvalidArgument},
        {"/Subtype /Highlight /QuadPoints [1 2 3 4 5 6 7 /x]", TPdfError::InvalidArgument},
        {"/Subtype /Redact /IC [1 (x) 0]", TPdfError::InvalidArgument},
        {"/Subtype /Sound /Sound 5", TPdfError::InvalidArgument},
        {"/Subtype /Text /State (Accepted)", TPdfError::NotFound},
        {"/Subtype /Ink", TPdfError::NotFound},
        {"/Subtype /Ink /InkList 5", TPdfError::InvalidArgument},
        {"/Subtype /Ink /InkList [[10 10 20]]", TPdfError::NotFound},
        {"/Subtype /Ink /InkList [[10 (a)]]", TPdfError::InvalidArgument},
        {"/Subtype /Ink /InkList [[10 10] 4]", TPdfError::InvalidArgument},
        {"/Subtype /Ink /InkList [[10 10]] /com.ostrelva.pdf.InkType 2.5", TPdfError::InvalidArgument},
        {"/Subtype /Ink /InkList [[10 10]] /com.ostrelva.pdf.InkType (1)", TPdfError::InvalidArgument},
        {"/Subtype /Ink /InkList [[10 10]] /com.ostrelva.pdf.InkVersion [3]", TPdfError::InvalidArgument},
        {"/Subtype /Ink /InkList [[10 10 20 20]] /com.ostrelva.pdf.InkType 1 /com.ostrelva.pdf.InkData [[1 1 0 1]]",
         TPdfError::NotFound},
        {"/Subtype /Highlight /QuadPoints [1 2 3 4 5 6 7]", TPdfError::None},
        {"/Subtype /Redact /IC [1 (x)]", TPdfError::None},
        {"/Subtype /Text /State /Accepted", TPdfError::None},
        {"/Subtype /Ink /InkList [[] [10 10]] /com.ostrelva.pdf.InkType 2.0", TPdfError::None},
    };
    // The factory runs on a document of its own for each row, so a refused object cannot influence
    // the next.
    for (const auto& [entries, error] : cases)
        EXPECT_EQ(Refusal(entries), error) << entries;
}

TEST(AnnotationTypes, ResetReturnsToTheValuesOfANewObject)
{
    // Both start with a value that differs from the default, so a reload that leaves the member
    // alone is noticed.
    TFixture link = OneAnnotation("/Subtype /Link /Rect [0 0 10 10] /H /P");
    TFixture sound = OneAnnotation("/Subtype /Sound /Rect [0 0 10 10] /Name /Mic");
    for (TFixture* f : {&link, &sound}) {
        // Another version of the object, without the entry, as undo brings it back.
        CPdfDictionaryPtr bare;
        REQUIRE_OK(f->document->LoadDictionary(f->annotation->Id(), bare));
        // Each of the two objects has one of these entries, so the other removal finds nothing and
        // its result is ignored.
        PdfIgnore(bare->Remove("H"));
        PdfIgnore(bare->Remove("Name"));
        // The object is replaced under the same id behind the annotation's back. Its members still
        // hold the old values until the reload.
        ASSERT_OK(f->document->SetObject(f->annotation->Id(), *bare));
        ASSERT_OK(f->annotation->Reload(f->page));
    }
    // The reload finds no entry to read, so it has to reset the member first, or "P" would remain.
    // Invert and Speaker are the defaults that PDF gives for the absent "H" and "Name".
    EXPECT_EQ(static_cast<CPdfLinkAnnotation&>(*link.annotation).HighlightMode(),
              CPdfLinkAnnotation::THighlightMode::Invert);
    CPdfAsciiStringBuffer icon;
    ASSERT_OK(static_cast<CPdfSoundAnnotation&>(*sound.annotation).GetIcon(icon));
    EXPECT_EQ(icon.View(), "Speaker");
}

TEST(LineAnnotation, FitsItsRectangleToThePointsAndTheWidth)
{
    // The margin around the points is three line widths: a width of 1 gives 100 - 3 = 97 and 200 +
    // 3 = 203, a width of 2 gives 94 and 206. At a width of 0 a margin of 0.1 remains, so a flat
    // line keeps a rectangle with some height.
    const struct {
        double width;
        CPdfRect rect;
    } cases[] = {{1, {97, 97, 203, 103}}, {0, {100, 99.9, 200, 100.1}}, {2, {94, 94, 206, 106}}};
    for (const auto& [width, rect] : cases) {
        TFixture f = OneAnnotation("/Subtype /Line /Rect [0 0 1 1] /L [100 100 200 100]");
        // The stored rectangle [0 0 1 1] does not even contain the line, so the expected numbers
        // can come only from the points and the width.
        ASSERT_OK(f.annotation->SetBorder(0, 0, width));
        const CPdfRect r = f.annotation->Rect();
        EXPECT_NEAR(r.left, rect.left, 1e-9) << width;
        EXPECT_NEAR(r.bottom, rect.bottom, 1e-6) << width;
        EXPECT_NEAR(r.right, rect.right, 1e-9) << width;
        EXPECT_NEAR(r.top, rect.top, 1e-6) << width;
    }
}

TEST(LineAnnotation, RefusesEndingsOutsideTheKnownShapes)
{
    TFixture f = OneAnnotation("/Subtype /Line /Rect [0 0 1 1] /L [0 0 10 10] /LE [/Circle /None]");
    auto& line = static_cast<CPdfLineAnnotation&>(*f.annotation);
    // Casts can carry any number into the enumeration, above the known shapes as well as below
    // zero, so both sides are tried, one on each end of the line.
    EXPECT_EQ(line.SetLineEnding1(CPdfAnnotation::TLineEnding(6)), TPdfError::InvalidArgument);
    EXPECT_EQ(line.SetLineEnding2(CPdfAnnotation::TLineEnding(-1)), TPdfError::InvalidArgument);
    ASSERT_OK(line.SetLineEnding1(CPdfAnnotation::TLineEnding::Circle));
    // Setting the ending that the line already has is no change. The check also covers the two
    // refused calls, which must not have marked the annotation either.
    EXPECT_FALSE(line.IsModified());
    ASSERT_OK(line.SetLineEnding2(CPdfAnnotation::TLineEnding::ClosedArrow));
    EXPECT_TRUE(line.IsModified());
}

TEST(QuadrilateralAnnotations, AreHitInsideTheirQuadrilateralsOnly)
{
    // An edge belongs to the area on one side only: the upper edge is hit and the lower is not,
    // and the left edge of the link is not either. Two areas that share an edge therefore never
    // both claim a point on it. Without quadrilaterals a link answers for its whole rectangle,
    // whereas a redaction is hit nowhere.
    const struct {
        std::string entries;
        CPdfPoint point;
        bool hit;
    } cases[] = {
        {"/Subtype /Highlight /QuadPoints [10 22 110 22 10 10 110 10]", {50, 22}, true},
        {"/Subtype /Highlight /QuadPoints [10 22 110 22 10 10 110 10]", {50, 10}, false},
        {"/Subtype /Highlight /QuadPoints [10 22 110 22 10 10 110 10]", {50, 16}, true},
        {"/Subtype /Highlight /QuadPoints [10 22 110 22 10 10 110 10]", {115, 16}, false},
        {"/Subtype /Redact", {50, 16}, false},
        {"/Subtype /Link /QuadPoints [0 0 10 0 10 5 0 5]", {5, 2}, true},
        {"/Subtype /Link /QuadPoints [0 0 10 0 10 5 0 5]", {5, 5}, true},
        {"/Subtype /Link /QuadPoints [0 0 10 0 10 5 0 5]", {5, 0}, false},
        {"/Subtype /Link /QuadPoints [0 0 10 0 10 5 0 5]", {0, 2}, false},
        {"/Subtype /Link /QuadPoints [0 0 10 0 10 5 0 5]", {50, 16}, false},
        {"/Subtype /Link", {50, 16}, true},
    };
    for (const auto& [entries, point, hit] : cases) {
        // The rectangle is larger than the quadrilaterals, so (115, 16) lies inside the one and
        // outside the other and shows which of them decides.
        TFixture f = OneAnnotation(entries + " /Rect [0 0 120 30]");
        EXPECT_EQ(f.annotation->ContainsPoint(point, 0, 0), hit) << entries << " " << point.x << " " << point.y;
    }
}

TEST(QuadrilateralAnnotations, StoreAddedCornersInTheirFileOrder)
{
    TFixture f = OneAnnotation("/Subtype /Highlight /Rect [0 0 300 200]");
    auto& highlight = static_cast<CPdfTextMarkupAnnotation&>(*f.annotation);
    // The corners are given around the area: lower left, lower right, upper right, upper left. In
    // the file they follow the lines of text, upper left, upper right, lower left, lower right, so
    // (10, 22) and (110, 22) are written first.
    ASSERT_OK(highlight.AddQuadrilateral({10, 10}, {110, 10}, {110, 22}, {10, 22}));
    // The first quadrilateral replaces the rectangle of 300 by 200 from the file; the second
    // widens it to hold both: left min(10, 0) = 0, bottom min(10, 30) = 10, right max(110, 20) =
    // 110, top max(22, 40) = 40.
    EXPECT_EQ(highlight.Rect(), (CPdfRect{10, 10, 110, 22}));
    ASSERT_OK(highlight.AddQuadrilateral({0, 30}, {20, 30}, {20, 40}, {0, 40}));
    EXPECT_EQ(highlight.Rect(), (CPdfRect{0, 10, 110, 40}));
    ASSERT_OK(highlight.Serialize());
    const std::string written = Formatted(*f.document, highlight.Id());
    EXPECT_NE(written.find("/QuadPoints [10 22 110 22 10 10 110 10 0 40 20 40 0 30 20 30]"), std::string::npos)
        << written;
}

/// A pasted annotation is hit where it lands, and its quadrilaterals still frame its rectangle.
TEST(QuadrilateralAnnotations, FollowTheirRectangleWhenPasted)
{
    // Links take their corners in the order around the area, text markup in the order of text lines.
    const struct {
        const char* subtype;
        const char* corners;
    } cases[] = {
        {"/Highlight", "[10 22 110 22 10 10 110 10]"},
        {"/Redact", "[10 22 110 22 10 10 110 10]"},
        {"/Link", "[10 10 110 10 110 22 10 22]"},
    };
    for (const auto& [subtype, corners] : cases) {
        TFixture f = OneAnnotation(std::string("/Subtype ") + subtype + " /Rect [10 10 110 22] /QuadPoints " + corners,
                                   "/MediaBox [0 0 300 200] /Rotate 90");
        // The page is shown turned by 90 degrees. To look upright there the annotation is turned
        // in page space, so its 100 by 12 box becomes 12 wide and 100 high around (200, 100). The
        // scale of 1 leaves the sizes alone.
        ASSERT_OK(f.annotation->PlaceForPaste(*f.page, {200, 100}, 1, 0));
        const CPdfRect r = f.annotation->Rect();
        EXPECT_NEAR(r.Width(), 12, 1e-6) << subtype;
        EXPECT_NEAR(r.Height(), 100, 1e-6) << subtype;
        EXPECT_TRUE(f.annotation->ContainsPoint({200, 100}, 0, 90)) << subtype;
        // The middle of the old place must no longer be hit, which it would be if the rectangle
        // had moved and the corners had stayed.
        EXPECT_FALSE(f.annotation->ContainsPoint({50, 16}, 0, 90)) << subtype;
        ASSERT_OK(f.annotation->Serialize());
        CPdfDictionaryPtr written;
        REQUIRE_OK(f.document->LoadDictionary(f.annotation->Id(), written));
        CPdfVector<double> points;
        CPdfResolver resolver(*f.document);
        ASSERT_OK(written->GetAllNumbers("QuadPoints", points, resolver));
        ASSERT_EQ(points.Size(), 8u);
        // The box grows from the first corner to take in the rest, so it can be compared with the
        // rectangle whatever order the subtype stores its corners in.
        CPdfRect box{points[0], points[1], points[0], points[1]};
        for (size_t i = 0; i < 8; i += 2)
            box.Include({points[i], points[i + 1]});
        // The turn is taken in single precision.
        EXPECT_NEAR(box.left, r.left, 1e-4) << subtype;
        EXPECT_NEAR(box.bottom, r.bottom, 1e-4) << subtype;
        EXPECT_NEAR(box.right, r.right, 1e-4) << subtype;
        EXPECT_NEAR(box.top, r.top, 1e-4) << subtype;
    }
}

TEST(PolyLineAnnotation, CarriesItsVerticesWithItsRectangle)
{
    // Vertices keep their relative place. In the first case the rectangle doubles from 10 to 20
    // units and moves to (100, 100), so (5, 0) goes to 100 + 5 * 2 = 110 and 100 + 0 * 2 = 100. In
    // the second the old width is 0 and gives no factor to divide out, so x just moves by 95, from
    // 5 to 100.
    const struct {
        const char* rect;
        CPdfRect moved;
        CPdfPoint vertex;  ///< Where (5, 0) goes.
    } cases[] = {
        {"[0 0 10 10]", {100, 100, 120, 120}, {110, 100}},
        {"[5 0 5 10]", {100, 100, 100, 120}, {100, 100}},  // No width: only moved along x.
    };
    for (const auto& [rect, moved, vertex] : cases) {
        TFixture f = OneAnnotation(std::string("/Subtype /Polygon /Vertices [5 0 0 10] /Rect ") + rect);
        ASSERT_OK(f.annotation->SetRect(moved));
        CPdfVector<CPdfPoint> vertices;
        ASSERT_OK(static_cast<CPdfBasePolyLineAnnotation&>(*f.annotation).GetVertices(vertices));
        EXPECT_EQ(vertices[0], vertex) << rect;
    }
}

TEST(AnnotationFactory, MakesTheTypesThatItHasClassesFor)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    // Polygon and Caret load from a file, as the tests above show, but the factory does not make
    // new ones and says so. Count is a value of the enumeration and not a type, hence a different
    // error.
    const struct {
        TType type;
        TPdfError error;
        uint32_t flags;
    } cases[] = {
        {TType::Text, TPdfError::None, 20},
        {TType::Sound, TPdfError::None, 16},
        {TType::Highlight, TPdfError::None, 4},
        {TType::Link, TPdfError::None, 0},
        {TType::Line, TPdfError::None, 4},
        {TType::Polygon, TPdfError::NotImplemented, 0},
        {TType::Caret, TPdfError::NotImplemented, 0},
        {TType::Count, TPdfError::InvalidArgument, 0},
    };
    for (const auto& [type, error, flags] : cases) {
        CPdfAutoReleasePtr<CPdfAnnotation> annotation;
        ASSERT_EQ(CPdfAnnotation::CreateNew(type, *document, *page, {10, 10}, {50, 30}, nullptr, annotation), error);
        // A refused request leaves the pointer null, so flags are compared only for annotations
        // that were made.
        if (annotation) {
            EXPECT_EQ(annotation->Flags(), flags) << int(type);
        }
    }
}

/// A free text in the box (10, 10, 210, 60) of a page of its own.
TFixture OneFreeText(const std::string& entries)
{
    return OneAnnotation("/Subtype /FreeText /Rect [10 10 210 60] " + entries);
}

// The cast is not checked at run time. It holds because the fixtures passed in are built with the
// subtype FreeText.
CPdfFreeTextAnnotation& FreeText(const TFixture& f)
{
    return static_cast<CPdfFreeTextAnnotation&>(*f.annotation);
}

std::u16string ContentsOf(const CPdfAnnotation& annotation)
{
    CPdfStringBuffer contents;
    REQUIRE_OK(annotation.GetContents(contents));
    // The characters are copied into a string, as the buffer that the view looks into ends with
    // this function.
    return std::u16string(contents.View());
}

TEST(FreeTextAnnotation, TurnsItsTextByQuarterTurns)
{
    // The stored angle is rounded to the nearest quarter turn, halves upwards: 44 gives 0 and 45
    // gives 90. Negative angles are brought round, so -90 reads as 270, but a full turn that comes
    // from rounding stays 360, as with 350.
    const struct {
        int stored, loaded;
    } cases[] = {{44, 0}, {45, 90}, {-90, 270}, {350, 360}, {180, 180}};
    // The temporary fixture lives until the end of the full expression, so the reference that
    // FreeText returns is still valid when the rotation is read.
    for (const auto& [stored, loaded] : cases)
        EXPECT_EQ(FreeText(OneFreeText("/Rotate " + std::to_string(stored))).TextRotation(), loaded) << stored;
}

TEST(FreeTextAnnotation, WritesItsTextLookAndAppearanceFromTheLayout)
{
    const TFixture f = OneFreeText("/Contents (Old) /DA (0 0 1 rg /Helv 12 Tf) /Q 2 /IT /FreeTextCallout "
                                   "/CL [10 20 30 40] /LE /OpenArrow /RD [1 2 3 4] /XApp 7");
    uint64_t end = 0;
    // "Old" is replaced by eight characters from offset 0 on, so the end that comes back is 0 + 8
    // = 8, the place where a caret would go on typing.
    ASSERT_OK(FreeText(f).Replace(0, 3, u"New text", &end));
    EXPECT_EQ(end, 8u);
    EXPECT_EQ(ContentsOf(*f.annotation), u"New text");
    // Plain contents cannot be set over a free text, whose text also lives in the layout and the
    // rich contents. Replace is the way in, because it changes them together.
    EXPECT_EQ(f.annotation->SetContents(u"Other"), TPdfError::Unsupported);
    ASSERT_OK(f.annotation->Serialize());

    const std::string written = Formatted(*f.document, f.annotation->Id());
    for (const char* entry : {"/Contents (New text)", "/Q 2", "/IT /FreeTextCallout", "/CL [10 20 30 40]",
                              "/LE /OpenArrow", "/RD [1 2 3 4]", "/XApp 7", "/DA (0 0 1 rg /Helv 12 Tf)", "/AP <<"})
        EXPECT_NE(written.find(entry), std::string::npos) << entry << " in " << written;
    // The closing tag right behind the words tells the rich contents apart from "/Contents", which
    // holds the same words without markup.
    EXPECT_NE(written.find("New text</"), std::string::npos) << "rich contents in " << written;
    EXPECT_TRUE(f.annotation->HasValidAppearanceStream());
    // The right alignment from the file must not be joined or replaced by a default one when the
    // layout writes its own entries.
    EXPECT_EQ(written.find("/Q 0"), std::string::npos);
}

// A free text has no automatic size: a font operator that cannot be read, a size of 0 and none at all all give
// Helvetica at 10 points, which the text is drawn in and the entries say.
TEST(FreeTextAnnotation, TypesInTenPointHelveticaWhereItsAppearanceStringGivesNoSize)
{
    // Typing into empty contents makes the layout pick the font itself, with no styled text beside
    // it to copy from.
    const auto typed = [](const std::string& appearance) {
        TFixture f = OneFreeText("/Contents () /DA (" + appearance + ")");
        REQUIRE_OK(FreeText(f).Replace(0, 0, u"Word", nullptr));
        REQUIRE_OK(f.annotation->Serialize());
        return f;
    };
    // Each draws as the appearance string beside it, whose 10 points are stated or the default.
    const struct {
        std::string appearance, sameAs;
    } cases[] = {
        {"//Helvetica 12 Tf 0 g", "0 g"},
        {"/Helv 0 Tf 0 g", "/Helv 10 Tf 0 g"},
        {"/Helv -3 Tf 0 g", "/Helv 10 Tf 0 g"},
        {"0 g", "0 g /Helvetica 10 Tf"},
    };
    for (const auto& [appearance, sameAs] : cases) {
        SCOPED_TRACE(appearance);
        const TFixture reference = typed(sameAs);
        // The reference states its 10 points or leaves out nothing but what the default supplies,
        // and goes through the same typing and saving. Any difference between the pictures
        // therefore comes from how the appearance string was read.
        const CPicture expected = DrawWithPdftoppm(SavedBytes(*reference.document));
        const TFixture f = typed(appearance);
        const std::string written = Formatted(*f.document, f.annotation->Id());
        // The written string is brought to one form: the grey "0 g" becomes "0 0 0 rg", and the
        // size in use is stated, so a size of 0 or -3 from the file does not return.
        EXPECT_NE(written.find("/DA (0 0 0 rg /Helv 10 Tf)"), std::string::npos) << written;
        EXPECT_NE(written.find("font-size: 10pt"), std::string::npos) << written;
        EXPECT_EQ(written.find("font-family:\"\""), std::string::npos) << written;
        const CPicture drawn = DrawWithPdftoppm(SavedBytes(*f.document));
        // Two empty pictures would also match each other, so the test first makes sure that enough
        // pixels are coloured for the word to be there.
        EXPECT_LT(drawn.Count(CPicture::kWhite), int(drawn.Pixels().size()) - 100);  // More than the border.
        EXPECT_LE(MaxDifference(drawn, expected), 8);
    }
}

// What the rich contents cannot hold goes into the contents neither, so that the two keep the same text.
TEST(FreeTextAnnotation, RefusesTypedTextThatItsRichContentsCannotHold)
{
    using namespace std::literals;
    const TFixture f = OneFreeText("/Contents (Note) /DA (/Helv 12 Tf 0 g)");
    // The first two hold one half of a surrogate pair, which is no character, and the third a null
    // character, which XML does not allow. The "sv" literals carry their length, so the text after
    // the null still counts.
    for (const std::u16string_view refused : {u"X\xD83D"sv, u"\xDE00"sv, u"X\0Y"sv})
        EXPECT_EQ(FreeText(f).Replace(0, 0, refused, nullptr), TPdfError::InvalidArgument);
    // A complete surrogate pair is one character and goes in. The contents checked next hold it
    // and "Note" and nothing of the three refused insertions.
    ASSERT_OK(FreeText(f).Replace(0, 0, u"\U0001F600 ", nullptr));
    ASSERT_OK(f.annotation->Serialize());
    EXPECT_EQ(ContentsOf(*f.annotation), u"\U0001F600 Note");
    const std::string written = Formatted(*f.document, f.annotation->Id());
    EXPECT_NE(written.find("&#x1f600; Note</"), std::string::npos) << written;
}

// Alignment and line height go on the paragraph element, over the whole paragraph or part of it, so that the rich
// contents say what the appearance shows: drawn again from what was written, the box looks the same.
TEST(FreeTextAnnotation, SetsParagraphPropertiesOnTheParagraph)
{
    const auto box = [](std::string_view paragraph) {
        return OneFreeText("/Contents (Left Mid Right) /DA (/Helv 12 Tf 0 g) /RC (<body "
                           "xmlns=\"http://www.w3.org/1999/xhtml\"><p" +
                           std::string(paragraph) +
                           "><span>Left </span><span style=\"font-weight:bold\">Mid</span><span> Right</span></p>"
                           "</body>)");
    };
    // The contents have 14 characters, so the first range is the whole paragraph. The second,
    // offset 6 and length 2, is the "id" of "Mid" and starts and ends inside a span.
    const struct {
        uint64_t offset, length;
    } ranges[] = {{0, 14}, {6, 2}};
    for (const auto& [offset, length] : ranges) {
        SCOPED_TRACE(offset);
        // The paragraph starts out aligned to the right, so the new alignment has to replace a
        // value and not just add one.
        const TFixture f = box(R"( style="text-align:right")");
        CPdfRichTextStyle style;
        ASSERT_OK(style.SetTextAlign(CPdfRichTextStyle::TAlign::Center));
        style.SetLineHeight(2, CPdfRichTextStyle::Unit::None);
        ASSERT_OK(FreeText(f).Format(offset, length, style));
        ASSERT_OK(f.annotation->Serialize());

        const std::string written = Formatted(*f.document, f.annotation->Id());
        const size_t paragraph = written.find("<p style=\"");
        ASSERT_NE(paragraph, std::string::npos) << written;
        // Cutting out the opening tag allows two checks: the properties are in it, and behind it,
        // on the spans, they are not. The ASSERT above is needed because substr throws when the
        // position is npos.
        const std::string element = written.substr(paragraph, written.find('>', paragraph) - paragraph);
        EXPECT_NE(element.find("text-align:center"), std::string::npos) << written;
        EXPECT_NE(element.find("line-height: 2"), std::string::npos) << written;
        EXPECT_EQ(written.find("text-align", paragraph + element.size()), std::string::npos) << written;
        EXPECT_EQ(written.find("line-height", paragraph + element.size()), std::string::npos) << written;
        // The bold span stays in one piece even when the range covers just two of its letters.
        // Splitting it would show that the paragraph's style had been applied to characters.
        EXPECT_NE(written.find(R"(<span style="font-weight:bold">Mid</span>)"), std::string::npos) << written;

        const TFixture reference = box(R"( style="text-align:center;line-height:2")");
        // An empty style over an empty range changes neither text nor look. The reference then
        // runs through the same writing and drawing as the formatted box, which makes the two
        // pictures comparable.
        ASSERT_OK(FreeText(reference).Format(0, 0, CPdfRichTextStyle()));
        ASSERT_OK(reference.annotation->Serialize());
        EXPECT_LE(
            MaxDifference(DrawWithPdftoppm(SavedBytes(*f.document)), DrawWithPdftoppm(SavedBytes(*reference.document))),
            8);
    }

    // A typed line break starts a paragraph, which can then be aligned alone.
    const TFixture typed = OneFreeText("/Contents () /DA (/Helv 12 Tf 0 g)");
    ASSERT_OK(FreeText(typed).Replace(0, 0, u"One\rTwo", nullptr));
    CPdfRichTextStyle centered;
    ASSERT_OK(centered.SetTextAlign(CPdfRichTextStyle::TAlign::Center));
    // In "One\rTwo" the break has offset 3 and "Two" starts at 4, so offset 5 with length 1 is the
    // "w". One letter is enough to align its paragraph, and "One" stays as it was.
    ASSERT_OK(FreeText(typed).Format(5, 1, centered));
    ASSERT_OK(typed.annotation->Serialize());
    const std::string written = Formatted(*typed.document, typed.annotation->Id());
    EXPECT_NE(written.find(R"(<p style="text-align:center;">Two</p>)"), std::string::npos) << written;
    // A break written as an element inside one paragraph would leave nothing to align separately.
    EXPECT_EQ(written.find("<br"), std::string::npos) << written;
    const TFixture reference = OneFreeText("/Contents (One\nTwo) /DA (/Helv 12 Tf 0 g) /RC (<body "
                                           "xmlns=\"http://www.w3.org/1999/xhtml\"><p>One</p><p "
                                           "style=\"text-align:center\">Two</p></body>)");
    ASSERT_OK(FreeText(reference).Format(0, 0, CPdfRichTextStyle()));
    ASSERT_OK(reference.annotation->Serialize());
    EXPECT_LE(
        MaxDifference(DrawWithPdftoppm(SavedBytes(*typed.document)), DrawWithPdftoppm(SavedBytes(*reference.document))),
        8);
}

TEST(FreeTextAnnotation, ReadsItsRichTextFromAStreamAsFromAString)
{
    const std::string xhtml = R"(<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml">)"
                              R"(<p>Rich <span style="font-weight:bold">text</span></p></body>)";
    // The first three hold the same markup as a string, a plain stream and a deflated stream, and
    // must be read alike. The last claims to be deflated and is not.
    const struct {
        std::string source, text;
        bool isKeptAsReference;
    } cases[] = {
        {"(" + xhtml + ")", "Rich text", false},
        {CPdfBuilder::Stream("", xhtml), "Rich text", false},
        {CPdfBuilder::Stream("/Filter /FlateDecode", Deflated(xhtml)), "Rich text", false},
        // What cannot be read draws the plain contents, and is written back as it stands.
        {CPdfBuilder::Stream("/Filter /FlateDecode", "not deflated"), "Plain", true},
    };
    for (const auto& [source, text, isKeptAsReference] : cases) {
        CPdfBuilder pdf;
        const int rich = pdf.Add(source);
        const int id = pdf.Add("<< /Type /Annot /Subtype /FreeText /Rect [10 10 210 60] /Contents (Plain) /RC " +
                               Ref(rich) + " >>");
        pdf.AddPage("", "", "/MediaBox [0 0 300 200] /Annots [" + Ref(id) + "]");
        TFixture f{OpenEditableDocument(pdf.Build()), nullptr, nullptr};
        f.page = LoadPage(*f.document);
        ASSERT_OK(f.page->GetAnnotation({uint32_t(id), 0}, f.annotation));

        // Changing the title forces a write while the rich text stays unedited, which separates
        // carrying the entry over from writing an edit.
        ASSERT_OK(FreeText(f).SetTitle(u"Author"));
        ASSERT_OK(f.annotation->Serialize());
        std::string written = Formatted(*f.document, f.annotation->Id());
        // Rich text that could be read is written as a string in the annotation. The unreadable
        // one keeps its reference, so its data is not thrown away by an edit elsewhere.
        if (isKeptAsReference)
            EXPECT_NE(written.find("/RC " + Ref(rich)), std::string::npos) << written;
        else
            EXPECT_NE(written.find("/RC (<?xml"), std::string::npos) << source << ": " << written;

        f.annotation->OnGotFocus();
        CPdfStringBuffer shown;
        ASSERT_OK(FreeText(f).Extract(0, FreeText(f).ContentLength(), shown));
        EXPECT_EQ(shown.View(), Utf16(text)) << source;
        CPdfRichTextStyle style;
        // The last character tells which text the layout uses: in "Rich text" it is part of the
        // bold span, weight 700, while in "Plain" it has no weight set and counts as 400.
        ASSERT_OK(FreeText(f).GetStyle(text.size() - 1, style));
        EXPECT_EQ(style.GetFontWeight().value_or(400), isKeptAsReference ? 400 : 700) << source;

        // An edit writes the rich text as a string.
        ASSERT_OK(FreeText(f).Replace(0, 0, u"New ", nullptr));
        ASSERT_OK(f.annotation->Serialize());
        written = Formatted(*f.document, f.annotation->Id());
        EXPECT_NE(written.find("/RC ("), std::string::npos) << written;
        EXPECT_NE(written.find(">New "), std::string::npos) << written;
    }
}

TEST(FreeTextAnnotation, ScalesItsRichTextWithItsDefaultStyleWhenPasted)
{
    const TFixture f = OneFreeText("/Contents (Small big) /DS (font-size:12pt) /RC (<?xml version=\"1.0\"?><body "
                                   "xmlns=\"http://www.w3.org/1999/xhtml\" style=\"font-size:10pt\"><p>Small <span "
                                   "style=\"font-size:8pt;letter-spacing:1pt;font-weight:bold\">big</span> <span "
                                   "style=\"color:#ff0000\">red</span></p></body>)");
    // The scale of 2 applies to the default style and to the lengths in the markup alike: 12 to
    // 24, 10 to 20, 8 to 16 and the spacing from 1 to 2. Missing one of the places would leave
    // text of mixed sizes.
    ASSERT_OK(f.annotation->PlaceForPaste(*f.page, {150, 100}, 2, 0));
    ASSERT_OK(f.annotation->Serialize());
    const std::string written = Formatted(*f.document, f.annotation->Id());
    // Lengths double; what is not a length, and an element without one, stay as they were.
    for (const char* scaled : {"font-size: 24pt", "font-size: 20pt", "font-size: 16pt", "letter-spacing: 2pt",
                               "font-weight:bold", "color:#ff0000", ">red</span>"})
        EXPECT_NE(written.find(scaled), std::string::npos) << scaled << " in " << written;
    for (const char* original : {"12pt", "10pt", "8pt", "1pt"})
        EXPECT_EQ(written.find(original), std::string::npos) << original << " in " << written;

    // Rich contents that are a number cannot be scaled, and the paste reports it instead of
    // placing a box with text of the old size.
    EXPECT_EQ(OneFreeText("/RC 5").annotation->PlaceForPaste(*f.page, {150, 100}, 2, 0), TPdfError::InvalidArgument);
}

TEST(FreeTextAnnotation, ReloadForgetsTheLayoutOfUndoneEdits)
{
    const TFixture f = OneFreeText("/Contents (Kept)");
    // Focus comes first, so the layout exists when the edit is made and is still in use after the
    // reload. "Kept" has 4 characters and "Dropped" 7, so the length at the end tells which text
    // that layout holds.
    f.annotation->OnGotFocus();
    ASSERT_OK(FreeText(f).Replace(0, 4, u"Dropped", nullptr));
    ASSERT_OK(f.annotation->Reload(f.page));
    EXPECT_EQ(ContentsOf(*f.annotation), u"Kept");
    // The focused annotation edits the reloaded text.
    EXPECT_EQ(FreeText(f).ContentLength(), 4u);
}

/// The dark pixels of one picture that have none of the other within `band` pixels, outside the area to ignore.
int DarkPixelsApart(const CPicture& a, const CPicture& b, int band, const CPdfRect& ignored)
{
    const auto dark = [](const CPicture& picture, int x, int y) {
        // The threshold leaves out the pale pixels that smoothing puts along edges, which differ
        // between two drawings of the same line.
        return ColorDistance(picture.At(x, y), CPicture::kWhite) > 100;
    };
    int apart = 0;
    // Each picture is checked against the other. One direction finds marks that were lost, the
    // other marks that were added.
    for (const auto& [one, other] : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (int y = 0; y < one->Height(); ++y)
            for (int x = 0; x < one->Width(); ++x) {
                if (!dark(*one, x, y) || ignored.Contains({double(x), double(y)}))
                    continue;
                bool near = false;
                for (int dy = -band; dy <= band && !near; ++dy)
                    for (int dx = -band; dx <= band && !near; ++dx) {
                        // The bounds are tested before the pixel is read, and && stops at the
                        // first that fails, so neighbours beyond the border are never looked up.
                        // With a band of 3 up to 7 * 7 = 49 neighbours are tried, fewer once one
                        // is dark.
                        const int nx = x + dx, ny = y + dy;
                        near =
                            nx >= 0 && ny >= 0 && nx < other->Width() && ny < other->Height() && dark(*other, nx, ny);
                    }
                apart += near ? 0 : 1;
            }
    return apart;
}

TEST(FreeTextAnnotation, KeepsItsCalloutAndInsetWhenTypedInto)
{
    // The box stands inside the insets of RD, and the callout runs in the margin from the point shown (30, 40), where
    // an open arrow ends it, through (70, 100) to the box. The stored appearance draws them as another program would.
    const std::string stored = "1 0 0 RG 1 w 90.5 10.5 159 139 re S\n"
                               "10 20 m 50 80 l 90 80 l S\n"
                               "15.82 23.33 m 10 20 l 10.83 26.66 l S\n"
                               "BT /Helv 12 Tf 1 0 0 rg 93 137 Td (Note) Tj ET\n";
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The form's box is as large as the rectangle, 260 by 160, so its coordinates are page
    // coordinates less 20: the callout's (30, 40), (70, 100) and (110, 100) appear in the stream
    // as (10, 20), (50, 80) and (90, 80).
    const int look = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 260 160] /Resources << /Font << /Helv " +
                                       Ref(font) + " >> >>",
                                   stored);
    const int id = pdf.Add("<< /Type /Annot /Subtype /FreeText /Rect [20 20 280 180] /Contents (Note) "
                           "/DA (1 0 0 rg /Helv 12 Tf) /BS << /W 1 >> /IT /FreeTextCallout "
                           "/CL [30 40 70 100 110 100] /LE /OpenArrow /RD [90 10 10 10] /AP << /N " +
                           Ref(look) + " >> >>");
    pdf.AddPage("", "", "/MediaBox [0 0 300 200] /Annots [" + Ref(id) + "]");
    // The default appearance string names the font "Helv", which is looked up in the form's
    // resources, so the catalog has to define it.
    pdf.AddCatalogEntries("/AcroForm << /Fields [] /DR << /Font << /Helv " + Ref(font) + " >> >> >>");
    const std::string original = pdf.Build();
    TFixture f{OpenEditableDocument(original), nullptr, nullptr};
    f.page = LoadPage(*f.document);
    REQUIRE_OK(f.page->GetAnnotation({uint32_t(id), 0}, f.annotation));

    f.annotation->OnGotFocus();
    // Offset 4 is the end of "Note" and nothing is removed, so the text becomes "Note typed".
    ASSERT_OK(FreeText(f).Replace(4, 0, u" typed", nullptr));
    const CPdfPoint origin = FreeText(f).TextOrigin();
    // "RD" insets the rectangle by 90 on the left and 10 on the other sides: 20 + 90 = 110 is the
    // left edge of the text's box and 180 - 10 = 170 its top. Text starting outside would mean
    // that the insets were ignored.
    EXPECT_GE(origin.x, 110);
    EXPECT_LE(origin.y, 170);
    ASSERT_OK(f.annotation->Serialize());

    // At two pixels a point, rows downwards: the inside of the box, where the text differs, is left out.
    constexpr int kScale = 2;
    // In pixels this is 224 to 536 across and 64 to 336 down, for instance (200 - 170 + 2) * 2 =
    // 64. The 2 points taken off each side keep the box's border out of the ignored area, so the
    // border is still compared.
    const CPdfRect text{(110 + 2) * kScale, (200 - 170 + 2) * kScale, (270 - 2) * kScale, (200 - 30 - 2) * kScale};
    const CPicture before = DrawWithPdftoppm(original, 72 * kScale);
    const CPicture after = DrawWithPdftoppm(SavedBytes(*f.document), 72 * kScale);
    // A tolerance of 3 pixels is 1.5 points here. The callout, its arrow and the border must all
    // lie where the stored appearance drew them.
    EXPECT_EQ(DarkPixelsApart(before, after, 3, text), 0);
    // The comparison before would also pass if nothing had been redrawn, so the ignored area must
    // differ.
    EXPECT_NE(before.Cropped(int(text.left), int(text.bottom), int(text.Width()), int(text.Height())),
              after.Cropped(int(text.left), int(text.bottom), int(text.Width()), int(text.Height())))
        << "the typed text is drawn";
}

/// The numbers of an entry of the annotation as last written.
std::vector<double> WrittenNumbers(CPdfDocument& document, CPdfObjectIdentifier id, std::string_view key)
{
    CPdfDictionaryPtr written;
    REQUIRE_OK(document.LoadDictionary(id, written));
    CPdfVector<double> numbers;
    CPdfResolver resolver(document);
    REQUIRE_OK(written->GetAllNumbers(key, numbers, resolver));
    // The numbers are copied out, so the result can be kept while the object is written again and
    // compared with a later reading.
    return {numbers.begin(), numbers.end()};
}

/// Moving an annotation carries every point that it holds beside its rectangle, and it is drawn anew where it went:
/// the page shows the same picture, shifted, and nothing where it was.
TEST(AnnotationGeometry, AMoveCarriesThePointsBesideTheRectangleAndRedrawsThem)
{
    // The shift across is wide enough that the moved picture does not overlap the old place, which
    // is what lets the last check ask for a blank area there.
    constexpr double dx = 170, dy = 120, kPageHeight = 300;
    const struct {
        const char* entries;
        const char* key;
    } cases[] = {
        {"/Subtype /FreeText /Rect [80 60 180 110] /Contents (Note) /DA (0 0 0 rg /Helv 12 Tf) /C [1 1 0.8] "
         "/IT /FreeTextCallout /CL [20 20 50 85 80 85] /LE /OpenArrow",
         "CL"},
        {"/Subtype /Line /Rect [0 0 120 60] /L [10 10 110 50] /C [1 0 0] /BS << /W 2 >>", "L"},
        {"/Subtype /Polygon /Rect [0 0 100 100] /Vertices [10 10 90 10 50 90] /C [0 0 1] /IC [0 1 0]", "Vertices"},
        {"/Subtype /PolyLine /Rect [0 0 100 100] /Vertices [10 10 90 10 50 90] /C [0 0 1]", "Vertices"},
        {"/Subtype /Highlight /Rect [10 10 110 22] /QuadPoints [10 22 110 22 10 10 110 10] /C [1 0.5 0]", "QuadPoints"},
        {"/Subtype /Link /Rect [10 10 110 22] /QuadPoints [10 10 110 10 110 22 10 22]", "QuadPoints"},
    };
    for (const auto& [entries, key] : cases) {
        const std::string page = "/MediaBox [0 0 400 300]";
        // One goes there and back, so that both are drawn anew the same way.
        TFixture stayed = OneAnnotation(entries, page);
        TFixture moved = OneAnnotation(entries, page);
        const CPdfRect r = moved.annotation->Rect();
        const std::vector<double> before = WrittenNumbers(*moved.document, moved.annotation->Id(), key);
        ASSERT_OK(stayed.annotation->SetRect({r.left + 1, r.bottom, r.right + 1, r.top}));
        ASSERT_OK(stayed.annotation->SetRect(r));
        ASSERT_OK(moved.annotation->SetRect({r.left + dx, r.bottom + dy, r.right + dx, r.top + dy}));
        ASSERT_OK(stayed.annotation->Serialize());
        ASSERT_OK(moved.annotation->Serialize());

        const std::vector<double> after = WrittenNumbers(*moved.document, moved.annotation->Id(), key);
        ASSERT_EQ(after.size(), before.size()) << entries;
        // Coordinates alternate, so even indexes are x and take dx, and odd ones are y and take
        // dy.
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(after[i], before[i] + (i % 2 == 0 ? dx : dy), 1e-6) << entries << " #" << i;
        // Exact equality is possible since adding and taking away 1 loses nothing in a double at
        // these sizes.
        EXPECT_EQ(WrittenNumbers(*stayed.document, stayed.annotation->Id(), key), before) << entries;

        // A callout can reach far outside the rectangle: in the first case it starts at (20, 20)
        // while the rectangle starts at (80, 60). The area to compare is therefore widened to (20,
        // 20, 180, 110).
        CPdfRect area = r;
        for (size_t i = 0; i + 1 < before.size(); i += 2)
            area.Include({before[i], before[i + 1]});
        // Rows run downwards; a margin takes in the line endings and the strokes' width, within the page.
        const int x = std::max(0, int(area.left) - 4), y = std::max(0, int(kPageHeight - area.top) - 4);
        const int w = int(area.right) + 4 - x, h = std::min(int(kPageHeight), int(kPageHeight - area.bottom) + 4) - y;
        const CPicture there = DrawWithPdftoppm(SavedBytes(*stayed.document));
        const CPicture here = DrawWithPdftoppm(SavedBytes(*moved.document));
        const CPicture old = there.Cropped(x, y, w, h);
        // The area must contain something, or the two comparisons that follow would hold for blank
        // pages.
        EXPECT_LT(old.Count(CPicture::kWhite), w * h) << entries << ": drawn";
        EXPECT_LE(MaxDifference(here.Cropped(x + int(dx), y - int(dy), w, h), old), 8) << entries;
        EXPECT_EQ(here.Cropped(x, y, w, h).Count(CPicture::kWhite), w * h) << entries << ": left behind";
    }
}

/// A corner that is not finite would carry the points into numbers that no file can hold.
TEST(AnnotationGeometry, RefusesARectangleThatIsNotFinite)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // The bad number is on the right, the left and the bottom in turn, and comes as both
    // infinities and as a NaN, which slips through ordinary comparisons because they are all false
    // for it.
    for (const CPdfRect& rect : {CPdfRect{0, 0, inf, 10}, CPdfRect{nan, 0, 10, 10}, CPdfRect{0, -inf, 10, 10}}) {
        TFixture f = OneAnnotation("/Subtype /Polygon /Vertices [5 0 0 10] /Rect [0 0 10 10]");
        EXPECT_EQ(f.annotation->SetRect(rect), TPdfError::InvalidArgument);
        // The refusal has to come before anything is changed: rectangle, modified mark and
        // vertices are all as loaded.
        EXPECT_EQ(f.annotation->Rect(), (CPdfRect{0, 0, 10, 10}));
        EXPECT_FALSE(f.annotation->IsModified());
        CPdfVector<CPdfPoint> vertices;
        ASSERT_OK(static_cast<CPdfBasePolyLineAnnotation&>(*f.annotation).GetVertices(vertices));
        EXPECT_EQ(vertices[0], (CPdfPoint{5, 0}));
    }
}

/// A box that grows keeps the point shown where it is; the knee and the end stay where they were against the text's
/// frame, so the line still meets the box. A move by offsets that round keeps the whole callout with it.
TEST(FreeTextAnnotation, KeepsItsCalloutAttachedWhenResized)
{
    const struct {
        const char* entries;
        CPdfRect rect;
        std::vector<CPdfPoint> callout;
    } cases[] = {
        {"/Rect [100 50 200 100] /CL [20 20 60 75 100 75]", {100, 50, 250, 150}, {{20, 20}, {60, 100}, {100, 100}}},
        {"/Rect [100 50 200 100] /CL [20 20 100 75]", {90, 50, 200, 100}, {{20, 20}, {90, 75}}},
        // The frame stands inside the insets (left, bottom, right, top); growing downwards moves the end with it.
        {"/Rect [20 20 280 180] /RD [90 10 10 10] /CL [30 40 70 100 110 100]",
         {20, 0, 280, 180},
         {{30, 40}, {70, 90}, {110, 90}}},
        {"/Rect [0.1 0.1 0.3 0.3] /CL [0 0 0.2 0.2]", {0.1 + 0.7, 0.1, 0.3 + 0.7, 0.3}, {{0.7, 0}, {0.9, 0.2}}},
    };
    for (const auto& [entries, rect, callout] : cases) {
        TFixture f = OneAnnotation(std::string("/Subtype /FreeText /IT /FreeTextCallout ") + entries);
        ASSERT_OK(f.annotation->SetRect(rect));
        CPdfVector<CPdfPoint> points;
        ASSERT_OK(FreeText(f).GetCallout(points));
        ASSERT_EQ(points.Size(), callout.size()) << entries;
        // The sizes were asserted equal first, so the index is valid for both lists.
        for (size_t i = 0; i < callout.size(); ++i) {
            EXPECT_NEAR(points[i].x, callout[i].x, 1e-9) << entries << " #" << i;
            EXPECT_NEAR(points[i].y, callout[i].y, 1e-9) << entries << " #" << i;
        }
    }
}

TEST(FreeTextAnnotation, RestylesItsTextAndAnswersGeometryInPageSpace)
{
    const TFixture f = OneFreeText("/Contents (Styled) /DA (0 0 0 rg /Helv 12 Tf)");
    CPdfRichTextStyle big;
    ASSERT_OK(big.SetFontSize(20, CPdfRichTextStyle::Unit::Pt));
    ASSERT_OK(FreeText(f).Format(0, 3, big));
    // "Styled" has 6 characters and 3 + 4 = 7 reaches past the end. The range is refused and not
    // cut short, and offset 4 below still has its 12 points.
    EXPECT_EQ(FreeText(f).Format(3, 4, big), TPdfError::InvalidArgument);
    CPdfRichTextStyle blue;
    blue.SetColor(0x0000FF);
    // The new default colour reaches the text already there, while the size set on the first three
    // letters survives it.
    ASSERT_OK(FreeText(f).UpdateDefaultStyle(blue, true));
    // Offsets 1 and 4 lie on either side of the style change at 3, so they should share the colour
    // and differ in size, 20 against 12.
    for (const uint64_t offset : {1u, 4u}) {
        CPdfRichTextStyle style;
        ASSERT_OK(FreeText(f).GetStyle(offset, style));
        EXPECT_EQ(style.GetColor(), 0x0000FFu) << offset;
        ASSERT_TRUE(style.GetFontSize()) << offset;
        EXPECT_EQ(style.GetFontSize()->value, offset < 3 ? 20 : 12) << offset;
    }
    CPdfPoint top, bottom;
    ASSERT_OK(FreeText(f).GetCaretPosition(0, false, top, bottom));
    EXPECT_TRUE(CPdfRect(10, 10, 210, 60).Contains(top) && CPdfRect(10, 10, 210, 60).Contains(bottom))
        << top.x << " " << top.y << " " << bottom.x << " " << bottom.y;
    // The start values are wrong on purpose, so the checks below pass only if the call fills in
    // both results.
    uint64_t offset = 99;
    bool atLineEnd = true;
    // The point lies just right of the caret at offset 0 and halfway up its height, so mapping it
    // back must give 0. The two calls thus agree on page space.
    ASSERT_OK(FreeText(f).GetContentOffset({top.x + 0.1, (top.y + bottom.y) / 2}, offset, atLineEnd));
    EXPECT_FALSE(atLineEnd);
    EXPECT_EQ(offset, 0u);
}

TEST(FreeTextAnnotation, FitsItsBoxToTheText)
{
    // A box taller than its one line keeps its height unless asked; one near the bottom moves up to fit.
    const struct {
        const char* rect;
        bool force;
        double top, height;
    } cases[] = {{"[10 10 210 60]", false, 60, 50}, {"[10 10 210 60]", true, 60, -1}, {"[10 0 210 2]", true, -1, -1}};
    for (const auto& c : cases) {
        TFixture f =
            OneAnnotation(std::string("/Subtype /FreeText /Contents (One line) /DA (/Helv 12 Tf) /Rect ") + c.rect);
        ASSERT_OK(FreeText(f).AlignInPage(*f.page, false, c.force));
        const CPdfRect r = f.annotation->Rect();
        EXPECT_EQ(r.left, 10) << c.rect;
        EXPECT_EQ(r.right, 210) << c.rect;
        if (c.top >= 0)
            EXPECT_EQ(r.top, c.top) << c.rect;
        else
            EXPECT_EQ(r.bottom, 0) << c.rect << ": onto the crop box's bottom";
        if (c.height >= 0) {
            EXPECT_EQ(r.Height(), c.height) << c.rect;
        } else {
            // One line at 12 points with its spacing and border fits between these bounds, which
            // are loose because the exact height depends on the font.
            EXPECT_GT(r.Height(), 12) << c.rect;
            EXPECT_LT(r.Height(), 40) << c.rect;
        }
    }
    // Along the lines the box grows to the widest one, and no further than the crop box.
    TFixture wide = OneAnnotation("/Subtype /FreeText /Contents (A line that is far wider than its box) "
                                  "/DA (/Helv 12 Tf) /Rect [10 10 40 60]");
    // The flag for growing along the lines is set here and the forced fit is not. The text needs
    // more than the 30 units of the box, and the right edge may go no further than the page's
    // width of 300.
    ASSERT_OK(FreeText(wide).AlignInPage(*wide.page, true, false));
    EXPECT_GT(wide.annotation->Rect().right, 150);
    EXPECT_LE(wide.annotation->Rect().right, 300);
}

}  // namespace
