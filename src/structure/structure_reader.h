#pragma once

#include "core/objects/object.h"
#include "core/objects/serializable.h"

class CPdfDocument;
class CPdfStructElement;

/// The elements that one StructParents key gives to the MCIDs of its page or form, by MCID. It does not change once
/// made, so any thread may read it.
class CPdfStructParents final : public CPdfRefObjectBase {
public:
    using TPtr = CPdfAutoReleasePtr<CPdfStructParents>;

    /// Corrupted for an entry that is a dictionary or an array, InvalidArgument for one of another kind but a
    /// reference; a null entry names no element.
    static TPdfError Create(const CPdfArray& array, TPtr& result);

    std::span<const CPdfObjectIdentifier> Elements() const { return m_elements; }

    /// The element of an MCID: NotFound beyond the array, AccessDenied for a document without a structure reader.
    TPdfError GetElement(CPdfDocument& document, int32_t mcid, CPdfAutoReleasePtr<CPdfStructElement>& result) const;

private:
    CPdfVector<CPdfObjectIdentifier> m_elements;
};

/// One attribute object: its owner and a copy of its entries.
class CPdfStructAttribute final : public CPdfRefObjectBase {
public:
    using TPtr = CPdfAutoReleasePtr<CPdfStructAttribute>;

    /// `object` is a dictionary or a reference to one, else InvalidArgument; NotFound without an owner `O`.
    static TPdfError Load(CPdfDocument& document, const CPdfObject& object, TPtr& result);

    CPdfObjectIdentifier id;  ///< None for an attribute object written in place.
    std::string_view Owner() const { return m_owner; }
    const CPdfDictionary& Dictionary() const { return *m_dictionary; }

    /// The keys but O and NS, in key order; none for user properties.
    TPdfError GetPropertyNames(CPdfStringArray<char>& names) const;

private:
    CPdfAsciiStringBuffer m_owner;
    CPdfDictionaryPtr m_dictionary;
};

/// A structure element as the document's structure reader keeps it: what its dictionary says, unmapped. It does not
/// change once loaded, so any thread may read it.
class CPdfStructElement final : public CPdfRefObjectBase {
public:
    using TPtr = CPdfAutoReleasePtr<CPdfStructElement>;

    /// NotFound without S, InvalidArgument when S or a class name is no name, Unexpected for a Type other than
    /// StructElem or an object that is no dictionary.
    static TPdfError Load(CPdfDocument& document, CPdfObjectIdentifier id, TPtr& result);

    CPdfObjectIdentifier id;
    CPdfObjectIdentifier parent;
    int32_t revision = 0;
    std::string_view Type() const { return m_type; }
    const CPdfStringArray<char>& ClassNames() const { return m_classNames; }

    /// Integers for MCIDs, references for kids and reference dictionaries, and null for what is written in place.
    std::span<const CPdfObjectPtr> Kids() const { return m_kids; }

    /// The property names of the last attribute object of each owner: `owner` if given, then the standard owners.
    /// Each name is listed once.
    static TPdfError CollectPropertyNames(std::string_view owner, std::span<const CPdfStructAttribute::TPtr> attributes,
                                          CPdfStringArray<char>& names);

private:
    TPdfError LoadEntries(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError AddClassName(std::string_view name);

    CPdfAsciiStringBuffer m_type;
    CPdfStringArray<char> m_classNames;
    CPdfVector<CPdfObjectPtr> m_kids;
};

/// The document's long-lived view of its structure tree: the root's kids, the parent tree, the role and class maps,
/// and the elements asked for so far. It writes nothing, and reads the catalog again after every undo and redo.
///
/// Safe to use from several threads: each call holds the reader's own lock, the object lock only inside it; the
/// document registers and reloads the reader under its object lock, which is therefore the lock of its serializable
/// side. The reader loads on its first use after a reload, and the parent tree on its first use, so opening costs
/// nothing. A tree that cannot be read leaves the reader empty; only lack of memory and cancellation reach the caller.
class CPdfLogicalStructureV2 final : public CPdfSerializable {
public:
    CPdfLogicalStructureV2(CPdfDocument& document, IPdfSyncLock* lock);
    ~CPdfLogicalStructureV2() override;

    /// None when the document has no structure tree.
    TPdfError GetRootIdentifier(CPdfObjectIdentifier& root);
    TPdfError GetRootKids(CPdfVector<CPdfObjectIdentifier>& kids);

    /// NotFound for a key that the parent tree does not hold; Corrupted when its value refers to no array.
    TPdfError GetStructParents(int32_t key, CPdfStructParents::TPtr& result);

    /// One step of the role map, or the type itself.
    TPdfError MapRole(std::string_view type, CPdfAsciiStringBuffer& mapped);

    /// The same object for the same identifier, for the reader's whole life.
    TPdfError GetStructElement(CPdfObjectIdentifier id, CPdfStructElement::TPtr& result);

    /// Copies of the class map's attribute objects for the name; none when it lists none.
    TPdfError GetClassAttributes(std::string_view name, CPdfVector<CPdfObjectPtr>& attributes);

    /// The reader never has changes of its own.
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;

    /// Marks what was read as stale. The document calls it under its object lock, which the reader's calls take inside
    /// their own lock, so the reading waits for the next call.
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;

private:
    struct TParentTreeEntry {
        CPdfObjectIdentifier id;  ///< Of an array that is read on first use.
        CPdfStructParents::TPtr parents;
    };

    TPdfError EnsureLoaded(CPdfResolver& resolver);
    TPdfError Load(CPdfResolver& resolver);
    TPdfError EnsureParentTree(CPdfResolver& resolver);
    TPdfError LoadParentTree();
    void Clear();

    CPdfDocument& m_owner;
    const CPdfAutoReleasePtr<IPdfSyncLock> m_readerLock;
    std::atomic<bool> m_isStale = true;
    bool m_hasParentTree = false;
    CPdfObjectIdentifier m_rootId;
    CPdfAutoReleasePtr<const CPdfDictionary> m_parentTreeRoot;  ///< Walked on first use.
    CPdfMap<int32_t, TParentTreeEntry> m_parentTree;
    CPdfDictionaryPtr m_classMap;
    CPdfDictionaryPtr m_roleMap;
    CPdfVector<CPdfObjectIdentifier> m_rootKids;
    CPdfMap<CPdfObjectIdentifier, CPdfStructElement::TPtr> m_elements;
};

/// Makes the reader as a part of the document, which knows it by this function alone.
TPdfError PdfCreateLogicalStructure(CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part);
