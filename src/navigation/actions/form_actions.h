#pragma once

// The actions that address the fields of the form. They can be stored only from a kept dictionary.

#include "core/containers/map.h"
#include "navigation/actions/action.h"

#include <optional>

class CPdfDocument;

/// A field by its fully qualified name, or else a field or annotation by its object.
struct TPdfActionTarget {
    CPdfStringBuffer name;
    CPdfObjectIdentifier id;
};

/// The fields that a form is submitted or reset for.
class CPdfFieldSelection {
public:
    /// The flag that makes the listed fields the ones that are left alone.
    static constexpr int32_t kExclude = 1;

    int32_t Flags() const { return m_flags; }

    /// None when the action has no list. An entry that is neither text nor a reference has no name and no object.
    const std::optional<CPdfVector<TPdfActionTarget>>& Fields() const { return m_fields; }

protected:
    TPdfError LoadSelection(const CPdfDictionary& dictionary, CPdfResolver& resolver);

private:
    int32_t m_flags = 0;
    std::optional<CPdfVector<TPdfActionTarget>> m_fields;
};

class CPdfActionSubmitForm final : public CPdfActionOfType<CPdfAction::TType::SubmitForm>, public CPdfFieldSelection {
public:
    std::string_view URL() const { return m_url; }

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;

    CPdfAsciiStringBuffer m_url;
};

class CPdfActionResetForm final : public CPdfActionOfType<CPdfAction::TType::ResetForm>, public CPdfFieldSelection {
private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;
};

class CPdfActionHide final : public CPdfActionOfType<CPdfAction::TType::Hide> {
public:
    std::span<const TPdfActionTarget> Targets() const { return m_targets; }

    /// False when the targets are to be shown.
    bool Hide() const { return m_hide; }

    /// Adds the annotations that the action shows or hides: each target object, and the widgets of each field that a
    /// target names (only the one at the index, for a full name followed by "." and a widget index). A name that no
    /// field has adds nothing.
    static TPdfError CollectTargets(const CPdfActionHide& action, CPdfDocument& document,
                                    CPdfSet<CPdfObjectIdentifier>& identifiers);

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;
    TPdfError AddTarget(const CPdfObject* value, CPdfDocumentBase* document);

    CPdfVector<TPdfActionTarget> m_targets;
    bool m_hide = true;
};
