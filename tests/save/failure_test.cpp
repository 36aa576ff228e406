// A save that is cut short at any write, by an error or by the death of the process, loses nothing.

#include "save/fixtures.h"

#include <csignal>
#include <sys/wait.h>

namespace {

enum class TSave { Incremental, NewHandler, Optimized };

/// Saves a changed document onto the file that it was opened from.
class InterruptedSave : public testing::TestWithParam<TSave> {
protected:
    static constexpr int kChanged = 6;

    static std::string Source()
    {
        CPdfBuilder builder = TitledPage();
        builder.AddCatalogEntries("/Extra " + Ref(builder.Add("(old)")));
        return builder.Build();
    }

    /// `interruption` takes the place of the write with that index, counted from the start of the save.
    TPdfError EditAndSave(int index, const std::function<TPdfError()>& interruption)
    {
        auto document = environment->Open();
        REQUIRE_OK(document->SetObject(Id(kChanged), *Parsed("(new)")));
        REQUIRE_OK(document->PushState());
        CPdfSecurityHandlerPtr handler;
        if (GetParam() == TSave::NewHandler)
            REQUIRE_OK(CPdfSecurityHandler::Create(*document, handler));

        environment->beforeWrite = [&, count = 0]() mutable {
            return count++ == index ? interruption() : TPdfError::None;
        };
        const TPdfError result =
            GetParam() == TSave::Optimized
                ? document->SaveOptimizedAsync(Utf16(Target()), {}, false, nullptr, nullptr, nullptr)
                : document->Save(Utf16(Target()), handler);
        environment->MendDisk();
        EXPECT_EQ(ObjectText(*document, kChanged), "(new)");
        return result;
    }

    std::string Target() const { return environment->SourcePath(); }

    void ExpectNothingLost()
    {
        if (const std::string target = ReadFile(Target()); target != Source()) {
            EXPECT_EQ(Complaints(target), "");
            EXPECT_EQ(ObjectText(*OpenDocument(target), kChanged), "(new)");
        }
        const auto recovered = environment->Open();
        EXPECT_EQ(ObjectText(*recovered, kChanged), "(new)");
        EXPECT_TRUE(recovered->IsModified() || ReadFile(Target()) != Source());

        // The states of the old file, replayed over the saved one, would apply the edits a second time.
        const std::string read = ReadFile(recovered->IsCached() ? environment->cache / "cached.pdf" : Target());
        if (read != Source()) {
            EXPECT_FALSE(recovered->CanUndo());
        }
    }

    CPdfAutoReleasePtr<CRecoveringEnvironment> environment;
};

TEST_P(InterruptedSave, FailedWriteIsReported)
{
    for (int index = 0;; ++index) {
        SCOPED_TRACE(index);
        environment = RecoveringEnvironment(Source());
        bool hasFailed = false;
        const TPdfError result = EditAndSave(index, [&] { return hasFailed = true, TPdfError::StorageIsFull; });
        EXPECT_EQ(result, hasFailed ? TPdfError::StorageIsFull : TPdfError::None);
        EXPECT_FALSE(FileExists(Target() + ".tmp"));
        ExpectNothingLost();
        if (!hasFailed)
            break;
    }
    EXPECT_NE(ReadFile(Target()), Source());
}

TEST_P(InterruptedSave, KilledProcessLeavesAWholeFileAndItsEdits)
{
    for (int index = 0, status = SIGKILL; WIFSIGNALED(status); ++index) {
        SCOPED_TRACE(index);
        environment = RecoveringEnvironment(Source());
        const pid_t child = fork();
        if (child == 0) {
            // Whatever the child leaves among the temporary files goes with the environment's directory.
            setenv("TMPDIR", environment->cache.Path().c_str(), 1);
            _exit(Failed(EditAndSave(index, [] { return raise(SIGKILL), TPdfError::None; })));
        }
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGKILL : WEXITSTATUS(status) == 0);
        ExpectNothingLost();
    }
    EXPECT_NE(ReadFile(Target()), Source());
}

INSTANTIATE_TEST_SUITE_P(Saves, InterruptedSave,
                         testing::Values(TSave::Incremental, TSave::NewHandler, TSave::Optimized));

}  // namespace
