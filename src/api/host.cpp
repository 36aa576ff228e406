#include "pdf/host.h"

#include "core/environment/time_budget.h"

namespace PDF {

namespace {

/// Raises one of the host's events when the application runs it.
template <typename Args>
class RaiseAction final : public IAction {
public:
    RaiseAction(Host& host, const Signal<Host, Args>& event, Args& args) : mHost(host), mEvent(event), mArgs(args) {}

    void Run() override { mEvent.Raise(mHost, mArgs); }

private:
    Host& mHost;
    const Signal<Host, Args>& mEvent;
    Args& mArgs;
};

/// Answers the arguments as the handlers left them. The wait is the user's time, or the application's, and none of
/// the scripts' that asked.
template <typename Args>
Args RaiseOnUIThread(Host& host, const Signal<Host, Args>& event, Args args)
{
    RaiseAction action(host, event, args);
    const CPdfTimeBudget::CPause waiting(CPdfTimeBudget::Current());
    host.RunOnUIThread(action);
    return args;
}

}  // namespace

void Host::OnConsoleWrite(std::u16string_view text)
{
    RaiseOnUIThread(*this, ConsoleWrite, {{}, std::u16string(text)});
}

void Host::OnBeep(BeepType type)
{
    RaiseOnUIThread(*this, Beep, {{}, type});
}

AlertResult Host::OnAlert(std::u16string_view message, AlertIcon icon, AlertType type, std::u16string_view title)
{
    return RaiseOnUIThread(*this, Alert, {{}, std::u16string(message), icon, type, std::u16string(title)}).Result;
}

std::int32_t Host::OnPrint(PrintEventArgs request)
{
    RaiseOnUIThread(*this, Print, request);
    return 0;
}

void Host::OnExec(const std::shared_ptr<Action>& action)
{
    RaiseOnUIThread(*this, Exec, {{}, action});
}

void Host::OnEditWidget(std::int32_t page, ObjectId widget)
{
    RaiseOnUIThread(*this, EditWidget, {{}, page, widget});
}

void Host::OnGoToPage(std::int32_t page)
{
    RaiseOnUIThread(*this, GoToPage, {{}, page});
}

void Host::OnCannotSaveWritable()
{
    RaiseOnUIThread(*this, CannotSaveWritable, {});
}

}  // namespace PDF
