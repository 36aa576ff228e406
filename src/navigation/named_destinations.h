#pragma once

#include "core/objects/object.h"

#include <mutex>

class CPdfDocument;

/// The named destinations of a document, read once, so that resolving all its bookmarks or links does not parse the
/// same large objects again for each. Safe to use from several threads.
class CPdfNamedDestinations {
public:
    explicit CPdfNamedDestinations(CPdfDocument& document);
    ~CPdfNamedDestinations();

    /// The value as it is stored in the "Dests" name tree, or else in the catalog's "Dests" dictionary. NotFound for
    /// an unknown name, Unexpected when the catalog has neither "Names" nor "Dests".
    TPdfError Find(std::string_view name, CPdfAutoReleasePtr<const CPdfObject>& value);

    /// For when an object of the document has changed.
    void Clear();

private:
    class CIndex;

    TPdfError GetIndex(CPdfAutoReleasePtr<const CIndex>& index);

    CPdfDocument& m_document;
    std::mutex m_mutex;
    CPdfAutoReleasePtr<const CIndex> m_index;
    uint64_t m_timesCleared = 0;
};
