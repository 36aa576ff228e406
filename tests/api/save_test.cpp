/*
 * Saves edited documents in the ways the API offers, then checks the bytes on disk, the state the
 * document is left in and what an error says. The fixture writes a file of three lettered pages
 * and hands out a document with the middle one removed as a pushed step, so "AC" in a target means
 * that the edit arrived. An asynchronous save has to be waited for with Get() before its file is
 * looked at, and Get() is also where its failure is thrown. Two tests fork child processes, one to
 * die with a document open and one to run under a file size limit.
 */
#include "api/application.h"

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using enum PDF::ErrorCode;
using testing::ElementsAre;
using testing::HasSubstr;

/// A document "ABC" whose middle page has been removed.
struct Save : CApplication {
    // Leaves pages A and C with one step to undo. With autoUpdateSavedState false, a finished save
    // does not settle the document's state by itself: the test must call OnSaveSuccess or
    // OnSaveFailure, as an application would.
    std::shared_ptr<PDF::Document> OpenEdited(bool autoUpdateSavedState = true)
    {
        const auto document = PDF::Document::Open(path, NewEnvironment(autoUpdateSavedState));
        document->RemovePages(1, 1);
        document->PushState();
        return document;
    }

    // isIncremental expects the saved file to begin with the bytes of the opened one, the edit
    // being appended. staysModified expects the document to count as modified afterwards, as it
    // does after a copy.
    struct TForm {
        const char* name;
        std::function<void(PDF::Document&)> save;
        bool isIncremental, staysModified;
    };

    /// Each way to save into `out`.
    std::vector<TForm> Forms() const
    {
        // The lambdas reach `out` through the fixture, so they must not outlive it.
        return {
            {"plain", [&](auto& d) { d.Save(out); }, true, false},
            {"async", [&](auto& d) { d.SaveAsync(out, true).Get(); }, true, false},
            {"copy", [&](auto& d) { d.SaveCopy(out); }, true, true},
            {"async copy", [&](auto& d) { d.SaveCopyAsync(out).Get(); }, true, true},
            {"optimized", [&](auto& d) { d.SaveOptimizedAsync(out).Get(); }, false, false},
            {"optimized copy", [&](auto& d) { d.SaveOptimizedCopyAsync(out, true, {.JpegQuality = 50}).Get(); }, false,
             true},
        };
    }

    // The order of these members matters: `original` is read from the file that initialising
    // `path` has just written.
    const std::string path = WriteLetters("ABC"), original = ReadFile(path), out = files / "out.pdf";
};

TEST_F(Save, EveryFormWritesASoundFile)
{
    for (const auto& [name, save, isIncremental, staysModified] : Forms()) {
        SCOPED_TRACE(name);
        // The target already exists with other content, so a save has to replace it rather than
        // add to it.
        files.Write("out.pdf", "stale");
        const auto document = OpenEdited();
        save(*document);
        EXPECT_EQ(LettersOf(out), "AC");
        EXPECT_EQ(ReadFile(out).starts_with(original), isIncremental);
        EXPECT_EQ(document->IsModified(), staysModified);
        // The edit went to another file, so the opened one keeps its bytes.
        EXPECT_EQ(ReadFile(path), original);
    }
}

TEST_F(Save, OfEachFormWritesThePageTreeOfACatalogThatNamesAPageAsItsTree)
{
    // Some writers name the one page as the tree, whose node is the page's parent; others leave out the node.
    CPdfBuilder pdf;
    const int page = pdf.AddTextPage("P");
    pdf.Set(CPdfBuilder::kCatalog, "<< /Type /Catalog /Pages " + Ref(page) + " >>");
    const std::string aboveNode = files.Write("above node.pdf", pdf.Build());
    // The catalog still names the page, but the node that was the page's parent is now null.
    pdf.Set(CPdfBuilder::kPageTree, "null");
    const std::string alone = files.Write("alone.pdf", pdf.Build());

    for (const std::string& named : {aboveNode, alone}) {
        for (const bool rewritesContent : {false, true}) {
            for (const auto& form : Forms()) {
                SCOPED_TRACE(named + ", " + form.name + (rewritesContent ? ", its content written anew" : ""));
                const auto document = Open(named);
                ASSERT_EQ(document->PageCount(), 1);
                const auto first = PageAt(document, 0);
                const CPicture picture = Draw(*first);
                // Something other than white is drawn, so the page is really found and not
                // replaced by an empty one.
                EXPECT_LT(picture.Count(CPicture::kWhite), picture.Width() * picture.Height());
                // Writing the content anew changes the page object itself, so the save has to
                // combine that change with the page tree it writes.
                if (rewritesContent) {
                    first->GetLayout(true)->UpdatePageContents();
                    first->Serialize();
                }
                form.save(*document);
                EXPECT_EQ(LettersOf(out), "P");
                // Other programs read the result too, so the check does not rest on this engine's
                // tolerance of odd page trees.
                EXPECT_THAT(CommandOutput({"pdfinfo", out}), testing::ContainsRegex("Pages: +1\n"));
                EXPECT_EQ(QpdfComplaints(out), "");
            }
        }
    }

    // A page written in place of the tree has no object to open it from: every page that the document counts opens.
    pdf.Set(CPdfBuilder::kCatalog, "<< /Type /Catalog /Pages << /Type /Page /MediaBox [0 0 200 200] >> >>");
    const auto inPlace = Open(files.Write("in place.pdf", pdf.Build()));
    // The page count is left open and may be 0; what matters is that no counted page throws when
    // it is opened and drawn.
    for (int index = 0; index < inPlace->PageCount(); ++index)
        Draw(*PageAt(inPlace, index));
}

TEST_F(Save, ACopyThatIsStoppedThrowsAndLeavesTheTargetAsItWas)
{
    using TCopy = std::function<void(PDF::Document&, std::stop_token, PDF::Progress)>;
    const std::pair<const char*, TCopy> copies[] = {
        {"copy", [&](auto& d, auto token, auto progress) { d.SaveCopy(out, token, progress); }},
        {"async copy", [&](auto& d, auto token, auto progress) { d.SaveCopyAsync(out, token, progress).Get(); }},
        {"optimized copy",
         [&](auto& d, auto token, auto progress) { d.SaveOptimizedCopyAsync(out, false, {}, token, progress).Get(); }},
    };
    for (const auto& [name, copy] : copies) {
        // A stop requested beforehand must be noticed although no work has begun; otherwise the
        // first progress report requests it, in the middle of the work.
        for (const bool stopsBefore : {true, false}) {
            SCOPED_TRACE(std::string(name) + (stopsBefore ? " stopped before" : " stopped while it writes"));
            files.Write("out.pdf", "an earlier version");
            const auto document = OpenEdited();
            std::stop_source stop;
            if (stopsBefore)
                stop.request_stop();
            EXPECT_THROW(copy(*document, stop.get_token(), [&](float) { stop.request_stop(); }),
                         PDF::OperationCanceled);
            EXPECT_EQ(ReadFile(out), "an earlier version");
            // A stopped copy must not leave a partial file beside the target.
            EXPECT_FALSE(FileExists(out + ".tmp"));
            // The same document can still be copied once nothing stops it, so the stopped run did
            // no harm to its state.
            document->SaveCopy(out);
            EXPECT_EQ(LettersOf(out), "AC");
        }
    }
}

TEST_F(Save, OntoItsOwnPathKeepsTheEarlierRevision)
{
    // The temporary document lives to the end of this statement, and so until Get() has returned.
    OpenEdited()->SaveAsync(path, false).Get();
    EXPECT_EQ(LettersOf(path), "AC");
    // The save appended to the file, so its first bytes, as many as the original had, are the
    // earlier revision.
    Open(path)->SaveRevision(out, std::ssize(original));
    EXPECT_EQ(ReadFile(out), original);
    // Writes to /dev/full fail as on a full disk, which gives the error without filling one.
    EXPECT_THAT([&] { Open(path)->SaveRevision("/dev/full", 0); }, FailsWith(StorageIsFull));
}

TEST_F(Save, SetsAndRemovesAPassword)
{
    const auto document = OpenEdited();
    document->Save(
        out, PDF::StandardSecurityHandler::Create(document, u"user", u"owner", -4, true, PDF::CryptMethod::AESV3, 256));
    EXPECT_THAT(CommandOutput({"qpdf", "--show-encryption", "--password=user", out}), HasSubstr("AESv3"));
    // qpdf exits with 0 here when the file cannot be opened without a password.
    EXPECT_EQ(RunCommand({"qpdf", "--requires-password", out}).exitCode, 0);
    EXPECT_EQ(LettersOf(out, "user"), "AC");
    // The open document goes on with the new encryption as well, not just the file.
    EXPECT_EQ(PDF::SecurityHandler::Load(document)->KeyLengthInBits(), 256);

    // A handler created from the document alone stands for no encryption, so saving with it
    // removes the password.
    document->SaveAsync(out, PDF::SecurityHandler::Create(document)).Get();
    EXPECT_THAT(CommandOutput({"qpdf", "--show-encryption", out}), HasSubstr("not encrypted"));
    EXPECT_EQ(LettersOf(out), "AC");
}

TEST_F(Save, OfADocumentWhosePasswordWasNotGivenIsRefusedWithNothingWritten)
{
    // A handler belongs to a document, so one is made for each document that is saved.
    const auto aes256 = [](auto& d) {
        return PDF::StandardSecurityHandler::Create(d, u"new", u"new", -4, true, PDF::CryptMethod::AESV3, 256);
    };
    // Each entry runs twice on the same document: first it must be refused, then, with the
    // password given, it must go through. The last one loads the handler instead of saving.
    const std::pair<const char*, std::function<void(const std::shared_ptr<PDF::Document>&)>> saves[] = {
        {"without a password", [&](auto& d) { d->SaveAsync(out, PDF::SecurityHandler::Create(d)).Get(); }},
        {"with a new one", [&](auto& d) { d->SaveAsync(out, aes256(d)).Get(); }},
        {"with a new one, at once", [&](auto& d) { d->Save(out, aes256(d)); }},
        {"as it is", [&](auto& d) { d->SaveAsync(out, true).Get(); }},
        {"a copy", [&](auto& d) { d->SaveCopyAsync(out).Get(); }},
        {"a copy, at once", [&](auto& d) { d->SaveCopy(out); }},
        {"optimised", [&](auto& d) { d->SaveOptimizedCopyAsync(out, false, {}).Get(); }},
        {"the handler", [&](auto& d) { PDF::SecurityHandler::Load(d); }},
    };
    const std::string locked = files / "locked.pdf";
    // These give RC4 and AES with 128-bit keys, then AES with 256. A 256-bit key implies AES, so
    // the third entry fills the place of the cipher option with one that does not affect the
    // cipher.
    for (const auto& [bits, cipher] :
         {std::pair{"128", "--use-aes=n"}, {"128", "--use-aes=y"}, {"256", "--print=full"}}) {
        // qpdf refuses to write RC4 unless weak cryptography is allowed.
        CommandOutput({"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", bits, cipher, "--", path, locked});
        for (const auto& [name, save] : saves) {
            SCOPED_TRACE(std::string(bits) + cipher + ", " + name);
            // The last round's successful save left a file here, which would hide whether the
            // refused one wrote anything.
            std::filesystem::remove(out);
            const auto document = Open(locked);
            ASSERT_TRUE(document->RequiresPassword());
            EXPECT_THAT([&] { save(document); },
                        testing::Throws<PDF::Error>(testing::AllOf(
                            testing::Property(&PDF::Error::Code, int(AccessDenied)),
                            testing::Property(&PDF::Error::what, HasSubstr("the password was not given")))));
            EXPECT_FALSE(std::filesystem::exists(out));
            // An exception from the save that follows would fail the test, so the refusal must not
            // have left the document unusable.
            document->SetPassword(u"user");
            save(document);
        }
    }
}

TEST_F(Save, CancelledLeavesEverythingAsItWas)
{
    for (const bool autoUpdateSavedState : {true, false}) {
        const auto document = OpenEdited(autoUpdateSavedState);
        std::stop_source stop;
        // The stop comes with the first progress report, while the save onto the document's own
        // file is under way.
        const PDF::Task<> saving =
            document->SaveAsync(path, false, stop.get_token(), [&](float) { stop.request_stop(); });
        EXPECT_THROW(saving.Get(), PDF::OperationCanceled);
        EXPECT_EQ(ReadFile(path), original);
        // No temporary file may remain beside the original.
        EXPECT_THAT(files.Entries(), ElementsAre("ABC.pdf"));
        EXPECT_TRUE(document->IsModified());
        // A save that was broken off must not leave the document restricted.
        EXPECT_EQ(document->EffectivePermissions(), PDF::Permissions::All);
    }
}

TEST_F(Save, WaitsForTheApplicationsVerdict)
{
    const auto document = OpenEdited(false);
    document->SaveAsync(out, false).Get();
    // After a reported failure the document still counts as modified, although the file was
    // written.
    document->OnSaveFailure();
    EXPECT_TRUE(document->IsModified());
    document->SaveAsync(out, false).Get();
    // This step is pushed between the save and its verdict: the file holds AC while the document
    // has moved on to C.
    document->RemovePages(0, 1);
    document->PushState();
    // Success applies to the state that was saved, not to the present one. The document is
    // therefore still modified at C, and unmodified once Undo brings it back to AC.
    document->OnSaveSuccess();
    EXPECT_TRUE(document->IsModified()) << "the last step is not in the file";
    document->Undo();
    EXPECT_FALSE(document->IsModified());
}

TEST_F(Save, HoldsEditsUntilTheDocumentGoesOnFromTheSavedFile)
{
    const auto document = OpenEdited(false);
    // This save goes onto the open file and forgets the steps, so until the verdict the document
    // cannot take a new one.
    document->SaveAsync(path, true).Get();
    document->RemovePages(0, 1);
    EXPECT_THAT([&] { document->PushState(); }, FailsWith(InUse));
    // The copy still holds AC: the removal of A has been made but could not be pushed as a step.
    document->SaveCopy(out);
    EXPECT_EQ(LettersOf(out), "AC");

    document->OnSaveSuccess();
    EXPECT_FALSE(document->CanUndo());
    // The removal made before the verdict was held, not lost: it can be pushed now, and the next
    // save writes C.
    document->PushState();
    document->Save(path);
    EXPECT_EQ(LettersOf(path), "C");
}

TEST_F(Save, RightAfterAnOpenActionSaysWhatItWaitsFor)
{
    CPdfBuilder pdf;
    const int page = pdf.AddPage("");
    // Opening a document with an open action queues events, and a save made at once is refused
    // until they have run.
    pdf.AddCatalogEntries("/OpenAction [" + Ref(page) + " /Fit]");
    const auto document = Open(files.Write("opens.pdf", pdf.Build()));
    // The message must name both ways out: running the loop first, or saving asynchronously.
    const auto waits = testing::Throws<PDF::Error>(
        testing::AllOf(testing::Property(&PDF::Error::Code, int(InUse)),
                       testing::Property(&PDF::Error::what, AllOf(HasSubstr("RunLoop"), HasSubstr("SaveAsync")))));
    EXPECT_THAT([&] { document->Save(out); }, waits);
    EXPECT_THAT([&] { document->SaveCopy(out); }, waits);
    EXPECT_FALSE(std::filesystem::exists(out));
    // Once the queue is empty, the same call that was refused succeeds.
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    document->Save(out);
    EXPECT_EQ(QpdfComplaints(out), "");
}

TEST_F(Save, ACopyOntoTheOpenFileIsRefused)
{
    const auto document = OpenEdited();
    EXPECT_THAT([&] { document->SaveCopy(path); }, FailsWith(AccessDenied));
    // The refusal does not depend on the length asked for: cutting the open file to 10 bytes would
    // destroy it.
    EXPECT_THAT([&] { document->SaveRevision(path, 10); }, FailsWith(AccessDenied));
    EXPECT_EQ(ReadFile(path), original);
}

TEST_F(Save, AnOptimizedSaveLeavesTheTemporaryDocumentsBesideItAlone)
{
    const auto environment = NewEnvironment();
    const auto first = PDF::DocumentEnvironment::CreateTempEnvironment(environment);
    const auto second = PDF::DocumentEnvironment::CreateTempEnvironment(environment);
    // Two temporary environments made from one parent need update files of their own, or their
    // documents would overwrite each other's steps.
    EXPECT_NE(first->UpdateFile(), second->UpdateFile());
    EXPECT_NE(first->UpdateFile(), environment->UpdateFile().string() + ".tmp");

    // The scratch document keeps B and C, while the one saved below keeps A and C, so a mix-up
    // between them would show in the letters.
    const auto scratch = PDF::Document::Open(path, first);
    scratch->RemovePages(0, 1);
    scratch->PushState();
    const auto document = PDF::Document::Open(path, environment);
    document->RemovePages(1, 1);
    document->PushState();
    document->SaveOptimizedAsync(out).Get();
    EXPECT_EQ(LettersOf(out), "AC");
    // Pushing and undoing a step after the other document's save shows that the scratch document's
    // update file still works. Undo brings C back, so the copy reads BC.
    scratch->RemovePages(1, 1);
    scratch->PushState();
    scratch->Undo();
    scratch->SaveCopy(files / "scratch.pdf");
    EXPECT_EQ(LettersOf(files / "scratch.pdf"), "BC");
}

TEST_F(Save, StepsPushedAfterASaveComeBackAfterACrash)
{
    const struct {
        const char* name;
        std::function<void(PDF::Document&, const std::string&)> save;
    } saves[] = {
        {"in place", [](auto& d, auto& p) { d.Save(p); }},
        {"async, keeping the steps", [](auto& d, auto& p) { d.SaveAsync(p, false).Get(); }},
        {"async, forgetting them", [](auto& d, auto& p) { d.SaveAsync(p, true).Get(); }},
        {"copy", [](auto& d, auto& p) { d.SaveCopyAsync(p + ".copy.pdf").Get(); }},
        {"optimized", [](auto& d, auto& p) { d.SaveOptimizedAsync(p).Get(); }},
    };
    // Every child is made before this process starts threads of its own, which a fork would not carry.
    struct TCrashed {
        std::string trace, name, letters, cache;
        bool async = false, rewritten = false;
    };
    std::vector<TCrashed> crashed;
    for (const auto& [name, save] : saves) {
        // Each save is tried with both ways of reopening, and with the file either left alone or
        // replaced in between.
        for (const auto& [async, rewritten] : {std::pair(false, false), {true, false}, {false, true}, {true, true}}) {
            const std::string trace = std::string(name) + (async ? ", reopened by OpenAsync" : ", reopened by Open") +
                                      (rewritten ? " after another program rewrote the file" : "");
            SCOPED_TRACE(trace);
            // The number of cases so far gives each child a file of its own, as it does a cache
            // below, so what one leaves behind cannot be taken for another's.
            const std::string fileName = std::to_string(crashed.size()) + ".pdf";
            const std::string letters = files.Write(fileName, ReadFile(WriteLetters("ABCD")));
            const std::string cache = caches.emplace_back().Path();
            // The process dies with the document open, after the steps that follow the save.
            const pid_t child = fork();
            // The child goes from ABCD to BCD, saves, sets the title as one step and removes B as
            // another, which leaves CD.
            if (child == 0) {
                const auto document = PDF::Document::Open(
                    letters, PDF::DocumentEnvironment::CreateEnvironment(std::make_shared<CTestHost>(), cache, true));
                document->RemovePages(0, 1);
                document->PushState();
                save(*document, letters);
                document->DocumentInfo()->SetTitle(u"after");
                document->PushState();
                document->RemovePages(0, 1);
                document->PushState();
                // _exit runs no destructors, so the document is never closed and its steps stay in
                // the cache as after a crash. The exit status tells the parent whether the child
                // got as far as two pages.
                _exit(document->PageCount() == 2 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            crashed.push_back({trace, fileName, letters, cache, async, rewritten});
        }
    }
    const std::string other = ReadFile(WriteLetters("XY"));
    for (const auto& [trace, fileName, letters, cache, async, rewritten] : crashed) {
        SCOPED_TRACE(trace);
        // The replacement comes after the crash, so the steps in the cache belong to a file that
        // is no longer there.
        if (rewritten)
            files.Write(fileName, other);
        // The same cache is given as to the child, which is how the steps it left are found.
        const auto environment = PDF::DocumentEnvironment::CreateEnvironment(host, cache, true);
        const auto document =
            async ? PDF::Document::OpenAsync(letters, environment).Get() : PDF::Document::Open(letters, environment);
        if (rewritten) {
            // What the crash left is set aside, and the file opens as the other program wrote it.
            EXPECT_FALSE(document->CanUndo());
            document->SaveCopy(out);
            EXPECT_EQ(LettersOf(out), "XY");
            // The steps set aside must not return with a later save either.
            document->Save(letters);
            EXPECT_EQ(LettersOf(letters), "XY");
            continue;
        }
        // Both steps pushed after the save are back: BCD lost B, and the title is set.
        EXPECT_EQ(document->PageCount(), 2);
        EXPECT_EQ(document->DocumentInfo()->GetTitle(), u"after");
        EXPECT_TRUE(document->CanUndo());
        if (!document->CanUndo())
            continue;
        // Only the removal is undone, giving BCD again. The title was a step of its own and stays,
        // so the steps came back separately and not as one.
        document->Undo();
        EXPECT_EQ(document->PageCount(), 3);
        EXPECT_EQ(document->DocumentInfo()->GetTitle(), u"after");
        // The undone step can be redone after the crash too, which gives CD.
        document->Redo();
        document->SaveCopy(out);
        EXPECT_EQ(LettersOf(out), "CD");
    }
}

TEST_F(Save, OntoItsOwnFileClosedMidwaySaysWhatBecameOfTheFile)
{
    // The document is closed as the save starts, then at each report of its progress in turn: the save either
    // completes and says so, or fails saying that the file stayed as it was.
    bool completed = false;
    // Round -1 closes the document as soon as SaveAsync has returned, since no report has that
    // number; round 0 closes it at the first report, round 1 at the second, and so on until a save
    // ends without reaching its report.
    for (int closeAt = -1; !completed; ++closeAt) {
        SCOPED_TRACE(closeAt);
        // Stops the loop should no save ever complete.
        ASSERT_LT(closeAt, 1000);
        const auto document = OpenEdited();
        int reports = 0;
        const PDF::Task<> saving = document->SaveAsync(path, true, {}, [&](float) {
            if (reports++ == closeAt)
                document->Close(false);
        });
        if (closeAt < 0)
            document->Close(false);
        try {
            saving.Get();
            // A close that comes too late to stop the save is allowed, provided that the edit is
            // in the file.
            EXPECT_EQ(LettersOf(path), "AC");
            // True when the close was never reached. With 5 reports, numbered 0 to 4, rounds 0 to
            // 4 close the document and round 5 is the first that does not.
            completed = closeAt >= 0 && reports <= closeAt;
        } catch (const PDF::Error& error) {
            EXPECT_TRUE(ReadFile(path) == original) << error.what();
            EXPECT_THAT(error.what(), HasSubstr("the document was closed before its save was complete; the file "
                                                "stays as it was"));
        }
        // A completed round has changed the file, and the next one must start from ABC again.
        files.Write("ABC.pdf", original);
    }
}

TEST_F(Save, OfEachKindClosedFromTheMainThreadSaysWhatBecameOfTheTarget)
{
    // The close comes from this thread while the save's work writes on another, at a point that moves each round.
    const std::string before = ReadFile(WriteLetters("XY"));
    // The target is either a separate file or the document's own, for which failure has to mean
    // that the original is still in place.
    const struct {
        const char* name;
        std::function<PDF::Task<>(PDF::Document&, const std::string&)> start;
        std::string target;
    } kinds[] = {
        {"Save", [](PDF::Document& d, const std::string& to) { return d.SaveAsync(to, true); }, out},
        {"SaveOntoItsOwnFile", [](PDF::Document& d, const std::string& to) { return d.SaveAsync(to, false); }, path},
        {"SaveCopy", [](PDF::Document& d, const std::string& to) { return d.SaveCopyAsync(to); }, out},
        {"SaveOptimized", [](PDF::Document& d, const std::string& to) { return d.SaveOptimizedAsync(to); }, out},
    };
    // A fixed seed repeats the same delays in each run, though where the close falls still depends
    // on the threads.
    std::mt19937 random(7);
    for (const auto& kind : kinds) {
        int saved = 0, refused = 0;
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE(testing::Message() << kind.name << " round " << round);
            if (kind.target != path)
                files.Write("out.pdf", before);
            const std::string was = ReadFile(kind.target);
            const auto document = OpenEdited();
            const PDF::Task<> saving = kind.start(*document, kind.target);
            // Waits between 0 and 2999 microseconds, so that the close falls before, during or
            // after the writing.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            document->Close(false);
            // Either outcome is accepted, but nothing between them: the target holds the whole
            // edit, or exactly what it held before.
            try {
                saving.Get();
                ++saved;
                EXPECT_EQ(LettersOf(kind.target), "AC");
            } catch (const PDF::Error& error) {
                ++refused;
                EXPECT_EQ(ReadFile(kind.target), was) << error.what();
                EXPECT_THAT(error.what(), HasSubstr("the document was closed before its save was complete; the file "
                                                    "stays as it was"));
            }
            files.Write("ABC.pdf", original);
        }
        // How many rounds went each way depends on timing, so the counts are put in the test
        // report and not checked.
        RecordProperty(std::string(kind.name) + "Saved", saved);
        RecordProperty(std::string(kind.name) + "Refused", refused);
    }
}

TEST_F(Save, PastTheLargestFileAllowedSaysSo)
{
    // 64 KB that no compression makes smaller, in a process that may write no file beyond 72 KB: the working copy
    // fits, and so do the steps, but no save with the title as well.
    std::mt19937 random(7);
    std::string noise(64 << 10, ' ');
    for (char& byte : noise)
        byte = char(random());
    CPdfBuilder pdf;
    pdf.AddTextPage("A");
    pdf.AddTextPage("B");
    pdf.AddCatalogEntries("/Noise " + Ref(pdf.AddStream("", noise)));
    const std::string large = files.Write("large.pdf", pdf.Build());
    const std::string cache = caches.emplace_back().Path();
    const struct {
        const char* name;
        std::function<void(PDF::Document&)> save;
    } saves[] = {
        {"plain", [&](auto& d) { d.Save(out); }},
        {"async", [&](auto& d) { d.SaveAsync(out, true).Get(); }},
        {"async, keeping the steps", [&](auto& d) { d.SaveAsync(out, false).Get(); }},
        {"copy", [&](auto& d) { d.SaveCopy(out); }},
        {"async copy", [&](auto& d) { d.SaveCopyAsync(out).Get(); }},
        {"optimized", [&](auto& d) { d.SaveOptimizedAsync(out).Get(); }},
        {"optimized copy", [&](auto& d) { d.SaveOptimizedCopyAsync(out, true, {}).Get(); }},
    };
    // Carries the child's messages to the parent, since a failed expectation in the child would
    // not be counted here. The array hides the function of the same name, hence the qualified call
    // below.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        // By default this signal ends a process that passes the limit. Ignored, it lets the write
        // fail with an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is 73728 bytes and the noise takes 65536 of them, which leaves 8192 for the
        // rest of the file. It is set in the child, so the test process itself stays unlimited.
        const rlimit limit{72 << 10, 72 << 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        const auto document = PDF::Document::Open(
            large, PDF::DocumentEnvironment::CreateEnvironment(std::make_shared<CTestHost>(), cache, true));
        document->RemovePages(0, 1);
        // 16384 letters drawn from 26 hold about 4.7 bits each, some 9.6 KB in all, so even
        // compressed the title does not fit in the 8 KB that the noise leaves.
        std::u16string title(16 << 10, u' ');
        for (char16_t& unit : title)
            unit = char16_t(u'a' + random() % 26);
        document->DocumentInfo()->SetTitle(title);
        document->PushState();
        std::string said;
        // The saves run one after another on the same document, so each failure must leave it fit
        // for the next attempt.
        for (const auto& [name, save] : saves) {
            try {
                save(*document);
                said += std::string(name) + ": saved\n";
            } catch (const PDF::Error& error) {
                said += std::string(name) + ": " + error.what() + "\n";
            }
        }
        // The size limit applies to files and not to pipes, so the messages get through. _exit
        // keeps the child from running the rest of the test program.
        _exit(write(pipe[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 1);
    }
    // The parent has to close its own writing end, or the read below would wait for an end that
    // does not come.
    close(pipe[1]);
    std::string said;
    char block[4096];
    // Reading until the pipe ends comes before waitpid: a child blocked on a full pipe could not
    // exit.
    for (ssize_t count; (count = read(pipe[0], block, sizeof(block))) > 0;)
        said.append(block, size_t(count));
    close(pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::istringstream lines(said);
    std::string line;
    int count = 0;
    // A save that succeeded would have left a line ending in "saved", which fails both checks.
    for (; std::getline(lines, line); ++count) {
        EXPECT_THAT(line, HasSubstr("PDF_ERR_WRITE_FAILURE: "));
        EXPECT_THAT(line, HasSubstr("the file would grow past the largest size allowed"));
    }
    // One line for each save shows that the child tried them all, and that no message broke into
    // several lines.
    EXPECT_EQ(count, std::ssize(saves));
}

}  // namespace
