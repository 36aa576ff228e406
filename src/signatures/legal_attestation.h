#pragma once

// The legal attestation of a certified document, the catalog's "Legal" dictionary, counts the content that may make
// the document look different from one viewer or device to another, and carries the author's statement about it:
//
//     /Legal << /JavaScriptActions 2 /NonEmbeddedFonts 1 /Attestation (The fonts are standard ones.) >>
//
// Counts of 0 and an empty statement are left out.

#include "core/objects/object_identifier.h"
#include "core/strings/string_buffer.h"
#include "signatures/unregistered_serializable.h"

#include <array>

class CPdfDocument;

class CPdfLegalAttestation final : public CPdfUnregisteredSerializable {
public:
    /// What is counted, in the order of the dictionary's keys of the same names.
    enum class TFeature : uint32_t {
        JavaScriptActions,
        LaunchActions,
        URIActions,
        MovieActions,
        SoundActions,
        HideAnnotationActions,
        GoToRemoteActions,
        AlternateImages,
        ExternalStreams,
        TrueTypeFonts,
        ExternalRefXobjects,
        ExternalOPIdicts,
        NonEmbeddedFonts,
        DevDepGS_OP,
        DevDepGS_HT,
        DevDepGS_TR,
        DevDepGS_UCR,
        DevDepGS_BG,
        DevDepGS_FL,
        Annotations,
    };
    static constexpr size_t kFeatureCount = size_t(TFeature::Annotations) + 1;

    /// Borrows the document, which outlives it.
    explicit CPdfLegalAttestation(CPdfDocument& document) : m_document(document) {}

    /// Empties every value; the next Serialize then writes nothing.
    void Reset();

    /// Reads "Legal" from the catalog: a missing one, or one that is no dictionary, reads as empty. A count that is
    /// no integer reads as 0. The errors are the catalog's, NoMemory and Canceled.
    TPdfError Load() override;

    /// When changed: writes the dictionary over the object it was read from, or as a new object that the catalog
    /// then names. Errors of the object store.
    TPdfError Serialize() override;

    int32_t Count(TFeature feature) const { return m_counts[size_t(feature)]; }
    bool HasOptionalContent() const { return m_hasOptionalContent; }
    std::u16string_view Attestation() const { return m_attestation; }

    /// Marks the attestation changed. NoMemory.
    TPdfError SetAttestation(std::u16string_view text);

    /// {0, 0} for a dictionary that is not an object of its own, or none.
    CPdfObjectIdentifier Id() const { return m_id; }

private:
    CPdfDocument& m_document;
    CPdfObjectIdentifier m_id;
    std::array<int32_t, kFeatureCount> m_counts{};
    bool m_hasOptionalContent = false;
    CPdfStringBuffer m_attestation;
};
