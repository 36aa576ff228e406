#pragma once

#include "core/containers/vector.h"
#include "core/objects/object_identifier.h"
#include "core/ref.h"

class CPdfDocumentBase;
class CPdfObject;

/// Follows references for the GetValueEx accessors, and keeps every object that it loaded alive as long as it lives
/// itself. One resolver therefore serves a whole function; a loop over many objects makes one for each round.
/// One thread uses it at a time.
class CPdfResolver {
public:
    enum class TStrings { Decrypted, AsStored };

    /// Without a document nothing is followed.
    explicit CPdfResolver(CPdfDocumentBase* document, TStrings strings = TStrings::Decrypted);
    explicit CPdfResolver(CPdfDocumentBase& document, TStrings strings = TStrings::Decrypted);
    CPdfResolver(const CPdfResolver&) = delete;
    CPdfResolver& operator=(const CPdfResolver&) = delete;
    ~CPdfResolver();

    CPdfDocumentBase* Document() const { return m_document; }

    /// The value of an indirect object; of a stream, its dictionary. NotFound when it has none, or the document's
    /// error. `resolver.Load(id, dictionary)` with any type that GetValueEx takes also converts it.
    TPdfError LoadValue(CPdfObjectIdentifier id, const CPdfObject*& value);
    template <typename T>
    TPdfError Load(CPdfObjectIdentifier id, T& result);

    /// Replaces a reference by its target, one level only. NotFound for a null value.
    TPdfError Resolve(const CPdfObject*& value);

    /// Resolves until the value is no reference. Unexpected after 32 of them.
    TPdfError ResolveFully(const CPdfObject*& value);

private:
    CPdfDocumentBase* m_document;
    TStrings m_strings;
    CPdfVector<CPdfAutoReleasePtr<const CPdfObject>> m_loaded;
};
