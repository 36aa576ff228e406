#include "application.h"

#include <mutex>
#include <thread>

namespace {

std::string Script(std::string_view tag)
{
    return "<< /S /JavaScript /JS (console.println\\('" + std::string(tag) + " ' + event.name\\);) >>";
}

/// Document actions before saving and printing, and a push button "b" with mouse-down and mouse-up scripts.
std::string ScriptedFile()
{
    CPdfBuilder pdf;
    const int widget = pdf.Reserve();
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + Ref(widget) + "]");
    pdf.Set(widget, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) +
                        " /FT /Btn /Ff 65536 /T (b) /Rect [10 10 90 40] /A " + Script("up") + " /AA << /D " +
                        Script("down") + " >> >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(widget) + "] >> /AA << /WS " + Script("save") + " /WP " +
                          Script("print") + " /DP " + Script("printed") + " >>");
    return pdf.Build();
}

using MakeEvent = std::function<std::shared_ptr<PDF::Event>(const std::shared_ptr<PDF::Document>&)>;

std::shared_ptr<PDF::WidgetAnnotation> Button(const std::shared_ptr<PDF::Document>& document)
{
    return std::dynamic_pointer_cast<PDF::WidgetAnnotation>(PageAt(document, 0)->Annotations().at(0));
}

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

struct ScriptEvents : CApplication {
    ScriptEvents()
    {
        host->ConsoleWrite.Connect([this](PDF::Host&, PDF::ConsoleWriteEventArgs& args) {
            const std::lock_guard lock(consoleMutex);
            console.push_back(PDF::ToUtf8(args.Text));
        });
    }

    std::shared_ptr<PDF::Document> OpenScripted() { return Open(files.Write("scripted.pdf", ScriptedFile())); }

    /// Counts the completions, and checks that each is raised on the thread that posts.
    void Count(PDF::Event& event, int& completed)
    {
        event.Completed.Connect([&completed, thread = std::this_thread::get_id()](PDF::Event&, PDF::EventArgs&) {
            EXPECT_EQ(std::this_thread::get_id(), thread);
            ++completed;
        });
    }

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
    for (const auto& [make, line] : kEvents) {
        const auto event = make(document);
        int completed = 0;
        Count(*event, completed);
        document->Post(event);
        document->Post(event);
        loop.RunUntil([&] { return completed == 2 && document->IsEventQueueEmpty(); });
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
        auto event = make(document);
        int completed = 0;
        Count(*event, completed);
        EXPECT_THAT([&] { document->Post(event); }, FailsWith(PDF::ErrorCode::AccessDenied)) << line;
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
    host = std::make_shared<CTestHost>(false, false);
    const auto document = OpenScripted();
    const auto event = std::make_shared<PDF::WillSaveEvent>(document);
    int completed = 0;
    Count(*event, completed);
    document->Post(event);
    EXPECT_EQ(completed, 1);
    document->Post(event);
    EXPECT_EQ(completed, 2);
}

TEST_F(ScriptEvents, AThrowingHandlerStopsNeitherTheOtherHandlersNorTheQueue)
{
    const auto document = OpenScripted();
    const auto first = std::make_shared<PDF::WillPrintEvent>(document);
    const auto second = std::make_shared<PDF::DidPrintEvent>(document);
    first->Completed.Connect([](PDF::Event&, PDF::EventArgs&) { throw std::runtime_error("handler"); });
    int firstCompleted = 0, secondCompleted = 0;
    Count(*first, firstCompleted);
    Count(*second, secondCompleted);
    document->Post(first);
    document->Post(second);
    loop.RunUntil([&] { return secondCompleted == 1; });
    EXPECT_EQ(firstCompleted, 1);
    EXPECT_EQ(Printed("printed Did Print"), 1);
}

TEST_F(ScriptEvents, ArePostedOnlyAsLongAsTheyRun)
{
    const auto document = OpenScripted();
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
    loop.RunPending();
    EXPECT_EQ(Printed("up Mouse Up"), 1);
    EXPECT_TRUE(weak.expired());

    weak = std::make_shared<PDF::WillSaveEvent>(document);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
