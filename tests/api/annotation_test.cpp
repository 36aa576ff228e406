#include "api/application.h"

namespace {

struct PageAnnotations : CApplication {};

TEST_F(PageAnnotations, AreReadInTheirOrder)
{
    CPdfBuilder pdf;
    const int note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [30 40 10 20] /Contents (Hi) /C [0 0 1] /F 4 >>");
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
    EXPECT_EQ(annotations[1]->Color(), PDF::Rgb(128, 128, 128));

    const auto opened = PDF::Annotation::Create(document, PDF::ObjectId(note, 0));
    EXPECT_EQ(opened->Contents(), u"Hi");
    EXPECT_THROW(PDF::Annotation::Create(document, document->GetPageId(0)), PDF::Error);
}

}  // namespace
