#pragma once

#include "navigation/actions/action.h"

/// A chain of actions as one flat list to edit. The actions are shared, and never changed.
class CPdfActionSequence {
public:
    enum class TFollowers { Omit, Include };

    size_t Count() const { return m_actions.Size(); }

    /// Null past the end.
    CPdfAction* GetAction(size_t index) const { return index < Count() ? m_actions[index].Ptr() : nullptr; }

    /// Followers come in the order in which they run.
    TPdfError AddAction(CPdfAction& action, TFollowers followers);

    /// InvalidArgument for an index beyond the count.
    TPdfError InsertAction(size_t index, CPdfAction& action) { return m_actions.Insert(index, PdfRetain(&action)); }

    /// Does nothing past the end.
    void RemoveAction(size_t index) { m_actions.Remove(index, index + 1); }

    /// An action like the first, followed by the others, that can be stored. Unexpected for an empty list,
    /// NotImplemented when one of the actions has no dictionary.
    TPdfError CreateCompositeAction(CPdfDocument& document, CPdfActionPtr& result) const;

private:
    CPdfVector<CPdfActionPtr> m_actions;
};
