// The entries of a widget dictionary beyond those of every annotation: "MK", "A", "AA", "Parent" and the date. The
// field entries of a dictionary shared with the field are taken as the field last stored them, and every other key is
// kept as loaded.

#include "forms/form_field.h"
#include "forms/widget_annotation.h"

namespace {

/// The keys of "AA" by trigger.
constexpr std::string_view kTriggerKeys[CPdfWidgetAnnotation::kEventCount] = {"Bl", "Fo", "PO", "PC",
                                                                              "PV", "PI", "D",  "U"};

constexpr std::string_view kWidgetKeys[] = {"A", "MK"};

/// What a field writes into a dictionary that it shares with its widget.
constexpr std::string_view kFieldKeys[] = {"AA",  "DA",     "DS", "DV", "FT", "Ff", "I",  "Kids", "MaxLen",
                                           "Opt", "Parent", "Q",  "RV", "T",  "TI", "TM", "TU",   "V"};

bool EqualsNumbers(const CPdfArray& array, const CPdfColorComponents& components, CPdfResolver& resolver)
{
    CPdfVector<double> numbers;
    return Succeeded(array.GetAllNumbers(numbers, resolver)) && array.Size() == components.Size() &&
           std::ranges::equal(numbers, components);
}

}  // namespace

TPdfError CPdfWidgetAnnotation::LoadAdditionalActions(const CPdfDictionary& actions, CPdfResolver& resolver)
{
    for (size_t index = 0; index < kEventCount; ++index) {
        const CPdfDictionary* action = nullptr;
        const TPdfError error = actions.GetValueEx(kTriggerKeys[index], action, resolver);
        PDF_TRY(OnlyFatal(error));
        if (Succeeded(error))
            PDF_TRY(OnlyFatal(Document().LoadAction(*actions.Find(kTriggerKeys[index]), TPdfKeepCopy::No,
                                                    m_additionalActions[index])));
    }
    return TPdfError::None;
}

bool CPdfWidgetAnnotation::WritesKey(std::string_view key) const
{
    if (IsMergedWithField() && std::ranges::find(kFieldKeys, key) != std::end(kFieldKeys))
        return true;
    return std::ranges::find(kWidgetKeys, key) != std::end(kWidgetKeys) || CPdfAnnotation::WritesKey(key);
}

bool CPdfWidgetAnnotation::IsMergedWithField() const
{
    return m_field && !Id().IsNull() && m_field->Id() == Id();
}

TPdfError CPdfWidgetAnnotation::WriteFieldEntries(CPdfDictionary& dictionary) const
{
    // The field writes first at a push, so the entries as loaded would undo its changes.
    CPdfDictionaryPtr stored;
    PDF_TRY(m_field->GetDictionary(stored));
    const CPdfDictionary* source = stored ? stored.Ptr() : LoadedDictionary();
    if (!source)
        return TPdfError::None;
    for (const std::string_view key : kFieldKeys)
        if (const CPdfObject* value = source->Find(key))
            PDF_TRY(dictionary.SetCopy(key, value));
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfAnnotation::Write(dictionary));
    PDF_TRY(WriteAppearanceCharacteristics(dictionary));
    // Without an action "A" is left out, also when the file had one that SetAction removed.
    if (m_actionDictionary)
        PDF_TRY(dictionary.SetValueEx("A", m_actionDictionary.Ptr()));
    if (IsMergedWithField())
        return WriteFieldEntries(dictionary);
    if (m_field && !m_field->Id().IsNull())
        PDF_TRY(dictionary.SetValueEx("Parent", m_field->Id()));
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::WriteAppearanceCharacteristics(CPdfDictionary& dictionary) const
{
    const CPdfDictionary* loaded = LoadedDictionary();
    const CPdfObject* stored = loaded ? loaded->Find("MK") : nullptr;
    if (!m_field || m_field->Type() == TPdfFieldType::Signature)
        return stored ? dictionary.SetCopy("MK", stored) : TPdfError::None;

    // A referenced "MK" is written back direct, so that the changes are not lost on an object nobody writes.
    CPdfResolver resolver(Document());
    CPdfDictionaryPtr characteristics;
    const CPdfDictionary* storedDictionary = nullptr;
    const TPdfError error = loaded ? loaded->GetValueEx("MK", storedDictionary, resolver) : TPdfError::NotFound;
    PDF_TRY(OnlyFatal(error));
    if (Succeeded(error))
        PDF_TRY(storedDictionary->Clone(characteristics));
    else
        PDF_TRY(PdfCreate(characteristics));

    bool changed = false;
    PDF_TRY(WriteColorArray(*characteristics, "BG", m_backgroundColor, changed));
    PDF_TRY(WriteColorArray(*characteristics, "BC", m_borderColor, changed));
    CPdfStringBuffer caption;
    const TPdfError captionError = characteristics->GetValueEx("CA", caption, resolver);
    PDF_TRY(OnlyFatal(captionError));
    if (m_caption.IsEmpty() ? captionError != TPdfError::NotFound : caption.View() != m_caption.View()) {
        changed = true;
        if (m_caption.IsEmpty())
            PDF_TRY(characteristics->Remove("CA"));
        else
            PDF_TRY(characteristics->SetValueEx("CA", m_caption.View()));
    }
    // Characteristics that nothing changed go back as they were read, an empty dictionary or a reference too.
    if (!changed && stored)
        return dictionary.SetCopy("MK", stored);
    return characteristics->Size() == 0 ? TPdfError::None : dictionary.SetValueEx("MK", characteristics.Ptr());
}

TPdfError CPdfWidgetAnnotation::WriteColorArray(CPdfDictionary& dictionary, std::string_view key,
                                                const CPdfColorComponents& components, bool& changed) const
{
    CPdfResolver resolver(Document());
    const CPdfObject* present = nullptr;
    const TPdfError error = dictionary.GetValueEx(key, present, resolver);
    if (components.IsEmpty()) {
        changed |= error != TPdfError::NotFound;
        return AllowMissing(dictionary.Remove(key));
    }
    if (error != TPdfError::NotFound) {
        PDF_TRY(error);
        const CPdfArray* array = present->Array();
        if (!array)
            return TPdfError::InvalidArgument;
        if (EqualsNumbers(*array, components, resolver))
            return TPdfError::None;
    }
    changed = true;
    const CPdfArrayPtr array = CPdfArray::Create(std::span<const double>(components.begin(), components.end()));
    return array ? dictionary.SetValueEx(key, array.Ptr()) : TPdfError::NoMemory;
}

TPdfError CPdfWidgetAnnotation::SetModificationDate(CPdfDictionary& dictionary) const
{
    // A signed widget keeps its date, so that writing it again changes nothing that the signature covers.
    if (!m_field || m_field->Type() != TPdfFieldType::Signature)
        return CPdfAnnotation::SetModificationDate(dictionary);
    const std::u16string_view date = LoadedDate();
    return date.empty() ? TPdfError::None : dictionary.SetValueEx("M", date);
}
