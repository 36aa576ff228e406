#pragma once

// The document's interactive form: the catalog's `AcroForm` dictionary with its tree of fields, the signature flags,
// the default resources and appearance, and the XFA packets. Every document has exactly one, made and loaded with its
// structure as the part "__Form".
//
// Between two pushes the form collects the fields that changed and the widgets that fields loaded through it; a push
// writes them and leaves a record in the state: "ReloadAll" when the form's own data changed, else "ModifiedFields"
// (references), with "ReloadModifiedFields" (whether properties changed, not only values) and "SignaturesChanged".
// Undo and redo reload only what the record names.
//
// Any thread may call it. The form's lock is the document's object lock, which its fields and widgets share; every
// operation holds it, but LockFields and ResetFields take it only to collect the fields, and AddInvisibleField adds
// its widget to the page after letting it go, since the page takes its own lock first.

#include "core/objects/serializable.h"
#include "forms/form_field.h"

class CPdfActionResetForm;
class CPdfPage;
class CPdfPageModificationsDispatcher;
class CPdfWidgetAnnotation;

class CPdfForm final : public CPdfSerializable, public IPdfFormModificationsDispatcher {
public:
    using TFields = CPdfFormField::TFields;

    /// The bits of `SigFlags`.
    static constexpr int32_t kSignaturesExist = 1;
    static constexpr int32_t kAppendOnly = 2;

    /// The document keeps the form, which keeps a reference to the page records.
    static TPdfError Create(CPdfDocument& document, CPdfPageModificationsDispatcher& pageModifications,
                            IPdfSyncLock* lock, CPdfAutoReleasePtr<CPdfForm>& result);

    // The document's part

    bool IsModified() const override;
    std::string_view PrivateDataName() const override { return "__Form"; }
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;
    TPdfError NotifyStateChanged(CPdfDocumentBase& document, const CPdfDictionary* entry,
                                 TDirection direction) override;
    void Detach() override;

    /// Forgets the loaded form, detaching its fields.
    void Clear();

    /// Writes "Fields", and "SigFlags" when they are not 0.
    TPdfError WriteFields(CPdfDictionary& dictionary) const;

    // Fields

    /// The root fields that widgets which no field listed became, such as those of an imported page, go with the
    /// widgets' objects when another state is in force without them. Written on, such a field would turn whatever
    /// takes the number next into a field.
    TPdfError DropVanishedWidgetFields();

    /// A new root field, named `name` followed by the first free number (the environment's prefix for the type when
    /// the name is empty). A signature field sets the flag that signatures exist.
    TPdfError AddField(TPdfFieldType type, std::u16string_view name, CPdfAutoReleasePtr<CPdfFormField>& field)
    {
        return AddField(type, name, {}, field);
    }
    TPdfError AddField(TPdfFieldType type, CPdfAutoReleasePtr<CPdfFormField>& field)
    {
        return AddField(type, {}, {}, field);
    }

    /// AddField, with a hidden, printed widget of no size at the page's origin. The field and the widget are one
    /// dictionary, as validators of signatures expect, and the page lists it at once: the field is whole whether the
    /// caller then pushes, writes the page or signs.
    TPdfError AddInvisibleField(CPdfPage& page, TPdfFieldType type, CPdfAutoReleasePtr<CPdfFormField>& field);

    /// Takes the field out of its parent or the form; its widgets stay. InvalidArgument for a field that its parent
    /// does not hold; a root field that the form does not hold is ignored.
    TPdfError RemoveField(CPdfFormField& field);

    /// Takes the widgets, which have left their pages, off their fields. A field left without widgets and kids leaves
    /// the form, and so does each parent that this leaves empty. A widget of no field is ignored.
    TPdfError RemoveWidgets(std::span<const CPdfObjectIdentifier> widgets);

    /// The first field in tree order of that full name. NotFound when there is none.
    TPdfError GetField(std::u16string_view fullName, CPdfAutoReleasePtr<CPdfFormField>& field);

    /// As GetField, or, for "NAME.N" where NAME is a field, that field and widget index N; `index` is -1 otherwise.
    TPdfError GetFieldWithIndex(std::u16string_view name, CPdfAutoReleasePtr<CPdfFormField>& field, int64_t& index);

    TPdfError GetFieldById(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfFormField>& field);

    /// The field whose widgets hold the identifier. A widget that no field lists becomes a root field of its own
    /// (the form is not marked modified). NotFound when its object makes no field; its load error is passed on.
    TPdfError GetFieldForWidget(CPdfObjectIdentifier widgetId, CPdfAutoReleasePtr<CPdfFormField>& field);

    /// The terminal fields, depth first: all, or those of one type.
    TPdfError GetTerminalFields(TFields& fields);
    TPdfError GetFieldsByType(TPdfFieldType type, TFields& fields);

    /// Copies of the root fields, in `Fields` order.
    TPdfError GetRootFields(TFields& fields) const;
    bool IsEmpty() const;

    /// `prefix` (or the environment's prefix for the type) followed by the smallest number from 1 that no field's
    /// partial name has after it. Unexpected when there is no prefix.
    TPdfError GenerateFieldName(TPdfFieldType type, std::u16string_view prefix, CPdfStringBuffer& name) const;

    // Form-wide entries

    /// Sets or clears the bits of the mask, marking the form modified when that changes them.
    TPdfError SetSigFlag(int32_t mask, bool on);
    bool HasSigFlag(int32_t mask) const;

    /// While on, text and choice widgets are drawn from their fields rather than their stored appearances.
    bool NeedAppearances() const;
    int32_t GetQuadding() const;
    TPdfError GetDefaultAppearance(CPdfVector<char>& appearance) const;

    /// The fields whose calculations run, in order.
    TPdfError GetCalculationOrder(CPdfVector<CPdfObjectIdentifier>& ids) const;

    // Default resources

    /// A copy of `DR`. NotFound without one, InvalidArgument when it is no dictionary.
    TPdfError GetDefaultResources(CPdfDictionaryPtr& resources) const;

    /// A copy of the font under the name in `DR` `Font`. NotFound when either or the name is missing, InvalidArgument
    /// when `DR` or `Font` is no dictionary.
    TPdfError GetDefaultFont(std::string_view name, CPdfObjectPtr& font) const;

    /// Stores a copy of the font (or removes the name for null) in `DR` `Font`, which become direct dictionaries.
    TPdfError SetDefaultFont(std::string_view name, const CPdfObject* font);

    // Locking and resetting

    /// Makes read-only the terminal fields whose full names are in the list (`include`), or are not (otherwise).
    TPdfError LockFields(std::span<const std::u16string_view> names, bool include);
    TPdfError LockFields() { return LockFields({}, false); }

    /// Queues an event that resets the fields that the action selects and then tells the scripts.
    TPdfError ResetFields(const CPdfActionResetForm& action);

    // XFA

    /// The stream of the named packet of `XFA`. NotFound when there is none, Unexpected for an odd array.
    TPdfError FindXfaPacket(std::string_view name, CPdfObjectIdentifier& streamId);

    /// Puts the packet before the last pair of the array that FindXfaPacket kept; nothing without one.
    TPdfError InsertXfaPacket(std::string_view name, CPdfObjectIdentifier streamId);
    TPdfError RemoveXfa();

    /// Adds the identifiers of `XFA` and of its packets' streams.
    TPdfError CollectXfaIds(CPdfSet<CPdfObjectIdentifier>& ids) const;
    bool HasXfa() const;

    // What fields tell and ask their form

    TPdfError OnFieldModified(CPdfFormField& field) override;
    TPdfError LoadWidget(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfWidgetAnnotation>& widget) override;
    void OnFieldTreeChanged() override;
    TPdfError AddSignature(CPdfSignature& signature) override;
    void RemoveSignature(const CPdfSignature& signature) override;

private:
    /// AddField, the field merged with the new widget `id` unless that is null.
    TPdfError AddField(TPdfFieldType type, std::u16string_view name, CPdfObjectIdentifier id,
                       CPdfAutoReleasePtr<CPdfFormField>& field);
    CPdfForm(CPdfDocument& document, CPdfPageModificationsDispatcher& pageModifications, IPdfSyncLock* lock);
    ~CPdfForm() override;

    struct TIndex;

    TPdfError FullLoad(CPdfDocument& document);
    TPdfError LoadEntries(CPdfDocument& document);
    TPdfError PartialReload(const CPdfDictionary& entry);
    TPdfError WriteDictionary(CPdfDocument& document);
    TPdfError RecordModifiedFields(CPdfDocument& document, CPdfDictionary& entry);
    TPdfError WriteWidgets();
    TPdfError ClaimedIds(TPdfFieldLoadScope& scope);
    TPdfError GetIndex(const TIndex*& index);
    TPdfError SelectFields(std::span<const std::u16string_view> names, bool exclude, TFields& fields);
    TPdfError GetXfaArray(CPdfDocument& document, const CPdfArray*& array);
    TPdfError GetDocumentUnderLock(CPdfAutoReleasePtr<CPdfDocument>& document) const;

    CPdfDocument& m_owner;
    const CPdfAutoReleasePtr<CPdfPageModificationsDispatcher> m_pageModifications;

    // Under the lock.
    CPdfObjectIdentifier m_acroFormId;
    CPdfDictionaryPtr m_dictionary;
    int32_t m_sigFlags = 0;
    CPdfVector<char> m_defaultAppearance;
    CPdfVector<CPdfObjectIdentifier> m_calculationOrder;
    TFields m_fields;

    /// Root fields that widgets which no field listed became.
    CPdfSet<CPdfObjectIdentifier> m_widgetFields;
    bool m_needAppearances = false;
    int32_t m_quadding = 0;
    CPdfMap<CPdfObjectIdentifier, CPdfAutoReleasePtr<CPdfWidgetAnnotation>> m_widgets;
    bool m_focusRefresh = false;
    CPdfSet<CPdfObjectIdentifier> m_modifiedFields;
    bool m_reloadModifiedFields = false;
    CPdfArrayPtr m_xfa;
    std::unique_ptr<TIndex> m_index;  ///< Fields by identifier and by widget; null while it must be built again.
};
