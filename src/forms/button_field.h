#pragma once

// Check boxes, radio buttons and push buttons. The value is the name of the appearance state that is on, "Off" when
// none is; each widget has an on-state of its own.

#include "forms/form_field.h"

class CPdfButtonField final : public CPdfFormField {
public:
    CPdfButtonField(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher, CPdfFormField* parent,
                    CPdfObjectIdentifier id, IPdfSyncLock* lock);

    bool IsPushButton() const { return GetFlag(kPushbutton); }
    bool IsRadio() const { return !IsPushButton() && GetFlag(kRadio); }
    bool IsCheckBox() const { return !IsPushButton() && !GetFlag(kRadio); }

    /// The on-state that is on; without one, empty for a push button and "Off" for other buttons.
    TPdfError GetValue(CPdfAsciiStringBuffer& value);

    /// None removes the value. With TPdfNotify::Yes a change is reported, and the widgets follow at the next push.
    TPdfError SetValue(std::optional<std::string_view> value, TPdfNotify notify = TPdfNotify::Yes);

    TPdfError GetDefaultValue(CPdfAsciiStringBuffer& value) const;
    TPdfError SetDefaultValue(std::string_view value);

    /// What a click on the widget does: turns its on-state on, or the field off (unless it is a radio group that
    /// may not be off). Nothing for a push button or a read-only field.
    TPdfError Toggle(CPdfWidgetAnnotation& widget);

    /// The on-state of each widget, in widget order.
    TPdfError GetWidgetAppearanceStatesOn(CPdfStringArray<char>& states);

    TPdfError AddDefaultFont(CPdfAsciiStringBuffer& name) override;

private:
    TPdfError Load(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope) override;
    TPdfError LoadValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify) override;
    TPdfError CreateValueObject(CPdfObjectPtr& object) const override;
    void ClearValue() override { m_value.reset(); }
    TPdfError Write(CPdfDocument& document, CPdfDictionary& dictionary) override;

    // Under the lock.
    std::optional<CPdfAsciiStringBuffer> m_value;
    CPdfAsciiStringBuffer m_defaultValue;
};
