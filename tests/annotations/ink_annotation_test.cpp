#include "annotations/free_text_annotation.h"
#include "annotations/ink_annotation.h"
#include "annotations/text_markup_annotation.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/render.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr CPdfPoint kUpright{1, 0};
constexpr double kAltitude = kPi / 2;

CPdfInkAnnotation& AsInk(CPdfAnnotation& annotation)
{
    EXPECT_EQ(annotation.Type(), CPdfAnnotation::TType::Ink);
    return static_cast<CPdfInkAnnotation&>(annotation);
}

void Stroke(CPdfInkAnnotation& ink, const std::vector<CPdfPoint>& points)
{
    ASSERT_OK(ink.MoveTo(points[0], 1, kUpright, kAltitude));
    for (size_t i = 1; i < points.size(); ++i)
        ASSERT_OK(ink.AddPoint(points[i], 1, kUpright, kAltitude));
    ASSERT_OK(ink.EndPath());
}

CPdfPoint OnCircle(CPdfPoint centre, double radius, double angle)
{
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

std::string Formatted(const CPdfObject* object)
{
    CPdfAsciiStringBuffer text;
    EXPECT_TRUE(object);
    if (object)
        REQUIRE_OK(object->Format(text));
    return std::string(text.View());
}

CPdfDictionaryPtr Stored(CPdfDocument& document, CPdfObjectIdentifier id)
{
    CPdfDictionaryPtr dictionary;
    REQUIRE_OK(document.LoadDictionary(id, dictionary));
    return dictionary;
}

CPdfAutoReleasePtr<CPdfAnnotation> OnlyAnnotation(CPdfPage& page)
{
    CPdfPage::TAnnotations annotations;
    REQUIRE_OK(page.GetAnnotations(annotations));
    EXPECT_EQ(annotations.Size(), 1u);
    return annotations.IsEmpty() ? nullptr : annotations[0];
}

bool IsDark(const CPicture& picture, CPdfPoint point, double pageHeight)
{
    return ColorDistance(picture.At(int(point.x), int(pageHeight - point.y)), 0xFF000000) < 100;
}

/// Dark pixels in a column, through a point of a horizontal line.
int ThicknessAt(const CPicture& picture, int x, int y, int pageHeight)
{
    int count = 0;
    for (int row = pageHeight - y - 8; row <= pageHeight - y + 8; ++row)
        count += ColorDistance(picture.At(x, row), 0xFF000000) < 128;
    return count;
}

/// An empty page of 200 by 200 points, not rotated, in a document of its own.
std::pair<CPdfDocumentPtr, CPdfAutoReleasePtr<CPdfPage>> UprightPage()
{
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 200 200]");
    CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    return {std::move(document), std::move(page)};
}

/// A new ink annotation of border width 4 on a page of 200 by 200 points.
struct TNewInk {
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfInkAnnotation> ink;
};

TNewInk NewInk(const std::string& pageEntries)
{
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 200 200] " + pageEntries);
    TNewInk f{OpenEditableDocument(pdf.Build()), nullptr, nullptr};
    f.page = LoadPage(*f.document);
    CPdfAutoReleasePtr<CPdfAnnotation> created;
    REQUIRE_OK(f.page->AddAnnotation(CPdfAnnotation::TType::Ink, {0, 0}, {1, 1}, false, &created));
    f.ink = PdfRetain(&AsInk(*created));
    REQUIRE_OK(f.ink->SetBorder(0, 0, 4));
    return f;
}

constexpr CPdfPoint kCentre{60, 120};
constexpr double kRadius = 30;

// A new ink annotation has no colour: it is drawn in black, by us as by pdftoppm, which reads the saved "InkList".
TEST(InkAnnotation, CapturedStrokesSurviveSavingAtTheirWidth)
{
    const TNewInk f = NewInk("");
    CPdfDocument& document = *f.document;
    CPdfPage* const page = f.page.Ptr();
    CPdfInkAnnotation& ink = *f.ink;

    std::vector<CPdfPoint> circle;
    for (int i = 0; i <= 48; ++i)
        circle.push_back(OnCircle(kCentre, kRadius, i * kPi / 24));
    Stroke(ink, circle);
    Stroke(ink, {{120, 60}, {135, 60}, {150, 60}, {165, 60}, {180, 60}});
    Stroke(ink, {{150, 150}});
    EXPECT_FALSE(ink.IsPathBeingExtended());
    ASSERT_OK(page->Serialize());
    // The rectangle holds the outline and half the width around it.
    const CPdfRect rect = ink.Rect();
    EXPECT_NEAR(rect.left, kCentre.x - kRadius - 2, 0.5);
    EXPECT_NEAR(rect.right, 182, 0.5);
    EXPECT_NEAR(rect.bottom, 58, 0.5);
    EXPECT_NEAR(rect.top, kCentre.y + kRadius + 2, 0.5);
    const std::string saved = SavedBytes(document);

    // Reopened and written again, the control points come back unchanged: they are not smoothed a second time.
    const CPdfDocumentPtr reopened = OpenEditableDocument(saved);
    const CPdfAutoReleasePtr<CPdfPage> reopenedPage = LoadPage(*reopened);
    const CPdfAutoReleasePtr<CPdfAnnotation> loaded = OnlyAnnotation(*reopenedPage);
    ASSERT_OK(loaded->SetContents(u"again"));
    ASSERT_OK(loaded->Serialize());
    const std::string inkList = Formatted(Stored(document, ink.Id())->Find("InkList"));
    EXPECT_EQ(Formatted(Stored(*reopened, loaded->Id())->Find("InkList")), inkList);
    EXPECT_NE(inkList.find("150"), std::string::npos);

    const CPicture ours = Render(saved, {.annotations = true});
    for (const CPicture& picture : {DrawWithPdftoppm(saved), ours}) {
        for (int i = 0; i < 36; ++i)
            EXPECT_TRUE(IsDark(picture, OnCircle(kCentre, kRadius, i * kPi / 18), 200)) << i;
        EXPECT_FALSE(IsDark(picture, kCentre, 200));
        EXPECT_NEAR(ThicknessAt(picture, 140, 60, 200), 4, 1);
    }
    // Without a stored appearance pdftoppm strokes "InkList" with butt caps, which leave a tap unseen.
    EXPECT_TRUE(IsDark(ours, {150, 150}, 200));

    EXPECT_TRUE(loaded->ContainsPoint(OnCircle(kCentre, kRadius, 1), 0, 0));
    EXPECT_TRUE(loaded->ContainsPoint(OnCircle(kCentre, kRadius + 1.5, 2), 0, 0));
    EXPECT_FALSE(loaded->ContainsPoint(kCentre, 0, 0));
    EXPECT_FALSE(loaded->ContainsPoint(OnCircle(kCentre, kRadius + 3, 2), 0, 0));
    EXPECT_TRUE(loaded->ContainsPoint(OnCircle(kCentre, kRadius + 3, 2), 2, 0));
}

std::string InkPage(const std::string& entries)
{
    CPdfBuilder pdf;
    pdf.AddPage("", "",
                "/MediaBox [0 0 100 100] /Annots [<< /Type /Annot /Subtype /Ink /Rect [0 0 100 100] " + entries +
                    " >>]");
    return pdf.Build();
}

/// A ring of sampled points around (50, 50), as another application's pen would store it.
std::string RingInkList()
{
    std::string points;
    for (int i = 0; i <= 48; ++i) {
        const CPdfPoint p = OnCircle({50, 50}, 30, i * kPi / 24);
        points += std::to_string(p.x) + " " + std::to_string(p.y) + " ";
    }
    return "/InkList [[" + points + "]] /BS << /W 8 >>";
}

// The pen and highlighter kinds of stored strokes are areas: filled, they leave no gap along the ring.
TEST(InkAnnotation, PenKindsDrawFilledOutlinesWithoutHoles)
{
    for (const int type : {1, 2, 3}) {
        const std::string file = InkPage(RingInkList() + " /com.ostrelva.pdf.InkType " + std::to_string(type));
        const CPdfDocumentPtr document = OpenDocument(file);
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        EXPECT_EQ(AsInk(*OnlyAnnotation(*page)).InkType(), CPdfInkAnnotation::TInkType(type));
        const CPicture picture = RenderPage(*page, {.scale = 2, .annotations = true});
        for (int i = 0; i < 180; ++i) {
            const CPdfPoint p = OnCircle({50, 50}, 30, i * kPi / 90);
            ASSERT_TRUE(IsDark(picture, {p.x * 2, p.y * 2}, 200)) << type << " " << i;
        }
        EXPECT_FALSE(IsDark(picture, {100, 100}, 200)) << type;
    }
}

// Loading sets the kind only when the file names one, so a reload must not keep the kind of the version before.
TEST(InkAnnotation, ReloadForgetsTheKindOfTheUndoneVersion)
{
    const CPdfDocumentPtr document = OpenEditableDocument(InkPage(RingInkList() + " /com.ostrelva.pdf.InkType 2"));
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    const CPdfAutoReleasePtr<CPdfAnnotation> annotation = OnlyAnnotation(*page);
    ASSERT_OK(annotation->Serialize());  // The direct dictionary becomes an object of its own.
    EXPECT_EQ(AsInk(*annotation).InkType(), CPdfInkAnnotation::TInkType::Highlighter);

    const CPdfDictionaryPtr dictionary = Stored(*document, annotation->Id());
    ASSERT_OK(dictionary->Remove("com.ostrelva.pdf.InkType"));
    ASSERT_OK(document->SetObject(annotation->Id(), *dictionary));
    ASSERT_OK(annotation->Reload(page.Ptr()));
    EXPECT_EQ(AsInk(*annotation).InkType(), CPdfInkAnnotation::TInkType::Stroked);
    EXPECT_FALSE(AsInk(*annotation).IsEmpty());
}

// Another application's stroke without an appearance, as pdftoppm draws it: straight from point to point.
TEST(InkAnnotation, AForeignStrokeIsDrawnThroughItsPointsAndKeptThroughUnrelatedEdits)
{
    CPdfBuilder pdf;
    const int ink = pdf.Add("<< /Type /Annot /Subtype /Ink /Rect [40 40 260 260] /F 4 /C [1 0 0] /BS << /W 3 >> "
                            "/M (D:20200101000000Z) /InkList [[50 50 100 200 150 60 200 250 250 50]] >>");
    pdf.AddPage("", "", "/MediaBox [0 0 300 300] /Annots [" + Ref(ink) + "]");
    const std::string file = pdf.Build();
    const CPdfDocumentPtr document = OpenEditableDocument(file);
    const std::string stored = Formatted(Stored(*document, {uint32_t(ink), 0}).Ptr());

    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    ASSERT_OK(page->Rotate(360));
    CPdfAutoReleasePtr<CPdfAnnotation> note;
    ASSERT_OK(page->AddAnnotation(CPdfAnnotation::TType::Text, {10, 10}, {30, 30}, false, &note));
    ASSERT_OK(page->Serialize());
    const CPdfDocumentPtr saved = OpenDocument(SavedBytes(*document));
    EXPECT_EQ(Formatted(Stored(*saved, {uint32_t(ink), 0}).Ptr()), stored);

    // The turning points: the peaks, the valley between them, and the middle of the last leg.
    const CPdfPoint onStroke[] = {{100, 198}, {150, 62}, {200, 248}, {225, 150}};
    const CPdfPoint offStroke[] = {{200, 55}, {150, 150}, {175, 200}};
    for (const CPicture& picture : {Render(file, {.annotations = true}), DrawWithPdftoppm(file)}) {
        const auto isRed = [&](CPdfPoint p) {
            return ColorDistance(picture.At(int(p.x), int(300 - p.y)), 0xFFFF0000) < 200;
        };
        for (const CPdfPoint& p : onStroke)
            EXPECT_TRUE(isRed(p)) << p.x << " " << p.y;
        for (const CPdfPoint& p : offStroke)
            EXPECT_FALSE(isRed(p)) << p.x << " " << p.y;
    }
}

// Seen on a page turned 90 degrees, an ink "L" shows as a corner at the upper left with arms to the right and down;
// pasted onto an upright page of another document it looks the same, centred on the paste point.
TEST(InkAnnotation, PastedFromARotatedPageLooksAsItWasSeen)
{
    const TNewInk f = NewInk("/Rotate 90");
    CPdfPage* const sourcePage = f.page.Ptr();
    CPdfInkAnnotation& ink = *f.ink;
    Stroke(ink, {{40, 100}, {60, 100}, {80, 100}, {100, 100}});
    Stroke(ink, {{40, 100}, {40, 115}, {40, 130}});
    CPdfByteVector bytes;
    ASSERT_OK(sourcePage->CopyAnnotation(ink, bytes));

    const auto [target, targetPage] = UprightPage();
    CPdfAutoReleasePtr<CPdfAnnotation> pasted;
    ASSERT_OK(targetPage->PasteAnnotation(bytes, {150, 60}, &pasted));
    ASSERT_OK(targetPage->Serialize());
    const CPdfRect rect = pasted->Rect();
    EXPECT_NEAR((rect.left + rect.right) / 2, 150, 0.01);
    EXPECT_NEAR((rect.bottom + rect.top) / 2, 60, 0.01);
    EXPECT_NEAR(rect.Height(), 64, 0.5);
    EXPECT_NEAR(rect.Width(), 34, 0.5);

    const std::string saved = SavedBytes(*target);
    for (const CPicture& picture : {DrawWithPdftoppm(saved), Render(saved, {.annotations = true})}) {
        EXPECT_TRUE(IsDark(picture, {150, 89}, 200));
        EXPECT_TRUE(IsDark(picture, {136, 60}, 200));
        EXPECT_FALSE(IsDark(picture, {150, 33}, 200));
        EXPECT_FALSE(IsDark(picture, {164, 60}, 200));
    }
    EXPECT_TRUE(pasted->ContainsPoint({136, 60}, 0, 0));
    EXPECT_FALSE(pasted->ContainsPoint({150, 60}, 0, 0));

    // Pasted back where it came from, it is a new object.
    CPdfAutoReleasePtr<CPdfAnnotation> again;
    ASSERT_OK(sourcePage->PasteAnnotation(bytes, {100, 100}, &again));
    EXPECT_NE(again->Id(), ink.Id());
}

// An appearance stream is turned by the difference of the rotations, and keeps its data.
TEST(AnnotationClipboard, TurnsAppearanceStreams)
{
    CPdfBuilder pdf;
    const int look = pdf.AddStream("/BBox [0 0 20 10]", "1 0 0 rg 0 0 20 10 re f");
    const int square =
        pdf.Add("<< /Type /Annot /Subtype /Square /Rect [10 10 30 20] /AP << /N " + Ref(look) + " >> >>");
    pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Rotate 90 /Annots [" + Ref(square) + "]");
    const CPdfDocumentPtr source = OpenEditableDocument(pdf.Build());
    const CPdfAutoReleasePtr<CPdfPage> sourcePage = LoadPage(*source);
    CPdfByteVector bytes;
    ASSERT_OK(sourcePage->CopyAnnotation(*OnlyAnnotation(*sourcePage), bytes));

    const auto [target, targetPage] = UprightPage();
    CPdfAutoReleasePtr<CPdfAnnotation> pasted;
    ASSERT_OK(targetPage->PasteAnnotation(bytes, {100, 100}, &pasted));
    CPdfObjectIdentifier stream;
    ASSERT_OK(pasted->GetAppearanceStreamId(CPdfAnnotation::TAppearanceMode::Normal, "", stream));
    CPdfResolver resolver(*target);
    CPdfMatrix matrix;
    ASSERT_OK(Stored(*target, stream)->GetMatrix("Matrix", matrix, resolver));
    const double expected[] = {0, -1, 1, 0, 0, 0};
    const double actual[] = {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << i;
    EXPECT_NEAR(pasted->Rect().Width(), 10, 1e-9);

    ASSERT_OK(targetPage->Serialize());
    const CPicture picture = Render(SavedBytes(*target), {.annotations = true});
    EXPECT_EQ(picture.At(100, 100), 0xFFFF0000u);
}

/// Where the colour is within a small distance, on a page 200 points high drawn at 72 dpi.
bool Shows(const CPicture& picture, CPdfPoint point, uint32_t color)
{
    return ColorDistance(picture.At(int(point.x), int(200 - point.y)), color) < 60;
}

// Both are made on a page turned 90 degrees from tall boxes, which are seen as wide ones; pasted onto an upright page,
// they are wide, centred on the paste point, and the free text's words run from left to right as they were seen.
TEST(AnnotationClipboard, PastesHighlightsAndFreeTextsAsTheyWereSeen)
{
    constexpr uint32_t kBlue = 0xFF0000FF, kSky = 0xFF96DCFF, kWhite = 0xFFFFFFFF;
    const TNewInk f = NewInk("/Rotate 90");
    CPdfAutoReleasePtr<CPdfAnnotation> highlight, freeText;
    ASSERT_OK(f.page->AddAnnotation(CPdfAnnotation::TType::Highlight, {40, 60}, {60, 140}, false, &highlight));
    ASSERT_OK(
        static_cast<CPdfTextMarkupAnnotation&>(*highlight).AddQuadrilateral({40, 60}, {60, 60}, {60, 140}, {40, 140}));
    ASSERT_OK(highlight->SetColor(0, 0, 255));
    ASSERT_OK(f.page->AddAnnotation(CPdfAnnotation::TType::FreeText, {110, 40}, {150, 160}, false, &freeText));
    ASSERT_OK(freeText->SetColor(150, 220, 255));
    ASSERT_OK(static_cast<CPdfFreeTextAnnotation&>(*freeText).Replace(0, 0, u"Pasted words", nullptr));
    ASSERT_OK(f.page->Serialize());
    CPdfByteVector highlightBytes, freeTextBytes;
    ASSERT_OK(f.page->CopyAnnotation(*highlight, highlightBytes));
    ASSERT_OK(f.page->CopyAnnotation(*freeText, freeTextBytes));

    const auto [target, targetPage] = UprightPage();
    CPdfAutoReleasePtr<CPdfAnnotation> pastedHighlight, pastedFreeText;
    ASSERT_OK(targetPage->PasteAnnotation(highlightBytes, {100, 150}, &pastedHighlight));
    ASSERT_OK(targetPage->PasteAnnotation(freeTextBytes, {100, 60}, &pastedFreeText));
    ASSERT_OK(targetPage->Serialize());
    EXPECT_NEAR(pastedHighlight->Rect().Width(), 80, 0.5);
    EXPECT_NEAR(pastedHighlight->Rect().Height(), 20, 0.5);
    EXPECT_NEAR(pastedFreeText->Rect().Width(), 120, 0.5);
    EXPECT_NEAR(pastedFreeText->Rect().Height(), 40, 0.5);
    EXPECT_TRUE(pastedHighlight->ContainsPoint({135, 150}, 0, 0));
    EXPECT_FALSE(pastedHighlight->ContainsPoint({100, 165}, 0, 0));
    EXPECT_TRUE(pastedFreeText->ContainsPoint({155, 45}, 0, 0));
    EXPECT_FALSE(pastedFreeText->ContainsPoint({100, 85}, 0, 0));

    const CPicture picture = DrawWithPdftoppm(SavedBytes(*target));
    for (const CPdfPoint point : {CPdfPoint{65, 150}, CPdfPoint{135, 150}})
        EXPECT_TRUE(Shows(picture, point, kBlue)) << point.x;
    for (const CPdfPoint point : {CPdfPoint{100, 165}, CPdfPoint{100, 135}, CPdfPoint{100, 85}, CPdfPoint{100, 35}})
        EXPECT_TRUE(Shows(picture, point, kWhite)) << point.y;
    for (const CPdfPoint point : {CPdfPoint{45, 45}, CPdfPoint{155, 45}})
        EXPECT_TRUE(Shows(picture, point, kSky)) << point.x;

    // The words: dark pixels in a band along the upper edge of the box, wider than high, starting at its left.
    int left = 200, right = 0, top = 200, bottom = 0;
    for (int y = 200 - 80; y < 200 - 40; ++y)
        for (int x = 40; x < 160; ++x)
            if (ColorDistance(picture.At(x, y), 0xFF000000) < 100)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    EXPECT_LT(left, 60);
    EXPECT_LT(top, 200 - 60);
    EXPECT_GT(right - left, 3 * (bottom - top));
}

TEST(AnnotationClipboard, RefusesBytesOfAnotherKind)
{
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 200 200]");
    const std::string notCarrier = pdf.Build();
    const CPdfDocumentPtr document = OpenEditableDocument(notCarrier);
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    const TPdfBytes bytes(reinterpret_cast<const uint8_t*>(notCarrier.data()), notCarrier.size());
    EXPECT_EQ(page->PasteAnnotation({}, {10, 10}, nullptr), TPdfError::NotPdf);
    EXPECT_EQ(page->PasteAnnotation(bytes, {10, 10}, nullptr), TPdfError::NotFound);
    CPdfPage::TAnnotations annotations;
    REQUIRE_OK(page->GetAnnotations(annotations));
    EXPECT_TRUE(annotations.IsEmpty());
}

}  // namespace
