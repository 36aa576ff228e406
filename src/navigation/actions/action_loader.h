#pragma once

#include "core/containers/map.h"
#include "navigation/actions/action.h"

/// Reads one action with the chain of those that follow it. A follower that cannot be read is left out, and so is one
/// that the chain has reached before, so that each action runs once, or one that lies beyond the limits. An action
/// is known again only by its object: give the loader the reference, not the dictionary that it names.
class CPdfActionLoader {
public:
    static constexpr int kMaxDepth = 64;

    /// A chain ends after this many actions.
    static constexpr int kMaxActions = 4096;

    CPdfActionLoader(CPdfDocumentBase& document, TPdfKeepCopy keepCopy) : m_document(document), m_keepCopy(keepCopy) {}

    /// `value` is a dictionary or a reference to one.
    TPdfError Load(const CPdfObject& value, CPdfActionPtr& result);

private:
    enum class TPlace { Entry, ArrayElement };

    TPdfError LoadDictionary(const CPdfDictionary& dictionary, CPdfActionPtr& result);
    TPdfError LoadNext(const CPdfObject* value, TPlace place, CPdfAction& action);

    CPdfDocumentBase& m_document;
    const TPdfKeepCopy m_keepCopy;
    CPdfSet<CPdfObjectIdentifier> m_loaded;  ///< The actions and arrays read so far.
    int m_depth = 0;
    int m_count = 0;
};
