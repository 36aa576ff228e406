/*
 * Runs text recognition over a small three-page document with a fake recogniser and checks the
 * text that lands on the pages, the undo history and the state after a cancelled or failed run.
 * The environment hands its fake recogniser to the document, which draws a page and passes the
 * bitmap to Recognize; the fake notes the size and reports one fixed line through the callback.
 * Results are read from outside, by saving a copy and running pdftotext on it. Tests steer a run
 * through the recogniser's onPage hook, or by setting the environment's recogniser to null before
 * the run starts.
 */
#include "core/files/file_mem.h"
#include "navigation/metadata/document_info.h"
#include "text/recognize_text_task.h"
#include "text/text_recognizer.h"

#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <gmock/gmock.h>

#include <functional>
#include <regex>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

/// Finds "hello" on every page it is shown: its baseline runs from (10, 60) to (60, 60) pixels of the picture, which
/// is as large as the page in points.
class CFakeRecognizer final : public CPdfRefObjectBase, public IPdfTextRecognizer {
public:
    // Leaves the proposed size and format untouched, so the sizes noted in Recognize are the
    // caller's own choice.
    void GetBitmapInfo(double, double, size_t&, size_t&, TPdfPixelFormat&) override {}

    // Notes the size before the hook and the callback run, so a page counts as seen even if the
    // hook cancels the run. The callback's result is handed back unchanged, which lets an error
    // there reach the caller.
    TPdfError Recognize(const TPdfBitmap& bitmap, IPdfTextRecognizerCallback& callback) override
    {
        sizes.push_back({bitmap.width, bitmap.height});
        onPage();
        // One advance for each letter of "hello"; the five add up to 50, the length of the
        // baseline from x = 10 to x = 60.
        const double advances[] = {10, 10, 10, 10, 10};
        return callback.OnLineWithBoxes(u"hello", {10, 60}, {60, 60}, 10, advances, {});
    }

    std::vector<std::pair<size_t, size_t>> sizes;
    // Starts as a function that does nothing, because Recognize calls it without a test and an
    // empty std::function would throw.
    std::function<void()> onPage = [] {};
};

class CRecognizingEnvironment final : public CPdfDocumentEnvironment {
public:
    IPdfEnvironment& Environment() const override { return TestEnvironment(); }
    TPdfError GetCacheFileName(CPdfStringBuffer& name) const override { return name.Set(Utf16(m_dir / "cached.pdf")); }
    TPdfError GetUpdateFileName(CPdfStringBuffer& name) const override { return name.Set(Utf16(m_dir / ".update")); }

    TPdfError CreateTextRecognizer(const CPdfStringArray<char16_t>& languages,
                                   CPdfAutoReleasePtr<IPdfTextRecognizer>& result) override
    {
        // The names are added to those of earlier runs and not cleared, so a check for exactly one
        // "eng" holds after a single run.
        for (const std::u16string_view language : languages)
            askedFor.push_back(Utf8(language));
        // Hands out the same object that the test holds, so its sizes add up over several runs.
        // With recognizer set to null this still returns None, and the run has to notice the null
        // result itself.
        result = recognizer;
        return TPdfError::None;
    }

    CPdfAutoReleasePtr<CFakeRecognizer> recognizer = PdfMake<CFakeRecognizer>();
    std::vector<std::string> askedFor;

private:
    CTempDir m_dir;
};

// A flag that the tests raise from the onPage hook, so that the cancellation falls in the middle
// of a page and not before the run starts.
class CSignal final : public CPdfCancellationSignal {
public:
    bool IsCancelled() const override { return isSet; }
    bool isSet = false;
};

// A word with its page, counted from 1, and its box as pdftotext prints it: in points, with y
// growing downwards from the top of the page.
struct TWord {
    int page;
    std::string text;
    double xMin, yMin, xMax, yMax;
};

/// A picture without text, a page of text, and a wide picture turned by a quarter.
struct TDocument {
    // Declared before the document so that it is destroyed after it, as members go in reverse
    // order.
    CPdfAutoReleasePtr<CRecognizingEnvironment> environment = PdfMake<CRecognizingEnvironment>();
    CPdfDocumentPtr document;

    TDocument()
    {
        CPdfBuilder pdf;
        pdf.AddPage("0.5 g 20 20 60 60 re f");
        pdf.AddTextPage("kept");
        // The page is 200 by 100 points but is shown as 100 by 200 because of the quarter turn.
        pdf.AddPage("0.5 g 20 20 160 60 re f", "", "/MediaBox [0 0 200 100] /Rotate 90");
        CPdfFilePtr file;
        REQUIRE_OK(CPdfFileMem::Create(AsBytes(pdf.Build()), file));
        REQUIRE_OK(CPdfDocument::Open(environment.Ptr(), *file, {}, document));
    }

    // The index counts from 0, while the pages in TWord count from 1: PageId(2) is the page that
    // Texts() calls "3".
    CPdfObjectIdentifier PageId(size_t index) const
    {
        CPdfObjectIdentifier id;
        REQUIRE_OK(document->GetPageId(index, id));
        return id;
    }

    // Returns the run's result instead of requiring success, so that tests can expect Canceled or
    // Unsupported. The callers look at the recogniser and the document right after the call, so
    // they depend on the run being over by then.
    TPdfError Recognize(const CPdfSet<CPdfObjectIdentifier>* pages = nullptr, CPdfCancellationSignal* signal = nullptr)
    {
        CPdfStringArray<char16_t> languages;
        REQUIRE_OK(languages.Add(u"eng"));
        return document->RecognizeTextAsync(languages, pages, signal, nullptr, nullptr);
    }

    /// What pdftotext finds in a copy of the document as it stands, nothing pushed.
    std::vector<TWord> Words() const
    {
        const auto file = CPdfFileMem::Create();
        REQUIRE_OK(document->SaveCopy(*file));
        const CTempDir dir;
        const std::string output =
            CommandOutput({"pdftotext", "-bbox", dir.Write("copy.pdf", AsText(file->Contents())), "-"});
        // Matches either the start of a page or a whole word. The groups belong to the word branch
        // alone, so an unmatched group 5 marks a new page. A word with characters outside \w, such
        // as a hyphen, does not match and would be missing from the result.
        static const std::regex kWord(
            R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(\w+)<)re");
        std::vector<TWord> words;
        int page = 0;
        for (auto it = std::sregex_iterator(output.begin(), output.end(), kWord); it != std::sregex_iterator(); ++it) {
            const std::smatch& match = *it;
            if (!match[5].matched)
                ++page;
            else
                words.push_back({page, match[5], std::stod(match[1]), std::stod(match[2]), std::stod(match[3]),
                                 std::stod(match[4])});
        }
        return words;
    }

    // Gives entries such as "2:kept". A page without text adds none, so a list with that entry
    // alone also proves that the other pages are empty.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const TWord& word : Words())
            texts.push_back(std::to_string(word.page) + ":" + word.text);
        return texts;
    }
};

}  // namespace

TEST(RecognizeText, PutsTheLinesOnPagesWithoutTextWhereThePictureShowsThem)
{
    TDocument test;
    ASSERT_OK(test.Recognize());
    EXPECT_THAT(test.environment->askedFor, ElementsAre("eng"));
    // The page of text is not drawn for the recogniser; the turned page is drawn as it is shown.
    EXPECT_THAT(test.environment->recognizer->sizes, ElementsAre(std::pair{100u, 100u}, std::pair{100u, 200u}));

    const std::vector<TWord> words = test.Words();
    EXPECT_THAT(test.Texts(), ElementsAre("1:hello", "2:kept", "3:hello"));
    // The same numbers hold for the upright and the turned page, because the boxes are measured on
    // the page as it is shown.
    for (const TWord& word : words) {
        if (word.text != "hello")
            continue;
        EXPECT_NEAR(word.xMin, 10, 1) << word.page;
        EXPECT_NEAR(word.xMax, 60, 1) << word.page;
        EXPECT_LT(word.yMin, 60) << word.page;  // The baseline lies between the top and the bottom of the word.
        EXPECT_GT(word.yMax, 59) << word.page;
        // The reported line height is 10. A word laid sideways on the turned page would be about
        // 50 high and fail here.
        EXPECT_LT(word.yMax - word.yMin, 15) << word.page;
    }
}

TEST(RecognizeText, IsOneUndoStepAndASecondRunChangesNothing)
{
    TDocument test;
    const int32_t before = test.document->CurrentStateId();
    ASSERT_OK(test.Recognize());
    const int32_t recognized = test.document->CurrentStateId();
    EXPECT_NE(recognized, before);
    EXPECT_FALSE(test.document->UIModificationsDisabled());

    // Every page has text by now, so the second run must not ask the recogniser again, and it must
    // not add an empty undo step: the state id stays the same.
    ASSERT_OK(test.Recognize());
    EXPECT_EQ(test.environment->recognizer->sizes.size(), 2u);  // Both pages hold text now.
    EXPECT_EQ(test.document->CurrentStateId(), recognized);
    EXPECT_THAT(test.Texts(), ElementsAre("1:hello", "2:kept", "3:hello"));

    // A single step back has to remove the words of both pages at once.
    ASSERT_OK(test.document->Undo());
    EXPECT_EQ(test.document->CurrentStateId(), before);
    EXPECT_THAT(test.Texts(), ElementsAre("2:kept"));
}

TEST(RecognizeText, ReadsOnlyTheChosenPages)
{
    TDocument test;
    CPdfSet<CPdfObjectIdentifier> pages;
    ASSERT_OK(pages.Insert(test.PageId(2)));
    // An identifier that matches nothing is passed over and must not make the run fail.
    ASSERT_OK(pages.Insert({999, 0}));  // No page of the document.
    ASSERT_OK(test.Recognize(&pages));
    EXPECT_THAT(test.Texts(), ElementsAre("2:kept", "3:hello"));
}

TEST(RecognizeText, ACancelledOrFailedRunLeavesTheDocumentAsItWas)
{
    TDocument test;
    // The bytes of a copy taken before the runs. Comparing them at the end also finds changes that
    // leave the state id and the words alone.
    const std::string original = [&] {
        const auto file = CPdfFileMem::Create();
        REQUIRE_OK(test.document->SaveCopy(*file));
        return std::string(AsText(file->Contents()));
    }();
    const int32_t state = test.document->CurrentStateId();

    const auto signal = PdfMake<CSignal>();
    // Raised while the first page is in the recogniser, which still reports its line afterwards;
    // the run thus has a result in hand that it must drop.
    test.environment->recognizer->onPage = [&] { signal->isSet = true; };
    EXPECT_EQ(test.Recognize(nullptr, signal), TPdfError::Canceled);
    EXPECT_EQ(test.environment->recognizer->sizes.size(), 1u);  // Stopped before the next page.

    // The environment now reports success with a null recogniser, which the run must turn into
    // Unsupported. The number of sizes has to be read before this, since the pointer to the fake
    // is given up here.
    test.environment->recognizer = nullptr;
    EXPECT_EQ(test.Recognize(), TPdfError::Unsupported);

    EXPECT_FALSE(test.document->UIModificationsDisabled());
    EXPECT_EQ(test.document->CurrentStateId(), state);
    EXPECT_THAT(test.Texts(), ElementsAre("2:kept"));
    const auto file = CPdfFileMem::Create();
    ASSERT_OK(test.document->SaveCopy(*file));
    EXPECT_EQ(AsText(file->Contents()), original);
}

TEST(RecognizeText, ACancelledOrFailedRunKeepsTheChangesMadeBeforeIt)
{
    TDocument test;
    const int32_t state = test.document->CurrentStateId();
    CPdfAutoReleasePtr<CPdfDocumentInfo> info;
    ASSERT_OK(test.document->GetDocumentInfo(info));
    // A title that cannot be read shows as "(none)", which keeps a missing title apart from an
    // empty one.
    const auto title = [&] {
        CPdfStringBuffer text;
        return Succeeded(info->GetTitle({}, text)) ? Utf8(text) : "(none)";
    };
    // Neither is pushed: the page tree and the information are held in memory so far.
    ASSERT_OK(test.document->RemovePages(2, 1));
    ASSERT_OK(info->SetTitle(u"edited"));

    // The picture page is still there after the removal, so the run reaches the recogniser once
    // before it is cancelled.
    const auto signal = PdfMake<CSignal>();
    test.environment->recognizer->onPage = [&] { signal->isSet = true; };
    EXPECT_EQ(test.Recognize(nullptr, signal), TPdfError::Canceled);
    EXPECT_EQ(test.environment->recognizer->sizes.size(), 1u);
    test.environment->recognizer = nullptr;
    EXPECT_EQ(test.Recognize(), TPdfError::Unsupported);

    EXPECT_EQ(test.document->PageCount(), 2u);
    EXPECT_EQ(title(), "edited");
    EXPECT_THAT(test.Texts(), ElementsAre("2:kept"));
    // Turns the pending removal and the new title into one step. If a cancelled or failed run had
    // pushed a state, the single Undo below would not get back to the first state id.
    ASSERT_OK(test.document->PushState());

    // The changes are one step, and the runs left none of their own.
    ASSERT_OK(test.document->Undo());
    EXPECT_EQ(test.document->CurrentStateId(), state);
    EXPECT_EQ(test.document->PageCount(), 3u);
    EXPECT_EQ(title(), "(none)");
}

TEST(RecognizeText, NeedsADocumentThatCanBeChanged)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    CPdfFilePtr file;
    ASSERT_OK(CPdfFileMem::Create(AsBytes(pdf.Build()), file));
    CPdfDocumentPtr document;
    // Opened with the shared test environment in place of CRecognizingEnvironment. The answer must
    // be AccessDenied, not the Unsupported that a null recogniser gives.
    const auto environment = TestDocumentEnvironment();
    ASSERT_OK(CPdfDocument::Open(environment.Ptr(), *file, {}, document));
    EXPECT_EQ(document->RecognizeTextAsync({}, nullptr, nullptr, nullptr, nullptr), TPdfError::AccessDenied);
}
