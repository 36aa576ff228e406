// Check boxes, radio buttons and push buttons.

#include "forms/button_field.h"

#include "document/document.h"

// Keeps a button field's value as an optional state name, with a separate default, and carries
// both between the field's dictionary and its callers. Load reads only the default; GetValue and
// SetValue call EnsureValueLoaded before they touch the value. LoadValue stores through SetValue
// too, where the notify argument decides whether a change is reported.
CPdfButtonField::CPdfButtonField(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher,
                                 CPdfFormField* parent, CPdfObjectIdentifier id, IPdfSyncLock* lock)
    : CPdfFormField(document, dispatcher, parent, TType::Button, id, lock)
{}

TPdfError CPdfButtonField::Load(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(CPdfFormField::Load(document, dictionary, scope));
    // Cleared before DV is read, so that a dictionary without a readable name there leaves no
    // earlier default behind.
    m_defaultValue.Clear();
    CPdfResolver resolver(document);
    CPdfName name;
    if (Succeeded(dictionary.GetValueEx("DV", name, resolver)))
        PDF_TRY(m_defaultValue.Set(name));
    return TPdfError::None;
}

TPdfError CPdfButtonField::LoadValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify)
{
    // A `V` stored as a reference names its state through it.
    CPdfResolver resolver(document);
    PDF_TRY(OnlyFatal(resolver.Resolve(value)));
    if (!value || !value->IsSimple())
        return SetValue(std::nullopt, notify);
    CPdfName name;
    // A simple object that cannot be read as a name keeps the current value, whereas a missing
    // value removes it.
    return Succeeded(value->GetValueEx(name)) ? SetValue(name, notify) : TPdfError::None;
}

TPdfError CPdfButtonField::CreateValueObject(CPdfObjectPtr& object) const
{
    object = nullptr;
    if (!m_value)
        return TPdfError::None;
    object = CPdfSimpleObject::Create(CPdfName(m_value->View()));
    return object ? TPdfError::None : TPdfError::NoMemory;
}

TPdfError CPdfButtonField::Write(CPdfDocument& document, CPdfDictionary& dictionary)
{
    PDF_TRY(CPdfFormField::Write(document, dictionary));
    // An unmodified field keeps its DV as stored, even one that Load could not read as a name.
    if (!IsModified())
        return TPdfError::None;
    if (!m_defaultValue.IsEmpty())
        return dictionary.SetValueEx("DV", CPdfName(m_defaultValue.View()));
    return OnlyFatal(dictionary.Remove("DV"));
}

TPdfError CPdfButtonField::GetValue(CPdfAsciiStringBuffer& value)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureValueLoaded());
    if (m_value)
        return value.Set(m_value->View());
    return value.Set(IsPushButton() ? "" : "Off");
}

TPdfError CPdfButtonField::SetValue(std::optional<std::string_view> value, TPdfNotify notify)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureValueLoaded());  // Else the stored value, read at the next use, would replace this one.
    // No value and the name "Off" differ here: GetValue gives "Off" for an unset check box, yet
    // setting "Off" on it is a change.
    if (m_value.has_value() == value.has_value() && (!value || m_value->View() == *value))
        return TPdfError::None;
    if (notify == TPdfNotify::Yes)
        PDF_TRY(RefuseValueBesideXfa());
    // Copied before the old value goes, so that a failed copy leaves the field as it was.
    if (value) {
        CPdfAsciiStringBuffer copy;
        PDF_TRY(copy.Set(*value));
        m_value = std::move(copy);
    } else {
        m_value.reset();
    }
    return notify == TPdfNotify::Yes ? SetValueModified() : TPdfError::None;
}

TPdfError CPdfButtonField::GetDefaultValue(CPdfAsciiStringBuffer& value) const
{
    const CPdfAutoSyncLock lock(Lock());
    return value.Set(m_defaultValue.View());
}

TPdfError CPdfButtonField::SetDefaultValue(std::string_view value)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(RefuseEditBesideXfa());
    PDF_TRY(m_defaultValue.Set(value));
    return SetModified();
}
