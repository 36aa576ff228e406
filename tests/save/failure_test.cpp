// A save that is cut short at any write, by an error or by the death of the process, loses nothing.

#include "save/fixtures.h"

#include <csignal>
#include <filesystem>
#include <sys/wait.h>

namespace {

enum class TSave { Incremental, Keeping, Forgetting, NewHandler, Optimized };

/// Whether the document was saved onto its file once before the save that is cut short, so that the working copy
/// stands for a file that it was not copied from.
enum class TEarlierSave { None, Incremental };

/// Saves a changed document onto the file that it was opened from.
class InterruptedSave : public testing::TestWithParam<std::tuple<TSave, TEarlierSave>> {
protected:
    static constexpr int kChanged = 6;

    static TSave Kind() { return std::get<0>(GetParam()); }
    static bool IsSavedBefore() { return std::get<1>(GetParam()) == TEarlierSave::Incremental; }
    static std::string Edit() { return IsSavedBefore() ? "(newer)" : "(new)"; }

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
        if (IsSavedBefore()) {
            REQUIRE_OK(document->Save(Utf16(Target()), nullptr));
            REQUIRE_OK(document->SetObject(Id(kChanged), *Parsed("(newer)")));
            REQUIRE_OK(document->PushState());
        }
        CPdfSecurityHandlerPtr handler;
        if (Kind() == TSave::NewHandler)
            REQUIRE_OK(CPdfSecurityHandler::Create(*document, handler));

        environment->beforeWrite = [&, count = 0]() mutable {
            return count++ == index ? interruption() : TPdfError::None;
        };
        const std::u16string target = Utf16(Target());
        const TPdfError result =
            Kind() == TSave::Optimized ? document->SaveOptimizedAsync(target, {}, false, nullptr, nullptr, nullptr)
            : Kind() == TSave::Keeping
                ? document->SaveAsync(target, nullptr, nullptr, CPdfDocument::TUndoStack::Keep, {}, nullptr)
            : Kind() == TSave::Forgetting
                ? document->SaveAsync(target, nullptr, nullptr, CPdfDocument::TUndoStack::Reset, {}, nullptr)
                : document->Save(target, handler);
        environment->MendDisk();
        EXPECT_EQ(ObjectText(*document, kChanged), Edit());
        return result;
    }

    std::string Target() const { return environment->SourcePath(); }

    /// Whether the target holds the last edit. Otherwise it holds what it held before the save.
    bool IsSaved() const
    {
        const std::string target = ReadFile(Target());
        const std::string edit = ObjectText(*OpenDocument(target), kChanged);
        if (edit != Edit())
            EXPECT_EQ(edit, IsSavedBefore() ? "(new)" : "(old)");
        else
            EXPECT_EQ(Complaints(target), "");
        return edit == Edit();
    }

    void ExpectNothingLost()
    {
        const bool isSaved = IsSaved();
        const auto recovered = environment->Open();
        EXPECT_EQ(ObjectText(*recovered, kChanged), Edit());
        EXPECT_TRUE(recovered->IsModified() || isSaved);
        EXPECT_THAT(environment->log, testing::Each(testing::Not(testing::HasSubstr("has changed"))));

        // The states of the old file, replayed over the saved one, would apply the edits a second time.
        // A working copy that shared the file's bytes would take what another program writes into the file.
        if (recovered->IsCached()) {
            EXPECT_FALSE(std::filesystem::equivalent(environment->cache / "cached.pdf", Target()));
        }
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
        // Every failure that leaves the file as it was is reported; one after the move may come too late to be.
        EXPECT_EQ(result, hasFailed ? result : TPdfError::None);
        EXPECT_EQ(result, IsSaved() ? result : TPdfError::StorageIsFull);
        EXPECT_FALSE(FileExists(Target() + ".tmp"));
        ExpectNothingLost();
        if (!hasFailed)
            break;
    }
    EXPECT_TRUE(IsSaved());
}

TEST_P(InterruptedSave, KilledProcessLeavesAWholeFileAndItsEdits)
{
    // Where the platform does not own the working files, a document that goes on from its saved file deletes them.
    // Where a file cannot be given a second name, the working copy is copied.
    for (const auto& [platformOwned, linksFiles] : {std::pair(true, true), {false, true}, {false, false}}) {
        for (int index = 0, status = SIGKILL; WIFSIGNALED(status); ++index) {
            SCOPED_TRACE(testing::Message() << index << (platformOwned ? "" : ", the files not the platform's")
                                            << (linksFiles ? "" : ", no second names"));
            environment = RecoveringEnvironment(Source());
            environment->platformOwned = platformOwned;
            environment->linksFiles = linksFiles;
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
        EXPECT_TRUE(IsSaved());
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, InterruptedSave,
                         testing::Combine(testing::Values(TSave::Incremental, TSave::Keeping, TSave::Forgetting,
                                                          TSave::NewHandler, TSave::Optimized),
                                          testing::Values(TEarlierSave::None, TEarlierSave::Incremental)));

}  // namespace
