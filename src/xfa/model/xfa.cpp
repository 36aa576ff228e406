/*
 * Builds the XFA model of one document from its packets and afterwards keeps that model and the
 * datasets packet in step. Create makes the root, and Load fills it packet by packet, each through
 * ParsePacket, which puts a budget check between the XML reader and the packet's own loader; the
 * binder runs last, once the models and script objects exist. The budget's counters run on from
 * packet to packet, so the order of loading decides which packet is named when they pass the
 * limit. Later, change counts tell whether the data needs writing, and a stale flag tells whether
 * the document's packet must be read again first. A reload that fails puts the former data, budget
 * and binding back.
 */
#include "xfa/model/xfa.h"

#include "core/failure_note.h"
#include "core/numbers.h"
#include "core/trace.h"
#include "document/document.h"
#include "forms/form.h"
#include "xfa/config/config.h"
#include "xfa/data/data_model.h"
#include "xfa/form/field.h"
#include "xfa/form/form_model.h"
#include "xfa/model/binder.h"
#include "xfa/model/model_loader.h"
#include "xfa/picture/locale.h"
#include "xfa/script/event_model.h"
#include "xfa/script/host_model.h"

namespace xfa {

namespace {

constexpr TElementClass kRootElements[] = {
    {"dataModel", PdfCreateNode<data::DataModel>},
    {"form", PdfCreateNode<form::Form>},
    {"config", PdfCreateNode<config::Config>},
    {"adobeForm", PdfCreateNode<form::adobe::AdobeForm>},
};

// A node costs about this much besides its text: the object, its name, its lists, and the index entries.
constexpr uint64_t kBytesPerElement = 512;

/// Charges what a packet's XML would make to the form's budget before its loader makes it.
class CBudgetedLoader final : public CPdfXmlParser::ICallback {
public:
    /// The data model makes a node of each attribute of the data, as of each element: there, an attribute counts as
    /// one, in number and in bytes. Elsewhere an attribute costs the buffers of its name and its value, a quarter of
    /// a node.
    CBudgetedLoader(CPdfXmlParser::ICallback& loader, const TModelLimits& limits, bool& passed, uint64_t& nodes,
                    uint64_t& bytes, bool attributesAreNodes)
        : m_loader(loader),
          m_limits(limits),
          m_passed(passed),
          m_nodes(nodes),
          m_bytes(bytes),
          m_attributeCost(attributesAreNodes ? kBytesPerElement : kBytesPerElement / 4),
          m_attributesAreNodes(attributesAreNodes)
    {}

    TPdfError StartElement(const CPdfXmlParser::TName& name, std::span<const CPdfXmlParser::TNamespace> namespaces,
                           std::span<const CPdfXmlParser::TAttribute> attributes) override
    {
        // For an element "item" with the attribute id="7", the datasets packet is charged 512 + 4
        // + 512 + 2 + 1 = 1031 bytes and two nodes; any other packet 512 + 4 + 128 + 2 + 1 = 647
        // bytes and one node.
        uint64_t bytes = kBytesPerElement + name.localName.size();
        for (const auto& attribute : attributes)
            bytes += m_attributeCost + attribute.name.localName.size() + attribute.value.size();
        // A stop signal may read the clock: asking it at the first element and at each 256th after it is soon
        // enough.
        const uint64_t before = m_nodes;
        m_nodes += 1 + (m_attributesAreNodes ? attributes.size() : 0);
        // The quotients are compared because one element can add several nodes and step over a
        // multiple of 256: going from 250 to 260 changes the quotient from 0 to 1, though the
        // count was never 256.
        if (before / 256 != m_nodes / 256 || before == 0)
            PDF_TRY(PdfCheckCancelled(m_limits.stop));
        // The charge comes before the loader sees the element, so the element that passes the
        // budget is never built. The node count raised above is tested in the same call.
        PDF_TRY(Charge(bytes));
        return m_loader.StartElement(name, namespaces, attributes);
    }
    TPdfError EndElement(const CPdfXmlParser::TName& name) override { return m_loader.EndElement(name); }
    TPdfError Characters(std::string_view text) override
    {
        PDF_TRY(Charge(text.size()));
        return m_loader.Characters(text);
    }

private:
    // A total equal to its limit still passes: with a limit of 1,000,000 elements, the 1,000,001st
    // is refused. The flag is what lets Create and ReloadDatasets tell this Unsupported from one
    // with another cause.
    TPdfError Charge(uint64_t bytes)
    {
        m_bytes += bytes;
        m_passed = m_nodes > m_limits.elements || m_bytes > m_limits.bytes;
        return m_passed ? TPdfError::Unsupported : TPdfError::None;
    }

    CPdfXmlParser::ICallback& m_loader;
    const TModelLimits& m_limits;
    // The flag and both counters belong to the caller and outlive this object, which exists for
    // one packet.
    bool& m_passed;
    uint64_t& m_nodes;
    uint64_t& m_bytes;
    const uint64_t m_attributeCost;
    const bool m_attributesAreNodes;
};

/// A packet that the array lacks is no error.
TPdfError Optional(TPdfError error)
{
    return error == TPdfError::NotFound ? TPdfError::None : error;
}

}  // namespace

Xfa::Xfa(CPdfDocument& document, ICallback* callback) : Model(this), m_document(document), m_callback(callback) {}

Xfa::~Xfa()
{
    // Also reached when Create gives up before SetXfaForm, so the document may be asked to detach
    // a root that it was never given.
    m_document.DetachXfaForm(this);
}

TPdfError Xfa::Create(CPdfDocument& document, ICallback* callback, CPdfAutoReleasePtr<Xfa>& result,
                      CPdfAsciiStringBuffer* refusal, const TModelLimits& limits, TFieldValues values)
{
    CPdfAutoReleasePtr<Xfa> root(new (std::nothrow) Xfa(document, callback));
    if (!root)
        return TPdfError::NoMemory;
    // The field setting and the limits must be in place before Load, which charges the first
    // packet against the limits and ends by binding the form.
    root->m_fieldValues = values;
    // The nodes of the packets are made together and mostly released together, with the root.
    root->m_budget.limits = limits;
    CPdfBlockArena nodes;
    // Where size_t has 32 bits, a plain cast would wrap: a limit of 5 GB would become 1 GB. The
    // clamp gives the largest size instead.
    nodes.SetLimit(size_t(std::min<uint64_t>(limits.bytes, SIZE_MAX)));
    TPdfError error = TPdfError::None;
    {
        const CPdfBlockArena::CUse carving(nodes);
        error = root->Load();
    }
    // Two bounds can be passed: the charge for the XML read, and the arena's own limit on what was
    // carved during Load. Either one refuses the form, even when Load itself returned None.
    const bool passedBudget = root->m_budget.passed || nodes.PassedLimit();
    if (passedBudget)
        error = TPdfError::Unsupported;  // Not a lack of memory: the form asked for too much of it.
    if (Failed(error)) {
        // The text is written while the root still exists, since the budget and the failed
        // packet's name are its members. A failure to write it does not replace the error that is
        // returned.
        if (refusal)
            PdfIgnore(root->WriteRefusal(error, passedBudget, *refusal));
        return error;
    }
    // The document learns of the root only after everything has succeeded, so no failed attempt is
    // ever attached.
    document.SetXfaForm(root.Ptr());
    result = std::move(root);
    return TPdfError::None;
}

TPdfError Xfa::WriteRefusal(TPdfError error, bool passedBudget, CPdfAsciiStringBuffer& refusal,
                            std::string_view refused) const
{
    PDF_TRY(refusal.Set(refused));
    const TModelLimits& limits = m_budget.limits;
    // When both bounds are passed, the element count is the one reported. Otherwise the bytes, or
    // the arena, were the cause.
    if (passedBudget && m_budget.nodes > limits.elements) {
        PDF_TRY(refusal.Append("its packets hold more than "));
        PDF_TRY(refusal.Append(CPdfNumberText(int64_t(limits.elements))));
        return refusal.Append(" elements and attributes of data");
    }
    if (passedBudget) {
        // The number is rounded down by the shift: 512 << 20 bytes read "512 MB", and 65536 bytes
        // read "64 KB".
        const bool inMegabytes = limits.bytes >= (uint64_t(1) << 20);
        PDF_TRY(refusal.Append("its model would take more than "));
        PDF_TRY(refusal.Append(CPdfNumberText(int64_t(limits.bytes >> (inMegabytes ? 20 : 10)))));
        return refusal.Append(inMegabytes ? " MB" : " KB");
    }
    // With a packet's name the sentence runs "its template packet is malformed"; without one, as
    // when the binding fails, it runs "it is malformed". Each case below therefore has two
    // endings.
    if (!m_failedPacket.empty()) {
        PDF_TRY(refusal.Append("its "));
        PDF_TRY(refusal.Append(m_failedPacket));
        PDF_TRY(refusal.Append(" packet "));
        // The reader's own words, where a bound of the XML stopped it.
        if (const std::string note = PdfTakeFailureNote(error); !note.empty())
            return refusal.Append(note);
    }
    switch (error) {
    case TPdfError::NotFound: return refusal.Append(m_failedPacket.empty() ? "it has no template" : "is missing");
    case TPdfError::Unexpected: return refusal.Append(m_failedPacket.empty() ? "it is malformed" : "is malformed");
    case TPdfError::NoMemory: return refusal.Append(m_failedPacket.empty() ? "out of memory" : "ran out of memory");
    default: return refusal.Append(m_failedPacket.empty() ? "it could not be read" : "could not be read");
    }
}

TPdfError Xfa::Load()
{
    PDF_TRY(Init(ClassName, nullptr));
    if (!m_document.Form())
        return TPdfError::Unexpected;
    PDF_TRY(Optional(LoadDatasets()));

    form::Loader templateLoader(*this);
    // NotFound is not passed through Optional here, which makes the template the one packet that a
    // form cannot do without.
    PDF_TRY(ParsePacket("template", templateLoader));
    // FindModel has checked the class, so the cast holds; null stays null.
    m_form = static_cast<form::Form*>(FindModel(form::Form::ClassName, form::Form::ClassName));

    PDF_TRY(Optional(LoadLocaleSet()));

    CPdfObjectIdentifier configId;
    // Absence is accepted, but any other failure of the lookup still ends the load.
    const TPdfError config = m_document.Form()->FindXfaPacket("config", configId);
    if (Succeeded(config))
        PdfTrace("[XFA] Config isn't loaded\n");
    PDF_TRY(Optional(config));

    form::adobe::AdobeLoader savedStateLoader(*this);
    PDF_TRY(Optional(ParsePacket("form", savedStateLoader)));
    m_adobeForm = static_cast<form::adobe::AdobeForm*>(
        FindModel(form::adobe::AdobeForm::ClassName, form::adobe::AdobeForm::ClassName));
    // The host can hear CannotSaveWritable from here, before Create has returned and before the
    // root is attached to the document.
    if (m_adobeForm) {
        bool consistent = true;
        PDF_TRY(m_adobeForm->CheckConsistency(consistent));
        if (!consistent)
            SetCanSaveWritableForm(false);
    }

    PDF_TRY(host::HostPseudoModel::Create(m_document, m_callback, m_host));
    PDF_TRY(event::EventPseudoModel::Create(*this, m_event));
    return XfaBinder(*this).Run();
}

TPdfError Xfa::ParsePacket(std::string_view packet, CPdfXmlParser::ICallback& loader, CPdfObjectIdentifier* id)
{
    CPdfObjectIdentifier streamId;
    PDF_TRY(m_document.Form()->FindXfaPacket(packet, streamId));
    // The identifier is handed out as soon as the packet is found, before parsing, so a caller
    // that gets an error must not take it as proof of a readable packet.
    if (id)
        *id = streamId;
    CBudgetedLoader budgeted(loader, m_budget.limits, m_budget.passed, m_budget.nodes, m_budget.bytes,
                             packet == "datasets");
    PdfClearFailureNote();  // Only the reader's note explains the refusal.
    const TPdfError error =
        CPdfXmlParser::Parse(m_document, streamId, CPdfIndirectObject::TEncryption::Decrypted, budgeted);
    // A missing packet is not recorded, since for most callers its absence is no failure.
    if (Failed(error) && error != TPdfError::NotFound)
        m_failedPacket = packet;  // The name is one of the literals that Load asks for.
    return error;
}

TPdfError Xfa::ParseDatasets(CPdfAutoReleasePtr<data::TDomElement>& dom)
{
    // The counters already hold what other packets added, so the cost of this one is the
    // difference. ReloadDatasets later subtracts exactly that amount.
    const TCost before{m_budget.nodes, m_budget.bytes};
    CPdfDOMFactory<CPdfDummyDOMElementExtension> loader;
    CPdfObjectIdentifier id;
    PDF_TRY(ParsePacket("datasets", loader, &id));
    // Set only after a successful parse: a packet that cannot be read leaves the former identifier
    // and cost standing.
    m_datasetsId = id;
    m_datasetsCost = {m_budget.nodes - before.nodes, m_budget.bytes - before.bytes};
    dom = loader.GetRoot();
    return dom ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError Xfa::LoadDatasets()
{
    CPdfAutoReleasePtr<data::TDomElement> dom;
    PDF_TRY(ParseDatasets(dom));
    if (FindModel("datasets", data::DataModel::ClassName))
        return TPdfError::Unexpected;
    CPdfAsciiStringBuffer nameSpace;
    PDF_TRY(nameSpace.Set(data::kDataNameSpace));
    TNodePtr model;
    PDF_TRY(CreateNode(data::DataModel::ClassName, "datasets", nameSpace.Data(), model));
    PDF_TRY(AddChild(*this, model, nullptr));
    // The tree owns the model once it is added; this pointer is only lent.
    m_datasets = static_cast<data::DataModel*>(model.Ptr());
    PDF_TRY(m_datasets->SetDom(dom));
    m_writtenChanges = m_datasets->ChangeCount();  // The document holds this data already.
    return TPdfError::None;
}

TPdfError Xfa::LoadLocaleSet()
{
    locale::Loader loader;
    const TPdfError parsed = ParsePacket("localeSet", loader);
    // NotFound goes on with a loader that was never fed, so its root is null below. A packet that
    // is present but unreadable is not replaced by the built-in locales: it fails the load.
    if (Failed(parsed) && parsed != TPdfError::NotFound)
        return parsed;
    CPdfAutoReleasePtr<locale::LocaleSet> localeSet;
    PDF_TRY(locale::LocaleSet::Create(loader.GetRoot(), localeSet));  // Without the packet: the built-in locales.
    return m_interpreter.SetLocaleSet(localeSet);
}

Node* Xfa::FindModel(std::string_view name, std::string_view className) const
{
    // Only the child found at index 0 is looked at; if it has another class, the answer is null
    // and no later child of that name is tried.
    Node* model = FindChild(name, 0);
    return model && model->IsKindOf(className) ? model : nullptr;
}

TPdfError Xfa::GetProperty(std::string_view name, Value& value)
{
    if (name == "form")
        return value.SetObject(m_form);
    if (name == "event")
        return value.SetObject(m_event.Ptr());
    if (name == "host")
        return value.SetObject(m_host.Ptr());
    return Model::GetProperty(name, value);
}

TPdfError Xfa::SetProperty(std::string_view name, const Value& value)
{
    return name == "host" ? TPdfError::AccessDenied : Model::SetProperty(name, value);
}

TPdfError Xfa::CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result)
{
    return CreateFrom(kRootElements, tag, name, nameSpace, result);
}

TPdfError Xfa::EvaluateFormCalc(Node* node, std::string_view script, Value& result)
{
    return m_interpreter.Evaluate(node ? node : this, script, result);
}

void Xfa::SetCanSaveWritableForm(bool value)
{
    // The flag changes before the host is told, so a host that asks CanSaveWritableForm from
    // within the call gets the new value.
    m_canSaveWritableForm = value;
    if (!value && m_callback)
        PdfIgnore(m_callback->CannotSaveWritable());
}

TPdfError Xfa::ClearCanSaveWritableForm()
{
    SetCanSaveWritableForm(false);
    return TPdfError::None;
}

bool Xfa::SavesValueOf(CPdfFormField& field) const
{
    // These members are null or unset until Load has come far enough, and the data stays so for a
    // form without a datasets packet.
    if (m_datasetsId.IsNull() || !m_datasets || !m_event)
        return false;
    const Node* node = m_event->FindNode(field);
    if (node && node->IsKindOf(form::Field::ClassName))
        return static_cast<const form::Field*>(node)->BoundData();
    if (node && node->IsKindOf(form::ExclGroup::ClassName))
        return static_cast<const form::ExclGroup*>(node)->BoundData();
    return false;
}

bool Xfa::ShowsField(CPdfFormField& field) const
{
    // Wider than SavesValueOf: a field counts here even when its node is bound to no data.
    return m_event && m_event->FindNode(field);
}

TPdfError Xfa::TakeValueOf(CPdfFormField& field)
{
    // This check also guards the lines below: it is true only when the event object and the node
    // exist and the node is a Field or an ExclGroup, so what is no ExclGroup can be cast to Field.
    if (!SavesValueOf(field))
        return TPdfError::NotFound;
    Node* const node = m_event->FindNode(field);
    if (node->IsKindOf(form::ExclGroup::ClassName))
        return static_cast<form::ExclGroup*>(node)->UpdateFromFormField(field);
    return static_cast<form::Field*>(node)->UpdateFromFormField(field);
}

TPdfError Xfa::SaveDatasets()
{
    if (m_datasetsId.IsNull())
        return TPdfError::NotImplemented;
    if (!m_datasets)
        return TPdfError::AccessDenied;
    // The packet holds what the document's state or an import put there.
    if (m_dataStale)
        return ReloadDatasets(XfaBinder::TBinding::AgainBesideEdits);
    // The count is taken before serializing and stored only after the write has succeeded, so a
    // failed write is tried again at the next save.
    const uint64_t changes = m_datasets->ChangeCount();
    if (changes == m_writtenChanges)
        return TPdfError::None;
    CPdfAsciiStringBuffer xml;
    PDF_TRY(m_datasets->Serialize(xml));
    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    PDF_TRY(dictionary->SetValueEx("Type", CPdfName("EmbeddedFile")));
    // While the flag is up, OnDocumentChanged does not take the root's own write for foreign data.
    // It is lowered before the result is tested, as an early return would leave it up and hide
    // later imports.
    m_writingDatasets = true;
    const TPdfError written = m_document.SetObject(m_datasetsId, *dictionary, AsBytes(xml), {});
    m_writingDatasets = false;
    PDF_TRY(written);
    m_writtenChanges = changes;
    return TPdfError::None;
}

void Xfa::OnDocumentChanged(CPdfObjectIdentifier id)
{
    // A null identifier stands for a change of the whole state, and counts even during the root's
    // own write. This flag is raised before m_dataStale, so whoever sees stale data also sees why.
    // Nothing is read here; that waits for SaveDatasets or TakeDataFromDocument.
    if (id.IsNull())
        m_stateRestored = true;
    if (id.IsNull() || (id == m_datasetsId && !m_writingDatasets))
        m_dataStale = true;
}

TPdfError Xfa::TakeDataFromDocument()
{
    return m_dataStale ? ReloadDatasets(XfaBinder::TBinding::AgainBesideEdits) : TPdfError::None;
}

TPdfError Xfa::DiscardUnwrittenData()
{
    if (!m_datasets || m_datasets->ChangeCount() == m_writtenChanges)
        return TPdfError::None;
    return ReloadDatasets(XfaBinder::TBinding::Again);  // What the changes pushed into the fields goes too.
}

// The packet is read against the budget of the rest of the model, and in an arena of its own, as at the start. The
// stop signal of the event is not asked: data is taken back even when a script has used up the event's time.
TPdfError Xfa::ReloadDatasets(XfaBinder::TBinding binding)
{
    // Cleared before reading, so that a change arriving meanwhile raises it again and is not lost.
    // A refused packet is likewise not read again at each save.
    m_dataStale = false;
    if (!m_datasets || m_datasetsId.IsNull())
        return TPdfError::None;
    const TBudget kept = m_budget;
    const TCost keptCost = m_datasetsCost;
    // The old data's share is taken out first, or it would count twice. With 5000 nodes in all,
    // 3000 of them data, a new packet of 3200 ends at 5200 and not at 8200.
    m_budget.nodes -= m_datasetsCost.nodes;
    m_budget.bytes -= m_datasetsCost.bytes;
    m_budget.limits.stop = nullptr;
    m_budget.passed = false;
    // Holds the old tree across SetDom, so that it can be put back if the binding fails.
    const CPdfAutoReleasePtr<data::TDomElement> previous = PdfRetain(m_datasets->Dom());
    CPdfAutoReleasePtr<data::TDomElement> dom;
    CPdfBlockArena nodes;
    nodes.SetLimit(size_t(std::min<uint64_t>(kept.limits.bytes, SIZE_MAX)));
    TPdfError error = TPdfError::None;
    {
        const CPdfBlockArena::CUse carving(nodes);
        error = ParseDatasets(dom);
        // The model is touched only after a good parse. Its nodes are made inside the arena's
        // scope, so they count towards the limit read below.
        if (Succeeded(error))
            error = m_datasets->SetDom(dom);
    }
    const bool passedBudget = m_budget.passed || nodes.PassedLimit();
    m_budget.limits.stop = kept.limits.stop;
    if (Succeeded(error) && !passedBudget) {
        m_writtenChanges = m_datasets->ChangeCount();
        // The exchange reads and clears the flag in one step, so one restored state marks one
        // rebinding.
        const CPdfXfaRestoreScope restoring(m_stateRestored.exchange(false));
        error = XfaBinder(*this).Run(binding);
        // A fatal error leaves at once, without the rollback. Any other failure of the binding
        // falls through to it.
        if (Succeeded(error) || IsFatal(error))
            return error;
    }
    // The packet may be any XML that the caller imported, data or not: the form goes on with the data that it had,
    // which its next write puts back.
    m_budget = kept;
    // Budget and cost go back together, because the next reload subtracts one from the other.
    m_datasetsCost = keptCost;
    // After a failed parse the model still has its old tree, and neither the data nor the binding
    // needs restoring.
    if (m_datasets->Dom() != previous.Ptr()) {
        PDF_TRY(m_datasets->SetDom(previous));
        PDF_TRY(XfaBinder(*this).Run(binding));
    }
    // Makes the change count differ from m_writtenChanges; otherwise SaveDatasets would find
    // nothing to write and the refused packet would stay in the document.
    m_datasets->NoteChange();
    // Named here as well because ParsePacket does not record a missing packet, nor a failure of
    // SetDom or the binder.
    m_failedPacket = "datasets";
    if (passedBudget)
        error = TPdfError::Unsupported;
    CPdfAsciiStringBuffer refusal;
    // Once the reason can go to the console, the refusal is no error to the caller, who gets the
    // result of ConsoleWrite. A fatal error, a missing callback or a text that could not be built
    // returns the error itself.
    if (IsFatal(error) || !m_callback ||
        Failed(WriteRefusal(error, passedBudget, refusal, "The XFA data was not taken from the document: ")))
        return error;
    return m_callback->ConsoleWrite(refusal);
}

}  // namespace xfa
