// The base of every field: loading and writing the field dictionary, names, flags, the widget list, actions and the
// inheritance of the value.

#include "forms/form_field.h"

#include "core/failure_note.h"
#include "core/parsing/signature_loader.h"
#include "core/strings/text.h"
#include "core/trace.h"
#include "document/document.h"
#include "document/xfa_form.h"
#include "forms/button_field.h"
#include "forms/choice_field.h"
#include "forms/form.h"
#include "forms/signature_field.h"
#include "forms/text_field.h"
#include "navigation/actions/action.h"

namespace {

// Read in both directions: TypeOfName goes from the name to the type when a dictionary is loaded,
// and Serialize goes from the type to the name when a root field still lacks its `FT`.
struct TTypeName {
    std::string_view name;
    TPdfFieldType type;
};

// Unknown has no row, so Serialize finds nothing to store for it and a field of unknown type gets
// no `FT`.
constexpr TTypeName kTypeNames[] = {
    {"Btn", TPdfFieldType::Button},
    {"Tx", TPdfFieldType::Text},
    {"Ch", TPdfFieldType::Choice},
    {"Sig", TPdfFieldType::Signature},
};

/// The `AA` keys of the triggers, in trigger order.
constexpr std::string_view kTriggerKeys[] = {"K", "V", "C", "F"};

/// `Parent` chains longer than this are taken as damaged.
constexpr size_t kMaxParentChain = 1024;

// The match is exact and minds the case: "Tx" gives Text, while "tx" gives Unknown and a trace
// message.
TPdfFieldType TypeOfName(std::string_view name)
{
    for (const auto& entry : kTypeNames)
        if (entry.name == name)
            return entry.type;
    // The message is best effort: if the buffer cannot take the text, the trace is dropped and the
    // answer is still Unknown.
    CPdfAsciiStringBuffer text;
    if (Succeeded(text.Set("Unsupported field type: ")) && Succeeded(text.Append(name)))
        PdfTrace(text.View());
    return TPdfFieldType::Unknown;
}

// A missing or unreadable `Subtype` counts as no widget, so callers get a plain yes or no and no
// error to pass on.
bool IsWidget(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    CPdfName subtype;
    return Succeeded(dictionary.GetValueEx("Subtype", subtype, resolver)) && subtype == "Widget";
}

/// A text entry read into `text`, which is emptied first. Only NoMemory and Canceled are failures.
TPdfError ReadText(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver,
                   CPdfStringBuffer& text)
{
    text.Clear();
    const TPdfError result = dictionary.GetValueEx(key, text, resolver);
    // Emptied again on failure, so that a read that broke off halfway cannot leave part of a text
    // behind as a name or style.
    if (Failed(result))
        text.Clear();
    return OnlyFatal(result);
}

/// An integer, or a real without a fraction; none for anything else.
std::optional<int32_t> ReadInteger(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver* resolver)
{
    // Without a resolver the entry is taken as it is stored and no reference is followed. Both
    // reads of `Ff`, in Load and in Write, pass none, so the two judge a stored entry alike.
    const CPdfObject* value = dictionary.Find(key);
    if (resolver && Failed(resolver->Resolve(value)))
        return std::nullopt;
    int32_t integer = 0;
    if (!value || !value->IsNumber() || Failed(value->GetValueEx(integer)))
        return std::nullopt;
    return integer;
}

/// Removes the entry; an absent one is no failure.
TPdfError RemoveEntry(CPdfDictionary& dictionary, std::string_view key)
{
    return AllowMissing(dictionary.Remove(key));
}

}  // namespace

// The field holds a reference to the lock, but the document, the parent and the dispatcher are
// plain pointers that keep nothing alive. Detach must clear them before their targets go.
CPdfFormField::CPdfFormField(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher, CPdfFormField* parent,
                             TType type, CPdfObjectIdentifier id, IPdfSyncLock* lock)
    : m_type(type), m_lock(PdfRetain(lock)), m_document(document), m_id(id), m_parent(parent), m_dispatcher(dispatcher)
{}

CPdfFormField::~CPdfFormField()
{
    // Others may still hold a kid after its parent is gone. Detaching clears the kid's plain
    // pointer to this field, which would otherwise dangle.
    for (const auto& kid : m_kids)
        kid->Detach();
}

// Builds the object without reading or registering anything; Create then loads it, while CreateNew
// and AddKid fill it in by hand. The four known types have classes of their own, which are not
// told the type, and Unknown becomes a plain CPdfFormField.
TPdfError CPdfFormField::CreateOfType(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher,
                                      CPdfFormField* parent, TType type, CPdfObjectIdentifier id, IPdfSyncLock* lock,
                                      CPdfAutoReleasePtr<CPdfFormField>& result)
{
    switch (type) {
    case TType::Button: return PdfCreate<CPdfButtonField>(result, document, dispatcher, parent, id, lock);
    case TType::Text: return PdfCreate<CPdfTextFormField>(result, document, dispatcher, parent, id, lock);
    case TType::Choice: return PdfCreate<CPdfChoiceField>(result, document, dispatcher, parent, id, lock);
    case TType::Signature: return PdfCreate<CPdfSignatureFormField>(result, document, dispatcher, parent, id, lock);
    default: return PdfCreate(result, document, dispatcher, parent, type, id, lock);
    }
}

// Picks the type, claims the identifier, builds the object and loads it. Load calls LoadKids,
// which comes back here for each new kid, so one call on a root field builds the whole tree below
// it.
TPdfError CPdfFormField::Create(CPdfDocument& document, IPdfFormModificationsDispatcher* dispatcher,
                                CPdfFormField* parent, CPdfObjectIdentifier id, const CPdfDictionary& dictionary,
                                IPdfSyncLock* lock, TPdfFieldLoadScope& scope,
                                CPdfAutoReleasePtr<CPdfFormField>& result)
{
    CPdfResolver resolver(document);
    CPdfName name;
    // A name outside the table is treated like a missing `FT`: both give Unknown, and the parent's
    // type then steps in. A kid without `FT` below a text field thus becomes a text field.
    TType type = Succeeded(dictionary.GetValueEx("FT", name, resolver)) ? TypeOfName(name) : TType::Unknown;
    if (type == TType::Unknown && parent)
        type = parent->Type();
    // Claimed before the load, because LoadKids checks the set while the descendants are read. A
    // descendant that lists this identifier among its `Kids` is then skipped instead of being
    // loaded without end.
    PDF_TRY(scope.claimed.Insert(id));
    CPdfAutoReleasePtr<CPdfFormField> field;
    // The document goes to a root field only. A kid gets null and reaches it through its parents,
    // see DocumentUnderLock.
    PDF_TRY(CreateOfType(parent ? nullptr : &document, dispatcher, parent, type, id, lock, field));
    PDF_TRY(field->Load(document, dictionary, scope));
    result = std::move(field);
    return TPdfError::None;
}

TPdfError CPdfFormField::CreateNew(CPdfDocument& document, CPdfForm& form, TType type, std::u16string_view name,
                                   CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfFormField>& result)
{
    // The number is taken at once, so that the form can record the field before its first write.
    if (id.IsNull())
        PDF_TRY(document.NewObjectId(id));
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(CreateOfType(&document, &form, nullptr, type, id, document.ObjectLock(), field));
    // Written straight into the member, not through SetPartialName, so the name is in place before
    // the first report to the form.
    PDF_TRY(form.GenerateFieldName(type, name, field->m_partialName));
    // Marked as loaded so that EnsureValueLoaded does not search the document for a value of a
    // field that has just been made. Marked as modified so that the next Serialize refreshes the
    // widgets.
    field->m_isValueLoaded = true;
    field->m_isValueModified = true;
    // The result is handed out only after the form has accepted the report; on a failure the
    // caller's pointer is left as it was.
    PDF_TRY(field->SetModified());
    result = std::move(field);
    return TPdfError::None;
}

// Tree and document

CPdfObjectIdentifier CPdfFormField::Id() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_id;
}

bool CPdfFormField::IsTerminal() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_isTerminal;
}

CPdfAutoReleasePtr<CPdfFormField> CPdfFormField::GetParent() const
{
    const CPdfAutoSyncLock lock(m_lock);
    // The reference is taken under the lock, so the parent stays alive for the caller even if the
    // tree changes right afterwards.
    return PdfRetain(m_parent);
}

// Climbs to the root, the one node that may hold the pointer. Detaching a field therefore cuts off
// its whole subtree: a grandchild climbs to the detached field, finds null there and answers like
// a detached field itself.
CPdfDocument* CPdfFormField::DocumentUnderLock() const
{
    const CPdfFormField* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root->m_document;
}

namespace {

/// A read-only document refuses an edit at once, with its reason. What the XFA form writes into its fields while it
/// fills them stays in memory, there too.
TPdfError CheckKeepsEdit(const CPdfDocument& document)
{
    return CPdfXfaWriteScope::Active() ? TPdfError::None : document.CheckWritable();
}

}  // namespace

// The check for a read-only document comes before the exception for signature fields, so a
// signature field in such a document is refused too.
TPdfError CPdfFormField::RefuseEditBesideXfa()
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    if (Failed(GetDocument(document)))
        return TPdfError::None;
    PDF_TRY(CheckKeepsEdit(*document));
    if (m_type == TType::Signature)
        return TPdfError::None;  // A signature field goes with its signing, which writes it.
    return document->RefuseEditBesideXfa("a changed field");
}

// Unlike RefuseEditBesideXfa, this makes no exception for signature fields, and it hands over the
// field itself, since the answer depends on which field is to take the value.
TPdfError CPdfFormField::RefuseValueBesideXfa()
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    if (Failed(GetDocument(document)))
        return TPdfError::None;
    PDF_TRY(CheckKeepsEdit(*document));
    return document->RefuseValueBesideXfa(*this);
}

TPdfError CPdfFormField::RefuseTextBesideXfa(std::u16string_view text)
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    // The order matters: the text is scanned first, so ordinary text never asks for the document,
    // and `document` is used only once GetDocument has filled it.
    if (!PdfHasUnpairedSurrogate(text) || Failed(GetDocument(document)) || !document->Form() ||
        !document->Form()->HasXfa())
        return TPdfError::None;
    return PdfNoteFailure(TPdfError::InvalidArgument,
                          "the text holds half of a surrogate pair, which the XML of the form's XFA data cannot hold");
}

TPdfError CPdfFormField::GetDocument(CPdfAutoReleasePtr<CPdfDocument>& document) const
{
    const CPdfAutoSyncLock lock(m_lock);
    CPdfDocument* found = DocumentUnderLock();
    if (!found)
        return TPdfError::AccessDenied;
    // Retained under the lock, so the caller can go on using the document after the lock is
    // released.
    document = PdfRetain(found);
    return TPdfError::None;
}

IPdfFormModificationsDispatcher* CPdfFormField::Dispatcher() const
{
    return m_dispatcher;
}

// Counts the ancestors: 0 for a root field, 1 for its kids. LoadKids compares this with kMaxDepth.
size_t CPdfFormField::Depth() const
{
    size_t depth = 0;
    for (const CPdfFormField* field = m_parent; field; field = field->m_parent)
        ++depth;
    return depth;
}

TPdfError CPdfFormField::GetKids(TFields& kids) const
{
    const CPdfAutoSyncLock lock(m_lock);
    kids.Clear();
    for (const auto& kid : m_kids)
        PDF_TRY(kids.Add(kid));
    return TPdfError::None;
}

// The lock is held for the whole walk, and the loop runs over m_kids itself, not over a copy. A
// callback must not add or remove kids of a field whose list is being walked, that is, of an
// ancestor of the visited field.
TPdfError CPdfFormField::VisitTree(const std::function<TPdfError(CPdfFormField&)>& visit)
{
    const CPdfAutoSyncLock lock(m_lock);
    PDF_TRY(visit(*this));
    for (const auto& kid : m_kids)
        PDF_TRY(kid->VisitTree(visit));
    return TPdfError::None;
}

TPdfError CPdfFormField::CollectTerminalFields(TFields& fields)
{
    // A field with kids answers success without being added, so that the walk goes on to what lies
    // below it.
    return VisitTree(
        [&](CPdfFormField& field) { return field.m_isTerminal ? fields.Add(PdfRetain(&field)) : TPdfError::None; });
}

// Makes the kid with the lock and dispatcher of this field, enters it into m_kids and then reports
// both fields. Serialize reaches a kid only through its parent's list, so a kid outside m_kids
// would never be written.
TPdfError CPdfFormField::AddKid(TType type, std::u16string_view name, CPdfAutoReleasePtr<CPdfFormField>& result)
{
    PDF_TRY(RefuseEditBesideXfa());
    const CPdfAutoSyncLock lock(m_lock);
    CPdfDocument* document = DocumentUnderLock();
    if (!document)
        return TPdfError::AccessDenied;
    CPdfObjectIdentifier id;
    PDF_TRY(document->NewObjectId(id));
    CPdfAutoReleasePtr<CPdfFormField> kid;
    PDF_TRY(CreateOfType(nullptr, m_dispatcher, this, type, id, m_lock, kid));
    PDF_TRY(kid->m_partialName.Set(name));
    // As in CreateNew, there is no stored value to look for, and the first write has to refresh
    // the widgets.
    kid->m_isValueLoaded = true;
    kid->m_isValueModified = true;
    PDF_TRY(m_kids.Add(kid));
    m_isTerminal = false;
    // Announced before the two reports below, so that the form knows its lookups are stale when it
    // hears of a field it has not seen yet.
    if (m_dispatcher)
        m_dispatcher->OnFieldTreeChanged();
    PDF_TRY(kid->SetModified());
    // The parent changed as well: its `Kids` entry has to name the new object.
    PDF_TRY(SetModified());
    result = std::move(kid);
    return TPdfError::None;
}

TPdfError CPdfFormField::RemoveKid(CPdfFormField& kid)
{
    PDF_TRY(RefuseEditBesideXfa());
    const CPdfAutoSyncLock lock(m_lock);
    // Compares addresses among the direct kids only, so a grandchild or a field of another tree
    // gives InvalidArgument.
    const auto found = std::ranges::find(m_kids, &kid, [](const auto& held) { return held.Ptr(); });
    if (found == m_kids.end())
        return TPdfError::InvalidArgument;
    // This reference keeps the kid alive once the list lets go of it. The list may have held the
    // last one, and Detach is still to be called.
    const CPdfAutoReleasePtr<CPdfFormField> removed = *found;
    m_kids.Remove(found - m_kids.begin(), found - m_kids.begin() + 1);
    removed->Detach();
    // Without this mark, WriteKids would leave the stored `Kids` untouched after the last removal,
    // and the removed kid would be back at the next load.
    m_kidsRemoved = true;
    if (m_dispatcher || DocumentUnderLock())
        if (IPdfFormModificationsDispatcher* dispatcher = Dispatcher())
            dispatcher->OnFieldTreeChanged();
    return SetModified();
}

// The lock is kept, so a detached field can still be locked and asked for its names and flags. The
// kids keep their link to this field and lose the document through it.
void CPdfFormField::Detach()
{
    const CPdfAutoSyncLock lock(m_lock);
    m_document = nullptr;
    m_parent = nullptr;
    m_dispatcher = nullptr;
}

// Names

TPdfError CPdfFormField::GetPartialName(CPdfStringBuffer& name) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return name.Set(m_partialName);
}

TPdfError CPdfFormField::GetFullName(CPdfStringBuffer& name) const
{
    const CPdfAutoSyncLock lock(m_lock);
    // The ancestors write first: the call climbs to the root, which empties the buffer, and each
    // level appends its own part on the way back.
    if (m_parent)
        PDF_TRY(m_parent->GetFullName(name));
    else
        name.Clear();
    if (m_partialName.IsEmpty())
        return TPdfError::None;
    // The dot is added only after some text, so nameless levels leave no stray dots: "a", "" and
    // "b" from the root down give "a.b", and "" and "b" give "b".
    if (!name.IsEmpty())
        PDF_TRY(name.AppendChar(u'.'));
    return name.Append(m_partialName);
}

TPdfError CPdfFormField::GetAlternateName(CPdfStringBuffer& name) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return name.Set(m_alternateName);
}

TPdfError CPdfFormField::SetPartialName(std::u16string_view name)
{
    const CPdfAutoSyncLock lock(m_lock);
    // Tested before the refusal, so setting the same name again succeeds even where edits are
    // refused, and marks nothing as modified.
    if (m_partialName == name)
        return TPdfError::None;
    PDF_TRY(RefuseEditBesideXfa());
    PDF_TRY(m_partialName.Set(name));
    // The name is part of the full name of each field below, so the form's lookups by name no
    // longer hold.
    if (m_dispatcher)
        m_dispatcher->OnFieldTreeChanged();
    return SetModified();
}

TPdfError CPdfFormField::SetAlternateName(std::u16string_view name)
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_alternateName == name)
        return TPdfError::None;
    PDF_TRY(RefuseEditBesideXfa());
    // No call of OnFieldTreeChanged here, as the alternate name takes no part in GetFullName. An
    // empty name makes Write remove `TU`.
    PDF_TRY(m_alternateName.Set(name));
    return SetModified();
}

// Loading

TPdfError CPdfFormField::Load(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope)
{
    const CPdfAutoSyncLock lock(m_lock);
    CPdfResolver resolver(document);
    // Load also runs on a field that is in use, through ReloadDictionary. Unsaved marks are
    // dropped here and the widget list is built afresh, first from this dictionary and then by
    // LoadKids.
    m_isModified = false;
    m_kidsRemoved = false;
    m_widgetIds.Clear();
    if (IsWidget(dictionary, resolver))
        PDF_TRY(m_widgetIds.Add(m_id));  // A field merged with its only widget.
    PDF_TRY(ReadText(dictionary, "T", resolver, m_partialName));
    if (m_dispatcher)
        m_dispatcher->OnFieldTreeChanged();  // The name may be another one now.
    PDF_TRY(ReadText(dictionary, "TU", resolver, m_alternateName));

    const std::optional<int32_t> flags = ReadInteger(dictionary, "Ff", nullptr);
    // The parent's flags are copied, not looked up later: with 0x3 in the parent and no `Ff` here,
    // m_flags becomes 0x3 and keeps that when the parent changes. The mask -1 asks for all bits.
    m_flags = flags ? *flags : m_parent ? m_parent->GetFlags(-1) : 0;

    // After the flags, because a kid without an `Ff` copies them from this field while it is being
    // loaded.
    PDF_TRY(LoadKids(document, dictionary, scope));

    // Emptied first, since LoadTriggers fills only the slots it finds in `AA`; an action from an
    // earlier load would otherwise survive. Unsaved changes go too.
    for (auto& trigger : m_triggers)
        trigger = {};
    const CPdfDictionary* triggers = nullptr;
    if (Succeeded(dictionary.GetValueEx("AA", triggers, resolver)))
        PDF_TRY(LoadTriggers(document, *triggers));

    const CPdfObject* alignment = dictionary.Find("Q");
    PDF_TRY(OnlyFatal(resolver.Resolve(alignment)));
    // -1 stands for no `Q` of its own and lets the parent or the form decide. A `Q` of 1 gives 1,
    // while an array or a missing entry gives -1.
    m_alignment = alignment && alignment->IsSimple() ? ReadInteger(dictionary, "Q", &resolver).value_or(-1) : -1;

    m_defaultAppearance.reset();
    CPdfByteString appearance;
    const TPdfError appearanceResult = dictionary.GetValueEx("DA", appearance, resolver);
    PDF_TRY(OnlyFatal(appearanceResult));
    if (Succeeded(appearanceResult)) {
        // The optional is set even for an empty string, so a `DA` that is present but empty stays
        // distinct from one that is absent. Write stores the first and leaves the second alone.
        m_defaultAppearance.emplace();
        PDF_TRY(m_defaultAppearance->Set(std::span(appearance.data(), appearance.size())));
    }
    return ReadText(dictionary, "DS", resolver, m_defaultStyle);
}

// Sorts the objects listed in `Kids` into widgets of this field and child fields. Child objects
// from an earlier load are set aside by identifier and used again, so references held elsewhere
// stay good across a reload.
TPdfError CPdfFormField::LoadKids(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope)
{
    // Children found again keep their objects; the others go with this map.
    CPdfMap<CPdfObjectIdentifier, CPdfAutoReleasePtr<CPdfFormField>> previous;
    for (auto& kid : m_kids) {
        const CPdfObjectIdentifier id = kid->m_id;  // Read before the move: arguments have no order.
        PDF_TRY(previous.SetEx(id, std::move(kid)));
    }
    m_kids.Clear();
    // Only a reload finds old kids here. On a first load the map is empty and there is nothing to
    // announce yet.
    if (!previous.IsEmpty())
        if (IPdfFormModificationsDispatcher* dispatcher = Dispatcher())
            dispatcher->OnFieldTreeChanged();

    CPdfResolver resolver(document);
    const CPdfArray* kids = nullptr;
    if (Failed(dictionary.GetValueEx("Kids", kids, resolver)))
        return TPdfError::None;
    // Depth() + 1 is the depth of the kids. With kMaxDepth at 256, a field at depth 254 still
    // loads kids at 255, and one at 255 loads none. Its nameless widgets are still taken, since
    // they are sorted out before this is tested.
    const bool tooDeep = Depth() + 1 >= kMaxDepth;
    for (const CPdfObject* element : *kids) {
        CPdfObjectIdentifier id;
        if (!element || Failed(element->GetValueEx(id)))
            continue;  // Only references count.
        CPdfSignatureIndirectObject loaded(&document);
        const TPdfError loadResult = document.LoadObject(id, loaded);
        // A kid that cannot be read is passed over and the rest of the list still loads; only
        // NoMemory and Canceled end it.
        PDF_TRY(OnlyFatal(loadResult));
        const CPdfDictionary* kid = Succeeded(loadResult) ? loaded.Dictionary() : nullptr;
        if (!kid)
            continue;
        if (!kid->Find("Kids") && !kid->Find("T")) {
            // A widget without a name belongs to this field even with an `FT` of its own, as writers give each button
            // of a radio group: taken as a field, every button would hold a value of its own.
            const bool isWidget = IsWidget(*kid, resolver);
            // The identifier may be in the list already, from the merged widget that Load added or
            // from an earlier entry of the same `Kids`.
            if (isWidget && !HasWidget(id))
                PDF_TRY(m_widgetIds.Add(id));
            // An object with no name and no `Kids` goes on as a child field only if it is no
            // widget but has an `FT`. One that has neither mark is ignored.
            if (isWidget || !kid->Find("FT"))
                continue;
        }
        m_isTerminal = false;
        CPdfAutoReleasePtr<CPdfFormField>* kept = previous.Find(id);
        // A kid that belongs to another field already is a cycle or a repetition, and a kid too deep a damaged tree.
        if (tooDeep || (!kept && scope.claimed.Contains(id)) || id == m_id)
            continue;
        CPdfAutoReleasePtr<CPdfFormField> field;
        TPdfError result = TPdfError::None;
        if (kept) {
            field = std::move(*kept);
            result = field->Load(document, *kid, scope);
        } else {
            result = Create(document, m_dispatcher, this, id, *kid, m_lock, scope, field);
        }
        // A kid that fails to load is left out without failing its parent.
        PDF_TRY(OnlyFatal(result));
        if (Succeeded(result))
            PDF_TRY(m_kids.Add(std::move(field)));
    }
    // Announced again now that the list is full: the call above was made while it was empty.
    if (!m_kids.IsEmpty())
        if (IPdfFormModificationsDispatcher* dispatcher = Dispatcher())
            dispatcher->OnFieldTreeChanged();
    // Entries whose field was taken back were moved from and are null. The rest are kids that
    // `Kids` no longer yields; others may still hold them, so their links are cut.
    for (const auto& [id, dropped] : previous)
        if (dropped)
            dropped->Detach();
    return TPdfError::None;
}

TPdfError CPdfFormField::LoadTriggers(CPdfDocument& document, const CPdfDictionary& triggers)
{
    CPdfResolver resolver(document);
    // The index ties three things together: the slot in m_triggers, the key in kTriggerKeys and
    // the value of TTrigger. Index 0 is `K` and Keystroke, index 3 is `F` and Format, so a change
    // of order must be made in all of them.
    for (size_t index = 0; index < kTriggerCount; ++index) {
        const CPdfObject* const value = triggers.Find(kTriggerKeys[index]);
        const CPdfObject* resolved = value;
        // Resolved only to see whether a dictionary is there. LoadAction below receives the value
        // as stored, which may be a reference.
        if (Failed(resolver.Resolve(resolved)) || !resolved || !resolved->Dictionary())
            continue;
        m_triggers[index].action = nullptr;
        PDF_TRY(document.LoadAction(*value, TPdfKeepCopy::Yes, m_triggers[index].action));
    }
    return TPdfError::None;
}

// Value

TPdfError CPdfFormField::FindInherited(CPdfDocument& document, std::string_view key,
                                       CPdfAutoReleasePtr<const CPdfObject>& value) const
{
    // The nearest dictionary up the chain that has the key. A chain that comes back on itself ends the walk.
    value = nullptr;
    CPdfSet<CPdfObjectIdentifier> visited;
    // Starts at the field's own object and follows the stored `Parent` entries, not m_parent, so
    // it sees what the document holds and not unsaved changes. With `V` only in the grandparent,
    // the third step finds it.
    CPdfObjectIdentifier id = m_id;
    for (size_t step = 0; step < kMaxParentChain && !id.IsNull(); ++step) {
        if (visited.Contains(id))
            break;
        PDF_TRY(visited.Insert(id));
        CPdfIndirectObject holder(&document);
        const TPdfError result = document.LoadObject(id, holder);
        // An object that is missing or damaged ends the walk with no value and with success, as
        // for a field not written yet.
        PDF_TRY(OnlyFatal(result));
        const CPdfDictionary* dictionary = Succeeded(result) ? holder.Dictionary() : nullptr;
        if (!dictionary)
            break;
        if (const CPdfObject* found = dictionary->Find(key)) {
            // `holder` goes out of scope at the end of this step, so the found object needs a
            // reference of its own.
            value = PdfRetain(found);
            break;
        }
        if (Failed(dictionary->GetValueEx("Parent", id)))
            break;
    }
    return TPdfError::None;
}

TPdfError CPdfFormField::EnsureValueLoaded()
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_isValueLoaded)
        return TPdfError::None;
    CPdfDocument* document = DocumentUnderLock();
    if (!document)
        return TPdfError::AccessDenied;
    CPdfAutoReleasePtr<const CPdfObject> value;
    CPdfAutoReleasePtr<const CPdfObject> richValue;
    // Both lookups come before the flag is set, so a failure here leaves the value unread and the
    // next call tries again.
    PDF_TRY(FindInherited(*document, "V", value));
    PDF_TRY(FindInherited(*document, "RV", richValue));
    // Set before the values are taken, so that a call that comes back here from LoadValue returns
    // at once instead of starting over. If one of the loads fails, the flag stays set and the
    // value is not read again until Reload or ReloadDictionary.
    m_isValueLoaded = true;
    PDF_TRY(LoadValue(*document, value, TPdfNotify::No));
    return LoadRichValue(*document, richValue, TPdfNotify::No);
}

TPdfError CPdfFormField::ResetValue()
{
    const CPdfAutoSyncLock lock(m_lock);
    if (!ResetsValue())
        return TPdfError::None;
    PDF_TRY(RefuseValueBesideXfa());
    // Loaded before it is replaced: were m_isValueLoaded still false, the next accessor would read
    // the stored `V` over the value that the reset has just set.
    PDF_TRY(EnsureValueLoaded());
    CPdfDocument* document = DocumentUnderLock();
    if (!document)
        return TPdfError::AccessDenied;
    CPdfAutoReleasePtr<const CPdfObject> value;
    PDF_TRY(FindInherited(*document, "DV", value));
    if (!value)
        return LoadValue(*document, nullptr, TPdfNotify::Yes);
    CPdfResolver resolver(document);
    const CPdfObject* resolved = value;
    PDF_TRY(OnlyFatal(resolver.Resolve(resolved)));
    PDF_TRY(SetValueModified());
    // A `DV` whose reference leads to no object counts as none, and the value is cleared.
    return LoadValue(*document, resolved && !resolved->IsReference() ? resolved : nullptr, TPdfNotify::Yes);
}

bool CPdfFormField::ResetsValue() const
{
    const CPdfAutoSyncLock lock(m_lock);
    // The bit is asked for only on buttons, so a text or choice field that happens to have 0x10000
    // set is still reset.
    return m_isTerminal && !(m_type == TType::Button && GetFlag(kPushbutton));
}

TPdfError CPdfFormField::RefuseResetBesideXfa(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields)
{
    for (const auto& field : fields)
        if (field && field->ResetsValue())
            PDF_TRY(field->RefuseValueBesideXfa());
    return TPdfError::None;
}

TPdfError CPdfFormField::ResetValueRecursive()
{
    const CPdfAutoSyncLock lock(m_lock);
    TFields fields;
    // Collected into a list first, so that the refusals can be asked of all fields before the
    // first one changes, and so that the resets do not run inside the tree walk. The lock is held
    // across both steps.
    PDF_TRY(CollectTerminalFields(fields));
    PDF_TRY(RefuseResetBesideXfa(fields));
    for (const auto& field : fields)
        PDF_TRY(field->ResetValue());  // A field with kids has no value of its own to reset.
    return TPdfError::None;
}

TPdfError CPdfFormField::Reload()
{
    const CPdfAutoSyncLock lock(m_lock);
    // Drops an unsaved value and what was waiting for the XFA form. m_isModified stays as it is,
    // so changed names or flags are still written.
    ClearValue();
    m_isValueModified = false;
    m_valueForXfa = false;
    m_isValueLoaded = false;
    return Report();
}

TPdfError CPdfFormField::GetDictionary(CPdfDictionaryPtr& dictionary) const
{
    const CPdfAutoSyncLock lock(m_lock);
    CPdfDocument* document = DocumentUnderLock();
    if (!document)
        return TPdfError::AccessDenied;
    dictionary = nullptr;
    return AllowMissing(document->LoadDictionary(m_id, dictionary));
}

TPdfError CPdfFormField::ReloadDictionary(TPdfFieldLoadScope& scope)
{
    const CPdfAutoSyncLock lock(m_lock);
    CPdfDocument* document = DocumentUnderLock();
    if (!document)
        return TPdfError::AccessDenied;
    CPdfDictionaryPtr dictionary;
    // Fetched before anything is forgotten, so a failure leaves the field as it was. Unlike in
    // GetDictionary, a missing object is a failure here.
    PDF_TRY(document->LoadDictionary(m_id, dictionary));
    ClearValue();
    m_isValueModified = false;
    m_valueForXfa = false;
    m_isValueLoaded = false;
    PDF_TRY(Load(*document, *dictionary, scope));
    return Report();
}

TPdfError CPdfFormField::LoadValue(CPdfDocument&, const CPdfObject* value, TPdfNotify)
{
    // A field that merely groups others has no value and passes. A stored value is reported as
    // unsupported, and HasValueOfItsKind keeps Write from touching it.
    return value ? PdfNoteFailure(TPdfError::Unsupported, "the field has no type by which to read its value")
                 : TPdfError::None;
}

TPdfError CPdfFormField::LoadRichValue(CPdfDocument&, const CPdfObject* value, TPdfNotify)
{
    return value ? TPdfError::Unsupported : TPdfError::None;
}

TPdfError CPdfFormField::GetRichValueObject(CPdfObjectPtr& object)
{
    object = nullptr;
    return TPdfError::Unsupported;
}

TPdfError CPdfFormField::CreateValueObject(CPdfObjectPtr& object) const
{
    // For a class of a known type that does not override this, the null makes Write remove `V`.
    object = nullptr;
    return TPdfError::None;
}

TPdfError CPdfFormField::CreateRichValueObject(CPdfObjectPtr& object) const
{
    object = nullptr;
    return TPdfError::None;
}

// Widgets

TPdfError CPdfFormField::GetWidgets(TWidgetIds& ids) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return ids.Append(m_widgetIds);
}

size_t CPdfFormField::WidgetCount() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_widgetIds.Size();
}

bool CPdfFormField::HasWidget(CPdfObjectIdentifier id) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return std::ranges::find(m_widgetIds, id) != m_widgetIds.end();
}

TPdfError CPdfFormField::AddWidget(CPdfObjectIdentifier id)
{
    const CPdfAutoSyncLock lock(m_lock);
    // Tested before the refusal: adding a widget that is there already succeeds even where edits
    // are refused.
    if (HasWidget(id))
        return TPdfError::None;
    PDF_TRY(RefuseEditBesideXfa());
    PDF_TRY(m_widgetIds.Add(id));
    if (IPdfFormModificationsDispatcher* dispatcher = Dispatcher())
        dispatcher->OnFieldTreeChanged();
    return SetModified();
}

TPdfError CPdfFormField::RemoveWidget(CPdfObjectIdentifier id)
{
    const CPdfAutoSyncLock lock(m_lock);
    // Runs from the end, so that a removal does not shift the entries still to be seen: taking 5
    // out of 5, 7, 5 removes index 2 and then index 0. An identifier that is not listed gives
    // success and no report.
    for (size_t index = m_widgetIds.Size(); index-- > 0;) {
        if (m_widgetIds[index] != id)
            continue;
        PDF_TRY(RefuseEditBesideXfa());
        m_widgetIds.Remove(index, index + 1);
        m_kidsRemoved = true;
        if (IPdfFormModificationsDispatcher* dispatcher = Dispatcher())
            dispatcher->OnFieldTreeChanged();
        PDF_TRY(SetModified());
    }
    return TPdfError::None;
}

// Flags and actions

int32_t CPdfFormField::GetFlags(int32_t mask) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return (m_shownAsPassword ? m_flags | kPassword : m_flags) & mask;
}

TPdfError CPdfFormField::SetFlags(int32_t mask, int32_t value)
{
    const CPdfAutoSyncLock lock(m_lock);
    // Bits of `value` outside the mask are ignored: flags 0x3 with mask 0x2 and value 0x0 give
    // 0x1, and value 0x4 under the same mask gives 0x1 too.
    const int32_t flags = (m_flags & ~mask) | (value & mask);
    if (flags == m_flags)
        return TPdfError::None;
    PDF_TRY(RefuseEditBesideXfa());
    m_flags = flags;
    return SetModified();
}

TPdfError CPdfFormField::GetTriggerAction(TTrigger trigger, CPdfAutoReleasePtr<CPdfAction>& action) const
{
    // A negative value turns into a very large size_t, so the one comparison below refuses values
    // on both sides of the range.
    const auto index = static_cast<size_t>(trigger);
    if (index >= kTriggerCount)
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(m_lock);
    action = m_triggers[index].action;
    return TPdfError::None;
}

TPdfError CPdfFormField::SetTriggerAction(TTrigger trigger, CPdfAction* action)
{
    const auto index = static_cast<size_t>(trigger);
    if (index >= kTriggerCount)
        return TPdfError::InvalidArgument;
    PDF_TRY(RefuseEditBesideXfa());
    const CPdfAutoSyncLock lock(m_lock);
    // The mark is set for a null action too, as that is how WriteTriggers learns to remove the
    // entry. Slots without the mark are left as stored.
    m_triggers[index] = {true, PdfRetain(action)};
    return SetModified();
}

// Change tracking

TPdfError CPdfFormField::Report()
{
    IPdfFormModificationsDispatcher* dispatcher = Dispatcher();
    return dispatcher ? dispatcher->OnFieldModified(*this) : TPdfError::None;
}

// The flag is set before the report, because the form is told of a field whose flags already show
// the change. It stays set when the report fails.
TPdfError CPdfFormField::SetModified()
{
    const CPdfAutoSyncLock lock(m_lock);
    m_isModified = true;
    return Report();
}

TPdfError CPdfFormField::SetValueModified()
{
    const CPdfAutoSyncLock lock(m_lock);
    m_isValueModified = true;
    // A value that the XFA form itself is writing must not be handed back to it as a new change;
    // it is still marked for the field's own dictionary.
    if (!CPdfXfaWriteScope::Active())
        m_valueForXfa = true;
    return Report();
}

bool CPdfFormField::IsModified() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_isModified;
}

bool CPdfFormField::IsValueModified() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_isValueModified;
}

// Writing

TPdfError CPdfFormField::WriteKids(CPdfDictionary& dictionary) const
{
    const CPdfArrayPtr kids = CPdfArray::Create();
    if (!kids)
        return TPdfError::NoMemory;
    // Child fields come first and widgets after them, whatever their order in the stored `Kids`
    // was.
    for (const auto& kid : m_kids)
        PDF_TRY(kids->AddValueEx(kid->m_id));
    for (const CPdfObjectIdentifier id : m_widgetIds)
        if (id != m_id && !id.IsNull())
            PDF_TRY(kids->AddValueEx(id));
    if (kids->Size() != 0)
        return dictionary.SetValueEx("Kids", kids.Ptr());
    // Leave a stored list alone unless removals emptied it, so that what was taken out does not come back.
    return m_kidsRemoved ? RemoveEntry(dictionary, "Kids") : TPdfError::None;
}

TPdfError CPdfFormField::WriteTriggers(CPdfDocument& document, CPdfDictionary& dictionary) const
{
    CPdfDictionaryPtr triggers;
    for (size_t index = 0; index < kTriggerCount; ++index) {
        const TTriggerEntry& entry = m_triggers[index];
        if (!entry.changed)
            continue;
        // The stored `AA` is copied at the first changed slot, so without changes the entry is not
        // touched at all. Changing a copy keeps keys other than the four, and leaves alone an `AA`
        // object that the entry merely refers to.
        if (!triggers) {
            CPdfResolver resolver(document);
            const CPdfDictionary* stored = nullptr;
            PDF_TRY(OnlyFatal(dictionary.GetValueEx("AA", stored, resolver)));
            if (stored)
                PDF_TRY(stored->Clone(triggers));
            else if (!(triggers = CPdfDictionary::Create()))
                return TPdfError::NoMemory;
        }
        if (!entry.action) {
            PDF_TRY(RemoveEntry(*triggers, kTriggerKeys[index]));
            continue;
        }
        CPdfDictionaryPtr action;
        PDF_TRY(entry.action->GetDictionary(action));
        PDF_TRY(triggers->SetValueEx(kTriggerKeys[index], action.Ptr()));
    }
    return triggers ? dictionary.SetValueEx("AA", triggers.Ptr()) : TPdfError::None;
}

TPdfError CPdfFormField::Write(CPdfDocument& document, CPdfDictionary& dictionary)
{
    if (!m_partialName.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("T", m_partialName.View()));
    if (!m_alternateName.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("TU", m_alternateName.View()));
    else
        PDF_TRY(RemoveEntry(dictionary, "TU"));
    PDF_TRY(WriteKids(dictionary));
    if (m_parent && !m_parent->m_id.IsNull())
        PDF_TRY(dictionary.SetValueEx("Parent", m_parent->m_id));
    if (HasValueOfItsKind()) {
        CPdfObjectPtr value;
        PDF_TRY(CreateValueObject(value));
        // `value` is used for both entries. A null from either call means that the entry is to go,
        // not that it stays as stored.
        PDF_TRY(value ? dictionary.SetValueEx("V", value.Ptr()) : RemoveEntry(dictionary, "V"));
        PDF_TRY(CreateRichValueObject(value));
        PDF_TRY(value ? dictionary.SetValueEx("RV", value.Ptr()) : RemoveEntry(dictionary, "RV"));
    }
    // Flags that the field has from its parent or by default are not written into it.
    const std::optional<int32_t> stored = ReadInteger(dictionary, "Ff", nullptr);
    // With no stored `Ff` and 0x1 in the parent, own flags of 0x1 write nothing and 0x3 writes 3.
    // A stored 1 with own flags of 0 writes an explicit 0, since leaving it out would bring the
    // stored or inherited bits back.
    if (stored ? *stored != m_flags : m_flags != (m_parent ? m_parent->GetFlags(-1) : 0))
        PDF_TRY(dictionary.SetValueEx("Ff", m_flags));
    // Before the `DA` below, so that what m_defaultAppearance holds has the last word on that
    // entry.
    if (!m_defaultStyle.IsEmpty()) {
        PDF_TRY(dictionary.SetValueEx("DS", m_defaultStyle.View()));
        PDF_TRY(WriteDefaultAppearanceFromStyle(dictionary));
    }
    if (m_defaultAppearance)
        PDF_TRY(dictionary.SetValueEx(
            "DA", CPdfByteString(std::string_view(m_defaultAppearance->Data(), m_defaultAppearance->Size()))));
    // At -1 a stored `Q` is left alone, not removed.
    if (m_alignment != -1)
        PDF_TRY(dictionary.SetValueEx("Q", m_alignment));
    return WriteTriggers(document, dictionary);
}

// Writes the subtree from the leaves up. For a changed field it loads or makes the dictionary,
// refreshes the widgets when the value changed, lets Write fill in the entries and stores the
// result.
TPdfError CPdfFormField::Serialize(CPdfObjectIdentifier focusedWidget, bool& focusRefresh)
{
    const CPdfAutoSyncLock lock(m_lock);
    CPdfDocument* document = DocumentUnderLock();
    if (!document)
        return TPdfError::AccessDenied;
    // Ahead of the test of the field's own flags, because a changed kid may sit below a parent
    // that has not changed.
    for (const auto& kid : m_kids)
        PDF_TRY(kid->Serialize(focusedWidget, focusRefresh));
    if (!m_isModified && !m_isValueModified)
        return TPdfError::None;

    CPdfDictionaryPtr dictionary;
    const TPdfError loaded = document->LoadDictionary(m_id, dictionary);
    // No stored object yet means a new field, which starts from an empty dictionary. Any other
    // failure is passed on.
    if (loaded == TPdfError::NotFound) {
        if (!(dictionary = CPdfDictionary::Create()))
            return TPdfError::NoMemory;
    } else {
        PDF_TRY(loaded);
        // Write replaces `V` and `RV` with what the field holds in memory. If only the name had
        // changed and the value had never been read, writing without this step would lose the
        // stored value.
        if (HasValueOfItsKind())
            PDF_TRY(EnsureValueLoaded());
    }
    // A new field merged with its widget finds the widget's dictionary; a kid inherits the type of its parent.
    if (!m_parent && !dictionary->Find("FT"))
        for (const auto& [name, type] : kTypeNames)
            if (type == m_type)
                PDF_TRY(dictionary->SetValueEx("FT", CPdfName(name)));
    if (m_isValueModified) {
        // Cleared before the widgets are drawn, so that a value change made during the drawing
        // sets it again and is kept for the next push.
        m_isValueModified = false;
        PDF_TRY(RefreshWidgets(focusedWidget, focusRefresh));
    }
    PDF_TRY(Write(*document, *dictionary));
    PDF_TRY(document->SetObject(m_id, *dictionary));
    // Cleared only once the object has been stored: after a failed write these marks stand, and
    // the next push tries again.
    m_isModified = false;
    m_kidsRemoved = false;
    for (auto& trigger : m_triggers)
        trigger.changed = false;
    return TPdfError::None;
}
