#pragma once

// The root of one document's XFA objects, the "xfa" of scripts. The AcroForm's XFA array pairs packet names with
// streams of XML:
//
//   /XFA [(preamble) 10 0 R (template) 11 0 R (datasets) 12 0 R (localeSet) 13 0 R (form) 14 0 R ...]
//
// Create reads the packets it knows, each looked up by name, in this order: datasets (the data model "datasets"),
// template (the form model "form"; without it there is no root), localeSet (the locales of the root's FormCalc
// interpreter, else the built-in ones), config (found, not read) and form (the saved form state "adobeForm"). Other
// pairs are never looked at. After Create every packet that is present has been read; only the datasets packet is
// read again, when undo, redo or an import has put other data into the document.
//
// The packets together are held to a budget, as a hostile file can make a few kilobytes of compressed XML into
// millions of nodes: a form whose XML holds more elements than the budget, or whose model would pass its bytes
// (nodes carved while the form is built, the binding's included, and the text and attributes read), is refused.
//
// Only the datasets packet is ever written back, in place under its own object number. The root keeps plain pointers
// to the document and to the host's callback, so it must not outlive either. It belongs to the thread that runs the
// document's XFA events.

#include "core/environment/cancellation.h"
#include "core/parsing/xml_parser.h"
#include "document/xfa_form.h"
#include "xfa/data/data_model.h"
#include "xfa/formcalc/interpreter.h"
#include "xfa/model/binder.h"
#include "xfa/model/model.h"

#include <atomic>

class CPdfDocument;
class CPdfFormField;

namespace xfa::form {
class Form;
}

namespace xfa::form::adobe {
class AdobeForm;
}

namespace xfa::event {
class EventPseudoModel;
}

namespace xfa::host {
class HostPseudoModel;
}

namespace xfa {

/// What a script asks the printer for. Pages count from 0; -1 as the last page is the document's last.
struct TPrintSettings {
    bool showDialog = true;
    int32_t firstPage = 0;
    int32_t lastPage = -1;
    bool cancelDialog = true;
    bool fitPage = true;
    bool asImage = true;
    bool reverse = true;
    bool annotations = true;
};

/// The host side of the XFA engine. Texts are UTF-8. The numbers of beep types, icons, buttons and answers are the
/// host's own; the engine only passes them on.
class ICallback {
public:
    /// The document's writable form can no longer be saved as it stands. The answer is not looked at.
    virtual TPdfError CannotSaveWritable() = 0;

    /// Runs a JavaScript text in the engine of the form's scripts; the result is its completion value. A script that
    /// fails has its error written to the console by the host, and answers Unexpected.
    virtual TPdfError EvaluateJS(std::string_view script, Value& result) = 0;
    /// The identifier under which scripts of the host's engine reach the object: a new one at its first
    /// registration, the one it was given before ever after, and 0 for the root. InvalidArgument for null.
    virtual TPdfError RegisterObject(Object* object, int32_t& id) = 0;

    enum class TCheckTestType : int32_t { Null, Format, Script };
    enum class TFailType : int32_t { Error, Warning };
    /// A field failed a validation test; the field and the text may be null. The answer is not looked at.
    virtual TPdfError ValidationMessage(TCheckTestType check, TFailType fail, CPdfFormField* field,
                                        const std::string_view* text) = 0;

    /// Shows a message and answers the button chosen; the title may be null. The answer stays as it was when the
    /// host has none to give.
    virtual TPdfError MessageBox(std::string_view message, const std::string_view* title, int32_t icon, int32_t buttons,
                                 int32_t& answer) = 0;
    virtual TPdfError Beep(int32_t type) = 0;
    virtual TPdfError GotoURL(std::string_view url) = 0;
    /// The page the user sees, from 0.
    virtual uint64_t CurrentPage() const = 0;
    /// Asks the host to show the page; the current page changes once it has.
    virtual TPdfError SetCurrentPage(uint64_t page) = 0;
    /// Resets every field of the form from its template.
    virtual TPdfError ResetData() = 0;
    virtual TPdfError Print(const TPrintSettings& settings) = 0;
    /// A line for the script console.
    virtual TPdfError ConsoleWrite(std::string_view text) = 0;

protected:
    ~ICallback() = default;
};

/// The budget of a form's model. An attribute of the data counts as an element, since each becomes a node of the data
/// model. When the stop signal is set, reading the packets ends with Canceled.
struct TModelLimits {
    uint64_t elements = 1'000'000;
    uint64_t bytes = uint64_t(512) << 20;
    const IPdfCancellationSignal* stop = nullptr;
};

/// Whether the new root writes the values of its fields into the AcroForm fields that show them, as a form that the
/// user works in does; a root made only to take the AcroForm fields' values into its data leaves them as they are.
enum class TFieldValues { Shown, Kept };

class Xfa final : public Model, public IPdfXfaForm {
public:
    static constexpr const char* ClassName = "xfa";

    /// The root with every packet read. The document's form must exist (Unexpected) and carry a template packet
    /// (NotFound); a packet that is not well-formed XML, or whose root element is not "template" or "form", is
    /// Unexpected; a form beyond the budget is Unsupported. A failure hands out nothing and leaves the document as
    /// it was, and writes why to `refusal` when given, for the user to read. The root attaches itself to the
    /// document, which then writes its data before every save, until it is released.
    static TPdfError Create(CPdfDocument& document, ICallback* callback, CPdfAutoReleasePtr<Xfa>& result,
                            CPdfAsciiStringBuffer* refusal = nullptr, const TModelLimits& limits = {},
                            TFieldValues values = TFieldValues::Shown);

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Model::IsKindOf(className);
    }
    /// "form", "event" and "host" are the models and script objects; the rest is the model's.
    TPdfError GetProperty(std::string_view name, Value& value) override;
    /// AccessDenied for "host".
    TPdfError SetProperty(std::string_view name, const Value& value) override;
    /// "dataModel", "form", "config" and "adobeForm", whose models belong to the root.
    TPdfError CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result) override;

    CPdfDocument& Document() const { return m_document; }
    ICallback* Callback() const { return m_callback; }

    /// Lent; null without the packet.
    data::DataModel* Datasets() const { return m_datasets; }
    form::Form* Form() const { return m_form; }
    form::adobe::AdobeForm* AdobeForm() const { return m_adobeForm; }

    /// The stream of the datasets packet; null without one.
    CPdfObjectIdentifier DatasetsId() const { return m_datasetsId; }

    /// The script object "event", which links the form to the AcroForm fields.
    event::EventPseudoModel* Event() const { return m_event.Ptr(); }
    /// The script object "host", which speaks to the host's callback.
    host::HostPseudoModel* Host() const { return m_host.Ptr(); }

    fc::Interpreter& Interpreter() { return m_interpreter; }
    /// Runs FormCalc with the node, or the root, as "$".
    TPdfError EvaluateFormCalc(Node* node, std::string_view script, Value& result);

    /// Whether the writable form may be saved as it is. It starts true and, once loaded, is only ever cleared; the
    /// host hears of every clearing.
    bool CanSaveWritableForm() const override { return m_canSaveWritableForm; }
    void SetCanSaveWritableForm(bool value);
    TPdfError ClearCanSaveWritableForm();

    /// Replaces the datasets stream by the whole data model as XML, under the same object number, as each commit and
    /// each event does, so that the state that the document pushes next holds the data, and undo and redo take it
    /// with them. Nothing is written when the data has not changed since the last write; where the document holds a
    /// packet that the model has yet to take (OnDocumentChanged), the model takes it instead (TakeDataFromDocument), so
    /// that a save keeps it and the AcroForm fields show it. NotImplemented for a document without a datasets packet,
    /// AccessDenied without a data model.
    TPdfError SaveDatasets() override;
    bool SavesValueOf(CPdfFormField& field) const override;
    bool ShowsField(CPdfFormField& field) const override;
    void OnDocumentChanged(CPdfObjectIdentifier id) override;

    /// Once the document has changed beneath the model (another state, an imported packet), builds the data anew from
    /// the packet and binds the form to it, which shows it in the AcroForm fields. A packet that cannot be read is
    /// refused, and the host's console says why: the model keeps its data, which its next write puts in the packet.
    TPdfError TakeDataFromDocument();
    /// Gives the data back what the packet holds, undoing every change since the last write; nothing when there was
    /// none.
    TPdfError DiscardUnwrittenData();

    /// Takes the AcroForm field's value into the XFA field or exclusion group that it shows, and so into the data
    /// that it is bound to, without running a script. NotFound when the value reaches no data.
    TPdfError TakeValueOf(CPdfFormField& field);

    /// Whether the fields' values are written into the AcroForm fields (TFieldValues).
    bool ShowsFieldValues() const { return m_fieldValues == TFieldValues::Shown; }

private:
    Xfa(CPdfDocument& document, ICallback* callback);
    ~Xfa() override;

    /// What the packets have made so far, against the budget.
    struct TBudget {
        TModelLimits limits;
        uint64_t nodes = 0;
        uint64_t bytes = 0;
        bool passed = false;
    };

    /// What the datasets packet added to the budget.
    struct TCost {
        uint64_t nodes = 0;
        uint64_t bytes = 0;
    };

    TPdfError Load();
    TPdfError WriteRefusal(TPdfError error, bool passedBudget, CPdfAsciiStringBuffer& refusal,
                           std::string_view refused = "The XFA form was refused: ") const;
    /// NotFound when the array has no such packet.
    TPdfError ParsePacket(std::string_view packet, CPdfXmlParser::ICallback& loader,
                          CPdfObjectIdentifier* id = nullptr);
    TPdfError LoadDatasets();
    TPdfError ParseDatasets(CPdfAutoReleasePtr<data::TDomElement>& dom);
    TPdfError ReloadDatasets(XfaBinder::TBinding binding);
    TPdfError LoadLocaleSet();
    Node* FindModel(std::string_view name, std::string_view className) const;
    TPdfError CheckSavedState();

    CPdfDocument& m_document;
    ICallback* m_callback;
    form::Form* m_form = nullptr;
    data::DataModel* m_datasets = nullptr;
    form::adobe::AdobeForm* m_adobeForm = nullptr;
    CPdfAutoReleasePtr<event::EventPseudoModel> m_event;
    CPdfAutoReleasePtr<host::HostPseudoModel> m_host;
    fc::Interpreter m_interpreter;
    CPdfObjectIdentifier m_datasetsId;
    TBudget m_budget;
    std::string_view m_failedPacket;
    TCost m_datasetsCost;
    uint64_t m_writtenChanges = 0;
    std::atomic<bool> m_dataStale = false;
    std::atomic<bool> m_stateRestored = false;  ///< The data went stale because another state came into force.
    std::atomic<bool> m_writingDatasets = false;
    TFieldValues m_fieldValues = TFieldValues::Shown;
    bool m_canSaveWritableForm = true;
};

}  // namespace xfa
