#include "commands.h"

#include <iostream>

void RunScripts(const Source& source, const std::optional<std::string>& script, ScriptLanguage language)
{
    // The library says on the console when it stops the scripts of an event, such as the document's open scripts.
    bool stopped = false;
    Workspace workspace(Workspace::Access::Edit, Workspace::Scripts::On);
    PDF::Environment& environment = workspace.Environment();
    // Each piece of console text ends its own line; the line breaks that it holds stay.
    environment.ConsoleWrite.Connect([&stopped](auto&, const PDF::ConsoleWriteEventArgs& args) {
        std::u16string text = args.Text;
        std::erase_if(text, [](char16_t unit) { return unit != u'\n' && (unit < u' ' || unit == u'\x7F'); });
        std::cout << PDF::ToUtf8(text) << (text.ends_with(u'\n') ? "" : "\n");
        stopped |= text.starts_with(u"Stopped: ");
    });
    environment.Alert.Connect([](auto&, PDF::AlertEventArgs& args) {
        std::cout << "alert: " << Printable(args.Message) << '\n';
        args.Result = PDF::AlertResult::OK;
    });
    const auto document = workspace.Open(source);
    std::optional<PDF::Task<>> run;
    if (script) {
        // The first interrupt stops the script; what stopped it reaches the console.
        run = document->EvaluateScript(PDF::FromUtf8(*script),
                                       language == ScriptLanguage::FormCalc ? u"application/x-formcalc"
                                                                            : u"application/javascript",
                                       workspace.Interrupted());
    }
    workspace.RunUntil([&] {
        return (document->IsEventQueueEmpty() && (!run || run->IsCompleted())) ||
               (workspace.Interrupted().stop_requested() && !run);
    });
    std::cout.flush();
    if (run && (run->IsCanceled() || run->IsFaulted()))
        throw std::runtime_error("the script did not run to its end");
    if (stopped)
        throw std::runtime_error("the document's scripts were stopped");
}
