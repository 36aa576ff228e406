/*
 * Checks what a save leaves on disk and in the open document, both when it succeeds and when it
 * fails, is cancelled or is killed halfway. Many tests start from a TEditedFile, which has one
 * edit to save, and compare page texts afterwards. Faults come from the environment's hooks before
 * a write or a deletion; several tests move the fault along write by write until a run ends
 * without reaching it. The kill tests save in a forked child and let the parent open what is left
 * on disk and in the cache.
 */
#include "core/version.h"
#include "document/fixtures.h"
#include "filters/security/standard_security_handler.h"

#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::EndsWith;
using testing::Not;
using testing::StartsWith;
using TUndoStack = CPdfDocument::TUndoStack;

class CProgressRecorder final : public CPdfSimpleTaskObserver {
public:
    void OnTaskCompleted(const CPdfAsyncTask&, TPdfError error) override { result = error; }
    void SetProgressMax(uint64_t progressMax) override { maxima.push_back(progressMax); }

    void SetProgress(uint64_t progress) override
    {
        steps.push_back(progress);
        // The save is still under way here and waits for the hook, so a test can try calls that
        // must be refused.
        onProgress();
    }

    std::function<void()> onProgress = [] {};
    std::vector<uint64_t> maxima;
    std::vector<uint64_t> steps;
    std::optional<TPdfError> result;
};

/// A file of three pages on disk, open, with the first page removed.
struct TEditedFile {
    explicit TEditedFile(std::string bytes = NamedPages(3).Build(), size_t removed = 1) : original(std::move(bytes))
    {
        REQUIRE_OK(document->RemovePages(0, removed));
    }
    // The document lets go of its working copy as it goes, after the locals that the tests' hooks refer to.
    ~TEditedFile()
    {
        environment->beforeWrite = [] { return TPdfError::None; };
    }

    TPdfError Save(TUndoStack undoStack = TUndoStack::Keep, CPdfCancellationSignal* signal = nullptr,
                   CPdfAsyncTaskObserver* observer = nullptr) const
    {
        return document->SaveAsync(Utf16(path), signal, observer, undoStack, {}, nullptr);
    }

    // The order of the members matters: the file is written from original, and the environment
    // opens the document on path. They are destroyed in reverse, so the document goes before the
    // environment, and the directory after both.
    std::string original;
    CTempDir dir;
    std::string path = dir.Write("a.pdf", original);
    CPdfAutoReleasePtr<CControlledEnvironment> environment = PdfMake<CControlledEnvironment>();
    CPdfDocumentPtr document = environment->Open(path);
};

TEST(Save, AppendsToTheOpenedPathAndGoesOn)
{
    for (const std::string prefix : {"", "data before the header\n"}) {
        for (const auto& [undoStack, platformOwned] :
             {std::pair(TUndoStack::Keep, false), {TUndoStack::Reset, false}, {TUndoStack::Reset, true}}) {
            // Bytes 5 to 7 of the header %PDF-1.x hold the version, so the file claims 1.4. The
            // prefix is put in front afterwards; with it, the positions in the cross-reference
            // table no longer count from the first byte of the file.
            const TEditedFile file(prefix + NamedPages(3).Build().replace(5, 3, "1.4"));
            file.environment->platformOwned = platformOwned;
            ASSERT_OK(file.Save(undoStack));
            const std::string once = ReadFile(file.path);
            EXPECT_THAT(once, StartsWith(file.original));
            EXPECT_EQ(PageTexts(file.path), "p1 p2");
            EXPECT_EQ(OpenDocument(once)->Version().Value(), 107u);
            EXPECT_FALSE(file.document->IsModified());
            EXPECT_EQ(file.document->CanUndo(), undoStack == TUndoStack::Keep);
            // Kept states need the working copy. After Reset it is given up, except with
            // platformOwned set, where it stays.
            EXPECT_EQ(file.document->IsCached(), undoStack == TUndoStack::Keep || platformOwned);

            ASSERT_OK(InsertBlankPages(*file.document, 1, 1));
            ASSERT_OK(file.Save(undoStack));
            // After Reset the document goes on from the saved file, so the second update follows
            // all that the first save wrote. After Keep only the opened bytes are sure to lie in
            // front.
            EXPECT_THAT(ReadFile(file.path), StartsWith(undoStack == TUndoStack::Keep ? file.original : once));
            EXPECT_EQ(PageTexts(file.path), "p1 _ p2");
            EXPECT_THAT(file.dir.Entries(), ElementsAre("a.pdf"));
        }
    }
}

TEST(Save, RewritesARepairedFileOnce)
{
    std::string damaged = NamedPages(3).Build();
    // As long as the keyword it replaces, so no other position shifts, but the cross-reference
    // table can no longer be recognised.
    damaged.replace(damaged.find("\nxref") + 1, 4, "ruin");
    // The word startxref and its line end take 10 characters, so the first digit of the offset
    // gives way to "1 ": an offset of 1234 would now read as 1. Neither the table nor the way to
    // it is left, and the objects have to be found by searching the file.
    const TEditedFile file(damaged.replace(damaged.rfind("startxref") + 10, 1, "1 "));
    ASSERT_OK(file.Save(TUndoStack::Reset));
    const std::string rewritten = ReadFile(file.path);
    // An update would have carried the damage along, so the first save has to write the file
    // whole.
    EXPECT_EQ(rewritten.find("ruin"), std::string::npos);
    EXPECT_EQ(PageTexts(file.path), "p1 p2");

    ASSERT_OK(file.document->RemovePages(0, 1));
    ASSERT_OK(file.Save());
    // The document now goes on from a sound file, and the second save is an ordinary update behind
    // it.
    EXPECT_THAT(ReadFile(file.path), StartsWith(rewritten));
    EXPECT_EQ(PageTexts(file.path), "p2");
}

TEST(Save, ContinuesWithANewPassword)
{
    const TEditedFile file;
    CPdfStandardSecurityHandler::TPtr handler;
    ASSERT_OK(
        CPdfStandardSecurityHandler::Create(*file.document, {.userPassword = u"secret", .ownerPassword = {}}, handler));
    // The handler is given once. The later save passes none and has to go on encrypting with the
    // same password.
    ASSERT_OK(file.document->Save(Utf16(file.path), handler));
    EXPECT_TRUE(file.document->RequiresPassword());
    ASSERT_OK(InsertBlankPages(*file.document, 0, 1));
    ASSERT_OK(file.Save());
    EXPECT_EQ(PageTexts(file.path, "secret"), "_ p1 p2");
    EXPECT_NE(CommandOutput({"pdfinfo", "-upw", "secret", "-meta", file.path}).find("ModifyDate"), std::string::npos);
}

TEST(Save, CountsOnlyWhenTheHostConfirms)
{
    for (const TUndoStack undoStack : {TUndoStack::Keep, TUndoStack::Reset}) {
        const TEditedFile file;
        // A copy is no save of the document, so the edit still counts as unsaved.
        ASSERT_OK(file.document->SaveCopyAsync(Utf16(file.dir / "copy.pdf"), nullptr, nullptr, nullptr));
        EXPECT_EQ(PageTexts(file.dir / "copy.pdf"), "p1 p2");
        EXPECT_TRUE(file.document->IsModified());

        // From here on a finished save does not clear the modified state by itself: the host
        // reports how it went, and only success clears it. After a reported failure the same save
        // can be asked for again.
        file.environment->autoUpdateSavedState = false;
        ASSERT_OK(file.Save(undoStack));
        ASSERT_OK(file.document->OnSaveFailure());
        EXPECT_TRUE(file.document->IsModified());
        ASSERT_OK(file.Save(undoStack));
        EXPECT_TRUE(file.document->IsModified());
        ASSERT_OK(file.document->OnSaveSuccess());
        EXPECT_FALSE(file.document->IsModified());
        EXPECT_EQ(file.document->CanUndo(), undoStack == TUndoStack::Keep);
    }
}

TEST(Save, HoldsChangesUntilTheDocumentGoesOnFromTheSavedFile)
{
    for (const bool confirmed : {true, false}) {
        const TEditedFile file;
        file.environment->autoUpdateSavedState = false;
        // Returns with the file written but the host not heard yet; the document stays in between
        // until OnSaveSuccess or OnSaveFailure.
        ASSERT_OK(file.Save(TUndoStack::Reset));

        // Until the host settles the save, a change could only be dropped with the states.
        CPdfDictionaryPtr value;
        ASSERT_OK(PdfCreate(value));
        CPdfObjectIdentifier id, pageId;
        ASSERT_OK(file.document->GetPageId(0, pageId));
        EXPECT_EQ(file.document->AddObject(*value, id), TPdfError::InUse);
        EXPECT_EQ(file.document->SetObject(pageId, *value), TPdfError::InUse);
        EXPECT_EQ(file.document->Undo(), TPdfError::InUse);
        // Inserting a page is allowed in the meantime; only the push that would make a state of it
        // is refused. The blank page must still turn up in the save at the end, whichever way the
        // host decides.
        ASSERT_OK(InsertBlankPages(*file.document, 0, 1));
        EXPECT_EQ(file.document->PushState(), TPdfError::InUse);
        CPdfFilePtr copy;
        ASSERT_OK(file.environment->OpenFile(Utf16(file.dir / "copy.pdf"), CPdfFile::TFlags::WriteNew, copy));
        ASSERT_OK(file.document->SaveCopy(*copy));

        ASSERT_OK(confirmed ? file.document->OnSaveSuccess() : file.document->OnSaveFailure());
        ASSERT_OK(file.document->AddObject(*value, id));
        ASSERT_OK(file.Save(TUndoStack::Keep));
        EXPECT_EQ(PageTexts(file.path), "_ p1 p2");
    }
}

TEST(Save, KeepsEditsOutWhileItRuns)
{
    const TEditedFile file;
    const auto observer = PdfMake<CProgressRecorder>();
    observer->onProgress = [&] {
        CPdfObjectIdentifier id;
        // The two refusals differ: Undo from within the callback is denied, while asking for an
        // object number on another thread finds the document in use.
        EXPECT_EQ(file.document->Undo(), TPdfError::AccessDenied);
        // The temporary jthread joins at the end of the statement, so its check is over before the
        // save goes on, and id is still alive for it.
        std::jthread([&] { EXPECT_EQ(file.document->NewObjectId(id), TPdfError::InUse); });
    };
    ASSERT_OK(file.Save(TUndoStack::Keep, nullptr, observer));
    // Without a single step the checks in the hook would never have run.
    EXPECT_FALSE(observer->steps.empty());
    EXPECT_OK(file.document->Undo());
}

/// A save that goes on from the file it wrote reads that file, as a document does before its first save.
TEST(Save, TheWorkingCopyIsTheDocumentsOwnWhateverAnotherProgramWritesIntoTheFile)
{
    using TSaveTo = TPdfError (*)(const TEditedFile&, const std::string& path);
    const TSaveTo keep = [](const TEditedFile& file, const std::string& path) {
        return file.document->SaveAsync(Utf16(path), nullptr, nullptr, TUndoStack::Keep, {}, nullptr);
    };
    const TSaveTo forget = [](const TEditedFile& file, const std::string& path) {
        return file.document->SaveAsync(Utf16(path), nullptr, nullptr, TUndoStack::Reset, {}, nullptr);
    };
    const TSaveTo copy = [](const TEditedFile& file, const std::string& path) {
        return file.document->SaveCopyAsync(Utf16(path), nullptr, nullptr, nullptr);
    };
    // ontoItself makes the opened path the target, linksFiles says whether the environment can
    // give a file a second name, and hostConfirms leaves the save unsettled until the test reports
    // success.
    const struct {
        const char* name;
        TSaveTo save;
        bool ontoItself;
        bool linksFiles;
        bool hostConfirms = false;
    } cases[] = {
        {"kept onto itself", keep, true, true},
        {"kept onto itself, without second names", keep, true, false},
        {"kept, saved elsewhere", keep, false, true},
        {"forgotten, saved elsewhere", forget, false, true},
        {"forgotten, saved elsewhere, the host yet to confirm", forget, false, true, true},
        {"a copy onto itself", copy, true, true},
    };
    for (const auto& [name, save, ontoItself, linksFiles, hostConfirms] : cases) {
        SCOPED_TRACE(name);
        const TEditedFile file;
        file.environment->linksFiles = linksFiles;
        file.environment->autoUpdateSavedState = !hostConfirms;
        const std::string target = ontoItself ? file.path : file.dir / "b.pdf";
        ASSERT_OK(save(file, target));
        EXPECT_EQ(PageTexts(target), "p1 p2");
        if (file.document->IsCached()) {
            // Compares the files themselves, not their contents: were the working copy a second
            // name of the file, whatever another program writes into the file would change the
            // copy as well.
            EXPECT_FALSE(std::filesystem::equivalent(file.environment->cache / "cached.pdf", file.path));
        }
        if (hostConfirms) {
            ASSERT_OK(file.document->OnSaveSuccess());
        }

        // As a copy over it does, which writes into the file that the path names.
        WriteFile(file.path, NamedPages(5, "other").Build());
        EXPECT_EQ(PageTexts(*file.document), "p1 p2");
        // Going back needs bytes of the file as it was opened, which its path no longer holds.
        if (file.document->CanUndo()) {
            ASSERT_OK(file.document->Undo());
            EXPECT_EQ(PageTexts(*file.document), "p0 p1 p2");
        }
    }
}

TEST(Save, OneOntoItselfThatFailsLetsTheSecondNameGo)
{
    // The failures after the working copy is given its name: the name goes, and the document reads its file.
    for (int failing = 2; failing < 4; ++failing) {
        const TEditedFile file;
        int writes = 0;
        // Fails one write only, so whatever the save writes after it goes through.
        file.environment->beforeWrite = [&] {
            return writes++ == failing ? TPdfError::StorageIsFull : TPdfError::None;
        };
        ASSERT_EQ(file.Save(), TPdfError::StorageIsFull);
        EXPECT_FALSE(file.document->IsCached());
        EXPECT_FALSE(FileExists(file.environment->cache / "cached.pdf"));
        EXPECT_EQ(PageTexts(*file.document), "p1 p2");

        file.environment->beforeWrite = [] { return TPdfError::None; };
        // The failure must cost neither the edit nor the states: the same save works now, and Undo
        // still brings p0 back.
        ASSERT_OK(file.Save());
        EXPECT_EQ(PageTexts(file.path), "p1 p2");
        ASSERT_OK(file.document->Undo());
        EXPECT_EQ(PageTexts(*file.document), "p0 p1 p2");
    }
}

TEST(Save, OneThatGoesOnFromANewFileKilledAtAnyPointLeavesAWorkingCopyOfItsOwn)
{
    bool wasKilled = true;
    // Each round kills the save one write later, until a round ends before the fatal write.
    for (int fatal = 0; wasKilled; ++fatal) {
        const CTempDir dir;
        const std::string path = dir.Write("a.pdf", NamedPages(3).Build()), saved = dir / "b.pdf";
        // Made before the fork, so that the parent opens the document with the same cache
        // directory as the child did.
        const auto environment = PdfMake<CControlledEnvironment>();
        const pid_t child = fork();
        if (child == 0) {
            const auto document = environment->Open(path);
            if (Failed(document->RemovePages(0, 1)) || Failed(document->PushState()))
                _exit(1);
            // Set only now, so that the writes of the opening and the push are not counted. The
            // child counts down its own copy of fatal; the parent's stays as it is.
            environment->beforeWrite = [&] {
                if (fatal-- == 0)
                    std::raise(SIGKILL);
                return TPdfError::None;
            };
            // Leaving through _exit runs no destructors, so the directories stay for the parent,
            // and the child does not go on with the tests.
            _exit(Failed(document->SaveAsync(Utf16(saved), nullptr, nullptr, TUndoStack::Reset, {}, nullptr)));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        // A child that was not killed must have saved without an error.
        ASSERT_TRUE(wasKilled || status == 0) << fatal;

        // Opened as the file that the save was writing, the document holds the edit; from a working copy or the new
        // file, whatever another program then writes into the file that it was opened from.
        const bool isSaved = FileExists(saved);
        const auto document = environment->Open(isSaved ? saved : path);
        const auto texts = [&] {
            CPdfFilePtr copy;
            REQUIRE_OK(environment->OpenFile(Utf16(dir / "copy.pdf"), CPdfFile::TFlags::WriteNew, copy));
            REQUIRE_OK(document->SaveCopy(*copy));
            return PageTexts(dir / "copy.pdf");
        };
        EXPECT_EQ(texts(), "p1 p2") << fatal;
        if (!document->IsCached() && !isSaved)
            continue;  // It reads its file, as it did before the save.
        WriteFile(path, NamedPages(5, "other").Build());
        EXPECT_EQ(texts(), "p1 p2") << fatal;
    }
}

/// The ways to save in place, each of which must survive a fault at any point.
using TSave = TPdfError (*)(const TEditedFile&, CPdfCancellationSignal*);
// All of them save onto the opened path. The fault tests below run through this table, so a way
// added here meets the same faults.
constexpr TSave kSaves[] = {
    [](const TEditedFile& file, CPdfCancellationSignal* signal) { return file.Save(TUndoStack::Keep, signal); },
    [](const TEditedFile& file, CPdfCancellationSignal* signal) { return file.Save(TUndoStack::Reset, signal); },
    [](const TEditedFile& file, CPdfCancellationSignal* signal) {
        return file.document->SaveOptimizedAsync(Utf16(file.path), {}, false, signal, nullptr, nullptr);
    },
};

/// Whether the file is the complete result of the save; it must be that or the original.
bool IsSaved(const TEditedFile& file)
{
    // The bytes equal the original as long as the new file has not taken its place. Anything else
    // has to be complete: a file cut short shows up as a failed expectation on its pages.
    if (ReadFile(file.path) == file.original)
        return false;
    EXPECT_EQ(PageTexts(file.path), "p1 p2");
    return true;
}

TEST(Save, AFailedWriteLeavesTheOldFileOrTheNewOne)
{
    for (const TSave save : kSaves) {
        // Has no end condition: the loop is left at the first position that the save does not
        // reach.
        for (int failing = 0;; ++failing) {
            const TEditedFile file;
            int writes = 0;
            file.environment->beforeWrite = [&] {
                // True for one write only, so the retry further down works without the hook being
                // replaced.
                return writes++ == failing ? TPdfError::StorageIsFull : TPdfError::None;
            };
            const TPdfError error = save(file, nullptr);
            // With failing at 2 the hook has to run three times before the failure happens, which
            // takes writes to at least 3.
            const bool isSaved = IsSaved(file), hasFailed = writes > failing;
            // A failure after the move may come too late to be one.
            ASSERT_TRUE(Failed(error) ? hasFailed : !hasFailed || isSaved) << failing;
            ASSERT_THAT(file.dir.Entries(), ElementsAre("a.pdf")) << failing;
            ASSERT_THAT(file.environment->cache.Entries(), Each(Not(EndsWith(".tmp")))) << failing;
            // However the save ended, the user must be able to edit again.
            ASSERT_FALSE(file.document->UIModificationsDisabled());
            if (!hasFailed) {
                EXPECT_TRUE(isSaved);
                break;
            }

            // Nothing is lost: the next save works.
            ASSERT_OK(save(file, nullptr)) << failing;
            // Two pages whichever way the first attempt ended: the retry must not apply the edit
            // twice or lose it.
            ASSERT_EQ(OpenDocument(ReadFile(file.path))->PageCount(), 2u) << failing;
        }
    }
}

TEST(Save, CancelledAtAnyPointSaysWhatBecameOfTheFile)
{
    for (const TSave save : kSaves) {
        bool wasCancelled = true;
        for (int cancelling = 0; wasCancelled; ++cancelling) {
            const TEditedFile file;
            const auto signal = PdfMake<CTestSignal>();
            int writes = 0;
            file.environment->beforeWrite = [&] {
                // Unlike the single failure above, the cancellation lasts: with cancelling at 2,
                // writes 0 and 1 leave the signal unset and the later ones set it. The write
                // itself goes ahead, and the save has to notice when it next looks at the signal.
                signal->isSet = writes++ >= cancelling;
                return TPdfError::None;
            };
            const TPdfError error = save(file, signal);
            // A cancellation that comes once the new file has taken the old one's place is
            // reported as success, since the edit is saved by then.
            ASSERT_EQ(error, IsSaved(file) ? TPdfError::None : TPdfError::Canceled) << cancelling;
            ASSERT_EQ(file.document->IsModified(), Failed(error));
            ASSERT_THAT(file.dir.Entries(), ElementsAre("a.pdf"));
            // If the signal was never set, the save ended in fewer writes and no position is left
            // to try.
            wasCancelled = signal->isSet;
        }
    }
}

TEST(Save, AKilledProcessLeavesTheOldFileOrTheNewOne)
{
    for (const TSave save : kSaves) {
        bool wasKilled = true;
        for (int fatal = 0; wasKilled; fatal += 5) {  // Forking is slow under the sanitizers.
            const TEditedFile file;
            const pid_t child = fork();
            if (child == 0) {
                // The document was opened and edited before the fork, so the count begins with the
                // save.
                file.environment->beforeWrite = [&] {
                    if (fatal-- == 0)
                        std::raise(SIGKILL);
                    return TPdfError::None;
                };
                _exit(Failed(save(file, nullptr)));
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            ASSERT_TRUE(wasKilled || status == 0);
            ASSERT_TRUE(IsSaved(file) || wasKilled);
        }
    }
}

TEST(Save, AKillWhileTheWorkingCopyIsLetGoLosesNoSavedStepAndSetsNothingAside)
{
    using TLast = TPdfError (*)(CPdfDocument&, const std::string&);
    const TLast close = [](CPdfDocument& document, const std::string&) {
        document.Close(false);
        return TPdfError::None;
    };
    const TLast forget = [](CPdfDocument& document, const std::string& path) {
        return document.SaveAsync(Utf16(path), nullptr, nullptr, TUndoStack::Reset, {}, nullptr);
    };
    const TLast optimize = [](CPdfDocument& document, const std::string& path) {
        return document.SaveOptimizedAsync(Utf16(path), {}, false, nullptr, nullptr, nullptr);
    };
    // killedBefore names the file whose deletion is cut off. The rows thus stop at two places:
    // with the working copy still there, and with it gone but cached.pdf.saved left behind.
    const struct {
        const char* name;
        TLast last;
        std::string killedBefore;
    } cases[] = {
        {"a close, once the update file is gone", close, "cached.pdf"},
        {"a close, once the copy is gone", close, "cached.pdf.saved"},
        {"a save that goes on from its file, before the copy goes", forget, "cached.pdf"},
        {"a save that goes on from its file, once the copy is gone", forget, "cached.pdf.saved"},
        {"an optimised save, once the copy is gone", optimize, "cached.pdf.saved"},
    };
    for (const auto& [name, last, killedBefore] : cases) {
        SCOPED_TRACE(name);
        const CTempDir dir;
        const std::string path = dir.Write("a.pdf", NamedPages(4).Build());
        const auto environment = PdfMake<CControlledEnvironment>();
        const pid_t child = fork();
        if (child == 0) {
            // Two steps, each saved onto the file while the document goes on from its working copy.
            const auto document = environment->Open(path);
            // Removes the first page, so two steps turn p0 p1 p2 p3 into p2 p3.
            const auto step = [&] { return document->RemovePages(0, 1); };
            if (Failed(step()) || Failed(document->Save(Utf16(path), nullptr)) || Failed(step()) ||
                Failed(document->SaveAsync(Utf16(path), nullptr, nullptr, TUndoStack::Keep, {}, nullptr)))
                _exit(1);
            // Set after both saves, so that only deletions made by the last call count.
            environment->beforeDelete = [&](const std::string& deleted) {
                if (deleted == killedBefore)
                    std::raise(SIGKILL);
            };
            PdfIgnore(last(*document, path));
            // Reached only if no deletion of that name came up. A 1 stands for a preparation that
            // failed, and the parent prints the status to tell them apart.
            _exit(2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
        ASSERT_EQ(PageTexts(path), "p2 p3");

        // Opens on what the killed child left in the cache, and has to come to the same pages as
        // the saved file.
        const auto document = environment->Open(path);
        EXPECT_EQ(PageTexts(*document), "p2 p3");
        ASSERT_OK(document->RemovePages(0, 1));
        ASSERT_OK(document->SaveAsync(Utf16(path), nullptr, nullptr, TUndoStack::Keep, {}, nullptr));
        EXPECT_EQ(PageTexts(path), "p3");
        // Neither the log nor the cache may show a leftover that was put aside under another
        // ending.
        EXPECT_THAT(environment->log, Each(Not(testing::HasSubstr("kept with the ending"))));
        EXPECT_THAT(environment->cache.Entries(), Each(Not(EndsWith(".1"))));
    }
}

// The update file's header is written when the file is made and again when a save goes on from the file it wrote. A
// kill at any write of either leaves a header that the next opening reads or knows for one cut short, which held no
// state: nothing is set aside, and nothing that a call had returned is lost.
TEST(Save, AKillWhileTheUpdateFileHeaderIsWrittenSetsNothingAside)
{
    // pages is what the document shows after a kill. In the first row the step may also have been
    // recorded in time, which the check below allows for.
    const struct {
        const char* name;
        bool isFirst;
        const char* pages;
    } cases[] = {{"the first header, with a step after it", true, "p0 p1 p2 p3"},
                 {"the header of a save that goes on from its file", false, "p2 p3"}};
    for (const auto& [name, isFirst, pages] : cases) {
        // Taken as a raw status, SIGKILL reads as ended by a signal, which lets the first round
        // begin. After that the loop runs until a child exits by itself.
        for (int fatal = 0, status = SIGKILL; WIFSIGNALED(status); ++fatal) {
            SCOPED_TRACE(testing::Message() << name << ", killed at write " << fatal);
            const CTempDir dir;
            const std::string path = dir.Write("a.pdf", NamedPages(4).Build());
            const auto environment = PdfMake<CControlledEnvironment>();
            int left = fatal;
            const auto killAt = [&] {
                environment->beforeWrite = [&] {
                    if (left-- == 0)
                        std::raise(SIGKILL);
                    return TPdfError::None;
                };
            };
            const pid_t child = fork();
            if (child == 0) {
                // In the first row the count starts before the opening, so that the writes that
                // make the update file are in it; in the second it starts only after two saves.
                if (isFirst)
                    killAt();
                const auto document = environment->Open(path);
                const auto step = [&] { return document->RemovePages(0, 1); };
                if (isFirst)
                    _exit(Failed(step()) || Failed(document->PushState()));
                if (Failed(step()) || Failed(document->Save(Utf16(path), nullptr)) || Failed(step()) ||
                    Failed(document->SaveAsync(Utf16(path), nullptr, nullptr, TUndoStack::Keep, {}, nullptr)))
                    _exit(1);
                killAt();
                _exit(Failed(document->SaveAsync(Utf16(path), nullptr, nullptr, TUndoStack::Reset, {}, nullptr)));
            }
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0);

            const auto document = environment->Open(path);
            const std::string texts = PageTexts(*document);
            // The kill came before PushState returned, so the document may or may not hold the
            // step. Once the call has returned, the step must be there.
            if (isFirst && WIFSIGNALED(status)) {
                EXPECT_THAT(texts, testing::AnyOf(pages, "p1 p2 p3"));
            } else {
                EXPECT_EQ(texts, isFirst ? "p1 p2 p3" : pages);
            }
            EXPECT_THAT(environment->log, Each(Not(testing::HasSubstr("kept with the ending"))));
            EXPECT_THAT(environment->cache.Entries(), Each(Not(EndsWith(".1"))));
            ASSERT_OK(document->RemovePages(0, 1));
            ASSERT_OK(document->SaveAsync(Utf16(path), nullptr, nullptr, TUndoStack::Keep, {}, nullptr));
            // Drops the first page's name and the space behind it: "p2 p3" leaves "p3".
            EXPECT_EQ(PageTexts(path), texts.substr(3));
        }
    }
}

// A page or a node that other readers would not count, or count otherwise: read as the one page, also where the
// document cannot be changed, edited before the first push and after, and written by every save as a tree that they
// count.
TEST(Save, EverySaveWritesAPageTreeThatOtherReadersCount)
{
    enum class TShape { PageAsTree, PageInTheCatalog, PageAmongTheKids, NodeInTheCatalog, LyingCount };
    const auto build = [](TShape shape) {
        CPdfBuilder pdf;
        // Only the entries, without brackets around them, so that the same page can be an object
        // or stand directly inside another.
        const std::string page = "/Type /Page /MediaBox [0 0 100 100] /Contents " +
                                 Ref(pdf.AddStream("", "BT /F 12 Tf 20 50 Td (p0) Tj ET")) +
                                 " /Resources << /Font << /F " +
                                 Ref(pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")) + " >> >>";
        switch (shape) {
        case TShape::PageAsTree: pdf.Set(CPdfBuilder::kPageTree, "<< " + page + " >>"); break;
        case TShape::PageInTheCatalog:
            pdf.Set(CPdfBuilder::kCatalog, "<< /Type /Catalog /Pages << " + page + " >> >>");
            break;
        // The page stands directly in the array and so has no object number of its own.
        case TShape::PageAmongTheKids:
            pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Kids [<< " + page + " /Parent 2 0 R >>] >>");
            break;
        case TShape::NodeInTheCatalog:
            pdf.Set(CPdfBuilder::kCatalog, "<< /Type /Catalog /Pages << /Type /Pages /Count 1 /Kids [" +
                                               Ref(pdf.Add("<< " + page + " >>")) + "] >> >>");
            break;
        // The node claims nine pages and lists one; what it lists is what counts.
        case TShape::LyingCount:
            pdf.Set(CPdfBuilder::kPageTree,
                    "<< /Type /Pages /Count 9 /Kids [" + Ref(pdf.Add("<< " + page + " /Parent 2 0 R >>")) + "] >>");
            break;
        }
        return pdf.Build();
    };
    enum class TEdit { None, Inserted, Rotated };
    for (const TShape shape : {TShape::PageAsTree, TShape::PageInTheCatalog, TShape::PageAmongTheKids,
                               TShape::NodeInTheCatalog, TShape::LyingCount}) {
        const auto readOnly = OpenDocument(build(shape));
        ASSERT_EQ(readOnly->PageCount(), 1u) << int(shape);
        EXPECT_EQ(LoadPage(*readOnly)->MediaBox().right, 100) << int(shape);
        for (const TEdit edit : {TEdit::None, TEdit::Inserted, TEdit::Rotated}) {
            for (size_t save = 0; save < std::size(kSaves); ++save) {
                SCOPED_TRACE(testing::Message()
                             << "shape " << int(shape) << ", edit " << int(edit) << ", save " << save);
                // Nothing is removed, so in the round without an edit the save has to put the tree
                // in order although the document is unchanged.
                const TEditedFile file(build(shape), 0);
                ASSERT_EQ(file.document->PageCount(), 1u);
                if (edit == TEdit::Inserted) {
                    ASSERT_OK(InsertBlankPages(*file.document, 1, 1));
                    ASSERT_OK(file.document->PushState());
                }
                if (edit == TEdit::Rotated) {
                    const auto page = LoadPage(*file.document);  // Before the first push writes the tree.
                    ASSERT_OK(page->Rotate(90));
                    ASSERT_OK(page->Serialize());
                }
                ASSERT_OK(kSaves[save](file, nullptr));
                const bool isInserted = edit == TEdit::Inserted;
                EXPECT_EQ(PageTexts(file.path), isInserted ? "p0 _" : "p0");
                // Two programs that read the tree in their own way must come to the same count.
                EXPECT_EQ(CommandOutput({"qpdf", "--show-npages", file.path}), isInserted ? "2\n" : "1\n");
                const TCommandResult info = RunCommand({"pdfinfo", file.path});
                EXPECT_THAT(info.output,
                            testing::HasSubstr(isInserted ? "Pages:           2\n" : "Pages:           1\n"));
                EXPECT_THAT(info.output,
                            testing::HasSubstr(edit == TEdit::Rotated ? "rot:        90" : "rot:        0"));
                EXPECT_EQ(info.errors, "");
                EXPECT_EQ(QpdfComplaints(file.path), "");
            }
        }
    }
}

TEST(Save, OptimizedKeepsTitleAndPasswordAndDropsTheRest)
{
    CPdfBuilder pdf = NamedPages(3);
    // The title is an object of its own, so the rewrite has to follow the reference from the
    // information dictionary to keep it.
    pdf.AddTrailerEntries("/Info " + Ref(pdf.Add("<< /Title " + Ref(pdf.Add("(The title)")) + " >>")));
    for (const std::string password : {"", "user"}) {
        const CTempDir dir;
        const std::string path = dir.Write(
            "a.pdf", password.empty() ? pdf.Build() : Qpdf(pdf.Build(), {"--encrypt", password, "owner", "256", "--"}));
        const auto document = PdfMake<CControlledEnvironment>()->Open(path);
        if (!password.empty())
            REQUIRE_OK(document->Authenticate(Utf16(password)));
        ASSERT_OK(document->RemovePages(1, 1));
        const auto observer = PdfMake<CProgressRecorder>();
        ASSERT_OK(document->SaveOptimizedAsync(Utf16(path), {}, true, nullptr, observer, nullptr));

        EXPECT_EQ(PageTexts(path, password), "p0 p2");
        EXPECT_THAT(CommandOutput({"pdfinfo", "-meta", "-upw", password, path}), testing::HasSubstr("The title"));
        // Without a password the file opens only if it was not encrypted.
        EXPECT_EQ(RunCommand({"pdfinfo", path}).exitCode == 0, password.empty());
        // The page text shows in the raw bytes only where nothing is encrypted. There, the absence
        // of (p1) means that the removed page's content is gone, which an update behind the old
        // bytes would have kept.
        EXPECT_EQ(ReadFile(path).find("(p0)") != std::string::npos, password.empty());
        EXPECT_EQ(ReadFile(path).find("(p1)"), std::string::npos);
        // One range for the whole save, with steps that do not go back and end at its maximum.
        EXPECT_THAT(observer->maxima, ElementsAre(100));
        EXPECT_TRUE(std::ranges::is_sorted(observer->steps));
        EXPECT_EQ(observer->steps.back(), 100u);
        EXPECT_FALSE(document->IsModified());
        EXPECT_EQ(LoadPage(*document, 1)->MediaBox().right, 100);
    }
}

TEST(Save, BitmapsComeBackByteForByte)
{
    using TFormat = CPdfDocument::TImageFormat;
    std::vector<uint32_t> pixels(211 * 173);
    std::string alpha, rgb, bgr;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Spreads the values over all four bytes; the cast keeps the low 32 bits. Pixel 1 is
        // 0x9E3779B1, which adds 9E to alpha, 37 79 B1 to rgb and B1 79 37 to bgr.
        const uint32_t pixel = pixels[i] = uint32_t(i * 2654435761u);
        alpha += char(pixel >> 24);
        rgb += {char(pixel >> 16), char(pixel >> 8), char(pixel)};
        bgr += {char(pixel), char(pixel >> 8), char(pixel >> 16)};
    }
    for (const TFormat format : {TFormat::Argb, TFormat::Abgr, TFormat::OpaqueAbgr}) {
        const auto document = OpenEditableDocument(NamedPages(1).Build());
        CPdfObjectIdentifier id;
        ASSERT_OK(document->AddImageObject({pixels.data(), 211, 173}, format, id));
        const CTempDir dir;
        const std::string path = dir.Write("a.pdf", SavedBytes(*document));
        const auto data = [&](CPdfObjectIdentifier of) {
            return CommandOutput(
                {"qpdf", "--show-object=" + std::to_string(of.number), "--filtered-stream-data", path});
        };
        // The stream holds red, green and blue in that order either way: an Abgr pixel has red in
        // its lowest byte, so the string built from the low byte up fits it. Each side is 211 *
        // 173 * 3 = 109509 bytes long, which EXPECT_TRUE does not print.
        EXPECT_TRUE(data(id) == (format == TFormat::Argb ? rgb : bgr));

        CPdfDictionaryPtr image;
        ASSERT_OK(document->LoadDictionary(id, image));
        EXPECT_EQ(image->GetValueOr("Width", 0), 211);
        const CPdfObjectIdentifier mask = image->GetValueOr("SMask", CPdfObjectIdentifier());
        // The opaque format gets no mask, although the same pixels carry alpha bits.
        EXPECT_TRUE(format == TFormat::OpaqueAbgr ? mask.IsNull() : data(mask) == alpha);
    }
}

TEST(Save, AnUpdateOfTheXfaAloneHasATrailerForWhatItWrites)
{
    CPdfBuilder pdf = NamedPages(2);
    const int datasets = pdf.AddStream("", "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"/>");
    pdf.AddCatalogEntries("/NeedsRendering true /AcroForm << /Fields [] /XFA " + Ref(datasets) + " >>");
    // A new object, and the information dictionary that the save makes, lie beyond the file's objects and stay out.
    const CTempDir dir;
    const std::string original = pdf.Build(), path = dir.Write("a.pdf", original);
    const auto environment = PdfMake<CControlledEnvironment>();
    const CPdfDocumentPtr document = environment->Open(path);
    CPdfObjectIdentifier added;
    ASSERT_OK(document->AddObject(*CPdfDictionary::Create(), added));
    const std::string_view data =
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">2</xfa:datasets>";
    ASSERT_OK(document->SetObject({uint32_t(datasets)}, *CPdfDictionary::Create(),
                                  TPdfBytes(reinterpret_cast<const uint8_t*>(data.data()), data.size())));
    ASSERT_OK(document->SaveAsync(Utf16(path), nullptr, nullptr, TUndoStack::Keep, {}, nullptr));
    EXPECT_EQ(QpdfComplaints(path), "");
    // Cuts off the opened bytes, so that the checks see only what the save has added.
    const std::string update = ReadFile(path).substr(original.size());
    EXPECT_NE(update.find(data), std::string::npos);
    EXPECT_EQ(update.find("/Info"), std::string::npos) << update;
}

}  // namespace
