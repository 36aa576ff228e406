/*
 * Runs an asynchronous task through its steps before, during and after the work, and checks their
 * order, their threads and the error or value that Get gives back. The fixture starts a recording
 * task under a PDF::RunLoop that the test keeps on its own stack, and the task notes each step it
 * enters. Two tests at the end check a signal and a progress listener, without the fixture.
 */
#include "api/background.h"
#include "api/platform/application_environment.h"
#include "core/failure_note.h"
#include "pdf/run_loop.h"
#include "support/check.h"

#include <gmock/gmock.h>
#include <latch>

namespace {

using testing::ElementsAre;

// Each hook notes its name first and then gives its result through the comma operator, so a step
// appears in the list even when its function fails or throws.
struct CRecordingTask final : CPdfAsyncTask {
    CRecordingTask(std::function<TPdfError()> work, std::stop_token token)
        : CPdfAsyncTask(CPdfCancellationSignalImpl::Create(token), nullptr), work(std::move(work))
    {}

    TPdfError OnPreExecute() override { return Note("pre"), refusal(); }
    TPdfError OnExecuteAsync() override { return Note("work"), work(); }
    TPdfError OnPostExecute(TPdfError result) override { return Note("post"), result; }
    // Compares the running thread with the one that built the task. The list has no lock, so the
    // steps must not overlap although they run on different threads.
    void Note(std::string step) { steps.push_back(step + (std::this_thread::get_id() == home ? "" : " elsewhere")); }

    std::function<TPdfError()> work;
    std::function<TPdfError()> refusal = [] { return TPdfError::None; };
    const std::thread::id home = std::this_thread::get_id();
    std::vector<std::string> steps;
};

struct Background : testing::Test {
    // Builds and launches in one go, and replaces the fixture's task: after a second call,
    // task->steps shows the second task alone.
    PDF::Task<> Start(std::function<TPdfError()> work, std::stop_token token = {})
    {
        task = PdfMake<CRecordingTask>(work, token);
        return PDF::StartTask(nullptr,
                              [&](CPdfTaskHandlePtr* handle) { return task->ExecuteAsync(environment, handle); });
    }

    // Must stay above environment, which is built from it and is destroyed before it.
    CPdfEnvironmentOwner owner;
    CPdfEnvironment environment{owner, {}};
    CPdfAutoReleasePtr<CRecordingTask> task;
};

TPdfError Succeed()
{
    return TPdfError::None;
}

TEST_F(Background, CompletesOnTheStartingThread)
{
    const PDF::RunLoop loop;
    const PDF::Task<int> answer = Start(Succeed).Then([&](const PDF::Task<>&) { return task->Note("then"), 42; });
    // The work may already be over on its thread, but the task completes on this one, which does
    // not get to it before Get.
    EXPECT_FALSE(answer.IsCompleted());
    EXPECT_EQ(answer.Get(), 42);
    EXPECT_THAT(task->steps, ElementsAre("pre", "work elsewhere", "post", "then"));
}

TEST_F(Background, DoesNotStartWithoutAContext)
{
    // No loop exists here. The exception comes from starting, without a call to Get, and before
    // the pre step.
    EXPECT_THROW(Start(Succeed), PDF::Error);
    EXPECT_THAT(task->steps, ElementsAre());
}

TEST_F(Background, EndsCancelledBeforeOrDuringTheWork)
{
    const PDF::RunLoop loop;
    std::stop_source stop;
    // The work asks for the stop itself and still returns None, so the stop must count after the
    // work as well as before it.
    const PDF::Task<> during = Start([&] { return stop.request_stop(), TPdfError::None; }, stop.get_token());
    EXPECT_THROW(during.Get(), PDF::OperationCanceled);
    EXPECT_TRUE(during.IsCanceled());

    // The stop is requested by now: the work is skipped, yet the post step still runs.
    EXPECT_THROW(Start(Succeed, stop.get_token()).Get(), PDF::OperationCanceled);
    EXPECT_THAT(task->steps, ElementsAre("pre", "post"));
}

TEST_F(Background, FailsWithTheCodeOrWithUnexpectedForAnException)
{
    const PDF::RunLoop loop;
    const auto failsWith = [](const char* text) { return testing::ThrowsMessage<PDF::Error>(text); };
    EXPECT_THAT([&] { Start([] { return TPdfError::AccessDenied; }).Get(); }, failsWith("PDF_ERR_ACCESS_DENIED"));
    // An int is thrown because a handler for std::exception would not catch it.
    EXPECT_THAT([&] { Start([]() -> TPdfError { throw 1; }).Get(); }, failsWith("PDF_ERR_UNEXPECTED"));
}

/// A task refused before its work, as a save whose push fails, ends with that refusal and its reason, not as a task
/// that went wrong somewhere.
TEST_F(Background, ARefusalBeforeTheWorkIsWhatTheTaskAnswers)
{
    const auto refuse = [] { return PdfNoteFailure(TPdfError::Unsupported, "the field has no type"); };
    const PDF::RunLoop loop;
    task = PdfMake<CRecordingTask>(Succeed, std::stop_token{});
    // Has to be set before the launch, which runs the pre step; that is why Start, which leaves no
    // gap between the two, is not used here.
    task->refusal = refuse;
    const PDF::Task<> started =
        PDF::StartTask(nullptr, [&](CPdfTaskHandlePtr* handle) { return task->ExecuteAsync(environment, handle); });
    EXPECT_THAT([&] { started.Get(); },
                testing::ThrowsMessage<PDF::Error>("PDF_ERR_UNSUPPORTED: the field has no type"));
    EXPECT_THAT(task->steps, ElementsAre("pre"));

    task = PdfMake<CRecordingTask>(Succeed, std::stop_token{});
    task->refusal = refuse;
    // The direct call returns the bare code, so the reason is fetched separately by that code.
    EXPECT_EQ(task->Execute(), TPdfError::Unsupported);
    EXPECT_EQ(PdfTakeFailureNote(TPdfError::Unsupported), "the field has no type");
    EXPECT_THAT(task->steps, ElementsAre("pre"));
}

TEST_F(Background, RunsTasksThatWaitForEachOtherAndFinishesThemWithTheLoop)
{
    // Each task blocks until all twelve have arrived, so running fewer than twelve at once would
    // hang. The latch is declared outside the loop's scope because the tasks still use it while
    // the loop ends.
    std::latch meeting(12);
    std::vector<PDF::Task<>> tasks;
    {
        const PDF::RunLoop loop;
        for (int i = 0; i < 12; ++i)
            tasks.push_back(Start([&] { return meeting.arrive_and_wait(), TPdfError::None; }));
    }
    EXPECT_TRUE(std::ranges::all_of(tasks, &PDF::Task<>::IsCompleted));
}

TEST(Signal, AThrowingHandlerStopsNoOther)
{
    PDF::Signal<std::string> signal;
    std::string calls;
    // Appends before it throws, so the string shows that it ran. The first Raise gives "ab" and,
    // with this handler disconnected by the other in the middle of that call, the second adds just
    // "b".
    const auto first = signal.Connect([&](std::string& sender, auto&) { throw sender += "a"; });
    signal.Connect([&](std::string& sender, auto&) { sender += "b", signal.Disconnect(first); });
    EXPECT_THROW(signal.Raise(calls), std::string);
    signal.Raise(calls);
    EXPECT_EQ(calls, "abb");
}

TEST(Progress, IsReportedOnceInAThousandth)
{
    std::vector<float> reports;
    const auto listener = CPdfProgressListenerImpl::Create([&](float share) { reports.push_back(share); });
    listener->SetProgress(0);
    listener->SetProgressMax(10000);
    // A thousandth of 10000 is 10: the values 1 and 9 share the report 0, 10 and 19 share 0.001,
    // and 10000 gives 1.
    for (const uint64_t value : {1, 9, 10, 19, 10000})
        listener->SetProgress(value);
    EXPECT_THAT(reports, ElementsAre(-1, 0, 0.001f, 1));
}

}  // namespace
