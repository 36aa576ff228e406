// The form: loading the AcroForm dictionary and its fields, finding fields, naming new ones, and the form-wide
// entries.

#include "forms/form.h"

#include "core/environment/document_environment.h"
#include "core/parsing/signature_loader.h"
#include "core/trace.h"
#include "document/document.h"
#include "document/event.h"
#include "forms/widget_annotation.h"
#include "navigation/actions/form_actions.h"
#include "navigation/catalog.h"
#include "save/page_modifications.h"
#include "signatures/signature_cache.h"

#include <charconv>

/// Fields by their identifiers, by those of their widgets and by name, for lookups that do not walk the tree. Each
/// key holds the first field, depth first, that has it.
struct CPdfForm::TIndex {
    // The maps borrow their pointers, while the references are held by `m_fields` and the tree
    // below it. Code here that adds or removes a root therefore resets `m_index` under the same
    // lock, or a lookup would hand out a field that is gone.
    CPdfMap<CPdfObjectIdentifier, CPdfFormField*> byId;
    // Several keys may lead to one field: a field with three widgets has one entry in `byId` and
    // three here.
    CPdfMap<CPdfObjectIdentifier, CPdfFormField*> byWidget;
    /// The partial names from the root down, each after a "." but the first; empty ones too. A partial name that
    /// holds a "." cannot be spelt so, and leaves its field and those below it out.
    CPdfMap<CPdfStringBuffer, CPdfFormField*> byName;
};

namespace {

/// Resets the selected fields when its turn comes, and then tells the scripts.
class CPdfResetFieldsEvent final : public CPdfEvent {
public:
    // Takes the list by value, so the event holds its own references and the fields outlive the
    // wait until it runs.
    CPdfResetFieldsEvent(CPdfDocument& document, CPdfFormField::TFields fields)
        : CPdfEvent(&document), m_fields(std::move(fields))
    {}

    TPdfError OnExecute(IPdfEventHandler& handler, IPdfEventResultHandler& result) override
    {
        // Asked once for the whole list before the first reset, so a refusal leaves all values as
        // they were.
        PDF_TRY(CPdfFormField::RefuseResetBesideXfa(m_fields));
        for (const auto& field : m_fields)
            PDF_TRY(field->ResetValue());
        // The handler is told once, with the complete list, after the last field has its new
        // value. A failed reset returns earlier and skips this call.
        return handler.OnValueChanged(m_fields, result);
    }

private:
    CPdfFormField::TFields m_fields;
};

/// The field under the key in one of the form's lookups, with a reference. NotFound when there is none.
template <typename Lookup, typename Key>
TPdfError FindField(const Lookup& lookup, const Key& key, CPdfAutoReleasePtr<CPdfFormField>& field)
{
    // The maps store pointers, so `Find` yields a pointer to the stored pointer, and null means
    // that the key is absent.
    CPdfFormField* const* found = lookup.Find(key);
    if (!found)
        return TPdfError::NotFound;
    // The reference is taken while the caller still holds the form's lock. The index itself owns
    // nothing, so without it the field could go as soon as the lock is released.
    field = PdfRetain(*found);
    return TPdfError::None;
}

/// The identifier under a key of the state's entry, as a reference.
TPdfError ReadReference(const CPdfArray& array, size_t index, CPdfObjectIdentifier& id)
{
    // An index without an element gives NotFound, and an element that is a direct object gives
    // InvalidArgument; callers rely on getting an identifier only from a true reference.
    const CPdfObject* element = array.Find(index);
    if (!element)
        return TPdfError::NotFound;
    return element->IsReference() ? element->GetValueEx(id) : TPdfError::InvalidArgument;
}

}  // namespace

TPdfError PdfCreateForm(CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part)
{
    // The form cannot be built without the dispatcher, which its constructor takes by reference
    // and retains.
    CPdfPageModificationsDispatcher* pageModifications = document.PageModifications();
    if (!pageModifications)
        return TPdfError::Unexpected;
    CPdfAutoReleasePtr<CPdfForm> form;
    // The form gets the document's object lock instead of one of its own, and passes the same lock
    // on to the fields it creates.
    PDF_TRY(CPdfForm::Create(document, *pageModifications, document.ObjectLock(), form));
    part = std::move(form);
    return TPdfError::None;
}

CPdfForm* CPdfDocument::Form() const
{
    // Null when the document has no form part, so callers test the result, as `ResetForm` and
    // `CollectTargets` do.
    return Part<CPdfForm>();
}

TPdfError CPdfDocument::ResetForm(const CPdfActionResetForm& action)
{
    CPdfForm* form = Form();
    return form ? form->ResetFields(action) : TPdfError::Unexpected;
}

TPdfError CPdfForm::Create(CPdfDocument& document, CPdfPageModificationsDispatcher& pageModifications,
                           IPdfSyncLock* lock, CPdfAutoReleasePtr<CPdfForm>& result)
{
    // `new (std::nothrow)` yields null instead of throwing, which is then reported as NoMemory
    // like other failures.
    result = CPdfAutoReleasePtr<CPdfForm>(new (std::nothrow) CPdfForm(document, pageModifications, lock));
    return result ? TPdfError::None : TPdfError::NoMemory;
}

CPdfForm::CPdfForm(CPdfDocument& document, CPdfPageModificationsDispatcher& pageModifications, IPdfSyncLock* lock)
    : CPdfSerializable(lock), m_owner(document), m_pageModifications(PdfRetain(&pageModifications))
{}

CPdfForm::~CPdfForm()
{
    // Fields can outlive the form through references that callers hold. `Clear` detaches them
    // first, so that none keeps pointing at a form that no longer exists.
    Clear();
}

TPdfError CPdfForm::GetDocumentUnderLock(CPdfAutoReleasePtr<CPdfDocument>& document) const
{
    // Turns the plain link to the owner into a counted reference, which can fail. Methods that
    // work on the document for longer keep that reference until they return.
    return PdfRetainOwner(*this, m_owner, document);
}

void CPdfForm::Clear()
{
    // `Reload` already holds this lock when it gets here through `FullLoad`, so the lock has to
    // allow being taken again by its holder.
    const CPdfAutoSyncLock lock(SyncLock());
    m_acroFormId = {};
    m_dictionary = nullptr;
    m_sigFlags = 0;
    m_defaultAppearance.Clear();
    m_calculationOrder.Clear();
    // Detaching comes before the list lets go of its references, while each field is certain to be
    // alive.
    for (const auto& field : m_fields)
        field->Detach();
    m_fields.Clear();
    m_widgetFields.Clear();
    m_xfa = nullptr;
    // The index holds plain pointers into the tree just released, so it must go within the same
    // locked section.
    m_index.reset();
}

void CPdfForm::Detach()
{
    const CPdfAutoSyncLock lock(SyncLock());
    m_widgets.Clear();
}

// Loading

TPdfError CPdfForm::Reload(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection)
{
    const CPdfAutoSyncLock lock(SyncLock());
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocumentUnderLock(document));
    bool reloadAll = false;
    // Without an entry there is nothing to say what changed, so all is loaded anew. An entry
    // without a readable `ReloadAll` counts as false and leads to the partial reload.
    if (!entry || (Succeeded(entry->GetValueEx("ReloadAll", reloadAll)) && reloadAll))
        return FullLoad(*document);
    return PartialReload(*entry);
}

TPdfError CPdfForm::DropVanishedWidgetFields()
{
    // Checks the root fields that `GetFieldForWidget` made for widgets no field listed, and
    // removes those whose object can no longer be loaded. Other fields are not touched.
    const CPdfAutoSyncLock lock(SyncLock());
    if (m_widgetFields.IsEmpty())
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocumentUnderLock(document));
    // The lost identifiers are gathered first and removed in a second loop, because removing from
    // `m_widgetFields` while iterating over it would disturb the iteration.
    CPdfVector<CPdfObjectIdentifier> vanished;
    for (const CPdfObjectIdentifier id : m_widgetFields) {
        CPdfDictionaryPtr dictionary;
        const TPdfError loaded = document->LoadDictionary(id, dictionary);
        // `OnlyFatal` lets a fatal result through and turns other failures into success. A fatal
        // one thus ends the method before anything is removed, while an ordinary failure means
        // that the object has vanished.
        PDF_TRY(OnlyFatal(loaded));
        if (Failed(loaded))
            PDF_TRY(vanished.Add(id));
    }
    for (const CPdfObjectIdentifier id : vanished) {
        m_widgetFields.Remove(id);
        // The field may have left the roots by another way, for instance through `RemoveField`,
        // which does not touch `m_widgetFields`. Then dropping the identifier is enough.
        const auto found = std::ranges::find(m_fields, id, [](const auto& field) { return field->Id(); });
        if (found == m_fields.end())
            continue;
        CPdfFormField::TWidgetIds widgets;
        PDF_TRY(found->Ptr()->GetWidgets(widgets));
        for (const CPdfObjectIdentifier widget : widgets)
            m_widgets.Remove(widget);
        m_modifiedFields.Remove(id);
        found->Ptr()->Detach();  // With its widgets, which the form made for it.
        // `Remove` takes a half-open range, so a field at position 2 is removed with (2, 3).
        // `found` must not be used after this.
        m_fields.Remove(found - m_fields.begin(), found - m_fields.begin() + 1);
        m_index.reset();
    }
    return TPdfError::None;
}

TPdfError CPdfForm::FullLoad(CPdfDocument& document)
{
    // Old fields go first, since the loop below appends to `m_fields` and would otherwise list the
    // roots twice.
    Clear();
    // The signature fields add their signatures again as they load their values.
    if (auto* cache = document.Part<CPdfSignatureCache>())
        cache->Clear();
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(document.GetCatalog(catalog));
    if (const CPdfObject* acroForm = catalog->Find("AcroForm")) {
        // The entry may be a reference, whose identifier is kept in `m_acroFormId`, or a direct
        // dictionary, which is cloned and leaves that identifier null. Another kind of object ends
        // the load with Unexpected.
        if (acroForm->IsReference()) {
            PDF_TRY(acroForm->GetValueEx(m_acroFormId));
            CPdfDictionaryPtr loaded;
            // A referenced dictionary that cannot be loaded is tolerated unless the failure is
            // fatal; `m_dictionary` then stays null and is filled in below.
            PDF_TRY(OnlyFatal(document.LoadDictionary(m_acroFormId, loaded)));
            m_dictionary = std::move(loaded);
        } else if (acroForm->Dictionary()) {
            PDF_TRY(acroForm->Dictionary()->Clone(m_dictionary));
        } else {
            return TPdfError::Unexpected;
        }
    }
    // A document without a usable AcroForm gets an empty dictionary, so the rest of the load, and
    // `LoadEntries` with it, can use `m_dictionary` without a test.
    if (!m_dictionary && !(m_dictionary = CPdfDictionary::Create()))
        return TPdfError::NoMemory;

    CPdfResolver resolver(document);
    const CPdfArray* fields = nullptr;
    if (Succeeded(m_dictionary->GetValueEx("Fields", fields, resolver))) {
        // One scope serves all the roots. An identifier already claimed while loading an earlier
        // root is skipped, so one object does not become two fields when `Fields` repeats it.
        TPdfFieldLoadScope scope;
        for (const CPdfObject* element : *fields) {
            CPdfObjectIdentifier id;
            // Null elements, direct objects and claimed identifiers are passed over without an
            // error, so one bad element does not cost the other fields.
            if (!element || !element->IsReference() || Failed(element->GetValueEx(id)) || scope.claimed.Contains(id))
                continue;
            CPdfSignatureIndirectObject loaded(&document);
            const TPdfError result = document.LoadObject(id, loaded);
            PDF_TRY(OnlyFatal(result));
            if (Failed(result) || !loaded.Dictionary())
                continue;
            CPdfAutoReleasePtr<CPdfFormField> field;
            const TPdfError created =
                CPdfFormField::Create(document, this, nullptr, id, *loaded.Dictionary(), SyncLock(), scope, field);
            PDF_TRY(OnlyFatal(created));  // A field that cannot be read, such as one with a malformed Opt, is left out.
            if (Succeeded(created))
                PDF_TRY(m_fields.Add(std::move(field)));
        }
    }
    // Must follow the loop over the fields: the calculation order is checked against an index
    // built from `m_fields`.
    return LoadEntries(document);
}

TPdfError CPdfForm::LoadEntries(CPdfDocument& document)
{
    CPdfResolver resolver(document);
    // Entries that are missing or unreadable take the default given here, so damage to one of them
    // does not end the load.
    m_sigFlags = m_dictionary->GetValueOr("SigFlags", 0, resolver);
    // `Clear` has emptied the default appearance, so it stays empty when `DA` cannot be read.
    CPdfByteString appearance;
    if (Succeeded(m_dictionary->GetValueEx("DA", appearance, resolver)))
        PDF_TRY(m_defaultAppearance.Set(std::span(appearance.data(), appearance.size())));
    m_quadding = m_dictionary->GetValueOr("Q", 0, resolver);
    m_needAppearances = m_dictionary->GetValueOr("NeedAppearances", false, resolver);

    const CPdfObject* order = m_dictionary->Find("CO");
    if (!order)
        return TPdfError::None;
    // The order is optional: damage to it costs the calculations it would have ordered, never the form.
    PDF_TRY(OnlyFatal(resolver.Resolve(order)));
    const CPdfArray* array = order->Array();
    if (!array) {
        PdfTrace("The calculation order is no array; no field is calculated");
        return TPdfError::None;
    }
    const TIndex* fields = nullptr;
    PDF_TRY(GetIndex(fields));
    // Each field is calculated once a pass, however often the order repeats it.
    CPdfSet<CPdfObjectIdentifier> listed;
    for (size_t index = 0; index < array->Size(); ++index) {
        CPdfObjectIdentifier id;
        // The index covers kids as well as roots, so a field at any depth can be in the order.
        // With fields 5 and 9, the array [5, 7, 9, 5] leaves the order 5, 9: 7 names no field and
        // the second 5 is already listed.
        if (Failed(ReadReference(*array, index, id)) || !fields->byId.Find(id)) {
            PdfTrace("An entry of the calculation order that names no field is left out");
            continue;
        }
        if (listed.Contains(id))
            continue;
        PDF_TRY(listed.Insert(id));
        PDF_TRY(m_calculationOrder.Add(id));
    }
    return TPdfError::None;
}

TPdfError CPdfForm::ClaimedIds(TPdfFieldLoadScope& scope)
{
    // Marks the whole present tree as claimed. A field loaded later into this scope then cannot
    // take over an object that already is a field.
    for (const auto& root : m_fields)
        PDF_TRY(root->VisitTree([&](CPdfFormField& field) { return scope.claimed.Insert(field.Id()); }));
    return TPdfError::None;
}

TPdfError CPdfForm::PartialReload(const CPdfDictionary& entry)
{
    if (entry.Size() == 0)
        return TPdfError::None;
    // The flag chooses between two depths of reload for the listed fields: `ReloadDictionary`,
    // which needs the scope, and the plain `Reload`.
    const bool reloadFields = entry.GetValueOr("ReloadModifiedFields", false);
    const CPdfArray* fields = nullptr;
    if (Failed(entry.GetValueEx("ModifiedFields", fields)) || fields->Size() == 0)
        return TPdfError::None;
    TPdfFieldLoadScope scope;
    // Walking the tree is only worth its cost when dictionaries are read again; the plain reload
    // does not use the scope.
    if (reloadFields)
        PDF_TRY(ClaimedIds(scope));
    for (size_t index = 0; index < fields->Size(); ++index) {
        CPdfObjectIdentifier id;
        // Stricter than the calculation order: an element that is no reference, or that names no
        // known field, ends the reload with an error. Fields handled before it stay reloaded.
        PDF_TRY(ReadReference(*fields, index, id));
        CPdfAutoReleasePtr<CPdfFormField> field;
        PDF_TRY(GetFieldById(id, field));
        PDF_TRY(reloadFields ? field->ReloadDictionary(scope) : field->Reload());
    }
    return TPdfError::None;
}

// Lookups

void CPdfForm::OnFieldTreeChanged()
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Only drops the index; the next lookup rebuilds it. Many changes in a row thus cost one
    // rebuild and not one each.
    m_index.reset();
}

TPdfError CPdfForm::GetIndex(const TIndex*& index)
{
    // Built on the first lookup after a change. The caller must hold the lock, and may use the
    // pointer it gets only until the index is next reset.
    if (!m_index) {
        auto made = PdfMakeUnique<TIndex>();
        if (!made)
            return TPdfError::NoMemory;
        // The first field to arrive under a key keeps it. As the visit goes depth first with a
        // parent before its kids, two fields both named "a.b" leave the earlier one in the map.
        const auto keep = [&](auto& map, auto key, CPdfFormField& field) {
            CPdfFormField** slot = nullptr;
            PDF_TRY(map.FindOrAdd(std::move(key), slot));
            // Relies on a newly added slot being null, which tells it from one that is already
            // taken.
            if (!*slot)
                *slot = &field;
            return TPdfError::None;
        };
        CPdfStringBuffer name;  // The name of the field being visited, then of its kids in turn.
        CPdfStringBuffer partial;
        CPdfFormField::TWidgetIds widgets;
        // A `std::function` because the visit calls itself for the kids, which a lambda held by
        // `auto` could not do by its own name.
        const std::function<TPdfError(CPdfFormField&, bool)> add = [&](CPdfFormField& field, bool named) {
            PDF_TRY(keep(made->byId, field.Id(), field));
            widgets.Clear();
            PDF_TRY(field.GetWidgets(widgets));
            for (const CPdfObjectIdentifier widget : widgets)
                PDF_TRY(keep(made->byWidget, widget, field));
            // The length on entry marks where this field's part begins. For root "a" with kid "b",
            // the kid enters with "a." and length 2, makes the key "a.b", and cuts back to "a."
            // for its next sibling.
            const size_t length = name.Length();
            PDF_TRY(field.GetPartialName(partial));
            // Once false, it is handed down to the kids as false, so the whole branch stays out of
            // `byName`. The branch can still be found through `byId` and `byWidget`.
            named = named && partial.View().find(u'.') == std::u16string_view::npos;
            if (named) {
                PDF_TRY(name.Append(partial));
                // The map takes over its key, so it gets a copy; `name` itself goes on growing for
                // the kids.
                CPdfStringBuffer key;
                PDF_TRY(key.Set(name));
                // The key is kept before the "." is added. An unnamed kid of "a" therefore has the
                // key "a.", distinct from its parent's "a".
                PDF_TRY(keep(made->byName, std::move(key), field));
                PDF_TRY(name.AppendChar(u'.'));
            }
            // A list of its own for each level. `partial` and `widgets` can be shared because they
            // are no longer needed when the visit goes down, but this list is still being
            // iterated.
            TFields kids;
            PDF_TRY(field.GetKids(kids));
            for (const auto& kid : kids)
                PDF_TRY(add(*kid, named));
            name.Remove(length, name.Length() - length);
            return TPdfError::None;
        };
        for (const auto& root : m_fields)
            PDF_TRY(add(*root, true));
        // Stored only when complete. A failure on the way leaves `m_index` null, so the next
        // lookup starts afresh instead of using half an index.
        m_index = std::move(made);
    }
    index = m_index.get();
    return TPdfError::None;
}

TPdfError CPdfForm::GetFieldById(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfFormField>& field)
{
    const CPdfAutoSyncLock lock(SyncLock());
    const TIndex* index = nullptr;
    PDF_TRY(GetIndex(index));
    return FindField(index->byId, id, field);
}

TPdfError CPdfForm::GetFieldForWidget(CPdfObjectIdentifier widgetId, CPdfAutoReleasePtr<CPdfFormField>& field)
{
    // A lookup that can change the form: for a widget the index does not know, it makes a root
    // field, which is why `m_widgetFields` and the index are updated below. The form is not marked
    // as modified for it.
    const CPdfAutoSyncLock lock(SyncLock());
    const TIndex* index = nullptr;
    PDF_TRY(GetIndex(index));
    if (const TPdfError found = FindField(index->byWidget, widgetId, field); found != TPdfError::NotFound)
        return found;
    // A widget that no field lists becomes a root field of its own.
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocumentUnderLock(document));
    CPdfDictionaryPtr dictionary;
    PDF_TRY(document->LoadDictionary(widgetId, dictionary));
    TPdfFieldLoadScope scope;
    PDF_TRY(ClaimedIds(scope));
    // The object already is a field of the tree, though not one that lists itself as a widget.
    // Making a second field of it would give one object two owners.
    if (scope.claimed.Contains(widgetId))
        return TPdfError::NotFound;
    CPdfAutoReleasePtr<CPdfFormField> made;
    const TPdfError created =
        CPdfFormField::Create(*document, this, nullptr, widgetId, *dictionary, SyncLock(), scope, made);
    PDF_TRY(OnlyFatal(created));
    // A field can be created from the dictionary without taking the object as its widget. Such a
    // field would not answer the lookup, so it is dropped before it reaches the roots.
    if (Failed(created) || !made->HasWidget(widgetId))
        return TPdfError::NotFound;
    // Remembered by identifier so that `DropVanishedWidgetFields` can later tell the fields made
    // here from those that `Fields` listed.
    PDF_TRY(m_widgetFields.Insert(made->Id()));
    PDF_TRY(m_fields.Add(made));
    m_index.reset();
    field = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfForm::GetTerminalFields(TFields& fields)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // The caller's list is replaced, not extended. It holds references, so it can be used after
    // the lock is released.
    fields.Clear();
    for (const auto& root : m_fields)
        PDF_TRY(root->CollectTerminalFields(fields));
    return TPdfError::None;
}

TPdfError CPdfForm::GetFieldsByType(TPdfFieldType type, TFields& fields)
{
    PDF_TRY(GetTerminalFields(fields));
    // Filtered into a second list that replaces the first at the end, so the result keeps the
    // order of the tree.
    TFields typed;
    for (const auto& field : fields)
        if (field->Type() == type)
            PDF_TRY(typed.Add(field));
    fields = std::move(typed);
    return TPdfError::None;
}

TPdfError CPdfForm::GetRootFields(TFields& fields) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Includes the roots that `GetFieldForWidget` made, since they are in the same list.
    fields.Clear();
    for (const auto& root : m_fields)
        PDF_TRY(fields.Add(root));
    return TPdfError::None;
}

bool CPdfForm::IsEmpty() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_fields.IsEmpty();
}

TPdfError CPdfForm::GetField(std::u16string_view fullName, CPdfAutoReleasePtr<CPdfFormField>& field)
{
    const CPdfAutoSyncLock lock(SyncLock());
    const TIndex* index = nullptr;
    PDF_TRY(GetIndex(index));
    return FindField(index->byName, fullName, field);
}

TPdfError CPdfForm::GetFieldWithIndex(std::u16string_view name, CPdfAutoReleasePtr<CPdfFormField>& field,
                                      int64_t& index)
{
    // -1 stands for the field as a whole and remains on every path but the last.
    index = -1;
    const TPdfError result = GetField(name, field);
    // A field of exactly this name wins. If "box.2" exists, it is returned with -1, and the "2" is
    // not read as an index.
    if (result != TPdfError::NotFound)
        return result;
    const size_t dot = name.rfind(u'.');
    // Both sides of the last dot must hold something, so ".2" and "box." are not split.
    if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == name.size())
        return TPdfError::NotFound;
    int64_t number = 0;
    for (const char16_t unit : name.substr(dot + 1)) {
        // The limit is tested before multiplying. The largest number let through is
        // 922337203685477571, which with a 9 appended gives 9223372036854775719, still below
        // INT64_MAX.
        if (unit < u'0' || unit > u'9' || number > INT64_MAX / 10 - 9)
            return TPdfError::NotFound;
        number = number * 10 + (unit - u'0');
    }
    // "box.2" ends here with field "box" and index 2. The index is set only once the field is
    // found, and it is not compared with the number of widgets.
    PDF_TRY(GetField(name.substr(0, dot), field));
    index = number;
    return TPdfError::None;
}

TPdfError CPdfForm::GenerateFieldName(TPdfFieldType type, std::u16string_view prefix, CPdfStringBuffer& name) const
{
    CPdfStringBuffer start;
    // A given prefix is used as it is; the environment is asked for one by type only when the
    // prefix is empty.
    if (!prefix.empty()) {
        PDF_TRY(start.Set(prefix));
    } else {
        CPdfDocumentEnvironment* environment = m_owner.Environment();
        if (!environment)
            return TPdfError::Unexpected;
        PDF_TRY(environment->GetDefaultFieldNamePrefix(type, start));
    }
    if (start.IsEmpty())
        return TPdfError::Unexpected;

    // The name is chosen but not reserved: two calls without an `AddField` between them give the
    // same name.
    const CPdfAutoSyncLock lock(SyncLock());
    CPdfSet<uint32_t> taken;
    CPdfStringBuffer partial;
    for (const auto& root : m_fields)
        PDF_TRY(root->VisitTree([&](CPdfFormField& field) {
            PDF_TRY(field.GetPartialName(partial));
            // Names at any depth count, by their partial name alone. One that equals the prefix
            // has no number and blocks nothing.
            if (partial.Length() <= start.Length() || !partial.View().starts_with(start.View()))
                return TPdfError::None;
            uint32_t number = 0;
            // Reads the leading digits and ignores what follows: with prefix "Text", "Text12b"
            // takes 12 and "Text007" takes 7. "Textual" has no digits and takes 0, which is
            // harmless because suffixes start at 1.
            for (const char16_t unit : partial.View().substr(start.Length())) {
                if (unit < u'0' || unit > u'9')
                    break;
                number = number * 10 + (unit - u'0');
                // Stopping above 65535 keeps the sum far from overflowing 32 bits. "Text70000"
                // passes the limit with its last digit and is entered as 0.
                if (number > 65535) {
                    number = 0;
                    break;
                }
            }
            return taken.Insert(number);
        }));
    uint32_t suffix = 1;
    // Finds the lowest free number: with 1, 2 and 4 taken the suffix is 3.
    while (taken.Contains(suffix))
        ++suffix;
    PDF_TRY(name.Set(start));
    char digits[16];
    // `to_chars` writes no terminator, so the returned end bounds the copy. Sixteen characters are
    // ample for the ten digits of the largest `uint32_t`.
    const auto end = std::to_chars(digits, digits + sizeof digits, suffix).ptr;
    for (const char* digit = digits; digit != end; ++digit)
        PDF_TRY(name.AppendChar(static_cast<char16_t>(*digit)));
    return TPdfError::None;
}

// Adding and removing

TPdfError CPdfForm::AddField(TPdfFieldType type, std::u16string_view name, CPdfObjectIdentifier id,
                             CPdfAutoReleasePtr<CPdfFormField>& field)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // The refusals come before the field is created, so a refused call leaves the form unchanged.
    PDF_TRY(CheckWritable());
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocumentUnderLock(document));
    if (type != TPdfFieldType::Signature)  // Signing writes the whole file.
        PDF_TRY(document->RefuseEditBesideXfa("a new field"));
    CPdfAutoReleasePtr<CPdfFormField> made;
    PDF_TRY(CPdfFormField::CreateNew(*document, *this, type, name, id, made));
    PDF_TRY(m_fields.Add(made));
    m_index.reset();
    // The flag travels with the form: `WriteFields` writes `SigFlags` when it is not zero.
    if (type == TPdfFieldType::Signature)
        m_sigFlags |= kSignaturesExist;
    SetModified(true);
    field = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfForm::RemoveField(CPdfFormField& field)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // When the document can no longer be retained, the check is passed over and the field is still
    // removed.
    if (CPdfAutoReleasePtr<CPdfDocument> document; Succeeded(GetDocumentUnderLock(document)))
        PDF_TRY(document->RefuseEditBesideXfa("the removal of a field"));
    // A kid is held by its parent and not by `m_fields`, so the parent does the removing.
    if (const CPdfAutoReleasePtr<CPdfFormField> parent = field.GetParent())
        return parent->RemoveKid(field);
    const auto found = std::ranges::find(m_fields, &field, [](const auto& held) { return held.Ptr(); });
    // A field that is not among the roots counts as removed already, and the form is not marked as
    // modified.
    if (found == m_fields.end())
        return TPdfError::None;
    // The list may hold the last reference. This one keeps the field alive for `Detach`, after its
    // place in the list is gone.
    const CPdfAutoReleasePtr<CPdfFormField> removed = *found;
    m_fields.Remove(found - m_fields.begin(), found - m_fields.begin() + 1);
    removed->Detach();
    m_index.reset();
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfForm::RemoveWidgets(std::span<const CPdfObjectIdentifier> widgets)
{
    for (const CPdfObjectIdentifier& widget : widgets) {
        CPdfAutoReleasePtr<CPdfFormField> field;
        {
            // The lock covers the lookup alone, and the index is fetched anew for each widget,
            // because removing the one before may have reset it.
            const CPdfAutoSyncLock lock(SyncLock());
            const TIndex* index = nullptr;
            PDF_TRY(GetIndex(index));
            // A widget that belongs to no field is skipped, and the others are still handled.
            if (const TPdfError found = FindField(index->byWidget, widget, field); found == TPdfError::NotFound)
                continue;
            else
                PDF_TRY(found);
        }
        PDF_TRY(field->RemoveWidget(widget));
        // Climbs while a field has neither widgets nor kids. If "a.b" loses its last widget, "b"
        // is removed, and then "a" too if "b" was its only kid. Past a root the parent is null and
        // the loop ends.
        while (field && field->WidgetCount() == 0) {
            TFields kids;
            PDF_TRY(field->GetKids(kids));
            if (!kids.IsEmpty())
                break;
            // Asked for before the removal, which takes the field out of its parent.
            CPdfAutoReleasePtr<CPdfFormField> parent = field->GetParent();
            PDF_TRY(RemoveField(*field));
            field = std::move(parent);
        }
    }
    return TPdfError::None;
}

// Form-wide entries

TPdfError CPdfForm::SetSigFlag(int32_t mask, bool on)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // A mask counts as set when all its bits are. With flags 1, turning on mask 3 is a change and
    // gives 3; repeating it returns here without marking the form as modified.
    if (((m_sigFlags & mask) == mask) == on)
        return TPdfError::None;
    m_sigFlags = on ? m_sigFlags | mask : m_sigFlags & ~mask;
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfForm::AddSignature(CPdfSignature& signature)
{
    // Signatures are kept in a part of the document, not in the form. Without that part there is
    // nothing to record, which counts as success.
    auto* cache = m_owner.Part<CPdfSignatureCache>();
    return cache ? cache->Add(signature) : TPdfError::None;
}

void CPdfForm::RemoveSignature(const CPdfSignature& signature)
{
    if (auto* cache = m_owner.Part<CPdfSignatureCache>())
        cache->Invalidate(signature);
}

bool CPdfForm::HasSigFlag(int32_t mask) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return (m_sigFlags & mask) == mask;
}

bool CPdfForm::NeedAppearances() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_needAppearances;
}

int32_t CPdfForm::GetQuadding() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_quadding;
}

TPdfError CPdfForm::GetDefaultAppearance(CPdfVector<char>& appearance) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Hands out a copy, since a reload may replace the stored text once the lock is released.
    return appearance.Set(m_defaultAppearance);
}

TPdfError CPdfForm::GetCalculationOrder(CPdfVector<CPdfObjectIdentifier>& ids) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return ids.Set(m_calculationOrder);
}

TPdfError CPdfForm::WriteFields(CPdfDictionary& dictionary) const
{
    // Takes no lock itself, so the caller must hold it. Only roots are listed, in the order of
    // `m_fields`; kids belong to their parents.
    const CPdfArrayPtr fields = CPdfArray::Create();
    if (!fields)
        return TPdfError::NoMemory;
    for (const auto& field : m_fields)
        PDF_TRY(fields->AddValueEx(field->Id()));
    PDF_TRY(dictionary.SetValueEx("Fields", fields.Ptr()));
    return m_sigFlags != 0 ? dictionary.SetValueEx("SigFlags", m_sigFlags) : TPdfError::None;
}

// Default resources

TPdfError CPdfForm::GetDefaultResources(CPdfDictionaryPtr& resources) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    const CPdfObject* value = m_dictionary ? m_dictionary->Find("DR") : nullptr;
    if (!value)
        return TPdfError::NotFound;
    // A reference is loaded through the document and a direct dictionary is cloned, so the caller
    // does not get a pointer into `m_dictionary`.
    if (CPdfObjectIdentifier id; Succeeded(value->GetValueEx(id)) && value->IsReference()) {
        PDF_TRY(m_owner.LoadDictionary(id, resources));
        return TPdfError::None;
    }
    return value->Dictionary() ? value->Dictionary()->Clone(resources) : TPdfError::InvalidArgument;
}

TPdfError CPdfForm::GetDefaultFont(std::string_view name, CPdfObjectPtr& font) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    if (!m_dictionary)
        return TPdfError::Unexpected;
    CPdfResolver resolver(m_owner);
    const CPdfDictionary* resources = nullptr;
    const CPdfDictionary* fonts = nullptr;
    const CPdfObject* value = nullptr;
    PDF_TRY(m_dictionary->GetValueEx("DR", resources, resolver));
    PDF_TRY(resources->GetValueEx("Font", fonts, resolver));
    // Read without the resolver, unlike the two lookups above: a font stored as a reference is
    // returned as that reference and not as the font's dictionary.
    PDF_TRY(fonts->GetValueEx(name, value));
    return value->Clone(font);
}

TPdfError CPdfForm::SetDefaultFont(std::string_view name, const CPdfObject* font)
{
    const CPdfAutoSyncLock lock(SyncLock());
    if (!m_dictionary && !(m_dictionary = CPdfDictionary::Create()))
        return TPdfError::NoMemory;
    CPdfResolver resolver(m_owner);
    // DR and its Font become direct dictionaries of their own, so that the change is stored with the form.
    const auto directDictionary = [&](CPdfDictionary& holder, std::string_view key, CPdfDictionaryPtr& result) {
        const CPdfDictionary* stored = nullptr;
        const TPdfError found = holder.GetValueEx(key, stored, resolver);
        // Where the entry is missing or unusable, an empty dictionary takes its place; only a
        // fatal failure ends the change.
        PDF_TRY(OnlyFatal(found));
        if (Succeeded(found))
            PDF_TRY(stored->Clone(result));
        else if (!(result = CPdfDictionary::Create()))
            return TPdfError::NoMemory;
        return holder.SetValueEx(key, result.Ptr());
    };
    CPdfDictionaryPtr resources;
    CPdfDictionaryPtr fonts;
    // DR has to come first, because `Font` is then looked up in, and set on, the new dictionary
    // and not the stored one.
    PDF_TRY(directDictionary(*m_dictionary, "DR", resources));
    PDF_TRY(directDictionary(*resources, "Font", fonts));
    SetModified(true);
    // A null font removes the name, and removing one that is not there succeeds.
    return font ? fonts->SetCopy(name, font) : AllowMissing(fonts->Remove(name));
}

// Locking and resetting

TPdfError CPdfForm::SelectFields(std::span<const std::u16string_view> names, bool exclude, TFields& fields)
{
    TFields terminal;
    PDF_TRY(GetTerminalFields(terminal));
    CPdfStringBuffer fullName;
    for (const auto& field : terminal) {
        PDF_TRY(field->GetFullName(fullName));
        const bool listed = std::ranges::find(names, fullName.View()) != names.end();
        // Keeps listed fields without `exclude` and unlisted ones with it. An empty list of names
        // therefore selects nothing, or with `exclude` every terminal field. Results are appended
        // to what `fields` already holds.
        if (listed != exclude)
            PDF_TRY(fields.Add(field));
    }
    return TPdfError::None;
}

TPdfError CPdfForm::LockFields(std::span<const std::u16string_view> names, bool include)
{
    TFields fields;
    // `include` is the opposite of `exclude`: false locks every terminal field but the named ones.
    PDF_TRY(SelectFields(names, !include, fields));
    for (const auto& field : fields)
        PDF_TRY(field->SetFlags(CPdfFormField::kReadOnly, CPdfFormField::kReadOnly));
    return TPdfError::None;
}

TPdfError CPdfForm::ResetFields(const CPdfActionResetForm& action)
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    {
        // Held just long enough to retain the document. The values change later, when the posted
        // event runs.
        const CPdfAutoSyncLock lock(SyncLock());
        PDF_TRY(GetDocumentUnderLock(document));
    }
    TFields fields;
    // No list at all means all terminal fields. An empty list is different, as it goes through
    // `SelectFields` and its exclude flag.
    if (!action.Fields()) {
        PDF_TRY(GetTerminalFields(fields));
    } else {
        // A target given as an object names the field that the object is, as it is named now.
        CPdfVector<CPdfStringBuffer> names;
        for (const TPdfActionTarget& target : *action.Fields()) {
            CPdfStringBuffer name;
            CPdfAutoReleasePtr<CPdfFormField> field;
            // A name takes precedence over an identifier, which is looked up only when the target
            // has no name.
            if (!target.name.IsNull())
                PDF_TRY(name.Set(target.name));
            else if (!target.id.IsNull() && Succeeded(GetFieldById(target.id, field)))
                PDF_TRY(field->GetFullName(name));
            PDF_TRY(names.Add(std::move(name)));
        }
        // The views point into `names`, so they are made after that list has stopped growing, and
        // it must live until `SelectFields` returns.
        CPdfVector<std::u16string_view> views;
        for (const auto& name : names)
            PDF_TRY(views.Add(name.View()));
        PDF_TRY(SelectFields(views, (action.Flags() & CPdfFieldSelection::kExclude) != 0, fields));
    }
    // The event takes over the list and with it the references to the fields.
    const CPdfAutoReleasePtr<CPdfEvent> event = PdfMake<CPdfResetFieldsEvent>(*document, std::move(fields));
    if (!event)
        return TPdfError::NoMemory;
    return document->Post(*event);
}

// The targets of a hide action live in the navigation folder, which knows no form; the form resolves them.
TPdfError CPdfActionHide::CollectTargets(const CPdfActionHide& action, CPdfDocument& document,
                                         CPdfSet<CPdfObjectIdentifier>& identifiers)
{
    CPdfForm* form = document.Form();
    if (!form)
        return TPdfError::InvalidArgument;
    for (const TPdfActionTarget& target : action.Targets()) {
        // A target without a name is taken by its identifier, directly as a widget and without
        // asking the form. One with neither ends the call.
        if (target.name.IsNull()) {
            if (target.id.IsNull())
                return TPdfError::InvalidArgument;
            PDF_TRY(identifiers.Insert(target.id));
            continue;
        }
        CPdfAutoReleasePtr<CPdfFormField> field;
        int64_t index = -1;
        const TPdfError found = form->GetFieldWithIndex(target.name.View(), field, index);
        PDF_TRY(OnlyFatal(found));
        // A name that leads to no field is skipped, so the remaining targets still take effect.
        if (Failed(found) || !field)
            continue;
        CPdfFormField::TWidgetIds widgets;
        PDF_TRY(field->GetWidgets(widgets));
        // The index counts from zero: for widgets 11, 12 and 13, "box.2" adds only 13 and "box"
        // adds all three. An index past the end adds none. The sign is tested first, since -1 cast
        // to `size_t` would be a huge number.
        for (size_t i = 0; i < widgets.Size(); ++i)
            if (index < 0 || size_t(index) == i)
                PDF_TRY(identifiers.Insert(widgets[i]));
    }
    return TPdfError::None;
}

// XFA

TPdfError CPdfForm::GetXfaArray(CPdfDocument& document, const CPdfArray*& array)
{
    // The array is cloned on first use and then kept, so later calls do not read the dictionary
    // again. The caller must hold the lock.
    if (!m_xfa) {
        const CPdfObject* value = m_dictionary ? m_dictionary->Find("XFA") : nullptr;
        if (!value)
            return TPdfError::NotFound;
        CPdfResolver resolver(document);
        PDF_TRY(resolver.Resolve(value));
        // An XFA entry that is a single stream has no packets to look up by name, so it is
        // reported as NotFound.
        if (!value || !value->Array())
            return TPdfError::NotFound;
        PDF_TRY(value->Array()->Clone(m_xfa));
    }
    array = m_xfa;
    // Names and streams alternate, so an odd count means a broken pair and is refused.
    return array->Size() % 2 == 0 ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfForm::FindXfaPacket(std::string_view name, CPdfObjectIdentifier& streamId)
{
    const CPdfAutoSyncLock lock(SyncLock());
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocumentUnderLock(document));
    const CPdfArray* array = nullptr;
    PDF_TRY(GetXfaArray(*document, array));
    CPdfStringBuffer wanted;
    PDF_TRY(wanted.SetUtf8String(name));
    CPdfStringBuffer packet;
    // Goes from name to name. Writing `index + 1 < Size()` avoids the wrap that `Size() - 1` would
    // have on an empty array.
    for (size_t index = 0; index + 1 < array->Size(); index += 2) {
        PDF_TRY(array->GetValueEx(index, packet));
        if (packet == wanted.View())
            return ReadReference(*array, index + 1, streamId);
    }
    return TPdfError::NotFound;
}

TPdfError CPdfForm::InsertXfaPacket(std::string_view name, CPdfObjectIdentifier streamId)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Works on the array that `GetXfaArray` keeps. Until a `FindXfaPacket` has loaded it, the call
    // returns success with nothing inserted, so that lookup has to come first.
    if (!m_xfa)
        return TPdfError::None;
    CPdfStringBuffer text;
    PDF_TRY(text.SetUtf8String(name));
    // The new pair goes before the last one, which stays last: with six elements the position is 4
    // and the old last pair moves to 6 and 7. An empty array gives position 0.
    const size_t position = m_xfa->Size() < 2 ? m_xfa->Size() : m_xfa->Size() - 2;
    PDF_TRY(m_xfa->InsertValueEx(position, text.View()));
    PDF_TRY(m_xfa->InsertValueEx(position + 1, streamId));
    CPdfArrayPtr copy;
    // The dictionary gets a copy of its own, so that it and the kept array stay separate objects.
    // The entry is a direct array from now on, even if it was a reference.
    PDF_TRY(m_xfa->Clone(copy));
    PDF_TRY(m_dictionary->SetValueEx("XFA", copy.Ptr()));
    SetModified(true);
    return TPdfError::None;
}

bool CPdfForm::HasXfa() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Tests for the entry alone; it is not resolved, so a damaged XFA entry counts as present.
    return m_dictionary && m_dictionary->Find("XFA");
}

TPdfError CPdfForm::RemoveXfa()
{
    const CPdfAutoSyncLock lock(SyncLock());
    if (!m_dictionary || !m_dictionary->Find("XFA"))
        return TPdfError::None;
    PDF_TRY(m_dictionary->Remove("XFA"));
    // The kept array must go with the entry, or `FindXfaPacket` would still find packets of the
    // removed XFA.
    m_xfa = nullptr;
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfForm::CollectXfaIds(CPdfSet<CPdfObjectIdentifier>& ids) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    const CPdfObject* value = m_dictionary ? m_dictionary->Find("XFA") : nullptr;
    if (!value)
        return TPdfError::None;
    // When the entry is a reference, its own object belongs to the XFA too, whether it turns out
    // to be an array or a single stream.
    if (CPdfObjectIdentifier id; value->IsReference() && Succeeded(value->GetValueEx(id)))
        PDF_TRY(ids.Insert(id));
    CPdfResolver resolver(m_owner);
    const TPdfError resolved = resolver.Resolve(value);
    // With the entry's own identifier in hand, an ordinary failure to resolve it is tolerated. The
    // test takes a non-empty set to mean that, so callers should pass an empty one.
    if (Failed(resolved))
        return IsFatal(resolved) || ids.IsEmpty() ? resolved : TPdfError::None;
    const CPdfArray* array = value ? value->Array() : nullptr;
    // A referenced object that is no array, such as a single stream, is complete with the
    // identifier already added. A direct object of another kind has nothing to collect and is an
    // error.
    if (!array)
        return ids.IsEmpty() ? TPdfError::InvalidArgument : TPdfError::None;
    if (array->Size() % 2 != 0)
        return TPdfError::Unexpected;
    // Starts at 1 because the streams stand at the odd positions: an array of name, 7, name, 8
    // adds 7 and 8.
    for (size_t index = 1; index < array->Size(); index += 2) {
        CPdfObjectIdentifier id;
        PDF_TRY(ReadReference(*array, index, id));
        PDF_TRY(ids.Insert(id));
    }
    return TPdfError::None;
}
