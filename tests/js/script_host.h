#pragma once

// A handler's side of document scripts for tests: the engine with the start-up scripts and the real host objects,
// over the recording context. Documents that scripts open or make come from `nextDocument`.

#include "document/document.h"
#include "js/app_object.h"
#include "js/event_object.h"
#include "js/global_object.h"
#include "js/thin_engine.h"
#include "navigation/actions/action.h"
#include "test_context.h"

#include <string>
#include <vector>

class CScriptHost : public CJSThinEngine::IJSPdfCallback, public CTestJSContext {
public:
    /// With the start-up scripts given, or all of them.
    explicit CScriptHost(std::vector<std::string_view> scripts = {});

    /// Makes the document known to the scripts, and answers its identifier; Open makes it their current one too.
    std::string Register(CPdfDocument& document);
    std::string Open(CPdfDocument& document);

    /// The completion value's text of a script run on the current document; one that fails is reported and answers "".
    std::string Evaluate(std::string_view script);

    /// The message of what the script throws, or "none". For a failed host call only its start, the code, which is
    /// what scripts test for; ThrownWhole adds what was called and why.
    std::string Thrown(std::string_view script);
    std::string ThrownWhole(std::string_view script);

    TPdfError OnJSCallback(std::u16string_view objectName, std::u16string_view objectId, std::u16string_view methodName,
                           TPdfJSArguments params, CPdfJSValue::TPtr& returnValue) override;

    /// Records "message|icon|type|title".
    TPdfJSAlertResult OnAlert(std::u16string_view message, TPdfJSAlertIcon icon, TPdfJSAlertType type,
                              std::u16string_view title) override;
    /// Record "open PATH" and "new WIDTHxHEIGHT" in `requests`.
    TPdfError OnOpenDoc(std::u16string_view path, CPdfAutoReleasePtr<CPdfDocument>& document) override;
    TPdfError OnNewDoc(double width, double height, CPdfAutoReleasePtr<CPdfDocument>& document) override;
    /// Keeps the action in `performed`.
    void OnAction(CPdfAction& action) override;

    /// Handed out by OnOpenDoc and OnNewDoc, made known to the scripts first unless `nextDocumentKnown` is false.
    CPdfAutoReleasePtr<CPdfDocument> nextDocument;
    bool nextDocumentKnown = true;
    std::vector<std::string> requests;
    std::vector<CPdfAutoReleasePtr<CPdfAction>> performed;

    const CPdfAutoReleasePtr<CPdfJSEventObject> eventObject = PdfMake<CPdfJSEventObject>();
    const CPdfAutoReleasePtr<PdfJSGlobalObject> global = PdfMake<PdfJSGlobalObject>();
    CPdfAutoReleasePtr<CPdfJSAppObject> app;
    CJSThinEngine engine{*this};

private:
    CPdfJSHostObjects m_objects;
};
