// A soak run, short in the ordinary runs; OVPDF_SOAK_KILLS=300 makes it a long one.
//
// A child process runs random steps on one document, saves onto its own file among them, closes and opens it again,
// and is killed while a push, a save or a close is under way; the next child opens the document again and says what
// came back. Every step that returned must be there, the one that was cut short may be, and nothing may be left to
// redo that was not undone. A close gives up what was not saved, so one cut short may leave what was last saved.

#include "api/application.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct CLoggingHost : CTestHost {
    using CTestHost::CTestHost;
    void Log(PDF::LogLevel, std::u16string_view message) override
    {
        if (message.find(u"kept with the ending") != std::u16string_view::npos)
            hasSetAsideTheCopy = true;
    }
    bool hasSetAsideTheCopy = false;
};

enum class TStep : char {
    Push = 'P',
    Undo = 'U',
    Redo = 'R',
    Save = 'S',
    Keep = 'K',
    Forget = 'F',
    Optimize = 'O',
    Close = 'C'
};

/// What a child says, one line each: "O count redo changed" once it has opened the document, "B step" before a step,
/// and "A count redo" after it.
void Say(int pipe, const std::string& line)
{
    const std::string text = line + "\n";
    if (write(pipe, text.data(), text.size()) != ssize_t(text.size()))
        _exit(2);
}

[[noreturn]] void RunSteps(const std::string& path, const std::string& cache, unsigned seed, int pipe)
{
    const auto host = std::make_shared<CLoggingHost>();
    try {
        const auto environment = PDF::DocumentEnvironment::CreateEnvironment(host, cache);
        auto document = PDF::Document::Open(path, environment);
        const auto count = [&] { return std::to_string(PageAt(document, 0)->AnnotationCount()); };
        const auto state = [&] { return count() + (document->CanRedo() ? " 1" : " 0"); };
        Say(pipe, "O " + state() + (host->hasSetAsideTheCopy ? " 1" : " 0"));
        std::mt19937 random(seed);
        constexpr TStep kSteps[] = {TStep::Push, TStep::Push,   TStep::Push,     TStep::Push, TStep::Push,
                                    TStep::Push, TStep::Undo,   TStep::Undo,     TStep::Redo, TStep::Save,
                                    TStep::Keep, TStep::Forget, TStep::Optimize, TStep::Close};
        for (;;) {
            const TStep step = kSteps[random() % std::size(kSteps)];
            Say(pipe, std::string("B ") + char(step));
            switch (step) {
            case TStep::Push: {
                const auto page = PageAt(document, 0);
                const double x = random() % 200;
                page->AddAnnotation(PDF::AnnotationType::Square, {x, 10}, {x + 20, 30});
                page->Serialize();
                document->PushState();
                break;
            }
            case TStep::Undo:
                if (document->CanUndo())
                    document->Undo();
                break;
            case TStep::Redo:
                if (document->CanRedo())
                    document->Redo();
                break;
            case TStep::Save: document->Save(path); break;
            case TStep::Keep: document->SaveAsync(path, false).Get(); break;
            case TStep::Forget: document->SaveAsync(path, true).Get(); break;
            case TStep::Optimize: document->SaveOptimizedAsync(path).Get(); break;
            case TStep::Close:
                document->Close(false);
                document = nullptr;
                document = PDF::Document::Open(path, environment);
                break;
            }
            Say(pipe, "A " + state());
        }
    } catch (const std::exception& error) {
        Say(pipe, std::string("E ") + error.what());
    }
    _exit(1);
}

struct CrashSoak : CApplication {};

TEST_F(CrashSoak, KillsAimedAtSavesAndPushesLoseNoReturnedStep)
{
    const char* const asked = std::getenv("OVPDF_SOAK_KILLS");
    const int killsAsked = asked ? std::max(1, std::atoi(asked)) : 20;
    const std::string path = WriteLetters("ABC"), cache = caches.emplace_back().Path();
    std::mt19937 random(11);
    int before = 0, kills = 0, recoveries = 0, steps = 0, lost = 0;
    std::set<int> saved;  // What the file may hold: more than one count after a save that was cut short.
    std::map<char, int> killedIn;
    bool hasRedo = false;
    char inFlight = 0;
    for (int round = 0; round <= killsAsked; ++round) {
        SCOPED_TRACE(round);
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(pipe[0]);
            RunSteps(path, cache, random(), pipe[1]);
        }
        close(pipe[1]);
        FILE* const lines = fdopen(pipe[0], "r");
        char buffer[512];
        int stepsThisRound = 0;
        bool isKilled = false;
        // Read on after the signal: what the child said before it died is in the pipe.
        while (fgets(buffer, sizeof buffer, lines)) {
            std::istringstream line(buffer);
            char kind = 0;
            line >> kind;
            if (kind == 'E')
                FAIL() << buffer;
            if (kind == 'O') {
                int count = 0, redo = 0, changed = 0;
                line >> count >> redo >> changed;
                ++recoveries;
                EXPECT_EQ(changed, 0) << "the working copy or the update file was set aside";
                if (round == 0)
                    saved = {count};
                if (round > 0 && inFlight == 'C') {
                    EXPECT_TRUE(count == before || saved.contains(count))
                        << "had " << before << " before a close, and " << count << " after it";
                    lost += count == before || saved.contains(count) ? 0 : std::max(0, before - count);
                } else if (round > 0) {
                    // The step that was cut short may have come through, and only a push takes what could be redone.
                    const int step = inFlight == 'P' || inFlight == 'R' ? 1 : inFlight == 'U' ? -1 : 0;
                    lost += std::max(0, before + std::min(step, 0) - count);
                    EXPECT_TRUE(count == before || count == before + step)
                        << "had " << before << " before a step " << inFlight << ", and " << count << " after it";
                    if (inFlight != 'U' &&
                        ((count == before && !hasRedo) || (inFlight == 'P' && count == before + 1))) {
                        EXPECT_EQ(redo, 0) << "a step to redo that was never undone, after a step " << inFlight;
                    }
                }
                before = count;
                hasRedo = redo != 0;
                if (round == killsAsked) {
                    kill(child, SIGKILL);
                    isKilled = true;
                }
            } else if (kind == 'B' && !isKilled) {
                line >> inFlight;
                ++steps;
                const bool isAimed = inFlight != 'U' && inFlight != 'R';
                if (isAimed && (random() % 8 == 0 || ++stepsThisRound > 60)) {
                    // A close is over soon: its let-go points lie within the first millisecond.
                    const unsigned wait = random() % (inFlight == 'C' ? 1000 : 4000);
                    std::this_thread::sleep_for(std::chrono::microseconds(wait));
                    kill(child, SIGKILL);
                    isKilled = true;
                }
            } else if (kind == 'B') {
                line >> inFlight;
            } else if (kind == 'A') {
                int redo = 0;
                line >> before >> redo;
                hasRedo = redo != 0;
                if (inFlight == 'C') {
                    EXPECT_TRUE(saved.contains(before)) << "a close left " << before;
                }
                if (std::string_view("SKFOC").find(inFlight) != std::string_view::npos)
                    saved = {before};
            }
        }
        fclose(lines);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << buffer;
        if (round < killsAsked) {
            ++kills;
            ++killedIn[inFlight];
            if (std::string_view("SKFO").find(inFlight) != std::string_view::npos)
                saved.insert(before);
        }
    }
    RecordProperty("Kills", kills);
    RecordProperty("Recoveries", recoveries);
    RecordProperty("Steps", steps);
    RecordProperty("Lost", lost);
    for (const auto& [step, count] : killedIn)
        RecordProperty(std::string("KilledIn") + step, count);
    std::cout << kills << " kills, " << recoveries << " recoveries, " << steps << " steps, " << lost
              << " annotations lost, " << before << " at the end; kills in pushes " << killedIn['P'] << ", saves "
              << killedIn['S'] << ", saves keeping the steps " << killedIn['K'] << ", forgetting them " << killedIn['F']
              << ", optimised " << killedIn['O'] << ", closes " << killedIn['C'] << "\n";
}

}  // namespace
