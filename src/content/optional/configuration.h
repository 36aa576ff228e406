#pragma once

#include "content/optional/ocg_tree.h"

/// A document's default optional-content configuration: how its layers start out, which exclude each other, which are
/// locked and how they are listed; and beside that, which are hidden now. Its owner keeps threads apart.
class CPdfOptionalContentConfiguration final {
public:
    using TIds = CPdfSet<CPdfObjectIdentifier>;

    enum class TState : int32_t { On, Off, Unchanged };

    /// Loads the dictionary and its order tree, and applies the initial state.
    static TPdfError Create(CPdfDocumentBase& document, const CPdfOptionalContentGroupMap& groups,
                            const CPdfDictionary& dictionary,
                            std::unique_ptr<CPdfOptionalContentConfiguration>& result);

    /// Reads the settings anew, and keeps the order tree and what is hidden.
    /// Fails for a malformed BaseState, or a malformed element of RBGroups or Locked.
    TPdfError Load(CPdfDocumentBase& document, const CPdfDictionary& dictionary);

    /// Writes Locked, ON, OFF and RBGroups.
    TPdfError WriteTo(CPdfDictionary& dictionary) const;

    /// Whether a lock or an initial state was edited since the owner last stored the dictionary.
    bool IsModified() const { return m_isModified; }
    void MarkAsStored() { m_isModified = false; }

    /// Null without an Order.
    const CPdfOCGTreePtr& Order() const { return m_order; }

    /// Reads the dictionary's Order anew, as the list that a user interface shows.
    TPdfError LoadOrder(CPdfDocumentBase& document, const CPdfOptionalContentGroupMap& groups,
                        const CPdfDictionary& dictionary);

    /// Whether the group is known and has one of the configuration's intents. Others cannot be toggled.
    bool IsGroupEnabled(const CPdfOptionalContentGroupMap& groups, CPdfObjectIdentifier id) const;

    const TIds& HiddenGroups() const { return m_hidden; }

    /// Hides exactly the groups that start out hidden.
    TPdfError ApplyInitialState(const CPdfOptionalContentGroupMap& groups);

    /// Showing a group hides those that share a radio-button group with it. `changed` gets all whose state was set.
    TPdfError Toggle(const CPdfOptionalContentGroupMap& groups, CPdfObjectIdentifier id, TIds& changed);

    TState InitialState(CPdfObjectIdentifier id) const;

    /// Leaves what is hidden now alone. NotImplemented unless the base state is On; InvalidArgument for Unchanged.
    TPdfError SetInitialState(CPdfObjectIdentifier id, TState state);

    /// A group new to the document, which starts shown or hidden as `state` says, and is shown so now.
    TPdfError TakeIn(CPdfObjectIdentifier id, TState state);

    /// Groups that an undo took out of the document, which are hidden no more, or that a redo brought back, which are
    /// shown as they start out.
    void Forget(const TIds& ids);
    TPdfError Restore(const CPdfOptionalContentGroupMap& groups, const TIds& ids);

    bool IsLocked(CPdfObjectIdentifier id) const { return m_locked.Contains(id); }
    TPdfError SetLocked(CPdfObjectIdentifier id, bool isLocked);

private:
    TPdfError LoadBaseState(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError LoadRadioButtonGroups(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError LoadLocked(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError HideAlternativesTo(CPdfObjectIdentifier id, TIds& changed);
    TPdfError SetListed(TIds& list, CPdfObjectIdentifier id, bool isListed);

    bool m_isModified = false;
    TState m_baseState = TState::On;
    TIds m_on;
    TIds m_off;
    TIds m_hidden;
    TIds m_locked;
    CPdfOCGTreePtr m_order;
    CPdfOptionalContentIntents m_intents;
    CPdfVector<TIds> m_radioButtonGroups;
};
