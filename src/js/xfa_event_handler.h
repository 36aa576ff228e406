#pragma once

// The script event handler of a document whose form carries XFA. The open event runs the start-up scripts of the
// "xfa/" script folder in an engine of its own, then builds the XFA model, which binds the data and maps the AcroForm
// fields, and takes the values that were set before it existed as edits. What the binding writes into the fields
// belongs to the state in which the document opened, and leaves nothing to undo, unless such edits or the states of
// an earlier opening come before it. Focus, click, value and console events then go to the model's event object;
// FormCalc runs in the model, JavaScript comes back here and runs in the engine, where XFA objects are numbers of the
// object map. The close event releases the model, the map and the document.
//
// The handler and its model hold the document, and the document holds the handler: the close event, or
// ReleaseDocument when the document closes without it, breaks the cycle.
//
// Threads: events start and complete on the thread that posts them; the work, and every script with it, runs where
// the environment's RunInBackground puts it, one event at a time. A value event that starts on a thread that the
// work cannot come back to runs there at once: any thread may set a field, and nobody waits for that event to say
// why it did not run.
// The model, the map and the engine belong to that work and take no lock.

#include "document/event_handler.h"
#include "js/js_event_handler.h"
#include "js/thin_engine.h"
#include "xfa/model/xfa.h"
#include "xfa/script/object_map.h"

#include <functional>
#include <optional>

class CXfaEventHandler final : public CPdfEventHandler, public xfa::ICallback, public CJSThinEngine::IJSXfaCallback {
public:
    /// Whether the document's AcroForm has an XFA entry; false when it cannot be read.
    static bool ContainsXfaForm(CPdfDocument& document);

    /// The application must outlive the handler. NoMemory, or what the engine answers.
    static TPdfError Create(IPdfJSApplication& application, CPdfDocument& document,
                            CPdfAutoReleasePtr<CPdfEventHandler>& result, const CPdfJSEngine::TOptions& options = {});

    /// The document closed without its close event: the model, the map and the document go once no event runs.
    void ReleaseDocument() override;

    TPdfError OnOpen(CPdfDocument& document, TResult& result) override;
    TPdfError OnClose(CPdfDocument& document, TResult& result) override;
    /// Saving and printing, mouse-down, option and link events have no XFA scripts here: NotImplemented.
    TPdfError OnWillSave(CPdfDocument& document, TResult& result) override;
    TPdfError OnDidSave(CPdfDocument& document, TResult& result) override;
    TPdfError OnWillPrint(CPdfDocument& document, TResult& result) override;
    TPdfError OnDidPrint(CPdfDocument& document, TResult& result) override;
    TPdfError OnLostFocus(CPdfWidgetAnnotation& widget, bool modified, TResult& result) override;
    TPdfError OnGotFocus(CPdfWidgetAnnotation& widget, TResult& result) override;
    TPdfError OnValueChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields, TResult& result) override;
    TPdfError OnOptionSelected(CPdfWidgetAnnotation& widget, size_t option, TResult& result) override;
    TPdfError OnMouseDown(CPdfWidgetAnnotation& widget, TResult& result) override;
    TPdfError OnMouseUp(CPdfOutlineItem& bookmark, TResult& result) override;
    TPdfError OnMouseUp(CPdfLinkAnnotation& link, TResult& result) override;
    TPdfError OnMouseUp(CPdfWidgetAnnotation& widget, TResult& result) override;
    TPdfError OnFocusedPageChanged(CPdfDocument& document, size_t page, TResult& result) override;
    /// FormCalc without a content type or with "application/x-formcalc", JavaScript with "application/javascript".
    TPdfError OnExec(std::u16string_view script, std::u16string_view contentType, TResult& result) override;

    bool CanSaveWritableForm() const override { return !m_model || m_model->CanSaveWritableForm(); }

    /// Why the open event built no XFA form, such as a form beyond the model's budget, for the user to read; empty
    /// when it built one. Read it once the open event has ended.
    std::string_view XfaRefusal() const { return m_refusal; }
    /// The time that the running event's scripts share, JavaScript and FormCalc alike; each event starts it anew.
    const CPdfTimeBudget& EventBudget() const { return m_budget; }
    /// Set once the handler is stopped or the event's time is up.
    const IPdfCancellationSignal& StopSignal() const { return m_stop; }

    // xfa::ICallback
    /// A script error is written to the console and answers Unexpected, so that text that the user gave fails where
    /// it stopped; the form's own scripts go on after it.
    TPdfError EvaluateJS(std::string_view script, xfa::Value& result) override;
    /// Unexpected once the document has been released.
    TPdfError RegisterObject(xfa::Object* object, int32_t& id) override;
    TPdfError CannotSaveWritable() override;
    TPdfError ValidationMessage(TCheckTestType check, TFailType fail, CPdfFormField* field,
                                const std::string_view* text) override;
    TPdfError MessageBox(std::string_view message, const std::string_view* title, int32_t icon, int32_t buttons,
                         int32_t& answer) override;
    TPdfError Beep(int32_t type) override;
    TPdfError GotoURL(std::string_view url) override;
    uint64_t CurrentPage() const override { return m_currentPage; }
    TPdfError SetCurrentPage(uint64_t page) override;
    TPdfError ResetData() override;
    TPdfError Print(const xfa::TPrintSettings& settings) override;
    TPdfError ConsoleWrite(std::string_view text) override;

    // CJSThinEngine::IJSXfaCallback
    /// Identifier 0 is the root: Unexpected without a model. An unknown identifier is NotFound, a property given
    /// more than one argument InvalidArgument; every object answered is registered.
    TPdfError OnJSCallback(int32_t objectId, std::u16string_view name, CJSThinEngine::TXfaRequest request,
                           xfa::ArgumentList& params, bool& childrenOnly, xfa::Value& returnValue) override;
    TPdfError GetObjectId(const xfa::Object& object, int32_t& objectId) override;
    std::string_view ClassOf(int32_t objectId) override;

private:
    class CTask;
    using TWork = std::function<TPdfError()>;

    CXfaEventHandler(IPdfJSApplication& application, CPdfDocument& document);

    void OnEventProcessingStarted() override { m_application.OnEventProcessingStarted(); }
    void OnEventProcessingEnded() override { m_application.OnEventProcessingEnded(); }

    /// Where the work runs when the environment cannot come back to this thread: nowhere, which fails the event, or at
    /// once here.
    enum class TWithoutLoop { Fail, AtOnce };

    TPdfError Start(TResult& result, TWork work, TWithoutLoop withoutLoop = TWithoutLoop::Fail);
    /// An event without XFA scripts: it ends with NotImplemented.
    TPdfError Unsupported(TResult& result);
    /// Starts work that needs the model: without one it ends with Unexpected.
    TPdfError StartWithModel(TResult& result, std::function<TPdfError(xfa::event::EventPseudoModel&)> work,
                             TWithoutLoop withoutLoop = TWithoutLoop::Fail);
    TPdfError Open();
    TPdfError ReportRefusal(TPdfError error);
    TPdfError Evaluate(std::string_view script, xfa::Value& result, TPdfJSText text);
    void DropDocument();

    CPdfJSApplicationGate m_application;
    CPdfAutoReleasePtr<CPdfDocument> m_document;
    CPdfAutoReleasePtr<xfa::Xfa> m_model;
    CPdfAsciiStringBuffer m_refusal;
    std::optional<xfa::ObjectMap> m_objects;  ///< From creation until the document is released.
    TPdfScriptLimits m_limits;
    CPdfTimeBudget m_budget;
    CPdfJSStopSignal m_stop{*this, m_budget};
    CJSThinEngine m_engine{static_cast<CJSThinEngine::IJSXfaCallback&>(*this)};
    uint64_t m_currentPage = 0;
    bool m_releaseWhenIdle = false;
};
