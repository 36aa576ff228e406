#pragma once

// The native half of document scripts: it owns the objects that scripts reach (app, doc, field, event, console,
// global), finds the scripts that belong to an event, fills the event object for each, prepares its text and runs it
// through the engine, and carries out the other actions of an action chain.
//
// Of an evaluation's codes only NoMemory and Canceled end an event's work: the engine reports every other outcome
// to the console itself. A script run is complete only once the calculations that it asked for have run.
//
// Called from the work step of one event at a time, and from host calls made inside it; nothing here takes a lock.

#include "core/environment/cancellation.h"
#include "forms/form_field.h"
#include "js/app_object.h"
#include "js/event_object.h"
#include "js/js_engine.h"
#include "navigation/actions/action.h"
#include "navigation/name_dictionary.h"

#include <functional>

class CPdfActionHide;
class CPdfLinkAnnotation;
class CPdfOutlineItem;
class CPdfWidgetAnnotation;

/// Whether the console shows what a script's text evaluates to: only for the console's own text.
enum class TPdfJSCompletion { Dropped, Shown };

/// The engine entry of document scripts.
class IPdfJSEngine {
public:
    /// Runs UTF-8 text. A script error is reported by the engine, and is success unless the completion is shown:
    /// console text that did not run to its end answers its code.
    virtual TPdfError Evaluate(std::string_view script, TPdfJSCompletion completion, TPdfJSText text) = 0;

    /// Runs the start-up scripts, each through CPdfJSHandler::ProcessAppInitScript.
    virtual TPdfError OnAppInit() = 0;

    /// Set once the event's scripts must stop: the handler was stopped, or the event's time is up.
    virtual const IPdfCancellationSignal& StopSignal() const = 0;

protected:
    ~IPdfJSEngine() = default;
};

/// When the start-up scripts run: at the first document open, or held back until the first script that must run.
enum class TPdfJSStartup { AtOpen, Postponed };

/// The document actions of the catalog's additional actions, in the order of their keys WS, WP, WC, DS, DP.
enum class TPdfDocumentTrigger : int32_t { WillSave, WillPrint, WillClose, DidSave, DidPrint };

class CPdfJSHandler final : public IPdfJSContext {
public:
    CPdfJSHandler(TPdfJSStartup startup, bool isEditor, IPdfJSEngine& engine, IPdfJSHost& host);
    ~CPdfJSHandler();

    /// Makes the script objects. `mainDocument` is the document that owns the handler, or null.
    TPdfError CreateObjects(const CPdfDocument* mainDocument, std::string_view platform);

    /// The documents that scripts know, in the order they became known.
    std::span<const CPdfAutoReleasePtr<CPdfJSDocObject>> KnownDocuments() const { return m_app->DocObjects(); }

    /// A script's sendToApp call: NotImplemented for an object type that nobody answers.
    TPdfError OnJSCallback(std::u16string_view objectName, std::u16string_view objectId, std::u16string_view methodName,
                           TPdfJSArguments params, CPdfJSValue::TPtr& returnValue);

    /// Runs one start-up script as the application's "Init" event.
    TPdfError ProcessAppInitScript(std::string_view script);

    // Document events.

    /// Runs the start-up scripts the first time, unless they are postponed.
    TPdfError StartUp();

    /// Whether opening the document would only make it known to scripts: the start-up scripts are held back, and it
    /// has neither document-level scripts nor an open action.
    bool OpensWithoutScripts(CPdfDocument& document) const;

    /// Makes the document known to scripts, then runs its document-level scripts and its open action. Unexpected for a
    /// document that is known already.
    TPdfError OnOpenDocument(CPdfDocument& document);

    /// Whether the catalog holds an action for the trigger; also when it cannot be read, so that the event says why.
    static bool HasDocumentAction(CPdfDocument& document, TPdfDocumentTrigger trigger);

    /// After will-close scripts that end well, the document is forgotten.
    TPdfError RunDocumentAction(CPdfDocument& document, TPdfDocumentTrigger trigger);
    TPdfError OnLinkMouseUp(CPdfLinkAnnotation& link);
    TPdfError OnBookmarkMouseUp(CPdfOutlineItem& item);
    /// Unexpected after a script error, which the console shows; the calculations that the text asked for run all the
    /// same.
    TPdfError OnConsoleExec(std::u16string_view script);

    /// Records the page that the user has in view, which doc.pageNum answers. NotFound for a document that scripts do
    /// not know.
    TPdfError OnFocusedPageChanged(CPdfDocument& document, size_t page);

    // Field events.

    TPdfError OnFieldFocus(CPdfWidgetAnnotation& widget);
    TPdfError OnFieldBlur(CPdfWidgetAnnotation& widget);
    TPdfError OnFieldMouseDown(CPdfWidgetAnnotation& widget);
    TPdfError OnFieldMouseUp(CPdfWidgetAnnotation& widget);

    /// Whether a field event would run no script: the form calculates nothing, and neither the fields nor the widget
    /// hold an action.
    bool RunsNoScripts(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields, CPdfDocument& document) const;
    bool RunsNoScripts(CPdfWidgetAnnotation& widget) const;

    /// Runs the keystroke script for the option as if the user chose it; the selection stays. InvalidArgument past
    /// the options.
    TPdfError OnFieldOptionSelected(CPdfWidgetAnnotation& widget, size_t option);

    /// Commits each field, then calculates, or sends the user back to the last field whose value was refused.
    TPdfError OnFieldsChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields);

    /// Runs the keystroke, validate and format scripts of a changed text or choice field. The keystroke sees the whole
    /// text as its change; what it leaves, the value it set or else its change, is stored, then the value that
    /// validation sets, and that is what is formatted. A value that either refuses is no error: `accepted` is false
    /// and the field's stored value returns; one that the keystroke refuses is not validated.
    TPdfError CommitFieldValue(CPdfFormField& field, bool& accepted);

    /// Runs the calculate scripts in the form's calculation order, when both switches allow, then validates the values
    /// that scripts set. InvalidArgument for a document without a form.
    TPdfError RunCalculations(CPdfDocument& document);

    // IPdfJSContext
    IPdfJSHost& GetHost() override { return m_host; }
    CPdfJSEventObject& GetEventObject() override { return *m_event; }
    bool IsEditor() const override { return m_editor; }
    TPdfError OnFieldValueSet(CPdfFormField& field) override;
    TPdfError RequestCalculation(CPdfJSDocObject& document) override;

private:
    /// How a chain treats its JavaScript actions.
    struct TChainRules {
        /// A JavaScript action without text ends the chain, successfully; otherwise it runs an empty script.
        bool emptyScriptEnds;
        /// Whether each script is followed by the calculations it asked for.
        bool runPendingCalculations;
    };
    /// Document scripts, open actions, links and bookmarks.
    static constexpr TChainRules kDocumentRules{false, true};
    using TFillEvent = std::function<TPdfError()>;

    TPdfError SetEvent(TPdfJSEventType type, std::string_view name);
    TPdfError RunActionChain(CPdfAction& head, TChainRules rules, const TFillEvent& fill);
    TPdfError PerformAction(CPdfAction& action);
    TPdfError HideTargets(const CPdfActionHide& action);
    TPdfError RunScript(std::string_view prepared, TPdfJSCompletion completion = TPdfJSCompletion::Dropped);
    /// Says on the console that a script whose stream passed the limit of streams in memory does not run.
    void ReportOversized();
    TPdfError RunPostponedScripts();
    TPdfError RunPendingCalculations();
    static TPdfError LoadDocumentAction(CPdfDocument& document, TPdfDocumentTrigger trigger, CPdfActionPtr& action);
    static TPdfError LoadDocumentScripts(CPdfDocument& document, CPdfNameDictionary::TItems& items);
    TPdfError RunDocumentScripts(CPdfDocument& document);
    TPdfError RunMouseUpChain(CPdfAction* action, TPdfJSEventType type);

    // Field events.
    TPdfError PrepareFieldEvent(CPdfFormField& field, std::string_view name);
    TPdfError RunFieldAction(CPdfFormField& field, CPdfFormField::TTrigger trigger);
    TPdfError RunWidgetChain(CPdfWidgetAnnotation& widget, CPdfAction* action, std::string_view name,
                             TChainRules rules);
    TPdfError RunCommitScript(CPdfFormField& field, CPdfFormField::TTrigger trigger, CPdfStringBuffer& left,
                              bool& changed);
    TPdfError CommitKeystroke(CPdfFormField& field);
    TPdfError ValidateValue(CPdfFormField& field);
    TPdfError FormatValue(CPdfFormField& field);
    TPdfError CalculateField(CPdfFormField& field);
    TPdfError CalculateAndValidate(CPdfDocument& document);
    TPdfError ValidateCalculatedFields();
    TPdfError EditFirstWidget(CPdfFormField& field, bool& edited);

    bool m_startupDone = false;
    bool m_postpone;
    const bool m_editor;
    IPdfJSEngine& m_engine;
    IPdfJSHost& m_host;
    CPdfStringArray<char> m_postponed;
    CPdfJSHostObjects m_objects;
    CPdfAutoReleasePtr<CPdfJSAppObject> m_app;
    CPdfAutoReleasePtr<CPdfJSEventObject> m_event;
    /// The fields whose values scripts and calculations set, to validate.
    CPdfMap<CPdfObjectIdentifier, CPdfAutoReleasePtr<CPdfFormField>> m_fieldsSet;
    CPdfAutoReleasePtr<CPdfJSDocObject> m_pendingCalculation;
};
