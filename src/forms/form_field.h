#pragma once

// One node of the form's field tree: a field dictionary with its names, flags, appearance defaults and value, its
// child fields and the identifiers of its widget annotations.
//
// The form owns the root fields, and each field its children. Every field of one form shares the form's lock, the
// document's re-entrant object lock, which the widgets hold as well: a field may call its widgets, and a widget its
// field, with the lock held. Any thread may call a field.
//
// The value is read at first use (EnsureValueLoaded): `V` and `RV` come from the nearest dictionary up the `Parent`
// chain that has them, `FT` and `Ff` from the parent field when the field is loaded, `DA` and `Q` from the parent or
// the form at use; the other entries from the field's own dictionary only. Entries that the field does not model are
// kept, since the field writes into its stored dictionary.
//
// A field reports each change to its form (IPdfFormModificationsDispatcher), which writes the changed fields at the
// next push. A field that its form or parent has let go of is detached: GetDocument answers AccessDenied and it
// reports nothing.

#include "core/containers/map.h"
#include "core/environment/lock.h"
#include "core/objects/object.h"

#include <array>
#include <atomic>
#include <functional>
#include <optional>

class CPdfAction;
class CPdfDocument;
class CPdfForm;
class CPdfFormField;
class CPdfRichTextStyle;
class CPdfSignature;
class CPdfWidgetAnnotation;

/// The kind of a field, fixed when it is made: by its `FT`, inherited from the parent field.
enum class TPdfFieldType : int32_t { Unknown, Button, Text, Choice, Signature };

/// Whether a change of value comes from an edit or a reset, and is to be reported, or from the first load.
enum class TPdfNotify { No, Yes };

/// What the fields tell their form, and ask of it. Implemented by CPdfForm.
class IPdfFormModificationsDispatcher {
public:
    /// The field's modified or value-modified flag was set, or, with both clear, its value was read again.
    virtual TPdfError OnFieldModified(CPdfFormField& field) = 0;

    /// The widget annotation of that identifier, kept by the form until the next push; null, with success, for an
    /// object that is no widget or fails to load. NoMemory and Canceled are passed on.
    virtual TPdfError LoadWidget(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfWidgetAnnotation>& widget) = 0;

    /// Fields were added, dropped or renamed, or a field's widgets changed: the form's lookups must be built again.
    virtual void OnFieldTreeChanged() = 0;

    /// A signature field loaded its signature, or lets go of it: the document's signature cache follows. NoMemory.
    virtual TPdfError AddSignature(CPdfSignature& signature) = 0;
    virtual void RemoveSignature(const CPdfSignature& signature) = 0;

protected:
    ~IPdfFormModificationsDispatcher() = default;
};

/// The identifiers that belong to fields of the form while a tree is loaded. A `Kids` entry that names one of them
/// again (a cycle, or a child listed twice) is skipped, so that no tree grows beyond its objects.
struct TPdfFieldLoadScope {
    CPdfSet<CPdfObjectIdentifier> claimed;
};

/// Visits the loaded widgets of a field, one at a time; see CPdfFormField::VisitWidgets.
class CPdfWidgetModifier {
public:
    explicit CPdfWidgetModifier(CPdfFormField& field) : m_field(field) {}
    virtual ~CPdfWidgetModifier() = default;

    virtual TPdfError Modify(CPdfWidgetAnnotation& widget) = 0;

    CPdfFormField& Field() const { return m_field; }

private:
    CPdfFormField& m_field;
};

class CPdfFormField : public CPdfRefObjectBase {
public:
    using TType = TPdfFieldType;
    using TFields = CPdfVector<CPdfAutoReleasePtr<CPdfFormField>>;
    using TWidgetIds = CPdfVector<CPdfObjectIdentifier>;

    /// The bits of `Ff`.
    static constexpr int32_t kReadOnly = 0x1;
    static constexpr int32_t kRequired = 0x2;
    static constexpr int32_t kNoExport = 0x4;
    static constexpr int32_t kMultiline = 0x1000;
    static constexpr int32_t kPassword = 0x2000;
    static constexpr int32_t kNoToggleToOff = 0x4000;
    static constexpr int32_t kRadio = 0x8000;
    static constexpr int32_t kPushbutton = 0x10000;
    static constexpr int32_t kCombo = 0x20000;
    static constexpr int32_t kEdit = 0x40000;
    static constexpr int32_t kSort = 0x80000;
    static constexpr int32_t kFileSelect = 0x100000;
    static constexpr int32_t kMultiSelect = 0x200000;
    static constexpr int32_t kDoNotSpellCheck = 0x400000;
    static constexpr int32_t kDoNotScroll = 0x800000;
    static constexpr int32_t kComb = 0x1000000;
    static constexpr int32_t kRichText = 0x2000000;
    static constexpr int32_t kCommitOnSelChange = 0x4000000;

    /// The field actions of `AA`, by their keys K, V, C and F.
    enum class TTrigger : int32_t { Keystroke, Validate, Calculate, Format };
    static constexpr size_t kTriggerCount = 4;

    /// Kids below this depth are left out.
    static constexpr size_t kMaxDepth = 256;

    /// The field for a loaded field dictionary, of the class that its `FT` (or else the parent's type) names, loaded
    /// with its kids. The identifier joins the scope.
    static TPdfError Create(CPdfDocument& document, IPdfFormModificationsDispatcher* dispatcher, CPdfFormField* parent,
                            CPdfObjectIdentifier id, const CPdfDictionary& dictionary, IPdfSyncLock* lock,
                            TPdfFieldLoadScope& scope, CPdfAutoReleasePtr<CPdfFormField>& result);

    /// An empty field of the class for the type.
    static TPdfError CreateOfType(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher,
                                  CPdfFormField* parent, TType type, CPdfObjectIdentifier id, IPdfSyncLock* lock,
                                  CPdfAutoReleasePtr<CPdfFormField>& result);

    /// A new root field of the form, with a unique name that begins with `name` (or the environment's prefix for the
    /// type), marked modified and reported. Its object is `id`, the number of a new widget that the field is merged
    /// with, or a new number when that is null.
    static TPdfError CreateNew(CPdfDocument& document, CPdfForm& form, TType type, std::u16string_view name,
                               CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfFormField>& result);

    ~CPdfFormField() override;

    // Tree and document

    TType Type() const { return m_type; }
    CPdfObjectIdentifier Id() const;
    bool IsTerminal() const;

    /// Null for a root field.
    CPdfAutoReleasePtr<CPdfFormField> GetParent() const;

    /// AccessDenied once the field is detached from its form.
    TPdfError GetDocument(CPdfAutoReleasePtr<CPdfDocument>& document) const;
    /// Refuse, with the reason, a change that a save of the document would drop: a form drawn from its XFA saves the
    /// XFA alone, so it keeps a new value only where its data takes it, and nothing else of a field. Each setter asks
    /// before it changes anything; a field detached from its document refuses nothing.
    TPdfError RefuseEditBesideXfa();
    TPdfError RefuseValueBesideXfa();
    /// InvalidArgument, with the reason, for a text value that holds half of a surrogate pair where the form carries
    /// XFA: its data is XML, which has no such character, and none is made up in its place.
    TPdfError RefuseTextBesideXfa(std::u16string_view text);
    /// Hands a value set from outside the field's widgets to the document's XFA form, as a widget's commit does, so
    /// that it reaches the form's data. Nothing without an XFA form.
    TPdfError PostValueToXfa();

    /// Copies of the child fields, in `Kids` order.
    TPdfError GetKids(TFields& kids) const;

    /// Appends the terminal fields at or below this one, depth first.
    TPdfError CollectTerminalFields(TFields& fields);

    /// Calls `visit` for this field and every field below it, parent before kids; the first failure ends the walk.
    TPdfError VisitTree(const std::function<TPdfError(CPdfFormField&)>& visit);

    /// A new empty child of the type named `name`, with a new object number, after the other kids; both fields are
    /// marked modified. AccessDenied once the field is detached from its form.
    TPdfError AddKid(TType type, std::u16string_view name, CPdfAutoReleasePtr<CPdfFormField>& kid);

    /// Detaches the child, which the field then lets go of. InvalidArgument when it is no child of this field.
    TPdfError RemoveKid(CPdfFormField& kid);

    /// Drops the links to the document, the parent and the form.
    void Detach();

    // Names

    /// `T`; empty when the field has none.
    TPdfError GetPartialName(CPdfStringBuffer& name) const;

    /// The partial names of the field and its ancestors, joined by "."; a field without `T` adds nothing.
    TPdfError GetFullName(CPdfStringBuffer& name) const;

    /// `TU`; empty when the field has none.
    TPdfError GetAlternateName(CPdfStringBuffer& name) const;
    TPdfError SetPartialName(std::u16string_view name);
    TPdfError SetAlternateName(std::u16string_view name);

    // Value

    /// Reads `V` and `RV` once. Every value accessor of the subclasses calls it first.
    TPdfError EnsureValueLoaded();

    /// Sets the value back to the inherited `DV`, or clears it without one. Nothing for a push button or a field with
    /// kids.
    TPdfError ResetValue();
    /// The refusal of the first field whose reset a save would drop; so a reset of many changes all or none.
    static TPdfError RefuseResetBesideXfa(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields);

    /// ResetValue on this field and every field below it, or on none when a save would drop one of them.
    TPdfError ResetValueRecursive();

    /// Forgets the loaded value, which is read again at next use, and reports the field.
    TPdfError Reload();

    /// Reads the field again from its stored dictionary, and forgets the value. Unexpected when that is none.
    TPdfError ReloadDictionary(TPdfFieldLoadScope& scope);

    /// A copy of the rich value `RV`, which is read with the value when that has not been yet; null when there is none.
    virtual TPdfError GetRichValueObject(CPdfObjectPtr& object);

    /// The stored dictionary, as a copy to change; null, with success, when the field has never been written.
    /// Unexpected when the object is no dictionary.
    TPdfError GetDictionary(CPdfDictionaryPtr& dictionary) const;

    // Widgets

    /// Appends the identifiers of the field's widget annotations, in the order found.
    TPdfError GetWidgets(TWidgetIds& ids) const;
    size_t WidgetCount() const;
    bool HasWidget(CPdfObjectIdentifier id) const;

    /// Nothing when the widget is there already.
    TPdfError AddWidget(CPdfObjectIdentifier id);
    TPdfError RemoveWidget(CPdfObjectIdentifier id);

    // Flags

    /// `Ff` under the mask.
    int32_t GetFlags(int32_t mask) const;

    /// Whether all bits of the mask are set.
    bool GetFlag(int32_t mask) const { return GetFlags(mask) == mask; }

    /// The bits of the mask take those of `value`.
    TPdfError SetFlags(int32_t mask, int32_t value);

    // Actions

    /// Null, with success, when the trigger has no action.
    TPdfError GetTriggerAction(TTrigger trigger, CPdfAutoReleasePtr<CPdfAction>& action) const;

    /// Null removes the trigger's entry from `AA` when the field is written.
    TPdfError SetTriggerAction(TTrigger trigger, CPdfAction* action);

    // Appearance defaults

    /// The field's own `DA`, or the parent's, or the form's. Unexpected for a detached root field.
    TPdfError GetDefaultAppearance(CPdfVector<char>& appearance) const;

    /// `Q`: own, else the parent's, else the form's; 0 for a detached root field.
    int32_t TextAlignment() const;

    /// 0 left, 1 centred, 2 right; InvalidArgument for anything else.
    TPdfError SetTextAlignment(int32_t alignment);

    /// `DS`, which is not inherited; NotFound without one.
    TPdfError GetDefaultStyle(CPdfRichTextStyle& style) const;
    bool HasDefaultStyle() const;

    /// Sets `DS` and a `DA` made from it, with the field's default font in the form's resources. The widgets are
    /// drawn again at the next push. InvalidArgument, with nothing changed, for a style whose lengths no page can draw.
    TPdfError SetDefaultStyle(const CPdfRichTextStyle& style);

    /// Finds or adds a Type1 font of that base font in the form's `DR`, under the requested resource name or, when
    /// another font holds that, under the name followed by a number.
    TPdfError AddFontResource(std::string_view requestedName, std::string_view baseFont, CPdfAsciiStringBuffer& name);

    /// Puts the field's default font into the form's `DR` and answers its resource name.
    virtual TPdfError AddDefaultFont(CPdfAsciiStringBuffer& name);

    // Change tracking

    /// Mark the field's properties, or its value, as changed and report it. A value change has the widgets drawn
    /// again at the next push.
    TPdfError SetModified();
    TPdfError SetValueModified();
    bool IsModified() const;
    bool IsValueModified() const;
    /// Whether the value changed, other than by the XFA form, since the form last took it; asking takes it. Writing
    /// the field leaves it, since the form's value event may run after the state that holds the value was pushed.
    bool TakeValueForXfa() { return m_valueForXfa.exchange(false); }
    bool HoldsValueForXfa() const { return m_valueForXfa; }

    /// Whether a change of the value takes effect at once, or when the widget loses the focus.
    virtual bool CommitsOnChange() const { return true; }

    /// Writes this field and those below it that changed into the document. A widget of a changed value is drawn
    /// from the new value, except the focused one while it is not modified itself: that sets `focusRefresh`.
    TPdfError Serialize(CPdfObjectIdentifier focusedWidget, bool& focusRefresh);

    // Widget operations, for scripts and the XFA binding. An index picks one widget, kAllWidgets every one.

    static constexpr size_t kAllWidgets = SIZE_MAX;

    /// Calls the modifier for each loaded widget at the index; an index beyond the widgets visits none.
    TPdfError VisitWidgets(CPdfWidgetModifier& modifier, size_t index);

    /// InvalidArgument for an index beyond the widgets.
    TPdfError GetWidgetFlags(size_t index, int32_t& flags);
    TPdfError GetWidgetRect(size_t index, CPdfRect& rect);
    TPdfError GetBorderStyleName(size_t index, CPdfStringBuffer& name);
    TPdfError GetWidgetFillColor(size_t index, CPdfVector<double>& components);
    TPdfError GetWidgetStrokeColor(size_t index, CPdfVector<double>& components);
    TPdfError GetWidgetNormalCaption(size_t index, CPdfStringBuffer& caption);
    TPdfError IsWidgetChecked(size_t index, bool& checked);
    TPdfError GetWidgetPages(size_t index, CPdfVector<uint32_t>& pages);

    TPdfError SetFlags(size_t index, int32_t mask, int32_t bits);
    TPdfError SetRect(size_t index, const CPdfRect& rect);
    TPdfError SetBorderStyle(size_t index, std::u16string_view name);
    TPdfError SetFillColor(size_t index, std::span<const double> components);
    TPdfError SetStrokeColor(size_t index, std::span<const double> components);
    TPdfError SetNormalCaption(size_t index, std::u16string_view caption);
    TPdfError SetFormattedValue(std::u16string_view text, size_t index);

    /// Use Create, CreateOfType or CreateNew.
    CPdfFormField(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher, CPdfFormField* parent,
                  TType type, CPdfObjectIdentifier id, IPdfSyncLock* lock);

protected:
    IPdfSyncLock* Lock() const { return m_lock; }

    /// Reads the field's entries; each subclass reads the base ones first, then its own.
    virtual TPdfError Load(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope);

    /// Takes the value from a `V` or `DV` object as stored (a reference stays one), or from none.
    virtual TPdfError LoadValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify);

    virtual TPdfError LoadRichValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify);

    /// What to store under `V` and `RV`; null removes the entry.
    virtual TPdfError CreateValueObject(CPdfObjectPtr& object) const;
    virtual TPdfError CreateRichValueObject(CPdfObjectPtr& object) const;

    /// Forgets the loaded value.
    virtual void ClearValue() {}

    /// Writes the field's entries into its dictionary.
    virtual TPdfError Write(CPdfDocument& document, CPdfDictionary& dictionary);

    bool IsValueLoaded() const { return m_isValueLoaded; }

    /// A field of no type that this library knows, such as one that only groups its kids, keeps `V` and `RV` as it
    /// came: nothing here can read them, and its kids may inherit them.
    bool HasValueOfItsKind() const { return m_type != TType::Unknown; }

    /// The document, or null once the field is detached. Call it under the lock.
    CPdfDocument* DocumentUnderLock() const;

private:
    struct TTriggerEntry {
        bool changed = false;
        CPdfAutoReleasePtr<CPdfAction> action;
    };

    /// A terminal field other than a push button: one that a reset gives a value.
    bool ResetsValue() const;
    TPdfError LoadKids(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope);
    TPdfError LoadTriggers(CPdfDocument& document, const CPdfDictionary& triggers);
    TPdfError FindInherited(CPdfDocument& document, std::string_view key,
                            CPdfAutoReleasePtr<const CPdfObject>& value) const;
    TPdfError WriteKids(CPdfDictionary& dictionary) const;
    TPdfError WriteTriggers(CPdfDocument& document, CPdfDictionary& dictionary) const;
    TPdfError WriteDefaultAppearanceFromStyle(CPdfDictionary& dictionary);
    TPdfError RefreshWidgets(CPdfObjectIdentifier focusedWidget, bool& focusRefresh);
    TPdfError Report();
    size_t Depth() const;
    IPdfFormModificationsDispatcher* Dispatcher() const;

    const TType m_type;
    const CPdfAutoReleasePtr<IPdfSyncLock> m_lock;

    // Under the lock.
    CPdfDocument* m_document;  ///< Set on a root field only.
    CPdfObjectIdentifier m_id;
    bool m_isTerminal = true;
    CPdfFormField* m_parent;
    IPdfFormModificationsDispatcher* m_dispatcher;
    CPdfStringBuffer m_partialName;
    CPdfStringBuffer m_alternateName;
    int32_t m_flags = 0;
    bool m_isModified = false;
    bool m_isValueModified = false;
    std::atomic<bool> m_valueForXfa = false;
    bool m_isValueLoaded = false;
    bool m_kidsRemoved = false;  ///< A removal emptied what `Kids` lists, so the entry goes.
    TFields m_kids;
    TWidgetIds m_widgetIds;
    std::array<TTriggerEntry, kTriggerCount> m_triggers;
    std::optional<CPdfVector<char>> m_defaultAppearance;  ///< None when the field has no `DA` of its own.
    int32_t m_alignment = -1;                             ///< -1 when the field has no `Q` of its own.
    CPdfStringBuffer m_defaultStyle;
};
