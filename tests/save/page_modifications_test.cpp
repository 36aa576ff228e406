/*
 * These tests drive a document's dispatcher of page modifications and check what it tells an
 * observer, and in which order. Changes are reported either at once or after the next pushed
 * state, and undo and redo replay what a step recorded. The observer and the fake annotations
 * write into one shared log, so calls on either side appear in their true sequence. Tests make
 * changes, push a state, and then take and clear the log through Heard.
 */
#include "save/page_modifications.h"

#include "save/fixtures.h"

#include <sstream>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using CDispatcher = CPdfPageModificationsDispatcher;
using TDelivery = CDispatcher::TDelivery;
using TLog = std::vector<std::string>;

// Puts a space before each number, so an empty set adds nothing and reads as "inserted, removed
// 21".
std::string Text(const CDispatcher::TIds& ids)
{
    std::string text;
    for (const CPdfObjectIdentifier id : ids)
        text += ' ' + std::to_string(id.number);
    return text;
}

// A null rectangle prints as "[]", which tells it apart from one whose edges are zero.
std::string Text(const CPdfRect* rect)
{
    std::ostringstream text;
    if (rect)
        text << rect->left << ' ' << rect->bottom << ' ' << rect->right << ' ' << rect->top;
    return '[' + text.str() + ']';
}

CDispatcher::TIds Ids(std::initializer_list<int> numbers)
{
    CDispatcher::TIds ids;
    for (const int number : numbers)
        REQUIRE_OK(ids.Insert(Id(number)));
    return ids;
}

class CObserver final : public CPdfRefObjectBase, public CDispatcher::IPageStateObserver, public IPdfDocumentObserver {
public:
    TLog log;
    // Runs on the next notification only, and its result becomes what the observer returns. With
    // it a test can change things, or fail, in the middle of a delivery.
    std::function<TPdfError()> reaction;

    TPdfError OnAnnotationModified(IPdfPageAnnotation*, const CDispatcher::TIds& ids) override
    {
        return Hear("modified" + Text(ids));
    }

    TPdfError OnAnnotationsChanged(CPdfPage*, const CDispatcher::TIds& inserted,
                                   const CDispatcher::TIds& removed) override
    {
        return Hear("inserted" + Text(inserted) + ", removed" + Text(removed));
    }

    TPdfError OnContentChanged(CPdfPage*, bool) override { return Hear("content"); }
    TPdfError OnMetricsChanged(CPdfPage*) override { return Hear("metrics"); }
    TPdfError OnOptionalContentChanged(const CDispatcher::TIds& ids) override { return Hear("groups" + Text(ids)); }

    void OnPagesRestored(int32_t first, int32_t count, const CPdfRect* firstArea, const CPdfRect* lastArea) override
    {
        log.push_back("restored " + std::to_string(first) + '+' + std::to_string(count) + Text(firstArea) +
                      Text(lastArea));
    }

    void OnError(TPdfError error) override { log.push_back("error " + std::to_string(int(error))); }

private:
    TPdfError Hear(std::string what)
    {
        log.push_back(what);
        // The reaction is taken out before it is called, so a notification that it causes itself
        // is logged without running it again.
        return reaction ? std::exchange(reaction, nullptr)() : TPdfError::None;
    }
};

struct TAnnotation final : IPdfPageAnnotation {
    TAnnotation(int number, const CPdfPage& page, TLog& log) : number(number), pageId(page.Id()), log(log) {}

    void AddRef() const override {}
    void Release() const override {}
    void OnGotFocus() override { log.push_back("got " + std::to_string(number)); }
    void OnLostFocus(IPdfFocusable*) override { log.push_back("lost " + std::to_string(number)); }
    TPdfError Serialize() override { return log.push_back("write " + std::to_string(number)), TPdfError::None; }
    // This is the page's number, while Id below is the annotation's own. A test clears pageId to
    // get an annotation without a page.
    CPdfObjectIdentifier GetObjectId() const override { return pageId; }
    CPdfObjectIdentifier Id() const override { return ::Id(number); }
    CPdfRect Rect() const override { return {100, 100, 150, 120}; }
    uint32_t Flags() const override { return flags; }
    bool IsWidget() const override { return isWidget; }

    int number;
    CPdfObjectIdentifier pageId;
    TLog& log;
    uint32_t flags = 0;
    bool isWidget = false;
};

/// Four pages, of which the second is observed.
class PageModifications : public testing::Test {
protected:
    PageModifications()
    {
        // One observer takes both roles, for the whole document and for the state of page 1, so a
        // single log holds both kinds of calls.
        document->SetObserver(observer);
        REQUIRE_OK(dispatcher.AddPageStateObserver(page->Id(), *observer));
    }

    static std::string Source()
    {
        CPdfBuilder builder;
        for (int i = 0; i < 4; ++i)
            builder.AddPage("");
        return builder.Build();
    }

    /// A state needs a changed object.
    TPdfError Push()
    {
        PDF_TRY(document->SetObject(Id(100), *Parsed("1")));
        return document->PushState();
    }

    // Empties the log as it returns it, so each expectation covers only what came since the last
    // call.
    TLog Heard() { return std::exchange(observer->log, {}); }

    // Members are built in the order they stand here: the dispatcher and the page need the
    // document, and the annotations need the page and the log.
    CPdfAutoReleasePtr<CObserver> observer = PdfMake<CObserver>();
    CPdfDocumentPtr document = OpenEditableDocument(Source());
    CDispatcher& dispatcher = *document->PageModifications();
    CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document, 1);
    TAnnotation first{21, *page, observer->log};
    TAnnotation second{22, *page, observer->log};
};

TEST_F(PageModifications, UndoAndRedoReplayWhatTheStepLeft)
{
    TAnnotation third(23, *page, observer->log);
    third.flags = IPdfPageAnnotation::kNoRotateFlag;
    // Reported before the annotation is removed in the next line. The removal then takes over its
    // record, so IsAnnotationModified is false for it below.
    ASSERT_OK(dispatcher.OnAnnotationModified(second, TDelivery::Immediate));
    ASSERT_OK(dispatcher.RecordAnnotationChanges(*page, Ids({21}), Ids({22})));
    // The second annotation is among the removed by now, so its change is not reported again: the
    // log goes from 21 to 23.
    for (TAnnotation* annotation : {&first, &second, &third})
        ASSERT_OK(dispatcher.OnAnnotationModified(*annotation, TDelivery::Immediate));
    ASSERT_OK(dispatcher.OnMetricsChanged(*page));
    // Nobody observes page 3, so nothing is heard, but the change still widens the restored range
    // to pages 1 to 3.
    ASSERT_OK(dispatcher.OnContentChanged(*LoadPage(*document, 3), TDelivery::Immediate));
    EXPECT_THAT(Heard(),
                ElementsAre("modified 22", "inserted 21, removed 22", "modified 21", "modified 23", "metrics"));
    EXPECT_TRUE(dispatcher.IsAnnotationModified(first));
    EXPECT_FALSE(dispatcher.IsAnnotationModified(second));

    ASSERT_OK(Push());
    EXPECT_THAT(Heard(), IsEmpty());
    EXPECT_FALSE(dispatcher.IsAnnotationModified(first));
    // Three pages from page 1. The third annotation does not rotate with the page, so its area
    // reaches 50 and 20 to both sides of its upper left corner at 100, 120: from 50 to 150 and
    // from 100 to 140. Page 3 has no annotation changes and gets no area.
    const std::string restored = "restored 1+3[50 100 150 140][]";
    ASSERT_OK(document->Undo());
    // Undo swaps the inserted and the removed, and redo swaps them back. Annotations 21 and 22
    // appear only there, not as modified as well.
    EXPECT_THAT(Heard(), ElementsAre("inserted 22, removed 21", "modified 23", "metrics", restored));
    ASSERT_OK(document->Redo());
    EXPECT_THAT(Heard(), ElementsAre("inserted 21, removed 22", "modified 23", "metrics", restored));
}

TEST_F(PageModifications, DeferredChangesAreSentOnceAfterThePushAndSurviveAFailure)
{
    ASSERT_OK(dispatcher.OnAnnotationModified(first, TDelivery::AfterPush));
    ASSERT_OK(dispatcher.OnContentChanged(*page, TDelivery::AfterPush));
    // The repeated content change is merged with the first, and content is sent ahead of the
    // annotation although it was queued after it.
    ASSERT_OK(dispatcher.OnContentChanged(*page, TDelivery::AfterPush));
    EXPECT_THAT(Heard(), IsEmpty());
    // This runs while the push delivers "content". What it queues waits for the next push, so 22
    // is missing from the log of this one.
    observer->reaction = [&] { return dispatcher.OnAnnotationModified(second, TDelivery::AfterPush); };
    ASSERT_OK(Push());
    EXPECT_THAT(Heard(), ElementsAre("content", "modified 21"));

    observer->reaction = [] { return TPdfError::Unexpected; };
    EXPECT_EQ(Push(), TPdfError::Unexpected);
    // The failed delivery left 22 in the queue, so the next push sends it together with 21 in one
    // call.
    ASSERT_OK(dispatcher.OnAnnotationModified(first, TDelivery::AfterPush));
    ASSERT_OK(Push());
    EXPECT_THAT(Heard(), ElementsAre("modified 22", "modified 21 22"));
}

TEST_F(PageModifications, DroppedStepLeavesNoRecords)
{
    ASSERT_OK(dispatcher.RecordAnnotationChanges(*page, {}, Ids({21})));
    ASSERT_OK(dispatcher.OnContentChanged(*page, TDelivery::AfterPush));
    dispatcher.ReportErrorAndRestore(TPdfError::Corrupted);
    // The removal of 21 was dropped with the step, so its change is reported again, unlike that of
    // a removed annotation. The content change that was waiting is gone too and does not follow
    // the push.
    ASSERT_OK(dispatcher.OnAnnotationModified(first, TDelivery::Immediate));
    ASSERT_OK(Push());
    EXPECT_THAT(Heard(), ElementsAre("inserted, removed 21", "error -995", "modified 21"));
}

TEST_F(PageModifications, ReplayGoesOnPastAPageThatIsGone)
{
    ASSERT_OK(dispatcher.OnMetricsChanged(*LoadPage(*document, 0)));
    ASSERT_OK(dispatcher.OnMetricsChanged(*page));
    // The observed page moves from index 1 to 0, which is the index that the restored range names
    // after the redo.
    ASSERT_OK(document->RemovePages(0, 1));
    ASSERT_OK(Push());
    ASSERT_OK(document->Undo());
    // Discards what the undo reported. Only the redo replays a record whose page is no longer
    // there.
    Heard();
    ASSERT_OK(document->Redo());
    EXPECT_THAT(Heard(), ElementsAre("metrics", "restored 0+1[][]"));
}

TEST_F(PageModifications, ChangesWithoutAPageReachEachObserverOnce)
{
    // The same observer now stands under two pages, so telling the observers of each page in turn
    // would reach it twice.
    ASSERT_OK(dispatcher.AddPageStateObserver(Id(50), *observer));
    first.pageId = {};
    ASSERT_OK(dispatcher.OnAnnotationModified(first, TDelivery::Immediate));
    ASSERT_OK(dispatcher.NotifyOptionalContentChanged(Ids({7})));
    // Ends only the registration for this page. The one under 50 stays, but it does not hear about
    // the metrics of this page.
    dispatcher.RemovePageStateObserver(page->Id(), *observer);
    ASSERT_OK(dispatcher.OnMetricsChanged(*page));
    EXPECT_THAT(Heard(), ElementsAre("modified 21", "groups 7"));
}

TEST_F(PageModifications, FocusMovesAndItsHolderIsWrittenBeforeAPush)
{
    second.isWidget = true;
    // Giving the focus to its present holder again does nothing, so "got 21" is logged once.
    for (TAnnotation* holder : {&first, &first, &second})
        dispatcher.SetFocus(holder);
    // The holder is written as part of the push and keeps the focus; "lost 22" comes only when the
    // focus is cleared.
    ASSERT_OK(document->PushState());
    EXPECT_EQ(dispatcher.GetFocusedWidgetId(), second.Id());
    dispatcher.SetFocus(nullptr);
    EXPECT_TRUE(dispatcher.GetFocusedWidgetId().IsNull());
    EXPECT_THAT(Heard(), ElementsAre("got 21", "lost 21", "got 22", "write 22", "lost 22"));
}

}  // namespace
