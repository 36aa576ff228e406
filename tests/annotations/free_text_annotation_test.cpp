/*
 * Checks free text annotations against real PDF bytes: a helper builds a one-page document around
 * raw dictionary entries, opens it for editing and fetches the annotation by its object number.
 * The tests edit through the annotation, then read the outcome from its getters or from the
 * dictionary stored in the document, which is inspected after Serialize.
 */
#include "annotations/free_text_annotation.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

namespace {

struct TFreeText {
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;

    CPdfFreeTextAnnotation& Text() const { return static_cast<CPdfFreeTextAnnotation&>(*annotation); }

    std::string Written() const
    {
        // Loading by object id shows what the document stores, not what the annotation holds in
        // memory.
        CPdfDictionaryPtr dictionary;
        REQUIRE_OK(document->LoadDictionary(annotation->Id(), dictionary));
        CPdfAsciiStringBuffer text;
        REQUIRE_OK(dictionary->Format(text));
        return std::string(text.View());
    }
};

TFreeText OneFreeText(const std::string& entries)
{
    CPdfBuilder pdf;
    const int id = pdf.Add("<< /Type /Annot /Subtype /FreeText /Rect [10 10 210 60] " + entries + " >>");
    pdf.AddPage("", "", "/MediaBox [0 0 300 200] /Annots [" + Ref(id) + "]");
    // The page is loaded from the document, so the document must exist first; as the first member
    // it is also destroyed last.
    TFreeText f{OpenEditableDocument(pdf.Build()), nullptr, nullptr};
    f.page = LoadPage(*f.document);
    REQUIRE_OK(f.page->GetAnnotation({uint32_t(id), 0}, f.annotation));
    return f;
}

std::u16string ContentsOf(const CPdfAnnotation& annotation)
{
    CPdfStringBuffer contents;
    REQUIRE_OK(annotation.GetContents(contents));
    return std::u16string(contents.View());
}

TEST(FreeTextAnnotation, TurnsItsTextByQuarterTurns)
{
    // Angles round to the nearest quarter turn: 350 / 90 is about 3.9, giving 4 turns, and that
    // stays 360 instead of wrapping to 0. A negative angle is brought into range, so -90 loads as
    // 270.
    const struct {
        int stored, loaded;
    } cases[] = {{44, 0}, {45, 90}, {-90, 270}, {350, 360}, {180, 180}};
    for (const auto& [stored, loaded] : cases)
        EXPECT_EQ(OneFreeText("/Rotate " + std::to_string(stored)).Text().TextRotation(), loaded) << stored;
}

TEST(FreeTextAnnotation, WritesItsTextLookAndAppearanceFromTheLayout)
{
    const TFreeText f = OneFreeText("/Contents (Old) /DA (0 0 1 rg /Helv 12 Tf) /Q 2 /IT /FreeTextCallout "
                                    "/CL [10 20 30 40] /LE /OpenArrow /RD [1 2 3 4] /XApp 7");
    uint64_t end = 0;
    ASSERT_OK(f.Text().Replace(0, 3, u"New text", &end));
    EXPECT_EQ(end, 8u);
    EXPECT_EQ(ContentsOf(*f.annotation), u"New text");
    EXPECT_EQ(f.annotation->SetContents(u"Other"), TPdfError::Unsupported);
    ASSERT_OK(f.annotation->Serialize());

    const std::string written = f.Written();
    for (const char* entry : {"/Contents (New text)", "/Q 2", "/IT /FreeTextCallout", "/CL [10 20 30 40]",
                              "/LE /OpenArrow", "/RD [1 2 3 4]", "/XApp 7", "/DA (0 0 1 rg /Helv 12 Tf)", "/AP <<"})
        EXPECT_NE(written.find(entry), std::string::npos) << entry << " in " << written;
    // The closing tag sets this match apart from /Contents, where a parenthesis follows the text.
    EXPECT_NE(written.find("New text</"), std::string::npos) << "rich contents in " << written;
    EXPECT_TRUE(f.annotation->HasValidAppearanceStream());
    EXPECT_EQ(written.find("/Q 0"), std::string::npos);
}

TEST(FreeTextAnnotation, ReloadForgetsTheLayoutOfUndoneEdits)
{
    const TFreeText f = OneFreeText("/Contents (Kept)");
    f.annotation->OnGotFocus();
    // No Serialize follows, so the document still holds the old text for Reload to fetch.
    ASSERT_OK(f.Text().Replace(0, 4, u"Dropped", nullptr));
    ASSERT_OK(f.annotation->Reload(f.page));
    EXPECT_EQ(ContentsOf(*f.annotation), u"Kept");
    // The focused annotation edits the reloaded text.
    EXPECT_EQ(f.Text().ContentLength(), 4u);
}

}  // namespace
