/*
 * Copies the build data that a component states about itself, and writes it into PDF dictionaries.
 * The record of the three components makes a sub-dictionary for each one present and has that
 * component's data fill it. The data sets just the entries that differ from "not stated", so a
 * default value leaves no key behind. A failure stops at once, and keys set before it stay in the
 * caller's dictionary.
 */
#include "signatures/build_properties.h"

#include "core/objects/object.h"

TPdfError CPdfSignatureBuildData::AddOS(std::u16string_view os)
{
    // The text is copied before the list is touched, so a failed copy adds no empty entry.
    CPdfStringBuffer copy;
    PDF_TRY(copy.Set(os));
    return m_systems.Add(std::move(copy));
}

TPdfError CPdfSignatureBuildData::Assign(const CPdfSignatureBuildData& other)
{
    PDF_TRY(m_name.Set(other.m_name));
    PDF_TRY(m_date.Set(other.m_date));
    PDF_TRY(m_revisionText.Set(other.m_revisionText));
    m_revision = other.m_revision;
    m_isPreRelease = other.m_isPreRelease;
    m_nonEmbeddedFontNoWarning = other.m_nonEmbeddedFontNoWarning;
    m_isTrustedMode = other.m_isTrustedMode;
    // AddOS appends, so without this the names of an earlier value would stay in front of the
    // copied ones.
    m_systems.Clear();
    for (const CPdfStringBuffer& os : other.m_systems)
        PDF_TRY(AddOS(os));
    return TPdfError::None;
}

TPdfError CPdfSignatureBuildData::Serialize(CPdfDictionary& dictionary) const
{
    if (!m_name.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("Name", CPdfName(m_name)));
    if (!m_date.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("Date", m_date.View()));
    // 0 is the default and stands for "not stated"; negative numbers are left out as well.
    if (m_revision > 0)
        PDF_TRY(dictionary.SetValueEx("R", m_revision));
    if (m_isPreRelease)
        PDF_TRY(dictionary.SetValueEx("PreRelease", true));
    if (!m_systems.IsEmpty()) {
        const CPdfArrayPtr systems = CPdfArray::Create();
        if (!systems)
            return TPdfError::NoMemory;
        for (const CPdfStringBuffer& os : m_systems)
            PDF_TRY(systems->AddValueEx(os.View()));
        // Linked once it is full, so a failed AddValueEx leaves no partial "OS" behind.
        PDF_TRY(dictionary.SetValueEx("OS", systems.Ptr()));
    }
    if (m_nonEmbeddedFontNoWarning)
        PDF_TRY(dictionary.SetValueEx("NonEFontNoWarn", true));
    if (m_isTrustedMode)
        PDF_TRY(dictionary.SetValueEx("TrustedMode", true));
    if (!m_revisionText.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("REx", m_revisionText.View()));
    return TPdfError::None;
}

TPdfError CPdfSignatureBuildProp::Serialize(CPdfDictionary& dictionary) const
{
    const struct {
        std::string_view key;
        const CPdfSignatureBuildData* data;
    } components[] = {{"Filter", Filter()}, {"PubSec", PubSec()}, {"App", App()}};
    for (const auto& [key, data] : components) {
        if (!data)
            continue;
        const CPdfDictionaryPtr written = CPdfDictionary::Create();
        if (!written)
            return TPdfError::NoMemory;
        PDF_TRY(data->Serialize(*written));
        PDF_TRY(dictionary.SetValueEx(key, written.Ptr()));
    }
    return TPdfError::None;
}
