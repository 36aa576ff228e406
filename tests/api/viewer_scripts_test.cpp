// Document scripts as a desktop viewer runs them: the scripts on the pool, everything that they ask of the user on
// the viewer's own user-interface thread, which is the test's thread and drains its run loop.

#include "application.h"

#include <condition_variable>

namespace {

using namespace std::chrono_literals;

/// A page whose open action runs the script.
std::string OpenScriptFile(std::string_view script)
{
    std::string hex;
    for (const unsigned char unit : script) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        hex += {kDigits[unit >> 4], kDigits[unit & 15]};
    }
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 200 200]");
    pdf.AddCatalogEntries("/OpenAction << /S /JavaScript /JS <" + hex + "> >>");
    return pdf.Build();
}

/// Ends the process when the test is still running after the time: a user-interface thread that waits for itself
/// would otherwise wait for ever.
class CWatchdog {
public:
    explicit CWatchdog(std::chrono::seconds limit)
        : mThread([this, limit](std::stop_token stop) {
              std::unique_lock lock(mMutex);
              mWoken.wait_for(lock, stop, limit, [] { return false; });
              if (!stop.stop_requested()) {
                  std::fprintf(stderr, "the user-interface thread still waits after %llds\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          })
    {}

private:
    std::mutex mMutex;
    std::condition_variable_any mWoken;
    std::jthread mThread;
};

/// What the user saw, in order, and how the user answers; all on the user-interface thread.
struct TSeen {
    std::vector<std::string> lines;
    bool idle = false;  ///< The document's queue of script events has run dry.
    std::function<void()> onAlert;
    std::chrono::milliseconds consoleTime{0}, execTime{0};

    bool Has(const std::string& line) const { return std::ranges::find(lines, line) != lines.end(); }
};

struct ViewerScripts : CApplication {
    ViewerScripts()
    {
        host = std::make_shared<CViewerHost>(loop);
        // The handlers may still run as the loop completes what it waits for, after the fixture's own members.
        host->ConsoleWrite.Connect([seen = seen](PDF::Host&, PDF::ConsoleWriteEventArgs& args) {
            seen->lines.push_back("console " + PDF::ToUtf8(args.Text));
            std::this_thread::sleep_for(seen->consoleTime);
        });
        host->Alert.Connect([seen = seen](PDF::Host&, PDF::AlertEventArgs& args) {
            seen->lines.push_back("alert " + PDF::ToUtf8(args.Message));
            args.Result = PDF::AlertResult::OK;
            if (seen->onAlert)
                seen->onAlert();
        });
        host->Exec.Connect([seen = seen](PDF::Host&, PDF::ActionEventArgs&) {
            seen->lines.push_back("exec");
            std::this_thread::sleep_for(seen->execTime);
        });
        host->EventProcessingEnded.Connect([seen = seen](PDF::Host&, PDF::EventArgs&) { seen->idle = true; });
    }

    std::shared_ptr<PDF::Document> OpenScript(std::string_view script)
    {
        seen->idle = false;
        return Open(files.Write("scripted.pdf", OpenScriptFile(script)));
    }

    /// What the user saw from the `from`th line on.
    std::vector<std::string> SeenSince(size_t from) const
    {
        return {seen->lines.begin() + std::ptrdiff_t(std::min(from, seen->lines.size())), seen->lines.end()};
    }

    const std::shared_ptr<TSeen> seen = std::make_shared<TSeen>();
};

// Left to itself, the script works on for five seconds after its first alert, then asks the user again and prints.
constexpr std::string_view kWorksOnAfterTheAlert = R"(
console.println('started');
app.alert('first');
var t = Date.now(); while (Date.now() - t < 5000) {}
app.alert('from a closed document');
this.print();
console.println('after');
)";

}  // namespace

TEST_F(ViewerScripts, AClosedDocumentStopsItsRunningScript)
{
    const CWatchdog watchdog(120s);
    enum class TClose { Closed, LastReferenceDropped, ClosedInTheAlert };
    for (const TClose close : {TClose::Closed, TClose::LastReferenceDropped, TClose::ClosedInTheAlert}) {
        SCOPED_TRACE(int(close));
        std::shared_ptr<PDF::Document> document = OpenScript(kWorksOnAfterTheAlert);
        size_t closedAt = 0;
        seen->onAlert = [&] {
            if (close != TClose::ClosedInTheAlert)
                return;
            closedAt = seen->lines.size();
            document->Close(false);
        };
        loop.RunUntil([&] { return seen->Has("alert first"); });
        seen->onAlert = nullptr;
        if (close == TClose::Closed) {
            closedAt = seen->lines.size();
            document->Close(false);
        } else if (close == TClose::LastReferenceDropped) {
            closedAt = seen->lines.size();
            document.reset();
        }
        // The stop ends the loop of the script's own work too: the event ends well before the script's five seconds.
        const auto closed = std::chrono::steady_clock::now();
        loop.RunUntil([&] { return seen->idle; });
        EXPECT_LT(std::chrono::steady_clock::now() - closed, 4s);
        EXPECT_EQ(SeenSince(closedAt), std::vector<std::string>{});
        EXPECT_EQ(seen->lines.front(), "console started");
        document.reset();
        seen->lines.clear();
    }
}

TEST_F(ViewerScripts, DisposingTheEnvironmentOnTheUserInterfaceThreadStopsTheScripts)
{
    const CWatchdog watchdog(60s);
    const auto document = OpenScript("console.println('started'); while (true) {}");
    loop.RunUntil([&] { return seen->Has("console started"); });
    const size_t disposedAt = seen->lines.size();
    host->Dispose();
    loop.RunUntil([&] { return seen->idle; });
    // Not even the line that says why the script stopped reaches the user.
    EXPECT_EQ(SeenSince(disposedAt), std::vector<std::string>{});
}

TEST_F(ViewerScripts, TheTimeThatTheUserInterfaceTakesIsNotTheScripts)
{
    // The print dialog and the page that the link opens are each in front of the user for five seconds, and each
    // console line takes the user-interface thread a quarter of a second: together more than the ten seconds that
    // the scripts of an event may take.
    const CWatchdog watchdog(120s);
    seen->execTime = 5s;
    seen->consoleTime = 250ms;
    const auto document = OpenScript(R"(
this.print();
app.launchURL('https://example.org/', false);
for (var i = 0; i < 8; ++i) console.println('line ' + i);
console.println('end');
)");
    loop.RunUntil([&] { return seen->idle; });
    std::vector<std::string> expected{"exec", "exec"};
    for (int i = 0; i < 8; ++i)
        expected.push_back("console line " + std::to_string(i));
    expected.push_back("console end");
    EXPECT_EQ(seen->lines, expected);
}
