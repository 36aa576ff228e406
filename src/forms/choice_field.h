#pragma once

// List boxes and combo boxes: the options of `Opt`, the selected indices (`I`, and `V` as the options' values), the
// free text of an editable combo box, and the top index `TI`.

#include "forms/form_field.h"

class CPdfChoiceField final : public CPdfFormField {
public:
    struct TOption {
        CPdfStringBuffer exportValue;  ///< Empty when the option has none.
        CPdfStringBuffer displayText;

        /// The export value, or the display text without one.
        std::u16string_view Value() const { return exportValue.IsEmpty() ? displayText.View() : exportValue.View(); }
    };
    using TSelection = CPdfSet<size_t>;

    CPdfChoiceField(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher, CPdfFormField* parent,
                    CPdfObjectIdentifier id, IPdfSyncLock* lock);

    /// The first option whose value, or display text, equals the text.
    bool FindOption(std::u16string_view value, size_t& index) const;
    bool FindOptionByDisplayText(std::u16string_view text, size_t& index) const;

    /// The edit text of an editable field, when there is one; else the display text of the lowest selected option,
    /// or empty (also when that index has no option).
    TPdfError GetValueString(CPdfStringBuffer& value);

    /// Selects the option of that display text. Without one, an editable combo box takes the text as its edit text;
    /// any other field answers InvalidArgument.
    TPdfError SetValue(std::u16string_view text);

    TPdfError GetSelectedIndices(TSelection& indices);

    /// More than one index needs MultiSelect (InvalidArgument). Indices are not held against the options.
    TPdfError SetSelectedIndices(const TSelection& indices);
    bool IsSelected(size_t index);

    /// The edit text, which is empty unless no option matched the value.
    TPdfError GetEditText(CPdfStringBuffer& text);

    size_t OptionCount() const;

    /// InvalidArgument for an index beyond the options.
    TPdfError GetOptionDisplayText(size_t index, CPdfStringBuffer& text) const;
    TPdfError GetOptionValue(size_t index, CPdfStringBuffer& value) const;

    /// The display texts in order and, when asked for, the selection.
    TPdfError GetOptions(CPdfStringArray<char16_t>& texts, TSelection* selection = nullptr);

    /// Replaces the options, which `Opt` then holds; an empty export value makes an option of its display text alone.
    /// The selection stays. InvalidArgument when the lists differ in length.
    TPdfError SetOptions(std::span<const std::u16string_view> displayTexts,
                         std::span<const std::u16string_view> exportValues);

    int32_t GetTopIndex() const;
    TPdfError SetTopIndex(int32_t index);

    bool CommitsOnChange() const override;

private:
    TPdfError Load(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope) override;
    TPdfError LoadOptions(CPdfDocument& document, const CPdfDictionary& dictionary);
    TPdfError LoadValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify) override;
    TPdfError CreateValueObject(CPdfObjectPtr& object) const override;
    void ClearValue() override;
    TPdfError Write(CPdfDocument& document, CPdfDictionary& dictionary) override;
    TPdfError WriteOptions(CPdfDictionary& dictionary) const;
    TPdfError Select(TSelection selection, TPdfNotify notify);

    // Under the lock.
    CPdfVector<TOption> m_options;
    TSelection m_selection;
    CPdfStringBuffer m_editText;
    int32_t m_topIndex = 0;
    bool m_optionsChanged = false;  ///< Only options that were set are written back.
};
