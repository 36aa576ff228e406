#pragma once

#include "structure/struct_element.h"

class CPdfDocument;

/// The structure tree of a tagged document, read for ordering the text of one page. It reads lazily and keeps what it
/// read for its own lifetime: the tree's root, the parent-tree array of each StructParents key that is asked for, and
/// each element that is asked for. It never writes to the document.
///
/// Made and used by the one thread that loads a page's text, and dropped when that is done; the caller keeps the
/// document alive. Load comes first: when it fails, the document counts as untagged and nothing else may be called.
class CPdfLogicalStructure {
public:
    explicit CPdfLogicalStructure(CPdfDocument& document);
    virtual ~CPdfLogicalStructure();

    /// NotFound when the catalog does not mark the document as tagged, or holds no structure tree root as an indirect
    /// object; InvalidArgument when one of those entries is of the wrong kind.
    virtual TPdfError Load();

    bool IsTagged() const { return m_isTagged; }
    CPdfObjectIdentifier RootIdentifier() const { return m_rootId; }

    /// The element that the parent tree gives to a marked-content sequence. NotFound for a key that the tree does not
    /// hold and for an MCID beyond its array; Unexpected for a value that is no array. A null entry is a null
    /// identifier.
    TPdfError FindParentTreeEntry(int32_t key, int32_t mcid, CPdfObjectIdentifier& element);

    /// One step of the role map; lent by the structure. NotFound for a type that it does not list.
    TPdfError MapRole(std::string_view type, std::string_view& mapped);

    /// The class map's value for a name: an attribute dictionary or an array of them, lent by the structure.
    TPdfError FindClass(std::string_view name, const CPdfObject*& value);

    /// The element, from the cache or loaded into it; lent by the structure. Unexpected when the object is no
    /// dictionary.
    TPdfError GetElement(CPdfObjectIdentifier id, CPdfStructElem*& element);

    /// The element if it is loaded already, else null.
    CPdfStructElem* FindLoadedElement(CPdfObjectIdentifier id) const;
    size_t LoadedElementCount() const { return m_elements.Size(); }

    /// Walks the loaded elements from those under the root (or without a parent), in the order of the kids lists, and
    /// gives each its reading order, paragraph group, depth and inherited attributes. Each element is visited once, so
    /// a kid that leads back to an ancestor is left out. NotFound when no loaded element hangs from the root.
    TPdfError PrepareElements();

private:
    TPdfError GetRoot(const CPdfDictionary*& root);
    TPdfError GetRootMap(std::string_view key, const CPdfDictionary*& map);
    TPdfError LoadParentTreeArray(int32_t key, CPdfVector<CPdfObjectIdentifier>*& entries);
    TPdfError OrderTopElements();
    TPdfError PrepareKid(const CPdfStructElem& parent, CPdfStructElem& kid);
    /// The list and link attributes that the element's kind gives it; `parent` is null for a top element.
    static TPdfError AddKindAttributes(const CPdfStructElem* parent, CPdfStructElem& element);

    CPdfDocument& m_document;
    CPdfResolver m_resolver;  ///< Keeps alive everything that the structure lends.
    CPdfAutoReleasePtr<const CPdfDictionary> m_catalog;
    bool m_isTagged = false;
    CPdfObjectIdentifier m_rootId;
    const CPdfDictionary* m_root = nullptr;
    const CPdfDictionary* m_roleMap = nullptr;
    const CPdfDictionary* m_classMap = nullptr;
    CPdfVector<CPdfObjectIdentifier> m_rootKids;     ///< In the order of the root's K.
    CPdfVector<CPdfObjectIdentifier> m_topElements;  ///< Loaded elements whose parent is the root.
    CPdfMap<int32_t, CPdfVector<CPdfObjectIdentifier>> m_parentTree;
    CPdfMap<CPdfObjectIdentifier, CPdfStructElem::TPtr> m_elements;
};
