#pragma once

// A text field: its value, rich value `RV`, default value `DV` and maximum length `MaxLen`. The value is committed
// when the widget loses the focus.

#include "forms/form_field.h"

class CPdfTextFormField final : public CPdfFormField {
public:
    CPdfTextFormField(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher, CPdfFormField* parent,
                      CPdfObjectIdentifier id, IPdfSyncLock* lock);

    TPdfError GetValue(CPdfStringBuffer& value);

    /// Cut to the maximum length, in UTF-16 units; reported only when the cut text differs. A value that the symbol of
    /// a barcode widget cannot hold is refused (InvalidArgument, noted), and the field keeps the one it has. A field
    /// with rich text takes the text as its rich value too, a paragraph a line in the field's default style, so that
    /// the two agree, and refuses text that XML cannot hold (InvalidArgument); a caller with styles sets the rich
    /// value after.
    TPdfError SetValue(std::u16string_view value);

    /// The value when it is loaded; Unexpected otherwise. It loads nothing.
    TPdfError GetValueIfLoaded(CPdfStringBuffer& value) const;

    /// 0 or less is no limit. A new limit does not cut the value.
    int32_t GetMaxLen() const;
    TPdfError SetMaxLen(int32_t maxLen);

    TPdfError GetDefaultValue(CPdfStringBuffer& value) const;
    TPdfError SetDefaultValue(std::u16string_view value);

    /// The rich value becomes a string of these bytes.
    TPdfError SetRichValue(std::string_view bytes);

    TPdfError GetRichValueObject(CPdfObjectPtr& object) override;
    bool CommitsOnChange() const override { return false; }

private:
    TPdfError SetPlainRichValue(std::u16string_view value);
    TPdfError RefuseValueBeyondBarcodes(std::u16string_view value);
    TPdfError Load(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope) override;
    TPdfError LoadValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify) override;
    TPdfError LoadRichValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify) override;
    TPdfError CreateValueObject(CPdfObjectPtr& object) const override;
    TPdfError CreateRichValueObject(CPdfObjectPtr& object) const override;
    void ClearValue() override;
    TPdfError Write(CPdfDocument& document, CPdfDictionary& dictionary) override;

    // Under the lock.
    CPdfStringBuffer m_value;
    CPdfStringBuffer m_defaultValue;
    CPdfObjectPtr m_richValue;
    int32_t m_maxLen = 0;
    CPdfAutoReleasePtr<const CPdfObject>
        m_storedValue;  ///< A `V` that is no text, such as a stream: written back until the value is set.
    bool m_keepsStoredDefault = false;  ///< `DV` is no text, and stays as stored until it is set.
};
