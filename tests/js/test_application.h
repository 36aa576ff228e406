#pragma once

// The application's side of a script handler for tests, recording what the scripts show it.

#include "js/js_event_handler.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

class CTestApplication final : public IPdfJSApplication {
public:
    void OnConsoleWrite(std::u16string_view text) override { console.push_back(Utf8(text)); }
    void OnBeep(TPdfJSBeepType type) override { beeps.push_back(int(type)); }
    /// Records the message in `alerts`, and "message|icon|type|title" in `alertDetails`.
    TPdfJSAlertResult OnAlert(std::u16string_view message, TPdfJSAlertIcon icon, TPdfJSAlertType type,
                              std::u16string_view title) override
    {
        std::this_thread::sleep_for(alertWait);  // The user reads the alert.
        alerts.push_back(Utf8(message));
        alertDetails.push_back(Utf8(message) + "|" + std::to_string(int(icon)) + "|" + std::to_string(int(type)) + "|" +
                               Utf8(title));
        return alertAnswer;
    }
    void OnExec(CPdfAction&) override {}
    void OnEditWidget(int32_t, CPdfObjectIdentifier widget) override { edited.push_back(widget); }
    void OnGoToPage(int32_t) override {}
    void OnPrint(const xfa::TPrintSettings&) override {}
    void OnCannotSaveWritable() override {}
    void OnEventProcessingStarted() override {}
    void OnEventProcessingEnded() override {}
    bool IsEditor() const override { return false; }
    IPdfEnvironment& PdfEnvironment() override { return TestEnvironment(); }
    std::string JavascriptDir() const override { return SourcePath("resources/JS/"); }

    TPdfJSAlertResult alertAnswer = TPdfJSAlertResult::Ok;
    std::chrono::milliseconds alertWait{0};
    std::vector<std::string> console, alerts, alertDetails;
    std::vector<int> beeps;
    /// The widgets that the user was sent back to.
    std::vector<CPdfObjectIdentifier> edited;
};
