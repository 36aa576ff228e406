#pragma once

// A handler's side of document scripts for tests: the engine with every start-up script and the real host objects,
// a context whose event the test fills, and a host that records what scripts ask of the application.

#include "document/document.h"
#include "js/app_object.h"
#include "js/event_object.h"
#include "js/global_object.h"
#include "js/thin_engine.h"
#include "navigation/actions/action.h"

#include <string>
#include <vector>

class CScriptHost : public CJSThinEngine::IJSPdfCallback, public IPdfJSContext, public IPdfJSHost {
public:
    /// With the start-up scripts given, or all of them. The main document is the first that Open makes known.
    explicit CScriptHost(std::vector<std::string_view> scripts = {});

    /// Makes the document known to the scripts and current for them, as opening it does.
    std::string Open(CPdfDocument& document);

    /// The completion value's text; a script that fails is reported and answers "".
    std::string Evaluate(std::string_view script);

    /// The message of what the script throws, or "none".
    std::string Thrown(std::string_view script);

    // The handler's side
    TPdfError OnJSCallback(std::u16string_view objectName, std::u16string_view objectId, std::u16string_view methodName,
                           TPdfJSArguments params, CPdfJSValue::TPtr& returnValue) override;
    IPdfJSHost& GetHost() override { return *this; }
    CPdfJSEventObject& GetEventObject() override { return *event; }
    bool IsEditor() const override { return isEditor; }
    TPdfError OnFieldValueSet(CPdfFormField& field) override;
    TPdfError RequestCalculation(CPdfJSDocObject& document) override;

    // The application's side; each call is recorded in `calls`
    TPdfJSAlertResult OnAlert(std::u16string_view message, TPdfJSAlertIcon icon, TPdfJSAlertType type,
                              std::u16string_view title) override;
    void OnBeep(TPdfJSBeepType type) override;
    void OnAction(CPdfAction& action) override;
    TPdfError OnOpenDoc(std::u16string_view path, CPdfAutoReleasePtr<CPdfDocument>& document) override;
    TPdfError OnNewDoc(double width, double height, CPdfAutoReleasePtr<CPdfDocument>& document) override;
    void EditWidget(size_t page, CPdfObjectIdentifier widget) override;
    void GoToPage(size_t page) override;
    TPdfError OnPrint(const CPdfDocument& document) override;
    void OnShowInConsole(std::u16string_view text) override;

    bool isEditor = true;
    TPdfJSAlertResult alertAnswer = TPdfJSAlertResult::Ok;
    /// What OnOpenDoc and OnNewDoc hand out, made known first when `known`.
    CPdfAutoReleasePtr<CPdfDocument> nextDocument;
    bool nextDocumentKnown = true;

    std::vector<std::string> calls;
    std::vector<std::string> console;
    /// The actions given to OnAction.
    std::vector<CPdfAutoReleasePtr<CPdfAction>> actions;

    const CPdfAutoReleasePtr<CPdfJSEventObject> event = PdfMake<CPdfJSEventObject>();
    const CPdfAutoReleasePtr<PdfJSGlobalObject> global = PdfMake<PdfJSGlobalObject>();
    CPdfAutoReleasePtr<CPdfJSAppObject> app;
    CJSThinEngine engine{*this};

private:
    CPdfJSHostObjects m_objects;
};
