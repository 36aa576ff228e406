#pragma once

#include "core/objects/object.h"

#include <optional>

class CPdfDocumentBase;

/// Changes a name tree in place, one key at a time. A change writes the leaf that holds the key, and the nodes above it
/// whose limits or kids change; a node that grows past its share splits, and a root that does so keeps its object and
/// takes the halves as kids, so that what a change writes stays small however large the tree grows.
///
/// It relies on the tree being sound, which IsSound finds out: its keys are the shortest text strings of their names,
/// they ascend across the tree, each node below the root has the limits of its keys, and kids are references.
/// The caller holds the document's object lock.
class CPdfNameTreeUpdate {
public:
    static TPdfError IsSound(CPdfDocumentBase& document, const CPdfDictionary& root, bool& result);

    CPdfNameTreeUpdate(CPdfDocumentBase& document, CPdfObjectIdentifier root) : m_document(document), m_root(root) {}

    /// Whether the tree holds the key, found by the same way down as a change takes.
    TPdfError Contains(std::string_view key, bool& result) const;

    /// Puts the value under the key, or takes the key out for a null value. Unsupported for a tree that turns out
    /// not to be as IsSound found it, with nothing written.
    TPdfError Set(std::string_view key, CPdfObject* value);

private:
    struct TLevel {
        CPdfObjectIdentifier id;
        CPdfDictionaryPtr node;
        size_t kid = 0;  ///< Of the level below, among this node's kids.
    };

    TPdfError FindLeaf(std::string_view key, CPdfVector<TLevel>& path) const;

    /// The place of the key among the leaf's pairs, or of the first pair after it.
    static TPdfError SearchLeaf(const CPdfArray& names, std::string_view key, size_t& pair, bool& found);
    TPdfError SplitIfFull(CPdfVector<TLevel>& path, size_t level, std::optional<CPdfObjectIdentifier>& added,
                          bool& split);

    CPdfDocumentBase& m_document;
    const CPdfObjectIdentifier m_root;
};
