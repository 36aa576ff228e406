#include "save/fixtures.h"

#include "support/syntax.h"

#include <sstream>

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr std::string_view kFirstText = "BT /F 18 Tf 10 40 Td (Changed) Tj ET";

/// Two pages of text, 300 and 200 points wide. The second refers to objects that the file lacks: a thumbnail and an
/// annotation beyond Size, and, in the file that is cut short after that page, its content.
struct TLacking {
    std::string name;
    std::string pdf;
    std::vector<std::string> lackedKeys;
};

std::vector<TLacking> FilesThatLackObjects()
{
    const std::string font = "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    CPdfBuilder beyondSize;
    beyondSize.AddTextPage("First");
    const int size = 7;  // The second page and its content come next, as 5 and 6; Build writes Size 7.
    beyondSize.AddPage("BT /F 18 Tf 10 40 Td (Second) Tj ET", font,
                       "/MediaBox [0 0 200 100] /Thumb " + Ref(size) + " /Annots [" + Ref(size + 1) + "]");

    // The second page comes before its content, so that the cut leaves the page and drops the content.
    CPdfBuilder whole;
    const int first = whole.AddTextPage("First");
    const int second = whole.Reserve();
    const int content = whole.AddStream("", "BT /F 18 Tf 10 40 Td (Second) Tj ET");
    whole.Set(second, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + Ref(content) +
                          " /Resources << " + font + " >> >>");
    whole.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 2 /Kids [" + Ref(first) + " " + Ref(second) + "] >>");
    const std::string bytes = whole.Build();
    const size_t cut = bytes.find("endobj", bytes.find(std::to_string(second) + " 0 obj")) + 6;

    const std::string built = beyondSize.Build();
    EXPECT_THAT(built, HasSubstr("/Size " + std::to_string(size)));
    return {{"beyond Size", built, {"Thumb", "Annots"}}, {"cut short", bytes.substr(0, cut), {"Contents"}}};
}

/// Gives the first page new content, under a new number, as rewriting a page's content does.
void ReplaceFirstContent(CPdfDocument& document)
{
    CPdfObjectIdentifier pageId, contentId;
    REQUIRE_OK(document.GetPageId(0, pageId));
    CPdfDictionaryPtr page;
    REQUIRE_OK(document.LoadDictionary(pageId, page));
    REQUIRE_OK(document.AddObject(*ParsedDictionary("<< >>"), AsBytes(kFirstText), contentId));
    REQUIRE_OK(page->SetValueEx("Contents", contentId));
    REQUIRE_OK(document.SetObject(pageId, *page));
}

enum class TRoute { Unchanged, Incremental, Whole, Optimized };

std::string Saved(std::string_view pdf, TRoute route)
{
    const auto document = OpenEditableDocument(pdf);
    if (route != TRoute::Unchanged)
        ReplaceFirstContent(*document);
    if (route == TRoute::Whole)
        return SavedWhole(*document);
    if (route != TRoute::Optimized)
        return SavedBytes(*document);
    const CTempDir dir;
    REQUIRE_OK(document->SaveOptimizedCopyAsync(Utf16(dir / "saved.pdf"), {}, false, nullptr, nullptr, nullptr));
    return ReadFile(dir / "saved.pdf");
}

/// Whether the value is null as a reader takes it: none, null, or a reference to an object that the file lacks.
bool IsNothing(CPdfDocument& document, const CPdfObject* value)
{
    CPdfObjectIdentifier id;
    if (!value || Failed(value->GetValueEx(id)))
        return !value;
    return ObjectText(document, int(id.number)) == "missing";
}

/// The widths of the pages, and which of the keys of the second page lead somewhere.
std::string Described(std::string_view pdf, const std::vector<std::string>& keys)
{
    const auto document = OpenDocument(pdf);
    std::ostringstream text;
    for (size_t i = 0; i < document->PageCount(); ++i)
        text << LoadPage(*document, i)->MediaBox().right << ' ';
    CPdfObjectIdentifier second;
    REQUIRE_OK(document->GetPageId(1, second));
    CPdfDictionaryPtr page;
    REQUIRE_OK(document->LoadDictionary(second, page));
    for (const std::string& key : keys) {
        const CPdfObject* value = page->Find(key);
        const bool isArray = value && value->Array();
        text << key << (IsNothing(*document, isArray ? value->Array()->Find(0) : value) ? " nothing " : " something ");
    }
    return text.str();
}

/// The text of each page by pdftotext, "_" for a blank one, with spaces between.
std::string PageTexts(std::string_view pdf)
{
    std::istringstream pages(Inspect(pdf, {"pdftotext", "FILE", "-"}));
    std::string texts;
    for (std::string page; std::getline(pages, page, '\f');) {
        std::erase_if(page, [](char c) { return std::isspace(uint8_t(c)); });
        texts += (texts.empty() ? "" : " ") + (page.empty() ? "_" : page);
    }
    return texts;
}

}  // namespace

TEST(NewObjectNumbers, LeaveEveryReferenceToWhatTheFileLacksMeaningNothing)
{
    const std::pair<TRoute, std::string> routes[] = {
        {TRoute::Unchanged, "unchanged"},
        {TRoute::Incremental, "incremental"},
        {TRoute::Whole, "whole"},
        {TRoute::Optimized, "optimised"},
    };
    for (const auto& [name, pdf, lackedKeys] : FilesThatLackObjects()) {
        std::string nothing;
        for (const std::string& key : lackedKeys)
            nothing += key + " nothing ";
        for (const auto& [route, routeName] : routes) {
            const std::string saved = Saved(pdf, route);
            const std::string firstText = route == TRoute::Unchanged ? "First" : "Changed";
            const std::string secondText = name == "cut short" ? "_" : "Second";
            EXPECT_EQ(Described(saved, lackedKeys), "300 200 " + nothing) << name << ", " << routeName;
            EXPECT_EQ(PageTexts(saved), firstText + " " + secondText) << name << ", " << routeName;
            EXPECT_THAT(Complaints(saved), Not(HasSubstr("ERROR"))) << name << ", " << routeName;
        }
    }
}

TEST(NewObjectNumbers, AreTakenAroundReferencedNumbersNotPastThem)
{
    // A reference far beyond the file's objects leaves the numbers below it to new objects, so that the file's Size
    // stays small; readers refuse numbers that large.
    CPdfBuilder builder;
    builder.AddTextPage("First");
    builder.AddCatalogEntries("/Far 2000000000 0 R /Near 6 0 R /Nearer 5 0 R");
    const auto document = OpenEditableDocument(builder.Build());
    CPdfObjectIdentifier ids[2];
    for (CPdfObjectIdentifier& id : ids)
        ASSERT_OK(document->AddObject(*ParsedDictionary("<< >>"), id));
    EXPECT_EQ(ids[0].number, 7u);
    EXPECT_EQ(ids[1].number, 8u);
    const std::string saved = SavedWhole(*document);
    EXPECT_EQ(Complaints(saved), "");
    EXPECT_EQ(ObjectText(*OpenDocument(saved), 2000000000), "missing");
}

TEST(NewObjectNumbers, StartPastTheFileAndDropTheReferencesThatTheyWouldCapture)
{
    // An object of the file of Size 6 refers to 6, 7 and 8, which the file lacks, and to a number far beyond; the
    // catalog, which the document reads at once, to 6. New objects take 7 and 8 without reading the file's other
    // objects; the holder, read after that, reads without those two references, and is saved so.
    CPdfBuilder builder;
    builder.AddTextPage("First");
    const int holder = builder.Add("<< /Far 2000000000 0 R /Near 8 0 R /Nearer 7 0 R /Kept 6 0 R >>");
    builder.AddCatalogEntries("/Holder " + Ref(holder) + " /Seen 6 0 R");
    const std::string pdf = builder.Build();
    ASSERT_EQ(holder, 5);
    ASSERT_THAT(pdf, HasSubstr("/Size 6"));
    for (const TRoute route : {TRoute::Incremental, TRoute::Whole, TRoute::Optimized}) {
        const auto document = OpenEditableDocument(pdf);
        CPdfObjectIdentifier ids[2];
        for (CPdfObjectIdentifier& id : ids)
            ASSERT_OK(document->AddObject(*ParsedDictionary("<< /New true >>"), id));
        EXPECT_EQ(ids[0].number, 7u);
        EXPECT_EQ(ids[1].number, 8u);
        CPdfDictionaryPtr read;
        ASSERT_OK(document->LoadDictionary({5, 0}, read));
        EXPECT_EQ(Formatted(read), "<</Far 2000000000 0 R/Kept 6 0 R>>");

        // The new objects hang off the page, so that every save keeps them.
        CPdfObjectIdentifier pageId;
        REQUIRE_OK(document->GetPageId(0, pageId));
        CPdfDictionaryPtr page;
        REQUIRE_OK(document->LoadDictionary(pageId, page));
        REQUIRE_OK(page->SetValueEx("PieceInfo", ids[0]));
        REQUIRE_OK(page->SetValueEx("Extra", ids[1]));
        REQUIRE_OK(document->SetObject(pageId, *page));

        std::string saved;
        if (route == TRoute::Incremental) {
            saved = SavedBytes(*document);
            EXPECT_EQ(saved.substr(0, pdf.size()), pdf);
        } else if (route == TRoute::Whole) {
            saved = SavedWhole(*document);
        } else {
            const CTempDir dir;
            REQUIRE_OK(
                document->SaveOptimizedCopyAsync(Utf16(dir / "saved.pdf"), {}, false, nullptr, nullptr, nullptr));
            saved = ReadFile(dir / "saved.pdf");
        }
        EXPECT_EQ(Complaints(saved), "") << int(route);
        const auto reopened = OpenDocument(saved);
        CPdfDictionaryPtr catalog, savedHolder;
        ASSERT_OK(reopened->GetCatalog(catalog));
        ASSERT_OK(reopened->LoadDictionary(catalog->GetValueOr("Holder", CPdfObjectIdentifier()), savedHolder));
        for (const char* key : {"Near", "Nearer", "Kept"})
            EXPECT_TRUE(IsNothing(*reopened, savedHolder->Find(key))) << key << ", " << int(route);
        EXPECT_TRUE(IsNothing(*reopened, catalog->Find("Seen"))) << int(route);
        EXPECT_EQ(ObjectText(*reopened, 2000000000), "missing");
        CPdfDictionaryPtr savedPage;
        REQUIRE_OK(reopened->GetPageId(0, pageId));
        REQUIRE_OK(reopened->LoadDictionary(pageId, savedPage));
        for (const char* key : {"PieceInfo", "Extra"}) {
            CPdfDictionaryPtr added;
            ASSERT_OK(reopened->LoadDictionary(savedPage->GetValueOr(key, CPdfObjectIdentifier()), added)) << key;
            EXPECT_EQ(Formatted(added), "<</New true>>") << key << ", " << int(route);
        }
    }
}

// What a save numbers itself, such as an object stream, takes no number that an object which the document has not read
// refers to.
TEST(NewObjectNumbers, OfTheSaveItselfLeaveUnreadReferencesMeaningNothing)
{
    CPdfBuilder builder;
    builder.AddTextPage("First");
    std::string holders;
    for (int i = 0; i < 3; ++i)
        holders += Ref(builder.Add("<< /Next " + std::to_string(9 + i) + " 0 R >>")) + " ";
    builder.AddCatalogEntries("/Holders [" + holders + "]");
    const std::string pdf = builder.Build();
    ASSERT_THAT(pdf, HasSubstr("/Size 8"));
    for (const TRoute route : {TRoute::Incremental, TRoute::Whole, TRoute::Optimized}) {
        const std::string saved = Saved(pdf, route);
        EXPECT_EQ(Complaints(saved), "") << int(route);
        const auto reopened = OpenDocument(saved);
        CPdfDictionaryPtr catalog;
        ASSERT_OK(reopened->GetCatalog(catalog));
        CPdfResolver resolver(*reopened);
        const CPdfArray* kept = nullptr;
        ASSERT_OK(catalog->GetValueEx("Holders", kept, resolver));
        for (size_t i = 0; i < kept->Size(); ++i) {
            CPdfDictionaryPtr holder;
            ASSERT_OK(reopened->LoadDictionary(kept->GetValueOr(i, CPdfObjectIdentifier()), holder));
            EXPECT_TRUE(IsNothing(*reopened, holder->Find("Next"))) << i << ", " << int(route);
        }
    }
}
