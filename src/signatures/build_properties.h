#pragma once

// The build properties of a signature record which software made it. They are written as the signature
// dictionary's "Prop_Build", with one dictionary for each component that is known:
//
//     /Prop_Build << /Filter << /Name /Adobe.PPKLite /R 131104 >>          the signature handler
//                    /PubSec << ... >>                                    the public-key security handler
//                    /App << /Name /Viewer /REx (24.1) /OS [(Linux)] >> >> the application
//
// Whoever fills in the signing information sets these; the engine sets none of them itself.

#include "core/containers/vector.h"
#include "core/strings/string_buffer.h"

#include <memory>
#include <span>

class CPdfDictionary;

/// What one component states about itself. A plain value; one thread at a time.
class CPdfSignatureBuildData {
public:
    /// The setters of texts answer NoMemory, and leave the value as it was then.
    TPdfError SetName(std::string_view name) { return m_name.Set(name); }
    TPdfError SetDate(std::u16string_view date) { return m_date.Set(date); }
    TPdfError SetRevisionText(std::u16string_view text) { return m_revisionText.Set(text); }
    void SetRevision(int32_t revision) { m_revision = revision; }
    void SetPreRelease(bool isPreRelease) { m_isPreRelease = isPreRelease; }
    void SetNonEFontNoWarn(bool noWarning) { m_nonEmbeddedFontNoWarning = noWarning; }
    void SetTrustedMode(bool isTrusted) { m_isTrustedMode = isTrusted; }
    TPdfError AddOS(std::u16string_view os);

    std::string_view Name() const { return m_name; }
    std::u16string_view Date() const { return m_date; }
    std::u16string_view RevisionText() const { return m_revisionText; }
    int32_t Revision() const { return m_revision; }
    bool IsPreRelease() const { return m_isPreRelease; }
    bool NonEFontNoWarn() const { return m_nonEmbeddedFontNoWarning; }
    bool IsTrustedMode() const { return m_isTrustedMode; }
    std::span<const CPdfStringBuffer> OperatingSystems() const { return {m_systems.begin(), m_systems.end()}; }

    /// Becomes a copy of the other. NoMemory, with this one then partly copied.
    TPdfError Assign(const CPdfSignatureBuildData& other);

    /// Sets the entries of what is known: a name, date or revision text that is not empty, a revision above 0, the
    /// flags that are set, the operating systems when there are any. NoMemory.
    TPdfError Serialize(CPdfDictionary& dictionary) const;

private:
    CPdfAsciiStringBuffer m_name;
    CPdfStringBuffer m_date;
    int32_t m_revision = 0;
    bool m_isPreRelease = false;
    CPdfVector<CPdfStringBuffer> m_systems;
    bool m_nonEmbeddedFontNoWarning = false;
    bool m_isTrustedMode = false;
    CPdfStringBuffer m_revisionText;
};

/// The build data of the signature handler, the public-key security handler and the application, each optional.
class CPdfSignatureBuildProp {
public:
    /// Each takes the data, dropping what was set before; null removes it.
    void SetFilter(std::unique_ptr<CPdfSignatureBuildData> data) { m_filter = std::move(data); }
    void SetPubSec(std::unique_ptr<CPdfSignatureBuildData> data) { m_pubSec = std::move(data); }
    void SetApp(std::unique_ptr<CPdfSignatureBuildData> data) { m_app = std::move(data); }

    const CPdfSignatureBuildData* Filter() const { return m_filter.get(); }
    const CPdfSignatureBuildData* PubSec() const { return m_pubSec.get(); }
    const CPdfSignatureBuildData* App() const { return m_app.get(); }

    /// Whether there is nothing to write, so that the signature goes without "Prop_Build".
    bool IsEmpty() const { return !m_filter && !m_pubSec && !m_app; }

    /// Sets "Filter", "PubSec" and "App" in the dictionary (the value of "Prop_Build") for the data that is present,
    /// an empty dictionary for data that states nothing. NoMemory.
    TPdfError Serialize(CPdfDictionary& dictionary) const;

private:
    std::unique_ptr<CPdfSignatureBuildData> m_filter;
    std::unique_ptr<CPdfSignatureBuildData> m_pubSec;
    std::unique_ptr<CPdfSignatureBuildData> m_app;
};
