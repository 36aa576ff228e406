#pragma once

#include "content/optional/group.h"

class CPdfOCGTree;
using CPdfOCGTreePtr = CPdfAutoReleasePtr<CPdfOCGTree>;

/// A node of the tree in which a user interface lists the layers: a group, a label, or a mere list such as the root.
/// A group may stand in several nodes, or in none. The tree never changes, so any thread may read it.
class CPdfOCGTree final : public CPdfRefObjectBase {
public:
    /// Reads a configuration's Order entry; the root is null when that is no array. Left out are whatever is neither an
    /// array nor one of `groups`, an array within itself or deeper than 64, and all after 250,000 entries.
    static TPdfError Create(CPdfDocumentBase& document, const CPdfOptionalContentGroupMap& groups,
                            const CPdfObject& order, CPdfOCGTreePtr& root);
    explicit CPdfOCGTree(CPdfObjectIdentifier id = {}) : m_id(id) {}

    /// Null unless the node stands for a group.
    CPdfObjectIdentifier Id() const { return m_id; }

    /// Empty unless the node is a label.
    std::u16string_view Name() const { return m_label; }

    std::span<const CPdfOCGTreePtr> Children() const { return m_children; }

private:
    class CLoader;

    const CPdfObjectIdentifier m_id;
    CPdfStringBuffer m_label;
    CPdfVector<CPdfOCGTreePtr> m_children;
};
