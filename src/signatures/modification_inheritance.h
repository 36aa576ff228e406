#pragma once

#include "core/objects/resolver.h"
#include "signatures/modification_detector.h"

#include <utility>

/// A dictionary whose entries may be inherited through "Parent" (a page or a form field), on its own document.
/// The parents it loaded live as long as it does. A "Parent" chain that loops or runs deeper than kMaxParents ends
/// where it was met first, as if that node had no parent. A field or widget without "Parent" that the form lists
/// among the Kids of a field has that field as its parent, when `adopted` (from the form's tree) is given.
class CPdfModificationDetector::CInheritance {
public:
    static constexpr size_t kMaxParents = 64;

    /// Parents already loaded in this run are taken from `parents`, and those loaded now are added to it. `id` is the
    /// dictionary's own, which `adopted` is looked up by.
    CInheritance(CPdfDocumentBase& document, const CPdfDictionary& dictionary, TParentCache& parents,
                 CPdfObjectIdentifier id = {}, const TFieldParents* adopted = nullptr)
        : m_document(document),
          m_resolver(document),
          m_dictionary(dictionary),
          m_cache(parents),
          m_adopted(adopted),
          m_id(id),
          m_lastId(id)
    {}

    CPdfDocumentBase& Document() const { return m_document; }

    /// The first value of the key on the dictionary or up its parents, as stored; null when none has it. `owner` is
    /// the identifier of the node that holds it.
    TPdfError Lookup(std::string_view key, const CPdfObject*& value, CPdfObjectIdentifier* owner = nullptr);

private:
    /// Loads the next parent up the chain, unless the chain has ended.
    TPdfError LoadParent(bool& loaded);

    CPdfDocumentBase& m_document;
    CPdfResolver m_resolver;
    const CPdfDictionary& m_dictionary;
    TParentCache& m_cache;
    const TFieldParents* m_adopted;
    CPdfObjectIdentifier m_id;
    CPdfObjectIdentifier m_lastId;  ///< Of the last node loaded.
    struct TParent {
        const CPdfDictionary* dictionary;
        CPdfObjectIdentifier id;
    };
    CPdfVector<TParent> m_parents;
    CPdfSet<CPdfObjectIdentifier> m_visited;
    bool m_chainEnded = false;
};

/// Compares in part, or under an allowance, until it goes out of scope; `partial` false compares by the full rule
/// again, as a page reached from an annotation is.
class CPdfModificationDetector::CPartial {
public:
    explicit CPartial(CPdfModificationDetector& detector, bool partial = true)
        : m_detector(detector), m_was(std::exchange(detector.m_partial, partial))
    {}
    ~CPartial() { m_detector.m_partial = m_was; }
    CPartial(const CPartial&) = delete;
    CPartial& operator=(const CPartial&) = delete;

private:
    CPdfModificationDetector& m_detector;
    bool m_was;
};
