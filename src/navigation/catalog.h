#pragma once

#include "core/objects/object.h"
#include "core/objects/serializable.h"
#include "core/version.h"

#include <functional>

class CPdfAction;
class CPdfDocument;

/// The document's catalog dictionary, off which the other parts hang their own objects. Every change goes through a
/// setter, and is written at the next push. Safe to use from several threads.
class CPdfCatalog final : public CPdfSerializable {
public:
    /// With the null identifier it starts empty, and becomes the document's root when it is first written.
    CPdfCatalog(CPdfDocument& owner, CPdfObjectIdentifier id);

    CPdfObjectIdentifier Id() const { return m_id; }

    /// A deep copy to change, or at no cost a snapshot that later changes leave alone. AccessDenied, here and from
    /// the setters, while the dictionary is not loaded.
    TPdfError GetDictionary(CPdfDictionaryPtr& dictionary) const;
    TPdfError GetDictionary(CPdfAutoReleasePtr<const CPdfDictionary>& dictionary) const;

    /// Changes nothing when the entry names that object already.
    TPdfError SetReference(std::string_view key, CPdfObjectIdentifier id);

    TPdfError SetPageLabels(CPdfObjectIdentifier id) { return SetReference("PageLabels", id); }
    TPdfError SetOutlines(CPdfObjectIdentifier id) { return SetReference("Outlines", id); }
    TPdfError SetMetadata(CPdfObjectIdentifier id) { return SetReference("Metadata", id); }
    TPdfError SetVersion(CPdfVersion version);

    /// Has `edit` change a copy of the dictionary, which replaces it when `edit` says that it changed.
    TPdfError Edit(const std::function<TPdfError(CPdfDictionary& catalog, bool& changed)>& edit);

    /// Declares at least extension level 8 of version 1.7. A malformed declaration fails it and stays as it is.
    TPdfError EnsureExtensionLevel();

    /// The action for opening the document, and that for a trigger such as "WS" (will save). Null, with success, when
    /// there is none that can be read.
    TPdfError GetOpenAction(CPdfAutoReleasePtr<CPdfAction>& action) const;
    TPdfError GetDocumentAction(std::string_view trigger, CPdfAutoReleasePtr<CPdfAction>& action) const;

    /// Null removes the trigger.
    TPdfError SetDocumentAction(std::string_view trigger, const CPdfAction* action);

    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;
    bool CanWriteAgain() const override { return !m_isIdUnpushed; }

    /// Unexpected when the object is no dictionary.
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;

private:
    template <typename Change>
    TPdfError Modify(Change change);

    CPdfDocument& m_owner;
    CPdfObjectIdentifier m_id;
    CPdfAutoReleasePtr<const CPdfDictionary> m_dictionary;

    /// Whether the catalog was added by a push that has not yet come through; a refused one would take the root back.
    bool m_isIdUnpushed = false;
};
