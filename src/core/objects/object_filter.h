#pragma once

// Carrying objects from one document into another.

#include "core/containers/map.h"
#include "core/files/file.h"
#include "core/objects/object.h"

#include <optional>

/// Decides what a copy takes along. Identifiers are those of the source document. A failure ends the copy.
class IPdfObjectFilter {
public:
    /// Asked once for each indirect object. With a replacement the object is not copied, and references to it become
    /// references to that identifier of the destination.
    virtual TPdfError FilterObject(const CPdfObject& object, CPdfObjectIdentifier id,
                                   std::optional<CPdfObjectIdentifier>& replacement) = 0;

    /// Asked for each dictionary entry. A skipped value stays as it is: its references are not followed or rewritten.
    virtual TPdfError ShouldSkipEntry(const CPdfDictionary& /*dictionary*/, std::string_view /*key*/,
                                      const CPdfObject& /*value*/, bool& /*skip*/)
    {
        return TPdfError::None;
    }

    /// May give a stream another dictionary and other data. After a failure that is not fatal it is copied as stored.
    virtual TPdfError FilterStream(const CPdfDictionary& /*dictionary*/, CPdfObjectIdentifier /*id*/,
                                   const IPdfCancellationSignal* /*signal*/, CPdfDictionaryPtr& /*newDictionary*/,
                                   CPdfFilePtr& /*newData*/)
    {
        return TPdfError::NotImplemented;
    }

protected:
    ~IPdfObjectFilter() = default;
};

/// From source to destination identifiers. All calls of one copy share it, so that no object is copied twice.
using CPdfIdentifierMap = CPdfMap<CPdfObjectIdentifier, CPdfObjectIdentifier>;

struct TPdfRemapOptions {
    IPdfObjectFilter* filter = nullptr;
    bool keepIdentifiers = false;  ///< Otherwise the destination hands out new ones, in depth-first order.
    /// A stream that the filter passes through unchanged keeps its data in the source until the destination is saved,
    /// for a destination that is saved while the source stays open and unchanged: see SetDrawnStream.
    bool drawsStreams = false;
    const IPdfCancellationSignal* signal = nullptr;
};

/// Makes `object` valid in the destination: copies every indirect object that it reaches, and rewrites its references
/// in place. One that cannot be loaded becomes "0 0 R", which a writer writes as null. After a failure what was copied
/// stays.
TPdfError RemapReferences(CPdfObject& object, CPdfDocumentBase& source, CPdfDocumentBase& destination,
                          CPdfIdentifierMap& map, const TPdfRemapOptions& options = {});
