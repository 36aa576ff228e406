#pragma once

#include "core/containers/map.h"
#include "core/objects/object.h"

/// Finds one key of a name or number tree, or visits all in order. It reads the tree in place and never changes it;
/// the caller keeps the root alive. A malformed tree is InvalidArgument or Corrupted, a node met twice Corrupted.
class CPdfTreeIterator {
public:
    virtual ~CPdfTreeIterator() = default;

    /// Moves to an equal key, or answers NotFound. The tree's keys must be of the sought key's type.
    TPdfError Find(const CPdfObject& key);

    /// Moves to the next key, at first to the first; NotFound after the last.
    TPdfError Next();

    /// Goes back to before the first key.
    void Reset();

    /// Lent until the next move. The value is as stored, so it may be a reference, and may be null.
    const CPdfObject* Key() const { return m_key; }
    const CPdfObject* Value() const { return m_leaf ? m_leaf->Find(2 * m_index + 1) : nullptr; }
    /// Where the value stands in the leaf's array, for a caller that changes a copy of the node.
    size_t ValueIndex() const { return 2 * m_index + 1; }

    /// Whether the present leaf is the root's own.
    bool IsLeafTheRoot() const { return m_leaf && m_levels.IsEmpty(); }
    /// The object of the node that holds the present leaf; null for the root, and for a node written in place in its
    /// parent.
    CPdfObjectIdentifier LeafNodeId() const;

protected:
    CPdfTreeIterator(CPdfDocumentBase* document, const CPdfDictionary& root, std::string_view leafKey)
        : m_document(document), m_root(root), m_leafKey(leafKey)
    {}

    /// Negative, 0 or positive, for two simple objects of one type.
    virtual int CompareKeys(const CPdfObject& a, const CPdfObject& b) const = 0;

private:
    using TArrayPtr = CPdfAutoReleasePtr<const CPdfArray>;

    struct TLevel {
        TArrayPtr kids;
        size_t index = 0;
    };

    TPdfError First(const CPdfDictionary* node, CPdfResolver& resolver);
    TPdfError NextLeaf();
    TPdfError PushKids(const CPdfDictionary& node, CPdfResolver& resolver);
    TPdfError EnterKid(const CPdfDictionary*& node, CPdfResolver& resolver);
    TPdfError ChooseKid(const CPdfObject& key);
    TPdfError SearchLeaf(const CPdfArray& leaf, const CPdfObject& key);
    TPdfError CompareWith(const CPdfObject& key, const CPdfArray& array, size_t index, int& order) const;
    TPdfError LoadKey();
    TPdfError Visit(const CPdfObject* stored);

    CPdfDocumentBase* m_document;
    const CPdfDictionary& m_root;
    std::string_view m_leafKey;
    CPdfVector<TLevel> m_levels;
    CPdfSet<CPdfObjectIdentifier> m_visited;
    TArrayPtr m_leaf;
    size_t m_index = 0;
    CPdfAutoReleasePtr<const CPdfObject> m_key;
};

/// Keys are strings, compared as bytes.
class CPdfNameTreeIterator final : public CPdfTreeIterator {
public:
    CPdfNameTreeIterator(CPdfDocumentBase* document, const CPdfDictionary& root)
        : CPdfTreeIterator(document, root, "Names")
    {}

    using CPdfTreeIterator::Find;
    TPdfError Find(std::string_view key);

private:
    int CompareKeys(const CPdfObject& a, const CPdfObject& b) const override;
};

class CPdfNumberTreeIterator final : public CPdfTreeIterator {
public:
    CPdfNumberTreeIterator(CPdfDocumentBase* document, const CPdfDictionary& root)
        : CPdfTreeIterator(document, root, "Nums")
    {}

    using CPdfTreeIterator::Find;
    TPdfError Find(int32_t key);

private:
    int CompareKeys(const CPdfObject& a, const CPdfObject& b) const override;
};
