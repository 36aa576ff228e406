#pragma once

#include "pdf/signal.h"
#include "pdf/values.h"

namespace PDF {

class Action;

enum class BeepType : std::int32_t { Error, Warning, Question, Status, Default };
enum class AlertIcon : std::int32_t { Error, Warning, Question, Status };
enum class AlertType : std::int32_t { Ok, OkCancel, YesNo, YesNoCancel };
enum class AlertResult : std::int32_t { OK = 1, Cancel, No, Yes };

struct HostEventArgs {
    /// For the application's handlers to tell each other; the library never reads it.
    bool Handled = false;
};

struct ConsoleWriteEventArgs : HostEventArgs {
    std::u16string Text;
};

struct BeepEventArgs : HostEventArgs {
    BeepType Type;
};

struct AlertEventArgs : HostEventArgs {
    std::u16string Message;
    AlertIcon Icon;
    AlertType Type;
    std::u16string Title;
    AlertResult Result = AlertResult::Cancel;  ///< The handler stores the user's answer here.
};

struct ActionEventArgs : HostEventArgs {
    std::shared_ptr<PDF::Action> Action;
};

struct EditWidgetEventArgs : HostEventArgs {
    std::int32_t Page;
    ObjectId WidgetId;
};

struct GoToPageEventArgs : HostEventArgs {
    std::int32_t Page;
};

struct PrintEventArgs : HostEventArgs {
    bool PrintDlgBox;
    std::int32_t StartPage;
    std::int32_t EndPage;
    bool CancelDlgBox;
    bool FitPage;
    bool PrintAsImage;
    bool ReverseOrder;
    bool PrintAnnotations;
};

struct CannotSaveWritableEventArgs : HostEventArgs {};

/// Something for the application to run on its user-interface thread.
class PDF_API IAction {
public:
    virtual void Run() = 0;

protected:
    ~IAction() = default;
};

/// What a document's scripts ask of the application's user interface.
class PDF_API Host : public Object {
public:
    virtual ~Host() = default;

    /// Runs the action on the user-interface thread and returns when it has run. Called from any thread.
    virtual void RunOnUIThread(IAction& action) = 0;

    /// Raised through RunOnUIThread.
    Signal<Host, ConsoleWriteEventArgs> ConsoleWrite;
    Signal<Host, BeepEventArgs> Beep;
    Signal<Host, AlertEventArgs> Alert;
    Signal<Host, PrintEventArgs> Print;
    Signal<Host, ActionEventArgs> Exec;
    Signal<Host, EditWidgetEventArgs> EditWidget;
    Signal<Host, GoToPageEventArgs> GoToPage;
    Signal<Host, CannotSaveWritableEventArgs> CannotSaveWritable;

    /// Raised on the thread that works through the queue of script events.
    Signal<Host> EventProcessingStarted;
    Signal<Host> EventProcessingEnded;

    /// The library's side: each raises the event of its name.
    void OnConsoleWrite(std::u16string_view text);
    void OnBeep(BeepType type);
    AlertResult OnAlert(std::u16string_view message, AlertIcon icon, AlertType type, std::u16string_view title);
    std::int32_t OnPrint(PrintEventArgs request);
    void OnExec(const std::shared_ptr<Action>& action);
    void OnEditWidget(std::int32_t page, ObjectId widget);
    void OnGoToPage(std::int32_t page);
    void OnCannotSaveWritable();
    void OnEventProcessingStarted() { EventProcessingStarted.Raise(*this); }
    void OnEventProcessingEnded() { EventProcessingEnded.Raise(*this); }
};

}  // namespace PDF
