/*
 * Collects the intents of a group or a configuration as a set of names, and matches one set
 * against the other. Load replaces the whole set, and Cover compares by name.
 */
#include "content/optional/intents.h"

TPdfError CPdfOptionalContentIntents::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    m_names.Clear();
    const CPdfArray* names = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("Intent", names, resolver)));
    // A single name is stored alone. An empty array, in contrast, leaves the set empty, and such a
    // group is covered only by a configuration with "All".
    if (!names)
        return AddIntent(dictionary.GetValueOr("Intent", CPdfName("View"), resolver));

    for (size_t i = 0; i < names->Size(); ++i) {
        CPdfName name;
        const TPdfError error = names->GetValueEx(i, name, resolver);
        // An element that is no name is skipped; only a fatal error ends the load.
        PDF_TRY(Succeeded(error) ? AddIntent(name) : OnlyFatal(error));
    }
    return TPdfError::None;
}

bool CPdfOptionalContentIntents::Cover(const CPdfOptionalContentIntents& ofGroup) const
{
    return m_names.Contains(std::string_view("All")) ||
           std::ranges::any_of(ofGroup.m_names, [this](std::string_view name) { return m_names.Contains(name); });
}

TPdfError CPdfOptionalContentIntents::AddIntent(std::string_view name)
{
    CPdfAsciiStringBuffer copy;
    // The set owns copies, so it does not depend on how long the dictionary lives.
    PDF_TRY(copy.Set(name));
    return m_names.Insert(std::move(copy));
}
