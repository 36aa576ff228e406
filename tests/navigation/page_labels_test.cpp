/*
 * Checks how page labels are formatted, looked up, edited and saved. The tests build documents
 * from the text of a label tree and compare the labels of the pages as one line, with a space
 * between them. QpdfLabels works out the same line on its own from the ranges qpdf reports, so a
 * saved file is judged by more than the code that wrote it. The edits set or extend ranges and
 * insert, import or remove pages, and the expected lines show which range gives way.
 */
#include "document/page_importer.h"
#include "navigation/page_labels.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <functional>

namespace {

using TStyle = TPdfPageLabelStyle;

// The ranges are the contents of a /Nums array, placed in a kid of the tree's root so that reading
// has to go down a level. An empty string leaves the document without /PageLabels.
CPdfDocumentPtr OpenLabelled(std::string_view ranges, int pageCount = 8)
{
    CPdfBuilder pdf;
    for (int i = 0; i < pageCount; ++i)
        pdf.AddPage("");
    if (!ranges.empty())
        pdf.AddCatalogEntries("/PageLabels << /Kids [" + Ref(pdf.Add("<< /Nums [" + std::string(ranges) + "] >>")) +
                              "] >>");
    return OpenEditableDocument(pdf.Build());
}

std::string Labels(const CPdfDocument& document)
{
    std::string labels;
    for (uint32_t page = 0; page < document.PageCount(); ++page) {
        CPdfStringBuffer label;
        REQUIRE_OK(document.GetPageLabel(page, label));
        labels += (page ? " " : "") + Utf8(label);
    }
    return labels;
}

/// The labels that follow from the ranges that qpdf finds in the file. It gives a page that no range covers an empty
/// label.
std::string QpdfLabels(const std::string& path)
{
    // The last range that starts at or before a page gives its label: the start number, or 1 if
    // absent, plus the page's distance from the range's start. The slice drops the "u:" that qpdf
    // puts before a string. The script knows the styles D, r and A, with A up to 26, so a test
    // that uses another must extend it.
    constexpr char kScript[] = R"(
import json, sys
def roman(n):
    text = ''
    for value, letters in (10, 'x'), (9, 'ix'), (5, 'v'), (4, 'iv'), (1, 'i'):
        text += letters * (n // value)
        n %= value
    return text
forms = {'/D': str, '/r': roman, '/A': lambda n: chr(64 + n)}
file = json.load(sys.stdin)
labels = []
for page in range(len(file['pages'])):
    last = [r for r in file['pagelabels'] if r['index'] <= page][-1]
    label = last['label']
    number = forms.get(label.get('/S'), lambda n: '')(label.get('/St', 1) + page - last['index'])
    labels.append(label.get('/P', 'u:')[2:] + number)
sys.stdout.buffer.write(' '.join(labels).encode())
)";
    return CommandOutput({"/usr/bin/python3", "-c", kScript}, CommandOutput({"qpdf", "--json=2", path}));
}

TPdfError Insert(CPdfDocument& document, uint32_t position, uint32_t count, TPdfLabelsOfNewPages labels)
{
    return document.InsertPages(position, count, {0, 0}, {9, 9}, 1.0, labels);
}

TEST(PageLabels, FormatsAndReadsEachStyle)
{
    // Letters repeat after 26, so 28 is bb and 52 is ZZ. An unknown style counts in decimal, and
    // an undefined one leaves just the prefix. A number that cannot be written gives an error,
    // with the prefix alone in the text.
    const struct {
        uint32_t number;
        TStyle style;
        std::string_view label;
        TPdfError error = TPdfError::None;
    } cases[] = {
        {3999, TStyle::UppercaseRoman, "-MMMCMXCIX"},
        {448, TStyle::LowercaseRoman, "-cdxlviii"},
        {28, TStyle::LowercaseLetter, "-bb"},
        {52, TStyle::UppercaseLetter, "-ZZ"},
        {0, TStyle::Decimal, "-0"},
        {7, TStyle('x'), "-7"},
        {7, TStyle::Undefined, "-"},
        {4000, TStyle::UppercaseRoman, "-", TPdfError::NotImplemented},
        {26001, TStyle::LowercaseLetter, "-", TPdfError::NotImplemented},
        {0, TStyle::LowercaseRoman, "-", TPdfError::Unexpected},
    };
    CPdfStringBuffer text;
    for (const auto& [number, style, label, error] : cases) {
        EXPECT_EQ(CPdfPageLabels::Format(number, style, u"-", text), error) << number;
        EXPECT_EQ(Utf8(text), label);
    }
    for (const TStyle style :
         {TStyle::Decimal, TStyle::UppercaseRoman, TStyle::LowercaseRoman, TStyle::LowercaseLetter}) {
        // Roman numerals end at 3999. As letters that number is already u repeated 154 times,
        // since 3999 = 153 * 26 + 21.
        for (uint32_t number = 1; number < 4000; ++number) {
            ASSERT_OK(CPdfPageLabels::Format(number, style, {}, text));
            ASSERT_EQ(PdfParseLabelNumber(text, style), number);
        }
    }
}

TEST(PageLabels, FindsPagesByLabelAndThenByNumber)
{
    const auto document = OpenLabelled("0 << /S /r >> 3 << /P (cover) >> 4 << /S /D /P (A-) /St 5 >>");
    EXPECT_EQ(Labels(*document), "i ii iii cover A-5 A-6 A-7 A-8");
    // No page is labelled 8, so it is taken as a page number and gives index 7. A-4 lies before
    // its range's start at 5 and is invalid, while A-9 and 9 lie beyond the last page and are not
    // found. 4294967297 is 2^32 + 1 and must not wrap round to page 1.
    const struct {
        std::u16string_view label;
        size_t page;
        TPdfError error = TPdfError::None;
    } cases[] = {
        {u"iii", 2},
        {u"cover", 3},
        {u"A-6", 5},
        {u"8", 7},
        {u"iv", 0, TPdfError::InvalidArgument},
        {u"A-4", 0, TPdfError::InvalidArgument},
        {u"A-9", 0, TPdfError::NotFound},
        {u"9", 0, TPdfError::NotFound},
        {u"0", 0, TPdfError::InvalidArgument},
        {u"4294967297", 0, TPdfError::InvalidArgument},
    };
    for (const auto& [label, expected, error] : cases) {
        size_t page = 0;
        EXPECT_EQ(document->GetPageNumber(label, page), error) << Utf8(label);
        EXPECT_EQ(page, expected) << Utf8(label);
    }
    // The style here is a string and not a name, which discards the whole tree: the first page
    // reads 1 although its own range is sound.
    EXPECT_EQ(Labels(*OpenLabelled("0 << /S /r >> 1 << /S (D) >>", 3)), "1 2 3");
}

TEST(PageLabels, RangesFollowEachEdit)
{
    using enum TPdfLabelsOfNewPages;
    // A range whose first pages are covered or removed keeps its start number and begins later.
    // Setting 7 to 10 on pages 2 to 5 therefore turns the labels 2 and 3 behind them into 1 and 2.
    // Extending at page 0, where no range precedes, leaves plain numbers throughout.
    const struct {
        std::function<TPdfError(CPdfDocument&)> edit;
        std::string_view labels;
    } cases[] = {
        {[](auto& d) { return d.SetPageLabelRange(1, 1, u"x", 3, TStyle::Decimal); }, "i x3 iii A B 1 2 3"},
        {[](auto& d) { return d.SetPageLabelRange(2, 4, u"", 7, TStyle::Decimal); }, "i ii 7 8 9 10 1 2"},
        {[](auto& d) { return d.ExtendPrecedingPageLabelRange(3, 1); }, "i ii iii iv A 1 2 3"},
        {[](auto& d) { return d.ExtendPrecedingPageLabelRange(3, 5); }, "i ii iii iv v vi vii viii"},
        {[](auto& d) { return d.ExtendPrecedingPageLabelRange(0, 5); }, "1 2 3 4 5 6 7 8"},
        {[](auto& d) { return Insert(d, 3, 2, EndingRange); }, "i ii iii iv v A B 1 2 3"},
        {[](auto& d) { return Insert(d, 3, 2, FollowingRange); }, "i ii iii A B C D 1 2 3"},
        {[](auto& d) { return Insert(d, 0, 2, EndingRange); }, "i ii i ii iii A B 1 2 3"},
        {[](auto& d) { return Insert(d, 0, 2, FollowingRange); }, "i ii iii iv v A B 1 2 3"},
        {[](auto& d) {
             return CPdfPageImporter(d, d, CPdfPageImporter::TOwnPages::Duplicate).ImportPage(0, 7, EndingRange);
         },
         "i i ii iii A B 1 2 3"},
        {[](auto& d) { return d.RemovePages(2, 2); }, "i ii A 1 2 3"},
        {[](auto& d) { return d.RemovePages(0, 6); }, "1 2"},
    };
    const CTempDir dir;
    for (const auto& [edit, labels] : cases) {
        const auto document = OpenLabelled("0 << /S /r >> 3 << /S /A >> 5 << /S /D >>");
        ASSERT_OK(edit(*document));
        const std::string saved = SavedBytes(*document);
        EXPECT_EQ(Labels(*OpenDocument(saved)), labels);
        EXPECT_EQ(QpdfLabels(dir.Write("a.pdf", saved)), labels);
        EXPECT_EQ(Labels(*document), labels);
        ASSERT_OK(document->Undo());
        EXPECT_EQ(Labels(*document), "i ii iii A B 1 2 3");
    }
}

TEST(PageLabels, APageInsertedAndRemovedAgainLeavesEveryLabel)
{
    // A new first page gets a range of its own, so that the tree starts at 0 and the pages after it keep their
    // labels, whatever range began the tree, or if none did.
    const struct {
        // A page put before the first range takes that range's style, or decimal if it has none,
        // and starts at 1 without the prefix. So T-1 gets a 1 before it, and a range that starts
        // at ii gets an i.
        std::string_view ranges;
        uint32_t at;
        std::string_view labels;
        std::string_view inserted;
    } cases[] = {
        {"0 << /S /r >> 2 << /S /D >>", 0, "i ii 1 2", "i i ii 1 2"},
        {"0 << /S /D /P (T-) >>", 0, "T-1 T-2 T-3 T-4", "1 T-1 T-2 T-3 T-4"},
        {"0 << /S /r /St 2 >>", 0, "ii iii iv v", "i ii iii iv v"},
        {"0 << /P (cover) >> 1 << /S /D >>", 0, "cover 1 2 3", "1 cover 1 2 3"},
        {"2 << /S /r >>", 0, "1 2 i ii", "1 1 2 i ii"},
        {"2 << /S /r >>", 1, "1 2 i ii", "1 2 3 i ii"},
    };
    const CTempDir dir;
    for (const auto& [ranges, at, labels, inserted] : cases) {
        const auto document = OpenLabelled(ranges, 4);
        ASSERT_EQ(Labels(*document), labels);
        ASSERT_OK(Insert(*document, at, 1, TPdfLabelsOfNewPages::EndingRange));
        ASSERT_OK(document->PushState());
        EXPECT_EQ(Labels(*document), inserted) << ranges << " at " << at;
        const std::string insertedFile = dir.Write("inserted.pdf", SavedBytes(*document));
        ASSERT_OK(document->RemovePages(at, 1));
        ASSERT_OK(document->PushState());
        EXPECT_EQ(Labels(*document), labels) << ranges << " at " << at;
        if (at == 0) {  // Where the tree now starts at 0, qpdf labels every page.
            EXPECT_EQ(QpdfLabels(insertedFile), inserted) << ranges;
            EXPECT_EQ(QpdfLabels(dir.Write("removed.pdf", SavedBytes(*document))), labels) << ranges;
        }
    }
}

TEST(PageLabels, ARangeSetOverOthersLeavesTheLabelsAfterIt)
{
    // A range cut at its start goes on counting behind the new one: after page 2 of a range from 7
    // is replaced, page 3 still reads 8. Without any ranges, the remaining pages keep their plain
    // numbers.
    const struct {
        std::string_view ranges;
        uint32_t first;
        uint32_t count;
        std::string_view labels;
    } cases[] = {
        {"0 << /S /r >>", 0, 1, "X-A ii iii iv"},
        {"0 << /S /r >>", 2, 1, "i ii X-A iv"},
        {"0 << /S /r >>", 3, 1, "i ii iii X-A"},
        {"0 << /S /r >>", 0, 4, "X-A X-B X-C X-D"},
        {"0 << /S /r >> 2 << /S /D /St 7 >>", 2, 1, "i ii X-A 8"},
        {"", 0, 1, "X-A 2 3 4"},
    };
    const CTempDir dir;
    for (const auto& [ranges, first, count, labels] : cases) {
        const auto document = OpenLabelled(ranges, 4);
        ASSERT_OK(document->SetPageLabelRange(first, count, u"X-", 1, TStyle::UppercaseLetter));
        EXPECT_EQ(Labels(*document), labels) << ranges << " at " << first;
        EXPECT_EQ(QpdfLabels(dir.Write("a.pdf", SavedBytes(*document))), labels) << ranges << " at " << first;
    }

    const auto document = OpenLabelled("0 << /S /r >>", 4);
    // Format writes an unknown style as decimal, but setting a range with one is refused and
    // leaves the document unmodified.
    EXPECT_EQ(document->SetPageLabelRange(0, 1, u"", 1, TStyle('Q')), TPdfError::InvalidArgument);
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(Labels(*document), "i ii iii iv");
}

TEST(PageLabels, AreSavedAsOtherReadersSeeThem)
{
    struct CObserver : IPdfDocumentObserver {
        void OnPageLabelsChanged(int32_t position, int32_t count) override { changed = {position, count}; }
        std::pair<int32_t, int32_t> changed;
    } observer;
    // The document is declared after the observer, so it is destroyed first and does not outlive
    // the object it reports to.
    const auto document = OpenLabelled("", 10);
    document->SetObserver(&observer);
    EXPECT_EQ(document->ExtendPrecedingPageLabelRange(2, 1), TPdfError::NotFound);
    EXPECT_EQ(document->SetPageLabelRange(2, 0, u"", 1, TStyle::Decimal), TPdfError::InvalidArgument);
    ASSERT_OK(document->SetPageLabelRange(2, 3, u"", 1, TStyle::LowercaseRoman));
    // A second range cannot be set until the first has been pushed.
    EXPECT_EQ(document->SetPageLabelRange(5, 2, u"", 1, TStyle::Decimal), TPdfError::Unsupported);
    ASSERT_OK(document->PushState());
    // The change is reported from the range's first page to the end of the document, 8 of the 10
    // pages, although the range covers 3.
    EXPECT_EQ(observer.changed, std::pair(2, 8));

    ASSERT_OK(document->SetPageLabelRange(5, 2, u"Ж-", 4, TStyle::Decimal));
    ASSERT_OK(document->PushState());
    ASSERT_OK(document->SetPageLabelRange(8, 2, u"", 1, TStyle::UppercaseLetter));
    // This takes the pages labelled 2 and i. The Roman range restarts, so ii and iii become i and
    // ii, and position 4 below falls inside the Ж- range, which grows to Ж-7.
    ASSERT_OK(document->RemovePages(1, 2));
    ASSERT_OK(Insert(*document, 4, 2, TPdfLabelsOfNewPages::FollowingRange));

    const CTempDir dir;
    const std::string path = dir.Write("a.pdf", SavedBytes(*document));
    EXPECT_EQ(Labels(*document), "1 i ii Ж-4 Ж-5 Ж-6 Ж-7 8 A B");
    EXPECT_EQ(QpdfLabels(path), Labels(*document));
    // The labels are all different here, so looking each one up must lead back to its own page.
    for (uint32_t page = 0; page < document->PageCount(); ++page) {
        CPdfStringBuffer label;
        size_t found = 0;
        ASSERT_OK(document->GetPageLabel(page, label));
        ASSERT_OK(document->GetPageNumber(label.View(), found));
        EXPECT_EQ(found, page);
    }
}

}  // namespace
