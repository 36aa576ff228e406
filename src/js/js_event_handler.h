#pragma once

// The script event handler of a document, or of the application's console: it owns the engine, runs the start-up
// scripts from the application's script folder, reports every script's outcome to the console, and carries the
// scripts' requests to the application.
//
// The threads are those of CPdfJSEventHandler: scripts run in the work step of one event at a time, and so do the
// application's notifications, which the application must take to its user-interface thread itself.

#include "js/script_event_handler.h"
#include "js/thin_engine.h"

#include <string>

namespace xfa {
struct TPrintSettings;
}

/// The text of a start-up script, up to its first zero byte. AccessDenied when it cannot be opened or read.
TPdfError PdfLoadStartupScript(const std::string& path, CPdfAsciiStringBuffer& script);

/// What scripts need of the application. Its implementation contains whatever the application's handlers throw.
class IPdfJSApplication {
public:
    virtual void OnConsoleWrite(std::u16string_view text) = 0;
    virtual void OnBeep(TPdfJSBeepType type) = 0;
    /// Cancel when the application stores no answer.
    virtual TPdfJSAlertResult OnAlert(std::u16string_view message, TPdfJSAlertIcon icon, TPdfJSAlertType type,
                                      std::u16string_view title) = 0;
    /// An action for the application to carry out, such as a link to follow.
    virtual void OnExec(CPdfAction& action) = 0;
    virtual void OnEditWidget(int32_t page, CPdfObjectIdentifier widget) = 0;
    virtual void OnGoToPage(int32_t page) = 0;
    /// What an XFA form's script asks the printer for.
    virtual void OnPrint(const xfa::TPrintSettings& settings) = 0;
    /// An XFA form's saved state no longer agrees with its fields.
    virtual void OnCannotSaveWritable() = 0;
    virtual void OnEventProcessingStarted() = 0;
    virtual void OnEventProcessingEnded() = 0;

    virtual bool IsEditor() const = 0;
    virtual IPdfEnvironment& PdfEnvironment() = 0;
    /// The folder of the start-up scripts, ending in "/".
    virtual std::string JavascriptDir() const = 0;

protected:
    ~IPdfJSApplication() = default;
};

/// The application as the scripts of one handler reach it. Once the handler is stopped, nothing of its scripts
/// reaches the application any more: the user-interface thread that stopped it may be waiting for its work to end.
class CPdfJSApplicationGate final : public IPdfJSApplication {
public:
    CPdfJSApplicationGate(IPdfJSApplication& application, const CPdfEventHandler& handler)
        : m_application(application), m_handler(handler)
    {}

    void OnConsoleWrite(std::u16string_view text) override
    {
        if (Open())
            m_application.OnConsoleWrite(text);
    }
    void OnBeep(TPdfJSBeepType type) override
    {
        if (Open())
            m_application.OnBeep(type);
    }
    TPdfJSAlertResult OnAlert(std::u16string_view message, TPdfJSAlertIcon icon, TPdfJSAlertType type,
                              std::u16string_view title) override
    {
        return Open() ? m_application.OnAlert(message, icon, type, title) : TPdfJSAlertResult::Cancel;
    }
    void OnExec(CPdfAction& action) override
    {
        if (Open())
            m_application.OnExec(action);
    }
    void OnEditWidget(int32_t page, CPdfObjectIdentifier widget) override
    {
        if (Open())
            m_application.OnEditWidget(page, widget);
    }
    void OnGoToPage(int32_t page) override
    {
        if (Open())
            m_application.OnGoToPage(page);
    }
    void OnPrint(const xfa::TPrintSettings& settings) override
    {
        if (Open())
            m_application.OnPrint(settings);
    }
    void OnCannotSaveWritable() override
    {
        if (Open())
            m_application.OnCannotSaveWritable();
    }
    void OnEventProcessingStarted() override { m_application.OnEventProcessingStarted(); }
    void OnEventProcessingEnded() override { m_application.OnEventProcessingEnded(); }
    bool IsEditor() const override { return m_application.IsEditor(); }
    IPdfEnvironment& PdfEnvironment() override { return m_application.PdfEnvironment(); }
    std::string JavascriptDir() const override { return m_application.JavascriptDir(); }

private:
    bool Open() const { return !m_handler.Stopped(); }

    IPdfJSApplication& m_application;
    const CPdfEventHandler& m_handler;
};

class CJSEventHandler final : public CPdfJSEventHandler, public CJSThinEngine::IJSPdfCallback {
public:
    /// Whether the start-up scripts end by declaring XFA support: so they do for every document.
    enum class TXfaSupport { No, Yes };

    /// `document` is the document that will own the handler; null for the console's handler. The application must
    /// outlive the handler. Fails with what the engine or the script objects answer.
    static TPdfError Create(IPdfJSApplication& application, const CPdfDocument* document, TPdfJSStartup startup,
                            TXfaSupport xfa, CPdfAutoReleasePtr<CPdfEventHandler>& result,
                            const CPdfJSEngine::TOptions& options = {});

    /// A script error is written to the console as CJSThinEngine::ErrorLine gives it, and is success unless the
    /// completion is shown; the completion value's text is written only when it is shown and not undefined.
    TPdfError Evaluate(std::string_view script, TPdfJSCompletion completion, TPdfJSText source) override;

    /// Runs the start-up scripts in their order. AccessDenied when one is missing; the later ones do not run.
    TPdfError OnAppInit() override;

    /// Canceled once the handler is stopped.
    TPdfError OnJSCallback(std::u16string_view objectName, std::u16string_view objectId, std::u16string_view methodName,
                           TPdfJSArguments params, CPdfJSValue::TPtr& returnValue) override;

    // IPdfJSHost
    TPdfJSAlertResult OnAlert(std::u16string_view message, TPdfJSAlertIcon icon, TPdfJSAlertType type,
                              std::u16string_view title) override;
    void OnBeep(TPdfJSBeepType type) override;
    void OnAction(CPdfAction& action) override { m_application.OnExec(action); }
    TPdfError OnOpenDoc(std::u16string_view, CPdfAutoReleasePtr<CPdfDocument>&) override
    {
        return TPdfError::NotImplemented;
    }
    TPdfError OnNewDoc(double, double, CPdfAutoReleasePtr<CPdfDocument>&) override { return TPdfError::NotImplemented; }
    void EditWidget(size_t page, CPdfObjectIdentifier widget) override;
    void GoToPage(size_t page) override;
    /// Hands the application a Print action.
    TPdfError OnPrint(const CPdfDocument& document) override;
    void OnShowInConsole(std::u16string_view text) override { m_application.OnConsoleWrite(text); }

private:
    CJSEventHandler(IPdfJSApplication& application, TPdfJSStartup startup, TXfaSupport xfa);

    std::string_view Platform() const override { return "WIN"; }
    IPdfEnvironment& Environment() override { return m_application.PdfEnvironment(); }
    void OnEventProcessingStarted() override { m_application.OnEventProcessingStarted(); }
    void OnEventProcessingEnded() override { m_application.OnEventProcessingEnded(); }

    CPdfJSApplicationGate m_application;
    const TXfaSupport m_xfa;
    CJSThinEngine m_engine{*this};
};
