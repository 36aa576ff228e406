/*
 * Builds small PDF files with scripts in them, sets those scripts off through posted events,
 * clicks, opening and evaluated text, and checks what ran. The built scripts print a tag and often
 * the event name, so a recorded console line tells which action ran and for which event. Scripts
 * run away from the test's thread, while completions come back through its loop, so a test runs
 * the loop until the queue is empty before it reads the results. The fixture collects the console
 * lines under a lock and offers the counting that most checks rest on.
 */
#include "application.h"

#include <future>
#include <mutex>
#include <thread>

namespace {

// The script is a PDF literal string inside parentheses, so those of the println call are escaped.
// The tag goes in as it stands and must hold no quote, backslash or unbalanced parenthesis.
// Script("save"), run by a will-save event, prints "save Will Save".
std::string Script(std::string_view tag)
{
    return "<< /S /JavaScript /JS (console.println\\('" + std::string(tag) + " ' + event.name\\);) >>";
}

/// Document actions before saving and printing, a push button "b" with mouse-down and mouse-up scripts, a link and a
/// bookmark with scripts.
std::string ScriptedFile()
{
    CPdfBuilder pdf;
    // Numbers are reserved before the contents exist because the objects refer to each other: page
    // and widget, outline and item.
    const int widget = pdf.Reserve(), outline = pdf.Reserve(), item = pdf.Reserve();
    // The order of /Annots matters: Button() takes entry 0 and Link() takes entry 1.
    const int page =
        pdf.AddPage("", "",
                    "/MediaBox [0 0 200 200] /Annots [" + Ref(widget) +
                        " << /Type /Annot /Subtype /Link /Rect [10 50 90 80] /A " + Script("link") + " >>]");
    // Flag 65536 makes the button field a push button. /A runs on mouse-up and /D under /AA on
    // mouse-down, which is why their tags are "up" and "down".
    pdf.Set(widget, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) +
                        " /FT /Btn /Ff 65536 /T (b) /Rect [10 10 90 40] /A " + Script("up") + " /AA << /D " +
                        Script("down") + " >> >>");
    pdf.Set(item, "<< /Title (Mark) /Parent " + Ref(outline) + " /A " + Script("mark") + " >>");
    pdf.Set(outline, "<< /Type /Outlines /First " + Ref(item) + " /Last " + Ref(item) + " /Count 1 >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(widget) + "] >> /AA << /WS " + Script("save") + " /WP " +
                          Script("print") + " /DP " + Script("printed") + " >> /Outlines " + Ref(outline));
    return pdf.Build();
}

using MakeEvent = std::function<std::shared_ptr<PDF::Event>(const std::shared_ptr<PDF::Document>&)>;

// The cast gives null if entry 0 is not a widget, so this works only for files that list the
// button first on their first page.
std::shared_ptr<PDF::WidgetAnnotation> Button(const std::shared_ptr<PDF::Document>& document)
{
    return std::dynamic_pointer_cast<PDF::WidgetAnnotation>(PageAt(document, 0)->Annotations().at(0));
}

std::shared_ptr<PDF::LinkAnnotation> Link(const std::shared_ptr<PDF::Document>& document)
{
    return std::dynamic_pointer_cast<PDF::LinkAnnotation>(PageAt(document, 0)->Annotations().at(1));
}

// Pairs a way to make an event with the line its script must print, which is the tag from
// ScriptedFile() followed by the event's name. The events are made from a document because the
// mouse events need its widget and the others the document itself.
const struct {
    MakeEvent make;
    std::string console;
} kEvents[] = {
    {[](const auto& document) { return std::make_shared<PDF::WillSaveEvent>(document); }, "save Will Save"},
    {[](const auto& document) { return std::make_shared<PDF::WillPrintEvent>(document); }, "print Will Print"},
    {[](const auto& document) { return std::make_shared<PDF::DidPrintEvent>(document); }, "printed Did Print"},
    {[](const auto& document) { return std::make_shared<PDF::MouseDownEvent>(Button(document)); }, "down Mouse Down"},
    {[](const auto& document) { return std::make_shared<PDF::MouseUpEvent>(Button(document)); }, "up Mouse Up"},
};

// The console handler is tied to the host that exists at construction. A test that replaces the
// host records no lines from the new one.
struct ScriptEvents : CApplication {
    ScriptEvents()
    {
        host->ConsoleWrite.Connect([this](PDF::Host&, PDF::ConsoleWriteEventArgs& args) {
            // Scripts can write while the test's thread is doing something else, so both the
            // writer and the readers of the list take this lock.
            const std::lock_guard lock(consoleMutex);
            console.push_back(PDF::ToUtf8(args.Text));
        });
    }

    std::shared_ptr<PDF::Document> OpenScripted() { return Open(files.Write("scripted.pdf", ScriptedFile())); }

    /// Counts the completions, and checks that each is raised on the thread that posts.
    void Count(PDF::Event& event, int& completed)
    {
        // The thread is noted when Count() is called, not when the event is posted, so call it on
        // the posting thread. The counter is captured by reference and must outlive the last
        // completion; it has no lock because the handler is expected on that same thread.
        event.Completed.Connect([&completed, thread = std::this_thread::get_id()](PDF::Event&, PDF::EventArgs&) {
            EXPECT_EQ(std::this_thread::get_id(), thread);
            ++completed;
        });
    }

    // Compares whole lines and counts repeats, so a script that ran twice shows as 2 and not
    // merely as present.
    long Printed(const std::string& line)
    {
        const std::lock_guard lock(consoleMutex);
        return std::count(console.begin(), console.end(), line);
    }

    std::mutex consoleMutex;
    std::vector<std::string> console;
};

TEST_F(ScriptEvents, EachKindRunsItsScriptAndCompletesOncePerPost)
{
    const auto document = OpenScripted();
    // The five events share one document. Their lines all differ, so each count stays separate
    // from the others.
    for (const auto& [make, line] : kEvents) {
        const auto event = make(document);
        int completed = 0;
        Count(*event, completed);
        // The same event object is posted twice: a completed or still queued event can be posted
        // again, and each post counts for itself.
        document->Post(event);
        document->Post(event);
        loop.RunUntil([&] { return completed == 2 && document->IsEventQueueEmpty(); });
        // Runs whatever is still waiting, so that a surplus completion would show up in the exact
        // counts below.
        loop.RunPending();
        EXPECT_EQ(completed, 2) << line;
        EXPECT_EQ(Printed(line), 2) << line;
    }
}

TEST_F(ScriptEvents, AreRefusedWhileInteractiveFeaturesAreOff)
{
    const auto document = OpenScripted();
    document->SetInteractiveFeaturesEnabled(false);
    for (const auto& [make, line] : kEvents) {
        // Making an event still works with the features off; it is the post that is refused. The
        // pointer is not const because it is reset below.
        auto event = make(document);
        int completed = 0;
        Count(*event, completed);
        EXPECT_THAT([&] { document->Post(event); }, FailsWith(PDF::ErrorCode::AccessDenied)) << line;
        // Gives a completion that was queued in spite of the refusal the chance to arrive and be
        // counted.
        loop.RunPending();
        EXPECT_EQ(completed, 0) << line;
        EXPECT_EQ(Printed(line), 0) << line;

        // The refused post holds nothing: the event is freed with its last owner.
        const std::weak_ptr<PDF::Event> weak = event;
        event.reset();
        EXPECT_TRUE(weak.expired()) << line;
    }
}

TEST_F(ScriptEvents, CompleteAtOnceWhenScriptsAreOff)
{
    // Replaces the fixture's host before the document is opened.
    host = std::make_shared<CTestHost>(false, false);
    const auto document = OpenScripted();
    const auto event = std::make_shared<PDF::WillSaveEvent>(document);
    int completed = 0;
    Count(*event, completed);
    document->Post(event);
    // The loop has not run since the post, so a count of 1 means that the completion was raised
    // inside Post() itself.
    EXPECT_EQ(completed, 1);
    document->Post(event);
    EXPECT_EQ(completed, 2);
}

TEST_F(ScriptEvents, AThrowingHandlerStopsNeitherTheOtherHandlersNorTheQueue)
{
    const auto document = OpenScripted();
    const auto first = std::make_shared<PDF::WillPrintEvent>(document);
    const auto second = std::make_shared<PDF::DidPrintEvent>(document);
    // Connected before the counting handler. If the exception ended the round of handlers,
    // firstCompleted would stay 0.
    first->Completed.Connect([](PDF::Event&, PDF::EventArgs&) { throw std::runtime_error("handler"); });
    int firstCompleted = 0, secondCompleted = 0;
    Count(*first, firstCompleted);
    Count(*second, secondCompleted);
    document->Post(first);
    document->Post(second);
    // Waits for the second event only. The first was posted before it and must have completed by
    // then.
    loop.RunUntil([&] { return secondCompleted == 1; });
    EXPECT_EQ(firstCompleted, 1);
    EXPECT_EQ(Printed("printed Did Print"), 1);
}

TEST_F(ScriptEvents, PostsAndClicksEndTheirTasksWithWhatBecameOfTheirScripts)
{
    const auto document = OpenScripted();
    const auto print = std::make_shared<PDF::WillPrintEvent>(document);
    int completed = 0;
    print->Completed.Connect([&](PDF::Event&, PDF::EventArgs&) { ++completed; });
    // Runs the loop until the task has ended and the queue is empty, then delivers what is left.
    // It returns the task so that the caller can ask for its result in the same expression.
    const auto settled = [&](const PDF::Task<>& task) {
        loop.RunUntil([&] { return task.IsCompleted() && document->IsEventQueueEmpty(); });
        loop.RunPending();
        return task;
    };
    const auto bookmark = *document->Outline()->begin();
    // One start for each way to set off a script: a post and the clicks on a button, a link and a
    // bookmark. They are functions because the list is gone through twice, with a loop and without
    // one.
    const std::function<PDF::Task<>()> kStarts[] = {
        [&] { return document->Post(print); },
        [&] { return Button(document)->Click(); },
        [&] { return Link(document)->Click(); },
        [&] { return bookmark->Click(); },
    };
    // The clicks on the link and the bookmark report the same event name as the button, "Mouse
    // Up", so only the tag tells them apart.
    const std::string kLines[] = {"print Will Print", "up Mouse Up", "link Mouse Up", "mark Mouse Up"};
    for (const auto& start : kStarts)
        EXPECT_NO_THROW(settled(start()).Get());
    for (const std::string& line : kLines)
        EXPECT_EQ(Printed(line), 1) << line;

    // Without a loop to come back to, no script runs, and each task says why; the post still completes.
    PDF::SynchronizationContext::SetCurrent(nullptr);
    std::vector<PDF::Task<>> tasks;
    for (const auto& start : kStarts)
        tasks.push_back(start());
    // The loop becomes current again only after all four starts, and before settled() runs it.
    PDF::SynchronizationContext::SetCurrent(&loop);
    for (const PDF::Task<>& task : tasks) {
        settled(task);
        EXPECT_TRUE(task.IsFaulted());
        EXPECT_THAT([&] { task.Get(); },
                    testing::ThrowsMessage<PDF::Error>(testing::HasSubstr("only on a thread with a RunLoop")));
    }
    // One completion comes from the post that ran its script and one from the post that could not.
    // The line counts below stay at 1, which shows that the second round ran nothing.
    EXPECT_EQ(completed, 2);
    for (const std::string& line : kLines)
        EXPECT_EQ(Printed(line), 1) << line;

    // A link does nothing while the interactive features are off, and says at once that nothing failed.
    document->SetInteractiveFeaturesEnabled(false);
    const PDF::Task<> ignored = Link(document)->Click();
    EXPECT_TRUE(ignored.IsCompleted());
    EXPECT_NO_THROW(ignored.Get());
    // Unlike the link, the bookmark refuses by throwing from Click() itself, not through a task.
    EXPECT_THAT([&] { bookmark->Click(); }, FailsWith(PDF::ErrorCode::AccessDenied));
}

TEST_F(ScriptEvents, ArePostedOnlyAsLongAsTheyRun)
{
    const auto document = OpenScripted();
    // Watches the event without owning it, so that it can tell when the last owner has let go.
    std::weak_ptr<PDF::Event> weak;
    int completed = 0;
    {
        const auto event = std::make_shared<PDF::MouseUpEvent>(Button(document));
        weak = event;
        Count(*event, completed);
        document->Post(event);
        event->Dispose();  // The post runs and completes without the caller's reference.
    }
    loop.RunUntil([&] { return completed == 1; });
    // Lets the remaining work finish, so that nothing queued still holds the event when the weak
    // pointer is checked.
    loop.RunPending();
    EXPECT_EQ(Printed("up Mouse Up"), 1);
    EXPECT_TRUE(weak.expired());

    // An event that is never posted dies with the temporary pointer at the end of this statement,
    // so making one leaves no owner behind in the document.
    weak = std::make_shared<PDF::WillSaveEvent>(document);
    EXPECT_TRUE(weak.expired());
}

/// A script as a UTF-16 text string, which can hold any character.
std::string Utf16Script(std::u16string_view script)
{
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    // FEFF is the byte-order mark that makes a PDF text string UTF-16, high byte first.
    std::string hex = "<< /S /JavaScript /JS <FEFF";
    // Writes four digits per unit, highest first: 's' becomes 0073. A character above U+FFFF takes
    // two units, so U+1F600 becomes D83DDE00.
    for (const char16_t unit : script) {
        for (const int shift : {12, 8, 4, 0})
            hex += kDigits[unit >> shift & 0xF];
    }
    return hex + "> >>";
}

/// Two document-level scripts, the first of which declares a function; an open action with a chain of followers; a
/// push button that calls the function and fills a text field; a bookmark with a script.
std::string OpenScriptsFile()
{
    CPdfBuilder pdf;
    const int button = pdf.Reserve(), text = pdf.Reserve(), names = pdf.Reserve(), outline = pdf.Reserve();
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + Ref(button) + " " + Ref(text) + "]");
    // The script is a hex string, so its quotes and parentheses need no escaping.
    pdf.Set(button, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) +
                        " /FT /Btn /Ff 65536 /T (b) /Rect [10 10 90 40] /A " +
                        Utf16Script(u"shout('button'); getField('t').value = 'x\U0001F600';") + " >>");
    pdf.Set(text, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " /FT /Tx /T (t) /Rect [10 50 90 80] >>");
    // The text ends in a line comment with no line break after it. If the next script were simply
    // appended to it, that script would become part of the comment and "tree 2" would not print.
    const int first = pdf.Add("<< /S /JavaScript /JS (function shout(s) { console.println('shout ' + s); }\n"
                              "console.println('tree 1 ' + event.name) // no semicolon) >>");
    pdf.Set(names, "<< /Names [(a) " + Ref(first) + " (b) " + Script("tree 2") + "] >>");
    const int item = pdf.Reserve();
    pdf.Set(item, "<< /Title (Mark) /Parent " + Ref(outline) + " /A " + Script("bookmark") + " >>");
    pdf.Set(outline, "<< /Type /Outlines /First " + Ref(item) + " /Last " + Ref(item) + " /Count 1 >>");
    // The /Next array holds two followers, and the first has a follower of its own. The expected
    // order goes down before it goes on: 1, 2, 3, then 4.
    const std::string chain = "<< /S /JavaScript /JS (shout('open 1')) /Next [<< /S /JavaScript /JS "
                              "(shout('open 2')) /Next << /S /JavaScript /JS (shout('open 3')) >> >> " +
                              Script("open 4") + "] >>";
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(button) + " " + Ref(text) + "] /DA (/Helv 0 Tf 0 g) >>" +
                          " /Names << /JavaScript " + Ref(names) + " >> /Outlines " + Ref(outline) + " /OpenAction " +
                          chain);
    return pdf.Build();
}

TEST_F(ScriptEvents, OpenScriptsRunInOrderAndLeaveTheirFunctionsToLaterScripts)
{
    const auto document = Open(files.Write("open.pdf", OpenScriptsFile()));
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    // Copies the lines under the lock and leaves out "undefined", which evaluated text prints when
    // it has no result. Without this, back() below could find that line instead of the script's
    // own.
    const auto printed = [&] {
        const std::lock_guard lock(consoleMutex);
        std::vector<std::string> lines;
        std::ranges::copy_if(console, std::back_inserter(lines), [](const auto& line) { return line != "undefined"; });
        return lines;
    };
    // Document-level scripts come first, in the order of their names, then the open action and its
    // followers. The "shout" lines also show that the function outlives the script that declared
    // it.
    EXPECT_EQ(printed(), (std::vector<std::string>{"tree 1 Open", "tree 2 Open", "shout open 1", "shout open 2",
                                                   "shout open 3", "open 4 Open"}));

    // The button's script calls the function of the first document-level script, and writes a character above U+FFFF.
    const auto event = std::make_shared<PDF::MouseUpEvent>(Button(document));
    int completed = 0;
    Count(*event, completed);
    document->Post(event);
    loop.RunUntil([&] { return completed == 1 && document->IsEventQueueEmpty(); });
    const auto field = std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"t"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->Value(), u"x\U0001F600");
    EXPECT_EQ(printed().back(), "shout button");

    // And reads it back whole.
    document->EvaluateScript(u"var v = getField('t').value; console.println(v.length + ' ' + v);");
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    // The length counts UTF-16 units: one for 'x' and two for U+1F600, so 3.
    EXPECT_EQ(printed().back(), "3 x\U0001F600");

    for (const auto& item : *document->Outline())
        item->Click();
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    EXPECT_EQ(printed().back(), "bookmark Mouse Up");
}

TEST_F(ScriptEvents, StatesStayWhereTheyAreUntilTheQueuedEventsHaveRun)
{
    // The open script fills a field; its event waits for this thread's loop.
    CPdfBuilder pdf;
    const int text = pdf.Reserve();
    pdf.AddPage("", "", "/MediaBox [0 0 200 200]");
    // The field's widget sits on the second page, so removing the first page leaves it in place.
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + Ref(text) + "]");
    pdf.Set(text, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " /FT /Tx /T (t) /Rect [10 50 90 80] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(text) +
                          "] >> /OpenAction << /S /JavaScript /JS (getField('t').value = 'opened';) >>");
    const auto document = Open(files.Write("queued.pdf", pdf.Build()));
    int restored = 0;
    document->StateRestored.Connect([&](PDF::Document&, PDF::StateChangeEventArgs&) { ++restored; });
    const auto value = [&] {
        return std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"t"))->Value();
    };

    // The loop has not run since the file was opened, so the open script is still queued, and that
    // already counts as processing. The checks down to the loop run depend on it.
    ASSERT_TRUE(document->IsProcessingScript());
    document->RemovePages(0, 1);
    // With an event still queued, the push makes no state yet: the id stays 0 and there is nothing
    // to undo.
    document->PushState();
    EXPECT_EQ(document->CurrentStateId(), 0);
    EXPECT_FALSE(document->CanUndo());
    EXPECT_FALSE(document->CanRedo());
    for (const auto& move : std::initializer_list<std::function<void()>>{
             [&] { document->Undo(); }, [&] { document->Redo(); }, [&] { document->RollBackState(0); }}) {
        // Each move is made twice, here for the error code and below for its text. Both attempts
        // must leave the document as it was, so no restore is counted afterwards.
        EXPECT_THAT(move, FailsWith(PDF::ErrorCode::InUse));
        try {
            move();
        } catch (const PDF::Error& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr("RunLoop"));
        }
    }
    EXPECT_EQ(restored, 0);

    // Once the loop has run the open script, its change and the page removal are one step.
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    EXPECT_NE(document->CurrentStateId(), 0);
    EXPECT_EQ(document->PageCount(), 1);
    EXPECT_EQ(value(), u"opened");
    ASSERT_TRUE(document->CanUndo());
    // A single undo brings back the page and also clears the field, which had no value in the
    // file. Two separate steps would have left one of the changes in place.
    document->Undo();
    EXPECT_EQ(document->PageCount(), 2);
    EXPECT_EQ(value(), std::nullopt);
    ASSERT_TRUE(document->CanRedo());
    document->Redo();
    EXPECT_EQ(document->PageCount(), 1);
    EXPECT_EQ(value(), u"opened");
    // One for the undo and one for the redo; the refused moves raised none.
    EXPECT_EQ(restored, 2);
}

TEST_F(ScriptEvents, ASaveWaitsForTheStateThatARunningScriptLeaves)
{
    // The button's script fills a field, then waits in an alert until the test lets it go.
    CPdfBuilder pdf;
    const int button = pdf.Reserve(), text = pdf.Reserve(), other = pdf.Reserve();
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + Ref(button) + "]");
    pdf.Set(button, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) +
                        " /FT /Btn /Ff 65536 /T (b) /Rect [10 10 90 40] /A << /S /JavaScript /JS "
                        "(getField('t').value = 'scripted'; app.alert('wait');) >> >>");
    // The two text fields have no widget on the page and are reached by name only.
    pdf.Set(text, "<< /FT /Tx /T (t) >>");
    pdf.Set(other, "<< /FT /Tx /T (u) >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(button) + " " + Ref(text) + " " + Ref(other) + "] >>");
    // The first promise tells the test that the script has reached its alert, the second lets the
    // script go on. A promise can be set only once, so the alert must come up only once.
    std::promise<void> entered, released;
    host->Alert.Connect([&, waiting = released.get_future().share()](PDF::Host&, PDF::AlertEventArgs&) {
        entered.set_value();
        waiting.wait();
    });
    const auto document = Open(files.Write("waits.pdf", pdf.Build()));
    // Finishes what opening the file may have queued, so that the script met below is the
    // button's.
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });

    document->Post(std::make_shared<PDF::MouseUpEvent>(Button(document)));
    // Blocks this thread without running the loop, and the script still gets to its alert, so it
    // runs on another thread. By then it has already filled "t".
    entered.get_future().wait();
    ASSERT_TRUE(document->IsProcessingScript());
    // Changes another field while the script is held, so that the saved file must contain the work
    // of both sides.
    std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"u"))->SetValue(u"caller");
    document->PushState();
    // A plain save is refused while the script runs, whereas SaveAsync() below accepts the request
    // and finishes later.
    EXPECT_THAT([&] { document->Save(files / "now.pdf"); }, FailsWith(PDF::ErrorCode::InUse));
    const auto saved = document->SaveAsync(files / "saved.pdf", false);
    // Must come after SaveAsync(), or the save might not have to wait at all, and before Get(),
    // which would otherwise wait for a script that is still held.
    released.set_value();
    saved.Get();

    const auto reopened = Open(files / "saved.pdf");
    for (const auto& [name, value] :
         {std::pair<std::u16string, std::u16string>(u"t", u"scripted"), {u"u", u"caller"}}) {
        const auto field = std::dynamic_pointer_cast<PDF::TextFormField>(reopened->Form()->FindField(name));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->Value(), value);
    }
}

}  // namespace

TEST_F(ScriptEvents, ConsoleTextEndsItsTaskWithWhatBecameOfIt)
{
    const auto document = OpenScripted();
    // Evaluates the text and runs the loop until its task has ended and the queue is empty, so
    // callers can check the result and the console at once. The default token never asks for a
    // stop.
    const auto run = [&](std::u16string_view script, std::stop_token token = {}) {
        const PDF::Task<> task = document->EvaluateScript(script, u"application/javascript", token);
        loop.RunUntil([&] { return task.IsCompleted() && document->IsEventQueueEmpty(); });
        return task;
    };
    const PDF::Task<> value = run(u"6 * 7");
    EXPECT_NO_THROW(value.Get());
    // The value of the evaluated text is written to the console, although the script prints
    // nothing itself.
    EXPECT_EQ(Printed("42"), 1);

    const PDF::Task<> thrown = run(u"null.x");
    EXPECT_TRUE(thrown.IsFaulted());
    EXPECT_THAT([&] { thrown.Get(); }, FailsWith(PDF::ErrorCode::Unexpected));

    // The token stops the text, which the console says; later text runs as before.
    std::stop_source stop;
    // The stop has to come from another thread, since this one is busy in run(). The delay gives
    // the endless script time to start, and the thread is joined when the test ends, before the
    // stop source goes.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    // The script has no end of its own, so run() returns only because of the token, and the task
    // ends as canceled, not as faulted.
    EXPECT_TRUE(run(u"while (true) {}", stop.get_token()).IsCanceled());
    EXPECT_EQ(Printed("Stopped: the scripts were cancelled."), 1);
    EXPECT_NO_THROW(run(u"console.println('after')").Get());
    EXPECT_EQ(Printed("after"), 1);

    // Without a loop to come back to, the text cannot start, and its task says why.
    PDF::SynchronizationContext::SetCurrent(nullptr);
    const PDF::Task<> unstarted = document->EvaluateScript(u"console.println('never')");
    // The loop is made current again before it is run; the evaluation above has already been asked
    // for without it.
    PDF::SynchronizationContext::SetCurrent(&loop);
    loop.RunUntil([&] { return unstarted.IsCompleted() && document->IsEventQueueEmpty(); });
    EXPECT_THAT([&] { unstarted.Get(); },
                testing::ThrowsMessage<PDF::Error>(testing::HasSubstr("scripts run only on a thread with a RunLoop")));
    EXPECT_EQ(Printed("never"), 0);
}
