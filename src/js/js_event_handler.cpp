/*
 * Runs script text for one handler, turns its outcome into console text and passes the scripts'
 * requests to the application. Create ties the engine to the handler's own stop signal and event
 * budget, then initializes the handler. OnAppInit feeds the start-up files to the dispatcher in
 * table order, while Evaluate hands script text to the engine directly. Requests leave through the
 * gate in m_application, which drops them once the handler is stopped.
 */
#include "js/js_event_handler.h"

#include "core/strings/text.h"
#include "document/document.h"
#include "navigation/actions/actions.h"

#include <cstdio>
#include <memory>

namespace {

/// In the order they run: each builds on the ones before.
constexpr std::string_view kStartupScripts[] = {
    "config.js", "glob.js",  "event.js", "app.js",  "console.js", "color.js",
    "doc.js",    "field.js", "util.js",  "form.js", "global.js",
};

constexpr std::string_view kXfaDeclaration = "var xfa_installed = true;\nvar xfa_version = 2.8;";

// A value may be a number that names no enumerator. The check assumes enumerators numbered from 0
// without gaps: with a last of 3, 3 stays, while 4 and -1 become `otherwise`.
template <typename Enum>
Enum KnownOr(Enum value, Enum last, Enum otherwise)
{
    return int32_t(value) >= 0 && int32_t(value) <= int32_t(last) ? value : otherwise;
}

}  // namespace

TPdfError PdfLoadStartupScript(const std::string& path, CPdfAsciiStringBuffer& script)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
    if (!file)
        return TPdfError::AccessDenied;
    script.Clear();
    char block[1000];
    // fread answers 0 at the end and on an error alike, so ferror must tell them apart afterwards.
    // 2500 bytes arrive as 1000, 1000 and 500.
    while (const size_t read = std::fread(block, 1, sizeof block, file.get()))
        PDF_TRY(script.Append({block, read}));
    if (std::ferror(file.get()))
        return TPdfError::AccessDenied;
    const std::string_view text = script.View();
    // Without a zero byte find answers npos, and substr keeps the whole text.
    return script.Set(text.substr(0, text.find('\0')));
}

CJSEventHandler::CJSEventHandler(IPdfJSApplication& application, TPdfJSStartup startup, TXfaSupport xfa)
    : CPdfJSEventHandler(startup, application.IsEditor()), m_application(application, *this), m_xfa(xfa)
{}

TPdfError CJSEventHandler::Create(IPdfJSApplication& application, const CPdfDocument* document, TPdfJSStartup startup,
                                  TXfaSupport xfa, CPdfAutoReleasePtr<CPdfEventHandler>& result,
                                  const CPdfJSEngine::TOptions& options)
{
    const CPdfAutoReleasePtr<CJSEventHandler> handler(new (std::nothrow) CJSEventHandler(application, startup, xfa));
    if (!handler)
        return TPdfError::NoMemory;
    // The copy replaces any stop signal and budget the caller passed; the caller's runTime reaches
    // the events through SetLimits.
    CPdfJSEngine::TOptions engineOptions = options;
    engineOptions.stop = &handler->StopSignal();
    engineOptions.budget = &handler->EventBudget();
    PDF_TRY(handler->m_engine.Init(engineOptions));
    PDF_TRY(handler->Init(document));
    // The limits are the events': the library's own start-up scripts run within the default budget, however short
    // the events' time and however slow the machine.
    handler->SetLimits({options.runTime, options.heapBytes});
    result = handler;
    return TPdfError::None;
}

TPdfError CJSEventHandler::Evaluate(std::string_view script, TPdfJSCompletion completion, TPdfJSText source)
{
    CPdfJSValue::TPtr value;
    const bool shown = completion == TPdfJSCompletion::Shown;
    const TPdfError error = m_engine.EvaluateJS(script, shown ? &value : nullptr, source);
    // A failure that OnlyFatal passes on is returned at once, with nothing written here; the
    // others become console text below.
    PDF_TRY(OnlyFatal(error));
    CPdfStringBuffer text;
    if (Failed(error)) {
        PDF_TRY(m_engine.ErrorLine(error, text));
        OnShowInConsole(text);
        return shown ? error : TPdfError::None;
    } else if (!value || value->GetType() == TPdfJSType::Undefined) {
        // The value stays null when the completion is not shown, because the engine was given
        // nowhere to put it.
        return TPdfError::None;
    } else {
        PDF_TRY(value->GetStringValue(text));
    }
    OnShowInConsole(text);
    return TPdfError::None;
}

TPdfError CJSEventHandler::OnAppInit()
{
    const std::string folder = m_application.JavascriptDir();
    CPdfAsciiStringBuffer script;
    for (const std::string_view name : kStartupScripts) {
        PDF_TRY(PdfLoadStartupScript(folder + std::string(name), script));
        PDF_TRY(Dispatcher().ProcessAppInitScript(script));
    }
    if (m_xfa == TXfaSupport::No)
        return TPdfError::None;
    return Dispatcher().ProcessAppInitScript(kXfaDeclaration);
}

TPdfError CJSEventHandler::OnJSCallback(std::u16string_view objectName, std::u16string_view objectId,
                                        std::u16string_view methodName, TPdfJSArguments params,
                                        CPdfJSValue::TPtr& returnValue)
{
    PDF_TRY(PdfCheckCancelled(&StopSignal()));
    return Dispatcher().OnJSCallback(objectName, objectId, methodName, params, returnValue);
}

TPdfJSAlertResult CJSEventHandler::OnAlert(std::u16string_view message, TPdfJSAlertIcon icon, TPdfJSAlertType type,
                                           std::u16string_view title)
{
    // Named so that it lives until the function returns: an unnamed temporary would end the pause
    // before the application is asked.
    const CPdfTimeBudget::CPause answering(EventBudget());
    return m_application.OnAlert(message, KnownOr(icon, TPdfJSAlertIcon::Status, TPdfJSAlertIcon::Error),
                                 KnownOr(type, TPdfJSAlertType::YesNoCancel, TPdfJSAlertType::Ok), title);
}

void CJSEventHandler::OnBeep(TPdfJSBeepType type)
{
    m_application.OnBeep(KnownOr(type, TPdfJSBeepType::Status, TPdfJSBeepType::Default));
}

void CJSEventHandler::EditWidget(size_t page, CPdfObjectIdentifier widget)
{
    // Clamped before narrowing, as a large page could otherwise turn negative: 3000000000 arrives
    // as 2147483647.
    m_application.OnEditWidget(int32_t(std::min<size_t>(page, INT32_MAX)), widget);
}

void CJSEventHandler::GoToPage(size_t page)
{
    m_application.OnGoToPage(int32_t(std::min<size_t>(page, INT32_MAX)));
}

TPdfError CJSEventHandler::OnPrint(const CPdfDocument&)
{
    CPdfActionPtr print;
    PDF_TRY(CPdfActionNamed::Create("Print", print));
    // OnAction reports nothing back, so None here means only that the action was made, even if the
    // gate drops it.
    OnAction(*print);
    return TPdfError::None;
}
