/*
 * Tests the order in which a document runs its events and what waits for them. The handler only
 * logs a script's start and leaves it running until the test calls Finish, so a test can look at
 * the document in the middle of a script. Opening the document already starts such a script, so
 * every test begins with "open" running and whatever it posts waits behind that.
 */
#include "document/fixtures.h"

namespace {

/// Scripts that run until the test finishes them.
class CManualScripts final : public CPdfEventHandler {
public:
    void Finish(TPdfError result = TPdfError::None)
    {
        // Cleared before the result is reported, because the report can start the next event at
        // once, and Begin then sets the flag again.
        m_isRunning = false;
        OnResult(result);
    }

    // Empties the log, so each check sees only what happened since the one before.
    std::string Take() { return std::exchange(log, {}); }
    std::string log;

private:
    // Returning None without a result leaves the event unfinished until Finish delivers one.
    TPdfError Begin(std::string_view name)
    {
        log += std::string(name) + " ";
        m_isRunning = true;
        return TPdfError::None;
    }

    TPdfError OnOpen(CPdfDocument&, TResult&) override { return Begin("open"); }
    TPdfError OnClose(CPdfDocument&, TResult&) override { return Begin("close"); }
    TPdfError OnDidSave(CPdfDocument&, TResult&) override { return Begin("saved"); }
    TPdfError OnExec(std::u16string_view script, std::u16string_view, TResult&) override { return Begin(Utf8(script)); }
    TPdfError OnWillSave(CPdfDocument&, TResult&) override { return kRefused; }
    TPdfError OnWillPrint(CPdfDocument&, TResult&) override { return kRefused; }
    TPdfError OnDidPrint(CPdfDocument&, TResult&) override { return kRefused; }
    TPdfError OnLostFocus(CPdfWidgetAnnotation&, bool, TResult&) override { return kRefused; }
    TPdfError OnGotFocus(CPdfWidgetAnnotation&, TResult&) override { return kRefused; }
    TPdfError OnValueChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>>, TResult&) override { return kRefused; }
    TPdfError OnOptionSelected(CPdfWidgetAnnotation&, size_t, TResult&) override { return kRefused; }
    TPdfError OnMouseDown(CPdfWidgetAnnotation&, TResult&) override { return kRefused; }
    TPdfError OnMouseUp(CPdfOutlineItem&, TResult&) override { return kRefused; }
    TPdfError OnMouseUp(CPdfLinkAnnotation&, TResult&) override { return kRefused; }
    TPdfError OnMouseUp(CPdfWidgetAnnotation&, TResult&) override { return kRefused; }
    TPdfError OnFocusedPageChanged(CPdfDocument&, size_t, TResult&) override { return kRefused; }
    bool ProcessingEvent() const override { return m_isRunning; }
    bool CanSaveWritableForm() const override { return true; }
    void OnEventProcessingEnded() override { log += "idle "; }

    // Events that these tests do not use are turned down without being logged or marked as
    // running.
    static constexpr TPdfError kRefused = TPdfError::NotImplemented;
    bool m_isRunning = false;
};

/// Runs a script, or fails at once when it has none.
class CScriptEvent final : public CPdfEvent {
public:
    CScriptEvent(CPdfDocument& document, std::u16string script) : CPdfEvent(&document), m_script(std::move(script)) {}

    TPdfError OnExecute(IPdfEventHandler& handler, IPdfEventResultHandler& resultHandler) override
    {
        return m_script.empty() ? TPdfError::InvalidArgument : handler.OnExec(m_script, {}, resultHandler);
    }

    void OnPostExecute(TPdfError error) override { result = error; }
    // Stays empty until the event is over, which tells a waiting event from a finished one.
    std::optional<TPdfError> result;

private:
    std::u16string m_script;
};

class Events : public testing::Test {
protected:
    Events()
    {
        // The handler has to be in place before Open, which starts the open script.
        environment->eventHandler = scripts;
        document = environment->Open(dir.Write("a.pdf", NamedPages(5).Build()));
    }

    CPdfAutoReleasePtr<CScriptEvent> Post(std::u16string script)
    {
        auto event = PdfMake<CScriptEvent>(*document, std::move(script));
        REQUIRE_OK(document->Post(*event));
        // The caller keeps its own reference, so the result can be read after the document is done
        // with the event.
        return event;
    }

    // Members are destroyed in reverse order, so the document goes before its environment and
    // handler, and the directory with its file goes last.
    CTempDir dir;
    CPdfAutoReleasePtr<CManualScripts> scripts = PdfMake<CManualScripts>();
    CPdfAutoReleasePtr<CControlledEnvironment> environment = PdfMake<CControlledEnvironment>();
    CPdfDocumentPtr document;
};

TEST_F(Events, RunInTurnAndMakeOneStep)
{
    const auto failing = Post(u"");
    // A queue that began each event from within the end of the one before would nest 100000 calls
    // deep here.
    for (int i = 0; i < 100000; ++i)
        Post(u"");
    const auto last = Post(u"last");
    EXPECT_EQ(scripts->Take(), "open ");
    ASSERT_OK(document->RemovePages(0, 1));
    ASSERT_OK(document->PushState());
    EXPECT_EQ(document->PushState(CPdfDictionary::Create()), TPdfError::Unsupported);

    // Paused before the running script ends, so its end starts nothing and the queue stays full.
    document->PauseScripts();
    scripts->Finish();
    EXPECT_FALSE(failing->result);
    EXPECT_FALSE(document->IsEventQueueEmpty());
    document->ResumeScripts();
    // Resuming has run all the failing events by the time it returns, and "last" is now running.
    // The page count is still 5 and becomes 4 once that script ends.
    EXPECT_EQ(failing->result, TPdfError::InvalidArgument);
    EXPECT_EQ(document->PageCount(), 5u);

    scripts->Finish();
    EXPECT_EQ(scripts->Take(), "idle last idle ");
    EXPECT_EQ(last->result, TPdfError::None);
    EXPECT_EQ(document->PageCount(), 4u);
    EXPECT_TRUE(document->IsEventQueueEmpty());
}

TEST_F(Events, StateOperationsWaitForTheScript)
{
    ASSERT_OK(document->RemovePages(0, 1));
    // With undo disabled this removal leaves no step to return to, so the later Undo can only
    // bring back the second page removed.
    ASSERT_OK(document->PushState(nullptr, TPdfUndo::Disabled));
    scripts->Finish();
    ASSERT_OK(document->RemovePages(0, 1));
    ASSERT_OK(document->PushState());

    Post(u"undo");
    // Undo is accepted while the script runs but takes effect when it ends: the count stays 3
    // until Finish and is then 4.
    ASSERT_OK(document->Undo());
    EXPECT_EQ(document->PageCount(), 3u);
    scripts->Finish();
    EXPECT_EQ(document->PageCount(), 4u);
    EXPECT_FALSE(document->CanUndo());
}

TEST_F(Events, TheFileOutlastsTheCloseScript)
{
    scripts->Finish();
    ASSERT_OK(document->Save(Utf16(dir / "b.pdf"), nullptr));
    // The saved script is still running, so the close script starts only when Finish ends that
    // one, with no "idle" between them.
    document->Close(true);
    scripts->Finish();
    EXPECT_EQ(scripts->Take(), "open idle saved close ");
    CPdfDictionaryPtr catalog;
    // Close has been called, yet objects can still be read while its script runs.
    EXPECT_OK(document->LoadDictionary({1}, catalog));

    // The event now holds the last reference to the document.
    document = nullptr;
    scripts->Finish();
    // Once the close script ends, the last reference goes and the file must have left the cache.
    EXPECT_TRUE(environment->cache.Entries().empty());
}

TEST_F(Events, AreRefusedWhenStoppedOrSwitchedOff)
{
    const auto dropped = Post(u"dropped");
    scripts->Stop();
    EXPECT_EQ(dropped->result, TPdfError::Canceled);
    scripts->Finish();
    // After Stop the document still accepts the event, and the refusal arrives as its result. With
    // interactive features off, Post itself returns the error.
    EXPECT_EQ(Post(u"late")->result, TPdfError::AccessDenied);

    document->DisableIntractiveFeatures();
    EXPECT_EQ(document->Post(*dropped), TPdfError::AccessDenied);
    document->Close(true);
    // No "close" is logged, since closing now runs no script, and the cache is empty without
    // another Finish.
    EXPECT_EQ(scripts->Take(), "open idle ");
    EXPECT_TRUE(environment->cache.Entries().empty());
}

}  // namespace
