// What a user types into a free text box or a text field: kept as it was when a call fails, shown as the value that
// is saved, drawn in faces that have its characters and its style, and edited at offsets that count UTF-16 units.

#include "api/application.h"
#include "richtext/style.h"

#include <regex>

namespace {

using PDF::ErrorCode;
using testing::HasSubstr;
using testing::Not;

struct TypedText : CApplication {
    /// A page with a free text box, if asked, and a text field for each entry: its name, then the entries of its
    /// widget's dictionary.
    void OpenForm(const std::vector<std::pair<std::string, std::string>>& fields = {})
    {
        CPdfBuilder pdf;
        const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        std::string list;
        double top = 140;
        for (const auto& [name, entries] : fields) {
            list += Ref(pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [20 " +
                                std::to_string(top - 20) + " 380 " + std::to_string(top) + "] /DA (/Helv 12 Tf 0 g) " +
                                entries + " >>")) +
                    " ";
            top -= 25;
        }
        pdf.AddPage("", "", "/MediaBox [0 0 400 300] /Annots [" + list + "]");
        pdf.AddCatalogEntries("/AcroForm << /Fields [" + list + "] /DR << /Font << /Helv " + Ref(font) + " >> >> >>");
        document = Open(files.Write("form.pdf", pdf.Build()));
        page = PageAt(document, 0);
    }

    std::shared_ptr<PDF::FreeTextAnnotation> NewBox()
    {
        return std::dynamic_pointer_cast<PDF::FreeTextAnnotation>(
            page->AddAnnotation(PDF::AnnotationType::FreeText, {20, 150}, {380, 280}));
    }

    std::shared_ptr<PDF::WidgetAnnotation> Widget(std::u16string_view name) const
    {
        for (const auto& annotation : page->Annotations())
            if (const auto widget = std::dynamic_pointer_cast<PDF::WidgetAnnotation>(annotation))
                if (widget->FullName() == name)
                    return widget;
        ADD_FAILURE() << "no widget " << PDF::ToUtf8(name);
        return nullptr;
    }

    std::optional<std::u16string> Value(const std::u16string& name) const
    {
        return std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(name))->Value();
    }

    /// Saved as a user leaves the document: the focus taken from what was edited.
    std::string Saved()
    {
        document->ClearFocus();
        const std::string saved = files.Path() + "/saved" + std::to_string(++saves) + ".pdf";
        document->SaveCopy(saved);
        EXPECT_EQ(QpdfComplaints(saved), "");
        return saved;
    }

    std::shared_ptr<PDF::Document> document;
    std::shared_ptr<PDF::Page> page;
    int saves = 0;
};

/// For each text-showing operator in the normal appearance of each annotation of the first page: the annotation's
/// field name or subtype, the base font, whether the font embeds its program, and whether a code of 0 (the missing
/// glyph, for the fonts that new text takes) is among those it shows.
constexpr std::string_view kShownFonts = R"(
import sys, pypdf
from pypdf.generic import ContentStream
reader = pypdf.PdfReader(sys.argv[1])
for annot in reader.pages[0]["/Annots"]:
    annot = annot.get_object()
    ap = annot["/AP"]["/N"].get_object()
    fonts = ap["/Resources"]["/Font"]
    current = None
    for operands, operator in ContentStream(ap, reader).operations:
        if operator == b"Tf":
            current = fonts[operands[0]].get_object()
        elif operator in (b"Tj", b"TJ") and current is not None:
            strings = operands[0] if operator == b"TJ" else [operands[0]]
            codes = b"".join(s if isinstance(s, bytes) else s.get_original_bytes() for s in strings
                             if not isinstance(s, (int, float)))
            wide = "/DescendantFonts" in current
            descendant = current["/DescendantFonts"][0].get_object() if wide else current
            descriptor = descendant.get("/FontDescriptor")
            embedded = descriptor is not None and any(k in descriptor.get_object() for k in ("/FontFile2", "/FontFile3"))
            glyphs = [int.from_bytes(codes[i:i + 2], "big") for i in range(0, len(codes), 2)] if wide else list(codes)
            print(annot.get("/T", annot["/Subtype"]), current["/BaseFont"], "embedded" if embedded else "named",
                  "notdef" if 0 in glyphs else "glyphs")
)";

TEST_F(TypedText, IsDrawnInFacesOfItsStyleAndOfItsScript)
{
    OpenForm({{"line", ""}, {"comb", "/Ff 16777216 /MaxLen 6"}});
    const auto box = NewBox();
    box->Replace(0, 0, u"Bold Italic Mono Times \u6f22\u5b57");
    const auto style = [](std::u16string family, int weight, PDF::FontStyle slant) {
        auto made = std::make_shared<PDF::RichTextStyle>();
        made->SetFontFamily(family);
        made->SetFontWeight(weight);
        made->SetFontStyle(slant);
        return made;
    };
    box->SetStyle(0, 4, style(u"Helvetica", 700, PDF::FontStyle::Normal));
    box->SetStyle(5, 6, style(u"Helvetica", 400, PDF::FontStyle::Italic));
    box->SetStyle(12, 4, style(u"Courier", 400, PDF::FontStyle::Normal));
    box->SetStyle(17, 5, style(u"Times", 700, PDF::FontStyle::Normal));
    box->Focus();
    for (const std::u16string name : {u"line", u"comb"}) {
        const auto widget = Widget(name);
        widget->Focus();
        widget->Replace(0, 0, u"\u6f22\u5b57");
    }

    const std::string shown = CommandOutput({"/usr/bin/python3", "-c", std::string(kShownFonts), Saved()});
    // Each a subset, with a tag before its name.
    for (const char* run :
         {"FreeText /[A-Z]{6}\\+NimbusSans-Bold embedded glyphs",
          "FreeText /[A-Z]{6}\\+NimbusSans-Italic embedded glyphs",
          "FreeText /[A-Z]{6}\\+NimbusMonoPS-Regular embedded glyphs",
          "FreeText /[A-Z]{6}\\+NimbusRoman-Bold embedded glyphs",
          "FreeText /[A-Z]{6}\\+NotoSansCJKjp-Regular embedded",
          "line /[A-Z]{6}\\+NotoSansCJKjp-Regular embedded glyphs", "comb /[A-Z]{6}\\+NotoSansCJKjp-Regular embedded"})
        EXPECT_THAT(shown, testing::ContainsRegex(run)) << shown;
    EXPECT_THAT(shown, Not(HasSubstr("notdef"))) << shown;
    EXPECT_EQ(Value(u"line"), u"\u6f22\u5b57");
}

TEST_F(TypedText, ARefusedStyleChangesNothing)
{
    OpenForm({{"line", ""}});
    const auto box = NewBox();
    box->Replace(0, 0, u"Hello world");
    const double size = box->GetStyle(0, 5)->FontSize();

    const auto refused = std::make_shared<PDF::RichTextStyle>();
    for (const double points : {double(INFINITY), double(NAN), 1e308, -1.0})
        EXPECT_THAT([&] { refused->SetFontSize(points); }, FailsWith(ErrorCode::InvalidArgument)) << points;
    EXPECT_FALSE(refused->ContainsFontSize());
    box->SetStyle(0, 5, refused);

    // A document's rich text may hold what no setter takes; the style that fails with it leaves the text as it was.
    const auto huge = std::make_shared<PDF::RichTextStyle>();
    huge->SetColor(PDF::Rgb(255, 0, 0));
    ASSERT_EQ(huge->PdfRichTextStyle().Parse("font-size: 1" + std::string(308, '0') + "pt"), TPdfError::None);
    EXPECT_THAT([&] { box->SetStyle(0, 5, huge); }, FailsWith(ErrorCode::InvalidArgument));
    EXPECT_THAT([&] { box->UpdateDefaultStuyle(huge, true); }, FailsWith(ErrorCode::InvalidArgument));
    EXPECT_EQ(box->ContentLength(), 11);
    EXPECT_EQ(box->Extract(0, 11), u"Hello world");
    EXPECT_EQ(box->GetStyle(0, 5)->FontSize(), size);
    EXPECT_NE(box->GetStyle(0, 5)->Color(), PDF::Rgb(255, 0, 0));

    // A field's default style alike: refused before the field keeps it.
    const auto widget = Widget(u"line");
    widget->Focus();
    widget->Replace(0, 0, u"kept");
    EXPECT_THAT([&] { widget->SetDefaultStyle(huge); }, FailsWith(ErrorCode::InvalidArgument));
    EXPECT_EQ(widget->Extract(0, widget->ContentLength()), u"kept");

    box->Focus();
    const std::string saved = Saved();
    const auto document = Open(saved);
    const auto reopened = std::dynamic_pointer_cast<PDF::FreeTextAnnotation>(PageAt(document, 0)->Annotations().back());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->Contents(), u"Hello world");
    EXPECT_EQ(reopened->GetStyle(0, 5)->FontSize(), size);
    // Neither the rich text nor the appearance holds the size.
    const std::string written = CommandOutput({"qpdf", "--qdf", "--object-streams=disable", saved, "-"});
    EXPECT_FALSE(std::regex_search(written, std::regex("font-size: ?1000|[0-9]{12} Tf|e\\+308")));
}

TEST_F(TypedText, AOneLineFieldTakesEachPastedBreakAsASpace)
{
    OpenForm({{"line", ""}, {"comb", "/Ff 16777216 /MaxLen 20"}, {"multi", "/Ff 4096"}});
    const struct {
        std::u16string name;
        std::u16string value;
    } cases[] = {
        {u"line", u"one two three four"},
        {u"comb", u"one two three four"},
        {u"multi", u"one\ntwo\nthree\nfour"},
    };
    for (const auto& [name, value] : cases) {
        const auto widget = Widget(name);
        widget->Focus();
        EXPECT_EQ(widget->Replace(0, 0, u"one\ntwo\r\nthree\rfour"), int(value.size())) << PDF::ToUtf8(name);
        EXPECT_EQ(widget->Extract(0, widget->ContentLength()), value) << PDF::ToUtf8(name);
        const bool isOneLine = name != u"multi";
        EXPECT_EQ(widget->GetLineNumber(widget->ContentLength(), false), isOneLine ? 0 : 3) << PDF::ToUtf8(name);
    }
    const std::string saved = Saved();
    EXPECT_EQ(Value(u"line"), u"one two three four");
    EXPECT_EQ(Value(u"comb"), u"one two three four");
    // What is shown is the value: pdftotext reads the whole of it on the field's one line.
    EXPECT_THAT(CommandOutput({"pdftotext", "-layout", saved, "-"}), HasSubstr("one two three four"));
}

TEST_F(TypedText, TypingStopsAtMaxLen)
{
    OpenForm({{"limited", "/MaxLen 10"}, {"comb", "/Ff 16777216 /MaxLen 4"}});
    const auto widget = Widget(u"limited");
    widget->Focus();
    EXPECT_TRUE(widget->CanReplace(0, 0, u"0123456789"));
    EXPECT_FALSE(widget->CanReplace(0, 0, u"0123456789abcdef"));
    EXPECT_EQ(widget->Replace(0, 0, u"0123456789abcdef"), 10) << "what fits is kept";
    EXPECT_EQ(widget->Extract(0, 10), u"0123456789");
    EXPECT_FALSE(widget->CanReplace(10, 0, u"x"));
    EXPECT_TRUE(widget->CanReplace(2, 3, u"XYZ"));
    EXPECT_EQ(widget->Replace(2, 3, u"XY"), 4);
    EXPECT_EQ(widget->ContentLength(), 9);
    // The last unit left takes no half of a character outside the BMP, and a break counts one unit.
    EXPECT_EQ(widget->Replace(9, 0, u"\U0001F600"), 9);
    EXPECT_EQ(widget->Replace(9, 0, u"\r\n"), 10);

    const auto comb = Widget(u"comb");
    comb->Focus();
    EXPECT_EQ(comb->Replace(0, 0, u"abcdef"), 4);
    EXPECT_FALSE(comb->CanReplace(4, 0, u"g"));
    Saved();
    EXPECT_EQ(Value(u"limited"), u"01XY56789 ");
    EXPECT_EQ(Value(u"comb"), u"abcd");
}

/// Typing around a character outside the BMP, which takes two units.
template <typename Box>
void ExpectOffsetsInUnits(Box& box, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(box.Replace(0, 0, u"a\U0001F600b c"), 6);
    EXPECT_EQ(box.ContentLength(), 6);
    EXPECT_EQ(box.Extract(1, 2), u"\U0001F600");
    EXPECT_THAT([&] { box.Extract(2, 1); }, FailsWith(ErrorCode::InvalidArgument)) << "inside the character";
    EXPECT_THAT([&] { box.Replace(2, 1, u""); }, FailsWith(ErrorCode::InvalidArgument));
    const auto word = box.GetWordBoundaries(3);
    ASSERT_TRUE(word);
    EXPECT_EQ(std::make_pair(word->Offset(), word->Length()), std::make_pair(0, 4));
    EXPECT_EQ(box.GetLineLength(0), 6);
    EXPECT_EQ(box.GetLineNumber(4, false), 0);
    EXPECT_EQ(box.GetTextBoxes(1, 2).size(), 1u);
    const auto [top, bottom] = box.GetCaretPosition(6, false);
    bool atLineEnd = false;
    EXPECT_EQ(box.GetContentOffset({top.x + 50, (top.y + bottom.y) / 2}, true, atLineEnd), 6);
    EXPECT_EQ(box.GetContentOffset(box.GetCaretPosition(3, false).first, true, atLineEnd), 3);
    EXPECT_EQ(box.Replace(3, 1, u""), 3) << "deletes the b";
    EXPECT_EQ(box.Extract(0, box.ContentLength()), u"a\U0001F600 c");
    EXPECT_EQ(box.Replace(1, 2, u"\u00e9"), 2);
    EXPECT_EQ(box.Extract(0, box.ContentLength()), u"a\u00e9 c");
}

TEST_F(TypedText, OffsetsCountUtf16Units)
{
    OpenForm({{"line", ""}});
    const auto box = NewBox();
    ExpectOffsetsInUnits(*box, "free text");
    const auto widget = Widget(u"line");
    widget->Focus();
    ExpectOffsetsInUnits(*widget, "text field");
    Saved();
    EXPECT_EQ(Value(u"line"), u"a\u00e9 c");
}

TEST_F(TypedText, AWidgetSaysThatItIsNotBeingEdited)
{
    OpenForm({{"line", ""}});
    const auto widget = Widget(u"line");
    for (const auto& edit : std::initializer_list<std::function<void()>>{
             [&] { widget->Replace(0, 0, u"x"); }, [&] { widget->Extract(0, 0); },
             [&] { widget->GetCaretPosition(0, false); }, [&] { widget->GetLineStart(0); }}) {
        try {
            edit();
            ADD_FAILURE() << "edited without the focus";
        } catch (const PDF::Error& error) {
            EXPECT_EQ(error.Code(), int(ErrorCode::Unexpected));
            EXPECT_THAT(error.what(), HasSubstr("not being edited"));
        }
    }
}

}  // namespace
