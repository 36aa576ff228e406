// List boxes and combo boxes.

#include "forms/choice_field.h"

#include "document/document.h"

namespace {

// Keeps a choice field's value as a set of selected option indices and, for text that no option
// has, as an edit text. Load reads the options and the top index; the value is read later, by
// EnsureValueLoaded, which the public methods that use the value call first. Changes of selection
// go through Select, which drops the edit text. For storing, CreateValueObject turns the indices
// back into option values, and Write adds the options, "TI" and "I". The lock is taken again by
// methods called while it is held, so it must allow that.
TPdfError CreateTextArray(const CPdfVector<CPdfChoiceField::TOption>& options,
                          const CPdfChoiceField::TSelection& selection, CPdfObjectPtr& object)
{
    const CPdfArrayPtr array = CPdfArray::Create();
    if (!array)
        return TPdfError::NoMemory;
    for (const size_t index : selection) {
        if (index >= options.Size())
            return TPdfError::Unexpected;
        PDF_TRY(array->AddValueEx(options[index].Value()));
    }
    object = array;
    return TPdfError::None;
}

}  // namespace

CPdfChoiceField::CPdfChoiceField(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher,
                                 CPdfFormField* parent, CPdfObjectIdentifier id, IPdfSyncLock* lock)
    : CPdfFormField(document, dispatcher, parent, TType::Choice, id, lock)
{}

TPdfError CPdfChoiceField::Load(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(CPdfFormField::Load(document, dictionary, scope));
    PDF_TRY(LoadOptions(document, dictionary));
    m_optionsChanged = false;
    // Reset before the read, since "TI" may be absent and an earlier index must not survive a new
    // load.
    m_topIndex = 0;
    CPdfResolver resolver(document);
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("TI", m_topIndex, resolver)));
    return TPdfError::None;
}

TPdfError CPdfChoiceField::LoadOptions(CPdfDocument& document, const CPdfDictionary& dictionary)
{
    m_options.Clear();
    CPdfResolver resolver(document);
    const CPdfArray* options = nullptr;
    // A field without a readable option array loads with no options; it is not refused.
    if (Failed(dictionary.GetValueEx("Opt", options, resolver)))
        return TPdfError::None;
    for (size_t index = 0; index < options->Size(); ++index) {
        TOption option;
        // A plain string fills only the display text. For [(Red) [(g) (Green)]], the first option
        // has an empty export value and the second has "g"; WriteOptions relies on that difference
        // to write the same shape back.
        if (Succeeded(options->GetValueEx(index, option.displayText, resolver))) {
            PDF_TRY(m_options.Add(std::move(option)));
            continue;
        }
        // Otherwise a pair of export value and display text; anything else makes the field unreadable.
        const CPdfArray* pair = nullptr;
        if (Failed(options->GetValueEx(index, pair, resolver)) || pair->Size() != 2 ||
            Failed(pair->GetValueEx(0, option.exportValue, resolver)) ||
            Failed(pair->GetValueEx(1, option.displayText, resolver)))
            return TPdfError::Unexpected;
        PDF_TRY(m_options.Add(std::move(option)));
    }
    return TPdfError::None;
}

// Replaces the whole selection. It takes no lock and does not load the stored value: SetValue and
// SetSelectedIndices do both before they call it. The refusal comes before the first change, so a
// refused selection leaves the field untouched.
TPdfError CPdfChoiceField::Select(TSelection selection, TPdfNotify notify)
{
    if (notify == TPdfNotify::Yes)
        PDF_TRY(RefuseValueBesideXfa());
    m_editText.Clear();
    m_selection = std::move(selection);
    return notify == TPdfNotify::Yes ? SetValueModified() : TPdfError::None;
}

TPdfError CPdfChoiceField::LoadValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify)
{
    CPdfResolver resolver(document);
    PDF_TRY(OnlyFatal(resolver.Resolve(value)));
    CPdfStringBuffer text;
    size_t found = 0;
    // Entries that are not text, or that match no option, are passed over, and only a fatal error
    // ends the loop. With options a, b and c, the array [(c) (x)] selects index 2 alone.
    if (const CPdfArray* array = value ? value->Array() : nullptr) {
        TSelection selection;
        for (size_t index = 0; index < array->Size(); ++index) {
            const TPdfError result = array->GetValueEx(index, text, resolver);
            PDF_TRY(OnlyFatal(result));
            if (Succeeded(result) && FindOption(text, found))
                PDF_TRY(selection.Insert(found));
        }
        // The edit text must be empty too: with some left, Select still has work to do even if the
        // indices agree.
        if (std::ranges::equal(selection, m_selection) && m_editText.IsEmpty())
            return TPdfError::None;
        return Select(std::move(selection), notify);
    }
    if (value && Succeeded(value->GetValueEx(text))) {
        if (FindOption(text, found)) {
            if (m_selection.Size() == 1 && m_selection.Contains(found) && m_editText.IsEmpty())
                return TPdfError::None;
            TSelection selection;
            PDF_TRY(selection.Insert(found));
            return Select(std::move(selection), notify);
        }
        // A text that no option has. A reset or an edit to it also ends the selection, so that a `DV` of () clears
        // the field instead of keeping the user's choice.
        if (m_editText == text.View() && (notify == TPdfNotify::No || m_selection.IsEmpty()))
            return TPdfError::None;
        // Only a reported change ends the selection; loading sets the text and leaves the indices
        // alone. The refusal is asked for before anything is cleared.
        if (notify == TPdfNotify::Yes) {
            PDF_TRY(RefuseValueBesideXfa());
            m_selection.Clear();
        }
        m_editText = std::move(text);
        return notify == TPdfNotify::Yes ? SetValueModified() : TPdfError::None;
    }
    // Reached when the value is absent or is neither an array nor text. Loading then changes
    // nothing, and a reported change clears the field, unless it is already empty.
    if (notify == TPdfNotify::No || (m_selection.IsEmpty() && m_editText.IsEmpty()))
        return TPdfError::None;
    return Select({}, notify);
}

// Several selected options give an array of their values, and a single one gives just its text.
// With none selected the edit text is written, even if empty, so unlike a button field this one
// yields an object for an unset value. A selection takes precedence over the edit text.
TPdfError CPdfChoiceField::CreateValueObject(CPdfObjectPtr& object) const
{
    if (m_selection.Size() > 1)
        return CreateTextArray(m_options, m_selection, object);
    std::u16string_view text = m_editText.View();
    if (!m_selection.IsEmpty()) {
        const size_t index = *m_selection.begin();
        // SetOptions may have shortened the list since the selection was made: index 4 of three
        // options is an error here, not a read past the end.
        if (index >= m_options.Size())
            return TPdfError::Unexpected;
        text = m_options[index].Value();
    }
    object = CPdfSimpleObject::Create(text);
    return object ? TPdfError::None : TPdfError::NoMemory;
}

void CPdfChoiceField::ClearValue()
{
    m_selection.Clear();
    m_editText.Clear();
}

TPdfError CPdfChoiceField::WriteOptions(CPdfDictionary& dictionary) const
{
    const CPdfArrayPtr options = CPdfArray::Create();
    if (!options)
        return TPdfError::NoMemory;
    for (const TOption& option : m_options) {
        // The stored shape follows from the export value alone, so a pair read as [() (Red)] is
        // written as the plain string (Red).
        if (option.exportValue.IsEmpty()) {
            PDF_TRY(options->AddValueEx(option.displayText.View()));
            continue;
        }
        const CPdfArrayPtr pair = CPdfArray::Create();
        if (!pair)
            return TPdfError::NoMemory;
        PDF_TRY(pair->AddValueEx(option.exportValue.View()));
        PDF_TRY(pair->AddValueEx(option.displayText.View()));
        PDF_TRY(options->AddValueEx(pair.Ptr()));
    }
    return dictionary.SetValueEx("Opt", options.Ptr());
}

TPdfError CPdfChoiceField::Write(CPdfDocument& document, CPdfDictionary& dictionary)
{
    PDF_TRY(CPdfFormField::Write(document, dictionary));
    // Options that were only loaded stay in the dictionary as they are. The flag falls only after
    // a successful write, so a failed one is tried again at the next.
    if (m_optionsChanged) {
        PDF_TRY(WriteOptions(dictionary));
        m_optionsChanged = false;
    }
    // The first option is the top one by default: a list that still shows it gains no "TI" that it did not have.
    if (m_topIndex != 0 || dictionary.Find("TI"))
        PDF_TRY(dictionary.SetValueEx("TI", m_topIndex));
    // An unset field or one with free text has no indices, and an old "I" would contradict its
    // value.
    if (m_selection.IsEmpty())
        return OnlyFatal(dictionary.Remove("I"));
    const CPdfArrayPtr indices = CPdfArray::Create();
    if (!indices)
        return TPdfError::NoMemory;
    // Indices are stored as 32-bit integers; a larger one is held at INT32_MAX, since a plain cast
    // could turn it negative.
    for (const size_t index : m_selection)
        PDF_TRY(indices->AddValueEx(static_cast<int32_t>(std::min<size_t>(index, INT32_MAX))));
    return dictionary.SetValueEx("I", indices.Ptr());
}

bool CPdfChoiceField::CommitsOnChange() const
{
    return !GetFlag(kCombo);
}

// Compares with the option's value, as stored in the file, where FindOptionByDisplayText compares
// with what the user sees. The first match wins. When there is none, the index is left at the
// option count, so it may be used only after true.
bool CPdfChoiceField::FindOption(std::u16string_view value, size_t& index) const
{
    const CPdfAutoSyncLock lock(Lock());
    for (index = 0; index < m_options.Size(); ++index)
        if (m_options[index].Value() == value)
            return true;
    return false;
}

// Of two options with the same display text only the first is found, so SetValue cannot choose the
// second; SetSelectedIndices can.
bool CPdfChoiceField::FindOptionByDisplayText(std::u16string_view text, size_t& index) const
{
    const CPdfAutoSyncLock lock(Lock());
    for (index = 0; index < m_options.Size(); ++index)
        if (m_options[index].displayText == text)
            return true;
    return false;
}

TPdfError CPdfChoiceField::GetValueString(CPdfStringBuffer& value)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureValueLoaded());
    // Free text is shown only by a field whose kEdit flag is set, and there it goes before the
    // selection.
    if (GetFlag(kEdit) && !m_editText.IsEmpty())
        return value.Set(m_editText);
    // An index beyond the list reads as an empty value here, while CreateValueObject reports it as
    // an error. Of several selected options, only the first is returned.
    if (m_selection.IsEmpty() || *m_selection.begin() >= m_options.Size()) {
        value.Clear();
        return TPdfError::None;
    }
    return value.Set(m_options[*m_selection.begin()].displayText);
}

TPdfError CPdfChoiceField::SetValue(std::u16string_view text)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureValueLoaded());
    size_t index = 0;
    if (FindOptionByDisplayText(text, index)) {
        if (m_selection.Size() == 1 && m_selection.Contains(index))
            return TPdfError::None;
        TSelection selection;
        PDF_TRY(selection.Insert(index));
        return Select(std::move(selection), TPdfNotify::Yes);
    }
    if (!GetFlag(kCombo | kEdit))
        return TPdfError::InvalidArgument;
    // Select would clear the edit text, so this path makes the same refusal check itself, before
    // the selection goes.
    PDF_TRY(RefuseValueBesideXfa());
    m_selection.Clear();
    PDF_TRY(m_editText.Set(text));
    return SetValueModified();
}

TPdfError CPdfChoiceField::GetSelectedIndices(TSelection& indices)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureValueLoaded());
    return indices.CopyFrom(m_selection);
}

TPdfError CPdfChoiceField::SetSelectedIndices(const TSelection& indices)
{
    const CPdfAutoSyncLock lock(Lock());
    if (indices.Size() > 1 && !GetFlag(kMultiSelect))
        return TPdfError::InvalidArgument;
    PDF_TRY(EnsureValueLoaded());
    if (std::ranges::equal(indices, m_selection))
        return TPdfError::None;
    TSelection selection;
    // Select takes over the set it is given, so the caller's is copied; if the copy fails, the
    // current selection stands.
    PDF_TRY(selection.CopyFrom(indices));
    return Select(std::move(selection), TPdfNotify::Yes);
}

// A value that cannot be loaded counts as not selected, as there is no way to return the error.
bool CPdfChoiceField::IsSelected(size_t index)
{
    const CPdfAutoSyncLock lock(Lock());
    return Succeeded(EnsureValueLoaded()) && m_selection.Contains(index);
}

TPdfError CPdfChoiceField::GetEditText(CPdfStringBuffer& text)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureValueLoaded());
    return text.Set(m_editText);
}

size_t CPdfChoiceField::OptionCount() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_options.Size();
}

TPdfError CPdfChoiceField::GetOptionDisplayText(size_t index, CPdfStringBuffer& text) const
{
    const CPdfAutoSyncLock lock(Lock());
    return index < m_options.Size() ? text.Set(m_options[index].displayText) : TPdfError::InvalidArgument;
}

TPdfError CPdfChoiceField::GetOptionValue(size_t index, CPdfStringBuffer& value) const
{
    const CPdfAutoSyncLock lock(Lock());
    return index < m_options.Size() ? value.Set(m_options[index].Value()) : TPdfError::InvalidArgument;
}

// One lock spans both parts, so the texts and the indices describe the same list. A null selection
// asks for the texts alone.
TPdfError CPdfChoiceField::GetOptions(CPdfStringArray<char16_t>& texts, TSelection* selection)
{
    const CPdfAutoSyncLock lock(Lock());
    texts.Clear();
    for (const TOption& option : m_options)
        PDF_TRY(texts.Add(option.displayText.View()));
    return selection ? GetSelectedIndices(*selection) : TPdfError::None;
}

TPdfError CPdfChoiceField::SetOptions(std::span<const std::u16string_view> displayTexts,
                                      std::span<const std::u16string_view> exportValues)
{
    if (displayTexts.size() != exportValues.size())
        return TPdfError::InvalidArgument;
    // Built aside and before the lock is taken: a failed copy or a refusal leaves the old list
    // whole, and other threads do not wait for the copying.
    CPdfVector<TOption> options;
    for (size_t index = 0; index < displayTexts.size(); ++index) {
        TOption option;
        PDF_TRY(option.displayText.Set(displayTexts[index]));
        PDF_TRY(option.exportValue.Set(exportValues[index]));
        PDF_TRY(options.Add(std::move(option)));
    }
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(RefuseEditBesideXfa());
    // The selection is held by position and is not touched: with index 1 selected, replacing A, B
    // by X, Y makes Y the selected option.
    m_options = std::move(options);
    m_optionsChanged = true;
    return SetModified();
}

int32_t CPdfChoiceField::GetTopIndex() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_topIndex;
}

// Reported as a change of the field but not of its value, since scrolling a list selects nothing.
// Setting the same index again reports nothing.
TPdfError CPdfChoiceField::SetTopIndex(int32_t index)
{
    const CPdfAutoSyncLock lock(Lock());
    if (m_topIndex == index)
        return TPdfError::None;
    m_topIndex = index;
    return SetModified();
}
